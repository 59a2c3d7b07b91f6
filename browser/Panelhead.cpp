#include "browser/Panelhead.h"

#include <QLabel>
#include <QToolButton>

#include "winbase/Linklabel.h"

TPanelHead::TPanelHead(QWidget* parent, const char* name, const char* line, const char* toolbar,
                       const QIcon& picture)
    : QFrame(parent) {
  setObjectName(name);
  setFixedHeight(63);
  setAutoFillBackground(true);
  QPalette bg = palette();
  bg.setColor(QPalette::Window, Qt::white);
  setPalette(bg);

  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(picture.pixmap(16, 16));
  Image1->setGeometry(9, 4, 16, 16);

  lbCaption = new QLabel(this);
  lbCaption->setObjectName("lbCaption");
  lbCaption->setTextFormat(Qt::PlainText);
  QFont bold = lbCaption->font();
  bold.setBold(true);
  lbCaption->setFont(bold);
  lbCaption->move(29, 6);

  lbHelp = new TLinkLabel(this);
  lbHelp->setObjectName("lbHelp");
  lbHelp->setTextFormat(Qt::PlainText);
  QFont link = lbHelp->font();
  link.setUnderline(true);
  lbHelp->setFont(link);
  QPalette blue = lbHelp->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  lbHelp->setPalette(blue);

  Line = new QFrame(this);
  Line->setObjectName(line);
  Line->setFrameShape(QFrame::HLine);
  Line->setFrameShadow(QFrame::Sunken);
  Line->setGeometry(9, 21, 100, 2);

  ToolBar = new QWidget(this);
  ToolBar->setObjectName(toolbar);
  ToolBar->move(4, 28);
}

QToolButton* TPanelHead::AddButton(const char* name, const QIcon& icon, const QString& hint) {
  auto* b = new QToolButton(ToolBar);
  b->setObjectName(name);
  b->setIcon(icon);
  b->setIconSize(QSize(20, 20));
  b->setAutoRaise(true);
  b->setToolTip(hint);
  b->setGeometry(buttons_ * 31, 0, 31, 30);
  ++buttons_;
  ToolBar->resize(buttons_ * 31, 30);
  return b;
}

void TPanelHead::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  lbCaption->adjustSize();
  lbHelp->adjustSize();
  Line->setFixedWidth(std::max(0, width() - 2 * Line->x()));
  // A caption too long for the help link beside it puts the link right of
  // the tool bar.
  const int help_left = width() - lbHelp->width() - 10;
  lbHelp->move(help_left, lbCaption->x() + lbCaption->width() + 6 <= help_left ? 5 : 36);
}

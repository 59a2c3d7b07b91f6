#include "browser/Panelhead.h"

#include <QLabel>
#include <QToolButton>
#include <algorithm>

#include "winbase/Linklabel.h"

namespace {

// The numbers of the two looks: the head's height, the caption's left
// edge, how far short of the right edge the line and the help link end,
// and the help link's top when the caption leaves it no room on the first
// row (right of the tool bar; on the first field row, right of its short
// label).
struct HeadLook {
  int height;
  int caption_left;
  int line_right;
  int help_right;
  int help_second_row;
};
constexpr HeadLook kWithToolBar{63, 29, 9, 10, 36};
constexpr HeadLook kWithoutToolBar{23, 28, 20, 20, 25};

}  // namespace

TPanelHead::TPanelHead(QWidget* parent, const char* name, const char* line, const char* toolbar,
                       const QIcon& picture)
    : QFrame(parent) {
  setObjectName(name);
  const HeadLook& look = toolbar ? kWithToolBar : kWithoutToolBar;
  setFixedHeight(look.height);
  if (toolbar) {
    setAutoFillBackground(true);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, Qt::white);
    setPalette(bg);
  }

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
  lbCaption->move(look.caption_left, 6);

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

  if (toolbar) {
    ToolBar = new QWidget(this);
    ToolBar->setObjectName(toolbar);
    ToolBar->move(4, 28);
  }
}

QToolButton* TPanelHead::AddButton(const char* name, const QIcon& icon, const QString& hint) {
  if (!ToolBar) return nullptr;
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

void TPanelHead::Arrange() {
  const HeadLook& look = ToolBar ? kWithToolBar : kWithoutToolBar;
  lbCaption->adjustSize();
  lbHelp->adjustSize();
  Line->setFixedWidth(std::max(0, width() - Line->x() - look.line_right));
  // A caption too long for the help link beside it puts the link on the
  // second row.
  const int help_left = width() - lbHelp->width() - look.help_right;
  const bool first_row = lbCaption->x() + lbCaption->width() + 6 <= help_left;
  lbHelp->move(help_left, first_row ? 5 : look.help_second_row);
  // Without a tool bar the second row lies below the band: the head grows
  // to hold the link there.
  if (!ToolBar) setFixedHeight(std::max(look.height, lbHelp->y() + lbHelp->height()));
}

void TPanelHead::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Arrange();
}

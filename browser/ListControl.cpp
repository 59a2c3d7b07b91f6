/*
 * Builds the strip of sort box, order buttons and page links, and keeps its own copy of the
 * browser's record (own_) that every user action changes and sends to the answer window.
 * WM_BROWSER_SEARCH takes a new record, rebuilds the links when its Page is 0 and shows its page.
 * WM_BROWSER_PAGE toggles the sort controls, or moves to a page and posts the record back. The
 * page window (window_) decides which page numbers the link labels show, and ShowLinks lays those
 * labels out each time the page changes.
 */
#include "browser/ListControl.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QIcon>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "browser/Browserfonts.h"
#include "winbase/Qttext.h"

namespace {

// The design's places (x) of the controls; wider texts push them right.
constexpr int kSortLeft = 56;
constexpr int kOrderLeft = 174;
constexpr int kPrevLeft = 256;
constexpr int kNextLeft = 392;
constexpr int kSortWidth = 97 + 40;

void LinkLook(QLabel* label) {
  QFont f("MS Sans Serif");
  f.setPointSize(10);
  label->setFont(f);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));  // navy
  label->setPalette(p);
}

}  // namespace

TFrameListControl::TFrameListControl(QWidget* parent) : QFrame(parent) {
  setObjectName("ListControl");
  setFixedHeight(30);
  pListControl = new QFrame(this);
  pListControl->setObjectName("pListControl");
  pListControl->setAutoFillBackground(true);
  QPalette bg = pListControl->palette();
  bg.setColor(QPalette::Window, ColorFromBgr(6737151));
  pListControl->setPalette(bg);

  lbSort = new QLabel(pListControl);
  lbSort->setObjectName("lbSort");
  lbSort->setText(QLookupText("LC_lbSortBy"));
  lbSort->adjustSize();
  lbSort->move(8, 8);

  cbSort = new QComboBox(pListControl);
  cbSort->setObjectName("cbSort");
  cbSort->setEditable(false);
  cbSort->setFixedWidth(kSortWidth);
  // The box starts at its design place or 6 pixels past the label, whichever lies further right; a
  // label at x 8 that is 60 wide puts it at 74.
  cbSort->move(std::max(kSortLeft, lbSort->x() + lbSort->width() + 6), 4);
  // activated: the user's choice only, never a selection made in code.
  connect(cbSort, &QComboBox::activated, this, [this] { cbSortChange(); });

  tbOrder = new QWidget(pListControl);
  tbOrder->setObjectName("tbOrder");
  order_group_ = new QButtonGroup(this);
  order_group_->setExclusive(true);
  int x = 0;
  // The loop builds both buttons, and the pointer to the member tells which one it is making. Both
  // report to btAZClick, which reads only btAZ.
  for (QToolButton** b : {&btAZ, &btZA}) {
    auto* button = new QToolButton(tbOrder);
    const bool az = b == &btAZ;
    button->setObjectName(az ? "btAZ" : "btZA");
    button->setText(az ? "AZ" : "ZA");
    button->setIcon(QIcon::fromTheme(az ? "view-sort-ascending" : "view-sort-descending"));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCheckable(true);
    button->adjustSize();
    button->move(x, 0);
    x += button->width();
    order_group_->addButton(button);
    *b = button;
    connect(button, &QToolButton::clicked, this, [this] { btAZClick(); });
  }
  // Descending is checked until a record brings its own order.
  btZA->setChecked(true);
  tbOrder->resize(x, btAZ->height());

  Prev = new TLinkLabel(pListControl);
  Next = new TLinkLabel(pListControl);
  for (TLinkLabel* l : {Prev, Next}) {
    const bool prev = l == Prev;
    l->setObjectName(prev ? "Prev" : "Next");
    l->setText(QLookupText(prev ? "LC_Prev" : "LC_Next"));
    QFont f = l->font();
    f.setBold(true);
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
    l->adjustSize();
    l->hide();
    // Both links go to PrevClick, which tells them apart by pointer.
    connect(l, &TLinkLabel::Clicked, this, &TFrameListControl::PrevClick);
  }
  // This place holds only until ShowLinks moves Next after the last visible link.
  Next->move(kNextLeft, 10);
  PlaceAfterSortBox();
  // The strip stays hidden until a WM_BROWSER_SEARCH shows it.
  hide();
}

TFrameListControl::~TFrameListControl() = default;

void TFrameListControl::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // The band always covers the whole frame.
  pListControl->setGeometry(rect());
}

void TFrameListControl::Reset() {
  window_.Reset();
  for (TLinkLabel* l : labels_) {
    // A link's own click can be on the stack: it goes when the loop runs.
    l->hide();
    // With the name cleared, a search by "lb_<i>" finds only the labels built next, never one
    // still waiting to be deleted.
    l->setObjectName(QString());
    l->deleteLater();
  }
  labels_.clear();
}

void TFrameListControl::BuildLinks(stBROWSERPARAMS& record) {
  Reset();
  // Only Shown() labels are made, one per visible position, not one per page. Their geometry here
  // is provisional and stays hidden until ShowLinks lays them out.
  window_.Build(record.Count, record.PerPage, record.PageLinks);
  record.PageCount = window_.PageCount();
  record.Page = 0;
  for (int i = 0; i < window_.Shown(); ++i) {
    auto* l = new TLinkLabel(pListControl);
    l->setObjectName("lb_" + QString::number(i));
    LinkLook(l);
    l->setGeometry(i * 18 + Prev->x() + Prev->width() + 18, 7, 15, 20);
    l->setCursor(Qt::PointingHandCursor);
    connect(l, &TLinkLabel::Clicked, this, &TFrameListControl::PrevClick);
    labels_.push_back(l);
  }
}

void TFrameListControl::PlaceAfterSortBox() {
  tbOrder->move(std::max(kOrderLeft, cbSort->x() + cbSort->width() + 12), 3);
  Prev->move(std::max(kPrevLeft, tbOrder->x() + tbOrder->width() + 12), 10);
}

void TFrameListControl::FitSortBox() {
  cbSort->setFixedWidth(std::max(kSortWidth, cbSort->sizeHint().width()));
  PlaceAfterSortBox();
}

int TFrameListControl::ShowLinks(int t, stBROWSERPARAMS& record) {
  if (record.PageCount == 0) {
    Prev->hide();
    Next->hide();
  }
  // A t outside the pages returns before any layout, so record.Page keeps its old value.
  if (t < 0) return 0;
  if (t >= window_.PageCount()) return window_.PageCount() - 1;
  window_.Move(t);
  // Links start 6 pixels past Prev. Each one moves x on by its width plus the larger of 7 and a
  // third of that width: a width of 24 adds 32, a width of 9 adds 16.
  int x = Prev->x() + Prev->width() + 6;
  const std::vector<int> visible = window_.Visible();
  for (size_t k = 0; k < visible.size() && k < labels_.size(); ++k) {
    TLinkLabel* l = labels_[k];
    // Labels show page numbers counted from 1.
    l->setText(QString::number(visible[k] + 1));
    QFont f = l->font();
    f.setBold(visible[k] == t);
    f.setUnderline(visible[k] != t);
    l->setFont(f);
    l->adjustSize();
    l->move(x, 7);
    l->show();
    x += l->width() + std::max(7, l->width() / 3);
  }
  Prev->setVisible(t != 0);
  Next->move(x, Next->y());
  Next->setVisible(t != window_.PageCount() - 1);
  // The repaints draw the new layout at once rather than on the next event pass.
  Next->repaint();
  Prev->repaint();
  pListControl->repaint();
  record.Page = t;
  return t;
}

void TFrameListControl::Answer(bool post) {
  QXBrowserReceiver* to = answer_.Window();
  if (post) PostBrowserMessage(to, WM_BROWSER_PAGE, kPageShow, &own_);
  else SendBrowserMessage(to, WM_BROWSER_PAGE, kPageShow, &own_);
}

void TFrameListControl::BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  switch (message) {
    case WM_BROWSER_SEARCH: {
      // Only a wparam naming a window replaces the answer window; otherwise the earlier one stays.
      if (wparam.IsWindow()) answer_ = wparam;
      show();
      // Without a record, or with PerPage 0 or below, the strip is only shown.
      if (!params || params->PerPage <= 0) return;
      (params->OrderAZ ? btAZ : btZA)->setChecked(true);
      // A sort field not among the items gives index -1, which leaves the box with no current
      // item.
      cbSort->setCurrentIndex(cbSort->findText(ToQString(params->SortField), Qt::MatchExactly | Qt::MatchCaseSensitive));
      // A record at a later page keeps the existing window of links.
      if (params->Page == 0) BuildLinks(*params);
      // The copy is made after BuildLinks, so own_ carries the PageCount and Page it wrote.
      CopyBrowserInfo(own_, *params);
      ShowLinks(params->Page, *params);
      return;
    }
    case WM_BROWSER_PAGE:
      if (wparam.Code() == kPageSortOff || wparam.Code() == kPageSortOn) {
        cbSort->setEnabled(wparam.Code() == kPageSortOn);
        tbOrder->setEnabled(wparam.Code() == kPageSortOn);
      } else if (wparam.Code() == kPageShow && params) {
        // The move uses own_, and the caller's record learns the page reached.
        params->Page = ShowLinks(params->Page, own_);
        Answer(true);
      }
      return;
    case WM_BROWSER_RESET:
      hide();
      Reset();
      return;
    default:
      return;
  }
}

void TFrameListControl::PrevClick(TLinkLabel* label) {
  if (BrowserBusy || !label) return;
  int t;
  // Next and Prev step from own_'s page. For a number link, its 1-based text gives the page.
  if (label == Next) t = own_.Page + 1;
  else if (label == Prev) t = own_.Page - 1;
  else t = label->text().toInt() - 1;
  ShowLinks(t, own_);
  Answer(false);
}

void TFrameListControl::btAZClick() {
  if (BrowserBusy) {
    // Refused: the buttons show the order of the results again.
    (own_.OrderAZ ? btAZ : btZA)->setChecked(true);
    return;
  }
  // The exclusive group has already checked the clicked button, so btAZ alone tells the order.
  own_.OrderAZ = btAZ->isChecked();
  Answer(false);
}

void TFrameListControl::cbSortChange() {
  if (BrowserBusy) {
    // The box goes back to own_'s sort field.
    cbSort->setCurrentIndex(cbSort->findText(ToQString(own_.SortField), Qt::MatchExactly | Qt::MatchCaseSensitive));
    return;
  }
  own_.SortField = FromQString(cbSort->currentText());
  Answer(false);
}

// TFrameListControl: the strip below the results in the browser window: the
// sort choice, the order buttons "AZ" and "ZA", and a window of page links
// between "<<Prev" and "Next>>". It pages through its own copy of the
// browser's record and tells the browser which page to show with
// WM_BROWSER_PAGE. Its page window is a QXPageWindow (Pagewindow.h).
#pragma once

#include <QFrame>
#include <QLabel>
#include <vector>

#include "browser/Pagewindow.h"
#include "winbase/Browsermsg.h"
#include "winbase/Linklabel.h"

class QButtonGroup;
class QComboBox;
class QToolButton;

class TFrameListControl : public QFrame, public QXBrowserReceiver {
  Q_OBJECT

 public:
  explicit TFrameListControl(QWidget* parent = nullptr);
  ~TFrameListControl() override;

  // WM_BROWSER_SEARCH: answer the wparam window from now on, show, and for a
  // record with PerPage above 0 take its order and sort choice, build the
  // links when its Page is 0, copy it and show its page. WM_BROWSER_PAGE:
  // kPageSortOff / kPageSortOn disable / enable the sort controls; kPageShow
  // moves to the record's page (the record gets the page reached) and posts
  // the own record back. WM_BROWSER_RESET: hidden, no links.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;

  // The links for a record: PageCount (Count / PerPage rounded up) and Page 0
  // written into it; min(PageLinks, PageCount) link labels "lb_<i>".
  void BuildLinks(stBROWSERPARAMS& record);
  // Moves the window of links to page t and lays the links out (t bold, the
  // others underlined); "<<Prev" shows unless t is the first page, "Next>>"
  // unless it is the last. Answers the page reached (record.Page becomes
  // it); a t outside the pages answers the nearest page and moves nothing.
  int ShowLinks(int t, stBROWSERPARAMS& record);
  // The sort box as wide as its longest item needs (never narrower than its
  // design width), and the order buttons and "<<Prev" after it.
  void FitSortBox();
  // No pages and no link labels.
  void Reset();

  // A link, "<<Prev" or "Next>>" clicked: refused while BrowserBusy; else
  // the own record moves to that page and is sent to the answer window.
  void PrevClick(TLinkLabel* label);
  // The order buttons and the sort box, refused while BrowserBusy: the own
  // record takes the new order or sort choice and is sent to the answer
  // window, which decides whether to sort again.
  void btAZClick();
  void cbSortChange();

  const stBROWSERPARAMS& Record() const { return own_; }
  const QXPageWindow& PageWindow() const { return window_; }
  // The link labels, one per visible page position.
  const std::vector<TLinkLabel*>& Links() const { return labels_; }
  // The band behind the controls (the browser colours it) and the controls
  // the browser and the tests use.
  QFrame* Band() const { return pListControl; }
  QComboBox* SortBox() const { return cbSort; }
  TLinkLabel* NextLink() const { return Next; }
  TLinkLabel* PrevLink() const { return Prev; }
  QToolButton* AscendingButton() const { return btAZ; }
  QToolButton* DescendingButton() const { return btZA; }
  QWidget* OrderButtons() const { return tbOrder; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void PlaceAfterSortBox();
  void Answer(bool post);

  QXPageWindow window_;
  std::vector<TLinkLabel*> labels_;
  QButtonGroup* order_group_;
  QXBrowserWParam answer_;
  stBROWSERPARAMS own_;

  QFrame* pListControl;
  QLabel* lbSort;
  QComboBox* cbSort;
  QWidget* tbOrder;
  QToolButton* btAZ;
  QToolButton* btZA;
  TLinkLabel* Prev;
  TLinkLabel* Next;
};

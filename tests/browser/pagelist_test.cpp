// The page list: the window of page links as numbers (QXPageWindow), and the
// strip TFrameListControl driven as the browser drives it: links, "<<Prev"
// and "Next>>" after each move, the bold page, the page it answers with, the
// clamped pages, and nothing while the browser is busy.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <vector>

#include "browser/ListControl.h"
#include "browser/Pagewindow.h"
#include "core/Qxapp.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qxlanguage.h"

namespace {

// The window the page list answers: keeps a copy of every record it gets.
class Answers : public QXBrowserReceiver {
 public:
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override {
    if (message == WM_BROWSER_PAGE && wparam.Code() == kPageShow && params) pages.push_back(params->Page);
  }
  std::vector<int> pages;
};

class PageList : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    BrowserBusy = false;
  }
  void TearDown() override {
    BrowserBusy = false;
    ResetLanguage();
  }
  fwtest::TestEnv env_;
};

TEST_F(PageList, WindowOfPages) {
  QXPageWindow w;
  w.Build(120, 10, 5);
  EXPECT_EQ(w.PageCount(), 12);
  EXPECT_EQ(w.Entries(), (std::vector<int>{-1, 0, 1, 2, 3, 4, -2, 5, 6, 7, 8, 9, 10, 11}));
  struct Step {
    int target;
    int reached;
    int first;  // first visible page afterwards
  } steps[] = {
      {4, 4, 0},  {5, 5, 1},   // one page right of the window: it slides by one
      {11, 11, 7},             // the last page: the last five are visible
      {0, 0, 0},               // page 0: the first five
      {-1, 0, 0}, {12, 11, 0}, // outside the pages: nothing moves
      {11, 11, 7}, {6, 6, 6},  // one left of the window: it slides back by one
  };
  for (const Step& s : steps) {
    EXPECT_EQ(w.Move(s.target), s.reached) << s.target;
    EXPECT_EQ(w.First(), s.first) << s.target;
    const std::vector<int> e = w.Entries();
    ASSERT_EQ(e.size(), 14u);
    EXPECT_EQ(std::count(e.begin(), e.end(), -1), 1);
    EXPECT_LT(std::find(e.begin(), e.end(), -1), std::find(e.begin(), e.end(), -2));
  }
  // Fewer pages than links; no results; no page size.
  w.Build(3, 10, 5);
  EXPECT_EQ(w.PageCount(), 1);
  EXPECT_EQ(w.Visible(), std::vector<int>{0});
  w.Build(0, 10, 5);
  EXPECT_EQ(w.PageCount(), 0);
  EXPECT_EQ(w.Entries(), (std::vector<int>{-1, -2}));
  EXPECT_EQ(w.Move(0), -1);
  w.Build(45, 0, 5);
  EXPECT_EQ(w.PageCount(), 0);
}

// One move of the table: a click on a link ("3"), "Next", "Prev", the
// browser's "Last" and "First" (WM_BROWSER_PAGE with the page), or a click
// on "Next" while the browser is busy.
struct Move {
  std::string what;
  std::vector<std::string> captions;
  std::string bold;
  bool prev, next;
  int page;
};

struct Case {
  int count, per_page, links;
  std::vector<Move> moves;
};

std::vector<std::string> StripCaptions(const TFrameListControl& lc, std::string* bold) {
  std::vector<std::string> out;
  for (const TLinkLabel* l : lc.Links()) {
    if (l->isHidden()) continue;
    out.push_back(l->text().toStdString());
    if (l->font().bold()) *bold = l->text().toStdString();
  }
  return out;
}

TEST_F(PageList, LinksMoveWithThePage) {
  const Case cases[] = {
      {45, 10, 5,
       {{"start", {"1", "2", "3", "4", "5"}, "1", false, true, 0},
        {"busy Next", {"1", "2", "3", "4", "5"}, "1", false, true, 0},
        {"Next", {"1", "2", "3", "4", "5"}, "2", true, true, 1},
        {"5", {"1", "2", "3", "4", "5"}, "5", true, false, 4},
        {"Prev", {"1", "2", "3", "4", "5"}, "4", true, true, 3}}},
      {120, 10, 5,
       {{"start", {"1", "2", "3", "4", "5"}, "1", false, true, 0},
        {"5", {"1", "2", "3", "4", "5"}, "5", true, true, 4},
        {"Next", {"2", "3", "4", "5", "6"}, "6", true, true, 5},
        {"Last", {"8", "9", "10", "11", "12"}, "12", true, false, 11},
        {"First", {"1", "2", "3", "4", "5"}, "1", false, true, 0},
        {"Last", {"8", "9", "10", "11", "12"}, "12", true, false, 11},
        {"8", {"8", "9", "10", "11", "12"}, "8", true, true, 7},
        {"Prev", {"7", "8", "9", "10", "11"}, "7", true, true, 6},
        // The bold link shows its page again.
        {"7", {"7", "8", "9", "10", "11"}, "7", true, true, 6}}},
      {3, 10, 5, {{"start", {"1"}, "1", false, false, 0}}},
  };
  for (const Case& c : cases) {
    TFrameListControl lc;
    Answers browser;
    stBROWSERPARAMS sent;
    sent.Count = c.count;
    sent.PerPage = c.per_page;
    sent.PageLinks = c.links;
    SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, &sent);
    EXPECT_TRUE(lc.isVisible());
    EXPECT_EQ(sent.PageCount, (c.count + c.per_page - 1) / c.per_page);
    for (const Move& m : c.moves) {
      const std::string at = std::to_string(c.count) + " " + m.what;
      const size_t answers = browser.pages.size();
      stBROWSERPARAMS own_copy;
      CopyBrowserInfo(own_copy, lc.Record());
      if (m.what == "Next" || m.what == "busy Next") {
        BrowserBusy = m.what == "busy Next";
        QTest::mouseClick(lc.NextLink(), Qt::LeftButton);
        BrowserBusy = false;
      } else if (m.what == "Prev") {
        QTest::mouseClick(lc.PrevLink(), Qt::LeftButton);
      } else if (m.what == "Last" || m.what == "First") {
        own_copy.Page = m.what == "Last" ? own_copy.PageCount - 1 : 0;
        SendBrowserMessage(&lc, WM_BROWSER_PAGE, kPageShow, &own_copy);
        EXPECT_EQ(own_copy.Page, m.page) << at;
        fwtest::WaitFor([&] { return browser.pages.size() > answers; }, 2000);
      } else if (m.what != "start") {
        for (TLinkLabel* l : lc.Links())
          if (l->text().toStdString() == m.what) QTest::mouseClick(l, Qt::LeftButton);
      }
      std::string bold;
      EXPECT_EQ(StripCaptions(lc, &bold), m.captions) << at;
      EXPECT_EQ(bold, m.bold) << at;
      EXPECT_EQ(!lc.PrevLink()->isHidden(), m.prev) << at;
      EXPECT_EQ(!lc.NextLink()->isHidden(), m.next) << at;
      EXPECT_EQ(lc.Record().Page, m.page) << at;
      if (m.what == "start") continue;
      if (m.what == "busy Next") {
        EXPECT_EQ(browser.pages.size(), answers) << at << ": nothing is asked while busy";
        continue;
      }
      ASSERT_EQ(browser.pages.size(), answers + 1) << at;
      EXPECT_EQ(browser.pages.back(), m.page) << at;
    }
    // "Next>>" stands right of the last link.
    const TLinkLabel* last = lc.Links().back();
    EXPECT_GT(lc.NextLink()->x(), last->x() + last->width() - 1);
  }
}

TEST_F(PageList, PagesOutsideAreClampedAndNothingMoves) {
  TFrameListControl lc;
  Answers browser;
  stBROWSERPARAMS sent;
  sent.Count = 45;
  sent.PerPage = 10;
  sent.PageLinks = 5;
  SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, &sent);
  stBROWSERPARAMS ask = sent;
  ask.Page = 2;
  SendBrowserMessage(&lc, WM_BROWSER_PAGE, kPageShow, &ask);
  ASSERT_TRUE(fwtest::WaitFor([&] { return browser.pages.size() == 1; }));
  EXPECT_EQ(browser.pages[0], 2);
  for (const int page : {-1, 5}) {
    ask.Page = page;
    SendBrowserMessage(&lc, WM_BROWSER_PAGE, kPageShow, &ask);
    EXPECT_EQ(ask.Page, page < 0 ? 0 : 4) << page << ": the sender gets the nearest page";
    ASSERT_TRUE(fwtest::WaitFor([&] { return browser.pages.size() == (page < 0 ? 2u : 3u); }));
    EXPECT_EQ(browser.pages.back(), 2) << page << ": the page on show is shown again";
    EXPECT_EQ(lc.Record().Page, 2);
    std::string bold;
    StripCaptions(lc, &bold);
    EXPECT_EQ(bold, "3");
  }
}

TEST_F(PageList, RecordsWithoutPagesSortControlsAndReset) {
  TFrameListControl lc;
  Answers browser;
  lc.SortBox()->addItems({"Unsorted", "Relevance", "Name"});
  // No record, or no page size: shown, nothing else.
  SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, nullptr);
  EXPECT_TRUE(lc.isVisible());
  EXPECT_TRUE(lc.Links().empty());
  stBROWSERPARAMS none;
  none.Count = 45;
  SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, &none);
  EXPECT_TRUE(lc.Links().empty());
  EXPECT_EQ(none.PageCount, 0);

  stBROWSERPARAMS sent;
  sent.Count = 45;
  sent.PerPage = 10;
  sent.PageLinks = 5;
  sent.OrderAZ = true;
  sent.SortField = "Name";
  SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, &sent);
  EXPECT_TRUE(lc.AscendingButton()->isChecked());
  EXPECT_EQ(lc.SortBox()->currentText(), "Name");
  sent.SortField = "Nothing like it";
  sent.OrderAZ = false;
  SendBrowserMessage(&lc, WM_BROWSER_SEARCH, &browser, &sent);
  EXPECT_TRUE(lc.DescendingButton()->isChecked());
  EXPECT_EQ(lc.SortBox()->currentIndex(), -1);

  SendBrowserMessage(&lc, WM_BROWSER_PAGE, kPageSortOff, &sent);
  EXPECT_FALSE(lc.SortBox()->isEnabled());
  EXPECT_FALSE(lc.OrderButtons()->isEnabled());
  SendBrowserMessage(&lc, WM_BROWSER_PAGE, kPageSortOn, &sent);
  EXPECT_TRUE(lc.SortBox()->isEnabled());

  // The order buttons and the sort box send the own record, unless busy.
  BrowserBusy = true;
  QTest::mouseClick(lc.AscendingButton(), Qt::LeftButton);
  EXPECT_FALSE(lc.Record().OrderAZ);
  EXPECT_TRUE(lc.DescendingButton()->isChecked()) << "a refused click leaves the buttons as they were";
  lc.SortBox()->setCurrentIndex(1);
  lc.cbSortChange();
  EXPECT_EQ(lc.Record().SortField, "Nothing like it");
  EXPECT_TRUE(browser.pages.empty());
  BrowserBusy = false;
  QTest::mouseClick(lc.AscendingButton(), Qt::LeftButton);
  EXPECT_TRUE(lc.Record().OrderAZ);
  lc.SortBox()->setCurrentIndex(1);
  lc.cbSortChange();
  EXPECT_EQ(lc.Record().SortField, "Relevance");
  EXPECT_EQ(browser.pages.size(), 2u);

  SendBrowserMessage(&lc, WM_BROWSER_RESET, &browser, nullptr);
  EXPECT_FALSE(lc.isVisible());
  EXPECT_TRUE(lc.Links().empty());
  EXPECT_EQ(lc.PageWindow().PageCount(), 0);
}

}  // namespace

// The browser's message protocol: the record and its copy, sent and posted
// delivery, wparam windows that go away, and the browser's entry gate.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Qxapp.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browsermsg.h"
#include "winbase/Qxlanguage.h"

namespace {

struct Received {
  int message;
  int code;
  QXBrowserReceiver* window;
  std::string query;
};

class Recorder : public QXBrowserReceiver {
 public:
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override {
    got.push_back({message, wparam.Code(), wparam.Window(), params ? params->Query : "<null>"});
    // A receiver may write the result counts back.
    if (params) params->Count = 42;
  }
  std::vector<Received> got;
};

TEST(BrowserMessages, SentRunsBeforeTheSendReturnsAndPostedAfter) {
  Recorder browser, page_list;
  stBROWSERPARAMS record;
  record.Query = "report";
  std::vector<std::string> order;

  ASSERT_TRUE(SendBrowserMessage(&browser, WM_BROWSER_SEARCH, kSearchRun, &record));
  ASSERT_EQ(browser.got.size(), 1u);
  EXPECT_EQ(browser.got[0].message, WM_BROWSER_SEARCH);
  EXPECT_EQ(browser.got[0].query, "report");
  EXPECT_EQ(record.Count, 42);

  record.Count = 0;
  ASSERT_TRUE(PostBrowserMessage(&browser, WM_BROWSER_PAGE, kPageShow, &record));
  EXPECT_EQ(browser.got.size(), 1u) << "a posted message waits for the event loop";
  EXPECT_EQ(record.Count, 0);
  fwtest::WaitFor([&] { return browser.got.size() == 2; }, 2000);
  ASSERT_EQ(browser.got.size(), 2u);
  EXPECT_EQ(browser.got[1].message, WM_BROWSER_PAGE);
  EXPECT_EQ(browser.got[1].code, kPageShow);
  EXPECT_EQ(record.Count, 42);

  // A window wparam names the sender while it exists and reads as "any
  // other value" for the code branches.
  ASSERT_TRUE(SendBrowserMessage(&page_list, WM_BROWSER_SEARCH, &browser, nullptr));
  EXPECT_EQ(page_list.got.back().code, kWParamWindow);
  EXPECT_EQ(page_list.got.back().window, &browser);
  EXPECT_EQ(page_list.got.back().query, "<null>");

  // Only the three numbers are messages of the protocol; no receiver, no
  // delivery.
  EXPECT_FALSE(SendBrowserMessage(&browser, 0x603, 0, &record));
  EXPECT_FALSE(PostBrowserMessage(&browser, 0x5FF, 0, &record));
  EXPECT_FALSE(SendBrowserMessage(nullptr, WM_BROWSER_RESET, 0, nullptr));
  EXPECT_FALSE(PostBrowserMessage(nullptr, WM_BROWSER_RESET, 0, nullptr));
  fwtest::Pump(50);
  EXPECT_EQ(browser.got.size(), 2u);
}

TEST(BrowserMessages, APostToAReceiverOrWithARecordThatIsGoneDoesNothing) {
  auto receiver = std::make_unique<Recorder>();
  Recorder survivor;
  auto record = std::make_unique<stBROWSERPARAMS>();
  stBROWSERPARAMS kept;

  // The receiver goes before the event loop runs.
  ASSERT_TRUE(PostBrowserMessage(receiver.get(), WM_BROWSER_PAGE, kPageShow, &kept));
  receiver.reset();
  // The record's owner goes (the record with it).
  ASSERT_TRUE(PostBrowserMessage(&survivor, WM_BROWSER_PAGE, kPageShow, record.get()));
  record.reset();
  // A window named in wparam goes: the message arrives, the window reads as
  // gone.
  auto sender = std::make_unique<Recorder>();
  ASSERT_TRUE(PostBrowserMessage(&survivor, WM_BROWSER_SEARCH, sender.get(), &kept));
  sender.reset();
  fwtest::Pump(100);
  ASSERT_EQ(survivor.got.size(), 1u);
  EXPECT_EQ(survivor.got[0].message, WM_BROWSER_SEARCH);
  EXPECT_EQ(survivor.got[0].code, kWParamWindow);
  EXPECT_EQ(survivor.got[0].window, nullptr);
  EXPECT_EQ(kept.Count, 42);
}

TEST(BrowserMessages, CopyBrowserInfo) {
  stBROWSERPARAMS source;
  source.Query = "\"annual report\" NAME:budget*";
  source.Zone = "Docs\r\nMail\r\n";
  source.Count = 120;
  source.PerPage = 10;
  source.PageLinks = 5;
  source.PageCount = 12;
  source.Page = 3;
  source.OrderAZ = true;
  source.SortField = "Date";
  const stBROWSERPARAMS empty;

  struct Case {
    const char* what;
    const stBROWSERPARAMS* from;
  } cases[] = {{"every field", &source}, {"an empty record clears them", &empty}};
  stBROWSERPARAMS target;
  target.Query = "old";
  target.Page = 9;
  for (const Case& c : cases) {
    CopyBrowserInfo(target, *c.from);
    EXPECT_EQ(target.Query, c.from->Query) << c.what;
    EXPECT_EQ(target.Zone, c.from->Zone) << c.what;
    EXPECT_EQ(target.Count, c.from->Count) << c.what;
    EXPECT_EQ(target.PerPage, c.from->PerPage) << c.what;
    EXPECT_EQ(target.PageLinks, c.from->PageLinks) << c.what;
    EXPECT_EQ(target.PageCount, c.from->PageCount) << c.what;
    EXPECT_EQ(target.Page, c.from->Page) << c.what;
    EXPECT_EQ(target.OrderAZ, c.from->OrderAZ) << c.what;
    EXPECT_EQ(target.SortField, c.from->SortField) << c.what;
  }
  // Texts are copied by value; a copy onto itself changes nothing.
  CopyBrowserInfo(target, source);
  source.Query = "changed";
  EXPECT_EQ(target.Query, "\"annual report\" NAME:budget*");
  CopyBrowserInfo(target, target);
  EXPECT_EQ(target.Zone, "Docs\r\nMail\r\n");
  // A copy is a record of its own: the original going does not drop a post
  // that carries the copy.
  Recorder r;
  auto original = std::make_unique<stBROWSERPARAMS>();
  stBROWSERPARAMS copy = *original;
  ASSERT_TRUE(PostBrowserMessage(&r, WM_BROWSER_RESET, 0, &copy));
  original.reset();
  fwtest::Pump(50);
  EXPECT_EQ(r.got.size(), 1u);
}

TEST(BrowserMessages, EntryGate) {
  fwtest::TestEnv env;
  AppPath = env.ProgramDir();
  ResetLanguage();
  LanguageFilePath = LanguageFileFor("English");
  const std::string busy_text = LookupText("MSG_QUERY_EXECUTED");
  ASSERT_FALSE(busy_text.empty());
  struct Case {
    int message;
    int wparam;
    bool busy, stop;
    bool handled, stop_after, box;
  } cases[] = {
      // A search request while a search runs: refused with the box, and a
      // Stop pressed meanwhile stays set for the running search.
      {WM_BROWSER_SEARCH, kSearchRun, true, true, false, true, true},
      {WM_BROWSER_SEARCH, kSearchRun, true, false, false, false, true},
      {WM_BROWSER_SEARCH, kSearchFavorites, true, true, false, true, true},
      {WM_BROWSER_SEARCH, kSearchAdvanced, true, false, false, false, true},
      // Accepted: the stop of an earlier search is cleared.
      {WM_BROWSER_SEARCH, kSearchRun, false, true, true, false, false},
      {WM_BROWSER_SEARCH, kSearchAdvanced, false, false, true, false, false},
      // Page requests while busy are dropped without a word.
      {WM_BROWSER_PAGE, kPageShow, true, true, false, true, false},
      {WM_BROWSER_PAGE, kPageZones, true, false, false, false, false},
      {WM_BROWSER_PAGE, kPageShow, false, true, true, false, false},
      {WM_BROWSER_PAGE, kPageQuery, false, false, true, false, false},
      // Reset: handled (as nothing), flags untouched.
      {WM_BROWSER_RESET, 0, true, true, true, true, false},
      {WM_BROWSER_RESET, 0, false, false, true, false, false},
  };
  QWidget browser;
  for (const Case& c : cases) {
    fwtest::RecordingMessages rec;
    BrowserBusy = c.busy;
    BrowserStop = c.stop;
    const std::string where = "message " + std::to_string(c.message) + " wparam " + std::to_string(c.wparam) +
                              " busy " + std::to_string(c.busy) + " stop " + std::to_string(c.stop);
    EXPECT_EQ(BrowserEntryGate(&browser, c.message), c.handled) << where;
    EXPECT_EQ(BrowserStop, c.stop_after) << where;
    EXPECT_EQ(BrowserBusy, c.busy) << where;
    ASSERT_EQ(rec.boxes.size(), c.box ? 1u : 0u) << where;
    if (c.box) {
      EXPECT_EQ(rec.boxes[0].kind, fwtest::RecordingMessages::Box::kInformation) << where;
      EXPECT_EQ(rec.boxes[0].owner, &browser) << where;
      EXPECT_EQ(rec.boxes[0].text, busy_text) << where;
    }
  }
  BrowserBusy = false;
  BrowserStop = false;
  ResetLanguage();
}

}  // namespace

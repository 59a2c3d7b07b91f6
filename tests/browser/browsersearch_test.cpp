// The browser window's search run over a zone of generated texts whose id
// order is not their relevance: pages of frames, the cut to the most results
// shown (the best ones), the orders of the sort choices, Stop in the search
// and in a page, the statistics line, the progress texts, a second search
// while one runs, the focus rule, the zone list and query messages, the
// index-run gauge, the bars and the first-run place.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browser/Browser4.h"
#include "browser/Docframe.h"
#include "browser/ListControl.h"
#include "browser/Searchrun.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxsearchsteps.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"
#include "winbase/Browserflags.h"
#include "winbase/Browserwindow.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

using fwtest::NoMain;

constexpr int kSearchDocs = 25;

// How often "apple" stands in text number k (1-based): a permutation of
// 1..25, so the id order (the order of the names) is not the relevance.
int Apples(int k) { return (k * 7) % kSearchDocs + 1; }

class BrowserSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    main_ = new NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    QXDataModule& dm = *ui_->DataModule();
    const std::string docs = env_->MakeDir("docs");
    for (int k = 1; k <= kSearchDocs; ++k) {
      std::string text = "Text number " + std::to_string(k) + " about fruit.";
      for (int a = 0; a < Apples(k); ++a) text += " The apple is here and there is more to say about it.";
      // Padding, so that the texts are of one length and the counts decide.
      for (int a = Apples(k); a < kSearchDocs; ++a) text += " Nothing else is here and there is more to say about it.";
      char name[32];
      std::snprintf(name, sizeof name, "doc%02d.txt", k);
      env_->WriteFile("docs/" + std::string(name), text + "\n");
    }
    ASSERT_TRUE(dm.CreateBase("Texts", env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ASSERT_TRUE(dm.SetZoneDescriptors("Texts", include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* text = settings.FindSourceForType(".TXT");
    ASSERT_NE(text, nullptr);
    settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm.GetZoneInfo("Texts")->Path));
    ASSERT_TRUE(dm.UpdateZone("Texts"));
    ASSERT_EQ(dm.LastRun.Added, kSearchDocs);
  }
  static void TearDownTestSuite() {
    UInterface = nullptr;
    delete ui_;
    delete main_;
    delete env_;
  }
  void SetUp() override {
    BrowserBusy = BrowserStop = false;
    QXOptions* o = ui_->Options();
    o->MaxDocsShow = 0;
    o->DocsOnPage = 10;
    o->PagesInList = 5;
    o->DefaultSortRec.clear();
    o->DefaultSortOrder = 0;
    o->Options |= QXOptions::kBrowserToolBar | QXOptions::kBrowserSearchBar | QXOptions::kBrowserStatusBar;
    ui_->DataModule()->Zones->Find("Texts")->Flags = 0;
    browser_ = std::make_unique<TFBrowser>();
    stBROWSERPARAMS zones;
    zones.Zone = "Texts\r\n";
    SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  }
  void TearDown() override {
    browser_.reset();
    BrowserBusy = BrowserStop = false;
  }

  // A search from the main window's record.
  void Search(const std::string& query, stBROWSERPARAMS* record = nullptr) {
    record_ = stBROWSERPARAMS();
    stBROWSERPARAMS& r = record ? *record : record_;
    r.Query = query;
    r.Zone = "Texts";
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
    fwtest::Pump(20);
  }

  // The relevance byte of every document of the uncut, ranked search.
  static std::map<uint32_t, uint32_t> Ranking(const std::string& query) {
    QXQueryProxy proxy("Uncut", ui_->GetSubjectArea(), query);
    proxy.ZoneName = "Texts";
    EXPECT_EQ(ui_->DataModule()->RunSearch(&proxy, 1, nullptr), 1);
    proxy.RankResults(static_cast<uint32_t>(ui_->GetZoneInfo("Texts")->DocsCount));
    std::map<uint32_t, uint32_t> out;
    for (uint32_t e : proxy.Results.Entries()) out[e & kIdMask] = e >> 24;
    return out;
  }

  // Runs fn once, from a pumped event, as soon as the browser is busy.
  static void WhenBusy(QTimer& timer, std::function<void()> fn) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&timer, fn] {
      if (!BrowserBusy) return;
      timer.stop();
      fn();
    });
    timer.start();
  }

  // The stored NAME of a document.
  static std::string NameOf(uint32_t id) {
    const QXConnectionHolder zc(*TheKernel, TheKernel->Connect("Texts"));
    return fwtest::FirstValue(*ui_->DataModule(), zc.get(), kKindDocumentField, id, "NAME");
  }

  std::vector<std::string> FrameNames() const {
    std::vector<std::string> out;
    for (const TQXDocFrame* f : browser_->Frames()) out.push_back(f->objectName().toStdString());
    return out;
  }

  std::vector<uint32_t> ShownIds() const {
    std::vector<uint32_t> out;
    for (uint32_t e : browser_->Proxy().Results.Entries()) out.push_back(e & kIdMask);
    return out;
  }

  static fwtest::TestEnv* env_;
  static NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<TFBrowser> browser_;
  stBROWSERPARAMS record_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* BrowserSearch::env_ = nullptr;
NoMain* BrowserSearch::main_ = nullptr;
QXUInterface* BrowserSearch::ui_ = nullptr;

TEST_F(BrowserSearch, PagesOfFrames) {
  EXPECT_EQ(BrowserWindow, browser_.get());
  EXPECT_EQ(BrowserForm, browser_.get());
  Search("apple");
  ASSERT_EQ(record_.Count, kSearchDocs);
  EXPECT_EQ(record_.PageCount, 3);
  EXPECT_EQ(FromQString(browser_->CountLabel()->text()), "25 " + LookupText("BROWS_Fdocs"));
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "fr8", "fr9"}));
  EXPECT_TRUE(browser_->PageList()->isVisible());
  EXPECT_FALSE(browser_->PrevButton()->isEnabled());
  EXPECT_TRUE(browser_->NextButton()->isEnabled());
  // Page 2 (the third) through the page list, as the Last button asks.
  browser_->tbPrevClick("tbLast");
  ASSERT_TRUE(fwtest::WaitFor([&] { return !browser_->Frames().empty() && FrameNames().front() == "fr20"; }));
  EXPECT_EQ(browser_->Record().Page, 2);
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"fr20", "fr21", "fr22", "fr23", "fr24"}));
  std::vector<std::string> numbers;
  for (const TQXDocFrame* f : browser_->Frames()) numbers.push_back(f->NumberLabel()->text().toStdString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"21", "22", "23", "24", "25"}));
  for (const TQXDocFrame* f : browser_->Frames()) EXPECT_EQ(f->Loaded(), 1);
  EXPECT_TRUE(browser_->PrevButton()->isEnabled());
  EXPECT_FALSE(browser_->NextButton()->isEnabled());
  EXPECT_FALSE(BrowserBusy);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(BrowserSearch, TheCutKeepsTheBestWeights) {
  const std::map<uint32_t, uint32_t> ranking = Ranking("apple");
  ASSERT_EQ(ranking.size(), static_cast<size_t>(kSearchDocs));
  std::vector<uint32_t> weights;
  for (const auto& [id, w] : ranking) weights.push_back(w);
  std::sort(weights.rbegin(), weights.rend());
  ASSERT_GT(weights[4], weights[5]) << "the fixture's five best are apart from the rest";
  std::set<uint32_t> best;
  for (const auto& [id, w] : ranking)
    if (w >= weights[4]) best.insert(id);
  // The id order is not the ranking: the first five ids are not the best.
  std::set<uint32_t> first_ids;
  for (const auto& [id, w] : ranking)
    if (first_ids.size() < 5) first_ids.insert(id);
  ASSERT_NE(first_ids, best);

  for (const char* key : {"SORT_Relevancy", "SORT_None"}) {
    SCOPED_TRACE(key);
    ui_->Options()->MaxDocsShow = 5;
    ui_->Options()->DefaultSortRec = LookupText(key);
    ui_->Options()->DefaultSortOrder = 1;
    browser_->hide();  // the limit is read when the window is shown
    Search("apple");
    EXPECT_EQ(browser_->MostShown(), 5);
    EXPECT_EQ(FromQString(browser_->CountLabel()->text()),
              "25 " + FormatText(LookupText("BROWS_FMaxDocsShow"), {"5"}));
    EXPECT_EQ(record_.Count, 5);
    EXPECT_EQ(record_.PageCount, 1);
    const std::vector<uint32_t> shown = ShownIds();
    EXPECT_EQ(std::set<uint32_t>(shown.begin(), shown.end()), best);
    EXPECT_EQ(browser_->Frames().size(), 5u);
    std::vector<uint32_t> expected(best.begin(), best.end());  // id order
    if (std::string(key) == "SORT_Relevancy")
      std::sort(expected.begin(), expected.end(),
                [&](uint32_t a, uint32_t b) { return ranking.at(a) > ranking.at(b); });
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(browser_->Proxy().Truncated);
    EXPECT_EQ(browser_->Proxy().Total, kSearchDocs);
  }
}

TEST_F(BrowserSearch, NoResults) {
  Search("zucchini apple");
  EXPECT_EQ(record_.Count, 0);
  EXPECT_TRUE(browser_->Frames().empty());
  EXPECT_FALSE(browser_->PageList()->isVisible());
  EXPECT_EQ(FromQString(browser_->CountLabel()->text()), "0 " + LookupText("BROWS_Fdocs"));
  // The statistics still give each word's own count (the words as the
  // query's translation holds them; a word without a field is looked for
  // in every field, EX, with the options of a new user).
  EXPECT_EQ(FromQString(browser_->WordsStatLabel()->text()),
            "EX:APPLE 25 " + LookupText("BROWS_Fdocs") + "; EX:ZUCCHINI 0 " + LookupText("BROWS_Fdocs"));
  EXPECT_TRUE(browser_->SearchButton()->isEnabled());
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(BrowserSearch, OrdersOfTheSortChoices) {
  const std::map<uint32_t, uint32_t> ranking = Ranking("apple");
  const std::string relevance = LookupText("SORT_Relevancy");
  const std::string name = ui_->SortTitleByField("NAME");
  ASSERT_NE(name, "NOTHING");
  struct Case {
    std::string choice;
    bool az;
    std::string order;  // "best", "worst", "names", "names reversed", "ids"
  } cases[] = {
      {relevance, true, "best"}, {relevance, false, "worst"}, {name, true, "names"}, {name, false, "names reversed"},
      {LookupText("SORT_None"), true, "ids"}, {LookupText("SORT_None"), false, "ids"},
      // No choice stored (fresh settings): relevance, best first, whatever
      // direction is stored.
      {"", false, "best"}, {"", true, "best"},
  };
  auto check = [&](const Case& c, const std::string& how) {
    const std::vector<uint32_t> shown = ShownIds();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kSearchDocs)) << how;
    for (size_t i = 1; i < shown.size(); ++i) {
      const uint32_t a = shown[i - 1], b = shown[i];
      if (c.order == "best") {
        EXPECT_GE(ranking.at(a), ranking.at(b)) << how << " at " << i;
      }
      if (c.order == "worst") {
        EXPECT_LE(ranking.at(a), ranking.at(b)) << how << " at " << i;
      }
      if (c.order == "ids") {
        EXPECT_LT(a, b) << how << " at " << i;
      }
      if (c.order == "names") {
        EXPECT_LT(NameOf(a), NameOf(b)) << how << " at " << i;
      }
      if (c.order == "names reversed") {
        EXPECT_GT(NameOf(a), NameOf(b)) << how << " at " << i;
      }
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice + (c.az ? " AZ" : " ZA"));
    // As the search's default choice, cut or not.
    ui_->Options()->DefaultSortRec = c.choice;
    ui_->Options()->DefaultSortOrder = c.az ? 1 : 0;
    Search("apple");
    check(c, "search");
    // The page list shows the order in force.
    EXPECT_EQ(browser_->Record().SortField, c.choice.empty() ? relevance : c.choice);
    EXPECT_EQ(browser_->Record().OrderAZ, c.choice.empty() || c.az);
  }
  // Chosen in the page list after an unsorted search: sorted again, page 0.
  for (const Case& c : cases) {
    if (c.choice.empty() || c.choice == LookupText("SORT_None")) continue;
    SCOPED_TRACE("page list " + c.choice + (c.az ? " AZ" : " ZA"));
    ui_->Options()->DefaultSortRec = LookupText("SORT_None");
    Search("apple");
    browser_->tbPrevClick("tbNext");
    ASSERT_TRUE(fwtest::WaitFor([&] { return browser_->Record().Page == 1; }));
    TFrameListControl* lc = browser_->PageList();
    (c.az ? lc->AscendingButton() : lc->DescendingButton())->setChecked(true);
    lc->btAZClick();
    lc->SortBox()->setCurrentIndex(lc->SortBox()->findText(ToQString(c.choice)));
    lc->cbSortChange();
    ASSERT_TRUE(fwtest::WaitFor([&] { return browser_->Record().SortField == c.choice; }));
    fwtest::Pump(20);
    check(c, "page list");
    EXPECT_EQ(browser_->Record().Page, 0);
    EXPECT_EQ(FrameNames().front(), "fr0");
  }
}

TEST_F(BrowserSearch, StopInTheSearchAndInAPage) {
  // Stop pressed while the search runs: no box, no result; the band names
  // the search and says it was stopped, not "Found: 0" as if nothing
  // matched.
  QTimer busy;
  WhenBusy(busy, [this] { browser_->StopButton()->click(); });
  Search("apple");
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(record_.Count, 0);
  EXPECT_TRUE(browser_->Frames().empty());
  EXPECT_EQ(browser_->Proxy().Results.Count(), 0);
  EXPECT_FALSE(browser_->PageList()->isVisible());
  EXPECT_EQ(FromQString(browser_->CountLabel()->text()), LookupText("BROWS_SearchStopped"));
  EXPECT_TRUE(browser_->FoundLabel()->isHidden());
  EXPECT_EQ(FromQString(browser_->QueryLabel()->text()), "apple");
  EXPECT_EQ(FromQString(browser_->ZoneLabel()->text()), "Texts");
  EXPECT_FALSE(BrowserBusy);
  EXPECT_TRUE(browser_->SearchButton()->isEnabled());

  // Stop while a page fills: the frames so far stay.
  QTimer stopper;
  stopper.setInterval(0);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    if (browser_->Frames().size() >= 3) {
      BrowserStop = true;
      stopper.stop();
    }
  });
  stopper.start();
  Search("apple");
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"fr0", "fr1", "fr2"}));
  EXPECT_TRUE(browser_->PageList()->isVisible());
  EXPECT_EQ(browser_->Record().Page, 0);
  EXPECT_EQ(browser_->Record().PageCount, 3);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(BrowserSearch, StatisticsLine) {
  const std::string docs = LookupText("BROWS_Fdocs");
  Search("apple NAME:doc05");
  EXPECT_EQ(record_.Count, 1);
  EXPECT_EQ(FromQString(browser_->WordsStatLabel()->text()), "EX:APPLE 25 " + docs + "; NAME:DOC05 1 " + docs);
  EXPECT_EQ(FromQString(browser_->QueryLabel()->text()), "apple NAME:doc05");
  EXPECT_EQ(FromQString(browser_->ZoneLabel()->text()), "Texts");
  // An external zone: the query, the count kept, the documents text; no
  // ranking (every entry keeps what the search gave it).
  ui_->DataModule()->Zones->Find("Texts")->Flags = kZoneExternal;
  ui_->Options()->DefaultSortRec = LookupText("SORT_None");  // in the order found
  Search("apple");
  EXPECT_EQ(FromQString(browser_->WordsStatLabel()->text()), "apple 25 " + docs);
  QXQueryProxy raw("Raw", ui_->GetSubjectArea(), "apple");
  raw.ZoneName = "Texts";
  ASSERT_EQ(ui_->DataModule()->RunSearch(&raw, 1, nullptr), 1);
  EXPECT_EQ(browser_->Proxy().Results.Entries(), raw.Results.Entries());
}

TEST_F(BrowserSearch, ProgressTexts) {
  const QXTextLookup lookup = LookupText;
  EXPECT_EQ(SearchProgressText(120, "Fulltext", lookup), FormatText(LookupText("BROWS_SearchInfoFt"), {"120"}));
  EXPECT_EQ(SearchProgressText(7, "Actualize", lookup), FormatText(LookupText("BROWS_SearchInfoAct"), {"7"}));
  EXPECT_EQ(SearchProgressText(3, "Sorting", lookup), FormatText(LookupText("BROWS_SearchInfoSort"), {"3"}));
  EXPECT_EQ(SearchProgressText(12, "TXT:apple", lookup),
            FormatText(LookupText("BROWS_SearchInfo"), {"12", "TXT:apple"}));
  EXPECT_NE(SearchProgressText(12, "TXT:apple", lookup).find("TXT:apple"), std::string::npos);
  // Through the callback: the text in status panel 3; Stop answers QR_CANCELLED.
  ASSERT_EQ(FBrowser, browser_.get());
  EXPECT_EQ(SearchProgress(120, "Fulltext"), 1);
  EXPECT_EQ(FromQString(browser_->StatusPanel(3)->text()), FormatText(LookupText("BROWS_SearchInfoFt"), {"120"}));
  BrowserStop = true;
  EXPECT_EQ(SearchProgress(1, "Fulltext"), QR_CANCELLED);
  // Bad queries and zones: one warning each; a syntax error names the
  // token the query cannot take and its character.
  BrowserStop = false;
  // After the box the band keeps the query and zone asked for and says
  // that nothing was searched, never "Found: 0" with empty values.
  struct Case {
    std::string query, zone, box, band;
  } cases[] = {
      {"apple AND (", "Texts", FormatText(LookupText("MSG_QUERY_SYNTAX_AT"), {"(", "11"}), "BROWS_QueryRefused"},
      {"kernel OR NOT memory", "Texts", FormatText(LookupText("MSG_QUERY_SYNTAX_AT"), {"NOT", "11"}),
       "BROWS_QueryRefused"},
      {"a", "Texts", LookupText("MSG_QUERY_BAD"), "BROWS_QueryRefused"},
      {"apple", "Nowhere", LookupText("MSG_ERR_OPENBASE"), "BROWS_SearchFailed"},
  };
  browser_->show();
  for (const Case& c : cases) {
    // A search with results before, whose values must not stay.
    Search("apple");
    ASSERT_GT(record_.Count, 0);
    boxes_.boxes.clear();
    stBROWSERPARAMS r;
    r.Query = c.query;
    r.Zone = c.zone;
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
    ASSERT_EQ(boxes_.boxes.size(), 1u) << c.query;
    EXPECT_EQ(boxes_.boxes[0].text, c.box) << c.query;
    EXPECT_TRUE(browser_->Frames().empty());
    EXPECT_FALSE(browser_->PageList()->isVisible());
    EXPECT_TRUE(browser_->SearchButton()->isEnabled());
    EXPECT_EQ(FromQString(browser_->QueryLabel()->text()), c.query);
    EXPECT_EQ(FromQString(browser_->ZoneLabel()->text()), c.zone);
    EXPECT_EQ(FromQString(browser_->CountLabel()->text()), LookupText(c.band.c_str())) << c.query;
    EXPECT_FALSE(browser_->CountLabel()->text().isEmpty());
    EXPECT_FALSE(browser_->FoundLabel()->isVisible()) << "no \"Found:\" for a search not made";
    EXPECT_TRUE(browser_->WordsStatLabel()->text().isEmpty());
  }
}

TEST_F(BrowserSearch, AZoneThatCannotAnswerSaysWhy) {
  const std::string folder = ui_->DataModule()->Zones->Find("Texts")->Folder;
  const std::string ini = folder + "/database.ini";
  const std::string whole = fwtest::TestEnv::ReadFile(ini);
  // database.ini cut short (in the middle: a last line that only lacks its
  // line end is read whole): the zone is damaged, not "could not be opened".
  {
    FILE* f = std::fopen(ini.c_str(), "wb");
    std::fwrite(whole.data(), 1, whole.size() / 2, f);
    std::fclose(f);
  }
  boxes_.boxes.clear();
  stBROWSERPARAMS r;
  r.Query = "apple";
  r.Zone = "Texts";
  SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
  {
    FILE* f = std::fopen(ini.c_str(), "wb");
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, LookupText("MSG_STATUS_ZONE_DAMAGED"));
  // A failed write says where it left the update: rolled back, or left in
  // the zone's journals for the next update or search.
  EXPECT_EQ(ui_->ZoneStatusText(kStatusWriteFailed, "Texts"),
            LookupText("MSG_STATUS_WRITE_FAILED") + " " + LookupText("MSG_ZONE_ROLLED_BACK"));
  const std::string master = folder + "/master.jnl";
  { std::FILE* f = std::fopen(master.c_str(), "wb"); std::fclose(f); }
  EXPECT_EQ(ui_->ZoneStatusText(kStatusDiskFull, "Texts"),
            LookupText("MSG_STATUS_DISK_FULL") + " " + LookupText("MSG_ZONE_NOT_ROLLED_BACK"));
  std::remove(master.c_str());
  EXPECT_EQ(ui_->ZoneStatusText(kStatusZoneBusy, "Texts"), LookupText("MSG_STATUS_ZONE_BUSY"));
  EXPECT_EQ(ui_->ZoneStatusText(QR_FAILED, "Texts"), LookupText("MSG_ERR_OPENBASE"));
  Search("apple");
  EXPECT_GT(record_.Count, 0);
}

TEST_F(BrowserSearch, ASecondSearchWhileOneRuns) {
  int seconds = 0;
  stBROWSERPARAMS second;
  second.Query = "fruit";
  second.Zone = "Texts";
  // Asked for once the first one is busy (from a pumped message).
  QTimer busy;
  WhenBusy(busy, [&] {
    ++seconds;
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &second);
  });
  Search("apple NAME:doc05");
  EXPECT_EQ(seconds, 1);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, LookupText("MSG_QUERY_EXECUTED"));
  EXPECT_EQ(FromQString(browser_->QueryLabel()->text()), "apple NAME:doc05");
  EXPECT_EQ(record_.Count, 1);
  EXPECT_EQ(second.Count, 0) << "the second search never ran";
  // The search bar runs a search too.
  browser_->QueryBox()->setEditText("fruit");
  browser_->sbSearchClick();
  EXPECT_EQ(FromQString(browser_->QueryLabel()->text()), "fruit");
  EXPECT_EQ(browser_->Record().Count, kSearchDocs);
  EXPECT_EQ(ui_->History().front(), "fruit");
}

TEST_F(BrowserSearch, QueryBoxFocusFollowsTheSearchBarBit) {
  for (bool bar : {true, false}) {
    SCOPED_TRACE(bar);
    QXOptions* o = ui_->Options();
    o->Options = bar ? (o->Options | QXOptions::kBrowserSearchBar) : (o->Options & ~QXOptions::kBrowserSearchBar);
    browser_->ResultBox()->setFocus();
    Search("apple");
    EXPECT_EQ(FromQString(browser_->QueryBox()->currentText()), "apple");
    EXPECT_EQ(browser_->QueryBox()->hasFocus(), bar);
    EXPECT_EQ(browser_->SearchBand()->isVisible(), bar);
  }
}

TEST_F(BrowserSearch, ZoneListQueryGaugeAndBars) {
  stBROWSERPARAMS zones;
  zones.Zone = "Mail\r\nTexts\r\nArchive\r\n";
  browser_->ZoneBox()->setCurrentIndex(0);
  SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  QStringList items;
  for (int i = 0; i < browser_->ZoneBox()->count(); ++i) items << browser_->ZoneBox()->itemText(i);
  EXPECT_EQ(items, (QStringList{"Archive", "Mail", "Texts"}));
  EXPECT_EQ(browser_->ZoneBox()->currentText(), "Texts");
  zones.Zone = "Mail\r\n";
  SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  EXPECT_EQ(browser_->ZoneBox()->currentText(), "Mail") << "the zone shown is gone: the first";
  stBROWSERPARAMS query;
  query.Query = "NAME:doc05";
  query.Zone = "Mail";
  SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageQuery, &query);
  EXPECT_EQ(browser_->QueryBox()->currentText(), "NAME:doc05");
  EXPECT_TRUE(browser_->Frames().empty()) << "no search runs";
  // While busy, both are dropped.
  BrowserBusy = true;
  query.Query = "other";
  SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageQuery, &query);
  EXPECT_EQ(browser_->QueryBox()->currentText(), "NAME:doc05");
  BrowserBusy = false;

  // The index-run gauge.
  browser_->show();
  QXDbStat stat;
  stat.Name = "Texts";
  stat.ChangedDocsCount = 40;
  browser_->Notify(kEventRunStart, &stat);
  EXPECT_TRUE(browser_->RunGauge()->isVisible());
  EXPECT_EQ(browser_->RunGauge()->maximum(), 40);
  EXPECT_EQ(browser_->RunGauge()->value(), 0);
  stat.Processed = 10;
  browser_->Notify(kEventRunProgress, &stat);
  EXPECT_EQ(browser_->RunGauge()->value(), 10);
  browser_->Notify(kEventRunEnd, &stat);
  EXPECT_FALSE(browser_->RunGauge()->isVisible());
  EXPECT_EQ(browser_->RunGauge()->value(), 40);
  EXPECT_EQ(FromQString(browser_->StatusPanel(0)->text()), ui_->ProcessStateText());
  // A run with nothing to index shows an empty bar, as the main window's
  // and the wizard's do, not the moving one of a range of 0.
  stat.ChangedDocsCount = 0;
  browser_->Notify(kEventRunStart, &stat);
  EXPECT_EQ(browser_->RunGauge()->maximum(), 1);
  EXPECT_EQ(browser_->RunGauge()->value(), 0);
  browser_->Notify(kEventRunEnd, &stat);
  // A run that walks and stores in one pass (a zone's first index) reports
  // no total either: the gauge counts its documents on an empty bar, as the
  // main window's does, and is not full from its first document on.
  ui_->DataModule()->Mode = kModeCreate;
  browser_->Notify(kEventRunStart, &stat);
  for (const int done : {1, 5, 513}) {
    stat.Processed = done;
    browser_->Notify(kEventRunProgress, &stat);
    EXPECT_EQ(browser_->RunGauge()->value(), browser_->RunGauge()->minimum()) << done;
    EXPECT_TRUE(browser_->RunGauge()->isTextVisible());
    EXPECT_EQ(browser_->RunGauge()->text().toStdString(), std::to_string(done));
  }
  ui_->DataModule()->Mode = kModeIdle;
  browser_->Notify(kEventRunEnd, &stat);
  EXPECT_FALSE(browser_->RunGauge()->isTextVisible());

  // The bars follow the option bits.
  struct Bars {
    uint32_t bits;
    bool tools, search, status;
  } bars[] = {{0x700, true, true, true}, {0x100, true, false, false}, {0x600, false, true, true}, {0, false, false, false}};
  for (const Bars& b : bars) {
    QXOptions* o = ui_->Options();
    o->Options = (o->Options & ~0x700u) | b.bits;
    browser_->UpdateNavigation();
    EXPECT_EQ(browser_->ToolBand()->isVisible(), b.tools) << b.bits;
    EXPECT_EQ(browser_->ToolBarAction()->isChecked(), b.tools) << b.bits;
    EXPECT_EQ(browser_->SearchBand()->isVisible(), b.search) << b.bits;
    EXPECT_EQ(browser_->SearchBarAction()->isChecked(), b.search) << b.bits;
    EXPECT_EQ(browser_->StatusLine()->isVisible(), b.status) << b.bits;
    EXPECT_EQ(browser_->StatusBarAction()->isChecked(), b.status) << b.bits;
  }
}

TEST(BrowserPlace, FirstRunBounds) {
  struct Case {
    int w, h, main_left;
    bool placed;
    QXBounds bounds;
  } cases[] = {
      {800, 600, 500, true, {0, 0, 800, 600}},
      {1280, 1024, 900, true, {0, 0, 900, 994}},
      {1920, 1080, 1550, true, {0, 0, 1550, 1050}},
      {1024, 600, 700, false, {}},
      {640, 480, 300, false, {}},
  };
  for (const Case& c : cases) {
    QXBounds b;
    EXPECT_EQ(FirstRunBounds(c.w, c.h, c.main_left, b), c.placed) << c.w << "x" << c.h;
    if (c.placed) {
      EXPECT_EQ(b, c.bounds) << c.w << "x" << c.h;
    }
  }
  EXPECT_EQ(MostResultsShown(0), 10000);
  EXPECT_EQ(MostResultsShown(-3), 10000);
  EXPECT_EQ(MostResultsShown(250), 250);
}

}  // namespace

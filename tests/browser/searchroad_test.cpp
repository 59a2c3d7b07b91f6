// One search road for every caller: over one small zone, each query in each
// sort choice (and with a cut) gives the same results, in the same order and
// each shown the same (title, folder, link target, relevance), in the
// results browser (a search sent by the main window's message, each result
// in its frame), in fwtool report and in fwtool search --view (both run as
// programs over the same zone).
#include <gtest/gtest.h>

#include <QLabel>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/Browser4.h"
#include "browser/Docframe.h"
#include "core/Qxkernel.h"
#include "core/Qxxml.h"
#include "platform/cp1251.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/report/Qxreport.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

constexpr const char* kRoadZone = "Road";

// A result as every caller shows it: its title (without the blanks around
// it, which the report's writer adds), shown folder, what its link opens
// (in the report's form: a file:// address) and its relevance in per cent
// (1 to 100).
struct RoadRow {
  std::string title, folder, link;
  int percent = 0;
  bool operator==(const RoadRow&) const = default;
};
using RoadResults = std::vector<RoadRow>;

void PrintTo(const RoadRow& r, std::ostream* os) {
  *os << "{" << r.title << " | " << r.folder << " | " << r.link << " | " << r.percent << "}";
}

// A value of the report as written: the writer puts blanks and a line
// break around it.
std::string RoadText(QXXmlNode* node, const char* path) { return TrimText(node->GetPathValue(path)); }

class SearchRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    main_ = new fwtest::NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    QXDataModule& dm = *ui_->DataModule();
    // Twelve texts: apples and pears in other numbers, lengths that differ,
    // names whose order is neither the counts' nor the lengths'.
    const char* names[] = {"kiwi", "fig", "lime", "date", "plum", "pear", "sloe", "quince", "apple", "cherry", "grape",
                           "melon"};
    const std::string docs = env_->MakeDir("roaddocs");
    for (int k = 0; k < 12; ++k) {
      std::string text = "Basket " + std::to_string(k) + ".";
      for (int a = 0; a < (k * 5) % 12; ++a) text += " A red apple lies here.";
      for (int p = 0; p < (k * 7 + 3) % 9; ++p) text += " A green pear lies there.";
      for (int f = 0; f < (k * 3) % 7; ++f) text += " Some straw.";
      env_->WriteFile("roaddocs/" + std::string(names[k]) + ".txt", text + "\n");
    }
    ASSERT_TRUE(dm.CreateBase(kRoadZone, env_->MakeDir("roadzones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ASSERT_TRUE(dm.SetZoneDescriptors(kRoadZone, include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* text = settings.FindSourceForType(".TXT");
    ASSERT_NE(text, nullptr);
    settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm.GetZoneInfo(kRoadZone)->Path));
    ASSERT_TRUE(dm.UpdateZone(kRoadZone));
    ASSERT_EQ(dm.LastRun.Added, 12);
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
    o->DocsOnPage = 100;  // every result in a frame
    o->PagesInList = 5;
    o->Options |= QXOptions::kBrowserToolBar | QXOptions::kBrowserSearchBar | QXOptions::kBrowserStatusBar;
    browser_ = std::make_unique<TFBrowser>();
    stBROWSERPARAMS zones;
    zones.Zone = std::string(kRoadZone) + "\r\n";
    SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  }
  void TearDown() override {
    browser_.reset();
    BrowserBusy = BrowserStop = false;
  }

  // The browser's results for a search from the main window with the
  // options' sort choice and limit.
  RoadResults Browser(const std::string& query, const std::string& choice, bool az, int keep) {
    QXOptions* o = ui_->Options();
    o->DefaultSortRec = choice;
    o->DefaultSortOrder = az ? 1 : 0;
    o->MaxDocsShow = keep;
    browser_->hide();  // the limit is read when the window is shown
    stBROWSERPARAMS r;
    r.Query = query;
    r.Zone = kRoadZone;
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
    fwtest::Pump(20);
    RoadResults out;
    for (const TQXDocFrame* f : browser_->Frames()) {
      const QXResultView& v = f->View();
      out.push_back({TrimText(FromQString(f->Title()->text())), f->Field("FOLDER"),
                     v.LinkTarget.empty() ? std::string() : ReportFileLink(v.LinkTarget), f->RelevancePercentShown()});
    }
    return out;
  }

  // fwtool report's documents (names and relevance of the XML report).
  static RoadResults Report(const std::string& query, const std::string& sort, int keep) {
    const std::string xml = env_->Path("road.xml");
    std::vector<std::string> argv = {fwtest::Fwtool(), "report", kRoadZone, query, xml, "--limit", std::to_string(keep)};
    if (!sort.empty()) argv.insert(argv.end(), {"--sort", sort});
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram(argv, &out, "", &err), 0) << err;
    std::string text = fwtest::TestEnv::ReadFile(xml);
    QXXmlNode root("");
    root.ParsePIs(text);
    root.Parse(text);
    RoadResults results;
    if (QXXmlNode* docs = root.FindPath("DOCUMENTS"))
      for (QXXmlNode* d : docs->Children)
        results.push_back({RoadText(d, "HEADER"), RoadText(d, "FILEFOLDER"), RoadText(d, "FILELINK"),
                           std::stoi(RoadText(d, "RELEVANCY"))});
    return results;
  }

  // fwtool search --view's lines (relevance, title, folder, link target),
  // every result.
  static RoadResults Search(const std::string& query, const std::string& sort) {
    std::vector<std::string> argv = {fwtest::Fwtool(), "search", kRoadZone, query, "--limit", "1000", "--view"};
    if (!sort.empty()) argv.insert(argv.end(), {"--sort", sort});
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram(argv, &out, "", &err), 0) << err;
    RoadResults results;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> cells(1);
      for (const char c : line) {
        if (c == '\t') cells.emplace_back();
        else cells.back().push_back(c);
      }
      if (cells.size() != 4) continue;  // "status", "total"
      // fwtool writes a control byte as "\xNN" (an external zone's title
      // line here ends with the text's line break).
      std::string title = cells[1];
      for (size_t at; (at = title.find("\\x")) != std::string::npos;)
        title.replace(at, 4, 1, static_cast<char>(std::stoi(title.substr(at + 2, 2), nullptr, 16)));
      results.push_back({TrimText(plat::Utf8ToCp1251(title)), plat::Utf8ToCp1251(cells[2]),
                         cells[3].empty() ? std::string() : ReportFileLink(cells[3]), std::stoi(cells[0])});
    }
    return results;
  }

  static fwtest::TestEnv* env_;
  static fwtest::NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<TFBrowser> browser_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* SearchRoad::env_ = nullptr;
fwtest::NoMain* SearchRoad::main_ = nullptr;
QXUInterface* SearchRoad::ui_ = nullptr;

TEST_F(SearchRoad, EveryCallerGivesTheSameOrderAndRelevance) {
  const std::string relevance = LookupText("SORT_Relevancy");
  const std::string name = ui_->SortTitleByField("NAME");
  const std::string size = ui_->SortTitleByField("SIZE");
  ASSERT_NE(name, "NOTHING");
  ASSERT_NE(size, "NOTHING");
  // A sort choice as the browser's options and fwtool's --sort name it.
  struct Sort {
    std::string choice;
    bool az;
    std::string fwtool;
  } sorts[] = {
      // Fresh settings (no choice stored, Z to A stored): relevance, best
      // first, as fwtool gives by default.
      {"", false, ""},        {relevance, true, ""},  {relevance, false, "-"}, {name, true, "NAME"},
      {name, false, "-NAME"}, {size, true, "SIZE"},    {size, false, "-SIZE"},
  };
  const std::vector<std::string> queries = {"apple", "apple OR pear", "pear NOT apple", "\"red apple\"",
                                            "NAME:kiwi OR pear"};
  // An external zone's search sends the whole text to its server, which
  // answers a word.
  const std::vector<std::string> external_queries = {"apple", "pear"};
  for (bool external : {false, true}) {
    // The external zone's test is the one for every caller: fwtool reads
    // the flag from database.ini.
    ui_->DataModule()->Zones->Find(kRoadZone)->Flags = external ? kZoneExternal : 0;
    ASSERT_TRUE(ui_->DataModule()->SaveZoneSettings(kRoadZone));
    for (const std::string& query : external ? external_queries : queries) {
      for (const Sort& s : sorts) {
        for (int keep : {1000, 4}) {
          SCOPED_TRACE(query + " | " + s.fwtool + (s.az ? " AZ" : " ZA") + " | keep " +
                       std::to_string(keep) + (external ? " | external" : ""));
          const RoadResults shown = Browser(query, s.choice, s.az, keep);
          ASSERT_FALSE(shown.empty());
          EXPECT_EQ(Report(query, s.fwtool, keep), shown);
          // fwtool search does not cut, and names no reversed relevance.
          if (keep == 1000 && s.fwtool != "-") {
            EXPECT_EQ(Search(query, s.fwtool), shown);
          }
        }
      }
    }
  }
  ui_->DataModule()->Zones->Find(kRoadZone)->Flags = 0;
  ASSERT_TRUE(ui_->DataModule()->SaveZoneSettings(kRoadZone));
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace

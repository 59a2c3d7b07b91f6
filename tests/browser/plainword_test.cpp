// A word without a field, for a new user (a fresh HOME: the installation's
// options): the results browser's search and fwtool search find a message by
// its subject, a file by its name and a text by its words (also a word that
// no text holds); fwtool search --text-only finds the text alone. fwtool
// follows the stored options as the browser does: a user's own choice (no
// expansion, OR between words) stays theirs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "browser/Browser4.h"
#include "browser/Docframe.h"
#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxreg.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxoptions.h"

namespace {

constexpr const char* kZone = "Plain";

using Names = std::set<std::string>;

// The word "marmoset" stands in the message's subject alone, in the first
// file's name alone and in the second file's text.
const char* const kMessage =
    "From: Ann Lee <ann@example.org>\r\n"
    "To: Bob Ray <bob@example.org>\r\n"
    "Subject: Quarterly marmoset review\r\n"
    "Date: Tue, 1 Jun 2004 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "The figures follow next week.\r\n";

class PlainWord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    main_ = new fwtest::NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    QXDataModule& dm = *ui_->DataModule();
    const std::string docs = env_->MakeDir("docs");
    env_->WriteFile("docs/review.eml", kMessage);
    env_->WriteFile("docs/marmoset-plan.txt", "Plans for the garden.\n");
    env_->WriteFile("docs/zoo.txt", "A marmoset lives at the zoo.\n");
    ASSERT_TRUE(dm.CreateBase(kZone, env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ASSERT_TRUE(dm.SetZoneDescriptors(kZone, include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    for (const char* type : {".TXT", ".EML"}) {
      const QXObject* h = settings.FindSourceForType(type);
      ASSERT_NE(h, nullptr) << type;
      settings.Selection.Add(h->Name, type)->Flags = h->Flags;
    }
    ASSERT_TRUE(settings.SaveSelectionToZone(dm.GetZoneInfo(kZone)->Path));
    ASSERT_TRUE(dm.UpdateZone(kZone));
    ASSERT_EQ(dm.LastRun.Added, 3);
  }
  static void TearDownTestSuite() {
    UInterface = nullptr;
    delete ui_;
    delete main_;
    delete env_;
  }
  void SetUp() override {
    BrowserBusy = BrowserStop = false;
    browser_ = std::make_unique<TFBrowser>();
    stBROWSERPARAMS zones;
    zones.Zone = std::string(kZone) + "\r\n";
    SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  }
  void TearDown() override {
    browser_.reset();
    BrowserBusy = BrowserStop = false;
  }

  // The file names of the browser's results for a search sent by the main
  // window.
  Names Browser(const std::string& query) {
    stBROWSERPARAMS r;
    r.Query = query;
    r.Zone = kZone;
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
    fwtest::Pump(20);
    Names out;
    for (const TQXDocFrame* f : browser_->Frames()) {
      std::string chain = f->Chain(), source, path;
      CutChainHop(chain, source, path);
      out.insert(plat::path::FileName(path));
    }
    return out;
  }

  // The file names fwtool search prints, with its options.
  static Names Fwtool(const std::string& query, std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {fwtest::Fwtool(), "search", kZone, query};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram(argv, &out, "", &err), 0) << err;
    Names names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;  // "status", "total"
      const std::string path = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
      names.insert(plat::path::FileName(path));
    }
    return names;
  }

  static fwtest::TestEnv* env_;
  static fwtest::NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<TFBrowser> browser_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* PlainWord::env_ = nullptr;
fwtest::NoMain* PlainWord::main_ = nullptr;
QXUInterface* PlainWord::ui_ = nullptr;

const Names kAll{"review.eml", "marmoset-plan.txt", "zoo.txt"};
const Names kText{"zoo.txt"};

}  // namespace

TEST_F(PlainWord, ANewUserFindsTheSubjectTheNameAndTheText) {
  ASSERT_TRUE(ui_->Options()->FirstRun) << "the options of a new user";
  EXPECT_EQ(Browser("marmoset"), kAll);
  EXPECT_EQ(Fwtool("marmoset"), kAll);
  EXPECT_EQ(Fwtool("marmoset", {"--text-only"}), kText);
  // A word that no text holds is still a word: the subject's finds the message.
  EXPECT_EQ(Browser("quarterly"), Names{"review.eml"});
  EXPECT_EQ(Fwtool("quarterly"), Names{"review.eml"});
  // A field named is that field alone.
  EXPECT_EQ(Browser("SUBJ:marmoset"), Names{"review.eml"});
  EXPECT_EQ(Fwtool("TXT:marmoset"), kText);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// What a user chose is what fwtool follows: the options word stored in the
// user's settings, written here as the options dialog writes it.
TEST_F(PlainWord, FwtoolFollowsTheUsersStoredOptions) {
  const uint32_t stored = static_cast<uint32_t>(RegReadInt(kHKCU, AppCommonKey(), "Options"));
  ASSERT_NE(stored & QXOptions::kAutoExpand, 0u) << "the first start copied the installation defaults";
  struct Case {
    uint32_t options;
    const char* query;
    Names found;
  } cases[] = {
      {stored & ~QXOptions::kAutoExpand, "marmoset", kText},
      {stored & ~QXOptions::kAutoExpand, "zoo garden", {}},
      {(stored & ~QXOptions::kAutoExpand) | QXOptions::kDefaultOr, "zoo garden", {"zoo.txt", "marmoset-plan.txt"}},
      {stored | QXOptions::kDefaultOr, "garden quarterly", {"review.eml", "marmoset-plan.txt"}},
  };
  for (const Case& c : cases) {
    RegWriteInt(kHKCU, AppCommonKey(), "Options", static_cast<int>(c.options));
    EXPECT_EQ(Fwtool(c.query), c.found) << c.query << " options " << c.options;
  }
  RegWriteInt(kHKCU, AppCommonKey(), "Options", static_cast<int>(stored));
}

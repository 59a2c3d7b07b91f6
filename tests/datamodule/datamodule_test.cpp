// The data module: creating and dropping zones with their events, place
// lists and hints, the idle callback and the refusal of nested zone
// operations, the diagnostic logs and the throttle's log lines.
#include <gtest/gtest.h>

#include <memory>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxsubject.h"
#include "platform/fileio.h"
#include "search/Qxdatamodule.h"
#include "tests/datamodule/FakeSources.h"
#include "tests/support/TestEnv.h"

namespace {

using fwtest::Fakes;

// Lets a test run code where the program would process its messages.
class PumpHost : public plat::ui::Host {
 public:
  PumpHost() { previous_ = plat::ui::SetHost(this); }
  ~PumpHost() override { plat::ui::SetHost(previous_); }
  int MessageBox(const std::string& text, const std::string&, int, int) override {
    boxes.push_back(text);
    return plat::ui::kAnswerOk;
  }
  void ProcessMessages() override {
    ++pumps;
    if (on_pump) on_pump();
  }
  std::function<void()> on_pump;
  int pumps = 0;
  std::vector<std::string> boxes;

 private:
  plat::ui::Host* previous_;
};

struct Event {
  char callback;  // 'P' progress, 'N' notify
  int code;
  std::string name;
  bool operator==(const Event& o) const { return callback == o.callback && code == o.code && name == o.name; }
};

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fwtest::RegisterFakeSources();
    AppDBPath = env_.MakeDir("zones");
    StopRequested = false;
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    dm_->OnProgress = [this](int code, QXDbStat* s) { events_.push_back({'P', code, s ? s->Name : ""}); };
    dm_->OnNotify = [this](int code, QXDbStat* s) { events_.push_back({'N', code, s ? s->Name : ""}); };
  }
  void TearDown() override {
    dm_.reset();
    AppDBPath.clear();
    DebugFailedFiles = DebugDescList = false;
    StopRequested = false;
  }
  bool Create(const std::string& name, const std::string& folder = std::string()) {
    return dm_->CreateBase(name, folder, "title", "QXDataServer46", std::string(kDefaultSubjectArea));
  }
  fwtest::TestEnv env_;
  std::unique_ptr<QXDataModule> dm_;
  std::vector<Event> events_;
};

QXRecBlock Places(const std::string& block_name, const QXStrings& paths) {
  QXRecBlock b(block_name);
  for (const auto& p : paths) b.AddDefinition(0, 0, 0, "QXFiles", p);
  return b;
}

}  // namespace

TEST_F(DataModuleTest, CreateAndDropZones) {
  ASSERT_TRUE(Create("Docs"));
  const std::string folder = env_.Path("zones/Docs");
  EXPECT_TRUE(plat::fileio::FileExists(folder + "/database.ini"));
  EXPECT_FALSE(plat::fileio::FileExists(folder + "/database.log"));
  ASSERT_NE(dm_->GetZoneInfo("Docs"), nullptr);
  EXPECT_EQ(dm_->GetZoneInfo("Docs")->Path, folder);
  // An explicit parent folder.
  ASSERT_TRUE(Create("Other", env_.MakeDir("elsewhere")));
  EXPECT_EQ(dm_->GetZoneInfo("Other")->Path, env_.Path("elsewhere/Other"));

  // Refused: an existing name, a name that is a path, an unknown subject area.
  EXPECT_FALSE(Create("Docs"));
  EXPECT_FALSE(Create(".."));
  EXPECT_FALSE(Create("a/b"));
  EXPECT_FALSE(dm_->CreateBase("New", "", "", "QXDataServer46", "NoSuchArea"));
  EXPECT_FALSE(plat::fileio::DirExists(env_.Path("zones/New")));

  EXPECT_EQ(dm_->DropBase("Docs"), 1);
  EXPECT_FALSE(plat::fileio::DirExists(folder));
  EXPECT_EQ(dm_->DropBase("Docs"), 0);
  EXPECT_EQ(dm_->GetZoneInfo("Docs"), nullptr);
  // Zone events go to the main callback only.
  EXPECT_EQ(events_, (std::vector<Event>{{'N', 1, "Docs"}, {'N', 1, "Other"}, {'N', 2, "Docs"}}));
  // Every connection was closed again.
  EXPECT_EQ(TheKernel->Connections.Count(), 0);
}

TEST_F(DataModuleTest, DesktopSearchZoneNeedsNoIndexOfItsOwn) {
  // The bridge's sources are registered by the data module, so the program
  // can make and remove that zone at start.
  ASSERT_TRUE(dm_->CreateBase("Desktop", "", "", "GdsServer", std::string(kDefaultSubjectArea)));
  const QXDataBase* zone = dm_->Zones->Find("Desktop");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->Flags & 1, 1);  // an external zone
  EXPECT_EQ(dm_->DropBase("Desktop"), 1);
}

TEST_F(DataModuleTest, FireEventCallsProgressThenNotify) {
  QXDbStat stat;
  stat.Name = "S";
  dm_->FireEvent(kEventRunProgress, &stat);
  dm_->OnProgress = nullptr;
  dm_->FireEvent(kEventRunEnd, &stat);
  dm_->OnNotify = nullptr;
  dm_->FireEvent(kEventRunEnd, &stat);
  EXPECT_EQ(events_, (std::vector<Event>{{'P', 8, "S"}, {'N', 8, "S"}, {'N', 7, "S"}}));
}

TEST_F(DataModuleTest, PlacesAndHints) {
  ASSERT_TRUE(Create("Z"));
  const QXRecBlock in = Places("mine", {"/home/u/a, b", "/home/u/x|y|"});
  const QXRecBlock ex = Places("other", {"/home/u/a, b/skip"});
  EXPECT_EQ(dm_->SetZoneDescriptors("Z", in, ex, "unused"), 1);
  EXPECT_EQ(dm_->SetZoneDescriptors("Nope", in, ex, ""), 0);

  // A new data module reads them back from the zone's database.ini.
  dm_.reset();
  dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
  QXRecBlock rin, rex;
  std::string folder;
  ASSERT_EQ(dm_->GetZoneDescriptors("Z", rin, rex, folder), 1);
  EXPECT_EQ(folder, env_.Path("zones/Z"));
  ASSERT_EQ(rin.Count(), 2);
  EXPECT_EQ(rin.Items(0)->Name, "QXFiles");
  EXPECT_EQ(rin.Items(0)->Title, "/home/u/a, b");
  EXPECT_EQ(rin.Items(1)->Title, "/home/u/x|y|");
  ASSERT_EQ(rex.Count(), 1);
  EXPECT_EQ(rex.Items(0)->Title, "/home/u/a, b/skip");
  QXRecBlock untouched("keep");
  untouched.AddField("a", "b");
  EXPECT_EQ(dm_->GetZoneDescriptors("Nope", untouched, untouched, folder), 0);
  EXPECT_EQ(untouched.Count(), 1);

  // The hint: values go into the language text, never the other way round.
  const std::string fmt = "%s|%s|%s|%d %n %%";
  struct Case {
    double last_update;
    const char* when;
  } cases[] = {{0, "0:00:00"},
               {EncodeDateTime(2004, 3, 7), "2004.03.07"},
               {EncodeDateTime(2004, 3, 7, 9, 5, 3), "2004.03.07 9:05:03"}};
  for (const auto& c : cases) {
    dm_->GetZoneInfo("Z")->TimeLastUpdate = c.last_update;
    EXPECT_EQ(dm_->FormatZoneHint("Z", fmt),
              std::string("Z|  /home/u/a, b\n  /home/u/x|y|\n|") + c.when + "|%d %n %");
  }
  EXPECT_EQ(dm_->FormatZoneHint("Unknown %s", fmt), "Unknown %s");
  EXPECT_EQ(dm_->SetZoneDescriptors("Z", QXRecBlock("x"), QXRecBlock("y"), ""), 1);
  EXPECT_EQ(dm_->FormatZoneHint("Z", fmt), "");
  // The built-in English text has the three places.
  EXPECT_NE(dm_->LookupText("MAIN_HintSearchZone").find("%s"), std::string::npos);
  EXPECT_EQ(dm_->LookupText("NO_SUCH_KEY"), "");
}

TEST_F(DataModuleTest, StatisticsGoToTheZone) {
  ASSERT_TRUE(Create("Z"));
  QXDbStat run;
  run.DocsCount = 3;
  run.ChangedDocsCount = 2;
  run.DocsSize = 300;
  dm_->SaveZoneStatistics("Z", run);
  dm_->SaveZoneStatistics("Nope", run);
  dm_.reset();
  dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
  ASSERT_NE(dm_->GetZoneInfo("Z"), nullptr);
  EXPECT_EQ(dm_->GetZoneInfo("Z")->DocsCount, 5);
  EXPECT_EQ(dm_->GetZoneInfo("Z")->ChangedDocsCount, 2);
  EXPECT_GT(dm_->GetZoneInfo("Z")->TimeLastUpdate, 0);
}

TEST_F(DataModuleTest, KernelIdleLetsMessagesRunAndCarriesTheStop) {
  PumpHost host;
  EXPECT_EQ(dm_->KernelIdle(0, kProgressPoll, 2, 0), 1);
  StopRequested = true;
  EXPECT_EQ(dm_->KernelIdle(0, kProgressPoll, 4, 0), QR_IDLE_STOP);
  EXPECT_EQ(dm_->KernelIdle(0, kProgressWrapperGone, 0, 0), QR_IDLE_STOP);
  EXPECT_EQ(host.pumps, 3);
  // The stop pressed while messages run is seen by the same call.
  StopRequested = false;
  host.on_pump = [] { StopRequested = true; };
  EXPECT_EQ(dm_->KernelIdle(0, kProgressPoll, 6, 0), QR_IDLE_STOP);
}

TEST_F(DataModuleTest, ZoneOperationsFromPumpedMessagesAreRefusedWhileOneRuns) {
  ASSERT_TRUE(Create("Busy"));
  ASSERT_TRUE(Create("Victim"));
  PumpHost host;
  std::vector<int> answers;
  // While the zone's server drops its files, the host polls the idle
  // callback, and a message handler asks for zone operations.
  Fakes().on_execute = [&](QXDataSet* set) {
    if (set->Command == CMD_DROP) dm_->KernelIdle(0, kProgressPoll, 2, 0);
  };
  host.on_pump = [&] {
    answers.push_back(Create("New") ? 1 : 0);
    answers.push_back(dm_->DropBase("Victim"));
    answers.push_back(dm_->SetZoneDescriptors("Victim", QXRecBlock("a"), QXRecBlock("b"), ""));
    // Reading is fine.
    answers.push_back(dm_->GetZoneInfo("Victim") ? 1 : 0);
  };
  EXPECT_EQ(dm_->DropBase("Busy"), 1);
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_NE(dm_->GetZoneInfo("Victim"), nullptr);
  EXPECT_EQ(dm_->GetZoneInfo("New"), nullptr);
  EXPECT_FALSE(dm_->Busy());

  // Without a run in progress a handler may start one.
  Fakes().on_execute = nullptr;
  answers.clear();
  host.on_pump = [&] { answers.push_back(Create("Later") ? 1 : 0); };
  dm_->PumpMessages();
  EXPECT_EQ(answers, std::vector<int>{1});
  // An event handler is outside code too.
  answers.clear();
  dm_->OnNotify = [&](int code, QXDbStat*) {
    if (code == kEventZoneDropped) answers.push_back(dm_->DropBase("Victim"));
  };
  EXPECT_EQ(dm_->DropBase("Later"), 1);
  EXPECT_EQ(answers, std::vector<int>{0});
}

TEST_F(DataModuleTest, KeyLengthComesFromTheSubjectArea) {
  const QXSubjectArea* sa = dm_->SubjectAreas->Find(std::string(kDefaultSubjectArea));
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sa->WordBreaker, nullptr);
  // Set before any zone is created or previewed.
  EXPECT_EQ(dm_->KeyLength, sa->WordBreaker->MaxWordLen);
  EXPECT_GT(dm_->KeyLength, 0);
  dm_->KeyLength = 0;
  ASSERT_TRUE(Create("Z"));
  EXPECT_EQ(dm_->KeyLength, sa->WordBreaker->MaxWordLen);
}

TEST_F(DataModuleTest, DiagnosticLogs) {
  // In the user's state folder: the program's own folder may be read-only.
  const std::string failed = FailedFilesLogPath();
  EXPECT_EQ(failed, env_.StateDir() + "/FailedFiles.log");
  EXPECT_EQ(DataModuleLogPath(), env_.StateDir() + "/QXDataModule.log");
  EXPECT_EQ(DescListPath(), env_.StateDir() + "/DescList.txt");
  dm_.reset();
  // FailedFiles.log is gone after every start, whether or not it is kept.
  ASSERT_EQ(plat::fileio::WriteFileAtomic(failed, "old\n"), plat::fileio::IoStatus::Ok);
  dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
  EXPECT_FALSE(plat::fileio::FileExists(failed));
  AppendFailedFile("not kept");
  EXPECT_FALSE(plat::fileio::FileExists(failed));
  DebugFailedFiles = true;
  AppendFailedFile("PREVIEW FAILED  /a %s %n");
  const std::string line = fwtest::TestEnv::ReadFile(failed);
  EXPECT_NE(line.find("  PREVIEW FAILED  /a %s %n\n"), std::string::npos) << line;
  EXPECT_EQ(line.find("not kept"), std::string::npos);

  // The data module's own log exists only with DebugDescList.
  dm_.reset();
  const std::string log = DataModuleLogPath();
  std::remove(log.c_str());
  DebugDescList = true;
  dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
  dm_->GoForeground(nullptr);  // throttle off: nothing
  dm_->GoBackground(nullptr);
  dm_->ThrottleEnabled = true;
  dm_->GoForeground(nullptr);
  dm_->GoBackground(nullptr);
  dm_.reset();
  const std::string text = fwtest::TestEnv::ReadFile(log);
  const char* order[] = {"Starting QXDataModule", "[>] CPU was released - try to increase productivity",
                         "[<] Critical CPU usage determined ... go to background with 10 ms ...",
                         "Trying to stop QXDataModule ...", "QXDataModule stopped ok."};
  size_t at = 0;
  for (const char* l : order) {
    const size_t found = text.find(l, at);
    ASSERT_NE(found, std::string::npos) << l << "\n" << text;
    at = found;
  }
  EXPECT_EQ(text.find("[>]", text.find("[>]") + 1), std::string::npos);  // once: the throttle was off before
}

// Window messages while a zone is being written. Wherever messages run
// during an index run (the engine's own pump, the main window's handler of
// the run's events, the zone wizard's run pages), no transaction is open, so
// a search that a message starts there reads the zone at once. A search
// typed into the main window during a run answers within a commit and a
// second. A search typed into the main window that waits for a writer in
// another process, stopped in the middle of its transaction, keeps the
// results browser alive (messages run, the busy cursor shows), says after a
// second where the results come that the zone is being updated, and Stop
// ends it with the words that it was stopped; fwtool search beside that
// writer says once on stderr that it waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser4.h"
#include "core/Qxdatasource.h"
#include "core/Qxzonelock.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxzonewriter.h"
#include "shell/Qxuihost.h"
#include "shell/Qxuinterface.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/journal/ZoneHelpers.h"
#include "tests/shell/MainWindowKit.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/wizard/WizardFixture.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Documents of 1 MiB, one word of their own each: a run long enough that
// messages run many times during it.
constexpr int kDocs = 24;
void PutDocuments(const std::string& folder) {
  const std::string body(1 << 20, 'w');
  for (int i = 0; i < kDocs; ++i)
    zonetest::PutDocument(folder + "/doc" + std::to_string(i) + ".txt",
                          "alpha doc" + std::to_string(i) + " " + body + "\n", 978307200 + static_cast<time_t>(i) * 86400);
}

// The run's cadence: each document stored as soon as it is fetched, into
// one transaction for the whole run (the program's own cadence keeps these
// 24 MiB in one too), so every message that ran after the first store
// would run inside it.
void OneTransaction(QXDataModule& dm) {
  dm.CommitDocs = 100000;
  dm.CommitMs = 0;
  dm.BatchBytes = 1;
  dm.CommitBytes = int64_t{1} << 40;
}

// Counts how often messages run while it is armed (a zero timer fires
// whenever they do) and how often the zone's readers' lock could not be
// taken at once then: a transaction was open.
class MessageProbe {
 public:
  MessageProbe() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (folder.empty()) return;
      ++runs;
      QXZoneReadLock read(folder);
      if (read.Acquire(0) != QR_OK) ++locked;
    });
  }
  void Arm(const std::string& zone_folder) {
    folder = zone_folder;
    timer_.start();
  }
  void Disarm() {
    timer_.stop();
    folder.clear();
  }
  std::string folder;
  int runs = 0, locked = 0;

 private:
  QTimer timer_;
};

// The engine's own pump: the host's messages during a long data-source call
// and while the run waits for a document converted ahead (every poll, here
// 10 ms), and before each folder is listed. A call is given up after some
// thousand polls, so a shorter poll would fail the slow conversions of a
// sanitizer build on a busy machine.
void HostPump(MessageProbe& probe, bool& ok) {
  fwtest::TestEnv env;
  InitProgramValues();
  auto dm = zonetest::NewModule();
  const std::string docs = env.MakeDir("docs");
  PutDocuments(docs);
  ASSERT_TRUE(zonetest::MakeZone(*dm, "Z", env.MakeDir("zones"), docs));
  OneTransaction(*dm);
  QtUiHost host;
  const int poll = QXDataSourceThread::PollMs.exchange(10);
  probe.Arm(dm->GetZoneInfo("Z")->Path);
  ok = dm->UpdateZone("Z") && dm->LastRun.Added == kDocs;
  probe.Disarm();
  if (!ok) ADD_FAILURE() << "added " << dm->LastRun.Added << " failed " << dm->LastRun.Failed;
  QXDataSourceThread::PollMs = poll;
  dm.reset();
  TheDataModule = nullptr;
}

// The main window made over a private settings folder (mainkit), running
// its facade's update of a zone of the documents.
class MainWindowRun : public mainkit::MainFixture {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
  TFMain& Window() { return Make(); }
  // The zone "Z" over docs, with its cadence of one transaction.
  std::string Zone(const std::string& docs) {
    QXDataModule& dm = *UInterface->DataModule();
    if (!zonetest::MakeZone(dm, "Z", env_.MakeDir("zones"), docs)) return std::string();
    OneTransaction(dm);
    return dm.GetZoneInfo("Z")->Path;
  }
  fwtest::TestEnv& Env() { return env_; }
};

// The main window's handler of the run's events (each document's progress).
void MainWindowNotification(MessageProbe& probe, bool& ok) {
  MainWindowRun world;
  world.Begin();
  world.Window();
  const std::string docs = world.Env().MakeDir("docs");
  PutDocuments(docs);
  const std::string folder = world.Zone(docs);
  ASSERT_FALSE(folder.empty());
  probe.Arm(folder);
  ok = UInterface->UpdateZone("Z") && UInterface->DataModule()->LastRun.Added == kDocs;
  probe.Disarm();
  world.End();
}

// The zone wizard over a private settings folder (fwtest::WizardTest), its
// documents folder holding the documents.
class WizardRun : public fwtest::WizardTest {
 public:
  void TestBody() override {}
  void Begin() {
    SetUp();
    PutDocuments(docs_);
    OneTransaction(*dm_);
  }
  void End() { TearDown(); }
  QXWizControl& Wizard() { return *wc_; }
  QXDataModule& Module() { return *dm_; }
  std::string Visible() const { return WizardTest::Visible(); }
  QXRecBlock& Defaults() { return defaults_; }
  const std::string& Docs() const { return docs_; }
};

// Arms the probe on the zone the wizard makes, once it is made.
void ArmOnZoneCreated(WizardRun& world, MessageProbe& probe) {
  world.Module().OnNotify = [&world, &probe](int code, QXDbStat* stat) {
    const QXDbStat* info = stat ? world.Module().GetZoneInfo(stat->Name) : nullptr;
    if (code == kEventRunStart && info) probe.Arm(info->Path);
  };
}

// The classic wizard's create page: its progress handler lets messages run
// for every document the new zone's first index stores.
void WizardCreatePage(MessageProbe& probe, bool& ok) {
  WizardRun world;
  world.Begin();
  QXWizControl& wc = world.Wizard();
  wc.Start(std::string(), &world.Defaults());
  wc.SelectPage()->ZoneBox()->setEditText("Texts");
  wc.SelectPage()->NextButton()->click();
  wc.FoldersPage()->NextButton()->click();
  wc.TypesPage()->NextButton()->click();
  ASSERT_EQ(wc.DocumentCount, kDocs);
  wc.StatsPage()->NextButton()->click();
  ASSERT_EQ(world.Visible(), "FWCreate");
  ArmOnZoneCreated(world, probe);
  wc.CreatePage()->CreateButton()->click();
  probe.Disarm();
  ok = world.Module().LastRun.Added == kDocs;
  world.End();
}

// The simple wizard's process page: the zone is made and walked and indexed
// in one pass, its handler letting messages run for every document.
void WizardProcessPage(MessageProbe& probe, bool& ok) {
  WizardRun world;
  world.Begin();
  // The installation's places file and the documents place's file; the
  // documents place ticked.
  for (const char* f : {"VavovoDuvari.ini", "MyDocuments.ini"})
    std::filesystem::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  QXWizControl& wc = world.Wizard();
  wc.SimpleMode = true;
  wc.Start(std::string(), &world.Defaults());
  ASSERT_EQ(world.Visible(), "FPSZ");
  TFPSZ* places = wc.PlacesPage();
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == "My documents" ? Qt::Checked : Qt::Unchecked);
  }
  wc.ProcessPage()->CloseDelaySteps = 0;
  ArmOnZoneCreated(world, probe);
  places->NextButton()->click();
  probe.Disarm();
  ok = world.Module().LastRun.Added == kDocs;
  if (!ok) ADD_FAILURE() << "added " << world.Module().LastRun.Added << " failed " << world.Module().LastRun.Failed;
  world.End();
}

}  // namespace

// Every place where messages run while a run writes a zone: a search that
// a message starts there (on the run's own thread) finds the zone
// committed, never locked by a transaction only that thread could end.
TEST(ZoneFairness, NoTransactionIsOpenWhileMessagesRun) {
  const struct {
    const char* place;
    void (*run)(MessageProbe&, bool&);
  } places[] = {
      {"the engine's host pump", HostPump},
      {"the main window's notification", MainWindowNotification},
      {"the wizard's create page", WizardCreatePage},
      {"the wizard's process page", WizardProcessPage},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.place);
    MessageProbe probe;
    bool ok = false;
    p.run(probe, ok);
    EXPECT_TRUE(ok) << "the run did not store every document";
    EXPECT_GT(probe.runs, 0) << "no message ran during the run";
    EXPECT_EQ(probe.locked, 0) << "of " << probe.runs << " times messages ran, the zone was locked";
  }
}

// A search typed into the main window while an update runs (Enter in the
// query box, handled where the window lets messages run): the browser shows
// its results within a forced commit and a second, while the run goes on.
TEST(SearchDuringARun, TheMainWindowsSearchAnswersWhileTheRunGoesOn) {
  MainWindowRun world;
  world.Begin();
  TFMain& main = world.Window();
  const std::string docs = world.Env().MakeDir("docs");
  PutDocuments(docs);
  ASSERT_FALSE(world.Zone(docs).empty());
  // The real results browser in place of the kit's stand-in.
  fwtest::RecordingMessages boxes;
  auto browser = std::make_unique<TFBrowser>();
  stBROWSERPARAMS zones;
  zones.Zone = "Z\r\n";
  SendBrowserMessage(browser.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  main.ZonesChanged(std::string());
  SelectComboItem(main.WhereBox(), "Z");
  QXDataModule& dm = *UInterface->DataModule();
  // At the fifth document the user types a query and presses Enter; a
  // zero timer notes when the browser shows the count of its results.
  int progress = 0, stored_at_answer = -1;
  Clock::time_point asked;
  double answered_ms = -1;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (answered_ms >= 0 || BrowserBusy || browser->CountLabel()->text() == "0") return;
    answered_ms = MsSince(asked);
    stored_at_answer = progress;
  });
  // The documents after the fifth take their time until the results show:
  // each comes once the windows' pump interval has passed since the one
  // before, so messages run at each of them and a run on a fast machine
  // cannot end before the search has been taken and answered.
  bool entered = false;
  Clock::time_point held;
  dm.OnProgress = [&](int code, QXDbStat*) {
    if (code != kEventRunProgress) return;
    if (++progress > 5 && answered_ms < 0) {
      std::this_thread::sleep_until(held + std::chrono::milliseconds(QXDataModule::kWindowPumpMs + 50));
      held = Clock::now();
    }
    if (progress != 5) return;
    held = Clock::now();
    QTimer::singleShot(0, [&] {
      entered = true;
      asked = Clock::now();
      main.QueryBox()->setEditText("alpha");
      main.bbFindClick();
      watch.start();
    });
  };
  ASSERT_TRUE(UInterface->UpdateZone("Z"));
  watch.stop();
  dm.OnProgress = nullptr;
  EXPECT_EQ(dm.LastRun.Added, kDocs);
  ASSERT_GE(answered_ms, 0) << "the browser showed no results during the run (Enter handled: " << entered
                            << ", the browser's count: " << FromQString(browser->CountLabel()->text()) << ", status: "
                            << FromQString(browser->StatusPanel(3)->text()) << ", boxes: " << boxes.boxes.size()
                            << (boxes.boxes.empty() ? std::string() : " " + boxes.boxes.front().text) << ")";
  EXPECT_LT(stored_at_answer, kDocs) << "the results came only after the run";
  // The search Enter posted waits for the next pump, and its results are
  // seen at the pump after it; the search and the browser's page take a
  // second in a normal build, which the address sanitizer makes about three
  // times as slow. Without the pump's commit the search would wait 60 s.
  const double search_ms = fwtest::UnderAddressSanitizer() ? 3000.0 : 1000.0;
  EXPECT_LT(answered_ms, 2 * QXDataModule::kWindowPumpMs + search_ms);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  // What was committed before the search: some of the documents, not none.
  const int shown = std::atoi(FromQString(browser->CountLabel()->text()).c_str());
  EXPECT_GT(shown, 0);
  EXPECT_LE(shown, kDocs);
  browser.reset();
  BrowserWindow = nullptr;
  BrowserForm = nullptr;
  world.End();
}

namespace {

// Waits until process pid holds the zone's readers' lock exclusively (a
// writer in the middle of a transaction), seen in /proc/locks without
// touching the lock; false after 60 s or when pid ended.
bool HoldsReadersLockAlone(const std::string& folder, pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    struct stat st {};
    if (stat((folder + "/reader.lock").c_str(), &st) == 0) {
      const std::string locks = fwtest::TestEnv::ReadFile("/proc/locks");
      const std::string held = "FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
      for (size_t at = locks.find(held); at != std::string::npos; at = locks.find(held, at + 1)) {
        const size_t eol = locks.find('\n', at);
        const std::string line = locks.substr(at, eol - at);
        if (line.find(":" + std::to_string(st.st_ino) + " ") != std::string::npos) return true;
      }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The rectangle of a widget on its screen.
QRect OnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

}  // namespace

// An update in another process (fwtool) stopped with SIGSTOP in the middle
// of its transaction, and a search typed into the main window as a user
// does (the query box and Find: the search is posted to the results
// browser), in a browser taller than its screen (bounds saved on a larger
// screen, or a bottom edge under a panel: its status bar out of sight). The
// search waits with the window's messages running and the busy cursor;
// after a second the statistics band at the top of the results, where the
// counts come, says that the zone is being updated (the status bar says it
// too); Stop ends the wait at once, without a message, and the band says
// the search was stopped instead of "Found: 0". fwtool search then says once
// that it waits, and answers when the writer goes on to its end.
TEST(SearchDuringARun, ASearchWaitingForAStoppedWriterSaysSoWhereTheResultsComeAndStops) {
  MainWindowRun world;
  world.Begin();
  fwtest::TestEnv& env = world.Env();
  const std::string docs = env.MakeDir("docs");
  for (int i = 0; i < 3000; ++i)
    zonetest::PutDocument(docs + "/d" + std::to_string(i % 10) + "/doc" + std::to_string(i) + ".txt",
                          "alpha beta doc" + std::to_string(i) + "\n", 978307200 + static_cast<time_t>(i) * 600);
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({tool, "zone", "create", "Z", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({tool, "zone", "index", "Z"}, &out, "", &err), 0) << err;
  // Every document changes: the update stores each again, in one
  // transaction (FW_COMMIT_EVERY above its size).
  for (int i = 0; i < 3000; ++i)
    zonetest::PutDocument(docs + "/d" + std::to_string(i % 10) + "/doc" + std::to_string(i) + ".txt",
                          "alpha gamma doc" + std::to_string(i) + "\n", 1078307200 + static_cast<time_t>(i) * 600);

  // The program's windows: the main window (its facade lists the zone
  // fwtool made) and the real results browser.
  TFMain& main = world.Window();
  fwtest::RecordingMessages boxes;
  BrowserBusy = BrowserStop = false;
  auto browser = std::make_unique<TFBrowser>();
  stBROWSERPARAMS zones;
  zones.Zone = "Z\r\n";
  SendBrowserMessage(browser.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  main.ZonesChanged(std::string());
  SelectComboItem(main.WhereBox(), "Z");
  ASSERT_EQ(main.WhereBox()->currentText(), "Z");
  browser->show();
  const QRect screen = browser->screen()->availableGeometry();
  browser->setGeometry(screen.x(), screen.y(), std::min(screen.width(), 760), screen.height() + 200);
  fwtest::Pump(20);
  ASSERT_FALSE(screen.intersects(OnScreen(browser->StatusPanel(3)))) << "the status bar is in sight";
  const std::string folder = UInterface->GetZoneInfo("Z")->Path;

  fflush(nullptr);
  const pid_t writer = fork();
  if (writer == 0) {
    execl("/usr/bin/env", "env", "FW_COMMIT_EVERY=1000000", tool.c_str(), "zone", "index", "Z",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(HoldsReadersLockAlone(folder, writer));
  ASSERT_EQ(kill(writer, SIGSTOP), 0);

  // While the search waits: the ticks of a timer (messages run), the cursor,
  // the band's first word of the wait, where it stands, and the status bar;
  // Stop once the band has spoken (or after 10 s, when it never does).
  const std::string wait_text = LookupText("BROWS_SearchWaitZone");
  const std::string wait_words = wait_text.substr(0, wait_text.find('%'));
  int ticks = 0;
  bool busy_cursor = false, stopped = false, in_sight = false;
  std::string band, status;
  double said_ms = -1;
  Clock::time_point asked, stopped_at;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (!BrowserBusy || stopped) return;
    ++ticks;
    busy_cursor = busy_cursor || browser->cursor().shape() == Qt::WaitCursor;
    const std::string now = FromQString(browser->CountLabel()->text());
    if (band.empty() && now.rfind(wait_words, 0) == 0) {
      band = now;
      said_ms = MsSince(asked);
      in_sight = browser->FoundLabel()->isHidden() && screen.contains(OnScreen(browser->CountLabel()));
      status = FromQString(browser->StatusPanel(3)->text());
    }
    if (!band.empty() || MsSince(asked) > 10000) {
      stopped = true;
      stopped_at = Clock::now();
      browser->StopButton()->click();
    }
  });
  tick.start();
  main.QueryBox()->setEditText("alpha");
  asked = Clock::now();
  main.bbFindClick();
  ASSERT_TRUE(fwtest::WaitFor([&] { return stopped && !BrowserBusy; }, 60000)) << "the search did not end";
  const double after_stop = MsSince(stopped_at);
  tick.stop();

  // fwtool search beside the stopped writer says once, on stderr, that it
  // waits for the zone's next commit, and answers once the writer goes on.
  const std::string said = env.Path("search.err");
  const pid_t searcher = fork();
  if (searcher == 0) {
    const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execl(tool.c_str(), tool.c_str(), "search", "Z", "alpha", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string line = "fwtool search: zone 'Z' is being updated; waiting for its next commit\n";
  const bool told = fwtest::WaitFor([&] { return fwtest::TestEnv::ReadFile(said) == line; }, 30000);

  // The writer goes on and ends as usual.
  kill(writer, SIGCONT);
  int st = 0;
  waitpid(writer, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  waitpid(searcher, &st, 0);
  EXPECT_TRUE(told) << "fwtool search said: \"" << fwtest::TestEnv::ReadFile(said) << "\"";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(fwtest::TestEnv::ReadFile(said), line);

  // The band said it after a second, in sight; the status bar too.
  EXPECT_EQ(band, FormatText(wait_text, {"1"})) << "the band said \"" << FromQString(browser->CountLabel()->text())
                                                << "\", the status bar \"" << status << "\"";
  EXPECT_GE(said_ms, kReadLockNoticeMs);
  EXPECT_TRUE(in_sight) << "the band's words are not where the screen shows them";
  EXPECT_EQ(status, band);
  EXPECT_LT(after_stop, 1000.0) << "Stop did not end the wait";
  // Messages ran all along (a tick every 20 ms over more than a second).
  EXPECT_GE(ticks, 10);
  EXPECT_TRUE(busy_cursor);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  EXPECT_FALSE(BrowserBusy);
  // Stopped, and the band says so: the search, and no count.
  EXPECT_EQ(FromQString(browser->CountLabel()->text()), LookupText("BROWS_SearchStopped"));
  EXPECT_TRUE(browser->FoundLabel()->isHidden()) << "the band says \"" << FromQString(browser->FoundLabel()->text())
                                                 << " " << FromQString(browser->CountLabel()->text()) << "\"";
  EXPECT_EQ(FromQString(browser->QueryLabel()->text()), "alpha");
  EXPECT_EQ(FromQString(browser->ZoneLabel()->text()), "Z");
  EXPECT_TRUE(browser->Frames().empty());
  // The next search gets in, and the band counts again.
  BrowserStop = false;
  main.bbFindClick();
  const std::string all = "3000 " + LookupText("BROWS_Fdocs");
  EXPECT_TRUE(fwtest::WaitFor([&] { return FromQString(browser->CountLabel()->text()) == all; }, 30000))
      << FromQString(browser->CountLabel()->text());
  EXPECT_FALSE(browser->FoundLabel()->isHidden());
  browser.reset();
  BrowserWindow = nullptr;
  BrowserForm = nullptr;
  world.End();
}

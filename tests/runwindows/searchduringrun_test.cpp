// Searches during a run, in the windows. A search typed into the main
// window during a run answers within a commit and a second. A search typed
// into the main window that waits for a writer in another process, stopped
// in the middle of its transaction, keeps the results browser alive
// (messages run, the busy cursor shows), says after a second where the
// results come that the zone is being updated, and Stop ends it with the
// words that it was stopped; fwtool search beside that writer says once on
// stderr that it waits.
#include <QScreen>

#include "tests/runwindows/RunWindowsKit.h"

using namespace runkit;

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

  // Stopped, and the band says so: the search, and no count.
  const std::string stopped_band = FromQString(browser->CountLabel()->text());
  const bool found_hidden = browser->FoundLabel()->isHidden();
  const bool no_frames = browser->Frames().empty();

  // The next search typed into the main window, while the writer still
  // stands, waits as the first one did (the browser clears the first one's
  // Stop itself); once its band says so the writer goes on, and the search
  // gets in at the writer's next commit: the band counts the documents.
  bool went_on = false;
  QTimer go_on;
  go_on.setInterval(20);
  QObject::connect(&go_on, &QTimer::timeout, [&] {
    if (went_on || !BrowserBusy) return;
    if (FromQString(browser->CountLabel()->text()).rfind(wait_words, 0) != 0) return;
    went_on = true;
    kill(writer, SIGCONT);
  });
  go_on.start();
  main.bbFindClick();
  const std::string all = "3000 " + LookupText("BROWS_Fdocs");
  const bool counted =
      fwtest::WaitFor([&] { return !BrowserBusy && FromQString(browser->CountLabel()->text()) == all; }, 60000);
  go_on.stop();
  EXPECT_TRUE(went_on) << "the next search did not wait for the stopped writer";
  EXPECT_TRUE(counted) << "the next search did not get in after its wait: the band says \""
                       << FromQString(browser->CountLabel()->text()) << "\"";
  EXPECT_FALSE(browser->FoundLabel()->isHidden());

  // The writer goes on and ends as usual.
  if (!went_on) kill(writer, SIGCONT);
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
  EXPECT_EQ(stopped_band, LookupText("BROWS_SearchStopped"));
  EXPECT_TRUE(found_hidden) << "the band said \"" << stopped_band << "\" with a count beside it";
  EXPECT_EQ(FromQString(browser->QueryLabel()->text()), "alpha");
  EXPECT_EQ(FromQString(browser->ZoneLabel()->text()), "Z");
  EXPECT_TRUE(no_frames);
  browser.reset();
  BrowserWindow = nullptr;
  BrowserForm = nullptr;
  world.End();
}

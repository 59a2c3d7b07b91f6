// The main window's timers and its close over a fake clock: the schedule
// timer's round robin, the idle rule and a busy engine; the verify timer's
// intervals and its one wizard; the pause counter shared with the about box,
// the options dialog and the wizard; the close box; and closing while a run,
// a search or an update is on the stack (the facade goes only after it).
#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "core/Qxreg.h"
#include "core/Qxzonelock.h"
#include "tests/shell/MainWindowKit.h"
#include "winbase/Qttext.h"

namespace {

using mainkit::FakeOptions;

constexpr double kSecond = 1.0 / 86400;

class MainTimers : public mainkit::MainFixture {
 protected:
  TFMain& MakeTimed() {
    TFMain& w = Make();
    // The test ticks the timers itself.
    w.ScheduleTimer()->setInterval(1 << 30);
    w.VerifyTimer()->setInterval(1000);
    w.CloseTimer()->setInterval(1 << 30);
    return w;
  }
  // The zones the updates ran for, in order (the run-end events that reach
  // the browser).
  std::vector<std::string> Updated() const {
    std::vector<std::string> names;
    for (const auto& [code, name] : browser.events)
      if (code == kEventRunEnd) names.push_back(name);
    return names;
  }
  void SetSchedule(const std::string& zone, const std::string& text, QXDateTime last) {
    QXDbStat* r = UInterface->GetZoneInfo(zone);
    ASSERT_NE(r, nullptr);
    r->TimeShedule = text;
    r->TimeLastUpdate = last;
  }
};

TEST_F(MainTimers, EachTickUpdatesTheNextDueZone) {
  now = NowDateTime();
  TFMain& w = MakeTimed();
  ProgramStartTime = now - 1;
  for (const char* z : {"A", "B", "C"}) {
    ASSERT_TRUE(CreateZone(z));
    SetSchedule(z, "Every 1 1", 0);
  }
  browser.events.clear();
  for (int i = 0; i < 3; ++i) w.TimerSheduleTimer();
  // The updates stamp the real clock: each zone is then not due for an hour.
  EXPECT_EQ(Updated(), std::vector<std::string>({"A", "B", "C"}));
  EXPECT_EQ(ScheduleCursor, 3);
  w.TimerSheduleTimer();
  EXPECT_EQ(Updated().size(), 3u);
  EXPECT_EQ(ScheduleCursor, 0) << "past the end of the list: back to its start";
  EXPECT_TRUE(w.ScheduleRunning()) << "enabled again after every tick";
}

// An hourly zone before two that are never due: a tick searches the whole
// list round from the cursor, so the hourly zone comes again.
TEST_F(MainTimers, RoundRobinComesBackToTheFirstZone) {
  const QXDateTime t0 = EncodeDateTime(2024, 10, 7, 8, 0);
  now = t0;
  TFMain& w = MakeTimed();
  ProgramStartTime = t0;
  ASSERT_TRUE(CreateZone("A"));
  ASSERT_TRUE(CreateZone("B"));
  ASSERT_TRUE(CreateZone("C"));
  SetSchedule("A", "Every 1 1", t0);
  SetSchedule("B", "Never", 0);
  SetSchedule("C", "Never", 0);
  browser.events.clear();
  std::vector<int> updated_at;
  for (int tick = 1; tick <= 730; ++tick) {
    now = t0 + tick * 10 * kSecond;
    const size_t before = Updated().size();
    w.TimerSheduleTimer();
    if (Updated().size() > before) {
      updated_at.push_back(tick * 10);
      // The update stamped the real clock; the test's clock is the fake one.
      SetSchedule("A", "Every 1 1", now);
    }
  }
  EXPECT_EQ(updated_at, std::vector<int>({3610, 7220})) << "1 h 00 min 10 s and 2 h 00 min 20 s";
  EXPECT_EQ(Updated(), std::vector<std::string>({"A", "A"}));
}

// A schedule editor that answers OK with the text it was given.
class AcceptingEditor : public QXScheduleEditor {
 public:
  bool Edit(const std::string&, std::string&) override { return true; }
};

// While another process updates a zone, each command the user gives on it
// is refused with the reason in a box; a Cancel says nothing.
TEST_F(MainTimers, RefusedCommandsOfALockedZoneSayWhy) {
  UseServices();
  MainServices().FacadeParts.MakeScheduleEditor = [] { return std::make_unique<AcceptingEditor>(); };
  main_ = std::make_unique<TFMain>();
  BrowserWindow = &browser;
  BrowserForm = &browser;
  TFMain& w = *main_;
  w.show();
  ASSERT_TRUE(CreateZone("A"));
  w.ZonesChanged(std::string());
  ASSERT_EQ(CurrentBase, "A");
  QXZoneWriterLock other(UInterface->GetZoneInfo("A")->Path);
  ASSERT_EQ(other.Acquire(), 1);
  const std::string locked = LookupText("MSG_STATUS_ZONE_LOCKED");
  ASSERT_FALSE(locked.empty());
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Update", [&] { w.ToolButtonUpdateClick(); }},
      {"Delete", [&] { w.ToolButtonDeleteClick(); }},
      {"Schedule", [&] { w.ToolButtonSheduleClick(); }},
  };
  for (const auto& [what, command] : commands) {
    messages.boxes.clear();
    messages.confirm_reply = true;
    command();
    std::vector<std::string> warnings;
    for (const auto& b : messages.boxes)
      if (b.kind == fwtest::RecordingMessages::Box::kWarning) warnings.push_back(b.text);
    EXPECT_EQ(warnings, std::vector<std::string>{locked}) << what;
  }
  EXPECT_NE(UInterface->GetZoneInfo("A"), nullptr) << "the zone is still there";
  // The user's No to the deletion is no refusal.
  messages.boxes.clear();
  messages.confirm_reply = false;
  w.ToolButtonDeleteClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].kind, fwtest::RecordingMessages::Box::kConfirm);
}

// A scheduled update of a locked zone: no box, the status bar and the zone's
// log say why (the log once), and the next tick tries again: once the lock
// is gone, the update runs.
TEST_F(MainTimers, RefusedScheduledUpdateIsShownLoggedAndTriedAgain) {
  now = NowDateTime();
  TFMain& w = MakeTimed();
  ProgramStartTime = now - 1;
  ASSERT_TRUE(CreateZone("A"));
  SetSchedule("A", "Every 1 1", 0);
  const std::string folder = UInterface->GetZoneInfo("A")->Path;
  browser.events.clear();
  messages.boxes.clear();
  {
    QXZoneWriterLock other(folder);
    ASSERT_EQ(other.Acquire(), 1);
    w.TimerSheduleTimer();
    w.TimerSheduleTimer();
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_TRUE(Updated().empty());
    EXPECT_EQ(FromQString(w.StatusPanel(0)->text()), LookupText("MSG_STATUS_ZONE_LOCKED"));
    EXPECT_EQ(FromQString(w.StatusPanel(1)->text()), "A");
    const std::string log = fwtest::TestEnv::ReadFile(folder + "/database.log");
    const size_t first = log.find("scheduled update refused: zone 'A' is locked by another process");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("scheduled update refused", first + 1), std::string::npos) << "logged once\n" << log;
  }
  w.TimerSheduleTimer();
  EXPECT_EQ(Updated(), std::vector<std::string>({"A"}));
}

TEST_F(MainTimers, IdleOnlyAndBusyEngine) {
  now = NowDateTime();
  TFMain& w = MakeTimed();
  ProgramStartTime = now - 1;
  ASSERT_TRUE(CreateZone("A"));
  SetSchedule("A", "Every 1 1", 0);
  browser.events.clear();
  // Update only when idle, and no idle notification yet: nothing.
  UInterface->Options()->SetUpdateWhenIdle(true);
  for (int i = 0; i < 3; ++i) w.TimerSheduleTimer();
  EXPECT_TRUE(Updated().empty());
  w.HookNotification("IdleHook", {"Idle=1"});
  // An engine that is busy keeps the due zone for a later tick.
  UInterface->DataModule()->Mode = kModeUpdate;
  w.TimerSheduleTimer();
  EXPECT_TRUE(Updated().empty());
  EXPECT_EQ(ScheduleCursor, 0);
  UInterface->DataModule()->Mode = kModeIdle;
  BrowserBusy = true;
  w.TimerSheduleTimer();
  EXPECT_TRUE(Updated().empty()) << "a search of the browser runs";
  BrowserBusy = false;
  w.TimerSheduleTimer();
  EXPECT_EQ(Updated(), std::vector<std::string>({"A"}));
  // A zone without a record is skipped.
  w.ZoneNames.push_back("Gone");
  SetSchedule("A", "Never", 0);
  w.TimerSheduleTimer();
  EXPECT_EQ(Updated().size(), 1u);
}

TEST_F(MainTimers, VerifyIntervalsAndOneWizard) {
  TFMain& w = MakeTimed();
  // Hidden: nothing, the interval stays.
  w.TimerVerifyTimer();
  EXPECT_EQ(w.VerifyTimer()->interval(), 1000);
  EXPECT_TRUE(wizard.starts.empty());
  w.show();
  EXPECT_TRUE(w.VerifyTimer()->isActive()) << "started by the showing";
  std::vector<int> intervals;
  for (int i = 0; i < 16; ++i) {
    w.TimerVerifyTimer();
    intervals.push_back(w.VerifyTimer()->interval());
  }
  EXPECT_EQ(intervals[0], 2000);
  EXPECT_EQ(intervals[3], 16000);
  EXPECT_EQ(intervals[13], 16384000);
  EXPECT_EQ(intervals[15], 16384000);
  EXPECT_EQ(wizard.starts, std::vector<std::string>({""})) << "once per run, while no zone exists";
  EXPECT_TRUE(w.ZonePanel()->isVisible()) << "with the zone manager open";
  EXPECT_TRUE(w.VerifyTimer()->isActive());
}

TEST_F(MainTimers, NoWizardWhileAZoneExists) {
  TFMain& w = MakeTimed();
  ASSERT_TRUE(CreateZone("A"));
  w.show();
  w.TimerVerifyTimer();
  EXPECT_TRUE(wizard.starts.empty());
  EXPECT_FALSE(w.ZonePanel()->isVisible());
}

// One pause counter: the tick, the about box opened during a tick, the
// wizard and the options dialog over it.
TEST_F(MainTimers, PausesNest) {
  now = NowDateTime();
  TFMain& w = MakeTimed();
  ProgramStartTime = now - 1;
  ASSERT_TRUE(CreateZone("A"));
  SetSchedule("A", "Every 1 1", 0);
  TFAbout about;
  about.SetScheduleControl(&w);
  FAbout = &about;
  // The about box opens while the tick's update runs.
  browser.on_notify = [&](int code, QXDbStat*) {
    if (code == kEventPreviewStart) {
      EXPECT_FALSE(w.ScheduleRunning()) << "off during the tick";
      w.lbAboutClick();
    }
  };
  w.TimerSheduleTimer();
  browser.on_notify = nullptr;
  EXPECT_EQ(Updated().size(), 1u);
  EXPECT_FALSE(w.ScheduleRunning()) << "the about box is still open";
  EXPECT_FALSE(w.ScheduleTimer()->isActive());
  about.btOKClick();
  EXPECT_TRUE(w.ScheduleRunning());
  EXPECT_TRUE(w.ScheduleTimer()->isActive());
  // The options dialog over the wizard: the wizard's close turns it on.
  FakeOptions options;
  w.SetOptionsForm(&options);
  w.Notify(kEventWizardOpened, nullptr);
  EXPECT_FALSE(w.ScheduleRunning());
  w.lbOptionsClick();
  EXPECT_EQ(options.shown, 1);
  EXPECT_FALSE(w.ScheduleRunning()) << "the wizard is still open";
  w.Notify(kEventWizardClosed, nullptr);
  EXPECT_TRUE(w.ScheduleRunning());
  // A close event of the wizard too many changes nothing.
  w.Notify(kEventWizardClosed, nullptr);
  w.PauseSchedule();
  EXPECT_FALSE(w.ScheduleRunning());
  // Closed while paused: off for good.
  w.Exit1Click();
  w.ResumeSchedule();
  EXPECT_FALSE(w.ScheduleRunning());
  EXPECT_FALSE(w.ScheduleTimer()->isActive());
}

// The close box ends the program unless the window goes into the tray
// (a tray, and the option on): then it is still reachable.
TEST_F(MainTimers, CloseBoxEndsTheProgramUnlessTheTrayKeepsIt) {
  struct Case {
    bool tray, option, ends;
  } cases[] = {{false, true, true}, {false, false, true}, {true, false, true}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tray) + " " + std::to_string(c.option));
    tray = c.tray;
    terminated = 0;
    TFMain& w = MakeTimed();
    w.Options()->SetMinimizeToTray(c.option);
    w.show();
    ASSERT_TRUE(fwtest::WaitFor([&] { return w.isVisible(); }));
    w.close();
    fwtest::Pump(20);
    EXPECT_EQ(terminated, c.ends ? 1 : 0);
    EXPECT_EQ(w.Facade() == nullptr, c.ends);
    if (!c.ends) {
      EXPECT_TRUE(w.isMinimized() || !w.isVisible());
    }
    Drop();
  }
}

TEST_F(MainTimers, CloseBoxMinimizesIntoTheTrayExitEnds) {
  tray = true;
  TFMain& w = MakeTimed();
  w.Options()->SetMinimizeToTray(true);
  ASSERT_TRUE(CreateZone("A"));
  ASSERT_TRUE(CreateZone("B"));
  w.show();
  w.close();
  EXPECT_TRUE(w.isMinimized() || !w.isVisible());
  EXPECT_NE(w.Facade(), nullptr);
  EXPECT_EQ(terminated, 0);
  // Exit: "CurrentBase" gets the "Where" zone, the facade ends.
  w.FindIt1Click();
  w.WhereBox()->setCurrentIndex(1);
  emit w.WhereBox()->activated(1);
  w.Exit1Click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Facade(), nullptr);
  EXPECT_EQ(UInterface, nullptr);
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(RegReadString(kHKCU, QXOptions::CommonKey(), "CurrentBase"), "B");
  Drop();
  // The next start selects it again.
  TFMain& again = MakeTimed();
  again.show();
  EXPECT_EQ(CurrentBase, "B");
  EXPECT_EQ(again.ZoneBox()->currentText(), "B");
  EXPECT_EQ(again.WhereBox()->currentText(), "B");
}

// Exit while the engine is busy: the close waits, and the fifth tick of the
// close timer closes anyway; the facade goes once the run has returned.
TEST_F(MainTimers, ExitWhileBusyClosesOnTheFifthTick) {
  TFMain& w = MakeTimed();
  w.show();
  QXDataModule* dm = UInterface->DataModule();
  UInterface->AddToHistory("saved query");
  // A fake run: busy while it pumps, the close requested from inside it.
  dm->Mode = kModeUpdate;
  w.Exit1Click();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.CloseTimer()->isActive());
  EXPECT_EQ(CloseTicks, 4);
  EXPECT_TRUE(StopRequested);
  EXPECT_FALSE(w.ScheduleRunning());
  for (int tick = 1; tick <= 4; ++tick) {
    w.TimerCloseTimer();
    EXPECT_TRUE(w.isVisible()) << tick;
  }
  w.TimerCloseTimer();
  EXPECT_FALSE(w.isVisible()) << "closed on the fifth tick";
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(w.CloseTimer()->isActive());
  // The run has not returned: the facade stays, its settings are saved.
  fwtest::Pump(60);
  ASSERT_NE(w.Facade(), nullptr);
  EXPECT_EQ(UInterface, w.Facade());
  QXStrings history;
  RegReadList(kHKCU, HistoryKey(), history);
  EXPECT_EQ(history, QXStrings({"saved query"}));
  dm->Mode = kModeIdle;  // the run returns
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.Facade() == nullptr; }, 2000));
  EXPECT_EQ(UInterface, nullptr);
  // Ticks after the close do nothing.
  w.TimerCloseTimer();
  w.TimerSheduleTimer();
  w.TimerVerifyTimer();
  EXPECT_EQ(terminated, 1);
}

// The close timer's own ticks inside a run's pump: a fake run that stays
// busy while it lets events run.
TEST_F(MainTimers, ExitFromARunsPump) {
  TFMain& w = MakeTimed();
  w.CloseTimer()->setInterval(5);
  w.show();
  QXDataModule* dm = UInterface->DataModule();
  bool closed_in_run = false;
  QXUInterface* facade_in_run = nullptr;
  auto fake_run = [&] {
    dm->Mode = kModeUpdate;
    w.Exit1Click();
    // The run pumps until it sees the stop request and the window closed
    // meanwhile; it goes on using the facade.
    fwtest::WaitFor([&] { return !w.isVisible(); }, 5000);
    closed_in_run = !w.isVisible();
    facade_in_run = w.Facade();
    if (UInterface) UInterface->GetProcessState();
    fwtest::Pump(30);
    dm->Mode = kModeIdle;
  };
  fake_run();
  EXPECT_TRUE(closed_in_run) << "the fifth tick closed the window inside the run";
  EXPECT_NE(facade_in_run, nullptr);
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.Facade() == nullptr; }, 2000));
  EXPECT_EQ(UInterface, nullptr);
  EXPECT_EQ(terminated, 1);
}

TEST_F(MainTimers, ExitWhenTheEngineStopsInTime) {
  TFMain& w = MakeTimed();
  w.show();
  UInterface->DataModule()->Mode = kModeUpdate;
  w.Exit1Click();
  w.TimerCloseTimer();
  EXPECT_TRUE(w.isVisible());
  UInterface->DataModule()->Mode = kModeIdle;
  w.TimerCloseTimer();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.Facade(), nullptr) << "nothing on the stack: at once";
}

// Exit from a search's progress callback: the browser's search is on the
// stack (BrowserBusy) when the window closes.
TEST_F(MainTimers, ExitFromASearchsProgress) {
  TFMain& w = MakeTimed();
  ASSERT_TRUE(CreateZone("A"));
  w.show();
  QXUInterface* facade_during = nullptr;
  browser.on_message = [&](int message, int code) {
    if (message != WM_BROWSER_SEARCH || code != kSearchRun) return;
    BrowserBusy = true;
    auto progress = [&](int, const std::string&) {
      w.Exit1Click();
      for (int i = 0; i < 5; ++i) w.TimerCloseTimer();
      facade_during = w.Facade();
      // The search goes on using the facade after the close.
      if (UInterface) UInterface->GetZoneNames(w.ZoneNames);
      return 1;
    };
    progress(1, "A");
    BrowserBusy = false;
  };
  w.QueryBox()->setEditText("x");
  w.bbFindClick();
  ASSERT_TRUE(fwtest::WaitFor([&] { return !w.isVisible(); }, 2000));
  EXPECT_NE(facade_during, nullptr) << "the facade outlived the close inside the search";
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.Facade() == nullptr; }, 2000));
  EXPECT_EQ(UInterface, nullptr);
}

// Exit from the event that ends the preview of a real update: between the
// preview and the index run the data module is idle but its operation runs.
TEST_F(MainTimers, ExitFromTheUpdatesPreviewEnd) {
  TFMain& w = MakeTimed();
  const std::string docs = env_.MakeDir("docs");
  env_.WriteFile("docs/a.txt", "alpha beta gamma\n");
  ASSERT_TRUE(CreateZone("A"));
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", docs);
  ASSERT_EQ(UInterface->DataModule()->SetZoneDescriptors("A", include, exclude, ""), 1);
  w.show();
  bool closed_inside = false;
  QXUInterface* facade_inside = nullptr;
  browser.on_notify = [&](int code, QXDbStat*) {
    if (code != kEventPreviewEnd) return;
    w.Exit1Click();
    for (int i = 0; i < 5; ++i) w.TimerCloseTimer();
    closed_inside = !w.isVisible();
    facade_inside = w.Facade();
  };
  w.ToolButtonUpdateClick();
  browser.on_notify = nullptr;
  EXPECT_TRUE(closed_inside);
  EXPECT_NE(facade_inside, nullptr);
  EXPECT_EQ(terminated, 1);
  // The index run was skipped (the close asked the update to stop).
  for (const auto& [code, name] : browser.events) EXPECT_NE(code, kEventRunStart);
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.Facade() == nullptr; }, 2000));
  EXPECT_EQ(UInterface, nullptr);
}

}  // namespace

// Scenes of the main window with its zone manager open and a zone being
// indexed, and of the schedule editor with a weekly and a monthly schedule.
#include <QComboBox>

#include "platform/hooks/qxhooks.h"
#include "search/Qxdatamodule.h"
#include "shell/Main.h"
#include "shell/Qxuinterface.h"
#include "shell/Shedule.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"

namespace {

// No hot key or idle watch while a picture is taken.
class NoHooks : public plat::hooks::Backend {
 public:
  bool KeyHookStart(const plat::hooks::Notify&, int) override { return false; }
  void KeyHookStop() override {}
  bool IdleHookStart(const plat::hooks::Notify&, int) override { return false; }
  void IdleHookStop() override {}
  bool FileWatchStart(const plat::hooks::Notify&, const std::vector<std::string>&, int) override { return false; }
  void FileWatchStop() override {}
  std::string Unavailable(int) override { return std::string(); }
};

QWidget* MainPanelScene(FwShotEnv& env) {
  static NoHooks no_hooks;
  MainServices().Terminate = [] {};
  MainServices().HookBackend = &no_hooks;
  auto* w = new TFMain();
  const std::string docs = env.Sample("Documents", "Документы");
  const std::string mail = env.Sample("Mail archive", "Почтовый архив");
  QXOptions* o = UInterface->Options();
  for (const std::string& zone : {docs, mail})
    UInterface->DataModule()->CreateBase(zone, "", "", o->CurrentDataServer, o->CurrentSA);
  w->show();
  w->ShowZonePanel();
  w->QueryBox()->setEditText(ToQString(env.Sample("annual report", "годовой отчёт")));
  // An index run of the first zone at 45 %.
  QXDbStat stat;
  stat.Name = docs;
  stat.ChangedDocsCount = 200;
  UInterface->DataModule()->Mode = kModeCreate;
  w->Notify(kEventRunStart, &stat);
  stat.Processed = 90;
  w->Notify(kEventRunProgress, &stat);
  SelectComboItem(w->ZoneBox(), ToQString(docs));
  w->cbTrainsChange();
  return w;
}

// The main window with its zone manager open after an index run of a zone
// whose first run walked and stored in one pass: how it ended, in the
// status bar (stopped: what it had done).
QWidget* RunEndScene(FwShotEnv& env, bool stopped) {
  static NoHooks no_hooks;
  MainServices().Terminate = [] {};
  MainServices().HookBackend = &no_hooks;
  auto* w = new TFMain();
  const std::string zone = "MyDocuments+Desktop";
  QXOptions* o = UInterface->Options();
  QXDataModule* dm = UInterface->DataModule();
  dm->CreateBase(zone, "", "", o->CurrentDataServer, o->CurrentSA);
  w->show();
  w->ShowZonePanel();
  QXDbStat stat;
  stat.Name = zone;
  dm->Mode = kModeCreate;
  w->Notify(kEventRunStart, &stat);
  stat.Processed = stopped ? 164 : 406;
  w->Notify(kEventRunProgress, &stat);
  dm->Mode = kModeIdle;
  dm->LastRun = {stat.Processed, 0, 0, 0};
  dm->FailedListings.assign(stopped ? 0 : 20, "x.eml//");
  StopRequested = stopped;
  w->Notify(kEventRunEnd, &stat);
  StopRequested = false;
  w->QueryBox()->setEditText(ToQString(env.Sample("annual report", "годовой отчёт")));
  return w;
}

QWidget* RunEndDoneScene(FwShotEnv& env) { return RunEndScene(env, false); }
QWidget* RunEndStoppedScene(FwShotEnv& env) { return RunEndScene(env, true); }

// A run that walks and stores in one pass: its gauge counts documents.
QWidget* CountingScene(FwShotEnv& env) {
  static NoHooks no_hooks;
  MainServices().Terminate = [] {};
  MainServices().HookBackend = &no_hooks;
  auto* w = new TFMain();
  const std::string zone = env.Sample("Documents", "Документы");
  QXOptions* o = UInterface->Options();
  QXDataModule* dm = UInterface->DataModule();
  dm->CreateBase(zone, "", "", o->CurrentDataServer, o->CurrentSA);
  w->show();
  QXDbStat stat;
  stat.Name = zone;
  dm->Mode = kModeCreate;
  w->Notify(kEventRunStart, &stat);
  stat.Processed = 164;
  w->Notify(kEventRunProgress, &stat);
  return w;
}

QWidget* ScheduleScene(FwShotEnv& env, const char* schedule) {
  auto* f = new TFShedule();
  f->ZoneName = env.Sample("Documents", "Документы");
  f->Schedule = schedule;
  return f;
}

QWidget* WeeklyScene(FwShotEnv& env) { return ScheduleScene(env, "2 8 2 4 6  "); }
QWidget* MonthlyScene(FwShotEnv& env) { return ScheduleScene(env, "3 9 1 0"); }

}  // namespace

// The zone manager while nothing runs: the zone commands on, Stop off.
QWidget* MainPanelIdleScene(FwShotEnv& env) {
  static NoHooks no_hooks;
  MainServices().Terminate = [] {};
  MainServices().HookBackend = &no_hooks;
  auto* w = new TFMain();
  const std::string docs = env.Sample("Documents", "Документы");
  QXOptions* o = UInterface->Options();
  UInterface->DataModule()->CreateBase(docs, "", "", o->CurrentDataServer, o->CurrentSA);
  w->show();
  w->ShowZonePanel();
  SelectComboItem(w->ZoneBox(), ToQString(docs));
  w->cbTrainsChange();
  return w;
}

FWSHOT_SCENE("FMain.PanelIdle", "main window, zone manager open while nothing runs", MainPanelIdleScene);
FWSHOT_SCENE("FMain.Panel", "main window, zone manager open, two zones, the first indexed at 45 %", MainPanelScene);
FWSHOT_SCENE("FMain.RunEnd", "main window after the first zone's run: 406 added, 20 not read", RunEndDoneScene);
FWSHOT_SCENE("FMain.RunStopped", "main window after a run stopped at 164 documents", RunEndStoppedScene);
FWSHOT_SCENE("FMain.Counting", "main window, a first run at 164 documents (no total known)", CountingScene);
FWSHOT_SCENE("FShedule.Weekly", "schedule editor: weekly on Monday, Wednesday and Friday from 8", WeeklyScene);
FWSHOT_SCENE("FShedule.Monthly", "schedule editor: monthly on the first Monday from 9", MonthlyScene);

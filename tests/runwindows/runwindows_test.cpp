// Window messages while a zone is being written. Wherever messages run
// during an index run (the engine's own pump, the main window's handler of
// the run's events, the zone wizard's run pages), no transaction is open, so
// a search that a message starts there reads the zone at once.
// (searchduringrun_test.cpp: searches typed during a run.)
#include "tests/runwindows/RunWindowsKit.h"

namespace {

using namespace runkit;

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


// A new user's first start (a fresh HOME, the installation's settings): the
// verify timer opens the simple places wizard, the zone it makes carries the
// installation's default schedule (also in its database.ini), and the
// schedule timer updates that zone once it is due and not before: the
// test's clock says when, nothing waits.
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "platform/path.h"
#include "search/Qxqueryproxy.h"
#include "shell/Qxuinterface.h"
#include "tests/shell/MainWindowKit.h"
#include "winbase/Qxoptions.h"
#include "wizard/PSZ.h"
#include "wizard/Qxwizcontrol.h"
#include "wizard/WProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMinute = 1.0 / 1440;

class FirstStart : public mainkit::MainFixture {
 protected:
  // The documents of zone that hold word.
  int Found(const std::string& zone, const std::string& word) {
    QXDataModule* dm = UInterface->DataModule();
    QXDataBase* z = dm->Zones->Find(zone);
    if (!z) return -1;
    QXSubjectArea* area = dm->SubjectAreas->Find(z->SubjectAreaName);
    QXQueryProxy proxy("query", area);
    if (proxy.ParseQuery(word, area) != QR_OK) return -2;
    proxy.ZoneName = zone;
    if (dm->RunSearch(&proxy, 1, nullptr) != 1) return 0;
    return proxy.Results.Count();
  }
  // The zones the schedule timer updated (their run-end events).
  int Updates() const {
    int n = 0;
    for (const auto& [code, name] : browser.events) n += code == kEventRunEnd;
    return n;
  }
};

TEST_F(FirstStart, TheFirstZoneCarriesTheDefaultScheduleAndIsUpdatedWhenDue) {
  // The installation's places (the documents folder among them).
  for (const char* f : {"VavovoDuvari.ini", "MyDocuments.ini"})
    fs::copy_file(plat::path::Join(fwtest::BuildDir(), f), plat::path::Join(AppPath, f));
  env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  env_.WriteFile("home/Documents/a.txt", "An apple.");
  ASSERT_TRUE(RegReadString(kHKCU, QXOptions::CommonKey(), "DefaultShedule").empty()) << "a fresh HOME";

  UseServices();
  MainServices().FacadeParts.MakeWizard = MakeZoneWizard;
  now = NowDateTime();
  main_ = std::make_unique<TFMain>();
  BrowserWindow = &browser;
  BrowserForm = &browser;
  TFMain& w = *main_;
  w.ScheduleTimer()->setInterval(1 << 30);  // the test ticks it
  w.show();
  // The installation gives new zones a schedule that updates them, and
  // the first start copied it into the user's settings.
  const std::string schedule = RegReadString(kHKLM, QXOptions::CommonKey(), "DefaultShedule");
  EXPECT_EQ(schedule, "Every 1 1");
  EXPECT_EQ(UInterface->Options()->DefaultShedule, schedule);
  EXPECT_EQ(RegReadString(kHKCU, QXOptions::CommonKey(), "DefaultShedule"), schedule);

  // About a second after the window shows, the wizard opens for a first
  // zone; the user takes the documents folder.
  w.TimerVerifyTimer();
  auto* wc = dynamic_cast<QXWizControl*>(UInterface->Wizard());
  ASSERT_NE(wc, nullptr);
  ASSERT_TRUE(wc->SimpleMode);
  TFPSZ* places = wc->PlacesPage();
  ASSERT_TRUE(places && places->isVisible());
  for (int i = 0; i < places->PlaceList()->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = places->PlaceList()->topLevelItem(i);
    item->setCheckState(0, item->text(0) == "My documents" ? Qt::Checked : Qt::Unchecked);
  }
  TFWProcess* process = wc->ProcessPage();
  process->CloseDelaySteps = 0;
  places->NextButton()->click();
  ASSERT_TRUE(process->Ended());
  process->CancelButton()->click();  // Close on the end page
  ASSERT_FALSE(wc->Running);

  QXDbStat* info = UInterface->GetZoneInfo("MyDocuments");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->TimeShedule, schedule);
  // Kept with the zone: its settings file says so for the next start.
  const std::string ini = fwtest::TestEnv::ReadFile(info->Path + "/database.ini");
  EXPECT_NE(ini.find("\nTimeShedule=" + schedule + "\n"), std::string::npos) << ini;
  EXPECT_EQ(Found("MyDocuments", "apple"), 1);

  // A document saved later is found once the schedule timer has updated
  // the zone, an hour after its last update; not before.
  env_.WriteFile("home/Documents/b.txt", "A banana.");
  const QXDateTime last = info->TimeLastUpdate;
  ASSERT_GT(last, 0);
  browser.events.clear();
  now = last + 59 * kMinute;
  w.TimerSheduleTimer();
  EXPECT_EQ(Updates(), 0) << "not due within the hour";
  EXPECT_EQ(Found("MyDocuments", "banana"), 0);
  now = last + 61 * kMinute;
  w.TimerSheduleTimer();
  EXPECT_EQ(Updates(), 1);
  EXPECT_EQ(Found("MyDocuments", "banana"), 1);
}

}  // namespace

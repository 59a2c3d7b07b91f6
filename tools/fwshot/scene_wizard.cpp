// Scenes of the zone wizard's seven pages over a small documents folder:
// each page as the wizard shows it on the way to a new zone (the statistics
// page after its preview), the places page over the installation's places
// file, the process page in the middle of its run.
#include <QComboBox>
#include <QDialog>
#include <memory>
#include <type_traits>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "wizard/PSZ.h"
#include "wizard/Qxwizcontrol.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qttext.h"

namespace {

// Keeps an object alive as long as the page; children go in the order they
// were added, so the controller goes before the data module it drives.
template <typename T>
class Keep : public QObject {
 public:
  Keep(QObject* owner, std::unique_ptr<T> object) : QObject(owner), object_(std::move(object)) {}
  ~Keep() override {
    if constexpr (std::is_same_v<T, QXDataModule>) {
      if (TheDataModule == object_.get()) TheDataModule = nullptr;
    }
  }

 private:
  std::unique_ptr<T> object_;
};

// A data module over private zones, a documents folder with a few files,
// and a controller whose new zones start there.
class WizardWorld {
 public:
  explicit WizardWorld(FwShotEnv& env) : env_(env) {
    AppDBPath = plat::path::StripTrailingSep(env.Path("zones"));
    env.WriteFile("home/.config/user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    docs_ = env.Path("home/Documents");
    const std::string letters = plat::Cp1251ToUtf8(env.Sample("Letters", "Письма"));
    const std::string reports = plat::Cp1251ToUtf8(env.Sample("Reports", "Отчёты"));
    for (const std::string& rel : std::initializer_list<std::string>{letters + "/2004.txt", letters + "/2005.txt", reports + "/q1.html",
                                   reports + "/q2.html", reports + "/budget.rtf", "notes.txt", "todo.txt"})
      env.WriteFile("home/Documents/" + rel, std::string(1200, 'x') + " text\n");
    env.WriteFile("home/Desktop/.keep", "");
    env.WriteFile("home/Music/.keep", "");
    env.WriteFile("zones/.keep", "");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    wc_ = std::make_unique<QXWizControl>(dm_.get());
    wc_->ServerName = std::string(kWordIndexServer);
    wc_->SubjectArea = DefaultZoneSubjectArea();
    defaults_ = std::make_unique<QXRecBlock>("DescInclude");
    defaults_->AddDefinition(0, 0, 0, "QXFiles", docs_);
  }

  QXDataModule* dm() const { return dm_.get(); }
  QXWizControl* wc() const { return wc_.get(); }
  QXRecBlock* defaults() const { return defaults_.get(); }
  std::string Sample(const char* en, const char* ru) const { return env_.Sample(en, ru); }

  // A new zone, on to the page of that number.
  void NewZoneTo(int page) {
    wc_->Start(std::string(), defaults_.get());
    if (page == kWizSelectPage) return;
    wc_->SelectPage()->ZoneBox()->setEditText(ToQString(Sample("Documents", "Документы")));
    wc_->SelectPage()->bbNextClick();
    if (page == kWizFoldersPage) return;
    wc_->FoldersPage()->bbNextClick();
    if (page == kWizTypesPage) return;
    wc_->TypesPage()->bbNextClick();
    if (page == kWizStatsPage) return;
    wc_->StatsPage()->bbNextClick();
  }

  // The page to show; the world goes with it.
  QWidget* Adopt(QDialog* page) {
    new Keep<QXWizControl>(page, std::move(wc_));
    new Keep<QXRecBlock>(page, std::move(defaults_));
    new Keep<QXDataModule>(page, std::move(dm_));
    return page;
  }

 private:
  FwShotEnv& env_;
  std::string docs_;
  std::unique_ptr<QXDataModule> dm_;
  std::unique_ptr<QXWizControl> wc_;
  std::unique_ptr<QXRecBlock> defaults_;
};

QWidget* SelectScene(FwShotEnv& env) {
  WizardWorld w(env);
  for (const std::string& zone : {w.Sample("Letters", "Письма"), w.Sample("Reports", "Отчёты")})
    w.dm()->CreateBase(zone, std::string(), std::string(), std::string(kWordIndexServer), DefaultZoneSubjectArea());
  w.NewZoneTo(kWizSelectPage);
  return w.Adopt(w.wc()->SelectPage());
}

QWidget* FoldersScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.NewZoneTo(kWizFoldersPage);
  return w.Adopt(w.wc()->FoldersPage());
}

QWidget* TypesScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.NewZoneTo(kWizTypesPage);
  return w.Adopt(w.wc()->TypesPage());
}

QWidget* StatsScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.NewZoneTo(kWizStatsPage);
  return w.Adopt(w.wc()->StatsPage());
}

QWidget* CreateScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.NewZoneTo(kWizCreatePage);
  return w.Adopt(w.wc()->CreatePage());
}

QWidget* PlacesScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.wc()->SimpleMode = true;
  w.wc()->Start(std::string(), w.defaults());
  return w.Adopt(w.wc()->PlacesPage());
}

QWidget* ProcessScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.wc()->SimpleMode = true;
  w.wc()->Start(std::string(), w.defaults());
  w.wc()->PlacesPage()->hide();
  // The process page in the middle of its run: shown, then its progress.
  TFWProcess* page = w.wc()->ProcessPage();
  w.wc()->Name = "MyDocuments+Desktop";
  page->show();
  QXDbStat stat;
  page->Progress(kEventRunStart, &stat);
  stat.Processed = 57;
  stat.ProcessedSize = 3456789;
  stat.Current = env.Path("home/Documents/" + plat::Cp1251ToUtf8(w.Sample("Reports", "Отчёты")) + "/q2.html");
  page->Progress(kEventRunProgress, &stat);
  return w.Adopt(page);
}

// The process page after its run: what it did and what comes next.
QWidget* ProcessEndScene(FwShotEnv& env) {
  WizardWorld w(env);
  w.wc()->SimpleMode = true;
  w.wc()->Start(std::string(), w.defaults());
  w.wc()->PlacesPage()->hide();
  TFWProcess* page = w.wc()->ProcessPage();
  w.wc()->Name = "MyDocuments+Desktop";
  page->show();
  QXDbStat stat;
  page->Progress(kEventRunStart, &stat);
  stat.Processed = 406;
  stat.ProcessedSize = 24567890;
  page->Progress(kEventRunProgress, &stat);
  QXDataModule* dm = w.wc()->DataModule();
  dm->LastRun = {406, 0, 0, 0};
  dm->FailedListings.assign(20, "x.eml//");
  page->ShowEnd("MyDocuments+Desktop");
  return w.Adopt(page);
}

// The end page after a run over a document two long names deep, the zones
// kept in a folder of 400 characters and more: both paths shortened to the
// page's width.
QWidget* ProcessEndLongPathScene(FwShotEnv& env) {
  WizardWorld w(env);
  std::string folders;
  for (int i = 0; i < 4; ++i) folders += "/" + w.Sample("Archive", "Архив") + std::string(96, 'x');
  AppDBPath = plat::path::StripTrailingSep(env.Path("zones" + plat::Cp1251ToUtf8(folders)));
  env.WriteFile("zones" + plat::Cp1251ToUtf8(folders) + "/.keep", "");
  w.wc()->SimpleMode = true;
  w.wc()->Start(std::string(), w.defaults());
  w.wc()->PlacesPage()->hide();
  TFWProcess* page = w.wc()->ProcessPage();
  w.wc()->Name = "MyDocuments";
  page->show();
  QXDbStat stat;
  page->Progress(kEventRunStart, &stat);
  stat.Processed = 12;
  stat.ProcessedSize = 345678;
  std::string name;
  for (int i = 0; i < 16; ++i) name += "KumquatNotes";
  stat.Current = env.Path("home/Documents/" + name + "/" + name + ".txt");
  page->Progress(kEventRunProgress, &stat);
  QXDataModule* dm = w.wc()->DataModule();
  dm->LastRun = {12, 0, 0, 0};
  page->ShowEnd("MyDocuments");
  return w.Adopt(page);
}

// Change of a zone over the documents folder: the folders page opens on
// the zone's place, selected, the folders down to it open.
QWidget* FoldersChangeScene(FwShotEnv& env) {
  WizardWorld w(env);
  const std::string zone = w.Sample("Documents", "Документы");
  w.dm()->CreateBase(zone, std::string(), std::string(), std::string(kWordIndexServer), DefaultZoneSubjectArea());
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", env.Path("home/Documents/" + plat::Cp1251ToUtf8(w.Sample("Letters", "Письма"))));
  w.dm()->SetZoneDescriptors(zone, include, exclude, std::string());
  w.wc()->Start(zone, w.defaults());
  w.wc()->SelectPage()->bbNextClick();
  return w.Adopt(w.wc()->FoldersPage());
}

}  // namespace

FWSHOT_SCENE("FWProcess.EndLongPath",
             "simple wizard, end page after a run over a document two long names deep, zones in a long folder",
             ProcessEndLongPathScene);
FWSHOT_SCENE("FWDir.Change", "zone wizard, folders page of Change: the zone's place (Letters) selected and in sight",
             FoldersChangeScene);
FWSHOT_SCENE("FWSelect", "zone wizard, select page: a new zone, two zones exist", SelectScene);
FWSHOT_SCENE("FWDir", "zone wizard, folders page: the documents folder ticked", FoldersScene);
FWSHOT_SCENE("FWType", "zone wizard, types page: the default types of the file system ticked", TypesScene);
FWSHOT_SCENE("FWstat", "zone wizard, statistics page after the preview of seven documents", StatsScene);
FWSHOT_SCENE("FWCreate", "zone wizard, create page before Create", CreateScene);
FWSHOT_SCENE("FPSZ", "simple wizard, places page over the installation's places file", PlacesScene);
FWSHOT_SCENE("FWProcess", "simple wizard, process page after 57 documents", ProcessScene);
FWSHOT_SCENE("FWProcess.End", "simple wizard, the end of the first zone's run: 406 added, 20 not read", ProcessEndScene);

// QXWizControl: the zone wizard's controller. It holds the working copy of
// the zone being made or changed (name, folder, include and exclude places,
// data sources and types, preview counts), makes the seven pages on the
// first Start and switches between them. The classic pages are select,
// folders, types, statistics and create; the simple wizard is the places
// page and then the process page. One page is visible at a time; each page
// hides itself and asks the controller for the next one (WizSwitch gives
// the table).
//
// The facade makes one (QXUIParts::MakeWizard), sets ServerName and
// SubjectArea, and SimpleMode before each Start. Everything runs on the GUI
// thread. Previews and index runs pump events, so a page's button can act in
// the middle of a run: it only stops the run and switches pages. A new run
// (a page's, or Start) begins only while the data module is idle; otherwise
// it waits until the running one has returned.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Recs.h"
#include "core/Qxtext.h"
#include "shell/Qxuiparts.h"
#include "wizard/Qxwizrules.h"

class QDialog;
class QWidget;
class QXDataModule;
class QXDataSources;
class TFWCreate;
class TFWDir;
class TFWProcess;
class TFWSelect;
class TFWType;
class TFWstat;
class TFPSZ;

class QXWizControl : public QXZoneWizard {
 public:
  // data_module: the engine the wizard drives (not owned; outlives the
  // controller).
  explicit QXWizControl(QXDataModule* data_module);
  // Frees the pages.
  ~QXWizControl() override;
  QXWizControl(const QXWizControl&) = delete;
  QXWizControl& operator=(const QXWizControl&) = delete;

  // Opens the wizard (see QXZoneWizard). Ignored while it is open or an
  // opening waits; waits itself while the data module runs.
  void Start(const std::string& name, QXRecBlock* defaults) override;
  bool IsOpen() const override { return Running || start_pending_; }
  // Closes the wizard: code 13 to the main window, Name emptied, Running
  // cleared. Nothing when it is not open, so a run that ends after its page
  // was stopped does not report the closing twice.
  void Finish();
  // Shows a page by number (kWiz...Page): the statistics page then previews,
  // the process page then runs.
  void ShowPage(int number);
  // Applies a row of the switching table for the page (number) that shows
  // page; answers the row. Rows with a run are applied by the page itself.
  QXWizStep Switch(int number, QDialog* page, QXWizEvent event, bool running = false);

  void SavePosition(QWidget* page);
  // Moves the page to the remembered position; centres it on the screen
  // while none is remembered.
  void RestorePosition(QWidget* page);
  // Loads the working copy for the select page's name (new zone: the default
  // places and AppDBPath; existing zone: its places and folder). True.
  bool ApplySelection(const std::string& name);
  bool LoadZone(const std::string& name);
  // name, else name + " 1", name + " 2" ... not taken by a zone (case
  // ignored).
  std::string UniqueZoneName(const std::string& name) const;
  // Appends every zone's name in the data module's order.
  void GetZoneNames(QXStrings& list) const;
  // Sources refreshed from the pages (the places page's sources in simple
  // mode, the types page's chosen types otherwise).
  QXDataSources& CollectSources();
  // Writes the types chosen on the types page into the zone's own
  // database.ini: for a name, into the folder of the zone the data module
  // knows by that name; for an empty name, into the working copy's Folder
  // (an existing zone's own folder).
  void SaveChosenTypes(const std::string& name);

  // The data module is idle and no page run is going.
  bool EngineIdle() const;
  // Runs fn now when EngineIdle, else as soon as it is.
  void WhenIdle(std::function<void()> fn);
  // Held by a page while its run (preview or creation) lasts.
  class RunScope {
   public:
    explicit RunScope(QXWizControl& wc) : wc_(wc) { ++wc_.runs_; }
    ~RunScope() { --wc_.runs_; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    QXWizControl& wc_;
  };

  QXDataModule* DataModule() const { return data_module_; }
  // The pages (null before the first Start).
  TFWSelect* SelectPage() const { return select_; }
  TFWDir* FoldersPage() const { return folders_; }
  TFWType* TypesPage() const { return types_; }
  TFWstat* StatsPage() const { return stats_; }
  TFWCreate* CreatePage() const { return create_; }
  TFPSZ* PlacesPage() const { return places_; }
  TFWProcess* ProcessPage() const { return process_; }
  // A page destroyed by someone else (the screenshot tool) is forgotten.
  void PageGone(QDialog* page);
  QDialog* Page(int number) const;
  // The visible page, or null.
  QDialog* VisiblePage() const;
  // How the statistics page finds out about the index folder's file system
  // (tests give a fake answer).
  QXVolumeQuery VolumeQuery;

  // The working copy.
  std::unique_ptr<QXDataSources> Sources;
  int Top = 0, Left = 0;
  bool PositionSaved = false;
  std::string Name;
  // A new zone: the parent folder of its own folder; an existing zone: its
  // own folder.
  std::string Folder;
  QXRecBlock Include{"DescInclude"};
  QXRecBlock Exclude{"DescExclude"};
  QXRecBlock* DefaultInclude = nullptr;
  // The places page handed over to the classic pages (its classic box).
  bool FromPlacesPage = false;
  bool IsNew = false;
  bool Changed = false;
  bool PagesCreated = false;
  int32_t DocumentCount = 0;
  int64_t DocumentBytes = 0;
  int64_t IndexEstimate = 0;
  bool Running = false;

 private:
  void DoStart(const std::string& name, QXRecBlock* defaults);
  void CreatePages();
  void Notify(int code);

  QXDataModule* data_module_;
  int runs_ = 0;
  bool start_pending_ = false;
  // Context of the queued calls: they die with the controller.
  std::unique_ptr<QObject> queue_;
  // Owned; made by the first Start.
  TFWCreate* create_ = nullptr;
  TFWType* types_ = nullptr;
  TFWDir* folders_ = nullptr;
  TFWSelect* select_ = nullptr;
  TFWstat* stats_ = nullptr;
  TFPSZ* places_ = nullptr;
  TFWProcess* process_ = nullptr;
};

// The wizard for the facade's QXUIParts::MakeWizard: a controller over the
// program's data module (TheDataModule, made just before).
std::unique_ptr<QXZoneWizard> MakeZoneWizard();

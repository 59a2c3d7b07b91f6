/*
 * Drives the zone wizard: it owns seven page dialogs, made together on the first opening, and the
 * working copy they edit (Name, Include, Exclude, Folder, Sources). Start opens the wizard at once
 * when the engine is idle, else queues DoStart through WhenIdle, whose timer retries are tied to
 * queue_. Pages report their buttons to Switch, which applies the step WizSwitch returns: flags,
 * saved position, simple or classic mode, which page shows and hides, and Finish. SimpleMode
 * decides whether the places page or the classic select, types and folders pages may show.
 */
#include "wizard/Qxwizcontrol.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "dsui/Qxdirtreeview.h"
#include "dsui/Qxdsmanager.h"
#include "shell/Qxuiform.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "winbase/Qxpump.h"

namespace {
// How often a waiting run looks whether the engine is idle.
constexpr int kIdlePollMs = 50;

template <class Page>
void DeletePage(Page*& page) {
  Page* p = page;
  page = nullptr;
  delete p;
}
}  // namespace

QXWizControl::QXWizControl(QXDataModule* data_module)
    : Sources(std::make_unique<QXDataSources>(std::string())),
      data_module_(data_module),
      queue_(std::make_unique<QObject>()) {}

QXWizControl::~QXWizControl() {
  // Queued calls die with their context, before the pages they reach.
  queue_.reset();
  if (data_module_ && runs_ > 0) data_module_->OnProgress = nullptr;
  // Each pointer is cleared before its page goes, so PageGone finds
  // nothing.
  DeletePage(create_);
  DeletePage(types_);
  DeletePage(folders_);
  DeletePage(select_);
  DeletePage(stats_);
  DeletePage(places_);
  DeletePage(process_);
}

// Each member is tested on its own; a page that is none of them changes nothing.
void QXWizControl::PageGone(QDialog* page) {
  if (page == create_) create_ = nullptr;
  if (page == types_) types_ = nullptr;
  if (page == folders_) folders_ = nullptr;
  if (page == select_) select_ = nullptr;
  if (page == stats_) stats_ = nullptr;
  if (page == places_) places_ = nullptr;
  if (page == process_) process_ = nullptr;
}

std::unique_ptr<QXZoneWizard> MakeZoneWizard() { return std::make_unique<QXWizControl>(TheDataModule); }

// ---------------------------------------------------------------------------
// Opening and closing

void QXWizControl::Start(const std::string& name, QXRecBlock* defaults) {
  // A Start while the wizard is open, or while a deferred start waits, is ignored.
  if (Running || start_pending_) return;
  WasOpened = true;
  if (!EngineIdle()) {
    // A run of an earlier opening still ends: the wizard opens after it.
    start_pending_ = true;
    // The defaults pointer is kept across the wait, so its block must outlive the deferred start.
    WhenIdle([this, name, defaults] {
      start_pending_ = false;
      if (!Running) DoStart(name, defaults);
    });
    return;
  }
  DoStart(name, defaults);
}

void QXWizControl::DoStart(const std::string& name, QXRecBlock* defaults) {
  StopRequested = false;
  Changed = true;
  WasOpened = true;
  Name = name;
  IsNew = name.empty();
  DefaultInclude = defaults;
  FromPlacesPage = false;
  if (!PagesCreated) CreatePages();
  Notify(kEventWizardOpened);
  Include.Clear();
  Exclude.Clear();
  Folder = AppDBPath;
  DocumentCount = 0;
  DocumentBytes = 0;
  IndexEstimate = 0;
  if (folders_) folders_->Tree()->Clear();
  if (types_) types_->Manager()->SetSource(std::string());
  Running = true;
  // Name is left empty so that the places page's Next (ApplyPlaces) names the zone after the
  // ticked places, joined by "+".
  if (SimpleMode && IsNew) {
    Name.clear();
    ShowPage(kWizPlacesPage);
  } else {
    ShowPage(kWizSelectPage);
    // The select page's show handler cleared it; the first Next there must
    // load the working copy.
    Changed = true;
  }
}

void QXWizControl::CreatePages() {
  create_ = new TFWCreate(this);
  types_ = new TFWType(this);
  folders_ = new TFWDir(this);
  select_ = new TFWSelect(this);
  stats_ = new TFWstat(this);
  places_ = new TFPSZ(this);
  process_ = new TFWProcess(this);
  PagesCreated = true;
}

void QXWizControl::Finish() {
  if (!Running) return;
  Notify(kEventWizardClosed);
  Name.clear();
  Running = false;
}

void QXWizControl::Notify(int code) {
  if (data_module_ && data_module_->OnNotify) data_module_->OnNotify(code, nullptr);
}

// ---------------------------------------------------------------------------
// Pages

QDialog* QXWizControl::Page(int number) const {
  switch (number) {
    case kWizSelectPage:
      return select_;
    case kWizTypesPage:
      return types_;
    case kWizFoldersPage:
      return folders_;
    case kWizStatsPage:
      return stats_;
    case kWizCreatePage:
      return create_;
    case kWizPlacesPage:
      return places_;
    case kWizProcessPage:
      return process_;
    default:
      return nullptr;
  }
}

QDialog* QXWizControl::VisiblePage() const {
  for (int n : {kWizSelectPage, kWizTypesPage, kWizFoldersPage, kWizStatsPage, kWizCreatePage, kWizPlacesPage,
                kWizProcessPage})
    if (QDialog* p = Page(n); p && p->isVisible()) return p;
  return nullptr;
}

void QXWizControl::ShowPage(int number) {
  QDialog* page = Page(number);
  bool shown = false;
  // The classic pages show only outside simple mode and the places page only in it; a page kept
  // hidden still gets the message pump below.
  switch (number) {
    case kWizSelectPage:
    case kWizTypesPage:
    case kWizFoldersPage:
      shown = !SimpleMode;
      break;
    case kWizPlacesPage:
      shown = SimpleMode;
      break;
    default:
      shown = true;
  }
  if (page && shown) {
    page->show();
    page->raise();
    page->activateWindow();
    // Showing the statistics page starts its preview, and showing the process page starts creating
    // at once.
    if (number == kWizStatsPage && stats_) stats_->RunPreview();
    if (number == kWizProcessPage && process_) process_->bbCreateClick();
  }
  PumpWindowMessages();
}

QXWizStep QXWizControl::Switch(int number, QDialog* page, QXWizEvent event, bool running) {
  const QXWizStep s = WizSwitch(number, event, running);
  // An unknown step changes no state.
  if (!s.known) return s;
  if (s.stop) StopRequested = true;
  if (s.changed) Changed = true;
  if (s.save_position && page) SavePosition(page);
  // -1 keeps the mode; 0 sets classic and 1 sets simple.
  if (s.simple_mode >= 0) SimpleMode = s.simple_mode == 1;
  // With show_first the next page appears before the current one hides; otherwise the current one
  // hides first. Finish comes after either.
  if (s.show_first && s.next_page) {
    ShowPage(s.next_page);
    if (s.close && page) page->hide();
  } else {
    if (s.close && page) page->hide();
    if (s.next_page) ShowPage(s.next_page);
  }
  if (s.finish) Finish();
  return s;
}

void QXWizControl::SavePosition(QWidget* page) {
  Top = page->y();
  Left = page->x();
  PositionSaved = true;
}

void QXWizControl::RestorePosition(QWidget* page) {
  if (PositionSaved) {
    page->move(Left, Top);
    return;
  }
  // Without a saved place the page is centred on the primary screen: an area centred at (960, 520)
  // and a 480x400 page give (720, 320). With no screen the page stays where it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    page->move(area.center() - QPoint(page->width() / 2, page->height() / 2));
  }
}

// ---------------------------------------------------------------------------
// The working copy

bool QXWizControl::ApplySelection(const std::string& name) {
  if (IsNew) {
    // Reached from the places page, a new zone holds the places ticked there
    // (and then in the folder tree), no default place beside them.
    if (!FromPlacesPage) {
      // Coming from the places page keeps the Include and Exclude that ApplyPlaces filled;
      // otherwise they restart from the default block, if there is one.
      Include.Clear();
      Exclude.Clear();
      if (DefaultInclude) Include.AppendCopies(*DefaultInclude);
    }
    Folder = AppDBPath;
  } else {
    LoadZone(name);
  }
  Name = name;
  return true;
}

bool QXWizControl::LoadZone(const std::string& name) {
  Include.Clear();
  Exclude.Clear();
  // Without a data module, Include and Exclude stay empty and Folder keeps its value.
  if (data_module_) data_module_->GetZoneDescriptors(name, Include, Exclude, Folder);
  return true;
}

std::string QXWizControl::UniqueZoneName(const std::string& name) const {
  QXStrings names;
  GetZoneNames(names);
  return MakeUniqueName(names, name);
}

void QXWizControl::GetZoneNames(QXStrings& list) const {
  // Names are appended; the list is not emptied first.
  if (!data_module_ || !data_module_->Zones) return;
  for (const QXDataBase* zone : *data_module_->Zones)
    if (zone) list.push_back(zone->Name);
}

QXDataSources& QXWizControl::CollectSources() {
  // Before the pages exist, Sources comes back as it is; in simple mode it copies the places
  // page's sources, in classic mode the types page's selection.
  if (!PagesCreated) return *Sources;
  if (SimpleMode) {
    if (places_) Sources->Assign(places_->Sources());
  } else if (types_) {
    types_->Manager()->CopySelectionTo(*Sources);
  }
  return *Sources;
}

void QXWizControl::SaveChosenTypes(const std::string& name) {
  if (!types_) return;
  QXDSManager* m = types_->Manager();
  // The ticked types join the selection first (the types page empties it
  // whenever it is shown).
  if (PagesCreated && !SimpleMode) m->CopySelectionTo(*Sources);
  // Into the zone's own folder: where the data module made the zone (the
  // index folder may have been changed on the statistics page), or an
  // existing zone's folder.
  if (!name.empty()) {
    const QXDbStat* info = data_module_ ? data_module_->GetZoneInfo(name) : nullptr;
    // For example, a zone "Mail" with no info from the data module is saved under AppDBPath joined
    // with ZoneFolderName("Mail").
    m->SetSourceText(info ? info->Path : plat::path::Join(AppDBPath, ZoneFolderName(name)));
  } else {
    m->SetSourceText(Folder);
  }
  if (PagesCreated) m->Save();
}

// ---------------------------------------------------------------------------
// Runs one at a time

bool QXWizControl::EngineIdle() const {
  // A counted run makes the engine busy whatever the data module says; otherwise, with no data
  // module, it counts as idle.
  if (runs_ > 0) return false;
  return !data_module_ || (!data_module_->Busy() && data_module_->Mode == kModeIdle);
}

void QXWizControl::WhenIdle(std::function<void()> fn) {
  if (EngineIdle()) {
    fn();
    return;
  }
  // Re-checks every 50 ms, moving fn along each time. The timer's context is queue_, so the
  // destructor resetting it drops any waiting call. If the engine stays busy for 120 ms, fn runs
  // at the third check, about 150 ms in.
  QTimer::singleShot(kIdlePollMs, queue_.get(), [this, fn = std::move(fn)]() mutable { WhenIdle(std::move(fn)); });
}

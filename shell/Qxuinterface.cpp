#include "shell/Qxuinterface.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <mutex>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxkernel.h"
#include "core/Qxlog.h"
#include "core/Qxstatus.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxzonestatus.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/ui.h"
#include "search/Qxresults.h"
#include "search/Qxzonewriter.h"
#include "shell/Qxuiform.h"
#include "winbase/Browserflags.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"

QXUInterface* UInterface = nullptr;
QXZoneWizard* WizControl = nullptr;
QXDateTime ProgramStartTime = 0;

std::string HistoryKey() { return AppRegistryPath() + "\\Config\\History"; }

void ApplyDebugSwitches(const QStringList& arguments) {
  DebugFailedFiles = false;
  DebugDescList = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!a.startsWith('/')) continue;
    const QString word = a.mid(1);
    if (word.compare("DEBUG_FAILED_FILES", Qt::CaseInsensitive) == 0) DebugFailedFiles = true;
    if (word.compare("DEBUG_DESCLIST", Qt::CaseInsensitive) == 0) DebugDescList = true;
  }
}

// ---------------------------------------------------------------------------
// Life

QXUInterface::QXUInterface(QXUIForm* main_window, int mode, QXUIParts parts)
    : Mode(mode), main_window_(main_window), parts_(std::move(parts)) {
  TheDataModule = nullptr;
  WizControl = nullptr;
  SetStatus(1);
  Busy = true;
  // The switches are read before the data module exists: its constructor
  // opens QXDataModule.log when DebugDescList is set.
  ApplyDebugSwitches(QCoreApplication::arguments());
  // The deployment's vendor, product and version (the ones fwtool and the
  // installation defaults use): one settings key and zone list for all.
  data_module_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
  TheDataModule = data_module_.get();
  if (parts_.MakeWizard) wizard_ = parts_.MakeWizard();
  WizControl = wizard_.get();
  if (main_window_) data_module_->OnNotify = main_window_->NotifyCallback();
  data_module_->LookupText = [](const std::string& key) { return LookupText(key); };

  options_ = std::make_unique<QXOptions>();
  // A language chosen before the facade (the screenshot tool, tests) stays.
  if (LanguageFilePath.empty()) LanguageFilePath = LanguageFileFor(options_->DefaultLanguage);

  QXSubjectArea* area = data_module_->SubjectAreas->Find(options_->CurrentSA);
  LocalizeFieldTitles(area);
  // The sign length of the subject area's dictionary, kept to what the word
  // buffer holds.
  if (area && area->WordBreaker) {
    const int n = area->WordBreaker->MaxWordLen;
    data_module_->KeyLength = n >= 1 && n <= kMaxWordChars ? n : kMaxWordChars;
  }

  RegReadList(kHKCU, HistoryKey(), history_);

  ConfigFailed = options_->NoSettings;
  if (ConfigFailed) SetStatus(0, "Configuration failed !");

  DocumentsFolder = plat::path::UserDir("DOCUMENTS");
  LocalDataFolder = plat::path::DataHome();
  if (plat::fileio::DirExists(DocumentsFolder)) default_include_.AddDefinition(0, 0, 0, "QXFiles", DocumentsFolder);
  if (wizard_) {
    wizard_->ServerName = options_->CurrentDataServer;
    wizard_->SubjectArea = options_->CurrentSA;
  }
  // The log of an earlier run goes, unless this start wrote to it already
  // (why it took over from an instance that does not answer).
  if (!ProgramLoggedThisStart()) DeleteAppLog();
  ProgramStartTime = NowDateTime();
  Busy = false;
}

QXUInterface::~QXUInterface() {
  Busy = true;
  options_.reset();
  wizard_.reset();
  WizControl = nullptr;
  data_module_.reset();
  // A window, made on first use: it goes after the engine, as the
  // program's forms do.
  schedule_editor_.reset();
  default_include_.Clear();
  RegWriteList(kHKCU, HistoryKey(), history_);
  history_.clear();
  Busy = false;
  TheDataModule = nullptr;
}

// ---------------------------------------------------------------------------
// History

void QXUInterface::FillHistory(QXStrings& strings) const {
  strings = history_;
  strings.push_back(LookupText("CMD_CLEARLIST"));
}

void QXUInterface::AddToHistory(const std::string& text) {
  if (text == LookupText("CMD_CLEARLIST")) {
    history_.clear();
    return;
  }
  const bool known = std::any_of(history_.begin(), history_.end(),
                                 [&](const std::string& h) { return plat::EqualNoCase(h, text); });
  if (!known) history_.insert(history_.begin(), text);
  const size_t limit = static_cast<size_t>(std::max(0, options_ ? options_->HistoryLength : 0));
  if (history_.size() > limit) history_.resize(limit);
}

// ---------------------------------------------------------------------------
// Zones

void QXUInterface::GetZoneNames(QXStrings& strings) const {
  if (!data_module_) return;
  strings.clear();
  for (const QXDataBase* zone : *data_module_->Zones)
    if (zone && !zone->Name.empty()) strings.push_back(zone->Name);
}

QXDbStat* QXUInterface::GetZoneInfo(const std::string& name) const {
  return data_module_ ? data_module_->GetZoneInfo(name) : nullptr;
}

std::string QXUInterface::GetZoneHint(const std::string& name) const {
  if (!data_module_) return std::string();
  return data_module_->FormatZoneHint(name, LookupText("MAIN_HintSearchZone"));
}

int QXUInterface::GetZoneFlags(const std::string& name) const {
  return data_module_ ? data_module_->ZoneFlags(name) : 0;
}

int ZoneFlagsOf(const std::string& zone) {
  if (UInterface) return UInterface->GetZoneFlags(zone);
  return TheDataModule ? TheDataModule->ZoneFlags(zone) : 0;
}

int QXUInterface::GetProcessState() const { return data_module_ ? data_module_->Mode : 0; }

std::string QXUInterface::ProcessStateText() const {
  const int state = GetProcessState();
  if (state < 0 || state >= static_cast<int>(std::size(kStateKeys))) return std::string();
  return LookupText(kStateKeys[state]);
}

// ---------------------------------------------------------------------------
// Subject area and sorting

QXSubjectArea* QXUInterface::GetSubjectArea() const {
  if (!data_module_ || !options_) return nullptr;
  return data_module_->SubjectAreas->Find(options_->CurrentSA);
}

std::string QXUInterface::SortFieldByTitle(const std::string& title) const {
  if (const QXSubjectArea* area = GetSubjectArea())
    for (const QXRecString* field : area->Recs)
      if (field->Title == title) return field->Name;
  return title;
}

std::string QXUInterface::SortTitleByField(const std::string& name) const {
  return SortFieldTitle(GetSubjectArea(), LookupText("SORT_Relevancy"), name);
}

void QXUInterface::LocalizeFieldTitles(QXSubjectArea* area) {
  if (!area) return;
  for (QXRecString* field : area->Recs) {
    const std::string title = LookupText(field->Name + "_TITLE");
    if (!title.empty()) field->Title = title;
  }
}

// ---------------------------------------------------------------------------
// The engine-busy test

namespace {

// The zone is in use in the index engine: its own object is open, or a
// kernel connection (a search, a document frame, a run) holds a copy of it
// open.
bool ZoneInUse(const QXDataBase& zone) {
  if (zone.Opened) return true;
  if (!TheKernel) return false;
  std::lock_guard<std::recursive_mutex> lock(TheKernel->Lock);
  for (const QXConnect* c : TheKernel->Connections)
    if (c && c->DataBase && c->DataBase->Opened && c->Name == zone.Name) return true;
  return false;
}

// An operation that a zone command or closing the program must wait for.
bool OperationRunning(const QXDataModule* dm) {
  return BrowserBusy || (dm && (dm->Mode != kModeIdle || dm->Busy()));
}

}  // namespace

bool QXUInterface::EngineBusy() const { return Busy || OperationRunning(data_module_.get()); }

bool QXUInterface::CanOperate() {
  if (ConfigFailed) {
    ShowWarning(nullptr, LookupText("MSG_ERR_CONFIG"));
    return false;
  }
  if (OperationRunning(data_module_.get())) {
    ShowWarning(main_window_, LookupText("MSG_FMAREA_PROCESS"));
    return false;
  }
  if (Busy) {
    ShowWarning(main_window_, LookupText("MSG_CANT_PERFORM_OP"));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Zone commands

void QXUInterface::NewZone() {
  if (!data_module_ || !wizard_) return;
  wizard_->SimpleMode = data_module_->Zones->Count() == 0 || options_->IsSimpleWizard();
  // A further zone made with the classic wizard starts without the default
  // places, for the rest of the run.
  if (!wizard_->SimpleMode) default_include_.Clear();
  wizard_->Start(std::string(), &default_include_);
}

void QXUInterface::EditZone(const std::string& name) {
  if (!data_module_ || !wizard_ || !data_module_->Zones->Find(name)) return;
  if (!CanOperate()) return;
  wizard_->SimpleMode = false;
  wizard_->Start(name, &default_include_);
}

bool QXUInterface::EditSchedule(const std::string& name) {
  if (data_module_) data_module_->LastFailure = QXDataModule::Failure();
  QXDbStat* info = GetZoneInfo(name);
  if (!info) return false;
  if (!schedule_editor_ && parts_.MakeScheduleEditor) schedule_editor_ = parts_.MakeScheduleEditor();
  if (!schedule_editor_) return false;
  std::string schedule = info->TimeShedule;
  if (!schedule_editor_->Edit(name, schedule)) return false;
  // The editor ran modally: the zone may be gone by now.
  QXDataBase* zone = data_module_ ? data_module_->Zones->Find(name) : nullptr;
  if (!zone) return false;
  // database.ini is written under the zone's writer lock: an update under
  // way elsewhere would otherwise undo the change at its rollback.
  const std::string old = zone->Stat.TimeShedule;
  zone->Stat.TimeShedule = schedule;
  if (!data_module_->SaveZoneSettings(name)) {
    // Undone only where database.ini did not take it (not where only the
    // copy kept of it failed).
    if (!data_module_->LastFailure.AfterCommit) zone->Stat.TimeShedule = old;
    return false;
  }
  return true;
}

void QXUInterface::Stop() {
  StopRequested = true;
  // Through the engine's pump (the host's messages, after a commit).
  if (data_module_) data_module_->PumpMessages();
  else plat::ui::ProcessMessages();
}

bool QXUInterface::HasServerErrors(const std::string& name) const {
  return data_module_ && data_module_->HasServerErrors(name);
}

bool QXUInterface::UpdateZone(const std::string& name) {
  if (data_module_) data_module_->LastFailure = QXDataModule::Failure();
  if (!data_module_ || !data_module_->Zones->Find(name)) return false;
  StopRequested = false;
  // A damaged word index or record store index is built anew instead.
  if (data_module_->NeedsRebuild(name) && !RebuildZone(name)) return false;
  if (data_module_->UpdateZone(name)) return true;
  // Damage the update met on its way: the zone is built anew at once (a
  // file the disk cannot read is left as it is, with its message).
  const int met = data_module_->LastFailure.Status;
  if (StopRequested.load() || (met != kStatusDamaged && met != kStatusZoneDamaged)) return false;
  return RebuildZone(name);
}

bool QXUInterface::RebuildZone(const std::string& name) {
  if (!GetZoneInfo(name)) return false;
  // In place: a failure leaves the zone, its places and its settings as
  // they were, where dropping and creating it again could lose them.
  return data_module_->RebuildZone(name);
}

std::string QXUInterface::ZoneStatusText(int status, const std::string& zone) const {
  const bool zone_status = status >= kStatusZoneLocked && status <= kStatusZoneLast;
  const QXStatusText* row = zone_status ? FindStatusText(status) : nullptr;
  std::string text = LookupText(row ? row->Key : "MSG_ERR_OPENBASE");
  if (!IsWriteFailure(status)) return text;
  const QXDataBase* z = data_module_ ? data_module_->Zones->Find(zone) : nullptr;
  const bool after_commit = data_module_ && data_module_->LastFailure.Status == status &&
                            data_module_->LastFailure.Zone == zone && data_module_->LastFailure.AfterCommit;
  const QXUndo undo = after_commit ? QXUndo::Committed : z ? ZoneUndoState(z->Folder) : QXUndo::RolledBack;
  const char* key = undo == QXUndo::NotYet          ? "MSG_ZONE_NOT_ROLLED_BACK"
                    : undo == QXUndo::AtCommitPoint ? "MSG_ZONE_COMMIT_POINT_FAILED"
                    : undo == QXUndo::Committed     ? "MSG_ZONE_COMMITTED"
                                                    : "MSG_ZONE_ROLLED_BACK";
  return text + " " + LookupText(key);
}

std::string QXUInterface::LastFailureText() const {
  if (!data_module_ || !data_module_->LastFailure.Status) return std::string();
  return ZoneStatusText(data_module_->LastFailure.Status, data_module_->LastFailure.Zone);
}

bool QXUInterface::DeleteZone(const std::string& name, bool quiet) {
  if (!data_module_) return false;
  data_module_->LastFailure = QXDataModule::Failure();
  const QXDataBase* zone = data_module_->Zones->Find(name);
  if (!zone) return false;
  if (ZoneInUse(*zone)) {
    if (!quiet) ShowWarning(main_window_, LookupText("MSG_FMAREA_DELETE"));
    return false;
  }
  // The wizard's pages work on a zone by its name until they close.
  if (WizardOpen()) {
    if (!quiet) ShowWarning(main_window_, LookupText("MSG_FMAREA_WIZARD"));
    return false;
  }
  if (!quiet && !ConfirmBox(main_window_, LookupText("MSG_FAREA_DELETE_CONFIRM") + " " + name + "?")) return false;
  data_module_->PumpMessages();
  return data_module_->DropBase(name) == 1;
}

bool QXUInterface::ReloadZoneList() {
  if (!data_module_ || EngineBusy()) return false;
  return data_module_->ReloadZoneList() > 0;
}

std::string QXUInterface::RefusalText() const {
  if (!data_module_) return std::string();
  const int status = data_module_->LastFailure.Status;
  if (status == 0 || status == QR_CANCELLED) return std::string();
  return LastFailureText();
}

void QXUInterface::LogRefusal(const std::string& name) const {
  const QXDataBase* zone = data_module_ ? data_module_->Zones->Find(name) : nullptr;
  const int status = data_module_ ? data_module_->LastFailure.Status : 0;
  if (!zone || status == 0 || status == QR_CANCELLED) return;
  QXLog(plat::path::Join(zone->Folder, "database.log"), QXLog::kTimeStamped)
      .Write("[Error] scheduled update refused: " + DescribeZoneFailure(status, name));
}

int QXUInterface::RunCommand(const std::string&) { return 0; }

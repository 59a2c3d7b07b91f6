#include "search/Qxdatamodule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/Qxapp.h"
#include "core/Qxdblog.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Qxzonestatus.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "search/Qxgds.h"
#include "search/Qxholders.h"
#include "search/Qxlistahead.h"
#include "search/Qxzonewriter.h"

QXKernel* TheKernel = nullptr;
QXDataModule* TheDataModule = nullptr;
std::atomic<bool> StopRequested{false};
bool DebugFailedFiles = false;
bool DebugDescList = false;

namespace {

// The length of document signs for a subject area: its dictionary's
// MaxWordLen, or the word breaker's own limit when the dictionary gives
// none, so a sign is never cut to nothing.
int KeyLengthOf(const QXSubjectArea* area) {
  const int n = area && area->WordBreaker ? area->WordBreaker->MaxWordLen : 0;
  return n >= 1 && n <= kMaxWordChars ? n : kMaxWordChars;
}

// Marks a call into the program's code (pumped messages, event handlers).
class OutsideCall {
 public:
  explicit OutsideCall(std::atomic<int>& depth) : depth_(depth) { ++depth_; }
  ~OutsideCall() { --depth_; }

 private:
  std::atomic<int>& depth_;
};

}  // namespace

std::string FailedFilesLogPath() { return plat::path::Join(plat::path::StateDir(), "FailedFiles.log"); }
std::string DataModuleLogPath() { return plat::path::Join(plat::path::StateDir(), "QXDataModule.log"); }
std::string DescListPath() { return plat::path::Join(plat::path::StateDir(), "DescList.txt"); }

void AppendFailedFile(const std::string& text) {
  if (!DebugFailedFiles) return;
  QXLog(FailedFilesLogPath(), QXLog::kTimeStamped).Write(text);
}

std::string DefaultZonesFolder() { return plat::path::Join(plat::path::DataHome(), "fernwhistle/zones"); }

// ---------------------------------------------------------------------------
// Life

QXDataModule::QXDataModule(const std::string& config, bool cpu_sampler) : Config(config) {
  // The settings read here are read as of one moment: each file is checked
  // once, not at each value.
  plat::fileio::SettingsBurst settings;
  kernel_ = std::make_unique<QXKernel>(config);
  TheKernel = kernel_.get();
  kernel_->SetProgressCallback(
      [this](int32_t start, int32_t code, int32_t counter, int32_t now) { return KernelIdle(start, code, counter, now); });
  Stat = std::make_unique<QXDbStat>();
  Zones = &kernel_->DataBases;
  SubjectAreas = &kernel_->SubjectAreas;
  // New zones go to the user's data folder unless the settings name one.
  if (AppDBPath.empty()) AppDBPath = RegReadString(AppRootKey, AppRegistryPath(), "DBPath");
  if (AppDBPath.empty()) AppDBPath = DefaultZonesFolder();
  DataSources = std::make_unique<QXDataSources>(std::string());
  KeyLength = KeyLengthOf(SubjectAreas->Find(DefaultZoneSubjectArea()));
  // The last run's list goes; a missing state folder is not made for that.
  std::remove(plat::path::Join(plat::path::StateDirPath(), "FailedFiles.log").c_str());
  if (cpu_sampler) Workload = std::make_unique<QXWorkload>(1, 5, 60);
  if (const char* every = std::getenv("FW_COMMIT_EVERY")) {
    const int n = std::atoi(every);
    if (n > 0) {
      CommitDocs = n;
      CommitMs = 0;
    }
  }
  if (DebugDescList) {
    Log = std::make_unique<QXLog>(DataModuleLogPath(), QXLog::kTimeStamped);
    Log->Write("Starting QXDataModule");
  }
  // The desktop-search bridge's sources, so the program can create or drop
  // its zone at start.
  RegisterGdsSources();
}

QXDataModule::~QXDataModule() {
  if (Log) Log->Write("Trying to stop QXDataModule ...");
  Workload.reset();
  Stat.reset();
  SeenIds.Clear();
  PreviewList.clear();
  PreviewSizes.clear();
  // The kernel writes the zone list back to the registry.
  kernel_.reset();
  TheKernel = nullptr;
  DataSources.reset();
  if (Log) Log->Write("QXDataModule stopped ok.");
  Log.reset();
  if (TheDataModule == this) TheDataModule = nullptr;
}

// ---------------------------------------------------------------------------
// Nesting guard

QXDataModule::ZoneOperation::ZoneOperation(QXDataModule& dm)
    : dm_(dm), refused_(dm.running_.load() > 0 && dm.outside_.load() > 0) {
  if (refused_) return;
  // An operation that is not part of another one starts with no failure.
  if (++dm_.running_ == 1) {
    dm_.LastFailure = Failure();
    dm_.MarkFileFailures();
  }
}

QXDataModule::ZoneOperation::~ZoneOperation() {
  if (!refused_) --dm_.running_;
}

void QXDataModule::PumpMessages() {
  PumpMessagesWith([] { plat::ui::ProcessMessages(); });
}

void QXDataModule::PumpWindowMessages(const std::function<void()>& run) {
  if (InTransaction() &&
      std::chrono::steady_clock::now() - last_pump_ < std::chrono::milliseconds(kWindowPumpMs))
    return;
  PumpMessagesWith(run);
}

bool QXDataModule::InTransaction() const {
  for (const QXZoneWriter* w : Writers)
    if (w->InTransaction()) return true;
  return false;
}

void QXDataModule::PumpMessagesWith(const std::function<void()>& run) {
  if (pump_held_ || rolling_back_) return;
  for (QXZoneWriter* w : Writers)
    if (w->InTransaction())
      if (const int r = w->Commit(w->Connection()); r != QR_OK && pump_failure_ == 0) pump_failure_ = r;
  last_pump_ = std::chrono::steady_clock::now();
  OutsideCall call(outside_);
  if (run) run();
}

// ---------------------------------------------------------------------------
// Zones

bool QXDataModule::CreateBase(const std::string& name, const std::string& folder, const std::string& title,
                              const std::string& server, const std::string& subject_area, bool replace,
                              const QXRecBlock* include, const QXRecBlock* exclude, QXDataSources* types) {
  ZoneOperation op(*this);
  if (op.Refused()) return false;
  const std::string parent = folder.empty() ? AppDBPath : folder;
  QXSubjectArea* area = SubjectAreas->Find(subject_area);
  if (!area) return false;
  // A folder that is there already may be a zone someone writes, or the
  // store and word index of a zone that lost its database.ini: it is never
  // emptied unasked. A new one is made first and held (its writer's lock)
  // while the zone is made in it, so that two creations of one zone at the
  // same time never both make it.
  const std::string zone_folder = IsValidZoneName(name) ? plat::path::Join(parent, ZoneFolderName(name)) : std::string();
  QXWriterScope writer(*this, zone_folder);
  bool made_folder = false;
  if (!zone_folder.empty() && !plat::fileio::DirExists(zone_folder) && plat::path::IsAbsolute(zone_folder) &&
      plat::fileio::MakeDirs(parent, 0700) == plat::fileio::IoStatus::Ok)
    made_folder = mkdir(zone_folder.c_str(), 0700) == 0;
  if (!zone_folder.empty() && plat::fileio::DirExists(zone_folder)) {
    if (const int r = writer.Acquire(); r != QR_OK) {
      NoteFailure(r, name);
      return false;
    }
    if (FolderHoldsZone(zone_folder)) {
      if (!replace) {
        NoteFailure(kStatusZoneOrphanFiles, name, plat::fileio::FileExists(plat::path::Join(zone_folder, "database.ini"))
                                                      ? "database.ini"
                                                      : std::string());
        return false;
      }
      // Its locks stay: this creation holds the writer's one.
      if (!RemoveZoneFiles(zone_folder, true)) return false;
      // The zone listed for that folder (one that had lost its settings)
      // is the one made anew.
      for (int i = Zones->Count() - 1; i >= 0; --i)
        if (plat::path::Normalize(Zones->Items(i)->Folder) == plat::path::Normalize(zone_folder)) Zones->Delete(i);
    }
  }
  KeyLength = KeyLengthOf(area);
  bool created = false;
  {
    const QXConnectionHolder conn(*kernel_, kernel_->Connect("Kernel"));
    if (conn) {
      QXCommandText cmd;
      BuildKernelCommand(kKindCreateBase, name, parent, title, cmd);
      cmd.Values[3] = server;
      cmd.Values[4] = subject_area;
      created = kernel_->ExecSQL(conn.get(), cmd.Text, cmd.Values) == 1;
      // Why the kernel refused, where it says (a folder or database.ini not
      // made, the zone list not written).
      const int why = kernel_->GetConnectionStatus(conn.get());
      if (!created && why != QR_OK && why != QR_FAILED)
        NoteFailure(why, name,
                    IsWriteFailure(why) ? "the zone list in " + plat::reg::RootFile(AppRootKey) + " (the zone is not made)"
                                        : std::string());
    }
  }
  if (!created) {
    // The folder made for the lock goes again, unless the zone's files
    // stayed in it.
    if (made_folder && !FolderHoldsZone(zone_folder) && RemoveZoneFiles(zone_folder)) rmdir(zone_folder.c_str());
    return false;
  }
  // A new zone's log starts empty.
  QXDBLog(kernel_.get(), name).Clear();
  RecordDictionary(name);
  // Its types and places while the folder is still held: a creation that
  // comes later finds the zone whole.
  bool whole = true;
  if (types && !types->SaveSelectionToZone(GetZoneInfo(name)->Path)) {
    NoteWriteFailure(kStatusWriteFailed, name, plat::path::Join(GetZoneInfo(name)->Path, "database.ini"));
    LastFailure.AfterCommit = true;
    whole = false;
  }
  if (whole && (include || exclude)) {
    const QXRecBlock none_in("DescInclude"), none_ex("DescExclude");
    whole = SetZoneDescriptors(name, include ? *include : none_in, exclude ? *exclude : none_ex, std::string()) == 1;
    if (!whole && LastFailure.Status) LastFailure.AfterCommit = true;
  }
  if (OnNotify) {
    QXDbStat stat;
    stat.Name = name;
    OutsideCall call(outside_);
    OnNotify(kEventZoneCreated, &stat);
  }
  return whole;
}

std::string QXDataModule::ZoneFolderFor(const std::string& name, const std::string& folder) const {
  if (!IsValidZoneName(name)) return std::string();
  const std::string parent = folder.empty() ? AppDBPath : folder;
  const std::string made = plat::path::Join(parent, ZoneFolderName(name));
  if (plat::fileio::DirExists(made)) return made;
  const std::string own = plat::path::Join(parent, name);
  return plat::fileio::DirExists(own) ? own : made;
}

namespace {
// The set of a list's places (a folder as its normalised path).
std::set<std::string> PlaceSet(const QXRecBlock& places) {
  std::set<std::string> set;
  for (const QXRecString* p : places) {
    if (!p) continue;
    const std::string where = plat::path::IsAbsolute(p->Title) ? plat::path::Normalize(p->Title) : p->Title;
    set.insert(p->Name + "|" + where);
  }
  return set;
}
}  // namespace

QXDataModule::Adopted QXDataModule::AdoptZone(const std::string& name, const std::string& folder,
                                              const QXRecBlock* include, std::vector<std::string>* kept_places) {
  ZoneOperation op(*this);
  if (op.Refused() || !IsValidZoneName(name)) return Adopted::kFailed;
  const std::string zone_folder = ZoneFolderFor(name, folder);
  if (!plat::fileio::DirExists(zone_folder)) return Adopted::kNoZone;
  QXWriterScope writer(*this, zone_folder);
  if (const int r = writer.Acquire(); r != 1) {
    NoteFailure(r, name);
    return Adopted::kFailed;
  }
  const std::string ini = plat::path::Join(zone_folder, "database.ini");
  // Every creation or adoption of the folder lists it while it holds the
  // folder's lock, as this one does now: a zone listed already was made
  // (or listed again) by another process since this one read the list.
  if (kernel_->KeepsZoneList() && DataBaseListHolds(ini, AppRootKey)) return Adopted::kListedMeanwhile;
  if (include) {
    QXDataBase found;
    found.Load(ini);
    if (found.Name == name && PlaceSet(found.DescInclude) != PlaceSet(*include)) {
      if (kept_places)
        for (const QXRecString* p : found.DescInclude) kept_places->push_back(p->Title);
      return Adopted::kOtherPlaces;
    }
  }
  const int r = kernel_->AdoptBase(name, ini);
  if (r != 1) {
    if (r == 0) return Adopted::kNoZone;
    NoteFailure(r, name);
    return Adopted::kFailed;
  }
  if (OnNotify) {
    QXDbStat stat;
    stat.Name = name;
    OutsideCall call(outside_);
    OnNotify(kEventZoneCreated, &stat);
  }
  return Adopted::kListed;
}

namespace {
constexpr const char* kDictionarySection = "Dictionary";
constexpr const char* kFingerprintKey = "Fingerprint";
}  // namespace

bool QXDataModule::RecordDictionary(const std::string& name) {
  const QXDataBase* zone = Zones->Find(name);
  const QXSubjectArea* area = zone ? SubjectAreas->Find(zone->SubjectAreaName) : nullptr;
  if (!area || !area->WordBreaker) return false;
  return IniWriteString(zone->IniPath, kDictionarySection, kFingerprintKey, area->WordBreaker->Fingerprint()) == 1;
}

bool QXDataModule::DictionaryChanged(const std::string& name) {
  const QXDataBase* zone = Zones->Find(name);
  const QXSubjectArea* area = zone ? SubjectAreas->Find(zone->SubjectAreaName) : nullptr;
  if (!area || !area->WordBreaker) return false;
  const std::string recorded = IniReadString(zone->IniPath, kDictionarySection, kFingerprintKey);
  if (!recorded.empty()) return recorded != area->WordBreaker->Fingerprint();
  // Built before zones recorded their dictionary: what it holds was cut
  // with settings nobody knows.
  bool stored = false;
  {
    const QXConnectionHolder conn(*kernel_, kernel_->Connect(name));
    if (!conn) return false;
    const QXSetHolder count(*this, KernelCommand(kKindStoreCount, conn.get()).Set);
    stored = count && count->Result > 0;
  }
  if (!stored) RecordDictionary(name);
  return stored;
}

int QXDataModule::ReloadZoneList() {
  if (Busy() || Mode != kModeIdle) return 0;
  return kernel_->ReloadZoneList();
}

int QXDataModule::DropBase(const std::string& name) {
  ZoneOperation op(*this);
  if (op.Refused()) return 0;
  // Nobody may write the zone while its files go.
  const QXDataBase* zone = Zones->Find(name);
  QXWriterScope writer(*this, zone ? zone->Folder : std::string());
  if (zone && plat::fileio::DirExists(zone->Folder)) {
    if (const int r = writer.Acquire(); r != QR_OK) {
      NoteFailure(r, name);
      return 0;
    }
  }
  const QXConnectionHolder conn(*kernel_, kernel_->Connect("Kernel"));
  if (!conn) return 0;
  int result = 0;
  const int status = KernelCommand(kKindDropBase, conn.get(), name).Status;
  // The zone list could not be written: the zone stays, listed, with its
  // files.
  if (IsWriteFailure(status))
    NoteFailure(status, name, "the zone list in " + plat::reg::RootFile(AppRootKey) + " (the zone is not dropped)");
  if (status == 1) {
    result = 1;
    if (OnNotify) {
      QXDbStat stat;
      stat.Name = name;
      OutsideCall call(outside_);
      OnNotify(kEventZoneDropped, &stat);
    }
  }
  return result;
}

QXDbStat* QXDataModule::GetZoneInfo(const std::string& name) const {
  QXDataBase* zone = Zones->Find(name);
  return zone ? &zone->Stat : nullptr;
}

int QXDataModule::ZoneFlags(const std::string& name) const {
  const QXDataBase* zone = Zones ? Zones->Find(name) : nullptr;
  return zone ? zone->Flags : 0;
}

int QXDataModule::SaveZoneStatistics(const std::string& name, const QXDbStat& stat) {
  ZoneOperation op(*this);
  if (op.Refused()) return QR_FAILED;
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return QR_FAILED;
  // Inside a run this is part of its last commit; alone, it waits for no
  // writer but takes the writer's lock like one.
  QXWriterScope writer(*this, zone->Folder);
  if (const int r = writer.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return r;
  }
  errno = 0;
  if (zone->UpdateStatistics(stat)) return 1;
  const int status = StatusFromWriteError(errno ? errno : EIO);
  NoteWriteFailure(status, name, zone->IniPath);
  return status;
}

bool QXDataModule::SaveZoneSettings(const std::string& name) {
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return false;
  QXWriterScope writer(*this, zone->Folder);
  if (const int r = writer.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return false;
  }
  if (!zone->Write()) return false;
  // database.ini holds the change; a copy of it that could not be kept is a
  // failure all the same (a rebuild would take the older one).
  if (KeepSettings(name) != 1) {
    LastFailure.AfterCommit = true;
    return false;
  }
  return true;
}

int QXDataModule::KeepSettings(const std::string& name, QXZoneWriter* writer) {
  const QXDataBase* zone = Zones->Find(name);
  std::string text;
  // Settings whose place names a source that is not there are not kept
  // over a copy that names the one that is (PlaceSourceDamage).
  if (!zone || !ZoneSettingsToKeep(zone->Folder, text) || !PlaceSourceDamage(zone->Folder, text).empty()) return 1;
  int status = 1;
  if (writer && writer->InTransaction()) {
    status = writer->ReplaceFile(kKeptSettingsFile, text);
  } else {
    errno = 0;
    if (plat::fileio::WriteFileAtomic(plat::path::Join(zone->Folder, kKeptSettingsFile), text, 0600) !=
        plat::fileio::IoStatus::Ok)
      status = StatusFromWriteError(errno ? errno : EIO);
  }
  if (status != 1) NoteWriteFailure(status, name, plat::path::Join(zone->Folder, kKeptSettingsFile));
  return status;
}

int QXDataModule::GetZoneDescriptors(const std::string& name, QXRecBlock& include, QXRecBlock& exclude,
                                     std::string& folder) const {
  const QXDataBase* zone = Zones->Find(name);
  if (!zone) return 0;
  include.Assign(zone->DescInclude);
  exclude.Assign(zone->DescExclude);
  folder = zone->Folder;
  return 1;
}

int QXDataModule::SetZoneDescriptors(const std::string& name, const QXRecBlock& include, const QXRecBlock& exclude,
                                     const std::string&) {
  ZoneOperation op(*this);
  if (op.Refused()) return 0;
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return 0;
  // database.ini is written by one writer at a time (an update's rollback
  // would undo a change made meanwhile).
  QXWriterScope writer(*this, zone->Folder);
  if (const int r = writer.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return 0;
  }
  // The blocks keep their own names: they are the sections the zone file
  // stores them under, whatever the caller called its copies.
  const std::string in_name = zone->DescInclude.Name, ex_name = zone->DescExclude.Name;
  zone->DescInclude.Assign(include);
  zone->DescExclude.Assign(exclude);
  zone->DescInclude.Name = in_name;
  zone->DescExclude.Name = ex_name;
  if (!zone->Write()) return 0;
  if (KeepSettings(name) != 1) {
    LastFailure.AfterCommit = true;
    return 0;
  }
  return 1;
}

std::string QXDataModule::FormatZoneHint(const std::string& name, const std::string& format) const {
  QXRecBlock include, exclude;
  std::string folder;
  if (!GetZoneDescriptors(name, include, exclude, folder)) return name;
  if (include.Count() == 0) return std::string();
  std::string places;
  for (const QXRecString* place : include) places += "  " + place->Title + "\n";
  const QXDbStat* info = GetZoneInfo(name);
  return FormatText(format, {name, places, DateTimeText(info ? info->TimeLastUpdate : 0)});
}

int QXDataModule::ReloadDataSources() { return DataSources->LoadFromRegistry(AppRootKey); }

// ---------------------------------------------------------------------------
// Zone writers

QXZoneWriter* QXDataModule::WriterOf(const std::string& folder) const {
  if (folder.empty()) return nullptr;
  const std::string key = plat::path::Normalize(folder);
  for (QXZoneWriter* w : Writers)
    if (w->Folder() == key) return w;
  return nullptr;
}

QXZoneWriter* QXDataModule::WriterOfConnection(int zone_conn) const {
  const QXConnect* c = zone_conn ? kernel_->Connections.FindByID(zone_conn) : nullptr;
  return c && c->DataBase ? WriterOf(c->DataBase->Folder) : nullptr;
}

void QXDataModule::NoteFailure(int status, const std::string& zone, const std::string& detail) {
  if (LastFailure.Status) return;  // the first cause is the one to tell
  LastFailure.Status = status;
  LastFailure.Zone = zone;
  // A read that failed names its file, as the reader noted it; a write that
  // failed names the file of the first failed call since the last commit.
  LastFailure.Detail = detail.empty() ? ReadFailureDetail(status) : detail;
  // A zone that could not be opened because a file of it could not be made
  // (a device that fails, a full disk): the write that failed tells it.
  if (LastFailure.Detail.empty() && status == kStatusZoneOpenFailed) {
    const plat::fileio::FailedCall call = plat::fileio::FirstFailureSince(file_failure_mark_);
    if (call.Serial) {
      LastFailure.Status = StatusFromWriteError(call.Error);
      LastFailure.Detail = call.What;
    }
  }
  if (LastFailure.Detail.empty() && IsWriteFailure(status)) {
    const plat::fileio::FailedCall call = plat::fileio::FirstFailureSince(file_failure_mark_);
    if (call.Serial && StatusFromWriteError(call.Error) == status) {
      LastFailure.Detail = call.What;
    } else if (call.Serial && status == kStatusWriteFailed) {
      // A write failure told without its cause (a module that answered a
      // plain failure): the call that failed tells it (a full disk).
      LastFailure.Status = StatusFromWriteError(call.Error);
      LastFailure.Detail = call.What;
    }
  }
}

void QXDataModule::NoteWriteFailure(int status, const std::string& zone, const std::string& path) {
  const bool first = LastFailure.Status == 0;
  NoteFailure(status, zone);
  if (first && LastFailure.Detail.empty()) LastFailure.Detail = path + " could not be written";
}

void QXDataModule::MarkFileFailures() { file_failure_mark_ = plat::fileio::FailureMark(); }

// ---------------------------------------------------------------------------
// Events, idle callback, throttle

void QXDataModule::FireEvent(int code, QXDbStat* stat) {
  OutsideCall call(outside_);
  if (OnProgress) OnProgress(code, stat);
  if (OnNotify) OnNotify(code, stat);
}

int QXDataModule::KernelIdle(int32_t, int32_t, int32_t, int32_t) {
  PumpMessages();
  return StopRequested.load() ? QR_IDLE_STOP : 1;
}

void QXDataModule::GoBackground(QXLog*) {
  if (!ThrottleEnabled) return;
  if (Log) Log->Write("[<] Critical CPU usage determined ... go to background with 10 ms ...");
  const auto now = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(ThrottlePause(now - LastPauseEnd, std::chrono::milliseconds(50)));
  LastPauseEnd = std::chrono::steady_clock::now();
}

void QXDataModule::GoForeground(QXLog*) {
  if (ThrottleEnabled && Log) Log->Write("[>] CPU was released - try to increase productivity");
}

// ---------------------------------------------------------------------------
// Command table

QXKernelAnswer QXDataModule::KernelCommand(int kind, int connection, const std::string& a1, const std::string& a2,
                                           const std::string& a3) {
  return KernelCommandOn(*kernel_, kind, connection, a1, a2, a3);
}

QXKernelAnswer QXDataModule::KernelCommandOn(QXKernel& kernel, int kind, int connection, const std::string& a1,
                                             const std::string& a2, const std::string& a3) {
  QXKernelAnswer answer;
  if (connection == 0) return answer;
  QXCommandText cmd;
  if (!BuildKernelCommand(kind, a1, a2, a3, cmd)) return answer;
  const int r = kernel.ExecSQL(connection, cmd.Text, cmd.Values);
  answer.Status = kernel.GetConnectionStatus(connection);
  if (!cmd.AnswersStatus && r != 0) {
    QXDataSet* set = nullptr;
    if (kernel.Fetch(r, &set)) answer.Set = set;
  }
  return answer;
}

std::vector<QXDataModule::PlaceRow> QXDataModule::ListPlaces(const std::string& source, const std::string& types,
                                                             const std::string& path) {
  std::vector<PlaceRow> rows;
  const QXConnectionHolder conn(*kernel_, kernel_->Connect("Kernel"));
  if (!conn) return rows;
  const QXSetHolder answer(*this, KernelCommand(kKindListPlaces, conn.get(), source, types, path).Set);
  if (QXDataSet* set = answer.get()) {
    // Read whole before the answer is closed: no kernel answer stays open
    // while the caller lets events run.
    for (; !set->Eof(); set->Next()) {
      if (!set->FieldByName("Desc")) break;
      rows.push_back({set->FieldText("Desc"), set->FieldText("Type"), set->FieldText("Data1"), set->FieldText("Data2")});
    }
  }
  return rows;
}

void QXDataModule::FreeResult(QXDataSet* set) {
  if (set) kernel_->CloseHandle(set->ID);
}

void QXDataModule::FreeResults(const QXDataSetList& sets) {
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) FreeResult(*it);
}

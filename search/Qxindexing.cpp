// The indexing road of the data module: walking a zone's places through the
// descriptor sources, recognising stored documents by their signs, fetching
// new and changed documents through their source chains, storing their
// records and words, and deleting the stored documents that are gone.
#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxdatasource.h"
#include "core/Qxfiles.h"
#include "core/Qxjournal.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxzonestatus.h"
#include "core/Storage.h"
#include "platform/cp1251.h"
#include "platform/cpuusage.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "platform/readfail.h"
#include "platform/scratch.h"
#include "platform/seam.h"
#include "search/Qxdatamodule.h"
#include "search/Qxfetchahead.h"
#include "search/Qxlistahead.h"
#include "search/Qxphrasefilter.h"
#include "search/Qxholders.h"
#include "search/Qxprefetch.h"
#include "search/Qxzonewriter.h"

namespace {

// Folders nested deeper than this are not walked (the walk recurses).
constexpr int kMaxWalkDepth = 256;

std::string UpperExtension(const std::string& path) { return plat::UpperCase(plat::path::Extension(path)); }

int64_t SizeOf(const std::string& text) {
  int64_t v = 0;
  return TryParseInt(text, v) && v > 0 ? v : 0;
}

// The path of a chain's first hop, which the user knows the document by.
std::string FirstHopPath(const std::string& chain) {
  std::string rest = chain, source, path;
  CutChainHop(rest, source, path);
  return path;
}

int KeyLengthOfZone(QXSubjectArea* area) {
  if (!area || !area->WordBreaker) return 300;
  const int n = area->WordBreaker->MaxWordLen;
  return n >= 1 && n <= 300 ? n : 300;
}

// A container listing of a message path followed by this asks for the
// parts beside the message's own record (its attachments).
constexpr const char* kAttachmentsOnly = "//";

// What keeps the documents of one message together: the path of the chain's
// first hop up to the parts' separator "//", without its extension. A
// message file's own document (QXEMail|/m.eml|), its parts
// (QXMime|/m.eml//a.txt|) and whatever lies below them share it, and so do a
// mail store's message and the twin item its parts are listed under
// (...\<id>.MAPIMSG| and ...\<id>.EMA|QXMime|//a.txt|). Two files whose names
// differ in their extension alone share it too, which only keeps them in
// one transaction.
std::string MessageKey(const std::string& chain) {
  std::string rest = chain, source, path;
  if (!CutChainHop(rest, source, path)) return chain;
  if (const size_t cut = path.find("//"); cut != std::string::npos && cut > 0) path.resize(cut);
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) path.resize(dot);
  return path;
}

// The container source that reads inside documents of a type: the first
// source, in the zone's configuration and then in the settings, that reads
// inside its documents and lists the type. What a source is the settings
// say: a zone's copy gives a converter the flags of the container type it
// was chosen for (a message converter listed with .EML), and a converter
// lists no parts.
std::string ContainerForType(QXDataSources* zone_config, QXDataSources* settings, const std::string& type) {
  auto kind = [settings](const QXDataSources& c, const std::string& name) {
    const int known = settings ? settings->GetSourceKind(name) : kSourceUnknown;
    return known != kSourceUnknown ? known : c.GetSourceKind(name);
  };
  for (QXDataSources* c : {zone_config, settings}) {
    if (!c) continue;
    for (const QXDatasourceConfig* source : *c) {
      if (kind(*c, source->Name) != kSourceContainer) continue;
      for (const QXObject* t : source->Types)
        if (t->Title == type) return source->Name;
    }
  }
  return std::string();
}

// Runs one kernel command with bound values on a connection; answers the
// connection's status.
int Exec(QXKernel* k, int conn, const std::string& text, const QXStrings& values) {
  k->ExecSQL(conn, text, values);
  return k->GetConnectionStatus(conn);
}

}  // namespace

// ---------------------------------------------------------------------------
// Places

int CheckPathReachable(const std::string& path) {
  // Local places are reachable without a test; an unlistable folder shows up
  // as a failed listing instead. Places on network file systems are tested.
  const std::string p = plat::path::Normalize(path);
  const plat::path::Mount* best = nullptr;
  const auto mounts = plat::path::Mounts();
  for (const auto& m : mounts)
    if (plat::path::IsInside(p, m.point) && (!best || m.point.size() > best->point.size())) best = &m;
  if (!best || !best->network) return QR_PATH_OK;
  DIR* d = opendir(p.c_str());
  if (d) {
    closedir(d);
    return QR_PATH_OK;
  }
  switch (errno) {
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ENOTCONN:
    case ESTALE:
    case EIO:
    case ENETDOWN:
    case ENETUNREACH:
      return QR_NET_MISSING;
    default:
      return QR_PATH_ERROR;
  }
}

namespace {
constexpr const char* kFileSystemSource = "QXFiles";
}  // namespace

std::string PlaceFolder(const std::string& source, const std::string& path) {
  if (source != kFileSystemSource || path.empty()) return path;
  if (plat::path::IsAbsolute(path)) return path.size() > 1 ? plat::path::StripTrailingSep(path) : path;
  const std::string personal = plat::path::UserDir("DOCUMENTS");
  const std::string own = plat::path::FileName(personal);
  if (own.empty() || (path != own && path.compare(0, own.size() + 1, own + plat::path::kSep) != 0)) return path;
  return plat::path::StripTrailingSep(plat::path::Join(plat::path::Parent(personal), path));
}

bool SamePlace(const std::string& source, const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (source != kFileSystemSource) return false;
  // Two whole paths compare as they are (a walk asks this for every folder).
  if (plat::path::IsAbsolute(a) && plat::path::IsAbsolute(b))
    return plat::path::StripTrailingSep(a) == plat::path::StripTrailingSep(b);
  return PlaceFolder(source, a) == PlaceFolder(source, b);
}

std::string OtherPlaceForm(const std::string& source, const std::string& path) {
  if (source != kFileSystemSource || path.empty()) return std::string();
  const std::string personal = plat::path::UserDir("DOCUMENTS");
  const std::string own = plat::path::FileName(personal);
  if (own.empty()) return std::string();
  if (!plat::path::IsAbsolute(path)) {
    const std::string whole = PlaceFolder(source, path);
    return whole == path ? std::string() : whole;
  }
  const std::string folder = plat::path::StripTrailingSep(path);
  if (folder == personal) return own;
  if (folder.compare(0, personal.size() + 1, personal + plat::path::kSep) == 0)
    return own + folder.substr(personal.size());
  return std::string();
}

int FindDescriptor(const QXRecBlock& block, const std::string& source, const std::string& path) {
  for (int i = 0; i < block.Count(); ++i) {
    const QXRecString* r = block.Items(i);
    if (r && r->Name == source && SamePlace(source, r->Title, path)) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Seen documents

void QXDataModule::MarkSeen(uint32_t id) {
  if (id == 0) return;
  if (id >= seen_bits_.size()) seen_bits_.resize(std::max<size_t>(id + 1, seen_bits_.size() * 2), false);
  if (seen_bits_[id]) return;
  seen_bits_[id] = true;
  SeenIds.Add(id);
}

void QXDataModule::ClearSeen() {
  SeenIds.Clear();
  seen_bits_.clear();
}

// Items of a mail store are named by item paths ("Microsoft Outlook\<store>
// \<folder>\<entry>"), not file paths: below a place of their source when
// they continue it after a "\".
bool BelowItemPlace(const std::string& chain, const std::string& source, const std::string& place) {
  std::string rest = chain, hop_source, path;
  if (!CutChainHop(rest, hop_source, path) || hop_source != source) return false;
  if (path.size() <= place.size() || path.compare(0, place.size(), place) != 0) return false;
  return place.back() == '\\' || path[place.size()] == '\\';
}

bool QXDataModule::BelowUnreachablePlace(const std::string& chain) const {
  if (UnreachablePlaces.empty()) return false;
  const std::string path = FirstHopPath(chain);
  for (const auto& [source, place] : UnreachablePlaces)
    if (!place.empty() && (plat::path::IsInside(path, place) || BelowItemPlace(chain, source, place))) return true;
  if (!PlaceUnread) return false;
  // A place that could not be read at all may have held it under the path
  // it had before (a folder moved, a path or source changed in
  // database.ini): only what lies below a place that was read is gone.
  for (const auto& [source, place] : PlacesRead)
    if (!place.empty() && (plat::path::IsInside(path, place) || plat::path::IsInside(path, PlaceFolder(source, place)) ||
                           BelowItemPlace(chain, source, place)))
      return false;
  return true;
}

// ---------------------------------------------------------------------------
// Walks

// What every listing of one walk shares.
struct QXDataModule::WalkScope {
  int kernel_conn;
  int zone_conn;
  QXRecBlock* exclude;
  QXDataSources* config;
  bool index;  // the walk stores what it finds (else it lists it)
  int event;
  QXZoneWriter* writer = nullptr;  // of the zone a storing walk writes
  QXDBLog* log = nullptr;          // of the run a storing walk is part of
};

// One listing of a walk: its descriptor, the source that lists it, and the
// file a container gave out for it, whose path the chains below it do not
// keep (it differs with every extraction).
struct QXDataModule::WalkFolder {
  const QXRecString* desc;
  QXDatasourceConfig* current;
  std::string given;
  bool inside_container;
  int depth;
};

int QXDataModule::PreviewDir(int kernel_conn, int zone_conn, QXRecString* desc, QXRecBlock* exclude,
                             QXDataSources* config) {
  return Walk({kernel_conn, zone_conn, exclude, config, false, kEventPreviewProgress}, desc, 0);
}

int QXDataModule::ProcessDesc(int kernel_conn, int zone_conn, QXRecString* desc, QXRecBlock* exclude,
                              QXDataSources* config, QXDBLog* log) {
  return Walk(
      {kernel_conn, zone_conn, exclude, config, true, kEventRunProgress, WriterOfConnection(zone_conn), log}, desc, 0);
}

std::string QXDataModule::ListingTypes(const QXRecString* desc, QXDataSources* config) const {
  if (DataSources->GetSourceKind(desc->Name) == kSourceContainer) {
    std::string types = config ? config->GetInsideTypesText(desc->Name) : std::string();
    return types.empty() ? DataSources->GetInsideTypesText(desc->Name) : types;
  }
  return config ? config->GetSelectedTypesText() : std::string();
}

int QXDataModule::Walk(const WalkScope& w, const QXRecString* desc, int depth) {
  if (StopRequested.load()) return 1;
  if (depth > kMaxWalkDepth) {
    AppendFailedFile("Too deep, not walked  " + desc->Title);
    return 1;
  }
  bool local = false;
  if (FolderWalkedBefore(desc, local)) return 1;
  const std::string types = ListingTypes(desc, w.config);
  // No transaction stays open while messages run or a folder is listed (a
  // network place can take long): no search waits for a listing.
  if (w.writer && w.writer->InTransaction())
    if (const int r = w.writer->Commit(w.zone_conn); r != QR_OK) return r;
  Stat->Current = desc->Title;
  FireEvent(w.event, Stat.get());
  PumpMessages();

  // The parts of a message file may have been listed ahead (a failed
  // listing is made again here, so that its source can tell why); waiting
  // for one lets messages run as a long listing on this thread would.
  QXDataSet* listed = nullptr;
  if (list_ahead_ && desc->Value.empty())
    if (const std::optional<QXDataSet*> got = list_ahead_->Take(
            desc->Name, types, desc->Title, QXDataSourceThread::PollMs.load(), [this] { PumpMessages(); }))
      if (*got && kernel_->AdoptAnswer(*got)) {
        listed = *got;
        ++ListingsTakenAhead;
      }
  // A folder on a local file system is listed on this thread.
  std::optional<QXLocalListing> here;
  if (local) here.emplace(desc->Title);
  QXSetHolder set(*this, listed ? listed : KernelCommand(kKindListDescs, w.kernel_conn, desc->Name, types, desc->Title).Set);
  here.reset();
  if (!set) {
    const std::string why = ListingFailure(w.kernel_conn, *desc);
    const std::string line = why.empty() ? desc->Title : desc->Title + ": " + why;
    AppendFailedFile(std::string(w.index ? "ProcessDesc FAILED  " : "PREVIEW FAILED  ") + line);
    FailedListings.push_back(line);
    if (depth == 0) ++PlacesNotRead;
    // A place that cannot be listed now (unmounted, unreadable, a call that
    // was ended) loses none of its stored documents.
    UnreachablePlaces.emplace_back(desc->Name, desc->Title);
    return 1;
  }
  WalkFolder folder{desc, DataSources->Find(desc->Name), std::string(), false, depth};
  folder.inside_container = folder.current && (folder.current->Flags & kDsContainer) &&
                            folder.current->Name != "QXFiles" && folder.current->Name != "QXNetwork";
  if (!desc->Value.empty()) {
    folder.given = desc->Title;
    if (folder.given.ends_with(kAttachmentsOnly))
      folder.given.resize(folder.given.size() - std::string_view(kAttachmentsOnly).size());
  }
  // The parts of the folder's message files, ListAheadCount beyond the row
  // the walk is at.
  const std::vector<AheadListing> ahead =
      list_ahead_ && (!folder.current || !(folder.current->Flags & kDsContainer)) ? AheadListings(w, set.get())
                                                                                  : std::vector<AheadListing>();
  size_t asked = 0, passed = 0;
  try {
    for (int row = 0; !set->Eof() && !StopRequested.load(); set->Next(), ++row) {
      while (passed < ahead.size() && ahead[passed].row < row) ++passed;
      for (const size_t until = std::min(ahead.size(), passed + static_cast<size_t>(std::max(1, ListAheadCount)));
           asked < until; ++asked)
        list_ahead_->Ask(ahead[asked].source, ahead[asked].types, ahead[asked].title);
      if (const int r = WalkRow(w, folder, set.get()); r != QR_OK) return r;
    }
  } catch (const std::exception&) {
    AppendFailedFile(std::string(w.index ? "QXDataModule::ProcessDesc" : "QXDataModule::PreviewDir") +
                     " - Can't read DescName");
    UnreachablePlaces.emplace_back(desc->Name, desc->Title);
  }
  // A listing the user stopped is not complete: what it did not reach is
  // not taken for gone.
  if (StopRequested.load()) UnreachablePlaces.emplace_back(desc->Name, desc->Title);
  return 1;
}

std::vector<QXDataModule::AheadListing> QXDataModule::AheadListings(const WalkScope& w, QXDataSet* set) {
  // The rows WalkRow and WalkContainer walk as a message file of a folder:
  // a container type handled by a converter, whose other parts its
  // container source lists as "<path>//".
  std::vector<AheadListing> out;
  const int keep = set->Row;
  for (int row = 0; row < set->RowCount(); ++row) {
    set->Row = row;
    if (!set->FieldByName("Desc") || !set->FieldByName("Type")) continue;
    const std::string type = set->FieldText("Type");
    if (type == "DIRECTORY" || type == ".LNK") continue;
    QXObject* handler = w.config ? w.config->FindSourceForType(type) : nullptr;
    if (!handler) handler = DataSources->FindSourceForType(type);
    if (!handler || !(handler->Flags & kTypeContainer) ||
        DataSources->GetSourceKind(handler->Name) != kSourceConverter)
      continue;
    const std::string container = ContainerForType(w.config, DataSources.get(), type);
    if (container.empty()) continue;
    QXRecString sub(container, std::string());
    sub.Title = set->FieldText("Desc") + kAttachmentsOnly;
    out.push_back({row, container, ListingTypes(&sub, w.config), sub.Title});
  }
  set->Row = keep;
  return out;
}

bool QXDataModule::FolderWalkedBefore(const QXRecString* desc, bool& local) {
  // Only folders the walk lists itself: not the parts a container gave out,
  // nor items of a mail store.
  local = false;
  if (!desc->Value.empty() || !plat::path::IsAbsolute(desc->Title)) return false;
  struct stat st;
  if (plat::seam::Stat(desc->Title.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  local = plat::path::IsLocalDevice(static_cast<uint64_t>(st.st_dev)) && !plat::seam::Hangs(desc->Title);
  if (walked_folders_.emplace(desc->Name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)).second)
    return false;
  ++folders_walked_again_;
  return true;
}

std::string QXDataModule::ListingFailure(int kernel_conn, const QXRecString& desc) {
  // A source that keeps its reasons answers them in tbDDExtraInfo; any
  // other answers nothing.
  QXSetHolder info(*this,
                   KernelCommand(kKindExtraInfo, kernel_conn, "Error", desc.Name, MakeChainHop(desc.Name, desc.Title)).Set);
  return info ? info->FieldText("Error") : std::string();
}

void QXDataModule::Throttle() {
  // Under CPU load each document costs a pause.
  if (Workload && Workload->IsCritical()) GoBackground(Log.get());
  else GoForeground(Log.get());
}

int QXDataModule::WalkRow(const WalkScope& w, const WalkFolder& folder, QXDataSet* set) {
  ++rows_seen_;
  // A search that waits gets in between two rows.
  if (w.writer)
    if (const int r = w.writer->Between(w.zone_conn); r != QR_OK) return r;
  std::string d = set->FieldText("Desc");
  std::string type = set->FieldText("Type");
  if (!set->FieldByName("Desc") || !set->FieldByName("Type")) return 1;
  if (type == "DIRECTORY") {
    if (w.exclude && FindDescriptor(*w.exclude, folder.desc->Name, d) >= 0) return 1;
    QXRecString sub(folder.desc->Name, std::string());
    sub.Title = d;
    return Walk(w, &sub, folder.depth + 1);
  }
  if (type == ".LNK") {
    d = ResolveShortcut(d);
    type = UpperExtension(d);
  }
  QXObject* handler = w.config ? w.config->FindSourceForType(type) : nullptr;
  if (!handler) handler = DataSources->FindSourceForType(type);
  if (!handler) return 1;
  const std::string handler_name = handler->Name;
  if (handler->Flags & kTypeContainer) return WalkContainer(w, folder, set, d, type, handler_name);
  const std::string source = folder.inside_container ? folder.current->Name : handler_name;
  const TakenDocument taken = TakeDocument(w, folder.desc->Value, source, d, RelativeHopPath(d, folder.given),
                                           set->FieldText("Data1"), set->FieldText("Data2"));
  if (taken.Status != 1) return taken.Status;
  Throttle();
  return 1;
}

int QXDataModule::WalkContainer(const WalkScope& w, const WalkFolder& folder, QXDataSet* set, const std::string& d,
                                const std::string& type, const std::string& handler_name) {
  std::string container = handler_name;
  bool attachments_only = false;
  // A container file of the place itself (not one given out by a container)
  // that is stored unchanged is listed only when the store lacks some of the
  // parts its last listing gave.
  bool tally = false;
  uint64_t key = 0;
  if (DataSources->GetSourceKind(handler_name) == kSourceConverter) {
    // A container type handled by a converter (a message file through the
    // message converter) is one document of its own, and its other parts are
    // walked through the container source of the type, which leaves out what
    // the document's record holds.
    const std::string source = folder.inside_container ? folder.current->Name : handler_name;
    const TakenDocument taken = TakeDocument(w, folder.desc->Value, source, d, RelativeHopPath(d, folder.given),
                                             set->FieldText("Data1"), set->FieldText("Data2"));
    if (taken.Status != 1) return taken.Status;
    Throttle();
    container = ContainerForType(w.config, DataSources.get(), type);
    if (container.empty()) return 1;
    attachments_only = true;
    tally = !w.index && !folder.inside_container && folder.desc->Value.empty() && !taken.Chain.empty() &&
            !(folder.current && (folder.current->Flags & kDsContainer));
    if (tally) {
      key = QXContainerParts::Key(taken.Chain, taken.Sign);
      if (taken.Unchanged && TakeStoredParts(w.zone_conn, key, container, d, w.event)) return 1;
    }
  } else if (!w.index && folder.desc->Value.empty() && folder.current && (folder.current->Flags & kDsContainer) &&
             folder.current->Name != "QXFiles" && folder.current->Name != "QXNetwork") {
    // A container item of a place source that gives its containers out
    // itself (a mail-store message, whose twin row is the message's own
    // document): by its own sign, made of the size and time the place gave,
    // it is not listed again while the store holds the parts its last
    // listing gave.
    const std::string chain = AppendChainHop(std::string(), folder.current->Name, RelativeHopPath(d, folder.given));
    const std::string sign = MakeDocumentSign(chain, set->FieldText("Data2"), set->FieldText("Data1"), KeyLength);
    key = QXContainerParts::Key(chain, sign);
    tally = true;
    if (TakeStoredParts(w.zone_conn, key, folder.current->Name, d, w.event)) return 1;
  }
  // What the listing gave, when it was complete.
  const int64_t processed0 = Stat->Processed, size0 = Stat->ProcessedSize;
  const size_t failed0 = FailedListings.size(), unreachable0 = UnreachablePlaces.size();
  const int r = WalkContainerParts(w, folder, d, container, attachments_only);
  if (r == QR_OK && tally && !StopRequested.load() && FailedListings.size() == failed0 &&
      UnreachablePlaces.size() == unreachable0)
    container_parts_.Keep(key, {Stat->Processed - processed0, Stat->ProcessedSize - size0});
  return r;
}

int QXDataModule::WalkContainerParts(const WalkScope& w, const WalkFolder& folder, const std::string& d,
                                     const std::string& container, bool attachments_only) {
  QXRecString sub(container, std::string());
  if (!folder.current || !(folder.current->Flags & kDsContainer)) {
    sub.Title = d + (attachments_only ? kAttachmentsOnly : "");
    return Walk(w, &sub, folder.depth + 1);
  }
  // A container inside a container: the inner one is given out as a file
  // first.
  QXSetHolder extracted(
      *this, KernelCommand(kKindListDescs, w.kernel_conn, folder.current->Name, std::string(kDescriptorRequest), d).Set);
  if (!extracted) return 1;
  sub.Title = extracted->FieldText("Desc") + (attachments_only ? kAttachmentsOnly : "");
  sub.Value = AppendChainHop(folder.desc->Value, folder.current->Name, RelativeHopPath(d, folder.given));
  return Walk(w, &sub, folder.depth + 1);
}

QXDataModule::TakenDocument QXDataModule::TakeDocument(const WalkScope& w, const std::string& prefix,
                                                       const std::string& source, const std::string& d,
                                                       const std::string& hop_path, const std::string& size_text,
                                                       const std::string& time_text) {
  TakenDocument taken;
  if (w.config && !w.config->MatchMasks(source, plat::path::FileName(d))) return taken;
  const std::string chain = AppendChainHop(prefix, source, hop_path);
  const int64_t size = SizeOf(size_text);
  ++Stat->Processed;
  Stat->ProcessedSize += size;
  Stat->Current = d;
  const std::string sign = MakeDocumentSign(chain, time_text, size_text, KeyLength);
  bool changed = true;
  if (Mode == kModeUpdate || Mode == kModeWizardUpdate) {
    const int id = DocExists(w.zone_conn, sign, chain);
    if (walk_failure_) {
      taken.Status = walk_failure_;
      return taken;
    }
    if (id) {
      MarkSeen(static_cast<uint32_t>(id));
      ++Stat->DocsCount;
      Stat->DocsSize += size;
      changed = false;
    } else {
      ++Stat->ChangedDocsCount;
      Stat->ChangedDocsSize += size;
    }
  } else {
    Stat->ChangedDocsCount = Stat->Processed;
    Stat->ChangedDocsSize = Stat->ProcessedSize;
  }
  if (changed) {
    PreviewList.push_back(sign + "," + chain);
    PreviewSizes.push_back(size);
    if (w.index) taken.Status = StoreWalkedDocument(w, sign, chain);
    if (taken.Status != 1) return taken;
  }
  FireEvent(w.event, Stat.get());
  taken.Chain = chain;
  taken.Sign = sign;
  taken.Unchanged = !changed;
  return taken;
}

int QXDataModule::StoreWalkedDocument(const WalkScope& w, const std::string& sign, const std::string& chain) {
  FetchDocument(w.kernel_conn, sign, chain, w.config, false);
  // The walk does not know yet whether more of this document's message
  // follows: it stays until a document of another comes, or the walk ends.
  open_key_ = MessageKey(chain);
  if (const int r = TakePumpFailure(); r != 0) return r;
  // Each batch names what it stored and what it left out in the run's log,
  // not only the last one.
  return FetchedDue() ? StoreFetched(w.zone_conn, w.writer, w.log, false) : 1;
}

// ---------------------------------------------------------------------------
// Batches of fetched documents

void QXDataModule::FetchDocument(int kernel_conn, const std::string& sign, const std::string& chain,
                                 QXDataSources* config, bool count, int64_t listed_size) {
  if (Log) Log->Write("Try to GetFile");
  const int32_t t0 = TickCount();
  QXDataSet* set = GetFile(kernel_conn, chain, config);
  AddFetched(sign, chain, set, TickCount() - t0, AnswerBytes(set), count, listed_size);
}

void QXDataModule::AddFetched(const std::string& sign, const std::string& chain, QXDataSet* set, int32_t ms,
                              int64_t bytes, bool count, int64_t listed_size) {
  const std::string key = MessageKey(chain);
  if (!set && StopRequested.load()) {
    // Its message's other documents fetched so far go too: they keep their
    // stored copies with it.
    while (!fetched_.empty() && fetched_.back().Key == key) {
      if (fetched_.back().Set) {
        FreeResult(fetched_.back().Set);
        fetched_bytes_ -= fetched_.back().Bytes;
      }
      kept_old_.insert(kept_old_.end(), fetched_.back().Old.begin(), fetched_.back().Old.end());
      fetched_.pop_back();
    }
    if (auto it = replaced_.find(chain); it != replaced_.end()) {
      kept_old_.insert(kept_old_.end(), it->second.begin(), it->second.end());
      replaced_.erase(it);
    }
    return;
  }
  if (fetched_.empty()) {
    fetched_since_ = std::chrono::steady_clock::now();
    fetched_bytes_ = 0;
  }
  FetchedDocument f;
  f.Sign = sign;
  f.Chain = chain;
  f.Key = key;
  if (auto it = replaced_.find(chain); it != replaced_.end()) {
    f.Old = std::move(it->second);
    replaced_.erase(it);
  }
  f.Set = set;
  if (!f.Set) {
    f.Why = TakeFetchFailure(chain);
    if (Log) Log->Write("Can't GetFile : " + chain);
    AppendFailedFile("INDEX : OPEN FAILED  " + chain + (f.Why.empty() ? "" : ": " + f.Why));
  } else {
    if (Log) Log->Write("GetFile   : [" + std::to_string(ms) + " ms] " + chain);
    fetched_bytes_ += bytes;
    f.Bytes = bytes;
    // An index run counts what it fetched (a walk counted it when listed),
    // by the size its listing gave: a message's record holds less than the
    // store listed for it, and the statistics the wizard showed counted that.
    if (count) {
      ++Stat->ChangedDocsCount;
      int64_t size = listed_size;
      if (size < 0)
        if (const QXRecString* sz = f.Set->RData ? f.Set->RData->Find("SIZE") : nullptr) size = SizeOf(sz->Value);
      if (size > 0) {
        Stat->ChangedDocsSize += size;
        Stat->ProcessedSize += size;
      }
    }
  }
  f.Number = Stat->ChangedDocsCount;
  fetched_.push_back(std::move(f));
}

bool QXDataModule::FetchedDue() const {
  if (fetched_.empty()) return false;
  if (static_cast<int64_t>(fetched_.size()) >= std::max(1, CommitDocs) || fetched_bytes_ >= BatchBytes) return true;
  return CommitMs > 0 && std::chrono::steady_clock::now() - fetched_since_ >= std::chrono::milliseconds(CommitMs);
}

void QXDataModule::DropFetched() {
  for (FetchedDocument& f : fetched_)
    if (f.Set) FreeResult(std::exchange(f.Set, nullptr));
  fetched_.clear();
  fetched_bytes_ = 0;
  spill_.Clear();
}

void QXDataModule::SpillOpenMessage(size_t from) {
  // A document alone is no message that grows: it is stored with the next
  // batch as it is.
  if (fetched_.size() < from + 2) return;
  int64_t held = 0;
  for (size_t j = from; j < fetched_.size(); ++j)
    if (fetched_[j].Set) held += fetched_[j].Bytes;
  if (held <= MessageHoldBytes) return;
  for (size_t j = from; j < fetched_.size(); ++j) {
    FetchedDocument& f = fetched_[j];
    if (!f.Set || !spill_.Put(*f.Set, f.Place)) continue;
    FreeResult(std::exchange(f.Set, nullptr));
    f.Spilled = true;
    ++LastRun.Spilled;
  }
}

bool QXDataModule::TakeBackSpilled(FetchedDocument& f) {
  f.Spilled = false;
  std::unique_ptr<QXDataSet> back = spill_.Take(f.Place);
  if (!back || !kernel_->AdoptAnswer(back.get())) {
    f.Why = "its converted text could not be read back from the temporary folder (" + plat::scratch::Root() + ")";
    return false;
  }
  f.Set = back.release();
  return true;
}

int QXDataModule::StoreFetched(int zone_conn, QXZoneWriter* writer, QXDBLog* log, bool last) {
  // The documents of a message whose last one may still come stay in the
  // batch; at the end of a run they are a message cut short by a stop, and
  // are left out: its stored documents stay as they were.
  size_t n = fetched_.size();
  if (!open_key_.empty())
    while (n > 0 && fetched_[n - 1].Key == open_key_) --n;
  if (!last) SpillOpenMessage(n);
  if (last) {
    while (fetched_.size() > n) {
      if (fetched_.back().Set) FreeResult(fetched_.back().Set);
      kept_old_.insert(kept_old_.end(), fetched_.back().Old.begin(), fetched_.back().Old.end());
      fetched_.pop_back();
    }
  }
  int64_t batch_bytes = 0;
  for (size_t j = 0; j < n; ++j) batch_bytes += fetched_[j].Bytes;
  // No messages run (and so no commit comes) between the documents of a
  // message, nor after a failure until the run has rolled it back. A
  // stored set let go ends its source's wrapper, which lets messages run.
  std::optional<PumpHold> hold;
  hold.emplace(*this);
  // Freed as they are stored; what a failure leaves is freed here.
  struct Drop {
    QXDataModule* dm;
    bool all = true;
    ~Drop() {
      if (!all) return;
      // A failure: nothing more is committed until the run has rolled back.
      dm->rolling_back_ = true;
      dm->DropFetched();
    }
  } drop{this};
  // A commit made before messages ran (PumpMessages) that failed ends the
  // run here, whatever was fetched after it.
  if (const int r = TakePumpFailure(); r != 0) return r;
  // The first transaction deletes what is gone before it stores anything.
  if (const int r = DeleteGone(zone_conn, writer); r != QR_OK) return r;
  for (size_t j = 0; j < n; ++j) {
    FetchedDocument& f = fetched_[j];
    // A document that waited in the spill file comes back alone.
    if (f.Spilled) TakeBackSpilled(f);
    const bool first_of_message = j == 0 || fetched_[j - 1].Key != f.Key;
    const bool last_of_message = j + 1 == n || fetched_[j + 1].Key != f.Key;
    // The documents of a changed message that its new listing lacks go with
    // its first document.
    if (first_of_message)
      if (auto it = gone_with_.find(f.Key); it != gone_with_.end()) {
        const std::vector<uint32_t> ids = std::move(it->second);
        gone_with_.erase(it);
        for (uint32_t id : ids) {
          DeleteDocument(zone_conn, static_cast<int>(id));
          if (LastFailure.Status) return LastFailure.Status;
          ++LastRun.Deleted;
          ++absent_deleted_;
        }
      }
    // The stored copies go first, in the transaction that stores the new
    // copy: no commit holds a document twice, or its old text beside the
    // new; and should the new copy fail, the run ends rolled back with the
    // old one. A document that could not be fetched again (a disk that
    // cannot read it, a converter that fails on it now) keeps its stored
    // copy: it is found by its last text until a later run reads it.
    const bool kept = !f.Set && !f.Old.empty();
    if (kept) {
      kept_old_.insert(kept_old_.end(), f.Old.begin(), f.Old.end());
      f.Old.clear();
    }
    for (uint32_t old : f.Old) {
      DeleteDocument(zone_conn, static_cast<int>(old));
      if (LastFailure.Status) return LastFailure.Status;
      ++absent_deleted_;
    }
    int id = 0;
    if (f.Set) {
      if (const int r = InsertDocument(0, zone_conn, f.Chain, f.Sign, f.Set, id); r != QR_OK) return r;
      // Messages may run once a message is stored whole.
      if (last_of_message) hold.reset();
      FreeResult(std::exchange(f.Set, nullptr));
      if (!hold) hold.emplace(*this);
    }
    if (!id) {
      // Nothing was stored (not fetched, or an empty record); the run's
      // output and log say why.
      ++LastRun.Failed;
      LastRun.Deleted += static_cast<int>(f.Old.size());
      if (f.Why.empty()) f.Why = "its data source gave no record of it";
      if (kept) f.Why += "; its last indexed text is kept";
      if (log) log->Write("[-] " + f.Chain + ": " + f.Why);
      if (FailedDocuments.size() < kMaxFailedDocuments) FailedDocuments.push_back(FirstHopPath(f.Chain) + ": " + f.Why);
    } else {
      MarkSeen(static_cast<uint32_t>(id));
      if (f.Old.empty()) ++LastRun.Added;
      else ++LastRun.Changed;
      if (Log) Log->Write("IndexFile : " + f.Chain);
      if (log) log->Write("[+] " + std::to_string(f.Number) + " " + f.Chain);
    }
    // A message's documents are stored and replaced in one transaction: a
    // commit comes after its last one at the earliest.
    if (writer && writer->InTransaction())
      if (const int r = writer->Step(zone_conn, last_of_message); r != QR_OK) return r;
  }
  // The documents of a message still open stay for the next batch.
  drop.all = false;
  fetched_.erase(fetched_.begin(), fetched_.begin() + static_cast<std::ptrdiff_t>(n));
  // What is held in memory; the spill file's space goes once no document
  // waits there.
  fetched_bytes_ = 0;
  bool spilled = false;
  for (const FetchedDocument& f : fetched_) {
    if (f.Set) fetched_bytes_ += f.Bytes;
    spilled = spilled || f.Spilled;
  }
  if (!spilled) spill_.Clear();
  if (!fetched_.empty()) fetched_since_ = std::chrono::steady_clock::now();
  if (n == 0) return QR_OK;
  // The batch that brings the transaction to the writer's CommitBytes of
  // text ends it; until then the next batch is fetched with it open (a
  // search that waits meanwhile gets in after the message under way). The
  // last batch stays open for the run's last commit (with the statistics).
  if (!last && writer) return writer->BatchStored(zone_conn, batch_bytes);
  return QR_OK;
}

// ---------------------------------------------------------------------------
// Parts of unchanged containers

bool QXDataModule::TakeStoredParts(int zone_conn, uint64_t key, const std::string& source, const std::string& path,
                                   int event) {
  const QXPartTally* last = container_parts_.Last(key);
  if (!last || (Mode != kModeUpdate && Mode != kModeWizardUpdate)) return false;
  if (!container_parts_.HaveStored()) LoadStoredParts(zone_conn);
  if (!container_parts_.StoredUsable()) return false;
  const std::vector<uint32_t>* ids = container_parts_.Stored(source, path);
  const int64_t n = ids ? static_cast<int64_t>(ids->size()) : 0;
  if (n != last->Parts) return false;
  // As the listing would: each part counted and seen as stored already.
  const QXPartTally tally = *last;
  if (ids)
    for (uint32_t id : *ids) MarkSeen(id);
  Stat->Processed += static_cast<int32_t>(n);
  Stat->ProcessedSize += tally.Size;
  Stat->DocsCount += static_cast<int32_t>(n);
  Stat->DocsSize += tally.Size;
  container_parts_.Keep(key, tally);
  for (int64_t i = 0; i < n; ++i) FireEvent(event, Stat.get());
  return true;
}

void QXDataModule::LoadStoredParts(int zone_conn) {
  container_parts_.BeginStored();
  const QXKernelAnswer active_answer = KernelCommand(kKindActiveIds, zone_conn);
  QXSetHolder active(*this, active_answer.Set);
  const QXKernelAnswer chains_answer = KernelCommand(kKindFieldValues, zone_conn, "DD");
  QXSetHolder chains(*this, chains_answer.Set);
  if (ZoneFailed(active_answer.Status) || ZoneFailed(chains_answer.Status)) {
    container_parts_.StoredUnusable();
    return;
  }
  const QXDataSet* c = chains.get();
  // Each document gives its one chain record, in id order.
  bool usable = active && c && c->IDs && c->RData && c->IDs->Count() == c->RData->Count();
  for (int i = 0; usable && i < c->RData->Count(); ++i)
    usable = c->RData->Items(i) && c->RData->Items(i)->Name == "DD";
  if (!usable) {
    container_parts_.StoredUnusable();
    return;
  }
  std::vector<bool> is_active;
  for (QXDataSet* s = active.get(); !s->Eof(); s->Next()) {
    const uint32_t id = s->GetID(s->Row);
    if (id >= is_active.size()) is_active.resize(std::max<size_t>(id + 1, is_active.size() * 2), false);
    is_active[id] = true;
  }
  for (int i = 0; i < c->IDs->Count(); ++i) {
    const uint32_t id = c->IDs->GetID(i);
    container_parts_.AddChain(id, c->RData->Items(i)->Value, id < is_active.size() && is_active[id]);
  }
}

uint64_t QXDataModule::ContainerListingDigest(QXDataSources* config, QXRecBlock* exclude) const {
  std::string text = "key " + std::to_string(KeyLength) + "\n";
  auto list = [&text](const char* what, const QXObjects& objects) {
    text += what;
    for (const QXObject* o : objects)
      if (o) text += "\t" + o->Name + "\x01" + o->Title + "\x01" + std::to_string(o->Flags);
    text += "\n";
  };
  for (QXDataSources* sources : {config, DataSources.get()}) {
    text += sources ? "sources\n" : "none\n";
    if (!sources) continue;
    list("selection", sources->Selection);
    for (const QXDatasourceConfig* c : *sources) {
      text += "source " + c->Name + "\x01" + std::to_string(c->Flags) + "\n";
      list("types", c->Types);
      list("inside", c->Inside);
      list("default", c->Default);
      list("include", c->MasksInclude);
      list("exclude", c->MasksExclude);
    }
  }
  for (int i = 0; exclude && i < exclude->Count(); ++i)
    if (const QXRecString* r = exclude->Items(i)) text += "away " + r->Name + "\x01" + r->Title + "\n";
  return QXContainerParts::Hash(text);
}

// ---------------------------------------------------------------------------
// Documents

int QXDataModule::DocExists(int zone_conn, const std::string& sign) { return DocExists(zone_conn, sign, std::string()); }

int QXDataModule::DocExists(int zone_conn, const std::string& sign, const std::string& chain) {
  // A walk under which the store does not change reads every stored chain
  // and the active ids in one pass, instead of two commands per document.
  if (chains_from_pass_ && !container_parts_.HaveStored()) LoadStoredParts(zone_conn);
  if (walk_failure_) return 0;
  const bool from_pass = chains_from_pass_ && container_parts_.StoredUsable();
  int found = 0;
  QXSetHolder words(*this);
  try {
    const QXKernelAnswer answer = KernelCommand(kKindFindWord, zone_conn, "KEY:" + sign);
    words.reset(answer.Set);
    if (ZoneFailed(answer.Status)) return 0;
    if (!words) {
      AppendFailedFile("Verify for DocExists : Select key return NULL. Key = " + sign);
      return 0;
    }
    if (words->RowCount() == 0) AppendFailedFile("Verify for DocExists : Select key return 0 records. Key = " + sign);
    const bool many = words->RowCount() > 1;
    for (QXDataSet* w = words.get(); !w->Eof() && !found; w->Next()) {
      const uint32_t id = w->GetID(w->Row);
      if (!id) continue;
      // The store and the word index still answer for a deleted id: a file
      // that comes back with the sign it had then must be stored again.
      const bool is_active = from_pass ? container_parts_.IsActive(id) : IsActive(zone_conn, id);
      if (walk_failure_) return 0;
      // The stored chain: the same sign for another path (same size and
      // time elsewhere) is a different document.
      QXSetHolder dd(*this);
      const std::string* stored = nullptr;
      if (from_pass) {
        stored = container_parts_.ChainOf(id);
      } else {
        const QXKernelAnswer chain_answer = KernelCommand(kKindDocumentChain, zone_conn, std::to_string(id));
        dd.reset(chain_answer.Set);
        if (ZoneFailed(chain_answer.Status)) return 0;
        const QXRecString* f = dd && dd->RData ? dd->RData->Find("DD") : nullptr;
        if (f) stored = &f->Value;
      }
      if (many && stored) AppendFailedFile("Key: " + sign + " has Desc: " + *stored);
      if (is_active && stored && (chain.empty() || *stored == chain)) found = static_cast<int>(id);
    }
  } catch (...) {
    AppendFailedFile("Verify for DocExists : Exception !");
  }
  return found;
}

bool QXDataModule::IsActive(int zone_conn, uint32_t id) {
  const QXKernelAnswer answer = KernelCommand(kKindIsActive, zone_conn, std::to_string(id));
  QXSetHolder active(*this, answer.Set);
  ZoneFailed(answer.Status);
  return active && active->IDs && active->IDs->Count() > 0;
}

QXDataSet* QXDataModule::GetFile(int kernel_conn, const std::string& chain, QXDataSources*) {
  return GetFileOn(*kernel_, kernel_conn, chain);
}

std::string QXDataModule::SourceFailure(QXKernel& kernel, int kernel_conn, const std::string& source,
                                        const std::string& path, int status) {
  // A source that keeps its reasons answers them in tbDDExtraInfo.
  QXSetHolder info(kernel,
                   KernelCommandOn(kernel, kKindExtraInfo, kernel_conn, "Error", source, MakeChainHop(source, path)).Set);
  const std::string why = info ? info->FieldText("Error") : std::string();
  if (!why.empty()) return why;
  if (status == QR_EXECUTE_FAILED) return source + " failed or took too long";
  const QXStatusText* text = status != QR_OK && status != QR_FAILED ? FindStatusText(status) : nullptr;
  if (text && text->Words) return source + ": " + text->Words;
  return source + " gave no record of it";
}

void QXDataModule::NoteFetchFailure(const std::string& chain, const std::string& why) {
  std::lock_guard<std::mutex> lock(fetch_failures_mu_);
  if (fetch_failures_.size() < kMaxFailedDocuments) fetch_failures_[chain] = why;
}

std::string QXDataModule::TakeFetchFailure(const std::string& chain) {
  std::lock_guard<std::mutex> lock(fetch_failures_mu_);
  const auto it = fetch_failures_.find(chain);
  if (it == fetch_failures_.end()) return std::string();
  std::string why = std::move(it->second);
  fetch_failures_.erase(it);
  return why;
}

QXDataSet* QXDataModule::GetFileOn(QXKernel& kernel, int kernel_conn, const std::string& chain) {
  std::string rest = chain, source, path, handler;
  bool have_handler = false, handler_is_container = false;
  std::string why;  // why the document could not be fetched
  std::vector<QXSetHolder> sets;  // extracted files live until the document is read
  // The document as the zone shows it: its hops' paths as they were listed
  // (a part: "/d/m.eml//part.txt"), where path becomes the copy read.
  std::string shown;
  for (std::string given; CutChainHop(rest, source, path); given = path) {
    shown = ResolveHopPath(path, shown);
    path = ResolveHopPath(path, given);
    if (StopRequested.load()) {
      have_handler = false;
      break;
    }
    const QXDatasourceConfig* cfg = DataSources->Find(source);
    have_handler = cfg != nullptr;
    handler = source;
    handler_is_container = cfg && (cfg->Flags & kDsContainer);
    if (handler_is_container) {
      const QXKernelAnswer got =
          KernelCommandOn(kernel, kKindListDescs, kernel_conn, source, std::string(kDescriptorRequest), path);
      QXSetHolder a(kernel, got.Set);
      if (!a || !a->FieldByName("Desc")) {
        have_handler = false;
        if (!StopRequested.load()) why = SourceFailure(kernel, kernel_conn, source, path, a ? QR_OK : got.Status);
        break;
      }
      path = a->FieldText("Desc");
      const QXObject* h = DataSources->FindSourceForType(a->FieldText("Type"));
      have_handler = h != nullptr;
      handler = h ? h->Name : std::string();
      handler_is_container = h && (h->Flags & kTypeContainer);
      sets.push_back(std::move(a));
    }
    if (!((!have_handler || handler_is_container) && !rest.empty())) break;
  }
  QXDataSet* result = nullptr;
  if (have_handler && !StopRequested.load()) {
    // A copy a container gave out is named by what it is a copy of in what
    // the converter says of it (a text cut at its limit).
    const QXKernelAnswer got = sets.empty() || shown == path
                                   ? KernelCommandOn(kernel, kKindGetDocument, kernel_conn, handler, path)
                                   : KernelCommandOn(kernel, kKindGetPart, kernel_conn, handler, path, shown);
    result = got.Set;
    if (!result && !StopRequested.load()) why = SourceFailure(kernel, kernel_conn, handler, path, got.Status);
    // A part of a message file was converted from a copy its container
    // extracted into a folder of a random name: its record names the folder
    // its result shows (the message file) instead, so that the words of its
    // folder are the message file's at every run, and a search of a folder
    // finds the part where it shows, never by its copy's folder.
    if (result && result->RData && ChainContainer(chain).IsPart) {
      const std::string shown = ChainShownFolderText(chain);
      if (QXRecString* folder = result->RData->Find("FOLDER"); folder && !shown.empty()) folder->Value = shown;
    }
  } else if (why.empty() && !StopRequested.load()) {
    why = "no data source reads it";
  }
  if (!result && !StopRequested.load()) NoteFetchFailure(chain, why);
  // The extracted files go last given out first.
  while (!sets.empty()) sets.pop_back();
  return result;
}

int QXDataModule::InsertDocument(int, int zone_conn, const std::string& chain, const std::string& sign,
                                 QXDataSet* set, int& id) {
  id = 0;
  if (!set || set->RowCount() == 0) return 1;
  QXKernel* k = kernel_.get();
  // The document's records and words go into the open transaction.
  QXZoneWriter* writer = WriterOfConnection(zone_conn);
  if (writer) {
    if (const int r = writer->Begin(zone_conn); r != QR_OK) return r;
  }
  // Inside a run any failure is undone with the transaction (the stored
  // copies this document replaces among it): a failed write ends the run as
  // such; any other failure is noted with the document it struck. Alone,
  // the half-stored document is deleted.
  auto fail = [&](int status, int stored) {
    // Damage or a read error met while storing (a document's chain, the
    // word index's block) is undone with the transaction too: the run
    // ends at its last commit, and nothing it deleted for this document
    // stays deleted.
    if (writer) {
      if (IsWriteFailure(status) || IsZoneFailure(status)) return status;
      // A full disk met inside the word index may come back as a plain
      // failure of the command: the run then ends with the disk's words.
      if (const int w = writer->ModuleWriteFailure(zone_conn)) return w;
      NoteFailure(status != QR_FAILED ? status : QR_EXECUTE_FAILED, std::string(),
                  "the document " + chain + " could not be stored");
      return QR_FAILED;
    }
    if (stored) DeleteDocument(zone_conn, stored);
    return QR_FAILED;
  };
  const std::string handle = std::to_string(set->ID);
  if (const int r = Exec(k, zone_conn, "INSERT Storage.tbStorage RData VALUES( DD:? )", {chain}); r != QR_OK)
    return fail(r, 0);
  // The new id is read only after a successful insert: a failed one would
  // leave the id of the previous document here.
  const int new_id = k->GetConnectionResult(zone_conn);
  if (new_id <= 0) return fail(QR_FAILED, 0);
  const std::string ids = std::to_string(new_id);
  if (const int r = Exec(k, zone_conn, "INSERT Storage.tbStorage IDD,DATASET VALUES( ?,? )", {ids, handle}); r != QR_OK)
    return fail(r, new_id);  // no half-stored document stays behind
  // The words go in before the sign: a run that dies between the two leaves
  // a document without its sign, which the next update stores again, never
  // one that looks stored but cannot be found by its words.
  const int words = Exec(k, zone_conn, "INSERT Server  IDD,DATASET VALUES( ?,? )", {ids, handle});
  if (words != 1 && words != QR_WORD_NOT_FOUND) return fail(words, new_id);
  if (const int r = Exec(k, zone_conn, "INSERT Server  IDD,RData VALUES( ?,KEY:? )", {ids, sign}); r != QR_OK)
    return fail(r, new_id);
  stored_chains_.push_back(chain);
  id = new_id;
  return 1;
}

int QXDataModule::IndexFile(int kernel_conn, int zone_conn, const std::string& sign, const std::string& chain,
                            QXDataSources* config, int& id) {
  id = 0;
  const int32_t t0 = TickCount();
  QXSetHolder set(*this, GetFile(kernel_conn, chain, config));
  if (!set) {
    if (Log) Log->Write("Can't GetFile : " + chain);
    AppendFailedFile("INDEX : OPEN FAILED  " + chain);
    return 1;
  }
  const int32_t t1 = TickCount();
  if (Log) Log->Write("GetFile   : [" + std::to_string(t1 - t0) + " ms] " + chain);
  const int r = InsertDocument(kernel_conn, zone_conn, chain, sign, set.get(), id);
  if (r == QR_OK && Log) Log->Write("IndexFile : [" + std::to_string(TickCount() - t0) + " ms] " + chain);
  return r;
}

void QXDataModule::DeleteDocument(int zone_conn, int id) {
  // Inside a run the deletion joins its transaction; alone (the results
  // browser) it is a transaction of its own under the zone's writer lock.
  QXZoneWriter* writer = WriterOfConnection(zone_conn);
  std::unique_ptr<QXWriterScope> own;
  if (!writer) {
    const QXConnect* c = kernel_->Connections.FindByID(zone_conn);
    if (c && c->DataBase && c->DataBase->Opened) {
      own = std::make_unique<QXWriterScope>(*this, c->DataBase->Folder);
      if (const int r = own->Acquire(); r != QR_OK) {
        NoteFailure(r, c->DataBase->Name);
        return;
      }
      writer = own->Writer();
    }
  }
  if (writer) {
    if (const int r = writer->Begin(zone_conn); r != QR_OK) {
      NoteFailure(r, std::string());
      return;
    }
  }
  const int r = KernelCommand(kKindDeleteDocument, zone_conn, std::to_string(id)).Status;
  if (!writer) return;
  if (IsWriteFailure(r) || IsZoneFailure(r)) {
    writer->Rollback(zone_conn);
    NoteFailure(r, std::string());
  } else if (own) {
    if (const int c = writer->Commit(zone_conn); c != 1) NoteFailure(c, std::string());
  }
}

// ---------------------------------------------------------------------------
// Runs

namespace {

// A step of a run answers QR_OK to go on. Any other status ends the run
// rolled back to its last commit: a failed write, or QR_FAILED for a
// document that could not be stored (LastFailure names it). No commit keeps
// a deletion whose new copy failed, nor a part of a message without the
// rest.
bool EndsRolledBack(int status) { return status != QR_OK; }

}  // namespace

int QXDataModule::Preview(int mode, const std::string& name, QXRecBlock* include, QXRecBlock* exclude,
                          QXDataSources* config) {
  ZoneOperation op(*this);
  if (op.Refused()) return 0;
  QXConnectionHolder kernel_conn(*kernel_, kernel_->Connect("Kernel"));
  if (!kernel_conn) return 0;
  QXConnectionHolder zone_conn(*kernel_);
  Mode = mode;
  const bool update = mode == kModeUpdate || mode == kModeWizardUpdate;
  if (update) {
    zone_conn.reset(kernel_->Connect(name));
    QXDataBase* zone = Zones->Find(name);
    QXSubjectArea* area = zone ? SubjectAreas->Find(zone->SubjectAreaName) : nullptr;
    if (!zone_conn || !zone || !area) {
      Mode = kModeIdle;
      return 0;
    }
    KeyLength = KeyLengthOfZone(area);
  }
  // The update's walk looks every document's sign up, under the writer the
  // update holds.
  QXWriterLookups lookups(*this, zone_conn.get());
  StartWalk(name);
  const QXDataBase* zone = Zones->Find(name);
  container_parts_.Begin(zone ? zone->Folder : std::string(), ContainerListingDigest(config, exclude));
  FireEvent(kEventPreviewStart, Stat.get());

  QXDBLog log(kernel_.get(), name);
  log.Started("Preview");
  NetMissing = false;
  // Nothing is stored or deleted under the walk of a preview.
  chains_from_pass_ = update;
  // An update reads the zone's files and lists the places again: read ahead
  // on a few threads what it is going to wait for one read at a time.
  QXCachePrefetch prefetch;
  if (update && PrefetchOnUpdate) StartPrefetch(prefetch, zone ? zone->Folder : std::string(), include, exclude);
  // The index run's log gives the CPU speed, measured once per process by a
  // busy loop: measured beside the walk rather than after it.
  std::jthread measure;
  if (update) {
    try {
      measure = std::jthread([] { CurrentCpuSpeedFactor(); });
    } catch (const std::system_error&) {
    }
  }
  // A zone's first walk lists its message files' parts ahead (an update of
  // a zone that holds documents lists only those of changed messages).
  struct DropListAhead {
    QXDataModule* dm;
    ~DropListAhead() { dm->list_ahead_.reset(); }
  } drop_list_ahead{this};
  if (ListAhead && (!update || (zone && zone->Stat.DocsCount == 0))) {
    list_ahead_ = std::make_unique<QXListAhead>(
        [this] { return std::make_unique<QXKernel>(Config); }, AheadThreads(),
        [](QXKernel& kernel, int conn, const std::string& source, const std::string& types, const std::string& title) {
          return KernelCommandOn(kernel, kKindListDescs, conn, source, types, title).Set;
        },
        [this] { return StopRequested.load(); });
    if (!list_ahead_->Started()) list_ahead_.reset();
  }
  try {
    for (int i = 0; include && i < include->Count(); ++i) {
      // One folder is one place: the documents root and the same folder by
      // its whole path are walked once.
      const QXRecString* d = include->Items(i);
      const int first = d ? FindDescriptor(*include, d->Name, d->Title) : i;
      if (first >= 0 && first < i) {
        log.Write("Path : " + d->Title + " (the same folder as " + include->Items(first)->Title + ": walked once)");
        continue;
      }
      if (const int r = PreviewPlace(kernel_conn.get(), zone_conn.get(), include->Items(i), exclude, config, log);
          r != QR_OK) {
        const std::string detail = ReadFailureDetail(r);
        log.Write("[Error] " + DescribeZoneFailure(r, name, detail));
        NoteFailure(r, name, detail);
        break;
      }
      if (StopRequested.load()) break;
    }
  } catch (const std::exception& e) {
    log.Write(std::string("Exception in 'QXDataModule::Preview': ") + e.what());
    StopRequested = true;
  }
  chains_from_pass_ = false;
  if (!update) {
    Stat->DocsCount = Stat->ChangedDocsCount;
    Stat->DocsSize = Stat->ChangedDocsSize;
  }
  Mode = kModeIdle;
  FireEvent(kEventPreviewEnd, Stat.get());
  if (DebugDescList) {
    std::string text;
    for (const auto& l : PreviewList) text += l + "\r\n";
    plat::fileio::WriteFileAtomic(DescListPath(), text);
  }
  log.Ended("Preview");
  return 1;
}

void QXDataModule::StartPrefetch(QXCachePrefetch& prefetch, const std::string& zone_folder, const QXRecBlock* include,
                                 const QXRecBlock* exclude) {
  // Only folders of the file system: items of other sources are left alone.
  auto folders = [](const QXRecBlock* block) {
    std::vector<std::string> paths;
    for (int i = 0; block && i < block->Count(); ++i)
      if (const QXRecString* r = block->Items(i); r && r->Value.empty() && plat::path::IsAbsolute(r->Title))
        paths.push_back(plat::path::StripTrailingSep(r->Title));
    return paths;
  };
  prefetch.Start(zone_folder, folders(include), folders(exclude));
}

void QXDataModule::StartWalk(const std::string& name) {
  Stat->Clear();
  Stat->Name = name;
  PreviewList.clear();
  PreviewSizes.clear();
  ClearSeen();
  UnreachablePlaces.clear();
  PlacesRead.clear();
  PlaceUnread = false;
  FailedListings.clear();
  PlacesWalked = PlacesNotRead = 0;
  walked_folders_.clear();
  ListingsTakenAhead = 0;
  walk_failure_ = 0;
  ReloadDataSources();
  // What a run that was killed or stopped left among the temporary files
  // on the disk (attachments written out, a spill file without O_TMPFILE)
  // goes; the folders of processes still running stay.
  plat::scratch::RemoveLeftovers();
}

bool QXDataModule::ZoneFailed(int status) {
  if (!IsZoneFailure(status)) return false;
  if (!walk_failure_) walk_failure_ = status;
  return true;
}

int QXDataModule::PreviewPlace(int kernel_conn, int zone_conn, QXRecString* d, QXRecBlock* exclude,
                               QXDataSources* config, QXDBLog& log) {
  const int reach = CheckPathReachable(d->Title);
  if (reach == QR_PATH_OK) {
    ++PlacesWalked;
    log.Write("Path : " + d->Title);
    const int32_t n0 = Stat->ChangedDocsCount;
    const int64_t s0 = Stat->ChangedDocsSize;
    const int64_t rows0 = rows_seen_;
    const size_t failed0 = FailedListings.size(), unreachable0 = UnreachablePlaces.size();
    const int64_t again0 = folders_walked_again_;
    PreviewDir(kernel_conn, zone_conn, d, exclude, config);
    // A stored document that could not be told apart (the store or the
    // word index damaged, or a file of them unreadable) ends the walk: no
    // document is taken for new or gone on what was not read.
    if (walk_failure_) return walk_failure_;
    for (size_t f = failed0; f < FailedListings.size(); ++f) log.Write("[NOT READ] " + FailedListings[f]);
    // On Linux an unmounted disk leaves its mount point as an empty
    // folder: a place that shows nothing at all keeps what is stored (a
    // place that is another one's folder again was listed there).
    if (rows_seen_ == rows0 && folders_walked_again_ == again0) UnreachablePlaces.emplace_back(d->Name, d->Title);
    const auto unread = std::find(UnreachablePlaces.begin() + static_cast<ptrdiff_t>(unreachable0),
                                  UnreachablePlaces.end(), std::make_pair(d->Name, d->Title));
    if (unread != UnreachablePlaces.end()) PlaceUnread = true;
    else PlacesRead.emplace_back(d->Name, d->Title);
    log.Write("New documents found : " + std::to_string(Stat->ChangedDocsCount - n0) + " (" +
              SizeToMbText(static_cast<uint64_t>(Stat->ChangedDocsSize - s0)) + ")");
  } else if (reach == QR_NET_MISSING) {
    NetMissing = true;
    log.Write("[NET_RESOURCE_NOT_AVAILABLE] " + d->Title);
  } else {
    UnreachablePlaces.emplace_back(d->Name, d->Title);
    PlaceUnread = true;
  }
  return QR_OK;
}

int64_t QXDataModule::StoredSize(int zone_conn, uint32_t id) {
  QXSetHolder size(*this, KernelCommand(kKindDocumentField, zone_conn, std::to_string(id), "SIZE").Set);
  const QXRecString* f = size && size->RData ? size->RData->Find("SIZE") : nullptr;
  return f ? SizeOf(f->Value) : 0;
}

std::string QXDataModule::StoredChain(int zone_conn, uint32_t id) {
  QXSetHolder dd(*this, KernelCommand(kKindDocumentChain, zone_conn, std::to_string(id)).Set);
  const QXRecString* f = dd && dd->RData ? dd->RData->Find("DD") : nullptr;
  return f ? f->Value : std::string();
}

int QXDataModule::DeleteAbsentEntries(int zone_conn, int& deleted) {
  deleted = 0;
  replaced_.clear();
  gone_.clear();
  gone_with_.clear();
  std::vector<uint32_t> absent;
  {
    QXSetHolder active(*this, KernelCommand(kKindActiveIds, zone_conn).Set);
    if (!active) return 1;
    for (QXDataSet* s = active.get(); !s->Eof(); s->Next()) {
      const uint32_t id = s->GetID(s->Row);
      if (id && !WasSeen(id)) absent.push_back(id);
    }
  }
  if (absent.empty()) return 1;
  // The chains listed again, and the messages they belong to.
  std::unordered_set<std::string> listed, messages;
  for (const std::string& line : PreviewList) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    listed.insert(line.substr(comma + 1));
    messages.insert(MessageKey(line.substr(comma + 1)));
  }
  // The walk of the preview read every stored chain in one pass.
  const bool from_pass = container_parts_.HaveStored() && container_parts_.StoredUsable();
  std::vector<std::pair<std::string, uint32_t>> gone;
  for (uint32_t id : absent) {
    std::string chain;
    if (const std::string* c = from_pass ? container_parts_.ChainOf(id) : nullptr) chain = *c;
    else chain = StoredChain(zone_conn, id);
    // A document listed again (changed): its stored copy goes with the new
    // one. What lies below a place that could not be listed is kept.
    if (!chain.empty() && listed.count(chain)) {
      replaced_[chain].push_back(id);
    } else if (!chain.empty() && BelowUnreachablePlace(chain)) {
      // Kept as it was: still one of the zone's documents.
      ++Stat->DocsCount;
      Stat->DocsSize += StoredSize(zone_conn, id);
    } else if (!NetMissing) {
      // A part that a changed message no longer has goes with the
      // message's new documents; the rest first.
      const std::string key = MessageKey(chain);
      if (!chain.empty() && messages.count(key)) gone_with_[key].push_back(id);
      else gone.emplace_back(key, id);
    }
  }
  // The documents of one message one after another (no commit comes
  // between them), in the order they were stored.
  std::stable_sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  gone_ = std::move(gone);
  deleted = static_cast<int>(gone_.size());
  return 1;
}

int QXDataModule::DeleteGone(int zone_conn, QXZoneWriter* writer) {
  std::vector<std::pair<std::string, uint32_t>> gone = std::move(gone_);
  gone_.clear();
  for (size_t i = 0; i < gone.size(); ++i) {
    DeleteDocument(zone_conn, static_cast<int>(gone[i].second));
    if (LastFailure.Status) return LastFailure.Status;
    ++LastRun.Deleted;
    ++absent_deleted_;
    // A message that is gone goes whole.
    const bool last_of_message = i + 1 == gone.size() || gone[i + 1].first != gone[i].first;
    if (writer && writer->InTransaction())
      if (const int r = writer->Step(zone_conn, last_of_message); r != QR_OK) return r;
  }
  return 1;
}

int QXDataModule::IndexZone(int mode, const std::string& name, QXRecBlock*, QXRecBlock*, QXDataSources* config) {
  ZoneOperation op(*this);
  if (op.Refused()) return 0;
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return 0;
  // The writer's lock for the run (the enclosing update's, or its own);
  // the connections close before it is let go.
  QXWriterScope writer_scope(*this, zone->Folder);
  if (const int r = writer_scope.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return 0;
  }
  QXZoneWriter* writer = writer_scope.Writer();
  QXDBLog log(kernel_.get(), name);
  // A store the disk cannot read while it is opened is told as such (the
  // reader notes the file).
  std::string noted;
  int err = 0;
  plat::readfail::Take(noted, err);
  QXConnectionHolder kernel_conn(*kernel_, kernel_->Connect("Kernel"));
  QXConnectionHolder zone_conn(*kernel_, kernel_conn ? kernel_->Connect(name) : 0);
  if (!kernel_conn || !zone_conn || kernel_->GetConnectionStatus(zone_conn.get()) != 1) {
    const int r = plat::readfail::Peek(noted, err) ? kStatusReadFailed : kStatusZoneOpenFailed;
    NoteFailure(r, name);
    log.Write("[Error] " + DescribeZoneFailure(r, name, LastFailure.Detail));
    return 0;
  }
  QXWriterLookups lookups(*this, zone_conn.get());
  Mode = mode;
  FireEvent(kEventRunStart, Stat.get());
  const bool update = mode == kModeUpdate || mode == kModeWizardUpdate;
  StartIndexRun(update, name, log);
  int status = QR_OK;
  try {
    // What is gone goes first (in the first transaction that stores), and
    // every changed document's old copy with its new one: a run that ends
    // early leaves fewer documents than the places hold, never one twice or
    // one that is gone.
    status = DeleteAbsentBeforeRun(zone_conn.get(), update);
    if (status == QR_OK) status = IndexPreviewList(kernel_conn.get(), zone_conn.get(), writer, config, log);
    // The stored copies of changed documents a stop kept from being
    // reached stay as they were: still documents of the zone.
    if (status == QR_OK) CountKeptCopies(zone_conn.get());
  } catch (const std::exception&) {
    status = QR_EXCEPTION;
  }
  DropFetched();
  replaced_.clear();
  gone_.clear();
  gone_with_.clear();
  kept_old_.clear();
  // The absent entries were deleted with the documents stored (the gone
  // ones by the first transaction); the log tells how many after them.
  if (status == QR_OK) {
    log.Ended("Indexing");
    log.Started("Actualize");
    if (update) log.Write(std::to_string(absent_deleted_) + " absent entries are deleted.");
  } else {
    EndStoppedRun(status, writer, zone_conn.get(), name);
    log.Write("Exception in 'QXDataModule::IndexZone'. Process stopped.'");
  }
  log.Ended("Actualize");
  log.Started("Update additional indexes and close DataBase");
  // The tallies of the walk describe the store as the last commit leaves
  // it, and are written with it; a run that stopped keeps the last ones (a
  // container they do not describe is listed again).
  const bool ok = CommitRunEnd(writer, zone_conn.get(), name, log, !StopRequested.load());
  container_parts_.Clear();
  lookups.End();
  zone_conn.reset();
  // With the connection (and its caches) gone, the writer's lock still held.
  if (ok && !StopRequested.load()) BuildPhraseFilters(name, log);
  log.Ended("Update additional indexes and close DataBase");
  log.WriteInfo();
  Mode = kModeIdle;
  FireEvent(kEventRunEnd, Stat.get());
  return ok ? 1 : 0;
}

void QXDataModule::StartIndexRun(bool update, const std::string& name, QXDBLog& log) {
  if (!update) {
    Stat->DocsCount = 0;
    Stat->DocsSize = 0;
    log.Write("Creating new Data Base : " + name);
    log.Write(std::to_string(PreviewList.size()) + " documents founded when preview.");
  }
  log.Write("Performance index : " + std::to_string(CurrentCpuSpeedFactor()));
  log.Started("Indexing");
  Stat->ChangedDocsCount = 0;
  Stat->ChangedDocsSize = 0;
  Stat->Processed = 0;
  Stat->ProcessedSize = 0;
  Stat->Current.clear();
  LastRun = RunCounts();
  FailedDocuments.clear();
  {
    std::lock_guard<std::mutex> lock(fetch_failures_mu_);
    fetch_failures_.clear();
  }
  pump_failure_ = 0;
  stored_chains_.clear();
  open_key_.clear();
  absent_deleted_ = 0;
  kept_old_.clear();
  rolling_back_ = false;
}

int QXDataModule::AheadThreads() const {
  if (FetchAheadThreads > 0) return FetchAheadThreads;
  // More threads keep more files read at once (a cold cache); on two
  // processors a third only competes with the storing.
  const int cpus = plat::cpu::UsableCpuCount();
  return cpus <= 1 ? 1 : cpus <= 4 ? 2 : 3;
}

int QXDataModule::IndexPreviewList(int kernel_conn, int zone_conn, QXZoneWriter* writer, QXDataSources* config,
                                   QXDBLog& log) {
  // A long list is converted on threads of their own while this one stores.
  std::unique_ptr<QXFetchAhead> ahead;
  if (FetchAhead && PreviewList.size() >= static_cast<size_t>(std::max(1, FetchAheadFrom))) {
    ahead = std::make_unique<QXFetchAhead>(
        [this] { return std::make_unique<QXKernel>(Config); }, AheadThreads(), PreviewList.size(), FetchAheadBytes,
        [this](QXKernel& kernel, int conn, size_t i) {
          const std::string& line = PreviewList[i];
          const size_t comma = line.find(',');
          return GetFileOn(kernel, conn, comma == std::string::npos ? std::string() : line.substr(comma + 1));
        },
        [this] { return StopRequested.load(); });
    if (!ahead->Started()) ahead.reset();
  }
  for (size_t i = 0; i < PreviewList.size(); ++i) {
    const std::string& line = PreviewList[i];
    const size_t comma = line.find(',');
    const std::string sign = line.substr(0, comma);
    const std::string chain = comma == std::string::npos ? std::string() : line.substr(comma + 1);
    const int64_t listed = PreviewSizes.size() == PreviewList.size() ? PreviewSizes[i] : -1;
    ++Stat->Processed;
    Stat->Current = FirstHopPath(chain);
    FireEvent(kEventRunProgress, Stat.get());
    if (Workload && Workload->IsCritical()) GoBackground(&log);
    else GoForeground(&log);
    if (StopRequested.load()) break;
    // A search that waits gets in before the next document is fetched.
    if (writer)
      if (const int r = writer->Between(zone_conn); r != QR_OK) return r;
    if (ahead) {
      // Waiting for it lets messages run as a long conversion on this
      // thread would.
      std::optional<QXFetchAhead::Fetched> f =
          ahead->Take(i, QXDataSourceThread::PollMs.load(), [this] { PumpMessages(); });
      if (!f) break;  // stopped
      QXDataSet* set = nullptr;
      if (f->Set && kernel_->AdoptAnswer(f->Set)) set = f->Set;
      AddFetched(sign, chain, set, f->Ms, f->Bytes, true, listed);
    } else {
      FetchDocument(kernel_conn, sign, chain, config, true, listed);
    }
    // The list holds a message's documents one after another: while the
    // next one is of the same message, this one's message stays open.
    const std::string key = MessageKey(chain);
    open_key_.clear();
    if (i + 1 < PreviewList.size()) {
      const std::string& next = PreviewList[i + 1];
      const size_t c = next.find(',');
      if (c != std::string::npos && MessageKey(next.substr(c + 1)) == key) open_key_ = key;
    }
    // A long conversion lets messages run, which commits first.
    if (const int r = TakePumpFailure(); r != 0) return r;
    if (FetchedDue())
      if (const int r = StoreFetched(zone_conn, writer, &log, false); r != QR_OK) return r;
  }
  ahead.reset();
  // What was fetched before a stop is stored too.
  return StoreFetched(zone_conn, writer, &log, true);
}

int QXDataModule::DeleteAbsentBeforeRun(int zone_conn, bool update) {
  replaced_.clear();
  gone_.clear();
  gone_with_.clear();
  if (!update || StopRequested.load()) return QR_OK;
  int deleted = 0;
  return DeleteAbsentEntries(zone_conn, deleted);
}

void QXDataModule::CountKeptCopies(int zone_conn) {
  // As a document below a place that could not be listed: kept as it was.
  auto keep = [&](uint32_t id) {
    ++Stat->DocsCount;
    Stat->DocsSize += StoredSize(zone_conn, id);
  };
  for (const auto& [chain, ids] : replaced_)
    for (uint32_t id : ids) keep(id);
  for (const auto& [key, ids] : gone_with_)
    for (uint32_t id : ids) keep(id);
  for (uint32_t id : kept_old_) keep(id);
}

void QXDataModule::EndStoppedRun(int status, QXZoneWriter* writer, int zone_conn, const std::string& name) {
  if (!EndsRolledBack(status)) return;
  // The run ends at its last commit.
  if (writer) writer->Rollback(zone_conn);
  rolling_back_ = false;
  NoteFailure(status != QR_FAILED ? status : QR_EXECUTE_FAILED, name);
}

bool QXDataModule::CommitRunEnd(QXZoneWriter* writer, int zone_conn, const std::string& name, QXDBLog& log,
                                bool with_tallies) {
  bool ok = LastFailure.Status == 0;
  if (ok) {
    // The statistics go into database.ini with the last commit, and with
    // them the copy of the settings the zone is rebuilt from should its
    // database.ini be lost, and the tallies of the walk: a failed write of
    // any of them fails the run like any other, rolled back.
    int r = writer ? writer->Begin(zone_conn) : QR_OK;
    if (r == QR_OK && !NetMissing) {
      // The zone's count is what it holds (a run that stopped kept the
      // stored copies of what it did not reach), the rest the run's.
      QXDbStat saved = *Stat;
      QXSetHolder active(*this, KernelCommand(kKindActiveIds, zone_conn).Set);
      if (active) saved.DocsCount = active->RowCount() - saved.ChangedDocsCount;
      r = SaveZoneStatistics(name, saved);
    }
    if (r == QR_OK) r = KeepSettings(name, writer);
    const QXDataBase* zone = Zones->Find(name);
    if (r == QR_OK && with_tallies && writer && zone && container_parts_.Covers(zone->Folder)) {
      r = writer->ReplaceFile(QXContainerParts::kFileName, container_parts_.Encoded());
      if (r != QR_OK) NoteWriteFailure(r, name, plat::path::Join(zone->Folder, QXContainerParts::kFileName));
    }
    if (r == QR_OK && writer) r = writer->Commit(zone_conn);
    if (r != QR_OK) {
      if (writer) writer->Rollback(zone_conn);
      NoteFailure(r, name);
      ok = false;
    }
  }
  if (!ok)
    log.Write("[Error] " +
              DescribeZoneFailure(LastFailure.Status, name, LastFailure.Detail));
  return ok;
}

void QXDataModule::BuildPhraseFilters(const std::string& name, QXDBLog& log) {
  // Committed documents only; the caller still holds the writer's lock, so
  // no other writer adds to the files meanwhile. A failure loses nothing:
  // searches read the texts of documents without a filter.
  const QXDataBase* zone = Zones->Find(name);
  QXSubjectArea* area = zone ? SubjectAreas->Find(zone->SubjectAreaName) : nullptr;
  if (!zone || !area) return;
  phrasefilter::BuildOutcome outcome;
  const QXZoneWriter* writer = WriterOf(zone->Folder);
  const int built = phrasefilter::Build(zone->Folder, area, phrasefilter::kBuildBytes, &outcome,
                                        writer ? writer->StoreAtStart() : 0);
  std::string said;
  if (outcome.remade > 0)
    said = "the phrase filters of " + std::to_string(outcome.remade) + " document" + (outcome.remade == 1 ? "" : "s") +
           " were damaged (" + plat::path::Join(zone->Folder, phrasefilter::kDataFile) + ", " + phrasefilter::kIndexFile +
           "); they were made anew";
  if (built < 0) {
    std::string why;
    switch (outcome.status) {
      case kStatusReadFailed:
        why = outcome.file + " cannot be read (input/output error)";
        break;
      case kStatusDiskFull:
        why = outcome.file + " could not be written: the disk is full (no space left on the device)";
        break;
      case kStatusWriteFailed:
        why = outcome.file + " could not be written (" +
              (outcome.error && outcome.error != EIO ? std::string(std::strerror(outcome.error))
                                                     : std::string("an input/output error")) +
              ")";
        break;
      default:
        why = "the phrase filters could not be made (not enough memory)";
        break;
    }
    said += (said.empty() ? "" : "; but ") + why +
            "; phrase searches read the texts of the documents without a phrase filter, and the next run makes them";
  }
  if (said.empty()) return;
  LastRun.PhraseFilters = "zone '" + name + "': " + said;
  log.Write("[Warning] " + LastRun.PhraseFilters);
}

int QXDataModule::ProcessSearchZone(int mode, const std::string& name, QXRecBlock* include, QXRecBlock* exclude,
                                    QXDataSources* config) {
  ZoneOperation op(*this);
  if (op.Refused()) return 0;
  const QXDataBase* known = Zones->Find(name);
  QXWriterScope writer_scope(*this, known ? known->Folder : std::string());
  if (known) {
    if (const int r = writer_scope.Acquire(); r != QR_OK) {
      NoteFailure(r, name);
      return 0;
    }
  }
  QXConnectionHolder kernel_conn(*kernel_, kernel_->Connect("Kernel"));
  if (!kernel_conn) return 0;
  Mode = mode;
  QXConnectionHolder zone_conn(*kernel_, kernel_->Connect(name));
  QXDataBase* zone = Zones->Find(name);
  QXSubjectArea* area = zone ? SubjectAreas->Find(zone->SubjectAreaName) : nullptr;
  if (!zone_conn || !zone || !area) {
    Mode = kModeIdle;
    return 0;
  }
  QXWriterLookups lookups(*this, zone_conn.get());
  KeyLength = KeyLengthOfZone(area);
  StartWalk(name);
  LastRun = RunCounts();
  FailedDocuments.clear();
  {
    std::lock_guard<std::mutex> lock(fetch_failures_mu_);
    fetch_failures_.clear();
  }
  pump_failure_ = 0;
  stored_chains_.clear();
  open_key_.clear();
  absent_deleted_ = 0;
  rolling_back_ = false;
  FireEvent(kEventRunStart, Stat.get());
  QXDBLog log(kernel_.get(), name);
  log.Started("Process Search Zone");
  NetMissing = false;
  int status = QR_OK;
  try {
    for (int i = 0; include && i < include->Count() && status == QR_OK; ++i) {
      status = ProcessPlace(kernel_conn.get(), zone_conn.get(), include->Items(i), exclude, config, log);
      if (StopRequested.load()) break;
    }
  } catch (const std::exception& e) {
    log.Write(std::string("Exception in 'QXDataModule::ProcessSearchZone': ") + e.what());
    StopRequested = true;
    // One that broke off a store ends the run rolled back.
    if (rolling_back_) status = QR_EXCEPTION;
  }
  // What the walk fetched last, stopped or not; after a stop, not the
  // message it was in (the walk did not reach its end).
  if (!StopRequested.load()) open_key_.clear();
  if (status == QR_OK) status = StoreFetched(zone_conn.get(), WriterOfConnection(zone_conn.get()), &log, true);
  DropFetched();
  if (status != QR_OK) {
    EndStoppedRun(status, writer_scope.Writer(), zone_conn.get(), name);
    log.Write("Exception in 'QXDataModule::ProcessSearchZone': a document could not be stored (status " +
              std::to_string(status) + ")");
    StopRequested = true;
  }
  if (mode != kModeUpdate) {
    Stat->DocsCount = Stat->ChangedDocsCount;
    Stat->DocsSize = Stat->ChangedDocsSize;
    Stat->ChangedDocsCount = 0;
    Stat->ChangedDocsSize = 0;
  }
  Mode = kModeIdle;
  const bool ok = CommitRunEnd(writer_scope.Writer(), zone_conn.get(), name, log);
  lookups.End();
  zone_conn.reset();
  if (ok && !StopRequested.load()) BuildPhraseFilters(name, log);
  log.Ended("Process Search Zone");
  log.WriteInfo();
  FireEvent(kEventRunEnd, Stat.get());
  return ok ? 1 : 0;
}

int QXDataModule::ProcessPlace(int kernel_conn, int zone_conn, QXRecString* d, QXRecBlock* exclude,
                               QXDataSources* config, QXDBLog& log) {
  const int reach = CheckPathReachable(d->Title);
  if (reach == QR_PATH_OK) {
    ++PlacesWalked;
    log.Write("Desc : " + d->Title);
    const int32_t n0 = Stat->ChangedDocsCount;
    const int64_t s0 = Stat->ChangedDocsSize;
    const size_t failed0 = FailedListings.size();
    if (const int r = ProcessDesc(kernel_conn, zone_conn, d, exclude, config, &log); r != QR_OK) return r;
    for (size_t f = failed0; f < FailedListings.size(); ++f) log.Write("[NOT READ] " + FailedListings[f]);
    log.Write("New documents processed : " + std::to_string(Stat->ChangedDocsCount - n0) + " (" +
              SizeToMbText(static_cast<uint64_t>(Stat->ChangedDocsSize - s0)) + ")");
  } else if (reach == QR_NET_MISSING) {
    NetMissing = true;
    log.Write("[NET_RESOURCE_NOT_AVAILABLE] " + d->Title);
  }
  return QR_OK;
}

bool QXDataModule::HasServerErrors(const std::string& name) const {
  const QXDataBase* zone = Zones->Find(name);
  return zone && plat::fileio::FileExists(plat::path::Join(zone->Folder, "QXDataServerErrors.log"));
}

bool QXDataModule::HasStoreErrors(const std::string& name) const {
  const QXDataBase* zone = Zones->Find(name);
  return zone && plat::fileio::FileExists(plat::path::Join(zone->Folder, kStoreErrorsLog));
}

bool QXDataModule::NeedsRebuild(const std::string& name) const {
  std::string why;
  const int r = CheckZone(name, why);
  return r == kStatusZoneDamaged || r == kStatusDamaged;
}

std::string QXDataModule::ZoneDamage(const std::string& name) const {
  const QXDataBase* zone = Zones->Find(name);
  if (!zone) return std::string();
  // As the file is now: another process may have mended it meanwhile.
  if (std::string d = DescribeIniFileDamage(zone->IniPath); !d.empty()) return "database.ini " + d;
  return StoreDamage(zone->Folder);
}

int QXDataModule::CheckZone(const std::string& name, std::string& why) const {
  why.clear();
  const QXDataBase* zone = Zones->Find(name);
  if (!zone) return QR_OK;
  int read_error = 0;
  if (std::string d = DescribeIniFileDamage(zone->IniPath, &read_error); !d.empty()) {
    why = read_error ? zone->IniPath + " " + d : "database.ini " + d;
    return read_error ? kStatusZoneOpenFailed : kStatusZoneDamaged;
  }
  if (zone->Flags & kZoneExternal) return QR_OK;
  if (std::string text; plat::fileio::ReadFile(zone->IniPath, text, 64ull << 20) == plat::fileio::IoStatus::Ok)
    if (std::string d = PlaceSourceDamage(zone->Folder, text); !d.empty()) {
      why = "database.ini " + d;
      return kStatusZoneDamaged;
    }
  // An update that did not end leaves the files half-written until its
  // journals roll it back (the next writer or search does): they are judged
  // after that.
  if (ZoneHasJournals(zone->Folder)) return QR_OK;
  // A file the disk cannot read comes first: nothing is rebuilt for it.
  if (const int r = StoreCheck(zone->Folder, true, why); r != QR_OK) return r;
  if (HasServerErrors(name)) {
    why = "its word index reported damage";
    return kStatusDamaged;
  }
  if (HasStoreErrors(name)) {
    why = "its record store reported damage";
    return kStatusZoneDamaged;
  }
  return QR_OK;
}

namespace {
// The data sources the places of a zone's settings text name that the
// configuration does not know.
std::set<std::string> UnknownPlaceSources(const QXDataSources& known, std::string_view text) {
  plat::ini::Document doc;
  doc.Parse(text);
  std::set<std::string> out;
  for (const char* section : {"DescInclude", "DescExclude"})
    for (const auto& [key, value] : doc.SectionPairs(section)) {
      if (DataIndex(key) < 0) continue;
      QXRecString place;
      place.ParseDefinition(value);
      if (place.Status == 1 && !known.Find(place.Name)) out.insert(place.Name);
    }
  return out;
}
}  // namespace

std::string QXDataModule::PlaceSourceDamage(const std::string& folder, std::string_view text) const {
  if (!DataSources || DataSources->Count() == 0) return std::string();
  const std::set<std::string> unknown = UnknownPlaceSources(*DataSources, text);
  if (unknown.empty()) return std::string();
  std::string kept;
  if (plat::fileio::ReadFile(plat::path::Join(folder, kKeptSettingsFile), kept, 64ull << 20) !=
          plat::fileio::IoStatus::Ok ||
      !DescribeIniDamage(kept).empty())
    return std::string();
  const std::set<std::string> kept_unknown = UnknownPlaceSources(*DataSources, kept);
  for (const std::string& source : unknown)
    if (!kept_unknown.count(source))
      return "names the data source '" + source + "' for a place, which is not installed (the copy kept of it names none such)";
  return std::string();
}

bool QXDataModule::CanRebuild(const std::string& name) const {
  const QXDataBase* zone = Zones->Find(name);
  if (!zone) return false;
  return DescribeIniFileDamage(zone->IniPath).empty() ||
         DescribeIniFileDamage(plat::path::Join(zone->Folder, kKeptSettingsFile)).empty();
}

namespace {

// The name under which the zone being built beside lives in the kernel's
// list while it is built: a control character keeps it apart from every
// zone name.
std::string BuildingName(const std::string& name) { return name + "\x01rebuild"; }

// database.ini of the new store and word index: the zone's own settings
// without its store and word index sections.
std::string BuildingIni(const std::string& text, const std::string& name) {
  plat::ini::Document doc;
  doc.Parse(text);
  for (const char* section : {"Server", "Storage", "StorageChunks"}) doc.DeleteSection(section);
  doc.Set("DataBase", "Name", name);
  return doc.Serialize();
}

// The built zone's database.ini for the zone folder: its name again, and
// the blocks of its word index where they are moved to.
std::string SwappedIni(const std::string& text, const std::string& name, const std::string& folder) {
  plat::ini::Document doc;
  doc.Parse(text);
  doc.Set("DataBase", "Name", name);
  for (const auto& [key, value] : doc.SectionPairs("Server")) {
    if (key.compare(0, 4, "Data") != 0 || value.empty()) continue;
    doc.Set("Server", key, plat::path::Join(folder, plat::path::FileName(value)));
  }
  return doc.Serialize();
}

void RemoveBuildingFolder(const std::string& built) {
  if (!plat::fileio::DirExists(built)) return;
  RemoveZoneFiles(built);
  rmdir(built.c_str());
}

}  // namespace

bool QXDataModule::RebuildZone(const std::string& name) {
  ZoneOperation op(*this);
  if (op.Refused()) return false;
  RebuildDropped.clear();
  rebuild_swapped_ = false;
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return false;
  QXWriterScope writer_scope(*this, zone->Folder);
  if (const int r = writer_scope.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return false;
  }
  // The new store and word index are built beside the old ones, which
  // answer searches until the new ones are swapped in at the end; a run
  // that dies before leaves the zone as it was.
  const std::string built = plat::path::Join(zone->Folder, kRebuildFolder);
  RemoveBuildingFolder(built);
  // The zone's settings: its database.ini, or, when that is damaged or
  // lost, the copy kept of it while it was whole.
  std::string settings = zone->IniPath;
  std::string damage = DescribeIniFileDamage(settings);
  if (std::string text; damage.empty() && plat::fileio::ReadFile(settings, text, 64ull << 20) == plat::fileio::IoStatus::Ok)
    damage = PlaceSourceDamage(zone->Folder, text);
  if (!damage.empty()) {
    settings = plat::path::Join(zone->Folder, kKeptSettingsFile);
    int read_error = 0;
    if (!DescribeIniFileDamage(settings, &read_error).empty()) {
      // A copy the disk cannot read is named as such: nothing is made anew
      // for it.
      if (read_error) NoteFailure(kStatusReadFailed, name, settings);
      else NoteFailure(kStatusZoneDamaged, name, "database.ini " + damage + ", and no whole copy of it was kept");
      return false;
    }
  }
  std::string text;
  if (plat::fileio::ReadFile(settings, text) != plat::fileio::IoStatus::Ok) {
    NoteFailure(kStatusZoneOpenFailed, name, settings + " could not be read");
    return false;
  }
  // What the damaged file holds, as far as it can be read, that the kept
  // copy lacks: the rebuild drops it, and says so.
  if (!damage.empty()) {
    std::string damaged;
    if (plat::fileio::ReadFile(zone->IniPath, damaged, 64ull << 20) == plat::fileio::IoStatus::Ok)
      RebuildDropped = SettingsMissingFrom(damaged, text);
  }
  if (plat::fileio::MakeDirs(built, 0700) != plat::fileio::IoStatus::Ok) {
    NoteFailure(StatusFromWriteError(errno), name, "the folder " + built + " could not be made");
    return false;
  }
  const std::string building = BuildingName(name);
  const std::string built_ini = plat::path::Join(built, "database.ini");
  if (plat::fileio::WriteFileAtomic(built_ini, BuildingIni(text, building), 0600) != plat::fileio::IoStatus::Ok) {
    NoteFailure(StatusFromWriteError(errno), name);
    RemoveBuildingFolder(built);
    return false;
  }
  bool ok = false;
  {
    auto temp = std::make_unique<QXDataBase>(built_ini);
    if (temp->Status != 1) {
      RemoveBuildingFolder(built);
      return false;
    }
    QXDataBase* listed = temp.get();
    Zones->Add(temp.release());
    struct Unlist {
      QXDataBases* zones;
      QXDataBase* zone;
      ~Unlist() { zones->Delete(zones->IndexOf(zone)); }
    } unlist{Zones, listed};
    QXDataSources config(settings);
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AppendCopies(listed->DescInclude);
    exclude.AppendCopies(listed->DescExclude);
    Preview(kModePreviewNew, building, &include, &exclude, &config);
    // A walk that could read no place at all (the only mail store cannot
    // be opened just now) builds an empty zone: the old one is kept.
    // A compaction also needs every place and document the update would
    // keep (Qxcompact.cpp).
    ok = !StopRequested.load() && !NothingRead() && (!compacting_ || CompactionWalkWhole()) &&
         IndexZone(kModeCreate, building, &include, &exclude, &config) == 1 && !LastFailure.Status &&
         !StopRequested.load() && (!compacting_ || CompactionBuiltWhole(building));
  }
  // Whether the new zone took the old one's place: a failure after the
  // swap's commit point (the folder's sync, the copy of the settings)
  // leaves it there, and says so.
  if (ok) {
    ok = plat::fileio::ReadFile(built_ini, text) == plat::fileio::IoStatus::Ok;
    bool committed = false;
    const int r =
        ok ? writer_scope.Writer()->SwapIn(built, SwappedIni(text, name, zone->Folder), &committed) : kStatusWriteFailed;
    rebuild_swapped_ = r == QR_OK || committed;
    if (r != QR_OK) {
      NoteFailure(r, name);
      if (committed) LastFailure.AfterCommit = true;
    }
    ok = r == QR_OK;
  } else if (LastFailure.Status) {
    LastFailure.Zone = name;
  }
  RemoveBuildingFolder(built);
  zone->Load(zone->IniPath);
  if (rebuild_swapped_ && !RebuildDropped.empty()) {
    QXDBLog log(kernel_.get(), name);
    log.Write("[Warning] database.ini " + damage + "; the zone was rebuilt with the settings of " +
              std::string(kKeptSettingsFile) + ", which lacks what database.ini held of:");
    for (const std::string& lost : RebuildDropped) log.Write("[Warning]   " + lost);
  }
  if (!rebuild_swapped_) RebuildDropped.clear();
  if (rebuild_swapped_) {
    RecordDictionary(name);
    if (KeepSettings(name) != 1) {
      LastFailure.AfterCommit = true;
      ok = false;
    }
  }
  return ok;
}

int QXDataModule::CheckBeforeUpdate(const std::string& name, std::string& why) {
  why.clear();
  const QXDataBase* zone = Zones->Find(name);
  if (!zone) return QR_OK;
  // Ids that were committed once are never handed out again: a store whose
  // index lost entries, or lost a file, is rebuilt, not written; no update
  // runs on a database.ini read in part; and nothing is decided on a file
  // the disk cannot read.
  if (StoreIndexIsShort(zone->Folder)) {
    why = "the record store's index file holds fewer ids than were committed";
    return kStatusZoneDamaged;
  }
  if (const int r = CheckZone(name, why); r != QR_OK) return r;
  // The word index, block by block as a lookup opens it (its headers, the
  // lengths of its last close, every node and chunk against its check):
  // damage met only by a document's lookup halfway through the walk would
  // end the run there, and damage no lookup meets would stay.
  QXConnectionHolder conn(*kernel_, kernel_->Connect(name));
  const QXKernelAnswer check = conn ? KernelCommand(kKindCheckWordIndex, conn.get()) : QXKernelAnswer{};
  FreeResult(check.Set);
  if (IsZoneFailure(check.Status)) {
    why = ReadFailureDetail(check.Status);
    return check.Status;
  }
  return QR_OK;
}

bool QXDataModule::UpdateZone(const std::string& name) {
  QXDataBase* zone = Zones->Find(name);
  if (!zone) return false;
  ZoneOperation op(*this);
  if (op.Refused()) return false;
  // One writer for the walk and the index run: a second update of the zone
  // (in this process or another) is refused.
  QXWriterScope writer_scope(*this, zone->Folder);
  if (const int r = writer_scope.Acquire(); r != QR_OK) {
    NoteFailure(r, name);
    return false;
  }
  std::string why;
  if (const int r = CheckBeforeUpdate(name, why); r != QR_OK) {
    NoteFailure(r, name, why);
    return false;
  }
  QXDataSources config(zone->Folder);
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AppendCopies(zone->DescInclude);
  exclude.AppendCopies(zone->DescExclude);
  {
    QXDBLog log(kernel_.get(), name);
    log.Clear();
    log.Started("Update");
  }
  Preview(kModeUpdate, name, &include, &exclude, &config);
  // A zone that would hold more dead than live data is written anew
  // instead (Qxcompact.cpp). A walk that met damage or a read error indexes
  // and deletes nothing.
  if (!CompactInsteadOfUpdate(name, &include, &exclude, &config) && !StopRequested.load() && !LastFailure.Status)
    IndexZone(kModeUpdate, name, &include, &exclude, &config);
  QXDBLog log(kernel_.get(), name);
  log.Ended("Update");
  return LastFailure.Status == 0;
}

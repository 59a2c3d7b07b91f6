#include "core/Storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/Crc32c.h"
#include "core/Qxdatasource.h"
#include "core/Qxjournal.h"
#include "core/Qxzonestatus.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "platform/readfail.h"
#include "platform/seam.h"

// ---------------------------------------------------------------------------
// Index entries

uint16_t IndexEntryCheck(const char* raw) {
  char d[kIndexEntrySize];
  std::memcpy(d, raw, sizeof d);
  EncodeFixed16(d, DecodeFixed16(d) & kEntryDocumentFlags);
  const uint32_t c = Crc32c(d, sizeof d);
  return static_cast<uint16_t>(0x80 | (c & 0x7F) | ((c >> 7) & 0x3F) << 8);
}


namespace {

// Whether an entry without a check may stand at index: one an earlier
// version wrote (see QXEntryChecks).
bool UncheckedEntryMayStand(const char* raw, uint32_t index, const QXEntryChecks& checks) {
  const uint16_t word = DecodeFixed16(raw);
  if (DecodeFixed32(raw + 4) < kStoreHeaderSize) return false;
  if (index < checks.Checked) return checks.Outgrown && word == DF_DELETED;
  return word == DF_ACTIVE || word == DF_DELETED;
}

uint16_t FoldEntryCrc(uint32_t c) { return static_cast<uint16_t>(0x80 | (c & 0x7F) | ((c >> 7) & 0x3F) << 8); }

}  // namespace

QXEntryChecks EntryChecksOf(const char* header, uint64_t entries) {
  QXEntryChecks c;
  uint32_t stamped = 0;
  if (DecodeStoreStamp(header, stamped) == StoreStamp::Valid && stamped <= entries) {
    c.Checked = stamped;
    c.Outgrown = stamped < entries;
  }
  return c;
}

bool IndexEntryHolds(const char* raw, uint32_t index, const QXEntryChecks& checks) {
  const uint16_t check = DecodeFixed16(raw) & kEntryCheckBits;
  return check == 0 ? UncheckedEntryMayStand(raw, index, checks) : check == IndexEntryCheck(raw);
}

uint32_t IndexEntriesHold(const char* raw, uint32_t n, uint32_t first, const QXEntryChecks& checks) {
  // A search walks every entry: their CRCs at once, not one call each.
  thread_local std::vector<uint32_t> crcs;
  if (crcs.size() < n) crcs.resize(n);
  Crc32cOfWords(raw, n, ~uint64_t{kEntryCheckBits}, crcs.data());
  for (uint32_t i = 0; i < n; ++i) {
    const char* e = raw + size_t{i} * kIndexEntrySize;
    const uint16_t check = DecodeFixed16(e) & kEntryCheckBits;
    if (check == 0 ? !UncheckedEntryMayStand(e, first + i, checks) : check != FoldEntryCrc(crcs[i])) return i;
  }
  return n;
}

void EncodeIndexEntry(const QXStorageEntry& e, char* dst) {
  EncodeFixed16(dst + 0, e.Flags & kEntryDocumentFlags);
  EncodeFixed16(dst + 2, e.Chunk);
  EncodeFixed32(dst + 4, e.Offset);
  EncodeFixed16(dst + 0, static_cast<uint16_t>((e.Flags & kEntryDocumentFlags) | IndexEntryCheck(dst)));
}

QXStorageEntry DecodeIndexEntry(const char* src) {
  QXStorageEntry e;
  e.Flags = DecodeFixed16(src + 0) & kEntryDocumentFlags;
  e.Chunk = DecodeFixed16(src + 2);
  e.Offset = DecodeFixed32(src + 4);
  return e;
}

namespace {
constexpr uint32_t kStoreStampTag = 0x53435746;   // "FWCS"
constexpr uint32_t kRecordStampTag = 0x53525746;  // "FWRS"
uint32_t StampFnv(const char* p) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < 20; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}
}  // namespace

// The stamp stands where the journal's witness stands during a transaction.
static_assert(kStoreStampOffset == kJournalWitnessOffset && kStoreStampSize == kJournalWitnessSize);

void EncodeStoreStamp(char* header, uint32_t entries) {
  char* p = header + kStoreStampOffset;
  std::memset(p, 0, kStoreStampSize);
  EncodeFixed32(p, kStoreStampTag);
  EncodeFixed32(p + 4, 1);
  EncodeFixed32(p + 8, entries);
  EncodeFixed32(p + 20, StampFnv(p));
}

StoreStamp DecodeStoreStamp(const char* header, uint32_t& entries) {
  const char* p = header + kStoreStampOffset;
  entries = 0;
  if (DecodeFixed32(p) != kStoreStampTag) return StoreStamp::None;
  if (DecodeFixed32(p + 4) != 1 || DecodeFixed32(p + 20) != StampFnv(p)) return StoreStamp::Garbled;
  entries = DecodeFixed32(p + 8);
  return StoreStamp::Valid;
}

static_assert(kRecordStampOffset >= kStoreStampOffset + kStoreStampSize && kRecordStampOffset + kRecordStampSize <= kStoreHeaderSize);

void EncodeRecordStamp(char* header, const QXRecordChecks& c) {
  char* p = header + kRecordStampOffset;
  std::memset(p, 0, kRecordStampSize);
  EncodeFixed32(p, kRecordStampTag);
  EncodeFixed32(p + 4, 1);
  EncodeFixed16(p + 8, c.FromChunk);
  EncodeFixed16(p + 10, c.ToChunk);
  EncodeFixed32(p + 12, c.FromOffset);
  EncodeFixed32(p + 16, c.ToOffset);
  EncodeFixed32(p + 20, StampFnv(p));
}

StoreStamp DecodeRecordStamp(const char* header, QXRecordChecks& c) {
  const char* p = header + kRecordStampOffset;
  c = QXRecordChecks();
  if (DecodeFixed32(p) != kRecordStampTag)
    return std::all_of(p, p + kRecordStampSize, [](char b) { return b == 0; }) ? StoreStamp::None
                                                                              : StoreStamp::Garbled;
  if (DecodeFixed32(p + 4) != 1 || DecodeFixed32(p + 20) != StampFnv(p)) return StoreStamp::Garbled;
  c.FromChunk = DecodeFixed16(p + 8);
  c.ToChunk = DecodeFixed16(p + 10);
  c.FromOffset = DecodeFixed32(p + 12);
  c.ToOffset = DecodeFixed32(p + 16);
  // From must not lie past to.
  if (c.FromChunk > c.ToChunk || (c.FromChunk == c.ToChunk && c.FromOffset > c.ToOffset)) return StoreStamp::Garbled;
  c.Valid = true;
  return StoreStamp::Valid;
}

// ---------------------------------------------------------------------------
// Shared state of one zone folder

struct QXStorageZone {
  // Recursive: a message box shown during an operation may let another
  // connection's command run on this thread.
  std::recursive_mutex Lock;
  int Users = 0;
  std::string Folder;
  std::string IniPath;
  std::string IndexPath;
  StoreFile Index;
  std::string Header;
  uint32_t Count = 0;
  // The ids ever committed ("Count" of section Storage): an index file
  // shorter than that lost entries, and the zone must be rebuilt.
  uint32_t CommittedCount = 0;
  uint32_t OpenedCount = 0;
  // The chunk files' lengths the last commit recorded ("Lengths" of
  // section Storage): a chunk shorter than that lost records.
  std::string CommittedLengths;
  // The entries that carry their checks as the header's stamp names them
  // (0 without a stamp), and whether an earlier version added entries past
  // them: the next commit gives every entry its check and makes the values
  // that version did not keep anew.
  uint32_t StampedEntries = 0;
  bool Stamped = false;
  bool Outgrown = false;
  // The records that carry their check as the header's records' stamp
  // names them, and where the store ended when its files were opened (or
  // last stamped here): what lies between the stamp's end and there another
  // writer added, which the next stamp does not vouch for.
  QXRecordChecks RecordChecks;
  uint16_t OpenedEndChunk = 0;
  uint32_t OpenedEndOffset = 0;
  // An entry was written outside a transaction since the files were opened:
  // the store's close gives the entries their checks and the stamp (a store
  // that only read writes nothing).
  bool EntriesWritten = false;
  bool IndexShort = false;
  // The zone lies on a read-only file system: every file is read only.
  bool ReadOnly = false;
  // The files changed under the open handles (a rollback, a rebuilt zone
  // swapped in): they are opened again before the next command.
  bool Stale = false;
  // The chunk list has a chunk that database.ini does not list yet.
  bool ChunksChanged = false;
  // The errno of the last write that failed in the command under way.
  int WriteError = 0;
  // The store's rollback journal ("store.jnl").
  QXJournal Journal;
  std::unique_ptr<QXStorageChunkAdapter> Chunks;
  std::unique_ptr<QXStorageIndexAdapter> SortIndexes;
};

namespace {

std::mutex g_zones_mu;
std::map<std::string, std::weak_ptr<QXStorageZone>> g_zones;

std::shared_ptr<QXStorageZone> FindZone(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_zones_mu);
  auto it = g_zones.find(plat::path::Normalize(folder));
  return it == g_zones.end() ? nullptr : it->second.lock();
}

std::shared_ptr<QXStorageZone> AcquireZone(const std::string& folder) {
  const std::string key = plat::path::Normalize(folder);
  std::lock_guard<std::mutex> lock(g_zones_mu);
  for (auto it = g_zones.begin(); it != g_zones.end();) {
    if (it->second.expired()) it = g_zones.erase(it);
    else ++it;
  }
  std::shared_ptr<QXStorageZone> zone = g_zones[key].lock();
  if (!zone) {
    zone = std::make_shared<QXStorageZone>();
    g_zones[key] = zone;
  }
  return zone;
}

// Visited points where a chain entered a chunk. Inside one chunk a chain
// only moves forward, so a loop has to re-enter a chunk at a point it
// entered before.
class ChainGuard {
 public:
  bool Enter(int chunk, uint32_t offset) { return seen_.insert({chunk, offset}).second; }

 private:
  std::set<std::pair<int, uint32_t>> seen_;
};

// The value of a name=value line of a parameter text, "" when absent.
std::string ParamValue(const std::string& text, std::string_view name) {
  size_t i = 0;
  while (i <= text.size()) {
    size_t e = text.find('\n', i);
    if (e == std::string::npos) e = text.size();
    std::string_view line(text.data() + i, e - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && line.substr(0, eq) == name) return std::string(line.substr(eq + 1));
    i = e + 1;
  }
  return std::string();
}

uint32_t CountKey(const std::string& ini) {
  int64_t v = 0;
  return TryParseInt(IniReadString(ini, "Storage", "Count"), v) && v > 0 && v <= kMaxDocId ? static_cast<uint32_t>(v)
                                                                                           : 0;
}

bool IsReadOnlyError(int err) { return err == EROFS || err == EACCES || err == EPERM; }

QXEntryChecks EntryChecksOfZone(const QXStorageZone& z) {
  QXEntryChecks c;
  if (z.Stamped) {
    c.Checked = z.StampedEntries;
    c.Outgrown = z.Outgrown;
  }
  return c;
}

// Where the next record goes at the latest: the end of the last chunk
// (records are appended to the one chunk being filled, the last listed).
void StoreEnd(const QXStorageChunkAdapter* chunks, uint16_t& chunk, uint32_t& offset) {
  chunk = 0;
  offset = 0;
  if (!chunks || chunks->Count() == 0) return;
  const TChunk* last = chunks->Items(chunks->Count() - 1);
  chunk = static_cast<uint16_t>(chunks->Count() - 1);
  offset = last ? last->FileLength() : 0;
}

// Drops the zone's open files and lists without writing anything.
void CloseZoneFiles(QXStorageZone& z) {
  z.Index.Close();
  if (z.Chunks) z.Chunks->Clear();
  if (z.SortIndexes) z.SortIndexes->Clear();
}

// Opens (or opens again) the zone's files; 1, or the status why not.
int OpenZoneFiles(QXStorageZone& z) {
  CloseZoneFiles(z);
  if (z.Journal.Folder() != z.Folder) z.Journal.Setup(z.Folder, kStoreJournal);
  z.ReadOnly = false;
  if (!z.Index.Open(z.IndexPath, true)) {
    if (!IsReadOnlyError(z.Index.LastError()) || !z.Index.Open(z.IndexPath, false)) return kStatusFileError;
    z.ReadOnly = true;
  }
  z.Header.assign(kStoreHeaderSize, '\0');
  if (!z.Index.ReadAt(0, z.Header.data(), kStoreHeaderSize)) {
    // A header the disk cannot read says nothing of the store.
    const bool read_error = z.Index.ReadError() != 0;
    z.Index.Close();
    return read_error ? kStatusReadFailed : kStatusZoneDamaged;
  }
  if (!HeaderHasMagic(z.Header)) {
    z.Index.Close();
    return kStoreErrMagic;
  }
  z.Index.SetJournal(&z.Journal, z.Journal.Slot("index"));
  // The index's header keeps the witness of the store's journal: a journal
  // found shorter than it says cannot roll the store back whole.
  if (!z.ReadOnly && !z.Journal.Active()) z.Journal.SetWitness("index");
  // Ids beyond what a result list can carry are never handed out.
  const uint64_t entries = (z.Index.Size() - kStoreHeaderSize) / kIndexEntrySize;
  z.Count = static_cast<uint32_t>(std::min<uint64_t>(entries, kMaxDocId));
  z.OpenedCount = z.Count;
  z.CommittedCount = CountKey(z.IniPath);
  z.CommittedLengths = IniReadString(z.IniPath, "Storage", kChunkLengthsKey);
  z.Stamped = DecodeStoreStamp(z.Header.data(), z.StampedEntries) == StoreStamp::Valid && z.StampedEntries <= z.Count;
  z.Outgrown = z.Stamped && z.StampedEntries < z.Count;
  if (!z.Stamped) z.StampedEntries = 0;
  const bool was_short = z.IndexShort;
  z.IndexShort = z.CommittedCount > z.Count;
  if (z.IndexShort && !was_short)
    LogStoreDamage(z.Folder, "the index file holds " + std::to_string(z.Count) + " ids of the " +
                                 std::to_string(z.CommittedCount) + " committed; the zone must be rebuilt");
  if (DecodeRecordStamp(z.Header.data(), z.RecordChecks) != StoreStamp::Valid) z.RecordChecks = QXRecordChecks();
  if (!z.Chunks) z.Chunks = std::make_unique<QXStorageChunkAdapter>("StorageChunks");
  z.Chunks->Load(z.IniPath, &z.Journal, !z.ReadOnly);
  for (TChunk* c : *z.Chunks) c->SetRecordChecks(&z.RecordChecks);
  StoreEnd(z.Chunks.get(), z.OpenedEndChunk, z.OpenedEndOffset);
  if (!z.SortIndexes) z.SortIndexes = std::make_unique<QXStorageIndexAdapter>(z.Folder);
  z.SortIndexes->Journal = z.ReadOnly ? nullptr : &z.Journal;
  z.Stale = false;
  z.ChunksChanged = false;
  z.EntriesWritten = false;
  return 1;
}

// The integer value of a field, and whether it is a usable document id.
bool DocumentId(const QXRecString* field, uint32_t& id) {
  id = 0;
  if (!field) return false;
  int64_t v = 0;
  if (!TryParseInt(field->Value, v) || v <= 0 || v > static_cast<int64_t>(kMaxDocId)) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

int IntValue(const QXRecBlock* block, const std::string& name) {
  const QXRecString* f = block ? block->Find(name) : nullptr;
  return f ? f->AsInteger() : 0;
}

std::string TextValue(const QXRecBlock* block, const std::string& name) {
  const QXRecString* f = block ? block->Find(name) : nullptr;
  return f ? f->Value : std::string();
}

std::vector<const QXRecString*> StoredFields(const QXRecBlock& block) {
  std::vector<const QXRecString*> out;
  for (const QXRecString* f : block)
    if (f && (f->Flags & RF_STORE)) out.push_back(f);
  return out;
}

}  // namespace

uint32_t QXStorage::MaxChunkSize = 0x0FFFFFFF;

// ---------------------------------------------------------------------------
// Life cycle

QXStorage::QXStorage() { Flags = DS_PERSISTENT; }

QXStorage::~QXStorage() {
  Busy = false;
  Close();
}

plat::com::HRESULT QXStorage::QueryInterface(const plat::com::GUID&, void** out) {
  if (out) *out = nullptr;
  return plat::com::E_NOINTERFACE;
}

int32_t QXStorage::Disconnect() { return Close(); }

int32_t QXStorage::GetFlags() { return Flags | DS_COMPLETE; }

int32_t QXStorage::Fetch(QXDataSet* set, int32_t) {
  if (set) set->Flags |= DS_COMPLETE;
  return 1;
}

int32_t QXStorage::ReleaseData(QXDataSet* set) {
  if (!set) return 1;
  if (set->RData) {
    set->RData->Clear();
    delete set->RData;
  }
  delete set->IDs;
  set->RData = nullptr;
  set->IDs = nullptr;
  return 1;
}

int32_t QXStorage::Connect(const char* params) {
  if (Opened) Close();
  const std::string text = params ? params : "";
  IniPath = ParamValue(text, "Alias");
  Folder = plat::path::StripTrailingSep(ExtractFolder(IniPath));
  if (Folder.empty()) {
    Status = 0;
    return 0;
  }
  IndexPath = plat::path::Join(Folder, "index");
  Status = 1;
  if (Open() == 1) {
    Opened = true;
    return 1;
  }
  // Only a folder without any store file gets a new store: an index that
  // exists but cannot be opened or read is reported and every file stays.
  std::error_code ec;
  plat::seam::CountStat();  // symlink_status below
  const bool index_there = std::filesystem::symlink_status(IndexPath, ec).type() != std::filesystem::file_type::not_found;
  if (index_there || StoreFilesExist()) {
    if (Status == 1) Status = kStatusFileError;
    Damage("the store in " + Folder + " could not be opened (status " + std::to_string(Status) +
           "); its files were left as they are");
    return Status;
  }
  if (Create() != 1) return Status;
  if (Open() != 1) return Status == 1 ? 0 : Status;
  Opened = true;
  Status = 1;
  return 1;
}

bool QXStorage::StoreFilesExist() const {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (MatchMask(name, "Stor_*.CNK")) return true;
  }
  return false;
}

int QXStorage::Open() {
  Busy = true;
  std::shared_ptr<QXStorageZone> zone = AcquireZone(Folder);
  std::lock_guard<std::recursive_mutex> lock(zone->Lock);
  if (zone->Users == 0 || zone->Stale) {
    zone->Folder = Folder;
    zone->IniPath = IniPath;
    zone->IndexPath = IndexPath;
    const int r = OpenZoneFiles(*zone);
    if (r != 1) {
      Busy = false;
      if (r == kStoreErrMagic) SetStatus(kStoreErrMagic, "STORAGE_ERR_MAGIC");
      else Status = r;
      return 0;
    }
  }
  ++zone->Users;
  zone_ = zone;
  Header = zone->Header;
  Chunks = zone->Chunks.get();
  SortIndexes = zone->SortIndexes.get();
  AliasName = IniReadString(IniPath, "Storage", "Alias");
  DefaultFolder = IniReadString(IniPath, "Storage", "Default");
  if (DefaultFolder.empty()) DefaultFolder = Folder;
  Busy = false;
  return 1;
}

int QXStorage::Create() {
  Busy = true;
  IniWriteString(IniPath, "Storage", "Alias", "Storage");
  IniWriteString(IniPath, "Storage", "Default", Folder);
  const int r = CreateIndexFile();
  Busy = false;
  return r;
}

int QXStorage::CreateIndexFile() {
  if (!CreateFileWhole(IndexPath, EncodeStoreHeader(static_cast<uint32_t>(std::time(nullptr))))) {
    // The caller tells why, naming the file (plat::fileio::FailedCall).
    Status = kStoreErrCreateIndex;
    return 0;
  }
  return 1;
}

int QXStorage::Close() {
  if (!Opened && !zone_) return 1;
  if (Busy) {
    Status = QR_BUSY;
    return 0;
  }
  if (zone_) {
    std::lock_guard<std::recursive_mutex> lock(zone_->Lock);
    // Inside a transaction only its commit writes the lists.
    if (!zone_->ReadOnly && !zone_->Stale && !zone_->Journal.Active()) SaveLists();
    if (--zone_->Users == 0) {
      // A transaction nobody committed is undone.
      if (zone_->Journal.Active()) zone_->Journal.Rollback();
      CloseZoneFiles(*zone_);
      zone_->SortIndexes.reset();
      zone_->Chunks.reset();
    }
  }
  zone_.reset();
  Chunks = nullptr;
  SortIndexes = nullptr;
  Opened = false;
  return 1;
}

// ---------------------------------------------------------------------------
// Index file

uint32_t QXStorage::Count() const { return zone_ ? zone_->Count : 0; }

QXStorageEntry QXStorage::ReadEntry(uint32_t id) {
  QXStorageEntry e;
  if (!zone_ || id == 0 || id > zone_->Count) return e;
  char raw[kIndexEntrySize];
  if (!zone_->Index.ReadAt(kStoreHeaderSize + kIndexEntrySize * (static_cast<uint64_t>(id) - 1), raw, sizeof raw)) {
    // An entry that cannot be read is no absent document.
    Status = zone_->Index.ReadError() ? kStatusReadFailed : kStatusDamaged;
  } else if (!IndexEntryHolds(raw, id - 1, EntryChecksOfZone(*zone_))) {
    Status = kStatusDamaged;
    Damage("the index entry of document " + std::to_string(id) + " fails its check");
  } else {
    e = DecodeIndexEntry(raw);
  }
  return e;
}

int QXStorage::WriteEntry(uint32_t id, const QXStorageEntry& entry) {
  if (!zone_ || id == 0 || id > zone_->Count) return 0;
  char raw[kIndexEntrySize];
  EncodeIndexEntry(entry, raw);
  if (zone_->Index.WriteAt(kStoreHeaderSize + kIndexEntrySize * (static_cast<uint64_t>(id) - 1),
                           std::string_view(raw, sizeof raw))) {
    zone_->EntriesWritten = true;
    return 1;
  }
  zone_->WriteError = zone_->Index.LastError();
  return 0;
}

uint32_t QXStorage::AppendEntry(uint16_t chunk, uint32_t offset) {
  if (!zone_) return 0;
  if (zone_->Count >= kMaxDocId) {
    Status = kStoreErrIdsExhausted;
    return 0;
  }
  // Ids that were committed once are never handed out again.
  if (zone_->IndexShort) {
    Status = kStatusZoneDamaged;
    return 0;
  }
  QXStorageEntry e;
  e.Flags = DF_ACTIVE;
  e.Chunk = chunk;
  e.Offset = offset;
  char raw[kIndexEntrySize];
  EncodeIndexEntry(e, raw);
  // Written at the place of the next id, not at the file's end: a torn entry
  // left by a crash is overwritten instead of shifting every later id.
  const uint64_t pos = kStoreHeaderSize + kIndexEntrySize * static_cast<uint64_t>(zone_->Count);
  if (!zone_->Index.WriteAt(pos, std::string_view(raw, sizeof raw))) {
    zone_->WriteError = zone_->Index.LastError();
    Status = kStoreErrSeek;
    return 0;
  }
  zone_->EntriesWritten = true;
  return ++zone_->Count;
}

// ---------------------------------------------------------------------------
// Chunks

uint64_t QXStorage::RecordSize(const QXRecString& field) {
  const uint64_t body =
      field.Value.size() + (field.HasData() && field.DataLength > 0 ? static_cast<uint64_t>(field.DataLength) : 0);
  // A long body's block checks come on top.
  return body + 257 + (body + 1 > kCheckedBody ? BodyChecksSize(body + 1) : 0);
}

TChunk* QXStorage::GetWritableChunk() {
  if (!Chunks) return nullptr;
  for (TChunk* c : *Chunks) {
    if (c->IsFull()) continue;
    if (!c->Open()) {
      Status = c->Status;
      return nullptr;
    }
    return c;
  }
  const int n = Chunks->Count();
  if (n > 0xFFFF) {
    Status = kStoreErrAdd;
    return nullptr;
  }
  if (zone_->ReadOnly) {
    Status = kStatusZoneReadOnly;
    return nullptr;
  }
  errno = 0;
  auto chunk = std::make_unique<TChunk>(plat::path::Join(Folder, "Stor_" + std::to_string(n) + ".CNK"),
                                        &zone_->Journal, true);
  if (chunk->Status != 1) {
    zone_->WriteError = zone_->Journal.Error() ? zone_->Journal.Error() : errno;
    Status = chunk->Status;
    return nullptr;
  }
  TChunk* c = chunk.release();
  c->SetRecordChecks(&zone_->RecordChecks);
  Chunks->Add(c);
  // A chunk that records may reach must be listed: inside a transaction by
  // its commit, else at once (even when the program never closes the store).
  if (zone_->Journal.Active()) {
    zone_->ChunksChanged = true;
    return c;
  }
  if (Chunks->Save(IniPath) == 0) {
    zone_->WriteError = errno;
    Chunks->Remove(c);
    delete c;
    Status = kStatusFileError;
    return nullptr;
  }
  return c;
}

TChunk* QXStorage::OpenChunk(int number) {
  TChunk* c = Chunks ? Chunks->ChunkByNumber(number) : nullptr;
  if (!c) {
    Status = kStoreErrChunkNumber;
    return nullptr;
  }
  if (!c->Open()) {
    Status = c->Status;
    return nullptr;
  }
  return c;
}

int QXStorage::PutRecord(const QXRecString& field, TChunk*& chunk, bool last, uint32_t prev, uint32_t& offset) {
  offset = 0;
  if (!chunk) return -1;
  if (RecordSize(field) + chunk->FileLength() <= MaxChunkSize) {
    offset = chunk->AppendRecord(field, last);
    if (!offset) {
      Status = chunk->Status;
      zone_->WriteError = chunk->WriteError();
    }
    return offset ? chunk->ID : -1;
  }
  if (!chunk->MarkFull()) {
    Status = chunk->Status;
    zone_->WriteError = chunk->WriteError();
    return -1;
  }
  TChunk* next = GetWritableChunk();
  if (!next || next == chunk) return -1;
  offset = next->AppendRecord(field, last);
  if (!offset) {
    Status = next->Status;
    zone_->WriteError = next->WriteError();
    return -1;
  }
  // The record exists before anything links to it; a link to another chunk
  // goes to a record past that chunk's header.
  assert(next->ID != chunk->ID && offset >= kStoreHeaderSize);
  if (prev && !chunk->WriteLink(prev, static_cast<uint16_t>(next->ID), offset)) {
    Status = chunk->Status;
    zone_->WriteError = chunk->WriteError();
    return -1;
  }
  chunk = next;
  return next->ID;
}

bool QXStorage::WriteRecords(const std::vector<const QXRecString*>& fields, uint16_t& first_chunk,
                             uint32_t& first_offset) {
  // The index file's length goes to the journal before the first record, so
  // that the sync before the records' write serves the id's entry as well.
  if (zone_->Journal.Active() && !zone_->Journal.BeforeWrite(zone_->Journal.Slot("index"), 0, 0, false)) {
    zone_->WriteError = zone_->Journal.Error();
    Status = kStoreErrSeek;
    return false;
  }
  TChunk* chunk = GetWritableChunk();
  if (!chunk) return false;
  // Records that all fit in the chunk go out in one write (the same bytes
  // as one by one).
  uint64_t total = 0;
  for (const QXRecString* f : fields) total += RecordSize(*f);
  if (fields.size() > 1 && total + chunk->FileLength() <= MaxChunkSize) {
    const uint32_t offset = chunk->AppendRecords(fields);
    if (!offset) {
      Status = chunk->Status;
      zone_->WriteError = chunk->WriteError();
      return false;
    }
    first_chunk = static_cast<uint16_t>(chunk->ID);
    first_offset = offset;
    return true;
  }
  uint32_t prev = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint32_t offset = 0;
    if (PutRecord(*fields[i], chunk, i + 1 == fields.size(), prev, offset) < 0) return false;
    if (i == 0) {
      first_chunk = static_cast<uint16_t>(chunk->ID);
      first_offset = offset;
    }
    prev = offset;
  }
  return true;
}

int QXStorage::FindChainEnd(uint32_t id, QXStorageEntry& entry, TChunk*& chunk, uint32_t& last) {
  last = 0;
  entry = ReadEntry(id);
  if (entry.Offset == 0) return 0;
  chunk = OpenChunk(entry.Chunk);
  if (!chunk) return 0;
  uint32_t offset = entry.Offset;
  // An entry at the very end of its chunk: the document has no record yet.
  if (offset == chunk->FileLength()) return 1;
  ChainGuard guard;
  guard.Enter(chunk->ID, offset);
  for (;;) {
    QXChunkRecordHeader h;
    if (!chunk->ReadRecord(offset, h, nullptr, nullptr, nullptr, false)) {
      Status = chunk->Status;
      if (Status != kStatusReadFailed) Damage("record chain of document " + std::to_string(id) + " is broken");
      return 0;
    }
    if (h.LinkOffset == 0) {
      last = offset;
      return 1;
    }
    if (h.LinkChunk == chunk->ID) {
      if (h.LinkOffset <= offset) {
        Status = kStatusDamaged;
        Damage("record chain of document " + std::to_string(id) + " links backwards");
        return 0;
      }
    } else {
      TChunk* next = OpenChunk(h.LinkChunk);
      if (!next) return 0;
      if (!guard.Enter(next->ID, h.LinkOffset)) {
        Status = kStatusDamaged;
        Damage("record chain of document " + std::to_string(id) + " loops");
        return 0;
      }
      chunk = next;
    }
    offset = h.LinkOffset;
  }
}

bool QXStorage::LinkRecords(uint32_t id, const QXStorageEntry& entry, TChunk* chunk, uint32_t last,
                            uint16_t first_chunk, uint32_t first_offset) {
  // The new records were appended after every record of the chain: inside
  // one chunk the link goes forward.
  assert(first_offset >= kStoreHeaderSize);
  assert(!last || first_chunk != chunk->ID || first_offset > last);
  if (last) {
    if (!chunk->WriteLink(last, first_chunk, first_offset)) {
      Status = chunk->Status;
      zone_->WriteError = chunk->WriteError();
      return false;
    }
    return true;
  }
  QXStorageEntry e = entry;
  e.Chunk = first_chunk;
  e.Offset = first_offset;
  if (!WriteEntry(id, e)) {
    Status = kStoreErrSeek;
    return false;
  }
  return true;
}

void QXStorage::Damage(const std::string& text) { LogStoreDamage(Folder, text); }

bool QXStorage::EntriesHold(uint32_t first, const char* raw, uint32_t n) {
  const uint32_t bad = IndexEntriesHold(raw, n, first - 1, EntryChecksOfZone(*zone_));
  if (bad == n) return true;
  Status = kStatusDamaged;
  Damage("the index entry of document " + std::to_string(first + bad) + " fails its check");
  return false;
}

int QXStorage::ReadFailure() const {
  // What the data module is told: a file the disk cannot read, or a store
  // that does not hold what it should (its log line says what).
  return Status == kStatusReadFailed ? kStatusReadFailed : kStatusZoneDamaged;
}

// ---------------------------------------------------------------------------
// Documents

uint32_t QXStorage::AddDocument(const QXRecString& record) {
  Status = 1;
  if (Count() >= kMaxDocId) {
    Status = kStoreErrIdsExhausted;
    return 0;
  }
  uint16_t chunk = 0;
  uint32_t offset = 0;
  if (!WriteRecords({&record}, chunk, offset)) return 0;
  return AppendEntry(chunk, offset);
}

uint32_t QXStorage::AddDocument(const QXRecBlock& block) {
  Status = 1;
  const std::vector<const QXRecString*> stored = StoredFields(block);
  if (stored.empty()) return 0;
  if (Count() >= kMaxDocId) {
    Status = kStoreErrIdsExhausted;
    return 0;
  }
  uint16_t chunk = 0;
  uint32_t offset = 0;
  if (!WriteRecords(stored, chunk, offset)) {
    if (Status == kStatusReadFailed || Status == kStatusDamaged) return 0;  // said as such
    // A failed write: the caller tells why (full disk, I/O error) in its
    // own words; no box of the store's own comes before them.
    Status = kStoreErrAdd;
    return 0;
  }
  const uint32_t id = AppendEntry(chunk, offset);
  if (id) AddKeys(id, block);
  return id;
}

uint32_t QXStorage::AppendRecord(uint32_t id, const QXRecString& record) {
  Status = 1;
  QXStorageEntry entry;
  TChunk* chunk = nullptr;
  uint32_t last = 0;
  if (!FindChainEnd(id, entry, chunk, last)) return 0;
  uint16_t first_chunk = 0;
  uint32_t first_offset = 0;
  if (!WriteRecords({&record}, first_chunk, first_offset)) return 0;
  return LinkRecords(id, entry, chunk, last, first_chunk, first_offset) ? id : 0;
}

uint32_t QXStorage::Add(uint32_t id, const QXRecBlock& block) {
  Status = 1;
  QXStorageEntry entry;
  TChunk* chunk = nullptr;
  uint32_t last = 0;
  if (!FindChainEnd(id, entry, chunk, last)) return 0;
  const std::vector<const QXRecString*> stored = StoredFields(block);
  if (!stored.empty()) {
    uint16_t first_chunk = 0;
    uint32_t first_offset = 0;
    if (!WriteRecords(stored, first_chunk, first_offset) ||
        !LinkRecords(id, entry, chunk, last, first_chunk, first_offset)) {
      if (Status == kStatusReadFailed || Status == kStatusDamaged) return 0;  // said as such
      Status = kStoreErrAdd;  // told by the caller, as above
      return 0;
    }
  }
  AddKeys(id, block);
  return id;
}

void QXStorage::AddKeys(uint32_t id, const QXRecBlock& block) {
  // Only a stored document's id reaches here (a new one, or one whose chain
  // was found): a key of any other id would sort a document that is not.
  assert(id >= 1 && id <= Count());
  if (!SortIndexes) return;
  for (const QXRecString* f : block)
    if (f) SortIndexes->AddKey(id, *f);
}

int QXStorage::ScanDocument(uint32_t id, int rid, int iid, int flags, const std::string& value, QXRecBlock* block,
                            int mode) {
  Status = 1;
  const QXStorageEntry e = ReadEntry(id);
  if (Status != 1) return 0;
  return ScanEntry(id, e, rid, iid, flags, value, block, mode);
}

int QXStorage::ScanEntry(uint32_t id, QXStorageEntry entry, int rid, int iid, int flags, const std::string& value,
                         QXRecBlock* block, int mode) {
  Status = 1;
  if (entry.Offset == 0) return 0;
  if (mode == kScanDeleteDocument) {
    entry.Flags = DF_DELETED;
    return WriteEntry(id, entry);
  }
  if (mode == kScanTest && !block) return (entry.Flags & flags) ? 1 : 0;
  flags &= 0x3FFF;
  TChunk* chunk = OpenChunk(entry.Chunk);
  if (!chunk) return 0;
  uint32_t offset = entry.Offset;
  if (offset == chunk->FileLength()) return 1;
  ChainGuard guard;
  guard.Enter(chunk->ID, offset);
  for (;;) {
    const int r = chunk->Scan(offset, rid, iid, flags, value, block, mode);
    if (r == 1) return 1;
    if (r != kStoreChainElsewhere && mode == kScanDeleteRecords && chunk->WriteError()) {
      zone_->WriteError = chunk->WriteError();
      Status = r;
      return 0;
    }
    if (r != kStoreChainElsewhere) {
      Status = chunk->Status;
      // A read the disk refused says nothing of the chain.
      if (Status != kStatusReadFailed) Damage("record chain of document " + std::to_string(id) + " is broken");
      return 0;
    }
    TChunk* next = OpenChunk(chunk->LastLinkChunk);
    if (!next) return 0;
    if (!guard.Enter(next->ID, chunk->LastLinkOffset)) {
      Status = kStatusDamaged;
      Damage("record chain of document " + std::to_string(id) + " loops");
      return 0;
    }
    offset = chunk->LastLinkOffset;
    chunk = next;
  }
}

// ---------------------------------------------------------------------------
// Commands

int32_t QXStorage::Execute(QXDataSet* set) {
  if (!set) return 0;
  if (set->Command == CMD_INFO) {
    set->FieldCount = 2;
    if (set->Name.empty()) {
      set->Flags = Flags;
      set->RData = new QXRecBlock("Name,Type");
      set->RData->AddFieldInfo("tbStorage", CMD_SELECT | CMD_INSERT | CMD_UPDATE | CMD_DELETE);
      set->RData->AddFieldInfo("tbJournal", CMD_UPDATE);
    } else if (set->Name == "tbStorage") {
      set->RData = new QXRecBlock("Name,Type");
      for (const char* name : {"IDD", "RID", "IID", "Flags"}) set->RData->AddFieldInfo(name, FIELD_INT);
      for (const char* name : {"Name", "Value"}) set->RData->AddFieldInfo(name, FIELD_STRING);
      set->RData->AddFieldInfo("Buffer", FIELD_BLOB);
      set->RData->AddFieldInfo("RData", FIELD_RDATA);
    }
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  if (!Opened || !zone_) return QR_NOT_OPEN;
  std::shared_ptr<QXStorageZone> zone = zone_;
  std::lock_guard<std::recursive_mutex> lock(zone->Lock);
  if (zone->Stale && !zone->Journal.Active()) {
    const int r = OpenZoneFiles(*zone);
    if (r != 1) return r;
  }
  zone->WriteError = 0;
  switch (set->Command) {
    case CMD_UPDATE:
      if (set->Table == "tbJournal") return JournalCommand(set);
      return 0;
    case CMD_INSERT: {
      const int r = Insert(set);
      if (r != 1 && zone->WriteError) return StatusFromWriteError(zone->WriteError);
      // Damage met in a chunk is the store's damage to the data module.
      return r == kStatusDamaged ? kStatusZoneDamaged : r;
    }
    case CMD_SELECT:
      if (set->Params && set->Params->Find("Count")) {
        set->Result = static_cast<int32_t>(Count());
        set->Flags |= DS_COMPLETE;
        return 1;
      }
      return Select(set);
    case CMD_DELETE: {
      int r = 0;
      if (set->Table == "tbStorage") r = DeleteDocument(set);
      else if (set->Table == "tbRecStorage") r = DeleteRecords(set);
      if (r != 1 && zone->WriteError) return StatusFromWriteError(zone->WriteError);
      return r == kStatusDamaged ? kStatusZoneDamaged : r;
    }
    default:
      return 0;
  }
}

int QXStorage::Insert(QXDataSet* set) {
  set->Result = 0;
  if (SortIndexes && set->SubjectArea) SortIndexes->SortRecs = set->SubjectArea->ExtraValue("SortRecs") + ",";
  const QXRecString* id_field = nullptr;
  const QXRecString* record = nullptr;
  if (set->SubjectArea && set->Params) {
    for (const QXRecString* f : *set->Params) {
      if (f->Name == "IDD") id_field = f;
      else record = f;
    }
  }
  uint32_t id = 0;
  if (id_field && !DocumentId(id_field, id)) return QR_NEEDS_IDD;  // id 0 is never a document
  uint32_t result = 0;
  if (id) {
    if (record) result = AppendRecord(id, *record);
    else if (set->RData) result = Add(id, *set->RData);
    else return QR_WORD_NOT_FOUND;
  } else {
    if (record) result = AddDocument(*record);
    else if (set->RData && !StoredFields(*set->RData).empty()) result = AddDocument(*set->RData);
    else return QR_WORD_NOT_FOUND;
  }
  set->Result = static_cast<int32_t>(result);
  // Inside a transaction the sort indexes are saved by its commit.
  if (SortIndexes && !zone_->Journal.Active() && !zone_->ReadOnly) SortIndexes->SaveIfDue();
  if (result) return 1;
  return Status != 1 ? Status : 0;
}

void QXStorage::ReadIndexBlocks(const std::function<bool(uint32_t, uint32_t, const char*)>& fn) {
  // One read per block of entries, not one per document.
  const uint32_t count = Count();
  constexpr uint32_t kBlock = 4096;
  // Kept for the thread's next walk: a search walks the index at every
  // word with many documents, and a fresh block each time would make the
  // heap grow and shrink (brk) around it.
  thread_local std::string raw;
  if (raw.size() < size_t{kBlock} * kIndexEntrySize) raw.resize(size_t{kBlock} * kIndexEntrySize);
  for (uint32_t first = 1; first <= count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first + 1);
    const bool read = zone_->Index.ReadAt(kStoreHeaderSize + kIndexEntrySize * (static_cast<uint64_t>(first) - 1),
                                          raw.data(), n * kIndexEntrySize);
    if (!read) Status = zone_->Index.ReadError() ? kStatusReadFailed : kStatusDamaged;
    if (!fn(first, n, read ? raw.data() : nullptr)) return;
  }
}

int QXStorage::Select(QXDataSet* set) {
  set->RData = nullptr;
  const bool want_rdata = set->Params && set->Params->Find("RData");
  const QXRecString* id_field = set->Where ? set->Where->Find("IDD") : nullptr;
  uint32_t id = 0;
  if (id_field && !DocumentId(id_field, id)) {
    // A condition on an id that no document can have selects nothing.
    if (want_rdata) set->RData = new QXRecBlock("RData");
    else set->IDs = new TIDList();
    set->Flags |= DS_COMPLETE;
    set->UpdateFieldCount();
    return 1;
  }
  QXSubjectArea* area = set->SubjectArea;

  if (id && set->Where->Count() == 1 && set->Params->Count() == 1 && want_rdata) {
    set->RData = new QXRecBlock("RData");
    set->FieldCount = 1;
    if (!ScanDocument(id, 0, 0, DF_ACTIVE, "", set->RData, kScanSelect) && Status != 1) return ReadFailure();
    if (area) area->NameFieldsByRid(set->RData);
    set->Flags |= DS_COMPLETE;
    return 1;
  }

  int rid = 0, iid = 0, flags = 0;
  const QXRecString* name = set->Where ? set->Where->Find("Name") : nullptr;
  if (name) {
    const QXRecString* def = area ? area->Recs.Find(name->Value) : nullptr;
    if (def) {
      rid = def->RID;
      iid = def->IID;
      flags = def->Flags;
    }
  } else {
    rid = IntValue(set->Where, "RID");
    iid = IntValue(set->Where, "IID");
  }
  const std::string flag_text = TextValue(set->Where, "Flags");
  const std::string value = TextValue(set->Where, "Value");
  if (flag_text.empty()) flags |= DF_ACTIVE;
  else flags = ParseRecordFlags(flag_text);

  // A document whose records cannot be read, or do not hold, is no
  // document without them: the selection fails (with the store's status).
  int failure = 0;
  if (!id) set->IDs = new TIDList();
  if (want_rdata) {
    set->RData = new QXRecBlock("RData");
    if (id) {
      if (!ScanDocument(id, rid, iid, flags, value, set->RData, kScanSelect) && Status != 1) return ReadFailure();
    } else {
      // Every document's records.
      ReadIndexBlocks([&](uint32_t first, uint32_t n, const char* raw) {
        if (!raw) {
          failure = ReadFailure();
          return false;
        }
        if (!EntriesHold(first, raw, n)) {
          failure = ReadFailure();
          return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t d = first + k;
          const int r = ScanEntry(d, DecodeIndexEntry(raw + k * kIndexEntrySize), rid, iid, flags, value, set->RData,
                                  kScanSelect);
          if (r == 1) set->IDs->Add(d);
          else if (Status != 1) {
            failure = ReadFailure();
            return false;
          }
        }
        return true;
      });
    }
    if (failure) return failure;
    if (area) area->NameFieldsByRid(set->RData);
  } else if (id) {
    set->IDs = new TIDList();
    const int r = ScanDocument(id, rid, iid, flags, value, nullptr, kScanTest);
    if (r == 1) set->IDs->Add(id);
    else if (Status != 1) return ReadFailure();
  } else {
    // Only the entries' flags count; the list sized once for every entry.
    set->IDs->Reserve(Count());
    ReadIndexBlocks([&](uint32_t first, uint32_t n, const char* raw) {
      if (!raw) {
        failure = ReadFailure();
        return false;
      }
      if (!EntriesHold(first, raw, n)) {
        failure = ReadFailure();
        return false;
      }
      for (uint32_t k = 0; k < n; ++k) {
        const QXStorageEntry e = DecodeIndexEntry(raw + k * kIndexEntrySize);
        if (e.Offset != 0 && (e.Flags & flags)) set->IDs->Add(first + k);
      }
      return true;
    });
    if (failure) return failure;
  }
  set->Flags |= DS_COMPLETE;
  set->UpdateFieldCount();
  return 1;
}

int QXStorage::DeleteDocument(QXDataSet* set) {
  uint32_t id = 0;
  if (!DocumentId(set->Where ? set->Where->Find("IDD") : nullptr, id)) return QR_NEEDS_IDD;
  return ScanDocument(id, 0, 0, DF_ACTIVE, "", nullptr, kScanDeleteDocument);
}

int QXStorage::DeleteRecords(QXDataSet* set) {
  const QXRecString* id_field = set->Where ? set->Where->Find("IDD") : nullptr;
  uint32_t id = 0;
  if (id_field && !DocumentId(id_field, id)) return QR_NEEDS_IDD;
  int rid = IntValue(set->Where, "RID");
  const int iid = IntValue(set->Where, "IID");
  const std::string flag_text = TextValue(set->Where, "Flags");
  const std::string name = TextValue(set->Where, "Name");
  const std::string value = TextValue(set->Where, "Value");
  if (!name.empty() && set->SubjectArea)
    if (const QXRecString* def = set->SubjectArea->Recs.Find(name)) rid = def->RID;
  const int flags = flag_text.empty() ? DF_ACTIVE : ParseRecordFlags(flag_text);
  if (id) return ScanDocument(id, rid, iid, flags, value, nullptr, kScanDeleteRecords);
  if (rid == 0 && iid == 0 && value.empty()) return QR_NEEDS_IDD;
  const uint32_t count = Count();
  for (uint32_t d = 1; d <= count; ++d) ScanDocument(d, rid, iid, flags, value, nullptr, kScanDeleteRecords);
  return 1;
}

// ---------------------------------------------------------------------------
// Transactions

bool QXStorage::SealEntries() {
  QXStorageZone& z = *zone_;
  // Past the stamp; or all, without one, or where an earlier version added
  // entries past it (it may have rewritten entries before it: a deletion).
  const uint32_t from = z.Stamped && !z.Outgrown ? z.StampedEntries : 0;
  if (z.ReadOnly || from >= z.Count) return true;
  constexpr uint32_t kBlock = 4096;
  std::string raw(size_t{kBlock} * kIndexEntrySize, '\0');
  const auto at = [](uint32_t first) { return kStoreHeaderSize + kIndexEntrySize * uint64_t{first}; };
  const auto read = [&](uint32_t first, uint32_t n) {
    if (z.Index.ReadAt(at(first), raw.data(), n * kIndexEntrySize)) return true;
    Status = z.Index.ReadError() ? kStatusReadFailed : kStatusDamaged;
    return false;
  };
  // The blocks holding entries without a check (an earlier version wrote
  // them); the entries of this version have theirs.
  std::vector<uint32_t> blocks;
  for (uint32_t first = from; first < z.Count; first += kBlock) {
    const uint32_t n = std::min(kBlock, z.Count - first);
    if (!read(first, n)) return false;
    for (uint32_t k = 0; k < n; ++k)
      if ((DecodeFixed16(raw.data() + k * kIndexEntrySize) & kEntryCheckBits) == 0) {
        blocks.push_back(first);
        break;
      }
  }
  if (blocks.empty()) return true;
  if (z.Journal.Active()) {
    const int slot = z.Journal.Slot("index");
    for (uint32_t first : blocks)
      if (!z.Journal.BeforeWrite(slot, at(first), std::min(kBlock, z.Count - first) * kIndexEntrySize, false)) {
        z.WriteError = z.Journal.Error() ? z.Journal.Error() : EIO;
        return false;
      }
    if (!z.Journal.Sync()) {
      z.WriteError = z.Journal.Error() ? z.Journal.Error() : EIO;
      return false;
    }
  }
  for (uint32_t first : blocks) {
    const uint32_t n = std::min(kBlock, z.Count - first);
    if (!read(first, n)) return false;
    for (uint32_t k = 0; k < n; ++k) {
      char* e = raw.data() + k * kIndexEntrySize;
      if ((DecodeFixed16(e) & kEntryCheckBits) == 0) EncodeIndexEntry(DecodeIndexEntry(e), e);
    }
    if (!z.Index.WriteAt(at(first), std::string_view(raw.data(), n * kIndexEntrySize))) {
      z.WriteError = z.Index.LastError();
      return false;
    }
  }
  return true;
}

bool QXStorage::WriteStamp() {
  QXStorageZone& z = *zone_;
  if (z.ReadOnly) return true;
  std::string header = z.Header;
  EncodeStoreStamp(header.data(), z.Count);
  // The records' stamp reaches to the store's end; it starts where it did
  // when this process's writes follow what it vouched for, else (records
  // another writer added, or none stamped) where those writes began.
  QXRecordChecks records;
  records.Valid = true;
  StoreEnd(Chunks, records.ToChunk, records.ToOffset);
  const bool follows = z.RecordChecks.Valid && z.RecordChecks.ToChunk == z.OpenedEndChunk &&
                       z.RecordChecks.ToOffset == z.OpenedEndOffset;
  records.FromChunk = follows ? z.RecordChecks.FromChunk : z.OpenedEndChunk;
  records.FromOffset = follows ? z.RecordChecks.FromOffset : z.OpenedEndOffset;
  EncodeRecordStamp(header.data(), records);
  // Both stamps in one write.
  constexpr size_t kFrom = kStoreStampOffset, kSize = kRecordStampOffset + kRecordStampSize - kStoreStampOffset;
  char now[kSize];
  if (!z.Index.ReadAt(kFrom, now, sizeof now) || std::memcmp(now, header.data() + kFrom, sizeof now) != 0) {
    if (!z.Index.WriteAt(kFrom, std::string_view(header.data() + kFrom, kSize))) {
      z.WriteError = z.Index.LastError();
      return false;
    }
  }
  z.Header = header;
  z.Stamped = true;
  z.StampedEntries = z.Count;
  z.Outgrown = false;
  z.RecordChecks = records;
  z.OpenedEndChunk = records.ToChunk;
  z.OpenedEndOffset = records.ToOffset;
  return true;
}

std::string QXStorage::ChunkLengths() const {
  std::string out;
  if (!Chunks) return out;
  for (const TChunk* c : *Chunks) {
    const int64_t n = plat::fileio::FileSize(c->Name);
    out += (out.empty() ? "" : ",") + std::to_string(n < 0 ? 0 : n);
  }
  return out;
}

void QXStorage::SaveLists() {
  if (!zone_) return;
  if (zone_->ChunksChanged && Chunks && Chunks->Save(IniPath) != 0) zone_->ChunksChanged = false;
  if (SortIndexes) {
    SortIndexes->SaveAll();
    SortIndexes->WriteSums();
  }
  if (zone_->Count != zone_->OpenedCount && zone_->Count > zone_->CommittedCount &&
      IniWriteString(IniPath, "Storage", "Count", std::to_string(zone_->Count)) == 1)
    zone_->CommittedCount = zone_->Count;
  const std::string lengths = ChunkLengths();
  if (lengths != zone_->CommittedLengths && IniWriteString(IniPath, "Storage", kChunkLengthsKey, lengths) == 1)
    zone_->CommittedLengths = lengths;
  // A store that wrote entries: the sums an earlier version did not keep
  // (of the files as they are), the entries' checks and their stamp.
  if (!zone_->EntriesWritten) return;
  if (zone_->Outgrown) plat::ini::Update(IniPath, [&](plat::ini::Document& d) { DescribeAllSums(Folder, d); });
  if (SealEntries() && WriteStamp()) zone_->EntriesWritten = false;
}

// UPDATE Storage.tbJournal SET Journal WHERE Action=<step> AND Tx=<hex>.
int QXStorage::JournalCommand(QXDataSet* set) {
  QXStorageZone& z = *zone_;
  const std::string action = TextValue(set->Where, "Action");
  set->Flags |= DS_COMPLETE;
  if (action == "BEGIN") {
    if (z.ReadOnly) return kStatusZoneReadOnly;
    if (z.Journal.Active()) return QR_BUSY;
    uint64_t tx = 0;
    if (!ParseTransactionText(TextValue(set->Where, "Tx"), tx)) return QR_NEEDS_IDD;
    return z.Journal.Begin(kMasterJournal, tx) ? 1 : 0;
  }
  if (action == "PREPARE") {
    if (!z.Journal.Active()) return 1;
    // The lists go to their files inside the commit: the chunk list and the
    // ids committed to database.ini (kept by the master journal), the sort
    // indexes through new files (kept by this one).
    if (SortIndexes && !SortIndexes->SaveAll()) return StatusFromWriteError(SortIndexes->SaveError);
    // Every entry gets its check (those an earlier version wrote too).
    if (!SealEntries()) return Status == kStatusReadFailed ? kStatusReadFailed : StatusFromWriteError(z.WriteError);
    // What a reader checks the files against: the chunks' lengths and the
    // sort indexes' sums (Storageindex.h); where an earlier version added
    // documents, the sums of every index are made anew from its files.
    const std::string lengths = ChunkLengths();
    bool sums = z.Outgrown;
    if (SortIndexes)
      for (const QXStorageIndex* index : *SortIndexes) sums = sums || index->Saved;
    if ((z.ChunksChanged && Chunks) || z.Count != z.CommittedCount || lengths != z.CommittedLengths || sums) {
      // One write of database.ini for all.
      errno = 0;
      const std::string count = std::to_string(z.Count);
      const bool outgrown = z.Outgrown;
      const auto r = plat::ini::Update(IniPath, [&](plat::ini::Document& d) {
        if (z.ChunksChanged && Chunks) Chunks->Describe(d);
        d.Set("Storage", "Count", count);
        d.Set("Storage", kChunkLengthsKey, lengths);
        if (outgrown) DescribeAllSums(Folder, d);
        if (SortIndexes) SortIndexes->DescribeSums(d);
      });
      if (r != plat::fileio::IoStatus::Ok) return StatusFromWriteError(errno);
      z.ChunksChanged = false;
      z.CommittedCount = z.Count;
      z.CommittedLengths = lengths;
    }
    // A committed index carries no witness: it leaves the header before the
    // stamp of the entries' checks goes there. The folder is synced by the
    // data module, once for both modules.
    if (!z.Journal.ClearWitness()) return StatusFromWriteError(z.Journal.Error());
    if (!WriteStamp()) return StatusFromWriteError(z.WriteError);
    z.EntriesWritten = false;
    if (!z.Journal.SyncFiles(false)) return StatusFromWriteError(z.Journal.Error());
    return 1;
  }
  if (action == "FINISH") {
    // After the commit point: a journal that cannot be removed is stale,
    // and the next opening removes it. This process lets it go as well (the
    // next transaction makes the file anew) and tells why.
    if (!z.Journal.Finish()) {
      const int e = z.Journal.Error();
      z.Journal.Abandon();
      return StatusFromWriteError(e);
    }
    return 1;
  }
  if (action == "ABANDON") {
    CloseZoneFiles(z);
    z.Journal.Abandon();
    z.Stale = true;
    return 1;
  }
  if (action == "ROLLBACK") {
    CloseZoneFiles(z);
    const bool ok = z.Journal.Rollback();
    // The files are opened again (after the master's rollback has put
    // database.ini back) by the next command.
    z.Stale = true;
    return ok ? 1 : StatusFromWriteError(z.Journal.Error());
  }
  return QR_NOT_ALLOWED;
}

void ReloadStoreZone(const std::string& folder) {
  std::shared_ptr<QXStorageZone> zone = FindZone(folder);
  if (!zone) return;
  std::lock_guard<std::recursive_mutex> lock(zone->Lock);
  if (zone->Journal.Active()) return;
  CloseZoneFiles(*zone);
  zone->Stale = true;
}

bool StoreIndexIsShort(const std::string& folder) {
  const std::string ini = plat::path::Join(folder, "database.ini");
  const uint32_t committed = CountKey(ini);
  if (committed == 0) return false;
  const int64_t size = plat::fileio::FileSize(plat::path::Join(folder, "index"));
  if (size < 0) return false;  // no store at all is a different matter
  const uint64_t entries = size < static_cast<int64_t>(kStoreHeaderSize) ? 0 : (size - kStoreHeaderSize) / kIndexEntrySize;
  return entries < committed;
}

namespace {

// The first bytes of a file (fewer when it is shorter): QR_OK, QR_FAILED
// when it cannot be opened, kStatusReadFailed when the disk cannot read it.
int ReadHead(const std::string& path, std::string& out, size_t n) {
  out.clear();
  plat::RandomFile f;
  if (f.Open(path, plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok)
    return f.LastError() == EIO ? kStatusReadFailed : QR_FAILED;
  out.resize(n);
  const int64_t got = f.ReadAt(0, out.data(), n);
  if (got < 0) return kStatusReadFailed;
  out.resize(static_cast<size_t>(got));
  return QR_OK;
}

// What is wrong with one file of the store that must hold at least a header.
int CheckHeaderFile(const std::string& path, const std::string& shown, std::string& head, std::string& why) {
  const int64_t size = plat::fileio::FileSize(path);
  const auto damaged = [&](const std::string& what) {
    why = shown + what;
    return kStatusZoneDamaged;
  };
  if (size < 0) return damaged(" is missing");
  if (size == 0) return damaged(" is empty");
  const int r = size < static_cast<int64_t>(kStoreHeaderSize) ? QR_OK : ReadHead(path, head, kStoreHeaderSize);
  if (r == kStatusReadFailed) {
    why = path;
    return kStatusReadFailed;
  }
  if (r != QR_OK || head.size() < kStoreHeaderSize) return damaged(" is cut short");
  if (!HeaderHasMagic(head)) return damaged(" is not a file of the record store");
  return QR_OK;
}

}  // namespace

int StoreCheck(const std::string& folder, bool deep, std::string& why) {
  why.clear();
  const std::string ini = plat::path::Join(folder, "database.ini");
  const uint32_t committed = CountKey(ini);
  // Nothing committed yet: a file that is missing is simply made on first use.
  if (committed == 0) return QR_OK;
  const std::string index = plat::path::Join(folder, "index");
  std::string head;
  if (const int r = CheckHeaderFile(index, "the record store's index file", head, why); r != QR_OK) return r;
  const int64_t index_size = plat::fileio::FileSize(index);
  const uint64_t entries = (static_cast<uint64_t>(index_size) - kStoreHeaderSize) / kIndexEntrySize;
  if (entries < committed) {
    why = "the record store's index file holds " + std::to_string(entries) + " of the " + std::to_string(committed) +
          " ids committed";
    return kStatusZoneDamaged;
  }
  uint32_t stamped = 0;
  const StoreStamp stamp = DecodeStoreStamp(head.data(), stamped);
  QXRecordChecks records;
  const StoreStamp records_stamp = DecodeRecordStamp(head.data(), records);
  if (stamp == StoreStamp::Garbled || records_stamp == StoreStamp::Garbled ||
      (stamp == StoreStamp::Valid && stamped > entries)) {
    why = stamp == StoreStamp::Valid && stamped > entries
              ? "the record store's index file holds fewer entries than its checks name"
              : "the record store's index header is garbled";
    return kStatusZoneDamaged;
  }
  const QXEntryChecks entry_checks = EntryChecksOf(head.data(), entries);
  // A witness of the store's journal with no journal left: an update's
  // rollback could not be done whole.
  QXJournalWitness witness;
  if (DecodeJournalWitness(head.data(), head.size(), witness) &&
      plat::fileio::FileSize(plat::path::Join(folder, kStoreJournal)) < 0 &&
      plat::fileio::FileSize(plat::path::Join(folder, kMasterJournal)) < 0) {
    why = "an update of the record store could not be rolled back whole (its journal was damaged or lost)";
    return kStatusZoneDamaged;
  }
  // The chunk files, by their place in the list, with the lengths the last
  // commit left them at.
  QXStrings items;
  IniReadList(ini, "StorageChunks", items);
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  std::string lengths = IniReadString(ini, "Storage", kChunkLengthsKey);
  for (std::string item : items) {
    std::string path = plat::path::IsAbsolute(item) ? item : CutToken(item, ",");
    names.push_back(plat::path::FileName(path));
    const std::string file = plat::path::Join(folder, names.back());
    if (const int r = CheckHeaderFile(file, "the record store's " + names.back(), head, why); r != QR_OK) return r;
    sizes.push_back(plat::fileio::FileSize(file));
    int64_t length = 0;
    if (!lengths.empty() && TryParseInt(TrimText(CutToken(lengths, ",")), length) && sizes.back() < length) {
      why = "the record store's " + names.back() + " is cut short (" + std::to_string(sizes.back()) + " of " +
            std::to_string(length) + " bytes)";
      return kStatusZoneDamaged;
    }
  }
  // The records the stamp vouches for lie in the chunks.
  if (records.Valid && records.ToOffset > 0 &&
      (records.ToChunk >= sizes.size() || sizes[records.ToChunk] < static_cast<int64_t>(records.ToOffset))) {
    why = "the record store's chunk files hold fewer records than its checks name";
    return kStatusZoneDamaged;
  }
  if (!deep) return QR_OK;
  // Every active document's first record lies inside its chunk.
  plat::RandomFile f;
  if (f.Open(index, plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok) {
    why = "the record store's index file cannot be opened";
    return kStatusZoneDamaged;
  }
  std::string block(kIndexEntrySize * 4096, '\0');
  for (uint64_t first = 0; first < committed;) {
    const uint64_t n = std::min<uint64_t>(4096, committed - first);
    const int64_t got = f.ReadAt(kStoreHeaderSize + first * kIndexEntrySize, block.data(), n * kIndexEntrySize);
    if (got < 0) {
      why = index;
      return kStatusReadFailed;
    }
    if (got != static_cast<int64_t>(n * kIndexEntrySize)) {
      why = "the record store's index file is cut short";
      return kStatusZoneDamaged;
    }
    if (const uint32_t bad = IndexEntriesHold(block.data(), static_cast<uint32_t>(n), static_cast<uint32_t>(first),
                                              entry_checks);
        bad < n) {
      why = "the record store's index entry of document " + std::to_string(first + bad + 1) + " fails its check";
      return kStatusZoneDamaged;
    }
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t id = first + i + 1;
      const QXStorageEntry e = DecodeIndexEntry(block.data() + i * kIndexEntrySize);
      if (!(e.Flags & DF_ACTIVE) || (e.Flags & DF_DELETED)) continue;
      if (e.Chunk >= sizes.size()) {
        why = "document " + std::to_string(id) + " lies in a chunk file the record store does not list";
        return kStatusZoneDamaged;
      }
      if (static_cast<uint64_t>(e.Offset) + kRecordHeaderSize > static_cast<uint64_t>(sizes[e.Chunk])) {
        why = "the record store's " + names[e.Chunk] + " is cut short (document " + std::to_string(id) +
              " lies past its end)";
        return kStatusZoneDamaged;
      }
    }
    first += n;
  }
  // The sort indexes the last commit recorded: whole and as saved.
  plat::ini::Document doc;
  plat::ini::Load(ini, doc);
  for (const auto& [name, value] : doc.SectionPairs(kSortSumsSection)) {
    (void)value;
    if (!plat::path::IsPlainName(name)) continue;
    QXStorageIndex sort_index(name, folder);
    if (const int r = sort_index.Verify(true, &why); r != QR_OK) {
      if (r == kStatusReadFailed) {
        std::string path;
        int err = 0;
        plat::readfail::Peek(path, err);
        why = path;
      }
      return r;
    }
  }
  return QR_OK;
}

bool StoreOutgrewItsChecks(const std::string& folder) {
  plat::RandomFile f;
  if (f.Open(plat::path::Join(folder, "index"), plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok)
    return false;
  char head[kStoreHeaderSize];
  const int64_t size = f.Size();
  uint32_t stamped = 0;
  if (size < static_cast<int64_t>(kStoreHeaderSize) || f.ReadAt(0, head, sizeof head) != static_cast<int64_t>(sizeof head) ||
      DecodeStoreStamp(head, stamped) != StoreStamp::Valid)
    return false;
  return (static_cast<uint64_t>(size) - kStoreHeaderSize) / kIndexEntrySize > stamped;
}

std::string StoreDamage(const std::string& folder) {
  std::string why;
  const int r = StoreCheck(folder, true, why);
  if (r == QR_OK) return std::string();
  return r == kStatusReadFailed ? why + " cannot be read (input/output error)" : why;
}

int StoreSpace(const std::string& folder, QXStoreSpace& space,
               const std::function<void(uint32_t id, uint64_t bytes)>& each_active) {
  space = QXStoreSpace();
  const std::string ini = plat::path::Join(folder, "database.ini");
  // The chunks in list order, each as the stretch of the store's records
  // it holds past its header.
  QXStrings items;
  IniReadList(ini, "StorageChunks", items);
  std::vector<uint64_t> start, length;
  uint64_t total = 0;
  for (std::string item : items) {
    const std::string path = plat::path::IsAbsolute(item) ? item : CutToken(item, ",");
    const int64_t size = plat::fileio::FileSize(plat::path::Join(folder, plat::path::FileName(path)));
    start.push_back(total);
    length.push_back(size > static_cast<int64_t>(kStoreHeaderSize) ? size - kStoreHeaderSize : 0);
    total += length.back();
  }
  const std::string index = plat::path::Join(folder, "index");
  const int64_t index_size = plat::fileio::FileSize(index);
  if (index_size < static_cast<int64_t>(kStoreHeaderSize)) {
    space.Dead = total;
    return QR_OK;
  }
  plat::RandomFile f;
  if (f.Open(index, plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok)
    return f.LastError() == EIO ? kStatusReadFailed : kStatusZoneDamaged;
  const uint64_t entries = (static_cast<uint64_t>(index_size) - kStoreHeaderSize) / kIndexEntrySize;
  // The document before the one at hand: where its records begin in the
  // stretch, whether it is active, its id (0: none yet).
  uint64_t prev_at = 0;
  bool prev_active = false;
  uint32_t prev_id = 0;
  const auto close_prev = [&](uint64_t end) {
    if (!prev_id || !prev_active) return;
    space.Live += end - prev_at;
    if (each_active) each_active(prev_id, end - prev_at);
  };
  std::string block(kIndexEntrySize * 4096, '\0');
  for (uint64_t first = 0; first < entries;) {
    const uint64_t n = std::min<uint64_t>(4096, entries - first);
    const int64_t got = f.ReadAt(kStoreHeaderSize + first * kIndexEntrySize, block.data(), n * kIndexEntrySize);
    if (got < 0) return kStatusReadFailed;
    if (got != static_cast<int64_t>(n * kIndexEntrySize)) return kStatusZoneDamaged;
    for (uint64_t i = 0; i < n; ++i) {
      const QXStorageEntry e = DecodeIndexEntry(block.data() + i * kIndexEntrySize);
      if (e.Offset == 0) continue;  // no records
      if (e.Chunk >= start.size() || e.Offset < kStoreHeaderSize || e.Offset - kStoreHeaderSize >= length[e.Chunk])
        return kStatusZoneDamaged;
      const uint64_t at = start[e.Chunk] + (e.Offset - kStoreHeaderSize);
      if (prev_id && at < prev_at) return kStatusZoneDamaged;
      close_prev(at);
      prev_at = at;
      prev_active = (e.Flags & DF_ACTIVE) && !(e.Flags & DF_DELETED);
      prev_id = static_cast<uint32_t>(first + i + 1);
    }
    first += n;
  }
  close_prev(total);
  space.Dead = total - space.Live;
  return QR_OK;
}

// ---------------------------------------------------------------------------

void RegisterStorageSource() {
  RegisterBuiltinSource(
      "Storage", []() -> IQXDataSource* { return new QXStorage(); },
      [](IQXDataSource* o) { delete static_cast<QXStorage*>(o); });
}

#include "core/Storageindex.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "core/Qxjournal.h"
#include "core/Qxreg.h"
#include "core/Qxstatus.h"
#include "core/Qxtext.h"
#include "core/Storage.h"
#include "core/Storefile.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "platform/seam.h"

// ---------------------------------------------------------------------------
// File formats

std::string EncodeSortKeys(const std::vector<QXSortKey>& keys) {
  size_t n = 0;
  for (const QXSortKey& k : keys) n += k.Text.size() + 2;
  std::string out;
  out.reserve(n);
  for (const QXSortKey& k : keys) {
    out += k.Text;
    out += "\r\n";
  }
  return out;
}

namespace {

// Calls line(view) for each line of a .srec text, in order.
template <typename Line>
void ForEachSortKey(std::string_view text, Line line) {
  // The next CR and the next LF at or after i, each looked for again only
  // once passed (npos: none left), so the text is scanned once.
  size_t cr = text.find('\r'), lf = text.find('\n');
  size_t i = 0;
  while (i < text.size()) {
    if (cr < i) cr = text.find('\r', i);
    if (lf < i) lf = text.find('\n', i);
    size_t e = std::min({cr, lf, text.size()});
    line(text.substr(i, e - i));
    if (e < text.size() && text[e] == '\r') ++e;
    if (e < text.size() && text[e] == '\n') ++e;
    i = e;
  }
}

}  // namespace

std::vector<std::string> DecodeSortKeys(std::string_view text) {
  std::vector<std::string> lines;
  ForEachSortKey(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string EncodeSortTable(const std::vector<uint32_t>& table) {
  std::string out(table.size() * 4, '\0');
  for (size_t i = 0; i < table.size(); ++i) EncodeFixed32(&out[i * 4], table[i]);
  return out;
}

std::vector<uint32_t> DecodeSortTable(std::string_view data) {
  std::vector<uint32_t> table(data.size() / 4);
  for (size_t i = 0; i < table.size(); ++i) table[i] = DecodeFixed32(data.data() + i * 4);
  return table;
}

uint64_t SortFileSum(std::string_view data) {
  // Eight bytes a step (a sorted search reads a large zone's keys whole):
  // each word mixed in by a multiply and a rotation, the length last.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = 0xCBF29CE484222325ull;
  size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) h = std::rotl((h ^ DecodeFixed64(data.data() + i)) * kMul, 29);
  uint64_t tail = 0;
  for (size_t k = 0; i + k < data.size(); ++k) tail |= uint64_t{static_cast<unsigned char>(data[i + k])} << (8 * k);
  h = std::rotl((h ^ tail) * kMul, 29) ^ data.size();
  return h * kMul;
}

std::string EncodeSortSums(const QXSortSums& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%llu %016llx %llu %016llx", static_cast<unsigned long long>(s.SrecLength),
                static_cast<unsigned long long>(s.SrecSum), static_cast<unsigned long long>(s.SidxLength),
                static_cast<unsigned long long>(s.SidxSum));
  return buf;
}

bool DecodeSortSums(const std::string& text, QXSortSums& s) {
  unsigned long long a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%llu %llx %llu %llx %c", &a, &b, &c, &d, &tail) != 4) return false;
  s = QXSortSums{a, b, c, d};
  return true;
}

namespace {

bool SortLess(const QXSortKey& a, const QXSortKey& b) { return plat::CompareSort(a.Text, b.Text) < 0; }

// The size of a file, or -1 when it is not a readable regular file.
int64_t FileSize(const std::string& path) {
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The sums the last commit recorded for the index of the files, when it
// recorded any that still hold: where an earlier version added documents
// since, it did not keep them (its next commit makes them anew).
bool RecordedSums(const std::string& srec_path, QXSortSums& sums) {
  const std::string folder = plat::path::Parent(srec_path);
  if (StoreOutgrewItsChecks(folder)) return false;
  std::string name = plat::path::FileName(srec_path);
  name.resize(name.size() - 5);  // ".srec"
  return DecodeSortSums(IniReadString(plat::path::Join(folder, "database.ini"), kSortSumsSection, name), sums);
}

// A whole-file read: QR_OK, kStatusReadFailed (an error of the disk), or
// QR_FAILED when the file is not there.
int ReadSortFile(const std::string& path, std::string& out) {
  errno = 0;
  if (plat::fileio::ReadFile(path, out) == plat::fileio::IoStatus::Ok) return QR_OK;
  return errno == ENOENT || !plat::fileio::FileExists(path) ? QR_FAILED : kStatusReadFailed;
}

// Whether the files hold what the recorded sums say (with them) or are
// whole as far as they tell (without): QR_OK, kStatusZoneDamaged (why says
// what), kStatusReadFailed. srec and sidx: the files' bytes when they were
// read already (null: read here, or only measured without contents).
int CheckSortFiles(const std::string& srec_path, const std::string& sidx_path, const std::string* srec,
                   const std::string* sidx, bool contents, std::string* why) {
  const auto damaged = [&](const std::string& what) {
    if (why) *why = what;
    return kStatusZoneDamaged;
  };
  const std::string srec_name = plat::path::FileName(srec_path), sidx_name = plat::path::FileName(sidx_path);
  QXSortSums sums;
  const bool recorded = RecordedSums(srec_path, sums);
  const int64_t srec_size = FileSize(srec_path), sidx_size = FileSize(sidx_path);
  if (!recorded) {
    // A zone of an earlier version: the table must at least be one.
    if (sidx_size < 0) return QR_OK;
    std::string own;
    if (!sidx) {
      if (const int r = ReadSortFile(sidx_path, own); r != QR_OK) return r == kStatusReadFailed ? r : QR_OK;
      sidx = &own;
    }
    const std::vector<uint32_t> table = DecodeSortTable(*sidx);
    if (sidx->size() % 4 != 0 || table.empty() || table[0] != table.size() - 1)
      return damaged("the sort index " + sidx_name + " is cut short or garbled");
    return QR_OK;
  }
  if (srec_size < 0) return damaged("the sort index " + srec_name + " is missing");
  if (sidx_size < 0) return damaged("the sort index " + sidx_name + " is missing");
  if (static_cast<uint64_t>(srec_size) != sums.SrecLength)
    return damaged("the sort index " + srec_name + " has another length than its last save");
  if (static_cast<uint64_t>(sidx_size) != sums.SidxLength)
    return damaged("the sort index " + sidx_name + " has another length than its last save");
  std::string own_sidx, own_srec;
  if (!sidx) {
    if (const int r = ReadSortFile(sidx_path, own_sidx); r != QR_OK)
      return r == kStatusReadFailed ? r : damaged("the sort index " + sidx_name + " is missing");
    sidx = &own_sidx;
  }
  if (SortFileSum(*sidx) != sums.SidxSum) return damaged("the sort index " + sidx_name + " fails its check");
  if (!contents) return QR_OK;
  if (!srec) {
    if (const int r = ReadSortFile(srec_path, own_srec); r != QR_OK)
      return r == kStatusReadFailed ? r : damaged("the sort index " + srec_name + " is missing");
    srec = &own_srec;
  }
  if (SortFileSum(*srec) != sums.SrecSum) return damaged("the sort index " + srec_name + " fails its check");
  return QR_OK;
}

// The saved keys of a .srec/.sidx pair as a search reads them: the .srec
// text as it is and the document of each of its lines (no string or place
// per key: a search in a new process reads them once, and a range looks at
// each key once).
struct SavedKeys {
  std::string text;
  // The document of each line of text, in file order; 0 for a line no
  // document points at (it is passed over: it cannot be given to any).
  std::vector<uint32_t> line_ids;
  // QR_OK, or why the files cannot be used (CheckSortFiles).
  int status = QR_OK;
  std::string why;
  // Where each line of text starts, and whether the lines stand in
  // increasing byte order (as a date's or a size's padded keys do), so that
  // a range is found by two binary searches; filled by a search's reading
  // (CachedSavedKeys) only.
  std::vector<uint32_t> line_starts;
  bool byte_ordered = false;
  // The key of line i (i < line_starts.size()).
  std::string_view Line(size_t i) const {
    const size_t from = line_starts[i];
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    return std::string_view(text).substr(from, end - from);
  }
  void IndexLines() {
    line_starts.clear();
    line_starts.reserve(line_ids.size());
    byte_ordered = true;
    std::string_view last;
    ForEachSortKey(text, [&](std::string_view k) {
      line_starts.push_back(static_cast<uint32_t>(k.data() - text.data()));
      if (line_starts.size() > 1 && k < last) byte_ordered = false;
      last = k;
    });
  }
  // Calls key(text, id) for each key of a document, in file order.
  template <typename Key>
  void ForEach(Key key) const {
    size_t line = 0;
    ForEachSortKey(text, [&](std::string_view k) {
      const uint32_t id = line < line_ids.size() ? line_ids[line] : 0;
      ++line;
      if (id) key(k, id);
    });
  }
};

// The saved keys with the documents they belong to. Empty when either file
// is missing or cannot be read.
// With check (a search's reading), files that are not what the last
// commit wrote give no keys but the status why; without (the writer's
// load, which the zone's check before a run has passed), what can be read
// is taken.
void ReadSavedKeyPlaces(const std::string& srec_path, const std::string& sidx_path, SavedKeys& saved, bool check) {
  std::string sidx;
  const int srec_read = plat::fileio::FileExists(srec_path) ? ReadSortFile(srec_path, saved.text) : QR_FAILED;
  const int sidx_read = srec_read == QR_OK ? ReadSortFile(sidx_path, sidx) : QR_FAILED;
  if (srec_read != QR_OK || sidx_read != QR_OK || saved.text.size() > UINT32_MAX) {
    saved = SavedKeys{};
    // Files the disk cannot read, or files the last commit wrote and that
    // are gone, are no empty index.
    if (!check) return;
    if (srec_read == kStatusReadFailed || sidx_read == kStatusReadFailed) saved.status = kStatusReadFailed;
    else saved.status = CheckSortFiles(srec_path, sidx_path, nullptr, nullptr, false, &saved.why);
    return;
  }
  if (check) saved.status = CheckSortFiles(srec_path, sidx_path, &saved.text, &sidx, true, &saved.why);
  if (saved.status != QR_OK) {
    saved.text.clear();
    return;
  }
  size_t lines = 0;
  ForEachSortKey(saved.text, [&](std::string_view) { ++lines; });
  saved.line_ids.assign(lines, 0);
  // The table in place: entry id (from 1) is the line of document id.
  const size_t n = sidx.size() / 4;
  for (size_t id = 1; id < n && id <= kMaxDocId; ++id) {
    const uint32_t line = DecodeFixed32(sidx.data() + id * 4);
    if (line < lines) saved.line_ids[line] = static_cast<uint32_t>(id);
  }
}

// The same as keys of their own, for an index that loads them.
void ReadSavedKeys(const std::string& srec_path, const std::string& sidx_path, std::vector<QXSortKey>& keys,
                   uint32_t& max_id) {
  SavedKeys saved;
  ReadSavedKeyPlaces(srec_path, sidx_path, saved, false);
  keys.reserve(saved.line_ids.size());
  saved.ForEach([&](std::string_view text, uint32_t id) {
    keys.push_back({std::string(text), id});
    max_id = std::max(max_id, id);
  });
}

// The saved keys of a .srec/.sidx pair, read once per process and shared
// by the searches: read again only when the stamp (device, inode, size,
// modification time in ns) of either file differs from the one it had when
// read; files whose stamps have not settled yet are read every time.
std::shared_ptr<const SavedKeys> CachedSavedKeys(const std::string& srec_path, const std::string& sidx_path) {
  using plat::fileio::FileStamp;
  struct Entry {
    FileStamp srec, sidx;
    std::shared_ptr<const SavedKeys> keys;
  };
  constexpr size_t kMaxCached = 32;
  static std::mutex mutex;
  static std::unordered_map<std::string, Entry> cache;
  const auto read = [&] {
    auto keys = std::make_shared<SavedKeys>();
    ReadSavedKeyPlaces(srec_path, sidx_path, *keys, true);
    if (keys->status == QR_OK) keys->IndexLines();
    return keys;
  };
  FileStamp srec, sidx;
  if (!plat::fileio::StampOf(srec_path, srec) || !plat::fileio::StampOf(sidx_path, sidx)) return read();
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(srec_path);
    if (it != cache.end() && it->second.srec == srec && it->second.sidx == sidx) return it->second.keys;
  }
  auto keys = read();
  // Kept only when neither file changed while they were read.
  FileStamp srec_after, sidx_after;
  const bool keep = plat::fileio::StampOf(srec_path, srec_after) && plat::fileio::StampOf(sidx_path, sidx_after) &&
                    srec_after == srec && sidx_after == sidx && plat::fileio::StampSettled(srec) &&
                    plat::fileio::StampSettled(sidx);
  std::lock_guard<std::mutex> lock(mutex);
  if (!keep) {
    cache.erase(srec_path);  // an older copy must not come back with an older stamp
  } else {
    if (cache.size() >= kMaxCached && !cache.count(srec_path)) cache.clear();
    cache[srec_path] = Entry{srec, sidx, keys};
  }
  return keys;
}

}  // namespace

// ---------------------------------------------------------------------------
// QXStorageIndex

QXStorageIndex::QXStorageIndex(const std::string& name, const std::string& folder) : QXObject(name) {
  SidxPath = plat::path::Join(folder, name + ".sidx");
  SrecPath = plat::path::Join(folder, name + ".srec");
}

int QXStorageIndex::PadKey(const std::string& name, std::string& key) {
  if (name == "TIME") {
    if (key.size() == 7) key.insert(key.begin(), '0');
    return 1;
  }
  if (name == "SIZE") {
    if (key.size() < 10) key.insert(0, 10 - key.size(), '0');
    return 1;
  }
  return 0;
}

int QXStorageIndex::AddKey(uint32_t id, const QXRecString& field) {
  if (field.Flags & 0x200) return 0;
  if (!Loaded) Load();
  std::string key = field.Value;
  PadKey(field.Name, key);
  // A key is one line of the .srec file: a line break inside it would shift
  // every later line against the table.
  std::replace(key.begin(), key.end(), '\r', ' ');
  std::replace(key.begin(), key.end(), '\n', ' ');
  Keys.push_back({std::move(key), id});
  MaxId = std::max(MaxId, id);
  Clean = false;
  return 1;
}

// A save writes <file>.new for both files, then renames the .srec and then
// the .sidx into place. A .srec.new left behind means the old pair is still
// whole; a .sidx.new alone means the .srec was replaced and the .sidx must
// follow.
void QXStorageIndex::Recover() {
  const std::string srec_new = SrecPath + ".new";
  const std::string sidx_new = SidxPath + ".new";
  const bool has_srec_new = plat::fileio::FileExists(srec_new);
  const bool has_sidx_new = plat::fileio::FileExists(sidx_new);
  if (has_srec_new) {
    std::remove(srec_new.c_str());
    if (has_sidx_new) std::remove(sidx_new.c_str());
  } else if (has_sidx_new) {
    std::rename(sidx_new.c_str(), SidxPath.c_str());
  }
}

void QXStorageIndex::Load() {
  Recover();
  Keys.clear();
  sorted_ = 0;
  MaxId = 0;
  ReadSavedKeys(SrecPath, SidxPath, Keys, MaxId);
  sorted_ = std::is_sorted(Keys.begin(), Keys.end(), SortLess) ? Keys.size() : 0;
  Loaded = true;
  Clean = true;
}

bool QXStorageIndex::JournalFiles(QXJournal* journal) {
  // A rollback puts both files back and removes the new ones.
  const auto name = [](const std::string& p) { return plat::path::FileName(p); };
  return journal->Keep(name(SrecPath), false) && journal->Keep(name(SidxPath), false) &&
         journal->BeforeCreate(name(SrecPath) + ".new", false) && journal->BeforeCreate(name(SidxPath) + ".new", false);
}

int QXStorageIndex::Save(QXJournal* journal) {
  if (Clean) return 1;
  SaveError = 0;
  if (Keys.empty()) {
    Clean = true;
    return 1;
  }
  // The saved part is sorted already: sort the new keys and merge them in.
  std::stable_sort(Keys.begin() + static_cast<ptrdiff_t>(sorted_), Keys.end(), SortLess);
  std::inplace_merge(Keys.begin(), Keys.begin() + static_cast<ptrdiff_t>(sorted_), Keys.end(), SortLess);
  sorted_ = Keys.size();
  std::vector<uint32_t> table(static_cast<size_t>(MaxId) + 1, kNoSortKey);
  for (size_t i = 0; i < Keys.size(); ++i) {
    const uint32_t id = Keys[i].Id;
    if (id == 0) continue;
    if (id >= table.size()) table.resize(static_cast<size_t>(id) + 1, kNoSortKey);
    table[id] = static_cast<uint32_t>(i);
  }
  MaxId = static_cast<uint32_t>(table.size() - 1);
  table[0] = MaxId;
  Recover();
  const std::string srec_new = SrecPath + ".new";
  const std::string sidx_new = SidxPath + ".new";
  if (journal && journal->Active() && (!JournalFiles(journal) || !journal->Sync())) {
    SaveError = journal->Error() ? journal->Error() : EIO;
    return 0;
  }
  using plat::fileio::IoStatus;
  const std::string srec = EncodeSortKeys(Keys), sidx = EncodeSortTable(table);
  if (plat::fileio::WriteFileAtomic(srec_new, srec) != IoStatus::Ok ||
      plat::fileio::WriteFileAtomic(sidx_new, sidx) != IoStatus::Ok ||
      (errno = plat::fileio::RenameFile(srec_new, SrecPath)) != 0) {
    SaveError = errno ? errno : EIO;
    plat::fileio::RemoveFile(srec_new);
    plat::fileio::RemoveFile(sidx_new);
    return 0;
  }
  // What the commit records of this save (also when the .sidx rename is
  // left to the next load).
  SavedSums = QXSortSums{srec.size(), SortFileSum(srec), sidx.size(), SortFileSum(sidx)};
  Saved = true;
  if (const int e = plat::fileio::RenameFile(sidx_new, SidxPath)) {
    // The next load finishes the save (a lone .sidx.new follows its .srec).
    SaveError = e;
    return 0;
  }
  Clean = true;
  return 1;
}

int QXStorageIndex::Verify(bool contents, std::string* why) {
  Recover();
  if (!contents) return CheckSortFiles(SrecPath, SidxPath, nullptr, nullptr, false, why);
  // Read whole through the process's cache of saved keys (a resident
  // process reads each saved version once).
  const std::shared_ptr<const SavedKeys> saved = CachedSavedKeys(SrecPath, SidxPath);
  if (why) *why = saved->why;
  return saved->status;
}

int QXStorageIndex::SortIds(TIDList& ids) {
  Recover();
  std::string sidx;
  const int64_t srec_size = FileSize(SrecPath);
  if (srec_size < 0 || plat::fileio::ReadFile(SidxPath, sidx) != plat::fileio::IoStatus::Ok) return 0;
  const std::vector<uint32_t> table = DecodeSortTable(sidx);
  const size_t n = table.size();
  // Every key line takes at least one byte, so no real line lies beyond the
  // .srec file's length; the placement table is sized by lines, not ids.
  const uint64_t lines = static_cast<uint64_t>(srec_size);
  uint32_t top = 0;
  bool any = false;
  for (uint32_t e : ids.Entries()) {
    const uint32_t d = e & kIdMask;
    if (d == 0 || d >= n || table[d] >= lines) continue;
    top = std::max(top, table[d]);
    any = true;
  }
  std::vector<uint32_t> slots(any ? static_cast<size_t>(top) + 1 : 0, 0);
  std::vector<uint32_t> rest;
  for (uint32_t e : ids.Entries()) {
    const uint32_t d = e & kIdMask;
    // Documents newer than the saved index or without a key keep their
    // order after the sorted ones.
    if (d == 0 || d >= n || table[d] >= lines || slots[table[d]] != 0) {
      rest.push_back(e);
      continue;
    }
    slots[table[d]] = e;  // never 0: d is not 0
  }
  TIDList sorted;
  sorted.Reserve(ids.Entries().size());
  for (uint32_t e : slots)
    if (e) sorted.Add(e);
  for (uint32_t e : rest) sorted.Add(e);
  ids.Clear();
  ids.AddList(sorted);
  return 1;
}

int QXStorageIndex::SelectRange(std::string low, std::string high, TIDList& ids) {
  // Without keys of its own yet (a search), the index reads the saved ones
  // through the process's cache instead of loading a private copy.
  PadKey(Name, low);
  PadKey(Name, high);
  // Each document has one line, so ids that start empty need no check for
  // a second entry.
  const bool fresh = ids.Count() == 0;
  std::unordered_set<uint32_t> seen;
  for (uint32_t e : ids.Entries()) seen.insert(e & kIdMask);
  const auto consider = [&](std::string_view text, uint32_t id) {
    if (id != 0 && text >= low && text <= high && (fresh || seen.insert(id).second)) ids.Add(MakeIdEntry(0, id));
  };
  if (!Loaded) {
    Recover();
    const std::shared_ptr<const SavedKeys> saved = CachedSavedKeys(SrecPath, SidxPath);
    if (saved->status != QR_OK) {
      LastWhy = saved->why;
      return saved->status;
    }
    if (saved->byte_ordered && saved->line_starts.size() == saved->line_ids.size()) {
      // Keys in byte order: the range is the lines from the first not below
      // low to the last not above high, in file order as the walk gives them.
      const size_t n = saved->line_starts.size();
      const auto first_where = [&](auto past) {
        size_t lo = 0, hi = n;
        while (lo < hi) {
          const size_t mid = lo + (hi - lo) / 2;
          if (past(saved->Line(mid))) hi = mid;
          else lo = mid + 1;
        }
        return lo;
      };
      const size_t from = first_where([&](std::string_view k) { return k >= low; });
      const size_t to = low > high ? from : first_where([&](std::string_view k) { return k > high; });
      for (size_t i = from; i < to; ++i)
        if (const uint32_t id = saved->line_ids[i]) consider(saved->Line(i), id);
      return 1;
    }
    saved->ForEach(consider);
  } else {
    for (const QXSortKey& k : Keys) consider(k.Text, k.Id);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// QXStorageIndexAdapter

QXStorageIndex* QXStorageIndexAdapter::AddIndex(const std::string& name) {
  // The name becomes part of two file names in the zone folder.
  if (!plat::path::IsPlainName(name)) return nullptr;
  auto* index = new QXStorageIndex(name, Name);
  Add(index);
  return index;
}

bool QXStorageIndexAdapter::IsSortRec(std::string_view name) const {
  if (name.empty()) return false;
  std::string list = SortRecs;
  while (!list.empty())
    if (TrimText(CutToken(list, ",")) == name) return true;
  return false;
}

QXStorageIndex* QXStorageIndexAdapter::Named(const std::string& name) {
  QXStorageIndex* index = Find(name);
  return index ? index : AddIndex(name);
}

int QXStorageIndexAdapter::AddKey(uint32_t id, const QXRecString& field) {
  QXStorageIndex* index = Find(field.Name);
  if (!index && IsSortRec(field.Name)) index = AddIndex(field.Name);
  return index ? index->AddKey(id, field) : 0;
}

bool QXStorageIndexAdapter::SaveAll() {
  SaveError = 0;
  // In a transaction the journal notes every file of the save first, on the
  // disk in one sync.
  if (Journal && Journal->Active()) {
    bool ok = true;
    for (QXStorageIndex* index : *this)
      if (!index->Clean && !index->Keys.empty()) ok = ok && index->JournalFiles(Journal);
    if (!ok || !Journal->Sync()) {
      SaveError = Journal->Error() ? Journal->Error() : EIO;
      return false;
    }
  }
  for (QXStorageIndex* index : *this)
    if (!index->Save(Journal) && !SaveError) SaveError = index->SaveError ? index->SaveError : EIO;
  last_save_ = std::chrono::steady_clock::now();
  return SaveError == 0;
}

void QXStorageIndexAdapter::SaveIfDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_save_ < SaveInterval) return;
  bool dirty = false;
  for (const QXStorageIndex* index : *this) dirty = dirty || !index->Clean;
  if (dirty) {
    SaveAll();
    WriteSums();
  } else {
    last_save_ = now;
  }
}

bool QXStorageIndexAdapter::DescribeSums(plat::ini::Document& doc) {
  bool any = false;
  for (QXStorageIndex* index : *this) {
    if (!index->Saved) continue;
    doc.Set(kSortSumsSection, index->Name, EncodeSortSums(index->SavedSums));
    index->Saved = false;
    any = true;
  }
  return any;
}

void DescribeAllSums(const std::string& folder, plat::ini::Document& doc) {
  std::vector<std::string> names;
  for (const auto& [name, value] : doc.SectionPairs(kSortSumsSection)) {
    (void)value;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string srec, sidx;
    if (!plat::path::IsPlainName(name) ||
        plat::fileio::ReadFile(plat::path::Join(folder, name + ".srec"), srec) != plat::fileio::IoStatus::Ok ||
        plat::fileio::ReadFile(plat::path::Join(folder, name + ".sidx"), sidx) != plat::fileio::IoStatus::Ok) {
      doc.DeleteKey(kSortSumsSection, name);
      continue;
    }
    doc.Set(kSortSumsSection, name, EncodeSortSums(QXSortSums{srec.size(), SortFileSum(srec), sidx.size(), SortFileSum(sidx)}));
  }
}

void QXStorageIndexAdapter::WriteSums() {
  bool any = false;
  for (const QXStorageIndex* index : *this) any = any || index->Saved;
  if (!any) return;
  plat::ini::Update(plat::path::Join(Name, "database.ini"), [&](plat::ini::Document& d) { DescribeSums(d); });
}

int QXStorageIndexAdapter::SortIds(TIDList& ids, const std::string& name) {
  QXStorageIndex* index = Named(name);
  return index ? index->SortIds(ids) : 0;
}

int QXStorageIndexAdapter::SelectRange(const std::string& name, const std::string& low, const std::string& high,
                                       TIDList& ids) {
  QXStorageIndex* index = Named(name);
  return index ? index->SelectRange(low, high, ids) : 0;
}

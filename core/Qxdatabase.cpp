#include "core/Qxdatabase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cstring>
#include <regex>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxjournal.h"
#include "core/Qxreg.h"
#include "core/Storage.h"
#include "core/Storageindex.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace {
const QXDbKind kKinds[] = {
    {"QXDataServer46", "Storage", 0},
    {"GdsServer", "GdsStorage", 7},
};
constexpr const char* kSection = "DataBase";
}  // namespace

std::string GetStorageName(const std::string& server) {
  for (const auto& k : kKinds)
    if (server == k.ServerName) return k.StorageName;
  return std::string();
}

int GetKindNumber(const std::string& server) {
  for (const auto& k : kKinds)
    if (server == k.ServerName) return k.Kind;
  return 0;
}

void QXDbStat::Clear() {
  DocsCount = 0;
  DocsSize = 0;
  ChangedDocsCount = 0;
  ChangedDocsSize = 0;
  TimeShedule.clear();
  TimeLastUpdate = 0;
  Processed = 0;
  Current.clear();
  ProcessedSize = 0;
  IndexSize = 0;
}

bool IsValidZoneName(const std::string& name) {
  if (!plat::path::IsPlainName(name)) return false;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

std::string ZoneFolderName(const std::string& name) { return plat::Cp1251ToUtf8(name); }

std::string ZoneNameOfFolder(const std::string& folder) {
  // A folder named in UTF-8 by ZoneFolderName; an older one in the name's
  // own bytes.
  if (!plat::IsValidUtf8(folder)) return folder;
  const std::string name = plat::Utf8ToCp1251(folder);
  return ZoneFolderName(name) == folder ? name : folder;
}

bool IsZoneFileName(const std::string& name) {
  // Files of the zone itself, of its record store and word index, and the
  // lock and temporary files the writers of those files leave beside them.
  static const std::regex kOwn(
      "^\\.?(database\\.ini|database\\.ini\\.prev|database\\.log|index|Stor_[0-9]+\\.CNK|[^/]+\\.sidx|[^/]+\\.srec|"
      "[^/]+\\.sidx\\.new|[^/]+\\.srec\\.new|Block_[0-9]+\\.(IND|CNK|SUM|VFY)|QXDataServerErrors\\.log|QXStorageErrors\\.log|"
      "writer\\.lock|reader\\.lock|pending\\.lock|wait\\.lock|master\\.jnl|store\\.jnl|server\\.jnl|containers\\.lst|"
      "phrases\\.dat|phrases\\.idx)"
      "(\\.lock|\\.[A-Za-z0-9]{6}|\\.keep-[0-9a-f]{16})?$");
  return std::regex_match(name, kOwn);
}

bool IsInterruptedWriteName(const std::string& name) {
  // plat::fileio::WriteFileAtomic's temporary names (mkstemp's six letters
  // and digits) of the zone's own files, and the word index's record of its
  // blocks, which is written under a fixed name.
  static const std::regex kLeft(
      "^(\\.(database\\.ini|database\\.ini\\.prev|database\\.log|index|Stor_[0-9]+\\.CNK|[^/]+\\.sidx|[^/]+\\.srec|"
      "[^/]+\\.sidx\\.new|[^/]+\\.srec\\.new|Block_[0-9]+\\.(IND|CNK|SUM|VFY)|QXDataServerErrors\\.log|"
      "QXStorageErrors\\.log|containers\\.lst|phrases\\.dat|phrases\\.idx)\\.[A-Za-z0-9]{6}|Block_[0-9]+\\.VFY\\.update)$");
  return std::regex_match(name, kLeft);
}

namespace {
// Whether another open holds the lock a writer of the file at path takes
// ("<path>.lock", plat::fileio::FileLock); a lock file that is not there is
// held by no one. Makes no file.
bool WriteLockHeld(const std::string& path) {
  const std::string lock = path + ".lock";
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  const bool held = r != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the lock too
  return held;
}
}  // namespace

int RemoveInterruptedWrites(const std::string& folder) {
  std::vector<std::string> left;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (IsInterruptedWriteName(e->d_name)) left.emplace_back(e->d_name);
    closedir(d);
  }
  if (left.empty()) return 0;
  // A removal that fails is no failure of the run that tidies up.
  const uint64_t mark = plat::fileio::FailureMark();
  int removed = 0;
  for (const std::string& name : left) {
    const std::string p = plat::path::Join(folder, name);
    struct stat st;
    if (plat::seam::Lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The file whose write it is: ".database.ini.Ab12Cd" is database.ini's.
    const std::string own = name[0] == '.' ? name.substr(1, name.size() - 8) : name.substr(0, name.size() - 7);
    if (WriteLockHeld(plat::path::Join(folder, own))) continue;
    if (plat::fileio::RemoveFile(p) == 0) ++removed;
  }
  plat::fileio::ForgetFailuresSince(mark);
  return removed;
}

std::string DoubleToText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

double TextToDouble(const std::string& text, double def) {
  const std::string t = TrimText(text);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return def;
  return v;
}

namespace {
int64_t ToInt64(const std::string& s) {
  int64_t v = 0;
  return TryParseInt(s, v) ? v : 0;
}

// Deletes the zone's own files directly in folder, but for those keep
// names; answers false at the first one that cannot be deleted. Anything
// else in the folder stays.
bool DeleteZoneFiles(const std::string& folder, bool (*keep)(const std::string& name) = nullptr) {
  DIR* d = opendir(folder.c_str());
  if (!d) return errno == ENOENT;
  bool ok = true;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!IsZoneFileName(name) || (keep && keep(name))) continue;
    const std::string p = plat::path::Join(folder, name);
    struct stat st;
    if (plat::seam::Lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlink(p.c_str()) != 0 && errno != ENOENT) {
      ok = false;
      break;
    }
  }
  closedir(d);
  return ok;
}

// True for the files of a record store or word index.
bool IsStoreFileName(const std::string& name) {
  static const std::regex kStore("^(index|Stor_[0-9]+\\.CNK|Block_[0-9]+\\.(IND|CNK|SUM|VFY))$");
  return std::regex_match(name, kStore);
}

// True for a folder that holds nothing, or only what an earlier zone left
// behind (its log, its locks): never one that holds a zone, nor anyone
// else's files.
bool FolderIsFreeForZone(const std::string& folder) {
  if (FolderHoldsZone(folder)) return false;
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  bool other = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!IsZoneFileName(name)) other = true;
  }
  closedir(d);
  return !other;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool FolderHoldsZone(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  bool zone = false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "database.ini" || name == kKeptSettingsFile || IsStoreFileName(name)) zone = true;
  }
  closedir(d);
  return zone;
}

bool RemoveZoneFiles(const std::string& folder, bool keep_locks) {
  if (!keep_locks) return DeleteZoneFiles(folder);
  return DeleteZoneFiles(folder, [](const std::string& file) {
    return file.size() > 5 && file.compare(file.size() - 5, 5, ".lock") == 0;
  });
}

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether an escaped text (after its mark) ends inside an escape.
bool EscapeCutShort(std::string_view v) {
  const size_t p = v.rfind('%');
  return p != std::string_view::npos && (p + 2 >= v.size() || !IsHexDigit(v[p + 1]) || !IsHexDigit(v[p + 2]));
}

bool EndsInNumberedName(std::string_view v, std::string_view prefix, std::string_view suffix) {
  const size_t slash = v.rfind('/');
  std::string_view name = slash == std::string_view::npos ? v : v.substr(slash + 1);
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix)
    return false;
  for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsWholeNumber(std::string_view v) {
  int64_t n = 0;
  return TryParseInt(std::string(TrimBlanks(v)), n);
}

// Whether the value of the line a file ends in without a line end is
// whole, as far as its form tells: a number, a list item of the form its
// list has, a block or chunk path, an escape, a fingerprint. A cut inside
// free text (a title, a folder's name) cannot be told from an edit.
bool ValueIsWhole(std::string_view section, std::string_view key, std::string_view raw) {
  const std::string_view value = TrimBlanks(raw);
  if (value.substr(0, plat::ini::kEscapeMark.size()) == plat::ini::kEscapeMark &&
      EscapeCutShort(value.substr(plat::ini::kEscapeMark.size())))
    return false;
  if (plat::EqualNoCase(key, "Count")) return IsWholeNumber(value);
  const std::string key_text(key);
  if (DataIndex(key_text) >= 0) {
    if (plat::EqualNoCase(section, "DescInclude") || plat::EqualNoCase(section, "DescExclude")) {
      QXRecString item;
      item.ParseDefinition(value);
      if (item.Status != 1) return false;
      QXStrings items;
      SplitQuoted(value, items, ",");
      for (const std::string& i : items)
        if (i.compare(0, kRecEscapeMark.size(), kRecEscapeMark) == 0 && EscapeCutShort(std::string_view(i).substr(kRecEscapeMark.size())))
          return false;
      return true;
    }
    if (plat::EqualNoCase(section, "Server")) return EndsInNumberedName(value, "Block_", "");
    if (plat::EqualNoCase(section, "StorageChunks")) return EndsInNumberedName(value, "Stor_", ".CNK");
    if (plat::EqualNoCase(section.substr(0, std::min<size_t>(section.size(), 11)), "DataSources") && !value.empty() &&
        value[0] != '/') {
      // Name,Flags,Title (a path is an item whole).
      const size_t a = value.find(','), b = a == std::string_view::npos ? a : value.find(',', a + 1);
      return b != std::string_view::npos && IsWholeNumber(value.substr(a + 1, b - a - 1));
    }
    return true;
  }
  if (plat::EqualNoCase(section, kSection)) {
    for (const char* number : {"Flags", "DocsCount", "DocsSize", "ChangedDocsCount", "ChangedDocsSize"})
      if (plat::EqualNoCase(key, number)) return IsWholeNumber(value);
    if (plat::EqualNoCase(key, "TimeLastUpdate")) return value.empty() || TextToDouble(std::string(value), -1) >= 0;
    if (plat::EqualNoCase(key, "Server")) return value.empty() || !GetStorageName(std::string(value)).empty();
  }
  // The chunks' lengths: numbers, one per chunk.
  if (plat::EqualNoCase(section, "Storage") && plat::EqualNoCase(key, kChunkLengthsKey)) {
    for (size_t at = 0;;) {
      const size_t comma = value.find(',', at);
      if (!IsWholeNumber(value.substr(at, comma == std::string_view::npos ? comma : comma - at))) return false;
      if (comma == std::string_view::npos) return true;
      at = comma + 1;
    }
  }
  // A sort index's sums: four fields, the last 16 hex digits.
  if (plat::EqualNoCase(section, kSortSumsSection)) {
    QXSortSums sums;
    const size_t blank = value.rfind(' ');
    return DecodeSortSums(std::string(value), sums) && blank != std::string_view::npos && value.size() - blank - 1 == 16;
  }
  if (plat::EqualNoCase(section, "Dictionary") && plat::EqualNoCase(key, "Fingerprint")) {
    if (value.size() != 16) return false;
    for (char c : value)
      if (!IsHexDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string DescribeIniDamage(std::string_view text) {
  // An editor's byte order mark is no part of the first line.
  text = plat::ini::WithoutByteOrderMark(text);
  if (text.empty()) return "is empty";
  constexpr const char* kCutShort = "ends in the middle of a line (it was cut short)";
  size_t line_no = 0, lines = 0;
  std::string_view section;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The last line may lack its line end (editors save so): it is read
    // when it is whole.
    const bool last_without_end = end == std::string_view::npos;
    if (last_without_end) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    ++lines;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      // Values escape every control byte: a raw one is damage.
      if ((u < 0x20 && c != '\t') || u == 0x7F)
        return "holds a control character in line " + std::to_string(line_no);
    }
    const std::string_view t = TrimBlanks(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      if (t.back() != ']' || t.size() < 3)
        return last_without_end ? kCutShort : "holds no section header in line " + std::to_string(line_no);
      section = TrimBlanks(t.substr(1, t.size() - 2));
      continue;
    }
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos || TrimBlanks(t.substr(0, eq)).empty())
      return last_without_end ? kCutShort : "holds no setting in line " + std::to_string(line_no);
    if (last_without_end && !ValueIsWhole(section, TrimBlanks(t.substr(0, eq)), t.substr(eq + 1))) return kCutShort;
  }
  plat::ini::Document doc;
  doc.Parse(text);
  auto get = [&](std::string_view section, std::string_view key) {
    std::string v;
    doc.Get(section, key, v);
    return v;
  };
  if (get(kSection, "Name").empty() || get(kSection, "SubjectArea").empty())
    return "names no zone or no subject area in [DataBase]";
  // Every zone is written with its places (a list, empty or not).
  if (!doc.HasSection("DescInclude")) return "lacks the list of the zone's places [DescInclude]";
  // Every list holds the items its Count names.
  for (const std::string& section : doc.Sections()) {
    std::string count_text;
    // [Storage] Count is the number of ids committed, no list.
    if (plat::EqualNoCase(section, "Storage") || !doc.Get(section, "Count", count_text)) continue;
    int64_t count = 0;
    if (!TryParseInt(count_text, count) || count < 0 || static_cast<uint64_t>(count) > lines)
      return "has no usable Count in [" + section + "]";
    std::vector<bool> have(static_cast<size_t>(count), false);
    for (const auto& [key, value] : doc.SectionPairs(section)) {
      const long n = DataIndex(key);
      if (n >= 0 && n < count) have[static_cast<size_t>(n)] = true;
    }
    for (int64_t i = 0; i < count; ++i)
      if (!have[static_cast<size_t>(i)])
        return "lacks item " + std::to_string(i) + " of the " + std::to_string(count) + " of [" + section + "]";
  }
  // The type selection's list is there when its sources' lists are (a
  // changed byte in its section's name, "[DataS!urces]", loses it).
  if (!doc.HasSection("DataSources"))
    for (const std::string& section : doc.Sections())
      if (section.size() > 12 && plat::EqualNoCase(std::string_view(section).substr(0, 12), "DataSources\\"))
        return "lacks the list of the zone's types [DataSources] (it holds [" + section + "])";
  // Each source of the type selection has its lists.
  for (const auto& [key, value] : doc.SectionPairs("DataSources")) {
    if (DataIndex(key) < 0) continue;
    const std::string source(TrimBlanks(std::string_view(value).substr(0, value.find(','))));
    if (source.empty() || !doc.HasSection("DataSources\\" + source))
      return "lacks the types of data source '" + source + "'";
  }
  // A store that holds documents has its chunks listed, and the word index
  // that holds their words its blocks.
  int64_t stored = 0, chunks = 0;
  if (TryParseInt(get("Storage", "Count"), stored) && stored > 0 &&
      (!TryParseInt(get("StorageChunks", "Count"), chunks) || chunks < 1))
    return "lacks the list of the record store's chunks";
  return std::string();
}

namespace {
// The word index of a zone that stored documents is listed in [Server]
// once its first block file is there.
std::string BlockListDamage(std::string_view text, const std::string& folder) {
  plat::ini::Document doc;
  doc.Parse(text);
  std::string v;
  int64_t stored = 0, blocks = 0;
  if (!doc.Get("Storage", "Count", v) || !TryParseInt(v, stored) || stored <= 0) return std::string();
  if (!plat::fileio::FileExists(plat::path::Join(folder, "Block_0.IND"))) return std::string();
  v.clear();
  if (doc.Get("Server", "Count", v) && TryParseInt(v, blocks) && blocks >= 1) return std::string();
  return "lacks the list of the word index's blocks";
}
}  // namespace

std::string DescribeIniFileDamage(const std::string& path, int* read_error) {
  if (read_error) *read_error = 0;
  std::string text;
  errno = 0;
  const plat::fileio::IoStatus r = plat::fileio::ReadFile(path, text, 64ull << 20);
  if (r == plat::fileio::IoStatus::NotFound) return "is missing";
  if (r != plat::fileio::IoStatus::Ok) {
    const int e = errno ? errno : EIO;
    if (read_error) *read_error = e;
    return std::string("cannot be read (") + std::strerror(e) + ")";
  }
  if (std::string d = DescribeIniDamage(text); !d.empty()) return d;
  return BlockListDamage(text, ExtractFolder(path));
}

bool ZoneSettingsToKeep(const std::string& folder, std::string& text) {
  std::string kept;
  const std::string ini = plat::path::Join(folder, "database.ini");
  if (plat::fileio::ReadFile(ini, text, 64ull << 20) != plat::fileio::IoStatus::Ok) return false;
  if (!DescribeIniDamage(text).empty() || !BlockListDamage(text, folder).empty()) return false;
  return plat::fileio::ReadFile(plat::path::Join(folder, kKeptSettingsFile), kept, 64ull << 20) !=
             plat::fileio::IoStatus::Ok ||
         kept != text;
}

std::vector<std::string> SettingsMissingFrom(std::string_view text, std::string_view kept) {
  plat::ini::Document now, old;
  now.Parse(text);
  old.Parse(kept);
  // A section's values: a list's items as a set, others key by key.
  const auto items_of = [](const plat::ini::Document& doc, const std::string& section) {
    std::vector<std::string> items;
    for (const auto& [key, value] : doc.SectionPairs(section))
      if (DataIndex(key) >= 0) items.push_back(value);
    return items;
  };
  std::vector<std::string> missing;
  for (const std::string& section : now.Sections()) {
    // The store's and the word index's own lists, the sort indexes' sums
    // and the dictionary's mark are made anew by the rebuild.
    if (plat::EqualNoCase(section, "Storage") || plat::EqualNoCase(section, "StorageChunks") ||
        plat::EqualNoCase(section, kSortSumsSection) || plat::EqualNoCase(section, "Server") ||
        plat::EqualNoCase(section, "Dictionary"))
      continue;
    std::string count;
    if (now.Get(section, "Count", count)) {
      const std::vector<std::string> had = items_of(old, section);
      for (const std::string& item : items_of(now, section)) {
        if (std::find(had.begin(), had.end(), item) != had.end()) continue;
        QXRecString place;
        place.ParseDefinition(item);
        if (place.Status == 1 && plat::EqualNoCase(section, "DescInclude")) missing.push_back("the place " + place.Title);
        else if (place.Status == 1 && plat::EqualNoCase(section, "DescExclude"))
          missing.push_back("the excluded place " + place.Title);
        else missing.push_back("[" + section + "] " + item);
      }
      continue;
    }
    for (const auto& [key, value] : now.SectionPairs(section)) {
      // The statistics are counted anew.
      if (plat::EqualNoCase(section, kSection) &&
          (plat::EqualNoCase(key, "DocsCount") || plat::EqualNoCase(key, "DocsSize") ||
           plat::EqualNoCase(key, "ChangedDocsCount") || plat::EqualNoCase(key, "ChangedDocsSize") ||
           plat::EqualNoCase(key, "TimeLastUpdate")))
        continue;
      std::string was;
      if (old.Get(section, key, was) && was == value) continue;
      missing.push_back("[" + section + "] " + key + "=" + value);
    }
  }
  return missing;
}

QXDataBase::QXDataBase(const std::string& ini_path, bool with_index_size) {
  if (!ini_path.empty() && !Read(ini_path, with_index_size)) Status = kStatusZoneOpenFailed;
}

QXDataBase::~QXDataBase() {
  if (Opened) Close();
}

int QXDataBase::Read(const std::string& ini_path, bool with_index_size) {
  IniPath = ini_path;
  Folder = ExtractFolder(ini_path);
  ServerSource.reset();
  StorageSource.reset();
  Status = 1;
  const auto doc = IniLoadCached(ini_path);
  auto get = [&](const char* key) {
    std::string v;
    doc->Get(kSection, key, v);
    return v;
  };
  Name = get("Name");
  if (Name.empty()) {
    Status = 0;
    return 0;
  }
  Title = get("Title");
  ServerName = get("Server");
  SubjectAreaName = get("SubjectArea");
  Stat.TimeShedule = get("TimeShedule");
  Flags = StrToIntDef(get("Flags"), 0);
  Stat.DocsCount = StrToIntDef(get("DocsCount"), 0);
  Stat.ChangedDocsCount = StrToIntDef(get("ChangedDocsCount"), 0);
  Stat.DocsSize = ToInt64(get("DocsSize"));
  Stat.ChangedDocsSize = ToInt64(get("ChangedDocsSize"));
  Stat.TimeLastUpdate = TextToDouble(get("TimeLastUpdate"), 0);
  DescInclude.Clear();
  DescExclude.Clear();
  DescInclude.Load(ini_path, kRecIni);
  DescExclude.Load(ini_path, kRecIni);
  Stat.Name = Name;
  Stat.Path = Folder;
  Stat.IndexSize = with_index_size ? GetIndexSize() : 0;
  if (SubjectAreaName.empty()) {
    Status = kStatusBadText;
    return 0;
  }
  return 1;
}

int QXDataBase::Load(const std::string& ini_path) {
  IniPath = ini_path;
  Folder = ExtractFolder(ini_path);
  SettingsPath = ini_path;
  Damage = DescribeIniFileDamage(ini_path, &ReadError);
  if (Damage.empty()) return Read(ini_path);
  // A zone whose database.ini is gone with its folder is no zone any more.
  Name.clear();
  if (!plat::fileio::DirExists(Folder)) {
    Status = kStatusZoneOpenFailed;
    return 0;
  }
  const std::string kept = plat::path::Join(Folder, kKeptSettingsFile);
  if (ReadError == 0 && DescribeIniFileDamage(kept).empty() && Read(kept)) {
    IniPath = ini_path;
    SettingsPath = kept;
    return 1;
  }
  // Without its settings the zone is known by its folder, as long as that
  // holds a zone: it can be named, dropped or made anew, not searched.
  IniPath = ini_path;
  Folder = ExtractFolder(ini_path);
  Stat.Path = Folder;
  const std::string name = ZoneNameOfFolder(plat::path::FileName(Folder));
  if (IsValidZoneName(name) && (ReadError != 0 || FolderHoldsZone(Folder))) Name = Stat.Name = name;
  SubjectAreaName.clear();
  Status = kStatusZoneOpenFailed;
  return 0;
}

int QXDataBase::Write() {
  if (IniPath.empty() || !plat::fileio::FileExists(IniPath)) return 0;
  const auto r = plat::ini::Update(IniPath, [&](plat::ini::Document& d) {
    d.Set(kSection, "Name", Name);
    d.Set(kSection, "Title", Title);
    d.Set(kSection, "Server", ServerName);
    d.Set(kSection, "SubjectArea", SubjectAreaName);
    d.Set(kSection, "Flags", std::to_string(Flags));
    d.Set(kSection, "DocsCount", std::to_string(Stat.DocsCount));
    d.Set(kSection, "DocsSize", std::to_string(Stat.DocsSize));
    d.Set(kSection, "ChangedDocsCount", std::to_string(Stat.ChangedDocsCount));
    d.Set(kSection, "ChangedDocsSize", std::to_string(Stat.ChangedDocsSize));
    d.Set(kSection, "TimeShedule", Stat.TimeShedule);
    d.Set(kSection, "TimeLastUpdate", DoubleToText(Stat.TimeLastUpdate));
  });
  if (r != plat::fileio::IoStatus::Ok) return 0;
  DescInclude.Status = 1;
  DescExclude.Status = 1;
  DescInclude.Save(IniPath, kRecIni);
  DescExclude.Save(IniPath, kRecIni);
  return DescInclude.Status == 1 && DescExclude.Status == 1 ? 1 : 0;
}

int QXDataBase::Create(const std::string& name, const std::string& parent, const std::string& title,
                       const std::string& server, const std::string& subject_area) {
  ServerSource.reset();
  StorageSource.reset();
  Name = name;
  Title = title;
  ServerName = server;
  SubjectAreaName = subject_area;
  Flags = GetKindNumber(server);
  Status = 1;
  if (!IsValidZoneName(name)) {
    Status = kStatusZoneCreateFailed;
    return 0;
  }
  Folder = plat::path::Join(parent.empty() ? AppDBPath : parent, ZoneFolderName(name));
  IniPath = plat::path::Join(Folder, "database.ini");
  if (!plat::path::IsAbsolute(Folder)) {
    // A zone never lands wherever the program happens to run.
    Status = kStatusZoneCreateFailed;
    return 0;
  }
  Stat.Name = name;
  Stat.Path = Folder;

  if (plat::fileio::DirExists(Folder)) {
    // Never empty a folder of someone else's files. The locks stay: the
    // one who makes the zone may hold the writer's lock of the folder.
    if (!FolderIsFreeForZone(Folder) || !RemoveZoneFiles(Folder, true)) {
      Status = kStatusZoneCreateFailed;
      return 0;
    }
  } else if (plat::fileio::MakeDirs(Folder, 0700) != plat::fileio::IoStatus::Ok) {
    Status = kStatusZoneCreateFailed;
    return 0;
  }
  if (plat::fileio::WriteFileAtomic(IniPath, "", 0600) != plat::fileio::IoStatus::Ok) {
    Status = kStatusZoneCreateFailed;
    return 0;
  }
  Stat.DocsCount = Stat.ChangedDocsCount = 0;
  Stat.DocsSize = Stat.ChangedDocsSize = 0;
  if (!Write()) {
    Status = kStatusZoneCreateFailed;
    return 0;
  }
  if (!Open()) return 0;
  bool ok = true;
  if (ServerSource) {
    QXDataSet set(ServerName);
    set.Command = CMD_CREATE;
    const int r = ServerSource->Execute(&set);
    ok = r == QR_OK || r == QR_NOT_ALLOWED;
  }
  Close();
  return ok ? 1 : 0;
}

int QXDataBase::Open() {
  if (Status != 1) return 0;
  if (!ServerName.empty()) {
    StorageSource = std::make_unique<QXDataSource>(GetStorageName(ServerName), IniPath);
    ServerSource = std::make_unique<QXDataSource>(ServerName, IniPath);
  } else {
    StorageSource = std::make_unique<QXDataSource>("Storage", IniPath);
  }
  if (StorageSource->Status == 1 && StorageSource->Discovered && !SubjectAreaName.empty()) {
    Opened = true;
    return 1;
  }
  Status = kStatusZoneOpenFailed;
  Close();
  return 0;
}

int QXDataBase::Close() {
  ServerSource.reset();
  StorageSource.reset();
  Opened = false;
  return 1;
}

int QXDataBase::Drop() {
  int answer = 0;
  if (!Opened) Open();
  if (Opened) {
    answer = 1;
    if (ServerSource) {
      QXDataSet set(ServerName);
      set.Command = CMD_DROP;
      const int r = ServerSource->Execute(&set);
      answer = r == QR_OK || r == QR_NOT_ALLOWED ? 1 : 0;
    }
    Close();
  }
  if (!Folder.empty() && plat::fileio::DirExists(Folder)) {
    // A rebuild that did not finish left its files in a folder of its own.
    const std::string rebuild = plat::path::Join(Folder, kRebuildFolder);
    if (plat::fileio::DirExists(rebuild) && DeleteZoneFiles(rebuild)) rmdir(rebuild.c_str());
    DeleteZoneFiles(Folder);
    rmdir(Folder.c_str());  // stays when anything but the zone's own files remains
  }
  return answer;
}

QXDataSource* QXDataBase::GetSource(const std::string& name) const {
  if (name == "Storage") return StorageSource.get();
  if (name == "Server") return ServerSource.get();
  return nullptr;
}

int64_t QXDataBase::GetIndexSize() const {
  if (Folder.empty()) return 0;
  // The files of the zone's data; journals, kept files and locks of a
  // transaction under way are no part of it.
  int64_t n = 0;
  DIR* d = opendir(Folder.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || IsKeptName(name)) continue;
    if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".jnl") == 0 || name.compare(name.size() - 5, 5, ".lock") == 0))
      continue;
    struct stat st;
    if (plat::seam::Stat(plat::path::Join(Folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) n += st.st_size;
  }
  closedir(d);
  return n;
}

int QXDataBase::UpdateStatistics(const QXDbStat& run) {
  Stat.DocsCount = run.DocsCount + run.ChangedDocsCount;
  Stat.DocsSize = run.DocsSize + run.ChangedDocsSize;
  Stat.ChangedDocsCount = run.ChangedDocsCount;
  Stat.ChangedDocsSize = run.ChangedDocsSize;
  Stat.IndexSize = GetIndexSize();
  Stat.TimeLastUpdate = NowDateTime();
  return Write();
}

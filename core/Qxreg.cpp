/*
 * Reads and writes single values and Count/Data<i> string lists in the registry and in INI files.
 * Registry calls that meet a denied key show a message box and answer empty, 0 or -1. INI reads
 * share one parsed document per path through IniLoadCached, while INI writes go through
 * plat::ini::Update. Lists keep only the present, non-empty Data<n> values below the stored Count,
 * so gaps shorten the list instead of adding empty items.
 */
#include "core/Qxreg.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "core/Qxapp.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/ui.h"

namespace reg = plat::reg;

namespace {
void DeniedBox(const char* routine, std::string_view key) {
  plat::ui::MessageBox(AppName, std::string("ERROR_ACCESS_DENIED  ") + routine + "(" + std::string(key) + ")",
                       plat::ui::kOk, plat::ui::kIconError);
}
}  // namespace

std::string RegReadString(RegRoot root, std::string_view key, std::string_view name) {
  const reg::Result o = reg::OpenKey(root, key);
  if (o == reg::Result::AccessDenied) DeniedBox("RegReadString", key);
  if (o != reg::Result::Ok) return std::string();
  reg::Value v;
  if (reg::Query(root, key, name, v) != reg::Result::Ok) return std::string();
  // Stored string data may carry a terminating NUL; only the text before the first NUL is
  // answered.
  const size_t z = v.data.find('\0');
  return z == std::string::npos ? v.data : v.data.substr(0, z);
}

int RegReadInt(RegRoot root, std::string_view key, std::string_view name) {
  const reg::Result o = reg::OpenKey(root, key);
  if (o == reg::Result::AccessDenied) DeniedBox("RegReadInt", key);
  // RegReadList passes this -1 on as its answer; 0 also stands for a missing or non-DWORD value.
  if (o != reg::Result::Ok) return -1;
  reg::Value v;
  if (reg::Query(root, key, name, v) != reg::Result::Ok || v.type != reg::Type::Dword) return 0;
  return static_cast<int>(v.AsDword());
}

int RegWriteString(RegRoot root, std::string_view key, std::string_view name, std::string_view text) {
  const reg::Result r = reg::Set(root, key, name, reg::Value::String(text));
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteString", key);
  return r == reg::Result::Ok ? 1 : 0;
}

int RegWriteInt(RegRoot root, std::string_view key, std::string_view name, int value) {
  const reg::Result r = reg::Set(root, key, name, reg::Value::Dword(static_cast<uint32_t>(value)));
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteInt", key);
  return r == reg::Result::Ok ? 1 : 0;
}

long DataIndex(std::string_view name) {
  // At least one character must follow "Data", so a plain "Data" gives -1, while "data12" gives
  // 12.
  if (name.size() < 5 || !plat::EqualNoCase(name.substr(0, 4), "Data")) return -1;
  long n = 0;
  for (char c : name.substr(4)) {
    // Checking before each digit keeps n at most 1000000009, so a long run of digits answers -1
    // instead of overflowing long.
    if (c < '0' || c > '9' || n > 100000000) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

namespace {
// The items Data0 ... Data<count-1> that exist and are not empty, in order.
// Walks what is stored rather than counting up to a Count that a damaged
// file may make huge.
void CollectItems(const std::vector<std::pair<std::string, std::string>>& values, int count, QXStrings& list) {
  // The map orders items by index, so Data10 follows Data9 whatever order the values arrive in,
  // and emplace keeps the first of two names with one index, such as Data1 and Data01.
  std::map<long, std::string> items;
  for (const auto& [name, value] : values) {
    const long n = DataIndex(name);
    // For example, Count 3 with Data0 "a", Data2 "" and Data5 "x" yields just "a": Data2 is empty
    // and Data5 lies past Count.
    if (n >= 0 && n < count && !value.empty()) items.emplace(n, value);
  }
  for (auto& [n, v] : items) list.push_back(std::move(v));
}
}  // namespace

int RegReadList(RegRoot root, std::string_view key, QXStrings& list) {
  const int count = RegReadInt(root, key, "Count");
  // A missing Count (0) or an unopenable key (-1) answers at once, leaving list untouched.
  if (count <= 0) return count;
  std::vector<reg::NamedValue> values;
  reg::EnumValues(root, key, values);
  std::vector<std::pair<std::string, std::string>> texts;
  for (auto& [name, v] : values) {
    const size_t z = v.data.find('\0');
    texts.emplace_back(name, z == std::string::npos ? v.data : v.data.substr(0, z));
  }
  CollectItems(texts, count, list);
  return count;
}

int RegWriteList(RegRoot root, std::string_view key, const QXStrings& list) {
  // Count and the items go in one write: a reader never sees a new Count
  // with old items.
  std::vector<reg::NamedValue> values;
  values.emplace_back("Count", reg::Value::Dword(static_cast<uint32_t>(list.size())));
  for (size_t i = 0; i < list.size(); ++i) values.emplace_back("Data" + std::to_string(i), reg::Value::String(list[i]));
  const reg::Result r = reg::SetMany(root, key, values);
  if (r == reg::Result::AccessDenied) DeniedBox("RegWriteInt", key);
  return r == reg::Result::Ok ? static_cast<int>(list.size()) : 0;
}

int RegEditList(RegRoot root, std::string_view key, const std::function<bool(QXStrings& list)>& edit) {
  const reg::Result r = reg::EditValues(root, key, [&](std::vector<reg::NamedValue>& values) {
    int count = 0;
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [name, v] : values) {
      if (plat::EqualNoCase(name, "Count")) {
        // A Count that is not a DWORD counts as 0, so CollectItems keeps no item and edit starts
        // from an empty list.
        count = v.type == reg::Type::Dword ? static_cast<int>(v.AsDword()) : 0;
        continue;
      }
      const size_t z = v.data.find('\0');
      texts.emplace_back(name, z == std::string::npos ? v.data : v.data.substr(0, z));
    }
    QXStrings list;
    CollectItems(texts, count, list);
    // When edit answers false, the callback answers false with values left as they were read.
    if (!edit(list)) return false;
    // Count and the items anew: no item of the old list stays behind.
    std::vector<reg::NamedValue> kept;
    for (auto& nv : values)
      if (!plat::EqualNoCase(nv.first, "Count") && DataIndex(nv.first) < 0) kept.push_back(std::move(nv));
    kept.emplace_back("Count", reg::Value::Dword(static_cast<uint32_t>(list.size())));
    for (size_t i = 0; i < list.size(); ++i) kept.emplace_back("Data" + std::to_string(i), reg::Value::String(list[i]));
    values = std::move(kept);
    return true;
  });
  if (r == reg::Result::AccessDenied) DeniedBox("RegEditList", key);
  return r == reg::Result::Ok ? 1 : 0;
}

std::shared_ptr<const plat::ini::Document> IniLoadCached(const std::string& path) {
  struct Entry {
    plat::fileio::FileStamp stamp;
    std::shared_ptr<const plat::ini::Document> doc;
    // The last check of the stamp, which a settings burst trusts.
    plat::fileio::CheckMark mark;
    // Kept for the burst that read it only: its stamp had not settled.
    bool burst_only = false;
  };
  // Zones, subject areas and place files: a handful of paths per process.
  constexpr size_t kMaxCached = 64;
  static std::mutex mutex;
  static std::unordered_map<std::string, Entry> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(path);
    // A hit whose check mark still holds is answered without touching the file.
    if (it != cache.end() && plat::fileio::CheckHolds(it->second.mark)) return it->second.doc;
  }
  const plat::fileio::CheckMark mark = plat::fileio::MarkOfCheck();
  plat::fileio::FileStamp before;
  // A file that cannot be stamped is parsed afresh on every call and never enters the cache.
  if (!plat::fileio::StampOf(path, before)) {
    auto doc = std::make_shared<plat::ini::Document>();
    plat::ini::Load(path, *doc);
    return doc;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(path);
    // A burst-only entry is never reused by its stamp here; only its own mark can serve it.
    if (it != cache.end() && !it->second.burst_only && it->second.stamp == before) {
      it->second.mark = mark;
      return it->second.doc;
    }
  }
  auto doc = std::make_shared<plat::ini::Document>();
  plat::ini::Load(path, *doc);
  // Kept only when the file stayed the same while it was read and its
  // stamp has settled; one that has not settled serves the rest of the
  // burst that read it (a burst is one moment), no read after.
  plat::fileio::FileStamp after;
  // Stamps taken before and after the parse differ when the file changed while it was read; such a
  // read is answered but never cached.
  const bool stable = plat::fileio::StampOf(path, after) && after == before;
  const bool keep = stable && plat::fileio::StampSettled(after);
  std::lock_guard<std::mutex> lock(mutex);
  // A stable, settled read is kept for good, and a stable but unsettled read is kept burst-only
  // when the mark belongs to a burst (burst non-zero). Any other read removes any entry for the
  // path.
  if (!keep && !(stable && mark.burst != 0)) {
    cache.erase(path);  // an older copy must not come back with an older stamp
  } else {
    // Once 64 paths are held and a new one arrives, the whole cache is emptied rather than a
    // single entry evicted.
    if (cache.size() >= kMaxCached && !cache.count(path)) cache.clear();
    // The stamp from before the read is stored; in this branch it always equals the stamp taken
    // after.
    cache[path] = Entry{before, doc, mark, !keep};
  }
  return doc;
}

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key) {
  const auto doc = IniLoadCached(path);
  std::string v;
  doc->Get(section, key, v);
  return v;
}

int IniReadInteger(const std::string& path, std::string_view section, std::string_view key) {
  return StrToIntDef(IniReadString(path, section, key), 0);
}

int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view text) {
  const auto r = plat::ini::Update(path, [&](plat::ini::Document& d) { d.Set(section, key, text); });
  return r == plat::fileio::IoStatus::Ok ? 1 : 0;
}

int IniReadSection(const std::string& path, std::string_view section, QXStrings& list) {
  list.clear();
  list = IniLoadCached(path)->SectionLines(section);
  return static_cast<int>(list.size());
}

int IniReadList(const std::string& path, std::string_view section, QXStrings& list) {
  list.clear();
  const auto doc = IniLoadCached(path);
  std::string v;
  const int count = doc->Get(section, "Count", v) ? StrToIntDef(v, 0) : 0;
  if (count > 0) CollectItems(doc->SectionPairs(section), count, list);
  return count;
}

int IniWriteList(const std::string& path, std::string_view section, const QXStrings& list) {
  const auto r = plat::ini::Update(path, [&](plat::ini::Document& d) {
    // Old Data<n> values beyond the new list stay in the file, but readers ignore them because
    // they lie at or past Count.
    d.Set(section, "Count", std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) d.Set(section, "Data" + std::to_string(i), list[i]);
  });
  return r == plat::fileio::IoStatus::Ok ? static_cast<int>(list.size()) : -1;
}

int IniAppendList(const std::string& path, std::string_view section, const std::string& text) {
  int result = 0;
  const auto st = plat::ini::Update(path, [&](plat::ini::Document& d) {
    std::string v;
    int count = d.Get(section, "Count", v) ? StrToIntDef(TrimText(v), 0) : 0;
    // A negative stored Count counts as 0, so the item goes in as Data0 with Count 1.
    if (count < 0) count = 0;
    d.Set(section, "Count", std::to_string(count + 1));
    d.Set(section, "Data" + std::to_string(count), text);
    result = count + 1;
  });
  return st == plat::fileio::IoStatus::Ok ? result : 0;
}

bool IniClearList(const std::string& path, std::string_view section) {
  const auto st = plat::ini::Update(path, [&](plat::ini::Document& d) {
    // Deleting the section first drops every old Data<n> and any other key of the section, leaving
    // only Count = 0.
    d.DeleteSection(section);
    d.Set(section, "Count", "0");
  });
  return st == plat::fileio::IoStatus::Ok;
}

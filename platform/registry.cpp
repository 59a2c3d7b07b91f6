/*
 * Keeps registry-style keys and typed values for three roots, each in its own line-based text
 * file. Each root has a cached Tree, parsed from its file and refreshed under the root's mutex
 * when a check mark lapses and the file's stat data has changed. Read refreshes and then runs a
 * lambda on the tree. Write parses the file's current bytes inside fileio::UpdateFile, applies the
 * edit, serializes the result and invalidates the cache when it wrote. Key paths are normalized
 * and compared case-folded; value names are compared without case.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/percent.h"
#include "platform/seam.h"

namespace plat::reg {

// Stored little-endian: 0x01020304 becomes the bytes 04 03 02 01.
Value Value::Dword(uint32_t v) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return {Type::Dword, d};
}

// Data that is not exactly 4 bytes, such as a string value, reads as 0.
uint32_t Value::AsDword() const {
  if (data.size() != 4) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return v;
}

// Accepts the short or long name in any case; on false, root is left as it was.
bool ParseRoot(std::string_view t, Root& root) {
  const std::string u = UpperCase(t);
  if (u == "HKCR" || u == "HKEY_CLASSES_ROOT") root = Root::ClassesRoot;
  else if (u == "HKCU" || u == "HKEY_CURRENT_USER") root = Root::CurrentUser;
  else if (u == "HKLM" || u == "HKEY_LOCAL_MACHINE") root = Root::LocalMachine;
  else return false;
  return true;
}

const char* RootName(Root root) {
  switch (root) {
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Root::CurrentUser: return "HKEY_CURRENT_USER";
    default: return "HKEY_LOCAL_MACHINE";
  }
}

// CurrentUser lives under the user's config home, the other two under the program directory.
std::string RootFile(Root root) {
  switch (root) {
    case Root::ClassesRoot: return path::Join(path::ProgramDir(), "registry/HKCR.reg");
    case Root::CurrentUser: return path::Join(path::ConfigHome(), "fernwhistle/HKCU.reg");
    default: return path::Join(path::ProgramDir(), "registry/HKLM.reg");
  }
}

namespace {

struct KeyData {
  std::string path;
  std::vector<NamedValue> values;
};

// keys keeps file order, which Serialize writes back. index maps an upper-cased path to a position
// in keys. Removing keys shifts positions, so index must be rebuilt with Reindex. Make may grow
// the vector, so a KeyData pointer is good only until the next Make.
struct Tree {
  std::vector<KeyData> keys;
  std::unordered_map<std::string, size_t> index;  // folded path -> keys index

  void Reindex() {
    index.clear();
    for (size_t i = 0; i < keys.size(); ++i) index[UpperCase(keys[i].path)] = i;
  }
  KeyData* Find(const std::string& p) {
    auto it = index.find(UpperCase(p));
    return it == index.end() ? nullptr : &keys[it->second];
  }
  KeyData& Make(const std::string& p) {
    if (KeyData* k = Find(p)) return *k;
    keys.push_back({p, {}});
    index[UpperCase(p)] = keys.size() - 1;
    return keys.back();
  }
  // True for the empty path, for the key itself, or for any key below it. The trailing backslash
  // keeps "AB" from counting as below "A". Keys are searched one by one.
  bool HasPrefix(const std::string& p) const {
    if (p.empty()) return true;
    const std::string f = UpperCase(p);
    if (index.count(f)) return true;
    const std::string pre = f + "\\";
    for (const auto& [k, i] : index)
      if (k.compare(0, pre.size(), pre) == 0) return true;
    return false;
  }
};

// Drops leading, trailing and repeated backslashes: "\\A\\\\B\\" becomes "A\\B", and a key of only
// backslashes becomes "".
std::string NormalizeKey(std::string_view key) {
  std::string r;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == '\\') ++i;
    size_t j = i;
    while (j < key.size() && key[j] != '\\') ++j;
    if (j > i) {
      if (!r.empty()) r.push_back('\\');
      r.append(key.substr(i, j - i));
    }
    i = j;
  }
  return r;
}

// The first value whose name matches without case.
NamedValue* FindValue(KeyData& k, std::string_view name) {
  for (auto& v : k.values)
    if (EqualNoCase(v.first, name)) return &v;
  return nullptr;
}

// %XX escapes for bytes the line format cannot carry as they are.
std::string Escape(std::string_view s, std::string_view extra) { return PercentEscape(s, extra); }

std::string Unescape(std::string_view s) { return PercentDecode(s); }

// Writes a header line, then one [path] line per key, then one "<letter> name=value" line per
// value. d holds a decimal number, s an escaped string and b lowercase hex. Brackets are escaped
// in paths and '=' in names, so Parse can split lines on them. A Dword 7 named Size becomes "d
// Size=7".
std::string Serialize(const Tree& t) {
  std::string out = "#fwreg 1\n";
  for (const auto& k : t.keys) {
    out += "[" + Escape(k.path, "[]") + "]\n";
    for (const auto& [name, v] : k.values) {
      switch (v.type) {
        case Type::Dword:
          out += "d " + Escape(name, "=") + "=" + std::to_string(v.AsDword()) + "\n";
          break;
        case Type::String:
          out += "s " + Escape(name, "=") + "=" + Escape(v.data, "") + "\n";
          break;
        default: {
          out += "b " + Escape(name, "=") + "=";
          static const char* hex = "0123456789abcdef";
          for (char c : v.data) {
            out.push_back(hex[static_cast<unsigned char>(c) >> 4]);
            out.push_back(hex[static_cast<unsigned char>(c) & 15]);
          }
          out += "\n";
        }
      }
    }
  }
  return out;
}

// Lines it cannot use are skipped: blank or # lines, value lines before any key, unknown type
// letters and lines without '='. A repeated key merges into one, and a repeated value name keeps
// the last value.
Tree Parse(const std::string& data) {
  Tree t;
  KeyData* cur = nullptr;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t e = data.find('\n', pos);
    if (e == std::string::npos) e = data.size();
    std::string_view line(data.data() + pos, e - pos);
    pos = e + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      const std::string p = NormalizeKey(Unescape(line.substr(1, line.size() - 2)));
      cur = &t.Make(p);
      continue;
    }
    // A value line needs a type letter, a space and then at least one more character.
    if (!cur || line.size() < 3 || line[1] != ' ') continue;
    // The first '=' after the name's start splits name from value, since '=' inside names is
    // escaped.
    const size_t eq = line.find('=', 2);
    if (eq == std::string_view::npos) continue;
    const std::string name = Unescape(line.substr(2, eq - 2));
    const std::string_view raw = line.substr(eq + 1);
    Value v;
    if (line[0] == 'd') {
      uint32_t n = 0;
      // Non-digits are skipped and overflow wraps modulo 2^32: "1a2" reads as 12.
      for (char c : raw)
        if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint32_t>(c - '0');
      v = Value::Dword(n);
    } else if (line[0] == 's') {
      v = Value::String(Unescape(raw));
    } else if (line[0] == 'b') {
      std::string bytes;
      // Reads hex pairs until a non-hex character; "0aZZ" gives the single byte 0x0a, and an odd
      // last digit is dropped.
      for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const int a = HexValue(raw[i]), b = HexValue(raw[i + 1]);
        if (a < 0 || b < 0) break;
        bytes.push_back(static_cast<char>(a * 16 + b));
      }
      v = Value::Binary(bytes);
    } else {
      continue;
    }
    if (NamedValue* nv = FindValue(*cur, name)) nv->second = v;
    else cur->values.emplace_back(name, v);
  }
  return t;
}

Result FromIo(fileio::IoStatus s) {
  switch (s) {
    case fileio::IoStatus::Ok: return Result::Ok;
    case fileio::IoStatus::NotFound: return Result::NotFound;
    case fileio::IoStatus::AccessDenied: return Result::AccessDenied;
    default: return Result::Error;
  }
}

// The in-process copy of one root, re-read when the file changes.
struct RootCache {
  // dev, ino, size and mtime identify the file version tree was parsed from; valid says tree came
  // from a file at all.
  std::mutex mu;
  std::string file;
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  // The check of the file behind tree (or behind its absence): a settings
  // burst trusts it for its other reads.
  fileio::CheckMark mark;
  Tree tree;
};

RootCache& Cache(Root root) {
  // Indexed by the Root value, one cache per root.
  static RootCache caches[3];
  return caches[static_cast<int>(root)];
}

// Brings the cached tree up to date; caller holds c.mu.
Result Refresh(Root root, RootCache& c) {
  const std::string file = RootFile(root);
  // The file path is compared too, in case the root's file now resolves elsewhere.
  if (c.file == file && fileio::CheckHolds(c.mark)) return Result::Ok;
  // The mark is taken before the stat. It is cleared first, so any error return leaves no mark and
  // the next call checks the file again.
  const fileio::CheckMark mark = fileio::MarkOfCheck();
  c.mark = fileio::CheckMark();
  struct stat st;
  if (plat::seam::Stat(file.c_str(), &st) != 0) {
    const int e = errno;
    c.tree = Tree();
    c.file = file;
    c.valid = false;
    // A missing file or directory is an empty root, not an error; other stat errors leave the tree
    // emptied.
    if (e != ENOENT && e != ENOTDIR) return FromIo(fileio::IoStatusFromErrno(e));
    c.mark = mark;
    return Result::Ok;
  }
  if (c.valid && c.file == file && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
      c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec) {
    c.mark = mark;
    return Result::Ok;
  }
  std::string data;
  const fileio::IoStatus r = fileio::ReadFile(file, data);
  if (r == fileio::IoStatus::NotFound) {
    c.tree = Tree();
    c.file = file;
    c.valid = false;
    c.mark = mark;
    return Result::Ok;
  }
  // A failed read keeps the previous tree and valid flag but no mark.
  if (r != fileio::IoStatus::Ok) return FromIo(r);
  c.tree = Parse(data);
  c.file = file;
  c.valid = true;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  c.mark = mark;
  return Result::Ok;
}

template <class F>
Result Read(Root root, F f) {
  RootCache& c = Cache(root);
  std::lock_guard<std::mutex> lock(c.mu);
  const Result r = Refresh(root, c);
  if (r != Result::Ok) return r;
  return f(c.tree);
}

// edit answers false when there is nothing to write.
template <class F>
Result Write(Root root, F edit) {
  RootCache& c = Cache(root);
  std::lock_guard<std::mutex> lock(c.mu);
  const std::string file = RootFile(root);
  const fileio::IoStatus d =
      fileio::MakeDirs(path::Parent(file), root == Root::CurrentUser ? 0700 : 0755);
  if (d != fileio::IoStatus::Ok) return FromIo(d);
  Result inner = Result::Ok;
  bool wrote = false;
  const fileio::IoStatus s = fileio::UpdateFile(
      file,
      [&](std::string& data, bool) {
        Tree t = Parse(data);
        bool changed = false;
        inner = edit(t, changed);
        if (inner != Result::Ok || !changed) return false;
        std::string out = Serialize(t);
        // An edit that leaves the same bytes (a list written again as it
        // was) does not rewrite and sync the file.
        if (out == data) return false;
        data = std::move(out);
        wrote = true;
        return true;
      },
      root == Root::CurrentUser ? 0600 : 0644);
  // The cached tree stays good when nothing was written (a change by another
  // process shows in the file's stat data at the next read).
  if (wrote || s != fileio::IoStatus::Ok) {
    c.valid = false;
    // Clearing the mark makes the next Refresh stat the file again.
    c.mark = fileio::CheckMark();
  }
  if (s != fileio::IoStatus::Ok) return FromIo(s);
  return inner;
}

}  // namespace

// A key exists if it or any key below it is stored, so "A" opens when only "A\\B" is.
Result OpenKey(Root root, std::string_view key) {
  const std::string k = NormalizeKey(key);
  return Read(root, [&](Tree& t) { return t.HasPrefix(k) ? Result::Ok : Result::NotFound; });
}

Result Query(Root root, std::string_view key, std::string_view name, Value& out) {
  const std::string k = NormalizeKey(key);
  return Read(root, [&](Tree& t) {
    KeyData* kd = t.Find(k);
    if (!kd) return Result::NotFound;
    NamedValue* v = FindValue(*kd, name);
    if (!v) return Result::NotFound;
    out = v->second;
    return Result::Ok;
  });
}

// Creates the key when missing. A matching name keeps its stored spelling and position, and only
// its value is replaced. changed is always set; the byte comparison in Write still skips a rewrite
// that changes nothing.
Result SetMany(Root root, std::string_view key, const std::vector<NamedValue>& values) {
  const std::string k = NormalizeKey(key);
  return Write(root, [&](Tree& t, bool& changed) {
    KeyData& kd = t.Make(k);
    for (const auto& [name, v] : values) {
      if (NamedValue* nv = FindValue(kd, name)) nv->second = v;
      else kd.values.emplace_back(name, v);
    }
    changed = true;
    return Result::Ok;
  });
}

// edit works on a copy. Answering false leaves the file alone and does not create the key.
// Answering true with an empty list keeps the key with no values.
Result EditValues(Root root, std::string_view key, const std::function<bool(std::vector<NamedValue>& values)>& edit) {
  const std::string k = NormalizeKey(key);
  return Write(root, [&](Tree& t, bool& changed) {
    const KeyData* kd = t.Find(k);
    std::vector<NamedValue> values = kd ? kd->values : std::vector<NamedValue>();
    if (!edit(values)) return Result::Ok;
    t.Make(k).values = std::move(values);
    changed = true;
    return Result::Ok;
  });
}

Result Set(Root root, std::string_view key, std::string_view name, const Value& v) {
  return SetMany(root, key, {NamedValue(std::string(name), v)});
}

// Removes only the first match. When the key or the value is missing, the NotFound result stops
// the write.
Result DeleteValue(Root root, std::string_view key, std::string_view name) {
  const std::string k = NormalizeKey(key);
  return Write(root, [&](Tree& t, bool& changed) {
    KeyData* kd = t.Find(k);
    if (!kd) return Result::NotFound;
    for (size_t i = 0; i < kd->values.size(); ++i) {
      if (EqualNoCase(kd->values[i].first, name)) {
        kd->values.erase(kd->values.begin() + static_cast<long>(i));
        changed = true;
        return Result::Ok;
      }
    }
    return Result::NotFound;
  });
}

// The root itself cannot be deleted. The key and every key below it are removed, and the index is
// rebuilt because positions shift.
Result DeleteKey(Root root, std::string_view key) {
  const std::string k = NormalizeKey(key);
  if (k.empty()) return Result::Error;
  const std::string f = UpperCase(k), pre = f + "\\";
  return Write(root, [&](Tree& t, bool& changed) {
    std::vector<KeyData> kept;
    for (auto& kd : t.keys) {
      const std::string u = UpperCase(kd.path);
      if (u == f || u.compare(0, pre.size(), pre) == 0) changed = true;
      else kept.push_back(std::move(kd));
    }
    t.keys = std::move(kept);
    t.Reindex();
    return changed ? Result::Ok : Result::NotFound;
  });
}

// Lists the direct children once each, compared without case and spelled as first met in file
// order. Stored keys "A\\B\\C" and "a\\b" give "B" once under "A". An empty key lists the
// top-level names.
Result EnumKeys(Root root, std::string_view key, std::vector<std::string>& names) {
  names.clear();
  const std::string k = NormalizeKey(key);
  return Read(root, [&](Tree& t) {
    if (!t.HasPrefix(k)) return Result::NotFound;
    const std::string pre = k.empty() ? std::string() : UpperCase(k) + "\\";
    std::vector<std::string> folded;
    for (const auto& kd : t.keys) {
      const std::string u = UpperCase(kd.path);
      if (u.compare(0, pre.size(), pre) != 0 || u.size() == pre.size()) continue;
      const size_t end = kd.path.find('\\', pre.size());
      const std::string child = kd.path.substr(pre.size(), end == std::string::npos ? std::string::npos : end - pre.size());
      const std::string fc = UpperCase(child);
      bool seen = false;
      for (const auto& f : folded) seen = seen || f == fc;
      if (!seen) {
        folded.push_back(fc);
        names.push_back(child);
      }
    }
    return Result::Ok;
  });
}

// A key that exists only as the parent of others gives Ok with no values.
Result EnumValues(Root root, std::string_view key, std::vector<NamedValue>& values) {
  values.clear();
  const std::string k = NormalizeKey(key);
  return Read(root, [&](Tree& t) {
    KeyData* kd = t.Find(k);
    if (!kd) return t.HasPrefix(k) ? Result::Ok : Result::NotFound;
    values = kd->values;
    return Result::Ok;
  });
}

// Each root is locked in turn, so the reset waits for any read or write in progress on it.
void ResetCache() {
  for (Root r : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine}) {
    RootCache& c = Cache(r);
    std::lock_guard<std::mutex> lock(c.mu);
    c.valid = false;
    c.tree = Tree();
  }
}

// A failed refresh leaves out empty, while an empty root still serializes to its header line.
std::string Dump(Root root) {
  std::string out;
  Read(root, [&](Tree& t) {
    out = Serialize(t);
    return Result::Ok;
  });
  return out;
}

}  // namespace plat::reg

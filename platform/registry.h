// File-backed stand-in for the system registry: a tree of keys with typed
// values per root. HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT live in the
// program folder (registry/HKLM.reg, registry/HKCR.reg), HKEY_CURRENT_USER in
// $XDG_CONFIG_HOME/fernwhistle/HKCU.reg. Key and value names compare without
// regard to case. Every write takes the file's lock, re-reads it and replaces
// it atomically, so concurrent writers lose nothing and a reader never sees
// half a write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::reg {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };
enum class Type : uint32_t { None = 0, String = 1, Binary = 3, Dword = 4 };
enum class Result { Ok, NotFound, AccessDenied, Error };

struct Value {
  Type type = Type::None;
  std::string data;  // String: the text bytes; Dword: 4 bytes little-endian; Binary: raw
  static Value String(std::string_view s) { return {Type::String, std::string(s)}; }
  static Value Binary(std::string_view s) { return {Type::Binary, std::string(s)}; }
  static Value Dword(uint32_t v);
  uint32_t AsDword() const;  // 0 unless 4 bytes
};

using NamedValue = std::pair<std::string, Value>;

// "HKEY_CURRENT_USER" / "HKCU" and the other two.
bool ParseRoot(std::string_view text, Root& root);
const char* RootName(Root root);
std::string RootFile(Root root);

// Ok when the key (or a key below it) exists.
Result OpenKey(Root root, std::string_view key);
Result Query(Root root, std::string_view key, std::string_view name, Value& out);
// Creates the key when missing.
Result Set(Root root, std::string_view key, std::string_view name, const Value& v);
// Several values of one key in one write.
Result SetMany(Root root, std::string_view key, const std::vector<NamedValue>& values);
// Read-modify-write of one key's values under the file's lock: edit gets
// the values the file holds now (none for a missing key) and answers true
// when it changed them. What other processes wrote meanwhile is kept.
Result EditValues(Root root, std::string_view key, const std::function<bool(std::vector<NamedValue>& values)>& edit);
Result DeleteValue(Root root, std::string_view key, std::string_view name);
// Deletes the key with everything below it.
Result DeleteKey(Root root, std::string_view key);
// Direct sub-key names, in the case first written.
Result EnumKeys(Root root, std::string_view key, std::vector<std::string>& names);
Result EnumValues(Root root, std::string_view key, std::vector<NamedValue>& values);

// Drops the in-process copy of every root (tests that move HOME call it).
void ResetCache();

// Serialised form of one root, for tests and tools.
std::string Dump(Root root);

}  // namespace plat::reg

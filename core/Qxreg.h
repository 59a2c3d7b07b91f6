// Registry and INI access with the engine's conventions: a missing value
// reads as empty or 0, a denied registry key is reported in a message box,
// and a list of strings is stored as "Count" followed by "Data<i>" values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Qxtext.h"
#include "platform/ini.h"
#include "platform/registry.h"

// The index n of a list value named "Data<n>" (without regard to case), -1
// for any other name.
long DataIndex(std::string_view name);

using RegRoot = plat::reg::Root;
inline constexpr RegRoot kHKCR = plat::reg::Root::ClassesRoot;
inline constexpr RegRoot kHKCU = plat::reg::Root::CurrentUser;
inline constexpr RegRoot kHKLM = plat::reg::Root::LocalMachine;

std::string RegReadString(RegRoot root, std::string_view key, std::string_view name);
// -1 when the key cannot be opened; the number of a DWORD value; 0 otherwise.
int RegReadInt(RegRoot root, std::string_view key, std::string_view name);
int RegWriteString(RegRoot root, std::string_view key, std::string_view name, std::string_view text);
int RegWriteInt(RegRoot root, std::string_view key, std::string_view name, int value);
// Appends the stored items (empty ones skipped); answers the stored Count, -1
// when the key cannot be opened.
int RegReadList(RegRoot root, std::string_view key, QXStrings& list);
// Writes Count and the items; answers the list's count, 0 when Count failed.
int RegWriteList(RegRoot root, std::string_view key, const QXStrings& list);
// Read-modify-write of a list under the registry file's lock: edit gets the
// items stored now and answers true when it changed them; only then is the
// list written back. So two processes that change different items of one
// list both keep their change. 1 when done (written or not), 0 on failure.
int RegEditList(RegRoot root, std::string_view key, const std::function<bool(QXStrings& list)>& edit);

// The parsed INI file, shared by the readers of one process. A file is read
// again only when its stamp (device, inode, size, modification time in ns)
// differs from the one it had when read; a file whose stamp has not settled
// yet (plat::fileio::StampSettled) or that cannot be stamped (missing) is
// read every time.
std::shared_ptr<const plat::ini::Document> IniLoadCached(const std::string& path);

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key);
int IniReadInteger(const std::string& path, std::string_view section, std::string_view key);
// Answer 1 when written, 0 when the file could not be written.
int IniWriteString(const std::string& path, std::string_view section, std::string_view key, std::string_view text);
// Clears list, then adds every name=value line of the section in file order.
int IniReadSection(const std::string& path, std::string_view section, QXStrings& list);
// Clears list, then appends the stored items; answers the stored Count.
int IniReadList(const std::string& path, std::string_view section, QXStrings& list);
// Writes Count and the items in one write; answers the list's count, or -1
// when the file could not be written (so that the write of an empty list
// tells its failure too).
int IniWriteList(const std::string& path, std::string_view section, const QXStrings& list);
// Appends text as the next "Data<n>" item of the list and raises its
// "Count"; answers the new count, 0 when the file could not be written.
int IniAppendList(const std::string& path, std::string_view section, const std::string& text);
// Erases the section and writes "Count" = 0; false when that failed.
bool IniClearList(const std::string& path, std::string_view section);

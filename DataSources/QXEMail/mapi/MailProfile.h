// The mail profile: which personal-folder files the user's mail stores are,
// kept as a string list under a key of the user's registry root. Paths are
// the bytes the OS gave (absolute, normalised); the built-in provider opens
// exactly these files and nothing else.
#pragma once

#include <string>
#include <vector>

namespace mapi::profile {

// HKEY_CURRENT_USER key of the list ("Count", "Data<i>").
inline constexpr const char* kKey = "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0\\MailProfile";

// The files in profile order (empty items skipped).
std::vector<std::string> Files();
// Appends a file. Answers 1 when added, 0 when it is listed already, -1 when
// the path is not an absolute path of a regular file or the list cannot be
// written.
int Add(const std::string& path);
// Removes the item at index (0-based); false when there is none or the list
// cannot be written.
bool Remove(size_t index);

}  // namespace mapi::profile

// What a zone folder holds that is not the zone's own.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/Qxdatabase.h"

namespace fwtest {

// The names in a zone folder that are no file, lock, kept copy or journal of
// a zone (IsZoneFileName), what an atomic write cut short left
// (IsInterruptedWriteName), or a folder (a rebuild's, left). Sorted, with a
// blank after each; empty when the folder holds only the zone's own names.
inline std::string StrayNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code e;
    if (!IsZoneFileName(n) || IsInterruptedWriteName(n) || it->is_directory(e)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

}  // namespace fwtest

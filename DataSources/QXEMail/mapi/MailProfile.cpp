/*
 * Keeps the profile's file list in the registry: Files reads it, Add checks a path and appends it,
 * and Remove drops an item by position. Each call reads the whole list again, and every change
 * writes the whole list back.
 */
#include "DataSources/QXEMail/mapi/MailProfile.h"

#include <sys/stat.h>

#include "core/Qxreg.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace mapi::profile {

std::vector<std::string> Files() {
  QXStrings list;
  RegReadList(kHKCU, kKey, list);
  return std::vector<std::string>(list.begin(), list.end());
}

int Add(const std::string& path) {
  // A path is checked, normalised and stat'ed before the list is read, so a path that is refused
  // never touches the registry.
  if (!plat::path::IsAbsolute(path)) return -1;
  const std::string p = plat::path::Normalize(path);
  struct stat st;
  if (plat::seam::Stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  QXStrings list;
  RegReadList(kHKCU, kKey, list);
  // Duplicates are compared in their normalised, stored form.
  for (const std::string& f : list)
    if (f == p) return 0;
  list.push_back(p);
  // A write counts as done only when it reports every item as written.
  return RegWriteList(kHKCU, kKey, list) == static_cast<int>(list.size()) ? 1 : -1;
}

bool Remove(size_t index) {
  QXStrings list;
  RegReadList(kHKCU, kKey, list);
  if (index >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return RegWriteList(kHKCU, kKey, list) == static_cast<int>(list.size());
}

}  // namespace mapi::profile

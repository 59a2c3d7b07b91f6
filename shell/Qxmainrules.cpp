#include "shell/Qxmainrules.h"

#include <algorithm>

#include "platform/cp1251.h"

int NextVerifyInterval(int ms) { return ms < 10800000 ? ms * 2 : ms; }

std::string TrayHintText(const std::string& caption, const std::string& state_text, int state, const std::string& zone,
                         int position, int maximum) {
  std::string s = state_text;
  if (state != 0) s += " " + zone;
  if (state == 2) {
    const long long percent = maximum != 0 ? static_cast<long long>(position) * 100 / maximum : 0;
    s += " " + std::to_string(percent) + "%";
  }
  return caption + " - " + s;
}

bool ZoneItemsDiffer(const QXStrings& items, const QXStrings& names) { return items != SortedZoneNames(names); }

QXStrings SortedZoneNames(const QXStrings& names) {
  QXStrings sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return sorted;
}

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

std::string HotKeyQueryText(const std::string& selected) {
  std::string text = TrimText(selected);
  if (text.find(' ') != std::string::npos) text = "\"" + text + "\"";
  return text;
}

bool ZoneItemsDiffer(const QXStrings& items, const QXStrings& names) { return items != SortedZoneNames(names); }

QXStrings SortedZoneNames(const QXStrings& names) {
  QXStrings sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return sorted;
}

std::string EntryValue(const QXStrings& entries, const std::string& name) {
  for (const std::string& e : entries) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos && plat::EqualNoCase(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
  }
  return std::string();
}

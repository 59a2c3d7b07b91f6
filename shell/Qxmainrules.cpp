/*
 * Pure helpers behind the main window's status texts and zone boxes. They work on plain strings
 * and counts, with message texts taken from the language table through LookupText and FormatText.
 * The zone box test compares a box's items against the same sorted order that SortedZoneNames
 * produces for filling it.
 */
#include "shell/Qxmainrules.h"

#include <algorithm>

#include "platform/cp1251.h"
#include "search/Qxtexts.h"
#include "winbase/Qxlanguage.h"

int NextVerifyInterval(int ms) { return ms < 10800000 ? ms * 2 : ms; }

std::string TrayHintText(const std::string& caption, const std::string& state_text, int state, const std::string& zone,
                         int position, int maximum, const std::string& done_text) {
  std::string s = state_text;
  if (state != 0) s += " " + zone;
  if (state == 2 && !done_text.empty()) {
    s += " " + done_text;
  } else if (state == 2) {
    // The product is taken in long long so that position * 100 cannot overflow int. For example,
    // position 3 and maximum 7 give 300 / 7 = 42, shown as " 42%".
    const long long percent = maximum != 0 ? static_cast<long long>(position) * 100 / maximum : 0;
    s += " " + std::to_string(percent) + "%";
  }
  return caption + " - " + s;
}

std::string RunCountsText(const QXRunEnd& r, bool whole) {
  const std::pair<int, const char*> counts[] = {{r.Added, "MAIN_RunAdded"},
                                                {r.Changed, "MAIN_RunChanged"},
                                                {r.Deleted, "MAIN_RunDeleted"},
                                                {r.Failed, "MAIN_RunFailed"},
                                                {r.NotRead, "MAIN_RunNotRead"}};
  std::string out;
  for (const auto& [n, key] : counts) {
    // The counts are always listed in the fixed order Added, Changed, Deleted, Failed, NotRead.
    // With whole set, zeros are listed too, so "MAIN_RunNothing" only appears when whole is false
    // and every count is 0.
    if (n == 0 && !whole) continue;
    if (!out.empty()) out += ", ";
    out += FormatText(LookupText(key), {std::to_string(n)});
  }
  return out.empty() ? LookupText("MAIN_RunNothing") : out;
}

std::string RunEndText(const QXRunEnd& r, bool whole) {
  return FormatText(LookupText(r.Stopped ? "MAIN_RunStopped" : "MAIN_RunDone"), {r.Zone, RunCountsText(r, whole)});
}

bool ZoneItemsDiffer(const QXStrings& items, const QXStrings& names) { return items != SortedZoneNames(names); }

QXStrings SortedZoneNames(const QXStrings& names) {
  QXStrings sorted = names;
  // stable_sort keeps names that compare equal in their given order, so the same input always
  // gives the same box order and ZoneItemsDiffer does not report a change for nothing.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return sorted;
}

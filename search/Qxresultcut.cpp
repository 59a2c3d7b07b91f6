/*
 * Cuts a result list down to a kept count. Ranked results keep the highest relevance bytes;
 * unranked ones are sorted first and then keep their leading entries. KeepHeaviest finds the n-th
 * highest byte on a copy, then makes one pass in the original order that keeps every entry above
 * that byte and the first entries equal to it. SortAndCutResults records in proxy.Truncated
 * whether anything was removed.
 */
#include "search/Qxresultcut.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "search/Qxqueryproxy.h"

bool KeepHeaviest(TIDList& results, int n) {
  if (n < 0) n = 0;
  std::vector<uint32_t>& entries = results.Entries();
  // An n at or above the size cuts nothing and leaves the list untouched.
  if (entries.size() <= static_cast<size_t>(n)) return false;
  if (n == 0) {
    entries.clear();
    return true;
  }
  // The byte of the n-th heaviest entry: every entry above it stays, and of
  // that byte as many as fill n, the first ones.
  std::vector<uint32_t> bytes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) bytes[i] = entries[i] >> 24;
  std::nth_element(bytes.begin(), bytes.begin() + (n - 1), bytes.end(), std::greater<uint32_t>());
  const uint32_t bar = bytes[static_cast<size_t>(n - 1)];
  size_t above = 0;
  for (const uint32_t e : entries) above += (e >> 24) > bar ? 1 : 0;
  // For entries with bytes 5, 9, 5, 7 and n = 2, bar is 7 and above is 1, so one equal entry is
  // kept and the result is 9, 7 in their original order.
  size_t equal_left = static_cast<size_t>(n) - above;
  std::vector<uint32_t> kept;
  kept.reserve(static_cast<size_t>(n));
  for (const uint32_t e : entries) {
    const uint32_t b = e >> 24;
    if (b > bar) {
      kept.push_back(e);
    } else if (b == bar && equal_left > 0) {
      kept.push_back(e);
      --equal_left;
    }
  }
  entries.swap(kept);
  return true;
}

uint8_t SortAndCutResults(QXQueryProxy& proxy, int keep, bool ranked, const QXResultSort& sort) {
  if (keep < 0) keep = 0;
  if (ranked) {
    proxy.Truncated = KeepHeaviest(proxy.Results, keep) ? 1 : 0;
    if (sort) sort(proxy.Results);
    return proxy.Truncated;
  }
  if (sort) sort(proxy.Results);
  return proxy.Truncate(keep);
}

/*
 * Runs one search as a chain of steps over a shared QXQueryProxy: parse the query, optionally
 * check the field's sort index, run it, rank, then order and cut the results. RunSearchSteps
 * drives them in that order, and each later step needs the earlier ones to have succeeded. The
 * proxy carries state between steps: its ZoneName is set only by a successful parse, and ranking
 * reads it. Zones whose flags lack kZoneExternal count as ranked; they drop the lightest entries
 * before sorting, while other zones sort first and then truncate.
 */
#include "search/Qxsearchsteps.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdatabase.h"
#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "search/Qxqueryproxy.h"

namespace {

// The zone's subject area keeps a sort index for field: one of its
// "SortRecs" (read up to the first empty item, as the sort boxes do).
bool HasSortIndex(const QXDataModule& dm, const std::string& zone, const std::string& field) {
  const QXDataBase* z = dm.Zones ? dm.Zones->Find(zone) : nullptr;
  const QXSubjectArea* area = z && dm.SubjectAreas ? dm.SubjectAreas->Find(z->SubjectAreaName) : nullptr;
  if (!area) return false;
  std::string list = area->ExtraValue("SortRecs");
  while (!list.empty())
    if (TrimText(CutToken(list, ",")) == field) return true;
  return false;
}

}  // namespace

void ApplySearchOptions(QXSearchRequest& request, uint32_t options) {
  request.AutoExpand = (options & kOptionAutoExpand) != 0;
  request.DefaultOr = (options & kOptionDefaultOr) != 0;
}

int ParseSearch(QXQueryProxy& proxy, const QXSearchRequest& request) {
  proxy.Clear();
  proxy.AutoExpand = request.AutoExpand ? 1 : 0;
  proxy.ImplicitOperator.assign(1, request.DefaultOr ? '|' : '&');
  const int status = proxy.ParseQuery(request.Query, request.Area);
  // ZoneName is left as Clear left it when parsing fails, so a failed parse gives the later steps
  // no zone.
  if (status == QR_OK) proxy.ZoneName = request.Zone;
  return status;
}

int RunParsedSearch(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request) {
  return dm.RunSearch(&proxy, 1, request.Progress, request.ZoneConn);
}

bool RanksResults(const QXDataModule& dm, const std::string& zone) { return !(dm.ZoneFlags(zone) & kZoneExternal); }

void RankSearchResults(const QXDataModule& dm, QXQueryProxy& proxy) {
  if (!RanksResults(dm, proxy.ZoneName)) return;
  const QXDbStat* stat = dm.GetZoneInfo(proxy.ZoneName);
  // A missing stat or a zero count becomes 1, so RankResults never receives zero.
  const int docs = stat ? stat->DocsCount : 0;
  proxy.RankResults(docs > 0 ? static_cast<uint32_t>(docs) : 1u);
}

void SortByRelevance(TIDList& results, bool reversed) {
  // Entries compare as unsigned numbers: relevance in the top byte, then the
  // id.
  std::vector<uint32_t>& e = results.Entries();
  // Ascending sort, then reversing, puts the highest top byte first unless reversed is set.
  // Entries with top bytes 3 and 5 end up as 5, 3.
  std::sort(e.begin(), e.end());
  if (!reversed) std::reverse(e.begin(), e.end());
}

void SortSearchResults(QXDataModule& dm, const std::string& zone, TIDList& results, const QXSearchOrder& order) {
  switch (order.By) {
    case QXSearchOrder::kAsFound:
      return;
    case QXSearchOrder::kRelevance:
      SortByRelevance(results, order.Reversed);
      return;
    case QXSearchOrder::kField:
      // An index sort is used only for ranked zones whose subject area lists the field in
      // SortRecs; every other case sorts on the field values.
      if (RanksResults(dm, zone) && HasSortIndex(dm, zone, order.Field))
        dm.SortByIndex(zone, results, order.Field, order.Reversed);
      else
        dm.SortByFieldValues(zone, results, order.Field, order.Reversed, nullptr);
      return;
  }
}

void NoteSearchOrder(QXQueryProxy& proxy, const QXSearchOrder& order) {
  // For kAsFound, SortField and SortFlag keep whatever the proxy already held.
  if (order.By == QXSearchOrder::kAsFound) return;
  proxy.SortField = order.Field;
  proxy.SortFlag = order.Reversed ? 1 : 0;
}

bool KeepHeaviest(TIDList& results, int n) {
  if (n < 0) n = 0;
  std::vector<uint32_t>& entries = results.Entries();
  // False means nothing was dropped, because the list already fits in n.
  if (entries.size() <= static_cast<size_t>(n)) return false;
  if (n == 0) {
    entries.clear();
    return true;
  }
  // The byte of the n-th heaviest entry: every entry above it stays, and of
  // that byte as many as fill n, the first ones.
  std::vector<uint32_t> bytes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) bytes[i] = entries[i] >> 24;
  // Example: top bytes 9, 7, 7, 7, 2 with n = 3 give bar 7 and above 1, so equal_left is 2. The 9
  // and the first two 7s are kept in their original order.
  std::nth_element(bytes.begin(), bytes.begin() + (n - 1), bytes.end(), std::greater<uint32_t>());
  const uint32_t bar = bytes[static_cast<size_t>(n - 1)];
  size_t above = 0;
  for (const uint32_t e : entries) above += (e >> 24) > bar ? 1 : 0;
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
    // Ranked results are cut before sorting, so the sort only orders the kept entries; Truncated
    // records whether any entry was dropped.
    proxy.Truncated = KeepHeaviest(proxy.Results, keep) ? 1 : 0;
    if (sort) sort(proxy.Results);
    return proxy.Truncated;
  }
  // Unranked results are sorted in full first, so that Truncate keeps the first keep entries of
  // the sorted order.
  if (sort) sort(proxy.Results);
  return proxy.Truncate(keep);
}

uint8_t SortAndCutSearch(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request) {
  NoteSearchOrder(proxy, request.Order);
  QXResultSort sort;
  if (request.Order.By != QXSearchOrder::kAsFound)
    sort = [&dm, &request](TIDList& results) { SortSearchResults(dm, request.Zone, results, request.Order); };
  return SortAndCutResults(proxy, request.Keep, RanksResults(dm, request.Zone), sort);
}

int RunSearchSteps(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request) {
  int status = ParseSearch(proxy, request);
  // The sort index the results are to be ordered by: one that is not what
  // its last save wrote makes the search say so (SortByIndex would order
  // them by the stored values instead).
  if (status != QR_OK) return status;
  if (request.Running) request.Running(true);
  // A failed index check replaces QR_OK, so the search is not run and that status is returned.
  if (request.Order.By == QXSearchOrder::kField && RanksResults(dm, request.Zone) &&
      HasSortIndex(dm, request.Zone, request.Order.Field))
    status = dm.CheckSortIndex(request.Zone, request.Order.Field);
  if (status == QR_OK) status = RunParsedSearch(dm, proxy, request);
  // Running(false) follows every Running(true), including when the check or the search fails.
  if (request.Running) request.Running(false);
  if (status != QR_OK) return status;
  RankSearchResults(dm, proxy);
  SortAndCutSearch(dm, proxy, request);
  return QR_OK;
}

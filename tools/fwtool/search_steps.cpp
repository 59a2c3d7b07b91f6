#include "tools/fwtool/search_steps.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/Qxdatabase.h"
#include "core/Qxkernel.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresultcut.h"

namespace {

// The zone's sort indexes: the subject area's "SortRecs".
bool HasSortIndex(const QXSubjectArea* area, const std::string& field) {
  if (!area) return false;
  std::string list = area->ExtraValue("SortRecs");
  while (!list.empty())
    if (TrimText(CutToken(list, ",")) == field) return true;
  return false;
}

}  // namespace

std::string FwZoneName(QXDataModule& dm, const std::string& typed) {
  if (dm.Zones->Find(typed) || !plat::IsValidUtf8(typed)) return typed;
  const std::string stored = plat::Utf8ToCp1251(typed);
  return dm.Zones->Find(stored) ? stored : typed;
}

std::string FwNewZoneName(const std::string& typed) {
  if (!plat::IsValidUtf8(typed)) return typed;
  const std::string stored = plat::Utf8ToCp1251(typed);
  return plat::Cp1251ToUtf8(stored) == typed ? stored : std::string();
}

std::string FwShownZoneName(const std::string& name) {
  return plat::IsValidUtf8(name) ? name : plat::Cp1251ToUtf8(name);
}

bool FwFindZone(QXDataModule& dm, const std::string& name, const char* word, FwZone& out) {
  out.Zone = dm.Zones->Find(FwZoneName(dm, name));
  out.Area = out.Zone ? dm.SubjectAreas->Find(out.Zone->SubjectAreaName) : nullptr;
  if (out.Area) return true;
  std::fprintf(stderr, "fwtool %s: no zone '%s'\n", word, name.c_str());
  return false;
}

int FwRunSearch(QXDataModule& dm, const FwZone& zone, const std::string& query, const std::string& sort, int keep,
                const std::string& relevance_title, QXQueryProxy& proxy, int zone_conn) {
  // The query is typed in the terminal's UTF-8; the engine speaks Windows-1251.
  const std::string text = plat::IsValidUtf8(query) ? plat::Utf8ToCp1251(query) : query;
  int status = proxy.ParseQuery(text, zone.Area);
  proxy.ZoneName = zone.Zone->Name;
  if (status == QR_OK) status = dm.RunSearch(&proxy, 1, nullptr, zone_conn);
  if (status != 1) return status;

  const bool external = (zone.Zone->Flags & 0x1) != 0;
  if (!external) {
    uint32_t docs = 0;
    {
      // The caller's connection when it has one, else one of our own.
      const QXConnectionHolder own(*TheKernel, zone_conn ? 0 : TheKernel->Connect(zone.Zone->Name));
      const QXSetHolder count(dm, dm.KernelCommand(kKindStoreCount, zone_conn ? zone_conn : own.get()).Set);
      if (count) docs = static_cast<uint32_t>(count->Result);
    }
    proxy.RankResults(docs ? docs : 1);
  }

  const bool descending = !sort.empty() && sort[0] == '-';
  const std::string field = descending ? sort.substr(1) : sort;
  proxy.SortFlag = descending ? 1 : 0;
  proxy.SortField = field.empty() ? relevance_title : field;
  const QXResultSort order = [&](TIDList& results) {
    if (field.empty()) {
      // By the whole entry, relevance byte first: best first, then the higher id.
      auto& e = results.Entries();
      std::sort(e.begin(), e.end());
      if (!descending) std::reverse(e.begin(), e.end());
    } else if (!external && HasSortIndex(zone.Area, field)) {
      dm.SortByIndex(zone.Zone->Name, results, field, descending);
    } else {
      dm.SortByFieldValues(zone.Zone->Name, results, field, descending, nullptr);
    }
  };
  // The browser's cut: a ranked result keeps its best, whatever its order.
  SortAndCutResults(proxy, keep >= 0 ? keep : std::numeric_limits<int>::max(), !external, order);
  return 1;
}

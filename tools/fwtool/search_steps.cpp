#include "tools/fwtool/search_steps.h"

#include <climits>
#include <cstdio>

#include "core/Qxdatabase.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxsearchsteps.h"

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
  QXSearchRequest request;
  // The query is typed in the terminal's UTF-8; the engine speaks Windows-1251.
  request.Query = plat::IsValidUtf8(query) ? plat::Utf8ToCp1251(query) : query;
  request.Zone = zone.Zone->Name;
  request.Area = zone.Area;
  const bool reversed = !sort.empty() && sort[0] == '-';
  const std::string field = reversed ? sort.substr(1) : sort;
  request.Order.By = field.empty() ? QXSearchOrder::kRelevance : QXSearchOrder::kField;
  request.Order.Field = field.empty() ? relevance_title : field;
  request.Order.Reversed = reversed;
  request.Keep = keep >= 0 ? keep : INT_MAX;
  request.ZoneConn = zone_conn;
  return RunSearchSteps(dm, proxy, request);
}

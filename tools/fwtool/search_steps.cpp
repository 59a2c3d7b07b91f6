/*
 * Helpers for the fwtool commands that search a zone. Zone names are typed in the terminal's UTF-8
 * but stored in Windows-1251, so names are converted on the way in and on the way out. FwFindZone
 * fills the FwZone that FwRunSearch then reads. FwRunSearch uses zone.Zone without a null check,
 * so it needs a successful FwFindZone first. A failed status is turned into one message line, with
 * the rebuild command added for damage.
 */
#include "tools/fwtool/search_steps.h"

#include <climits>
#include <cstdio>

#include "core/Qxapp.h"
#include "core/Qxdatabase.h"
#include "core/Qxsubject.h"
#include "platform/cp1251.h"
#include "platform/readfail.h"
#include "search/Qxdatamodule.h"
#include "search/Qxresults.h"
#include "search/Qxzonewriter.h"
#include "tools/fwtool/status.h"

// A name listed exactly as typed wins. Only when that fails is the Windows-1251 form of a valid
// UTF-8 text tried, and the typed text is the answer if neither is listed.
std::string FwZoneName(QXDataModule& dm, const std::string& typed) {
  if (dm.Zones->Find(typed) || !plat::IsValidUtf8(typed)) return typed;
  const std::string stored = plat::Utf8ToCp1251(typed);
  return dm.Zones->Find(stored) ? stored : typed;
}

// The result is empty when the Windows-1251 round trip changes the text, meaning the name holds a
// character that code page lacks. Text that is not valid UTF-8 is returned unchanged.
std::string FwNewZoneName(const std::string& typed) {
  if (!plat::IsValidUtf8(typed)) return typed;
  const std::string stored = plat::Utf8ToCp1251(typed);
  return plat::Cp1251ToUtf8(stored) == typed ? stored : std::string();
}

std::string FwShownZoneName(const std::string& name) {
  return plat::IsValidUtf8(name) ? name : plat::Cp1251ToUtf8(name);
}

// The function answers true only when both the zone and its subject area are found and its
// database.ini reads whole. A listed zone with no known subject area is also reported as "no
// zone".
bool FwFindZone(QXDataModule& dm, const std::string& name, const char* word, FwZone& out) {
  out.Zone = dm.Zones->Find(FwZoneName(dm, name));
  out.Area = out.Zone ? dm.SubjectAreas->Find(out.Zone->SubjectAreaName) : nullptr;
  if (out.Zone) {
    // A zone whose settings cannot be read, or are damaged, is named as
    // such: searching it would answer from a store read in part.
    int read_error = 0;
    const std::string damage = DescribeIniFileDamage(out.Zone->IniPath, &read_error);
    if (read_error) {
      std::fprintf(stderr, "fwtool %s: %s\n", word,
                   DescribeZoneFailure(kStatusZoneOpenFailed, name, out.Zone->IniPath + " " + damage).c_str());
      return false;
    }
    if (!damage.empty()) {
      std::fprintf(stderr, "fwtool %s: %s; fwtool zone index %s rebuilds it\n", word,
                   DescribeZoneFailure(kStatusZoneDamaged, name, "database.ini " + damage).c_str(), name.c_str());
      return false;
    }
  }
  if (out.Area) return true;
  std::fprintf(stderr, "fwtool %s: no zone '%s'\n", word, name.c_str());
  return false;
}

// Statuses outside the zone range fall through to the generic status text.
std::string FwZoneFailureText(const QXDataBase& zone, int status) {
  const bool zone_status = status == kStatusZoneOpenFailed || (status >= kStatusZoneLocked && status <= kStatusZoneLast);
  if (!zone_status) return FwStatusText(status);
  // The file whose read failed, as the reader noted it.
  if (status == kStatusReadFailed) {
    std::string path;
    int err = 0;
    plat::readfail::Take(path, err);
    return DescribeZoneFailure(status, zone.Name, path);
  }
  // A search's write failure comes from rolling back what an interrupted
  // update left: its journals stay until a rollback succeeds.
  return DescribeZoneFailure(status, zone.Name, std::string(),
                             IsWriteFailure(status) ? ZoneUndoState(zone.Folder) : QXUndo::RolledBack);
}

std::string FwSearchFailureText(QXDataModule& dm, const QXDataBase& zone, int status, const QXQueryProxy& proxy) {
  if (status == kStatusZoneDamaged || status == kStatusDamaged) {
    // What is damaged, as the zone's check finds it (or its reports).
    std::string what;
    if (status == kStatusZoneDamaged) dm.CheckZone(zone.Name, what);
    std::string why = DescribeZoneFailure(status, zone.Name, what);
    // The describer's closing advice is cut off and replaced by the exact command that rebuilds
    // this zone. For kStatusDamaged no check is run, so the detail passed is empty.
    why.resize(why.rfind("; the zone must be rebuilt"));
    return why + "; fwtool zone index " + FwShownZoneName(zone.Name) + " rebuilds it";
  }
  if (status == kStatusZoneBusy || status == kStatusZoneInterrupted) return DescribeZoneFailure(status, zone.Name);
  if (status == QR_BAD_QUERY) return FwQuerySyntaxError(proxy);
  return FwZoneFailureText(zone, status);
}

// The notice is printed at most once, on the first callback whose wait has reached
// kReadLockNoticeMs. The callback answers 1 on every call.
int FwShareZone(QXZoneReadLock& read, const QXDataBase& zone, const char* word) {
  bool told = false;
  return read.Acquire(kReadLockWaitMs, [&](int waited_ms) {
    if (!told && waited_ms >= kReadLockNoticeMs) {
      told = true;
      std::fprintf(stderr, "fwtool %s: zone '%s' is being updated; waiting for its next commit\n", word,
                   FwShownZoneName(zone.Name).c_str());
    }
    return 1;
  });
}

int FwRunSearch(QXDataModule& dm, const FwZone& zone, const std::string& query, const std::string& sort, int keep,
                const std::string& relevance_title, QXSearchResults& results, int zone_conn, bool text_only) {
  QXSearchRequest request;
  ApplySearchOptions(request, UserOptionsWord());
  if (text_only) request.AutoExpand = false;
  // The query is typed in the terminal's UTF-8; the engine speaks Windows-1251.
  request.Query = plat::IsValidUtf8(query) ? plat::QueryUtf8ToCp1251(query) : query;
  request.Zone = zone.Zone->Name;
  request.Area = zone.Area;
  // A leading '-' reverses the order: "-date" sorts by the field "date", reversed. An empty sort
  // orders by relevance under relevance_title.
  const bool reversed = !sort.empty() && sort[0] == '-';
  const std::string field = reversed ? sort.substr(1) : sort;
  request.Order.By = field.empty() ? QXSearchOrder::kRelevance : QXSearchOrder::kField;
  request.Order.Field = field.empty() ? relevance_title : field;
  request.Order.Reversed = reversed;
  // A negative keep means no limit.
  request.Keep = keep >= 0 ? keep : INT_MAX;
  request.ZoneConn = zone_conn;
  return results.Run(dm, request);
}

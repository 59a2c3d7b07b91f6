// The steps of a search as the results browser takes them, shared by
// fwtool search and fwtool report: parse and run the query, rank the
// results (unless the zone is external), cut them and sort them.
#pragma once

#include <string>

class QXDataBase;
class QXDataModule;
class QXQueryProxy;
class QXSubjectArea;

struct FwZone {
  QXDataBase* Zone = nullptr;
  QXSubjectArea* Area = nullptr;
};

// The zone of that name with its subject area; false, after the message
// "fwtool WORD: no zone 'NAME'", when there is none, or after the message
// that names the damage when its database.ini cannot be read or is
// damaged.
bool FwFindZone(QXDataModule& dm, const std::string& name, const char* word, FwZone& out);
// What a search of the zone that answered status is told: the zone's own
// words for a zone status (locked, busy, read-only, interrupted, a failed
// write and whether it is rolled back yet, damaged), the status table's
// words for any other.
std::string FwZoneFailureText(const QXDataBase& zone, int status);

// Runs query (typed in UTF-8, or Windows-1251) in the zone into proxy and
// answers the search's status (1: proxy.Results holds the results). Then,
// as the browser does, the results are ranked unless the zone is external,
// cut to keep when keep >= 0 (a ranked result keeps its keep best) and
// sorted: sort empty = by relevance, best first; "FIELD" or "-FIELD" (Z to
// A) by that field, through the zone's sort index for the subject area's
// sort fields and by the stored values for any other. The proxy's SortField
// (relevance_title for relevance), SortFlag and Truncated are set.
// zone_conn: a connection to the zone the caller holds under the zone's
// readers' lock, used by the run and the ranking; 0: each takes its own.
int FwRunSearch(QXDataModule& dm, const FwZone& zone, const std::string& query, const std::string& sort, int keep,
                const std::string& relevance_title, QXQueryProxy& proxy, int zone_conn = 0);

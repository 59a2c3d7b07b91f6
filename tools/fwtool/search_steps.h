// fwtool's side of a search, for fwtool search and fwtool report: the zone
// found by name, and the query and the --sort / --limit options handed to
// the search results every caller keeps (search/Qxresults.h).
#pragma once

#include <string>

class QXDataBase;
class QXDataModule;
class QXQueryProxy;
class QXSearchResults;
class QXSubjectArea;
class QXZoneReadLock;

struct FwZone {
  QXDataBase* Zone = nullptr;
  QXSubjectArea* Area = nullptr;
};

// The stored name of the zone a user typed: the typed text when a zone
// has it, else its Windows-1251 form (the names zones keep) when the typed
// text is UTF-8 and a zone has that; else the typed text.
std::string FwZoneName(QXDataModule& dm, const std::string& typed);
// The name a new zone gets for typed text: UTF-8 becomes Windows-1251;
// empty when the text holds a character Windows-1251 lacks.
std::string FwNewZoneName(const std::string& typed);
// A zone name as the terminal shows it (UTF-8).
std::string FwShownZoneName(const std::string& name);

// The zone of that name (as typed, see FwZoneName) with its subject area;
// false, after the message "fwtool WORD: no zone 'NAME'", when there is
// none, or after the message that names the damage when its database.ini
// cannot be read or is damaged.
bool FwFindZone(QXDataModule& dm, const std::string& name, const char* word, FwZone& out);
// What a search of the zone that answered status is told: the zone's own
// words for a zone status (locked, busy, read-only, interrupted, a failed
// write and whether it is rolled back yet, damaged), the status table's
// words for any other.
std::string FwZoneFailureText(const QXDataBase& zone, int status);

// What fwtool search and fwtool report say of a search (or the reading of
// its results) that answered status: a damaged zone with what its check
// finds damaged and how to rebuild it; a busy or interrupted zone, a query
// that does not parse (where, as its proxy found it), else FwZoneFailureText.
std::string FwSearchFailureText(QXDataModule& dm, const QXDataBase& zone, int status, const QXQueryProxy& proxy);

// Shares the zone's readers' lock for fwtool WORD (search, report): 1, or
// the status why not. A search that has waited kReadLockNoticeMs for a
// zone being updated says so in one line on stderr and waits on (up to
// kReadLockWaitMs).
int FwShareZone(QXZoneReadLock& read, const QXDataBase& zone, const char* word);

// Runs query (typed in UTF-8, or Windows-1251) in the zone into results
// (QXSearchResults::Run) and answers its status (QR_OK: results holds
// them). As the results browser runs it with the user's options: the
// stored options word (UserOptionsWord: the user's, else the installation
// defaults') says whether a word without a field is looked for in every
// field of the subject area's "Ex" list and whether words without an
// operator between them are ORed; text_only: such a word is looked for in
// the text alone. The results are ranked unless the zone is external, cut to
// keep when keep >= 0 (a ranked result keeps its keep best) and sorted:
// sort empty = by relevance, best first; "FIELD" or "-FIELD" (Z to A) by
// that field. The results' proxy has its SortField (relevance_title for
// relevance), SortFlag and Truncated set.
// zone_conn: a connection to the zone the caller holds under the zone's
// readers' lock, used by the run; 0: the run takes its own.
int FwRunSearch(QXDataModule& dm, const FwZone& zone, const std::string& query, const std::string& sort, int keep,
                const std::string& relevance_title, QXSearchResults& results, int zone_conn = 0,
                bool text_only = false);

// The steps of one search, the same for every caller (the results browser,
// fwtool search and fwtool report): the query parsed, run in the zone, its
// results ranked with the zone's document count, put in the chosen order
// and cut to the most that are kept. Plain code without Qt: the browser
// keeps only what it shows between the steps, fwtool only what it prints.
//
// In the order they run:
//   ParseSearch        the query into the proxy's words and plan
//   RunParsedSearch    the words looked up in the zone, the plan evaluated
//   RankSearchResults  a relevance byte per result (not for an external zone)
//   SortAndCutSearch   the chosen order and the cut (SortSearchResults,
//                      SortAndCutResults)
//   RunSearchSteps     all four, for a caller that shows nothing in between
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "core/Qxidlist.h"
#include "search/Qxdatamodule.h"

class QXQueryProxy;
class QXSubjectArea;

// The order a search's results are shown in.
struct QXSearchOrder {
  enum Kind {
    kAsFound,    // as the search and the ranking leave them: by id
    kRelevance,  // by the whole entry: relevance byte, then id
    kField,      // by a field's value
  };
  Kind By = kAsFound;
  // kField: the field's name (NAME, DATE ...). kRelevance: the text the
  // proxy's SortField names relevance by (a report prints it).
  std::string Field;
  // A to Z for a field, best first for relevance; Reversed: Z to A, worst
  // first. The proxy's SortFlag is 1 when reversed.
  bool Reversed = false;
};

// What one search asks for.
struct QXSearchRequest {
  std::string Query;  // as typed, in Windows-1251
  std::string Zone;
  // The subject area the query's fields and words are read in.
  QXSubjectArea* Area = nullptr;
  bool AutoExpand = false;  // a word without a field is expanded too
  bool DefaultOr = false;   // words without an operator between them: OR, not AND
  QXSearchOrder Order;
  // The most results kept: a ranked result keeps its heaviest, an unranked
  // one its first after the sort.
  int Keep = INT_MAX;
  // A connection to the zone that the caller holds under the zone's
  // readers' lock, for the run; 0: the run takes both itself.
  int ZoneConn = 0;
  // Asked during the run (position, phase or word); may be empty.
  QXSearchProgress Progress;
  // Called with true once the query parsed, before its run in the zone, and
  // with false when that run ended (a window shows that it is busy
  // meanwhile); may be empty.
  std::function<void(bool running)> Running;
};

// The request's AutoExpand and DefaultOr from the user's options word
// (kOptionAutoExpand, kOptionDefaultOr of core/Qxapp.h): the browser gives
// the word of its options, fwtool the stored one (UserOptionsWord).
void ApplySearchOptions(QXSearchRequest& request, uint32_t options);

// The proxy emptied, its auto-expand flag and implicit operator ("|" or
// "&") set, the query parsed; on success the proxy's ZoneName is the zone.
// Answers QR_OK or the parse's failure (QR_BAD_QUERY).
int ParseSearch(QXQueryProxy& proxy, const QXSearchRequest& request);

// The parsed query run in its zone (QXDataModule::RunSearch) on the
// request's connection with its progress callback. Answers QR_OK, or the
// run's failure (QR_ALL_IGNORED, QR_CANCELLED, a zone's status ...).
int RunParsedSearch(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request);

// Whether the zone's results are ranked: every zone but an external one
// (kZoneExternal), whose results keep the order and bytes its search gave.
bool RanksResults(const QXDataModule& dm, const std::string& zone);

// Gives every result of a ranked zone its relevance byte. The document
// count the ranking weighs words by is the one of the zone's statistics
// (DocsCount, as the zone's last index run left it in database.ini; 1 when
// it is 0): the same number for the browser, fwtool and reports.
void RankSearchResults(const QXDataModule& dm, QXQueryProxy& proxy);

// Orders results by the whole entry (relevance byte, then id): best first,
// or worst first when reversed.
void SortByRelevance(TIDList& results, bool reversed);

// Orders results as order says (nothing for kAsFound). Relevance:
// SortByRelevance. A field: by the fetched values
// in an external zone; else through the zone's sort index when its subject
// area keeps one for the field ("SortRecs"); else by the stored values.
void SortSearchResults(QXDataModule& dm, const std::string& zone, TIDList& results, const QXSearchOrder& order);

// The proxy's SortField and SortFlag for an order that sorts (kAsFound
// leaves them as the parse did: empty and 0).
void NoteSearchOrder(QXQueryProxy& proxy, const QXSearchOrder& order);

// Orders a result list as it is to be shown.
using QXResultSort = std::function<void(TIDList& results)>;

// Keeps the n entries of the highest relevance byte in the order they stand;
// of equal bytes the ones that come first. True when anything was removed.
bool KeepHeaviest(TIDList& results, int n);

// Cuts proxy.Results to at most keep entries (keep below 0 counts as 0) and
// puts them in the order sort gives (a null sort leaves the order as it is):
// - ranked (ranking gave the results their relevance and left them in id
//   order): the keep heaviest stay, then sort orders them;
// - not ranked (an external zone's results, in the order its source gave
//   them): sort orders them all, then the first keep stay.
// proxy.Truncated tells whether anything was cut; proxy.Total (the count
// before the cut) is left as it is. Answers proxy.Truncated.
uint8_t SortAndCutResults(QXQueryProxy& proxy, int keep, bool ranked, const QXResultSort& sort);

// The request's order noted in the proxy (NoteSearchOrder), the results
// sorted and cut (SortAndCutResults, ranked unless the zone is external).
// Answers proxy.Truncated.
uint8_t SortAndCutSearch(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request);

// Every step: parse, run (between the request's Running calls), rank, sort
// and cut. Answers QR_OK, or the status of the step that failed (the proxy
// then holds what that step left).
int RunSearchSteps(QXDataModule& dm, QXQueryProxy& proxy, const QXSearchRequest& request);

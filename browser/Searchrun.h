// The plain rules of the results browser's search run: the sort choice of
// the options or the page list as an order of the search steps
// (search/Qxsearchsteps.h, which parse, run, rank, sort and cut), and the
// texts the window shows (progress, counts; the statistics line is the
// results' own, search/Qxresults.h). Also its first-run place. No Qt here: the window (Browser4.h) calls these and shows
// what they answer.
#pragma once

#include "winbase/Qxoptions.h"

#include <cstdint>
#include <string>
#include <vector>

#include "search/Qxsearchsteps.h"
#include "search/Qxtexts.h"

class QXQueryProxy;
class QXSubjectArea;
class QXUInterface;

// The limit of results kept after a search: the option MaxDocsShow, 10000
// when that is unset (0 or below).
int MostResultsShown(int max_docs_show);

// Whether a sort choice (the sort box's text) sorts at all: not for an empty
// text and not for the text of "SORT_None".
bool SortChoiceSorts(const std::string& sort_field, const std::string& none_text);

// The order of the search steps for a sort choice (the text of a sort box
// item: a field's title, the text of "SORT_Relevancy") and the order
// buttons (order_az: A to Z, best first). A choice that does not sort
// (SortChoiceSorts) gives kAsFound; a field's title becomes its name
// through the facade (SortFieldByTitle).
QXSearchOrder BrowserSortOrder(const QXUInterface& ui, const std::string& choice, bool order_az);

// The counts line: total found, a blank, and either the text of
// "BROWS_FMaxDocsShow" with the limit (when the results were cut) or
// docs_text.
std::string CountText(int total, bool truncated, int limit, const std::string& docs_text, const QXTextLookup& lookup);

// The search progress text for (count, text) of the search: "Fulltext",
// "Actualize" and "Sorting" have texts of their own ("BROWS_SearchInfoFt",
// "BROWS_SearchInfoAct", "BROWS_SearchInfoSort", each with count); any
// other text is a looked-up query word, given to "BROWS_SearchInfo" after
// its count. kSearchWaitsForZone (a wait for a zone being updated, count
// the milliseconds waited) gives "BROWS_SearchWaitZone" with the whole
// seconds from kReadLockNoticeMs on, before that the empty text (nothing
// is shown).
std::string SearchProgressText(int count, const std::string& text, const QXTextLookup& lookup);

// The warning of a query that does not parse: "MSG_QUERY_SYNTAX_AT" with the
// token the language could not take and its character (counted from 1),
// or "MSG_QUERY_SYNTAX_BAD" when the parse named none.
std::string QuerySyntaxText(const QXQueryProxy& proxy, const QXTextLookup& lookup);

// The browser's place on a first run, with a margin of 30: an 800 x 600
// screen gives 0, 0, 800, 600; a screen wider than 800 and higher than 600
// gives 0, 0, the main window's left edge (the screen's width without a main
// window) and the screen's height - 30. Any other screen: false, the window
// stays where it is.
struct QXBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const QXBounds&) const = default;
};
bool FirstRunBounds(int screen_width, int screen_height, int main_left, QXBounds& out);

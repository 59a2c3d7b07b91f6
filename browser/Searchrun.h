// The plain rules of the results browser's search run: the query set up in
// the proxy, the cut and the order of the results kept (through
// search/Qxresultcut.h), and the texts the window shows (progress, counts,
// the statistics line). Also the browser's sort choices and its first-run
// place. No Qt here: the window (Browser4.h) calls these and shows what they
// answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "search/Qxresultcut.h"
#include "search/Qxtexts.h"

class QXQueryProxy;
class QXSubjectArea;
class QXUInterface;

// The limit of results kept after a search: the option MaxDocsShow, 10000
// when that is unset (0 or below).
int MostResultsShown(int max_docs_show);

// Empties the proxy, sets its auto-expand flag and its implicit operator
// ("|" with default_or, else "&") and parses query; answers the parse status
// (QR_OK when the text became query words).
int PrepareQuery(QXQueryProxy& proxy, const std::string& query, bool auto_expand, bool default_or,
                 QXSubjectArea* area);

// Whether a sort choice (the sort box's text) sorts at all: not for an empty
// text and not for the text of "SORT_None".
bool SortChoiceSorts(const std::string& sort_field, const std::string& none_text);

// The browser's order of a result list for a sort choice through the
// facade: the proxy's sort field (the field behind the title) and its
// descending flag (not order_az) are set; nothing happens for a choice that
// does not sort.
QXResultSort BrowserSort(QXUInterface& ui, QXQueryProxy& proxy, const std::string& zone,
                         const std::string& sort_field, bool order_az);

// The counts line: total found, a blank, and either the text of
// "BROWS_FMaxDocsShow" with the limit (when the results were cut) or
// docs_text.
std::string CountText(int total, bool truncated, int limit, const std::string& docs_text, const QXTextLookup& lookup);

// The statistics line. An external zone: the query text, the results kept
// and docs_text, joined by blanks. Otherwise one entry per query word, in
// the proxy's order, joined by "; ": "FIELD:" (not for TXT), the word, the
// count of its id list and docs_text, joined by blanks.
std::string WordsStatisticsText(const QXQueryProxy& proxy, bool external, const std::string& docs_text);

// The search progress text for (count, text) of the search: "Fulltext",
// "Actualize" and "Sorting" have texts of their own ("BROWS_SearchInfoFt",
// "BROWS_SearchInfoAct", "BROWS_SearchInfoSort", each with count); any
// other text is a looked-up query word, given to "BROWS_SearchInfo" after
// its count.
std::string SearchProgressText(int count, const std::string& text, const QXTextLookup& lookup);

// The sort box's items: the texts of "SORT_None" and "SORT_Relevancy", then
// one per name of the subject area's "SortRecs" (read up to the first empty
// item): the field's title, or the name for a field the area lacks.
std::vector<std::string> SortBoxItems(const QXSubjectArea* area, const QXTextLookup& lookup);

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

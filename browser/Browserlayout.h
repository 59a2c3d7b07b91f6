// The plain rules behind the results window's commands and layout: the
// file a results save goes to, the save dialog's filters, the search bar's
// widths, the statistics line and the query history's Down arrow. No Qt.
#pragma once

#include <string>
#include <vector>

// The file a save of the results writes: the chosen name as it is when its
// extension is a report's (.xml, .html, .htm, .txt, .csv in any case: what
// was typed decides the form); otherwise the chosen name (a trailing dot
// dropped) followed by ".xml", ".html", ".txt" or ".csv" for filter 1, 2, 3
// or 4; any other filter adds nothing.
std::string SaveResultsFileName(const std::string& chosen, int filter);
// The entries of a "Name|pattern|Name|pattern" filter text as the file
// dialog lists them ("XML file (*.xml)"), in their order.
std::vector<std::string> DialogFilters(const std::string& text);

// The search bar for a width w (the bar's width less the label's and 30):
// a = max(w, 220) / 3; the query box 2a wide, the "in" label and the zone
// box after it (their lefts scaled by the screen's pixels per inch), the
// zone box a less the search button wide.
struct QXSearchBarLayout {
  int QueryWidth = 0;
  int InLeft = 0;
  int ZoneLeft = 0;
  int ZoneWidth = 0;
};
QXSearchBarLayout SearchBarLayout(int width, int label_width, int search_button_width, int pixels_per_inch);

// The statistics line: the statistics label 15 after the count, the words
// 5 after that, as wide as the panel leaves beside the report links (less 5).
struct QXStatisticsLayout {
  int StatisticLeft = 0;
  int WordsLeft = 0;
  int WordsWidth = 0;
};
QXStatisticsLayout StatisticsLayout(int count_left, int count_width, int statistic_width, int panel_width,
                                    int links_width);

// The history box's Down arrow: its list is the history and, last, the
// clear item. The index to select before the arrow moves one down, so that
// it lands on the last history entry and never on the clear item.
int HistoryIndexBeforeDown(int index, int count);

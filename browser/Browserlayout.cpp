/*
 * Pure computations behind the results window: each function takes plain numbers or strings and
 * returns a name, a list or a set of positions, and none keeps state between calls.
 */
#include "browser/Browserlayout.h"

#include <algorithm>

#include "platform/cp1251.h"
#include "platform/path.h"

std::string SaveResultsFileName(const std::string& chosen, int filter) {
  static const char* const kExtensions[] = {".xml", ".html", ".txt", ".csv"};
  // A report's own extension, as typed, decides its form.
  const std::string ext = plat::UpperCase(plat::path::Extension(chosen));
  // ".HTM" counts as a report's own extension, though no filter appends it.
  for (const char* own : {".XML", ".HTML", ".HTM", ".TXT", ".CSV"})
    if (ext == own) return chosen;
  // Any other name keeps what was typed and gets the filter's extension.
  std::string name = chosen;
  // Dropping a trailing dot keeps "report." from becoming "report..xml".
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (filter >= 1 && filter <= 4) name += kExtensions[filter - 1];
  return name;
}

std::vector<std::string> DialogFilters(const std::string& text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // The <= lets a text ending in '|' yield an empty last part; with an odd count of parts, the
  // final unpaired name is left out.
  while (pos <= text.size()) {
    size_t e = text.find('|', pos);
    if (e == std::string::npos) e = text.size();
    parts.push_back(text.substr(pos, e - pos));
    pos = e + 1;
  }
  std::vector<std::string> filters;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back(parts[i] + " (" + parts[i + 1] + ")");
  return filters;
}

QXSearchBarLayout SearchBarLayout(int width, int label_width, int search_button_width, int pixels_per_inch) {
  // Example: width 600 gives a = 200 and a query box 400 wide; widths below 220 count as 220.
  const int a = std::max(width, 220) / 3;
  QXSearchBarLayout l;
  l.QueryWidth = 2 * a;
  l.InLeft = 2 * a + 4 * pixels_per_inch / 96 + label_width;
  l.ZoneLeft = 2 * a + 20 * pixels_per_inch / 96 + label_width;
  l.ZoneWidth = a - search_button_width;
  return l;
}

QXStatisticsLayout StatisticsLayout(int count_left, int count_width, int statistic_width, int panel_width,
                                    int links_width) {
  QXStatisticsLayout l;
  l.StatisticLeft = count_left + count_width + 15;
  l.WordsLeft = l.StatisticLeft + statistic_width + 5;
  l.WordsWidth = panel_width - links_width - l.WordsLeft - 5;
  return l;
}

// With count 5 (four entries and the clear item), index 3 becomes 2, so Down lands back on 3.
int HistoryIndexBeforeDown(int index, int count) { return index + 2 == count ? index - 1 : index; }

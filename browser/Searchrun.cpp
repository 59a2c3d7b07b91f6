/*
 * Turns the results browser's search state into plain values and texts: the sort box choice
 * becomes a QXSearchOrder, counts and progress become looked-up and formatted texts, a query parse
 * error becomes a warning, and the screen size gives a first-run place. The functions keep no
 * state and do not call one another except BrowserSortOrder using SortChoiceSorts; the window
 * calls them and shows what they return.
 */
#include "browser/Searchrun.h"

#include "core/Qxsubject.h"
#include "core/Qxtext.h"
#include "search/Qxqueryproxy.h"
#include "shell/Qxuinterface.h"
#include "winbase/Qxlanguage.h"

// Example: 0 or -5 gives 10000, 250 gives 250.
int MostResultsShown(int max_docs_show) { return max_docs_show > 0 ? max_docs_show : 10000; }

bool SortChoiceSorts(const std::string& sort_field, const std::string& none_text) {
  return !sort_field.empty() && sort_field != none_text;
}

QXSearchOrder BrowserSortOrder(const QXUInterface& ui, const std::string& choice, bool order_az) {
  QXSearchOrder order;
  // No choice (or "SORT_None"): as the search and the ranking leave them.
  if (!SortChoiceSorts(choice, LookupText("SORT_None"))) return order;
  order.Field = ui.SortFieldByTitle(choice);
  // The resolved field is compared with the text of "SORT_Relevancy"; any other field sorts by its
  // value, and Reversed is set whenever order_az is false.
  order.By = order.Field == LookupText("SORT_Relevancy") ? QXSearchOrder::kRelevance : QXSearchOrder::kField;
  order.Reversed = !order_az;
  return order;
}

std::string CountText(int total, bool truncated, int limit, const std::string& docs_text, const QXTextLookup& lookup) {
  // Example: total 12000, truncated, limit 10000 gives "12000 " followed by the
  // "BROWS_FMaxDocsShow" text filled with 10000; untruncated, docs_text follows the blank instead.
  std::string tail = truncated ? FormatText(lookup("BROWS_FMaxDocsShow"), {std::to_string(limit)}) : docs_text;
  return std::to_string(total) + " " + tail;
}

std::string SearchProgressText(int count, const std::string& text, const QXTextLookup& lookup) {
  // Waiting for a zone being updated: said once it has lasted about a
  // second (count: the milliseconds waited), in whole seconds.
  if (text == kSearchWaitsForZone)
    return count < kReadLockNoticeMs ? std::string()
                                     : FormatText(lookup("BROWS_SearchWaitZone"), {std::to_string(count / 1000)});
  const std::string n = std::to_string(count);
  if (text == "Fulltext") return FormatText(lookup("BROWS_SearchInfoFt"), {n});
  if (text == "Actualize") return FormatText(lookup("BROWS_SearchInfoAct"), {n});
  if (text == "Sorting") return FormatText(lookup("BROWS_SearchInfoSort"), {n});
  // Any other text is passed as the second argument, after the count.
  return FormatText(lookup("BROWS_SearchInfo"), {n, text});
}

std::string QuerySyntaxText(const QXQueryProxy& proxy, const QXTextLookup& lookup) {
  // An offset at or past the query title's length cannot point into the query, so the general
  // message is used; the position shown counts from 1, so offset 0 appears as 1.
  if (proxy.ErrorToken.empty() || proxy.ErrorOffset >= proxy.Title.size()) return lookup("MSG_QUERY_SYNTAX_BAD");
  return FormatText(lookup("MSG_QUERY_SYNTAX_AT"), {proxy.ErrorToken, std::to_string(proxy.ErrorOffset + 1)});
}

bool FirstRunBounds(int screen_width, int screen_height, int main_left, QXBounds& out) {
  constexpr int kMargin = 30;
  // Only exactly 800 x 600 takes the whole screen; 1024 x 768 with main_left 700 gives 0, 0, 700,
  // 738; 800 x 768 matches neither case, returns false and leaves out untouched.
  if (screen_width == 800 && screen_height == 600) {
    out = {0, 0, 800, 600};
    return true;
  }
  if (screen_width > 800 && screen_height > 600) {
    out = {0, 0, main_left, screen_height - kMargin};
    return true;
  }
  return false;
}

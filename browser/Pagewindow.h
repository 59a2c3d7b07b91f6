// QXPageWindow: the window of page links of the results' page list, as plain
// numbers. The pages of a result are 0 .. PageCount - 1; at most Links of
// them are visible at once, the window [First, First + Shown - 1]. A move to
// a page slides the window one page at a time towards it, or jumps to the
// first or the last pages for the two ends, so that the page moved to is
// always visible afterwards.
#pragma once

#include <vector>

class QXPageWindow {
 public:
  // Pages for count results of per_page each (rounded up), the first
  // min(links, pages) visible. per_page below 1 gives no pages.
  void Build(int count, int per_page, int links);
  // Drops every page.
  void Reset();

  // Moves to page t and answers the page reached: t itself, the window
  // following it; -1 and below answer 0 and PageCount or more answer
  // PageCount - 1, and then nothing moves.
  int Move(int t);

  int PageCount() const { return page_count_; }
  int Links() const { return links_; }
  int First() const { return first_; }
  // Visible pages: min(Links, PageCount).
  int Shown() const { return shown_; }
  std::vector<int> Visible() const;
  // The page numbers "0" .. PageCount - 1 with the marker -1 before the first
  // visible page and -2 after the last one (PageCount + 2 entries).
  std::vector<int> Entries() const;

 private:
  int page_count_ = 0;
  int links_ = 0;
  int shown_ = 0;
  int first_ = 0;
};

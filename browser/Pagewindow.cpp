#include "browser/Pagewindow.h"

#include <algorithm>

void QXPageWindow::Reset() {
  page_count_ = 0;
  links_ = 0;
  shown_ = 0;
  first_ = 0;
}

void QXPageWindow::Build(int count, int per_page, int links) {
  Reset();
  if (per_page < 1 || count < 1) return;
  page_count_ = count / per_page + (count % per_page ? 1 : 0);
  links_ = std::max(0, links);
  shown_ = std::min(links_, page_count_);
}

int QXPageWindow::Move(int t) {
  if (t < 0) return 0;
  if (t >= page_count_) return page_count_ - 1;
  // Right of the window: one page on, or the last pages for the last one.
  while (shown_ > 0 && t > first_ + shown_ - 1 && first_ + shown_ < page_count_) {
    if (t < page_count_ - 1) ++first_;
    else first_ = std::max(0, page_count_ - links_);
  }
  // Left of it: one page back, or the first pages for page 0.
  while (shown_ > 0 && t < first_ && first_ > 0) {
    if (t > 0) --first_;
    else first_ = 0;
  }
  return t;
}

std::vector<int> QXPageWindow::Visible() const {
  std::vector<int> v;
  for (int k = 0; k < shown_; ++k) v.push_back(first_ + k);
  return v;
}

std::vector<int> QXPageWindow::Entries() const {
  std::vector<int> e;
  // No visible page (no links): both markers stand at the front.
  if (shown_ == 0) e = {-1, -2};
  for (int p = 0; p < page_count_; ++p) {
    if (shown_ > 0 && p == first_) e.push_back(-1);
    e.push_back(p);
    if (shown_ > 0 && p == first_ + shown_ - 1) e.push_back(-2);
  }
  return e;
}

/*
 * Gives bounds-checked access to a TIDList and merges lists without repeating a document. Two
 * entries name the same document when their low 24 bits match, whatever their weights.
 */
#include "core/Qxidlist.h"

#include <unordered_set>

#include "core/Qxapp.h"
#include "platform/ui.h"

namespace {
void OutOfBounds() { plat::ui::MessageBox("TIDList:: Index out of bounds !", AppName, plat::ui::kOk); }
}  // namespace

void TIDList::Delete(int i) {
  // Unlike GetEntry and PutChecked, an index out of range is ignored here without a message.
  if (i < 0 || i >= Count()) return;
  entries_.erase(entries_.begin() + i);
}

uint32_t TIDList::GetEntry(int i) const {
  if (i < 0 || i >= Count()) {
    OutOfBounds();
    return 0;
  }
  return entries_[static_cast<size_t>(i)];
}

void TIDList::PutChecked(int i, uint32_t entry) {
  if (i < 0 || i >= Count()) {
    OutOfBounds();
    return;
  }
  entries_[static_cast<size_t>(i)] = entry;
}

int TIDList::IndexOf(uint32_t entry) const {
  const uint32_t id = entry & kIdMask;
  for (size_t i = 0; i < entries_.size(); ++i)
    if ((entries_[i] & kIdMask) == id) return static_cast<int>(i);
  return -1;
}

int TIDList::AddUnique(uint32_t entry) {
  const int i = IndexOf(entry);
  if (i >= 0) return i;
  entries_.push_back(entry);
  return Count() - 1;
}

int TIDList::AddList(const TIDList& other) {
  if (other.entries_.empty()) return 0;
  // Into an empty list, ids in increasing order (as the word index answers
  // them) hold no repeats: copied as they are.
  if (entries_.empty()) {
    bool increasing = true;
    // Strictly increasing ids cannot repeat. A list of one entry passes at once.
    for (size_t i = 1; increasing && i < other.entries_.size(); ++i)
      increasing = (other.entries_[i - 1] & kIdMask) < (other.entries_[i] & kIdMask);
    if (increasing) {
      entries_ = other.entries_;
      return other.Count();
    }
  }
  // Same result as AddUnique in a loop, without the quadratic scan.
  std::unordered_set<uint32_t> seen;
  seen.reserve(entries_.size() + other.entries_.size());
  // Ids already present are seen first, so an existing entry keeps its weight, and a later repeat
  // inside other is dropped as well.
  for (uint32_t e : entries_) seen.insert(e & kIdMask);
  for (uint32_t e : other.entries_)
    if (seen.insert(e & kIdMask).second) entries_.push_back(e);
  // Answers other's count even when entries were skipped as repeats.
  return other.Count();
}

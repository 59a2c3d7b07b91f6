// The words of one indexed field and their weights: QXWordTable counts the
// distinct words of a field (no allocation per word once it has grown) and
// gives them in sorted order; QXFieldWeights turns the counts into the 8-bit
// weights stored with each posting.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class QXWordTable {
 public:
  // Starts a new field; the memory stays for the next one.
  void Clear();
  // Counts count occurrences of word.
  void Add(std::string_view word, uint32_t count = 1);
  // Puts the distinct words in byte order; Word and Count then follow that
  // order. (The words are upper case, so this is also their order without
  // regard to case; neighbours share the nodes of the index.)
  void Sort();
  // The distinct words in the order they came, before Sort.
  std::string_view Unsorted(uint32_t i) const {
    const Entry& e = entries_[i];
    return std::string_view(arena_.data() + e.offset, e.length);
  }
  uint32_t UnsortedCount(uint32_t i) const { return entries_[i].count; }

  // N, the number of words counted, and D, the number of distinct ones.
  uint32_t Total() const { return total_; }
  uint32_t Distinct() const { return static_cast<uint32_t>(entries_.size()); }
  std::string_view Word(uint32_t i) const {
    const Entry& e = entries_[order_[i].second];
    return std::string_view(arena_.data() + e.offset, e.length);
  }
  uint32_t Count(uint32_t i) const { return entries_[order_[i].second].count; }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    uint32_t count;
    uint32_t hash;
  };
  void Grow();

  std::vector<char> arena_;
  std::vector<Entry> entries_;
  // Sort keys: the first 8 bytes as a big-endian number, then the index.
  std::vector<std::pair<uint64_t, uint32_t>> order_;
  // Open addressing: entry index + 1 (0 empty), valid only when the slot's
  // stamp is the current field's, so starting a field clears nothing.
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 0;
  uint32_t total_ = 0;
};

// Weighting constants: the number of distinct words (Kut), the number of
// words (Ktc), and the lowest weight stored.
struct QXWeightParams {
  uint32_t Kut = 1;
  uint32_t Ktc = 1;
  uint32_t MinWeight = 1;
};

// The weight of every word of table, in the table's order: a field weight W
// from the numbers of distinct and of all words, each word's share of the
// field relative to the most frequent one, scaled to 255, raised to
// MinWeight; only the low byte of a weight is stored.
void QXFieldWeights(const QXWordTable& table, const QXWeightParams& params, std::vector<uint32_t>& weights);

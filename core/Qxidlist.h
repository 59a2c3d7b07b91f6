// TIDList: a search answer, 32-bit entries of a 24-bit document id with a
// relevance weight (0..255) in the top byte, in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kIdMask = 0x00FFFFFFu;
constexpr uint32_t kMaxDocId = kIdMask;

inline uint32_t MakeIdEntry(uint32_t weight, uint32_t id) { return (weight << 24) | (id & kIdMask); }

class TIDList {
 public:
  TIDList() = default;

  int Count() const { return static_cast<int>(entries_.size()); }
  void Add(uint32_t entry) { entries_.push_back(entry); }
  void Delete(int i);
  void Clear() { entries_.clear(); }
  void Reserve(size_t n) { entries_.reserve(n); }

  // Out-of-range indexes report "TIDList:: Index out of bounds !" and answer 0.
  uint32_t GetEntry(int i) const;
  uint32_t GetID(int i) const { return GetEntry(i) & kIdMask; }
  uint32_t GetWeight(int i) const { return GetEntry(i) >> 24; }
  void PutChecked(int i, uint32_t entry);

  // First entry with the same document id, -1 when none.
  int IndexOf(uint32_t entry) const;
  // Appends unless the document is present (it keeps its first weight).
  int AddUnique(uint32_t entry);
  // AddUnique of every entry of other in order; answers other's Count.
  int AddList(const TIDList& other);

  const std::vector<uint32_t>& Entries() const { return entries_; }
  std::vector<uint32_t>& Entries() { return entries_; }

 private:
  std::vector<uint32_t> entries_;
};

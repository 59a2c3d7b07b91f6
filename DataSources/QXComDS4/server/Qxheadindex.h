// QXHeadIndex: while a block is indexed, the head chunk offset of each word
// and field key seen so far, so a known word goes straight to its head
// instead of down the node tree and along its chain. It only remembers: every
// hit is checked against the head chunk itself, and a word it does not know
// takes the full way. Bounded in size; when full it stops learning.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class QXHeadIndex {
 public:
  // Up to 2^22 slots of 8 bytes (32 MiB), at most half of them used.
  static constexpr uint32_t kMaxSlots = 1u << 22;

  static uint32_t Hash(std::string_view word, uint16_t key) {
    uint64_t h = 1469598103934665603ull ^ key;  // FNV-1a over the key, then the bytes
    for (unsigned char c : word) h = (h ^ c) * 1099511628211ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  void Clear() {
    slots_.clear();
    used_ = 0;
  }

  // Calls check(offset) for each remembered head with the same hash until it
  // answers true, and answers that offset; 0 when none.
  template <class Check>
  uint32_t Find(uint32_t hash, Check&& check) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.offset == 0) return 0;
      if (slot.hash == hash && check(slot.offset)) return slot.offset;
    }
  }

  // Remembers a head (offsets are never 0: the file header comes first).
  void Learn(uint32_t hash, uint32_t offset) {
    if ((used_ + 1) * 2 > slots_.size()) {
      if (slots_.size() >= kMaxSlots) return;
      Grow();
    }
    Put(hash, offset);
    ++used_;
  }

 private:
  struct Slot {
    uint32_t hash;
    uint32_t offset;
  };
  void Put(uint32_t hash, uint32_t offset) {
    const size_t mask = slots_.size() - 1;
    size_t s = hash & mask;
    while (slots_[s].offset != 0) s = (s + 1) & mask;
    slots_[s] = Slot{hash, offset};
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0});
    for (const Slot& o : old)
      if (o.offset != 0) Put(o.hash, o.offset);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// QXHeadIndex: while a block is indexed, the head chunk offset of each word
// and field key seen so far, so a known word goes straight to its head
// instead of down the node tree and along its chain. It only remembers: every
// hit is checked against the head chunk itself, and a word it does not know
// takes the full way. Bounded in size; when full it stops learning.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/largemem.h"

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
    mem_.Free();
    slots_ = nullptr;
    size_ = used_ = 0;
  }

  // Calls check(offset) for each remembered head with the same hash until it
  // answers true, and answers that offset; 0 when none.
  template <class Check>
  uint32_t Find(uint32_t hash, Check&& check) const {
    if (!size_) return 0;
    const size_t mask = size_ - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.offset == 0) return 0;
      if (slot.hash == hash && check(slot.offset)) return slot.offset;
    }
  }

  // The first remembered head with this hash (0 when none), unchecked: for
  // prefetching only.
  uint32_t Peek(uint32_t hash) const {
    if (!size_) return 0;
    const size_t mask = size_ - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.offset == 0 || slot.hash == hash) return slot.offset;
    }
  }
  void Prefetch(uint32_t hash) const {
    if (size_) __builtin_prefetch(&slots_[hash & (size_ - 1)]);
  }

  // Remembers a head (offsets are never 0: the file header comes first).
  void Learn(uint32_t hash, uint32_t offset) {
    if ((used_ + 1) * 2 > size_) {
      if (size_ >= kMaxSlots || !Grow()) return;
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
    const size_t mask = size_ - 1;
    size_t s = hash & mask;
    while (slots_[s].offset != 0) s = (s + 1) & mask;
    slots_[s] = Slot{hash, offset};
  }
  bool Grow() {
    // Slots live in large-page memory: they are read at random.
    const size_t size = size_ ? size_ * 2 : 1024;
    plat::LargeMemory mem;
    if (!mem.Allocate(size * sizeof(Slot))) return false;  // zeroed: every slot empty
    Slot* old = slots_;
    const size_t old_size = size_;
    slots_ = reinterpret_cast<Slot*>(mem.data());
    size_ = size;
    for (size_t i = 0; i < old_size; ++i)
      if (old[i].offset != 0) Put(old[i].hash, old[i].offset);
    mem_ = std::move(mem);
    return true;
  }

  plat::LargeMemory mem_;
  Slot* slots_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

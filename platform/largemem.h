// LargeMemory: a block of zeroed memory taken straight from the OS and, from
// 2 MiB on, backed with large pages where the system allows, for big tables
// read at random (fewer address-translation misses). The OS gives the memory
// as it is first touched, so reserving more than is used costs nothing.
#pragma once

#include <cstddef>

namespace plat {

class LargeMemory {
 public:
  LargeMemory() = default;
  ~LargeMemory() { Free(); }
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;
  LargeMemory(LargeMemory&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  LargeMemory& operator=(LargeMemory&& o) noexcept;

  // Replaces the block with a new one of at least size zero bytes; false
  // (and no block) when the memory cannot be had.
  bool Allocate(size_t size);
  void Free();
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Makes the allocator give blocks of 256 KiB and more a mapping of their own,
// returned to the OS when freed. By itself it raises that threshold each
// time such a block is freed (up to 32 MiB), after which the big buffers of
// documents come from the heap and their memory stays with the process.
// For a program's start, before its threads.
void ReturnLargeBlocksWhenFreed();

}  // namespace plat

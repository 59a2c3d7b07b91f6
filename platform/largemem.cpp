#include "platform/largemem.h"

#include <malloc.h>
#include <sys/mman.h>

namespace plat {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kSmallPage = size_t(64) << 10;  // a multiple of any page size
constexpr int kMappedBlock = 256 << 10;
}  // namespace

void ReturnLargeBlocksWhenFreed() { mallopt(M_MMAP_THRESHOLD, kMappedBlock); }

LargeMemory& LargeMemory::operator=(LargeMemory&& o) noexcept {
  if (this != &o) {
    Free();
    data_ = o.data_;
    size_ = o.size_;
    o.data_ = nullptr;
    o.size_ = 0;
  }
  return *this;
}

bool LargeMemory::Allocate(size_t size) {
  Free();
  if (size == 0) return true;
  // Large pages only for a block of one or more: the first touch of a
  // large page zeroes all of it, which a buffer of a few hundred KiB (a
  // text's piece, read once by a short search) pays for and never uses.
  const bool large = size >= kLargePage;
  const size_t unit = large ? kLargePage : kSmallPage;
  const size_t bytes = (size + unit - 1) & ~(unit - 1);
  if (bytes < size) return false;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  if (large) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(p);
  size_ = bytes;
  return true;
}

void LargeMemory::Free() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace plat

#include "platform/largemem.h"

#include <malloc.h>
#include <sys/mman.h>

namespace plat {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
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
  const size_t bytes = (size + kLargePage - 1) & ~(kLargePage - 1);
  if (bytes < size) return false;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  ::madvise(p, bytes, MADV_HUGEPAGE);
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

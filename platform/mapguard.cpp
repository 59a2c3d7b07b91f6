#include "platform/mapguard.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat::mapguard {

struct Region {
  // 0: the slot is free. A slot is claimed by setting start, then end;
  // let go by clearing end, then start.
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  // 0: no read faulted; else 1 + the offset of the lowest page that did.
  std::atomic<uintptr_t> fault{0};
};

namespace {

// More mappings than the process keeps (plat::RandomFile keeps at most 64
// read-only ones) and than a few connections hold besides.
constexpr size_t kSlots = 256;
Region g_regions[kSlots];
std::atomic<size_t> g_count{0};

struct sigaction g_previous;
std::once_flag g_installed;

uintptr_t PageSize() {
  static const uintptr_t size = [] {
    const long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? static_cast<uintptr_t>(s) : uintptr_t{4096};
  }();
  return size;
}

// Turns [from, end) of a registered mapping into zero pages. Through the
// system call itself: a sanitizer's interceptor of mmap is no place to be
// in a signal handler.
bool ZeroFrom(uintptr_t from, uintptr_t end) {
  const long r = syscall(SYS_mmap, reinterpret_cast<void*>(from), static_cast<size_t>(end - from), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0L);
  return r != -1;
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  const auto addr = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  for (Region& r : g_regions) {
    const uintptr_t start = r.start.load(std::memory_order_acquire);
    const uintptr_t end = r.end.load(std::memory_order_acquire);
    if (start == 0 || end == 0 || addr < start || addr >= end) continue;
    // The lowest page that faulted: its owner asks the file's size about it
    // afterwards (no system call but the remapping here).
    const uintptr_t page = addr & ~(PageSize() - 1);
    const uintptr_t at = (page > start ? page - start : 0) + 1;
    uintptr_t was = r.fault.load(std::memory_order_acquire);
    while ((was == 0 || at < was) && !r.fault.compare_exchange_weak(was, at, std::memory_order_seq_cst)) {
    }
    // The read goes on in zeros, and every later one from that page on.
    if (ZeroFrom(page, end)) return;
    break;
  }
  // Not a read of a registered mapping: whoever handled SIGBUS before does,
  // and the default (or an ignored one, which a fault cannot be) ends the
  // process when the faulting read runs again on return.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGBUS, &dfl, nullptr);
}

void Install() {
  struct sigaction sa {};
  sa.sa_sigaction = &OnBusError;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(SIGBUS, &sa, &g_previous);
}

}  // namespace

Region* Register(const void* start, size_t size) {
  if (!start || size == 0) return nullptr;
  std::call_once(g_installed, Install);
  const auto s = reinterpret_cast<uintptr_t>(start);
  for (Region& r : g_regions) {
    uintptr_t free = 0;
    if (!r.start.compare_exchange_strong(free, s, std::memory_order_acq_rel)) continue;
    r.fault.store(0, std::memory_order_relaxed);
    r.end.store(s + size, std::memory_order_release);
    g_count.fetch_add(1, std::memory_order_relaxed);
    return &r;
  }
  return nullptr;
}

void Unregister(Region* region) {
  if (!region) return;
  region->end.store(0, std::memory_order_release);
  region->start.store(0, std::memory_order_release);
  g_count.fetch_sub(1, std::memory_order_relaxed);
}

bool Faulted(const Region* region) { return region && region->fault.load(std::memory_order_acquire) != 0; }

size_t FaultOffset(const Region* region) {
  const uintptr_t f = region ? region->fault.load(std::memory_order_acquire) : 0;
  return f ? static_cast<size_t>(f - 1) : 0;
}

size_t Registered() { return g_count.load(std::memory_order_relaxed); }

}  // namespace plat::mapguard

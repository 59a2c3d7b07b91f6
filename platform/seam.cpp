#include "platform/seam.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/procshared.h"

namespace plat::seam {

namespace {

enum Kind {
  kOff = 0, kExit = 1, kNoSpace = 2, kIoError = 3, kDeviceFailing = 4, kReadError = 5, kHang = 6,
  kMetaIoError = 7, kStats = 8, kMapReadError = 9
};

struct State {
  std::atomic<int64_t> count{0};
  std::atomic<int64_t> stats{0};  // stat calls (FW_FAULT=stats)
  int64_t at = 0;
  int kind = kOff;
  char read_name[256] = {};  // readeio@NAME, mapeio@NAME
  char only_file[256] = {};  // FW_FAULT_FILE
  int64_t reads_before = 0;  // FW_FAULT_AFTER
  std::atomic<int64_t> reads{0};
  // hang@DIR: the folder, and the listings blocked on it.
  std::string hang_folder;
  std::mutex hang_mu;
  std::condition_variable hang_cv;
  bool released = false;
  int hanging = 0;
};

// The file name part of a path.
const char* BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The program and each plug-in link their own copy of this file; the first
// copy that starts publishes the address of its state in the environment
// (with the process id, so a child started from here never takes it), and
// every copy counts there.
constexpr const char* kStateVar = "FW_FAULT_STATE";
// Never destroyed: a listing may hang in it while the process exits.
State& Own() {
  static State* own = new State;
  return *own;
}
// The state this process counts in; null until the first check and again
// in a child made by fork, which must not count in its parent's state (its
// copy of it). Asking the process id at every check instead would cost a
// system call per file operation. The first check of a copy may come from
// several threads at once (the converting threads' kernels load a plug-in's
// objects on their own threads): one finds the state under g_state_mu and
// publishes it, later checks only load it.
std::atomic<State*> g_state{nullptr};
// Held while a copy finds its state, and across a fork, so that a child
// never starts with it held by a thread it does not have.
std::mutex g_state_mu;

void LockBeforeFork() { g_state_mu.lock(); }
void UnlockInParent() { g_state_mu.unlock(); }
void ForgetStateInChild() {
  g_state.store(nullptr, std::memory_order_relaxed);
  g_state_mu.unlock();
}
// Registered with this copy of the file (a plug-in's handlers go when the
// plug-in is unloaded).
[[maybe_unused]] const int g_atfork = pthread_atfork(&LockBeforeFork, &UnlockInParent, &ForgetStateInChild);

void Parse(State* s) {
  s->count = 0;
  s->stats = 0;
  s->at = 0;
  s->kind = kOff;
  s->read_name[0] = '\0';
  s->only_file[0] = '\0';
  s->reads = 0;
  s->reads_before = 0;
  if (const char* after = std::getenv("FW_FAULT_AFTER")) s->reads_before = std::strtoll(after, nullptr, 10);
  if (const char* only = std::getenv("FW_FAULT_FILE"); only && std::strlen(only) < sizeof s->only_file)
    std::strcpy(s->only_file, only);
  s->hang_folder.clear();
  {
    std::lock_guard<std::mutex> lock(s->hang_mu);
    s->released = false;
  }
  const char* fault = std::getenv("FW_FAULT");
  if (!fault || !*fault) return;
  if (std::strcmp(fault, "stats") == 0) {
    s->kind = kStats;
    return;
  }
  const char* at = std::strchr(fault, '@');
  if (!at) return;
  const std::string word(fault, static_cast<size_t>(at - fault));
  if (word == "hang") {
    if (at[1] != '/') return;
    s->hang_folder = WithoutTrailingSeparators(at + 1);
    s->kind = kHang;
    return;
  }
  if (word == "readeio" || word == "mapeio") {
    const size_t n = std::strlen(at + 1);
    if (n == 0 || n >= sizeof s->read_name || std::strchr(at + 1, '/')) return;
    std::memcpy(s->read_name, at + 1, n + 1);
    s->kind = word == "readeio" ? kReadError : kMapReadError;
    return;
  }
  char* end = nullptr;
  const long long n = std::strtoll(at + 1, &end, 10);
  if (!end || *end != '\0' || n <= 0) return;
  if (word == "exit") s->kind = kExit;
  else if (word == "enospc") s->kind = kNoSpace;
  else if (word == "eio") s->kind = kIoError;
  else if (word == "eioall") s->kind = kDeviceFailing;
  else if (word == "eiometa") s->kind = kMetaIoError;
  else return;
  s->at = n;
}

State* Shared() {
  if (State* s = g_state.load(std::memory_order_acquire)) return s;
  std::lock_guard<std::mutex> lock(g_state_mu);
  if (State* s = g_state.load(std::memory_order_relaxed)) return s;
  if (State* s = static_cast<State*>(plat::procshared::Published(kStateVar))) {
    g_state.store(s, std::memory_order_release);
    return s;
  }
  State* own = &Own();
  Parse(own);
  plat::procshared::Publish(kStateVar, own);
  g_state.store(own, std::memory_order_release);
  return own;
}

}  // namespace

bool Armed() {
  const int kind = Shared()->kind;
  return kind != kOff && kind != kStats;
}

namespace {
int Counted(State* s, Op op);
}  // namespace

int Check(Op op, const std::string& path) {
  State* s = Shared();
  if (s->only_file[0] && std::strcmp(BaseName(path), s->only_file) != 0) return 0;
  return Counted(s, op);
}

int Check(Op op) {
  State* s = Shared();
  // With FW_FAULT_FILE only the named file's operations count.
  return s->only_file[0] ? 0 : Counted(s, op);
}

namespace {

int Counted(State* s, Op op) {
  if (s->kind == kOff || s->kind == kReadError || s->kind == kMapReadError || s->kind == kStats) return 0;
  // A process that ends leaves the same files just before a sync as just
  // after the write before it: syncs are no stop points of their own.
  if (s->kind == kExit && op == Op::Sync) return 0;
  // Renames and removals are counted on their own.
  if (s->kind == kMetaIoError && op != Op::Meta) return 0;
  const int64_t n = ++s->count;
  switch (s->kind) {
    case kExit:
      if (n == s->at) _exit(kExitCode);
      return 0;
    case kNoSpace:
      return n >= s->at && (op == Op::Extend || op == Op::Allocate) ? ENOSPC : 0;
    case kIoError:
      return n == s->at ? EIO : 0;
    case kDeviceFailing:
      return n >= s->at ? EIO : 0;
    case kMetaIoError:
      return n == s->at ? EIO : 0;
    default:
      return 0;
  }
}

}  // namespace

bool ReadFaulted(const std::string& path) {
  const State* s = Shared();
  return s->kind == kReadError && std::strcmp(BaseName(path), s->read_name) == 0;
}

bool MapFaulted(const std::string& path) {
  const State* s = Shared();
  return s->kind == kMapReadError && std::strcmp(BaseName(path), s->read_name) == 0;
}

bool ReadFails(const std::string& path) {
  if (!ReadFaulted(path)) return false;
  State* s = Shared();
  return ++s->reads > s->reads_before;
}

void Reload() { Parse(Shared()); }

int64_t Count() { return Shared()->count.load(); }

void CountStat() {
  State* s = Shared();
  if (s->kind == kStats) s->stats.fetch_add(1, std::memory_order_relaxed);
}

int64_t StatCalls() { return Shared()->stats.load(); }

bool Hangs(const std::string& folder) {
  State* s = Shared();
  return s->kind == kHang && WithoutTrailingSeparators(folder) == s->hang_folder;
}

void HangIfAsked(const std::string& folder) {
  if (!Hangs(folder)) return;
  State* s = Shared();
  std::fprintf(stderr, "fault seam: the listing of %s hangs\n", s->hang_folder.c_str());
  std::unique_lock<std::mutex> lock(s->hang_mu);
  ++s->hanging;
  s->hang_cv.wait_for(lock, std::chrono::milliseconds(kHangMs), [s] { return s->released; });
  --s->hanging;
}

void ReleaseHangs() {
  State* s = Shared();
  {
    std::lock_guard<std::mutex> lock(s->hang_mu);
    s->released = true;
  }
  s->hang_cv.notify_all();
}

int Hanging() {
  State* s = Shared();
  std::lock_guard<std::mutex> lock(s->hang_mu);
  return s->hanging;
}

}  // namespace plat::seam

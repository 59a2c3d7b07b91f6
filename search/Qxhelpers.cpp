#include "search/Qxhelpers.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The threads wait for a new job (a higher generation); those whose index
// is below the job's helper count run it, then count themselves done.
class Pool {
 public:
  // Grows to n threads; answers how many there are.
  size_t Grow(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    while (threads_ < n) {
      try {
        std::thread(&Pool::Loop, this, threads_).detach();
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
      ++threads_;
    }
    return threads_;
  }

  void Start(size_t helpers, const std::function<void(size_t)>* job) {
    std::lock_guard<std::mutex> lock(mu_);
    job_ = job;
    helpers_ = helpers;
    done_ = 0;
    ++generation_;
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    finished_.wait(lock, [&] { return done_ == helpers_; });
    job_ = nullptr;
  }

  std::mutex busy;  // held by the caller whose job runs

 private:
  void Loop(size_t index) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(size_t)>* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (index >= helpers_) continue;
        job = job_;
      }
      (*job)(index);
      std::lock_guard<std::mutex> lock(mu_);
      if (++done_ == helpers_) finished_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_, finished_;
  size_t threads_ = 0;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t helpers_ = 0;
  size_t done_ = 0;
  uint64_t generation_ = 0;
};

// Never destroyed: its threads wait until the process ends. A child made by
// fork has none of them, so it makes a pool of its own.
Pool& ThePool() {
  static std::mutex mu;
  static Pool* pool = nullptr;
  static pid_t owner = 0;
  std::lock_guard<std::mutex> lock(mu);
  if (!pool || owner != getpid()) {
    pool = new Pool();
    owner = getpid();
  }
  return *pool;
}

}  // namespace

size_t QXHelperThreads::Run(size_t helpers, const std::function<void(size_t)>& job, const std::function<void()>& own) {
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> busy(pool.busy, std::try_to_lock);
  if (!busy.owns_lock()) helpers = 0;
  if (helpers > 0) helpers = std::min(helpers, pool.Grow(helpers));
  if (helpers > 0) pool.Start(helpers, &job);
  try {
    own();
  } catch (...) {
    if (helpers > 0) pool.Wait();  // the job reads what the caller holds
    throw;
  }
  if (helpers > 0) pool.Wait();
  return helpers;
}

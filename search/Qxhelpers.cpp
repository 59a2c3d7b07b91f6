/*
 * Keeps a process-wide pool of detached helper threads and the work-sharing queue that runs on it.
 * Run takes the pool's busy mutex without waiting, grows the pool, publishes the job under a new
 * generation, runs the caller's own part, then waits until every chosen helper has counted itself
 * done. QXWorkQueue hands out items through an atomic counter, ends early on a stop or failure,
 * keeps the first exception, and bounds the cost held at once under its mutex.
 */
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
    // Threads are only ever added; a thread that cannot be created stops the growth, and Run uses
    // fewer helpers.
    while (threads_ < n) {
      try {
        // Each thread keeps its index for life, and that index decides whether it takes part in a
        // given job.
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
    // done_ is reset under the same lock that bumps the generation, so no count left from the
    // previous job can end Wait early.
    ++generation_;
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // Waits for exactly helpers_ completions, because job_ points at the caller's function and is
    // valid only until Run returns.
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
        // A thread outside the helper count still records the generation as seen, so it skips this
        // job once and waits for the next.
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
  // A caller that finds another job running does not wait; helpers becomes 0, and only own() runs.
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

bool QXWorkQueue::Next(size_t& item) {
  if (Stopped()) return false;
  // fetch_add hands each index to exactly one thread; past count_ the counter keeps rising, which
  // Taken caps with min.
  const size_t k = next_.fetch_add(1);
  if (k >= count_) return false;
  item = k;
  return true;
}

size_t QXWorkQueue::Taken() const { return std::min(next_.load(), count_); }

void QXWorkQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  freed_.notify_all();
}

bool QXWorkQueue::Stopped() const {
  // Relaxed loads are enough here: a stop seen late only lets a thread take an item or two more.
  return stop_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed) ||
         (stop_also_ && stop_also_->load(std::memory_order_relaxed));
}

void QXWorkQueue::Fail() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only the first exception is kept; later failures still set failed_ but are dropped.
    if (!failure_) failure_ = std::current_exception();
    failed_ = true;
  }
  freed_.notify_all();
}

void QXWorkQueue::RethrowFailure() const {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mu_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void QXWorkQueue::SetBudget(uint64_t budget, std::chrono::milliseconds poll) {
  std::lock_guard<std::mutex> lock(mu_);
  budgeted_ = true;
  budget_ = budget;
  poll_ = poll;
}

bool QXWorkQueue::Take(uint64_t cost, const std::function<void()>& while_waiting) {
  std::unique_lock<std::mutex> lock(mu_);
  // A thread waits only while others hold cost, so an item larger than the budget still runs,
  // alone. Example: with budget 100, held 60 and cost 50, the thread waits until held falls to 50
  // or less.
  while (budgeted_ && !Stopped() && held_ > 0 && held_ + cost > budget_) {
    if (while_waiting) {
      lock.unlock();
      // The lock is released around while_waiting so that other threads can Give in the meantime.
      while_waiting();
      lock.lock();
    }
    // A timed wait, because the caller's stop_also flag is set without a notify and must still be
    // noticed.
    freed_.wait_for(lock, poll_);
  }
  // Returns false without holding cost, so the caller must not Give for it.
  if (Stopped()) return false;
  held_ += cost;
  return true;
}

void QXWorkQueue::Give(uint64_t cost) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ -= cost;
  }
  freed_.notify_all();
}

size_t QXWorkQueue::Run(size_t helpers, const std::function<void(size_t)>& helper, const std::function<void()>& own) {
  // Exceptions from own() and helper(i) become Fail, so none escapes Run or a helper thread; the
  // caller checks RethrowFailure afterwards.
  const auto guarded_own = [&] {
    try {
      own();
    } catch (...) {
      Fail();
    }
  };
  // With no helpers the pool is never touched.
  if (helpers == 0) {
    guarded_own();
    return 0;
  }
  return QXHelperThreads::Run(
      helpers,
      [&](size_t i) {
        try {
          helper(i);
        } catch (...) {
          Fail();
        }
      },
      guarded_own);
}

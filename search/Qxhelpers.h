// QXHelperThreads: threads kept for the life of the process that help a
// search with work it splits (the phrase check of many stored texts), so a
// search does not start and end threads of its own each time. One job runs
// at a time; a caller that finds the threads busy (another search on
// another thread) does its work alone.
//
// QXWorkQueue: the list of items such a job shares out, taken one at a time
// by the calling thread and the helpers until none is left, the work is
// stopped or a thread fails; used by the phrase check of a search
// (QXDataModule::CheckPhraseTexts) and by the phrase filters' build
// (phrasefilter::Build).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

class QXHelperThreads {
 public:
  // Runs job(i) on `helpers` threads (i = 0 .. helpers - 1) while own()
  // runs on the calling thread, and returns when all have returned. With
  // the threads busy, or none to be had, only own() runs: the job's
  // helpers are asked for nothing. Answers how many helpers ran the job.
  static size_t Run(size_t helpers, const std::function<void(size_t)>& job, const std::function<void()>& own);
};

// Items 0 .. count - 1, handed out in that order to whichever thread asks
// next. Each item's result goes to a slot of the caller's own (a vector as
// long as the list) that only the thread holding the item writes and the
// caller reads once Run has returned: the results stand in the list's
// order whatever thread made them, and an item never handed out (the work
// stopped) keeps what its slot held.
//
// The work ends early on Stop, on the caller's own stop flag, or on a
// failure (Fail, or an exception out of a thread's work): no item is handed
// out after it, the items in hand are finished, and the first exception is
// kept for the caller (RethrowFailure).
//
// A budget, where set, bounds what the items in hand hold together (bytes
// of memory, say): Take waits until an item's cost fits, Give returns it.
class QXWorkQueue {
 public:
  // stop_also: a flag of the caller's that ends the work too when set (the
  // index run's stop), or null.
  explicit QXWorkQueue(size_t count, const std::atomic<bool>* stop_also = nullptr)
      : count_(count), stop_also_(stop_also) {}
  QXWorkQueue(const QXWorkQueue&) = delete;
  QXWorkQueue& operator=(const QXWorkQueue&) = delete;

  size_t Count() const { return count_; }
  // The next item for the asking thread; false once every item is handed
  // out, or the work has ended early.
  bool Next(size_t& item);
  // How many items were handed out (the others were never begun), and how
  // many are left.
  size_t Taken() const;
  size_t Left() const { return count_ - Taken(); }
  // The thread holding an item counts it finished (progress for the
  // caller); how many are.
  void Finished() { finished_.fetch_add(1, std::memory_order_relaxed); }
  size_t FinishedCount() const { return finished_.load(); }

  // Ends the work early (the caller's stop: from any thread).
  void Stop();
  // Stop, a failure or the caller's flag ended the work.
  bool Stopped() const;
  // A thread's failure ends the work for all; called while an exception is
  // handled, the first such is kept.
  void Fail();
  bool Failed() const { return failed_.load(); }
  // Throws the exception Fail kept, if any.
  void RethrowFailure() const;

  // The items in hand may hold at most `budget` together (one item larger
  // than the budget is held alone); a thread waiting for room looks at the
  // stop every poll.
  void SetBudget(uint64_t budget, std::chrono::milliseconds poll);
  // Waits until cost fits in the budget and holds it; false (nothing held)
  // when the work ended meanwhile. while_waiting (the calling thread's: it
  // lets window messages run), if given, runs before each poll's wait.
  bool Take(uint64_t cost, const std::function<void()>& while_waiting = nullptr);
  // Gives back what Take held.
  void Give(uint64_t cost);

  // Runs helper(i) on up to `helpers` of the process's helper threads (i =
  // 0 .. helpers - 1) and own() on the calling thread
  // (QXHelperThreads::Run), and returns when all have returned; with no
  // helpers, own() alone. An exception out of either is Fail. Answers how
  // many helpers ran.
  size_t Run(size_t helpers, const std::function<void(size_t)>& helper, const std::function<void()>& own);

 private:
  const size_t count_;
  const std::atomic<bool>* const stop_also_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> finished_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex mu_;
  std::exception_ptr failure_;  // under mu_
  std::condition_variable freed_;
  bool budgeted_ = false;
  uint64_t budget_ = 0;
  std::chrono::milliseconds poll_{0};
  uint64_t held_ = 0;  // under mu_
};

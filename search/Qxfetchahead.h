// QXFetchAhead: the documents of an index run converted ahead of the thread
// that stores them. A few threads, each with a kernel of its own (so its
// converters are objects of its own, never called from two threads), fetch
// the run's documents (thread t the t-th of every n) and keep each until it
// is taken, at most ahead_bytes of converted text beyond the next ones; the
// storing thread takes them in the list's order. Converting and storing
// then overlap instead of taking turns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QXDataSet;
class QXKernel;

// The bytes of converted text a set holds (its records' names and values).
int64_t AnswerBytes(const QXDataSet* set);

// The threads of work done ahead of the thread that makes them, each with a
// kernel of its own connected to "Kernel". The kernels are made on the
// caller's thread (making one sets the process's installation paths); their
// long calls are given up once Stopped(), and never let messages run: these
// are not the program's threads.
class QXAheadWorkers {
 public:
  struct Worker {
    std::unique_ptr<QXKernel> kernel;
    int connection = 0;
    std::thread thread;
  };
  // stopping(): the caller's own reason to stop (the run's), besides Stop.
  QXAheadWorkers(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads,
                 std::function<bool()> stopping);
  // Joins the threads (Stop tells them to end), then disconnects and drops
  // the kernels.
  ~QXAheadWorkers() { End(); }
  QXAheadWorkers(const QXAheadWorkers&) = delete;
  QXAheadWorkers& operator=(const QXAheadWorkers&) = delete;
  // Runs run(t) on the t-th worker's thread, for each.
  void Start(const std::function<void(size_t)>& run);
  // Tells the threads to end (under mu, so that one waiting on cv for its
  // condition sees it), wakes them and joins them.
  void Stop(std::mutex& mu, std::condition_variable& cv);
  // Stop was called (read under the mutex given to it), or stopping().
  bool StopAsked() const { return stop_.load(); }
  bool Stopped() const { return stop_.load() || stopping_(); }
  // Waits on cv (lock held) until there(), running idle() without the lock
  // after each poll_ms spent waiting: the caller's messages run meanwhile.
  static void WaitIdling(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int poll_ms,
                         const std::function<bool()>& there, const std::function<void()>& idle);
  size_t Count() const { return workers_.size(); }
  Worker& operator[](size_t t) { return *workers_[t]; }

 private:
  void End();
  std::function<bool()> stopping_;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
};

class QXFetchAhead {
 public:
  struct Fetched {
    QXDataSet* Set = nullptr;  // the caller's own (QXKernel::DetachAnswer); null: not fetched
    int32_t Ms = 0;            // how long fetching it took
    int64_t Bytes = 0;         // AnswerBytes(Set)
  };
  // make_kernel(): a kernel for one fetching thread. fetch(kernel,
  // connection, i): the answer of document i, a handle of that kernel's
  // (null when it could not be fetched); it runs on a fetching thread.
  // stopping(): true when the run is to stop (a long conversion is given up
  // then).
  using FetchFn = std::function<QXDataSet*(QXKernel& kernel, int connection, size_t index)>;
  QXFetchAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads, size_t count,
               int64_t ahead_bytes, FetchFn fetch, std::function<bool()> stopping);
  // Stops fetching (a conversion under way is given up at its next poll),
  // frees what was not taken; the fetching kernels go last.
  ~QXFetchAhead();
  QXFetchAhead(const QXFetchAhead&) = delete;
  QXFetchAhead& operator=(const QXFetchAhead&) = delete;

  // False when no fetching kernel could be connected: nothing is fetched,
  // the caller fetches itself.
  bool Started() const { return workers_.Count() > 0; }
  // Document i, which must be the next one not taken (0, 1, ...): waits for
  // it, running idle() on the caller's thread after each poll_ms spent
  // waiting. Nothing when fetching stopped before it (stopping(), or i is
  // not the next one).
  std::optional<Fetched> Take(size_t index, int poll_ms, const std::function<void()>& idle);

 private:
  void Run(size_t t);

  const size_t count_;
  const int64_t ahead_bytes_;
  FetchFn fetch_;

  std::mutex mu_;
  std::condition_variable ready_;   // a document was fetched
  std::condition_variable room_;    // one was taken, or stop
  std::map<size_t, Fetched> kept_;  // fetched, not taken
  std::vector<char> finished_;      // per thread: fetched all it will
  size_t next_ = 0;                 // the next index to be taken
  int64_t kept_bytes_ = 0;
  QXAheadWorkers workers_;          // last: its threads use the members above
};

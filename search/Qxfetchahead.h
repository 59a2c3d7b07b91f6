// QXFetchAhead: the documents of an index run converted ahead of the thread
// that stores them. A few threads, each with a kernel of its own (so its
// converters are objects of its own, never called from two threads), fetch
// the run's documents (thread t the t-th of every n) and keep each until it
// is taken, at most ahead_bytes of converted text beyond the next ones; the
// storing thread takes them in the list's order. Converting and storing
// then overlap instead of taking turns.
#pragma once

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
  bool Started() const { return !fetchers_.empty(); }
  // Document i, which must be the next one not taken (0, 1, ...): waits for
  // it, running idle() on the caller's thread after each poll_ms spent
  // waiting. Nothing when fetching stopped before it (stopping(), or i is
  // not the next one).
  std::optional<Fetched> Take(size_t index, int poll_ms, const std::function<void()>& idle);

 private:
  struct Fetcher {
    std::unique_ptr<QXKernel> kernel;
    int connection = 0;
    bool finished = false;  // fetched all it will
    std::thread thread;
  };
  void Run(size_t t);
  bool Stopped();

  const size_t count_;
  const int64_t ahead_bytes_;
  FetchFn fetch_;
  std::function<bool()> stopping_;
  std::vector<std::unique_ptr<Fetcher>> fetchers_;

  std::mutex mu_;
  std::condition_variable ready_;   // a document was fetched
  std::condition_variable room_;    // one was taken, or stop
  std::map<size_t, Fetched> kept_;  // fetched, not taken
  size_t next_ = 0;                 // the next index to be taken
  int64_t kept_bytes_ = 0;
  bool stop_ = false;
};

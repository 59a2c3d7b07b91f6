// QXListAhead: the listings of a first walk's containers (the parts of
// message files) made ahead on a few threads while the walk goes on. Each
// thread has a kernel of its own (so its container sources are objects of
// their own); a listing asked for is made in the order asked and kept,
// detached from its kernel, until the walk takes it. A listing that failed
// is answered as none, and the walk lists that container itself (so that
// the source it asks why knows).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "search/Qxfetchahead.h"

class QXDataSet;
class QXKernel;

class QXListAhead {
 public:
  // list(kernel, connection, source, types, title): the listing, a handle
  // of that kernel's (null when it failed); it runs on a listing thread.
  // stopping(): true when the walk is to stop.
  using ListFn = std::function<QXDataSet*(QXKernel&, int, const std::string& source, const std::string& types,
                                          const std::string& title)>;
  QXListAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads, ListFn list,
              std::function<bool()> stopping);
  // Stops (a listing under way is given up at its next poll), frees what
  // was not taken; the kernels go last.
  ~QXListAhead();
  QXListAhead(const QXListAhead&) = delete;
  QXListAhead& operator=(const QXListAhead&) = delete;

  bool Started() const { return workers_.Count() > 0; }
  // Asks for a listing (nothing when it was asked for already).
  void Ask(const std::string& source, const std::string& types, const std::string& title);
  // The listing asked for: waits for it, running idle() on the caller's
  // thread after each poll_ms spent waiting; the set (the caller's own,
  // QXKernel::DetachAnswer) or null when it failed. Nothing when it was not
  // asked for, or the threads stopped before it.
  std::optional<QXDataSet*> Take(const std::string& source, const std::string& types, const std::string& title,
                                 int poll_ms, const std::function<void()>& idle);

 private:
  struct Item {
    std::string source, types, title;
    bool done = false;
    QXDataSet* set = nullptr;
  };
  using Key = std::string;
  static Key KeyOf(const std::string& source, const std::string& types, const std::string& title);
  void Run(size_t t);

  ListFn list_;

  std::mutex mu_;
  std::condition_variable asked_;  // a listing was asked for, or stop
  std::condition_variable ready_;  // a listing was made
  std::map<Key, Item> items_;      // asked for, not taken
  std::deque<Key> queue_;          // asked for, not begun
  size_t running_ = 0;             // threads still running
  QXAheadWorkers workers_;         // last: its threads use the members above
};

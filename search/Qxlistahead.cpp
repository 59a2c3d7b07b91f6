/*
 * Makes listings ahead of need on worker threads, each with its own kernel and connection. Ask
 * records an item under a combined key and queues it. A thread in Run takes queued keys in order,
 * calls the listing function outside the lock, and stores the detached set as done. Take waits on
 * ready_ until the item is done or every thread has ended, then removes it and hands over its set.
 * The destructor stops the threads and deletes any set never taken.
 */
#include "search/Qxlistahead.h"

#include <utility>

#include "core/Qxdataset.h"
#include "core/Qxkernel.h"

QXListAhead::QXListAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads, ListFn list,
                         std::function<bool()> stopping)
    : list_(std::move(list)), workers_(make_kernel, threads, std::move(stopping)) {
  // running_ is set before Start, so Take never sees zero running threads before any of them has
  // begun.
  running_ = workers_.Count();
  workers_.Start([this](size_t t) { Run(t); });
}

QXListAhead::~QXListAhead() {
  workers_.Stop(mu_, asked_);
  for (auto& [key, item] : items_) delete item.set;
  items_.clear();
}

QXListAhead::Key QXListAhead::KeyOf(const std::string& source, const std::string& types, const std::string& title) {
  Key k = source;
  // NUL separators keep ("ab","c") and ("a","bc") as distinct keys.
  k.push_back('\0');
  k += types;
  k.push_back('\0');
  k += title;
  return k;
}

void QXListAhead::Ask(const std::string& source, const std::string& types, const std::string& title) {
  // With no threads, nothing is recorded, so Take later returns nullopt and the caller lists the
  // container itself.
  if (workers_.Count() == 0) return;
  Key key = KeyOf(source, types, title);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (workers_.StopAsked() || items_.count(key)) return;
    items_.emplace(key, Item{source, types, title});
    queue_.push_back(std::move(key));
  }
  asked_.notify_one();
}

void QXListAhead::Run(size_t t) {
  QXAheadWorkers::Worker& me = workers_[t];
  for (;;) {
    Key key;
    Item job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      asked_.wait(lock, [&] { return workers_.StopAsked() || !queue_.empty(); });
      if (workers_.StopAsked()) break;
      key = std::move(queue_.front());
      queue_.pop_front();
      const Item& item = items_.at(key);
      job.source = item.source;
      job.types = item.types;
      job.title = item.title;
    }
    QXDataSet* set = nullptr;
    // When Stopped() is true the item is still marked done, with a null set, so Take does not keep
    // waiting for it.
    if (!workers_.Stopped())
      if (QXDataSet* s = list_(*me.kernel, me.connection, job.source, job.types, job.title))
        set = me.kernel->DetachAnswer(s->ID);
    {
      std::lock_guard<std::mutex> lock(mu_);
      Item& item = items_.at(key);
      item.done = true;
      item.set = set;
    }
    ready_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    --running_;
  }
  ready_.notify_all();
}

std::optional<QXDataSet*> QXListAhead::Take(const std::string& source, const std::string& types,
                                            const std::string& title, int poll_ms,
                                            const std::function<void()>& idle) {
  const Key key = KeyOf(source, types, title);
  std::unique_lock<std::mutex> lock(mu_);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  // Asked for and not begun: nobody will make it once the threads ended.
  QXAheadWorkers::WaitIdling(
      lock, ready_, poll_ms,
      [&] {
        it = items_.find(key);
        return it == items_.end() || it->second.done || running_ == 0;
      },
      idle);
  // Still not done means the threads ended before it began.
  if (it == items_.end() || !it->second.done) return std::nullopt;
  QXDataSet* set = it->second.set;
  // Erasing passes ownership of set to the caller; the destructor deletes only what remains.
  items_.erase(it);
  return set;
}

#include "search/Qxlistahead.h"

#include <chrono>
#include <utility>

#include "core/Qxdataset.h"
#include "core/Qxkernel.h"
#include "core/Qxstatus.h"

QXListAhead::QXListAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads, ListFn list,
                         std::function<bool()> stopping)
    : list_(std::move(list)), stopping_(std::move(stopping)) {
  // The kernels are made on the caller's thread.
  for (int t = 0; t < threads; ++t) {
    auto l = std::make_unique<Lister>();
    l->kernel = make_kernel();
    if (!l->kernel) break;
    l->kernel->SetProgressCallback(
        [this](int32_t, int32_t, int32_t, int32_t) { return Stopped() ? QR_IDLE_STOP : 1; });
    l->connection = l->kernel->Connect("Kernel");
    if (!l->connection) break;
    listers_.push_back(std::move(l));
  }
  running_ = listers_.size();
  for (size_t t = 0; t < listers_.size(); ++t) listers_[t]->thread = std::thread([this, t] { Run(t); });
}

QXListAhead::~QXListAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  asked_.notify_all();
  for (auto& l : listers_)
    if (l->thread.joinable()) l->thread.join();
  for (auto& [key, item] : items_) delete item.set;
  items_.clear();
  for (auto& l : listers_) {
    if (l->connection) l->kernel->Disconnect(l->connection);
    l->kernel.reset();
  }
}

QXListAhead::Key QXListAhead::KeyOf(const std::string& source, const std::string& types, const std::string& title) {
  Key k = source;
  k.push_back('\0');
  k += types;
  k.push_back('\0');
  k += title;
  return k;
}

bool QXListAhead::Stopped() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return true;
  }
  return stopping_();
}

void QXListAhead::Ask(const std::string& source, const std::string& types, const std::string& title) {
  if (listers_.empty()) return;
  Key key = KeyOf(source, types, title);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_ || items_.count(key)) return;
    items_.emplace(key, Item{source, types, title});
    queue_.push_back(std::move(key));
  }
  asked_.notify_one();
}

void QXListAhead::Run(size_t t) {
  Lister& me = *listers_[t];
  for (;;) {
    Key key;
    Item job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      asked_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      key = std::move(queue_.front());
      queue_.pop_front();
      const Item& item = items_.at(key);
      job.source = item.source;
      job.types = item.types;
      job.title = item.title;
    }
    QXDataSet* set = nullptr;
    if (!stopping_())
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
  auto there = [&] {
    it = items_.find(key);
    return it == items_.end() || it->second.done || running_ == 0;
  };
  while (!there()) {
    if (ready_.wait_for(lock, std::chrono::milliseconds(poll_ms), there)) break;
    if (idle) {
      lock.unlock();
      idle();
      lock.lock();
    }
  }
  if (it == items_.end() || !it->second.done) return std::nullopt;
  QXDataSet* set = it->second.set;
  items_.erase(it);
  return set;
}

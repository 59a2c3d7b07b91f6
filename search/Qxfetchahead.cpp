#include "search/Qxfetchahead.h"

#include <chrono>
#include <utility>

#include "core/Qxdataset.h"
#include "core/Qxkernel.h"
#include "core/Qxstatus.h"

int64_t AnswerBytes(const QXDataSet* set) {
  int64_t n = 0;
  for (int i = 0; set && set->RData && i < set->RData->Count(); ++i)
    if (const QXRecString* r = set->RData->Items(i)) n += static_cast<int64_t>(r->Value.size() + r->Name.size());
  return n;
}

QXFetchAhead::QXFetchAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads,
                           size_t count, int64_t ahead_bytes, FetchFn fetch, std::function<bool()> stopping)
    : count_(count), ahead_bytes_(ahead_bytes), fetch_(std::move(fetch)), stopping_(std::move(stopping)) {
  // The kernels are made here, on the caller's thread (making one sets the
  // process's installation paths).
  for (int t = 0; t < threads; ++t) {
    auto f = std::make_unique<Fetcher>();
    f->kernel = make_kernel();
    if (!f->kernel) break;
    // Their converters' long calls are given up when the run stops, and
    // never let messages run: these are not the program's threads.
    f->kernel->SetProgressCallback(
        [this](int32_t, int32_t, int32_t, int32_t) { return Stopped() ? QR_IDLE_STOP : 1; });
    f->connection = f->kernel->Connect("Kernel");
    if (!f->connection) break;
    fetchers_.push_back(std::move(f));
  }
  for (size_t t = 0; t < fetchers_.size(); ++t) fetchers_[t]->thread = std::thread([this, t] { Run(t); });
}

QXFetchAhead::~QXFetchAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  room_.notify_all();
  for (auto& f : fetchers_)
    if (f->thread.joinable()) f->thread.join();
  for (auto& [i, f] : kept_) delete f.Set;
  kept_.clear();
  for (auto& f : fetchers_) {
    if (f->connection) f->kernel->Disconnect(f->connection);
    f->kernel.reset();
  }
}

bool QXFetchAhead::Stopped() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stop_) return true;
  }
  return stopping_();
}

void QXFetchAhead::Run(size_t t) {
  Fetcher& me = *fetchers_[t];
  const size_t n = fetchers_.size();
  for (size_t i = t; i < count_; i += n) {
    {
      // Each thread may fetch one of the next n to be taken; beyond them it
      // waits while what is kept holds ahead_bytes.
      std::unique_lock<std::mutex> lock(mu_);
      room_.wait(lock, [&] { return stop_ || i < next_ + n || kept_bytes_ < ahead_bytes_; });
      if (stop_) break;
    }
    if (stopping_()) break;
    Fetched f;
    const int32_t t0 = TickCount();
    if (QXDataSet* set = fetch_(*me.kernel, me.connection, i)) f.Set = me.kernel->DetachAnswer(set->ID);
    f.Ms = TickCount() - t0;
    f.Bytes = AnswerBytes(f.Set);
    {
      std::lock_guard<std::mutex> lock(mu_);
      kept_.emplace(i, f);
      kept_bytes_ += f.Bytes;
    }
    ready_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    me.finished = true;
  }
  ready_.notify_all();
}

std::optional<QXFetchAhead::Fetched> QXFetchAhead::Take(size_t index, int poll_ms,
                                                        const std::function<void()>& idle) {
  if (fetchers_.empty()) return std::nullopt;
  const Fetcher& owner = *fetchers_[index % fetchers_.size()];
  std::unique_lock<std::mutex> lock(mu_);
  if (index != next_) return std::nullopt;
  auto there = [&] { return kept_.count(index) != 0 || owner.finished; };
  while (!there()) {
    if (ready_.wait_for(lock, std::chrono::milliseconds(poll_ms), there)) break;
    if (idle) {
      lock.unlock();
      idle();
      lock.lock();
    }
  }
  auto it = kept_.find(index);
  if (it == kept_.end()) return std::nullopt;  // its thread stopped first
  Fetched f = it->second;
  kept_.erase(it);
  ++next_;
  kept_bytes_ -= f.Bytes;
  lock.unlock();
  room_.notify_all();
  return f;
}

/*
 * Runs worker threads that each own a kernel and a connection, and on top of them hands out
 * fetched documents in order. Thread t of n fetches indices t, t+n, t+2n and so on, storing each
 * result in kept_ under mu_ and signalling ready_. Take removes only index next_, advances it and
 * signals room_, which releases threads held back by the byte budget.
 */
#include "search/Qxfetchahead.h"

#include <chrono>
#include <utility>

#include "core/Qxdataset.h"
#include "core/Qxkernel.h"
#include "core/Qxstatus.h"

// A null set or null RData counts as 0 bytes.
int64_t AnswerBytes(const QXDataSet* set) {
  int64_t n = 0;
  for (int i = 0; set && set->RData && i < set->RData->Count(); ++i)
    if (const QXRecString* r = set->RData->Items(i)) n += static_cast<int64_t>(r->Value.size() + r->Name.size());
  return n;
}

QXAheadWorkers::QXAheadWorkers(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads,
                               std::function<bool()> stopping)
    : stopping_(std::move(stopping)) {
  for (int t = 0; t < threads; ++t) {
    auto w = std::make_unique<Worker>();
    w->kernel = make_kernel();
    // Creation stops at the first kernel that cannot be made or connected, so there may be fewer
    // workers than asked, even none.
    if (!w->kernel) break;
    w->kernel->SetProgressCallback(
        [this](int32_t, int32_t, int32_t, int32_t) { return Stopped() ? QR_IDLE_STOP : 1; });
    w->connection = w->kernel->Connect("Kernel");
    if (!w->connection) break;
    workers_.push_back(std::move(w));
  }
}

void QXAheadWorkers::Start(const std::function<void(size_t)>& run) {
  for (size_t t = 0; t < workers_.size(); ++t) workers_[t]->thread = std::thread([run, t] { run(t); });
}

void QXAheadWorkers::Stop(std::mutex& mu, std::condition_variable& cv) {
  {
    std::lock_guard<std::mutex> lock(mu);
    // Set under the caller's mutex, so a thread between testing its wait condition and waiting
    // cannot miss it.
    stop_ = true;
  }
  cv.notify_all();
  End();
}

void QXAheadWorkers::WaitIdling(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int poll_ms,
                                const std::function<bool()>& there, const std::function<void()>& idle) {
  while (!there()) {
    if (cv.wait_for(lock, std::chrono::milliseconds(poll_ms), there)) break;
    if (idle) {
      // idle runs without the lock, so fetching threads can keep storing results meanwhile.
      lock.unlock();
      idle();
      lock.lock();
    }
  }
}

void QXAheadWorkers::End() {
  // Threads are joined before their kernels are disconnected and dropped; a second End finds
  // workers_ empty.
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
  for (auto& w : workers_) {
    if (w->connection) w->kernel->Disconnect(w->connection);
    w->kernel.reset();
  }
  workers_.clear();
}

QXFetchAhead::QXFetchAhead(const std::function<std::unique_ptr<QXKernel>()>& make_kernel, int threads,
                           size_t count, int64_t ahead_bytes, FetchFn fetch, std::function<bool()> stopping)
    : count_(count),
      ahead_bytes_(ahead_bytes),
      fetch_(std::move(fetch)),
      workers_(make_kernel, threads, std::move(stopping)) {
  // Sized before Start, so no thread indexes an empty vector.
  finished_.assign(workers_.Count(), 0);
  workers_.Start([this](size_t t) { Run(t); });
}

QXFetchAhead::~QXFetchAhead() {
  // Stopping first ensures no thread adds to kept_ while it is freed.
  workers_.Stop(mu_, room_);
  for (auto& [i, f] : kept_) delete f.Set;
  kept_.clear();
}

void QXFetchAhead::Run(size_t t) {
  QXAheadWorkers::Worker& me = workers_[t];
  const size_t n = workers_.Count();
  for (size_t i = t; i < count_; i += n) {
    {
      // Each thread may fetch one of the next n to be taken; beyond them it
      // waits while what is kept holds ahead_bytes.
      std::unique_lock<std::mutex> lock(mu_);
      // With n = 2 and next_ = 4, index 5 always proceeds, while index 7 waits for room. The
      // thread owning next_ is therefore never held by the budget.
      room_.wait(lock, [&] { return workers_.StopAsked() || i < next_ + n || kept_bytes_ < ahead_bytes_; });
      if (workers_.StopAsked()) break;
    }
    if (workers_.Stopped()) break;
    Fetched f;
    const int32_t t0 = TickCount();
    // A failed fetch is still kept, with a null Set, so Take need not wait for it.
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
    // Marked even after a stop, so Take waiting on this thread's index gives up.
    finished_[t] = 1;
  }
  ready_.notify_all();
}

std::optional<QXFetchAhead::Fetched> QXFetchAhead::Take(size_t index, int poll_ms,
                                                        const std::function<void()>& idle) {
  if (workers_.Count() == 0) return std::nullopt;
  // Thread index % n owns the document, as Run assigns them.
  const size_t owner = index % workers_.Count();
  std::unique_lock<std::mutex> lock(mu_);
  if (index != next_) return std::nullopt;
  QXAheadWorkers::WaitIdling(lock, ready_, poll_ms,
                             [&] { return kept_.count(index) != 0 || finished_[owner] != 0; }, idle);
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

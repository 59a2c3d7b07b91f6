/*
 * Runs the workload throttle: a timer thread wakes every interval seconds, takes a sample and
 * writes it into the ring slot at next_, wrapping round, while IsCritical averages the ring under
 * the same mutex. Init refuses bad arguments by leaving the ring empty, which makes Valid false,
 * so OnTimer and IsCritical do nothing and no thread starts. The destructor sets stopping_ and
 * wakes the thread so it ends before the members are destroyed.
 */
#include "search/Qxthrottle.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/cpuusage.h"
#include "platform/ui.h"

int LoadPercentFromFraction(double fraction) {
  // The negated test also sends NaN to 0.
  if (!(fraction > 0)) return 0;
  if (fraction >= 1) return 100;
  return static_cast<int>(fraction * 100.0);
}

QXLoadSampler CompetingLoadSampler() {
  // The shared pointer lets every copy of the returned sampler share one CpuUsage and its previous
  // measurement.
  auto usage = std::make_shared<plat::cpu::CpuUsage>();
  return [usage] {
    double fraction = 0;
    if (!usage->Collect() || !usage->CompetingShare(fraction)) return 0;
    return LoadPercentFromFraction(fraction);
  };
}

std::chrono::milliseconds ThrottlePause(std::chrono::steady_clock::duration worked, std::chrono::milliseconds max) {
  const auto w = std::chrono::duration_cast<std::chrono::milliseconds>(worked);
  if (w.count() <= 0) return std::chrono::milliseconds(0);
  return std::min(w, max);
}

QXWorkload::QXWorkload(int interval, int slots, int threshold) : sampler_(CompetingLoadSampler()) {
  Init(interval, slots, threshold, true);
}

QXWorkload::QXWorkload(int interval, int slots, int threshold, QXLoadSampler sampler, bool run_timer)
    : sampler_(sampler ? std::move(sampler) : CompetingLoadSampler()) {
  Init(interval, slots, threshold, run_timer);
}

void QXWorkload::Init(int interval, int slots, int threshold, bool run_timer) {
  // slots must exceed 1 because IsCritical divides by slots - 1.
  if (interval <= 0 || slots <= 1) {
    plat::ui::MessageBox("Invalid arguments!", "Error", plat::ui::kOk, plat::ui::kIconError);
    return;
  }
  slots_ = slots;
  next_ = 0;
  ring_.assign(static_cast<size_t>(slots), 0);
  threshold_ = threshold;
  if (run_timer) timer_ = std::thread([this, interval] { TimerLoop(interval); });
}

QXWorkload::~QXWorkload() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (timer_.joinable()) timer_.join();
}

void QXWorkload::TimerLoop(int interval) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // The predicate makes a wake-up answer true only once stopping_ is set; a timeout answers
    // false and ticks.
    if (wake_.wait_for(lock, std::chrono::seconds(interval), [this] { return stopping_; })) return;
    // Released during the tick so Store can lock mu_ and the destructor is not kept waiting.
    lock.unlock();
    OnTimer();
    lock.lock();
  }
}

int QXWorkload::Sample() const { return sampler_(); }

void QXWorkload::OnTimer() {
  if (!Valid()) return;
  Store(Sample());
}

void QXWorkload::Store(int32_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  ring_[static_cast<size_t>(next_)] = value;
  // With 5 slots, next_ 4 becomes 0, so the oldest sample is overwritten next.
  next_ = (next_ + 1) % slots_;
}

bool QXWorkload::IsCritical() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (ring_.empty()) return false;
  int64_t sum = 0;
  for (int32_t v : ring_) sum += v;
  // The divisor is one less than the number of slots: with 5 slots, four
  // samples at the threshold already make the load critical.
  const int64_t average = sum / (slots_ - 1);
  return average >= threshold_;
}

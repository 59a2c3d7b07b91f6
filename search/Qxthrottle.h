// QXWorkload: the CPU workload throttle. Once per interval it samples the
// share of the machine's processor time that competes with this process
// (other processes' work that is not niced) into a ring of the last few
// samples and tells the indexing runs whether the load is critical, so they
// can pause between documents.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One load measurement in whole percent (0 when it cannot be measured).
using QXLoadSampler = std::function<int()>;

// A busy fraction (0 to 1) as a whole percent, truncated: 0.999 gives 99.
int LoadPercentFromFraction(double fraction);
// A sampler of the competing share (plat::cpu::CpuUsage::CompetingShare)
// over the time since its previous call; 0 at its first call.
QXLoadSampler CompetingLoadSampler();
// How long an index run pauses between two documents while the load is
// critical: at most max, and never longer than it worked since its last
// pause ended, so the run takes at most twice as long as without pauses.
std::chrono::milliseconds ThrottlePause(std::chrono::steady_clock::duration worked, std::chrono::milliseconds max);

class QXWorkload {
 public:
  // Samples with CompetingLoadSampler every interval seconds.
  QXWorkload(int interval, int slots, int threshold);
  // With another sampler; without run_timer nothing samples by itself and
  // the owner calls OnTimer (tests).
  QXWorkload(int interval, int slots, int threshold, QXLoadSampler sampler, bool run_timer);
  ~QXWorkload();
  QXWorkload(const QXWorkload&) = delete;
  QXWorkload& operator=(const QXWorkload&) = delete;

  // Sum of the ring / (slots - 1) >= threshold; false for a refused object.
  bool IsCritical() const;
  // One tick: takes a sample and stores it in the oldest slot.
  void OnTimer();
  int Sample() const;
  // False when construction refused its arguments.
  bool Valid() const { return !ring_.empty(); }

 private:
  void Init(int interval, int slots, int threshold, bool run_timer);
  void Store(int32_t value);
  void TimerLoop(int interval);

  std::vector<int32_t> ring_;
  int32_t slots_ = 0;
  int32_t next_ = 0;
  int32_t threshold_ = 0;
  QXLoadSampler sampler_;
  // The timer: a thread that ticks once per interval until destruction.
  std::thread timer_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

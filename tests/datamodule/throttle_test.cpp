// The CPU workload throttle: the ring of samples and its critical test, the
// refused arguments, the processors' counters from /proc/stat and the
// pauses it makes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/cpuusage.h"
#include "platform/fileio.h"
#include "search/Qxthrottle.h"
#include "tests/support/TestEnv.h"

namespace {

// A workload fed with given samples, one per tick; nothing samples by itself.
struct Fed {
  Fed(int slots, int threshold, std::vector<int> samples)
      : values(std::move(samples)), load(1, slots, threshold, [this] { return values[next++]; }, false) {
    for (size_t i = 0; i < values.size(); ++i) load.OnTimer();
  }
  std::vector<int> values;
  size_t next = 0;
  QXWorkload load;
};

}  // namespace

TEST(Workload, CriticalTestTable) {
  struct Case {
    int slots, threshold;
    std::vector<int> samples;
    bool critical;
  } cases[] = {
      {5, 60, {}, false},                    // a new ring is all zero
      {5, 60, {60, 60, 60, 60, 0}, true},    // 240 / 4 = 60
      {5, 60, {59, 60, 60, 60, 0}, false},   // 239 / 4 = 59
      {5, 60, {60, 60, 60, 60}, true},       // four samples are enough
      {5, 60, {60, 60, 60}, false},
      {5, 60, {48, 48, 48, 48, 48}, true},
      {5, 60, {100, 100, 100, 100, 100, 0, 0, 0, 0}, false},  // the oldest samples are overwritten
      {2, 60, {30, 30}, true},               // two slots: the plain sum
      {2, 60, {30, 29}, false},
  };
  for (const auto& c : cases) {
    Fed f(c.slots, c.threshold, c.samples);
    EXPECT_EQ(f.load.IsCritical(), c.critical) << c.slots << " slots, " << c.samples.size() << " samples";
  }
}

TEST(Workload, RefusedArgumentsSampleNothing) {
  fwtest::RecordingUi ui;
  struct Case {
    int interval, slots;
  } cases[] = {{0, 5}, {1, 0}, {1, 1}, {-1, 5}};
  for (const auto& c : cases) {
    int calls = 0;
    QXWorkload w(c.interval, c.slots, 60, [&] { return ++calls, 100; }, true);
    EXPECT_FALSE(w.Valid());
    w.OnTimer();
    EXPECT_FALSE(w.IsCritical());
    EXPECT_EQ(calls, 0);
  }
  ASSERT_EQ(ui.boxes.size(), 4u);
  EXPECT_EQ(ui.boxes[0].text, "Invalid arguments!");
  // A valid one with its timer running stops cleanly.
  QXWorkload running(1, 5, 60);
  EXPECT_TRUE(running.Valid());
}

TEST(CpuUsage, PercentAndCounters) {
  struct Fraction {
    double f;
    int percent;
  } fractions[] = {{0.999, 99}, {1.0, 100}, {0.0, 0}, {0.5, 50}, {-0.1, 0}, {1.5, 100}};
  for (const auto& c : fractions) EXPECT_EQ(LoadPercentFromFraction(c.f), c.percent) << c.f;

  const std::string stat =
      "cpu  10 0 10 80 0 0 0 0 0 0\n"
      "cpu0 100 5 20 800 60 3 2 10 7 0\n"
      "cpu1 1 1 1 1 1 1 1 1 1 1\n"
      "cpu12 9 9 9 9\n"
      "intr 1 2 3\n";
  struct Case {
    std::string text;
    int index;
    bool ok;
    uint64_t busy, total;
  } cases[] = {
      // busy without guest time; niced time, idle and iowait are not busy
      {stat, 0, true, 135, 1000},
      {stat, 1, true, 5, 8},
      {stat, 12, true, 18, 36},  // an older kernel's four counters
      {stat, plat::cpu::kAllCpus, true, 20, 100},
      {stat, 2, false, 0, 0},
      {stat, -2, false, 0, 0},
      {"cpu0 1 2\n", 0, false, 0, 0},
      {"cpu0 1 2 x 4\n", 0, false, 0, 0},
      {"", 0, false, 0, 0},
  };
  for (const auto& c : cases) {
    plat::cpu::CpuTimes t;
    EXPECT_EQ(plat::cpu::ParseProcStat(c.text, c.index, t), c.ok) << c.index << " " << c.text;
    if (c.ok) {
      EXPECT_EQ(t.busy, c.busy) << c.index;
      EXPECT_EQ(t.total, c.total) << c.index;
    }
  }
  double f = 0;
  EXPECT_TRUE(plat::cpu::BusyFraction({100, 1000}, {190, 1100}, f));
  EXPECT_DOUBLE_EQ(f, 0.9);
  EXPECT_FALSE(plat::cpu::BusyFraction({100, 1000}, {100, 1000}, f));  // no time passed
  EXPECT_FALSE(plat::cpu::BusyFraction({100, 1000}, {90, 900}, f));    // counters went back
}

namespace {
uint64_t fake_own_ticks = 0;
uint64_t FakeOwnTicks() { return fake_own_ticks; }
}  // namespace

// The share that competes with the index run: all processors, less niced
// work and less the run's own time.
TEST(CpuUsage, CompetingShareOfAllProcessorsBetweenTwoReadings) {
  fwtest::TestEnv env(false);
  const std::string file = env.WriteFile("stat", "cpu  100 0 0 900 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0\n");
  plat::cpu::CpuUsage usage(file, FakeOwnTicks);
  struct Step {
    const char* stat;  // the next "cpu" line
    uint64_t own;      // the process's ticks at that reading
    double share;      // -1: no share yet
  } steps[] = {
      {"cpu  100 0 0 900 0 0 0 0\n", 0, -1},       // one reading opens the window only
      {"cpu  400 0 0 1600 0 0 0 0\n", 0, 0.3},     // 300 of 1000 busy
      {"cpu  700 500 0 1800 0 0 0 0\n", 0, 0.3},   // niced work competes with nothing
      {"cpu  1200 500 0 2300 0 0 0 0\n", 400, 0.1}, // 400 of the 500 are the run's own
      {"cpu  1300 500 0 2400 0 0 0 0\n", 900, 0.0}, // own ticks counted late: never below 0
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.stat);
    ASSERT_EQ(plat::fileio::WriteFileAtomic(file, st.stat), plat::fileio::IoStatus::Ok);
    fake_own_ticks = st.own;
    ASSERT_TRUE(usage.Collect());
    double f = -1;
    if (st.share < 0) {
      EXPECT_FALSE(usage.CompetingShare(f));
    } else {
      ASSERT_TRUE(usage.CompetingShare(f));
      EXPECT_NEAR(f, st.share, 1e-9);
    }
  }
  EXPECT_FALSE(plat::cpu::CpuUsage(env.Path("missing")).Collect());

  // The system's own counters can be read; the sampler answers 0 at its
  // first call and a percent after.
  plat::cpu::CpuUsage real;
  EXPECT_TRUE(real.Collect());
  QXLoadSampler sample = CompetingLoadSampler();
  EXPECT_EQ(sample(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int p = sample();
  EXPECT_GE(p, 0);
  EXPECT_LE(p, 100);
}

// A pause under load is never longer than the work since the last one.
TEST(CpuUsage, ThrottlePausesAtMostAsLongAsTheRunWorked) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds worked, pause;
  } cases[] = {{milliseconds(2), milliseconds(2)},
               {milliseconds(50), milliseconds(50)},
               {milliseconds(400), milliseconds(50)},
               {milliseconds(0), milliseconds(0)},
               {milliseconds(-5), milliseconds(0)}};
  for (const Case& c : cases) EXPECT_EQ(ThrottlePause(c.worked, milliseconds(50)), c.pause) << c.worked.count();
}

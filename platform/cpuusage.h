// Processor-time counters of the first processor from /proc/stat, and the
// busy share of that processor between two readings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::cpu {

struct CpuTimes {
  uint64_t busy = 0;   // user, nice, system, irq, softirq, steal
  uint64_t total = 0;  // busy plus idle and iowait
};

// The counters of processor index ("cpu<index>" line) in a /proc/stat text;
// false when the line is missing or malformed.
bool ParseProcStat(std::string_view text, int index, CpuTimes& out);

// Busy share of (later - earlier) from 0 to 1; false when no time passed or
// the counters went backwards.
bool BusyFraction(const CpuTimes& earlier, const CpuTimes& later, double& fraction);

// The processors this process may run on (its affinity mask, so a process
// pinned with taskset counts only its own); at least 1.
int UsableCpuCount();

class CpuUsage {
 public:
  // stat_file is the counters' file (tests give their own).
  explicit CpuUsage(std::string stat_file = "/proc/stat");

  // Refreshes the counters; false when they could not be read.
  bool Collect();
  // The busy share of the first processor between the last two successful
  // collections; false before two of them or when no time passed.
  bool UsageOfFirst(double& fraction) const;

 private:
  std::string file_;
  CpuTimes previous_, last_;
  int collected_ = 0;
};

}  // namespace plat::cpu

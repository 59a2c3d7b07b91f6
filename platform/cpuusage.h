// Processor-time counters from /proc/stat, and the share of the machine's
// processor time that competes with this process between two readings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::cpu {

struct CpuTimes {
  // user, system, irq, softirq, steal: niced work yields to anything that
  // is not niced, so it is not counted as busy
  uint64_t busy = 0;
  uint64_t total = 0;  // busy plus nice, idle and iowait
};

// All processors together: the "cpu" line.
constexpr int kAllCpus = -1;

// The counters of processor index ("cpu<index>" line; kAllCpus: the "cpu"
// line) in a /proc/stat text; false when the line is missing or malformed.
bool ParseProcStat(std::string_view text, int index, CpuTimes& out);

// Busy share of (later - earlier) from 0 to 1; false when no time passed or
// the counters went backwards.
bool BusyFraction(const CpuTimes& earlier, const CpuTimes& later, double& fraction);

// The processors this process may run on (its affinity mask, so a process
// pinned with taskset counts only its own); at least 1.
int UsableCpuCount();

// Processor time this process has used (all its threads), in the clock
// ticks /proc/stat counts in; 0 for a niced process, whose time /proc/stat
// counts as niced, not busy.
uint64_t OwnTicks();

class CpuUsage {
 public:
  // stat_file is the counters' file, own the reader of this process's
  // ticks (tests give their own).
  explicit CpuUsage(std::string stat_file = "/proc/stat", uint64_t (*own)() = OwnTicks);

  // Refreshes the counters of all processors and this process's ticks;
  // false when they could not be read.
  bool Collect();
  // The share of all processors' time that was busy with work other than
  // this process's own and other than niced work, between the last two
  // successful collections (0 to 1); false before two of them or when no
  // time passed.
  bool CompetingShare(double& fraction) const;

 private:
  std::string file_;
  uint64_t (*own_)();
  CpuTimes previous_, last_;
  uint64_t previous_own_ = 0, last_own_ = 0;
  int collected_ = 0;
};

}  // namespace plat::cpu

#include "platform/cpuusage.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/times.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/fileio.h"

namespace plat::cpu {

namespace {
// /proc/stat is small; anything larger is not it.
constexpr uint64_t kMaxStatBytes = 4 << 20;
// user nice system idle iowait irq softirq steal (guest time is already
// counted in user and nice).
constexpr int kCounters = 8;
}  // namespace

int UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

bool ParseProcStat(std::string_view text, int index, CpuTimes& out) {
  if (index < kAllCpus) return false;
  const std::string label = index == kAllCpus ? std::string("cpu") : "cpu" + std::to_string(index);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0 || line[label.size()] != ' ')
      continue;
    line.remove_prefix(label.size());
    uint64_t v[kCounters] = {};
    int n = 0;
    while (n < kCounters) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      if (line.empty()) break;
      const auto r = std::from_chars(line.data(), line.data() + line.size(), v[n]);
      if (r.ec != std::errc() || (r.ptr != line.data() + line.size() && *r.ptr != ' ')) return false;
      line.remove_prefix(static_cast<size_t>(r.ptr - line.data()));
      ++n;
    }
    // Kernels older than the steal counter give seven values.
    if (n < 4) return false;
    const uint64_t idle = v[1] + v[3] + v[4];
    const uint64_t busy = v[0] + v[2] + v[5] + v[6] + v[7];
    out.busy = busy;
    out.total = busy + idle;
    return true;
  }
  return false;
}

bool BusyFraction(const CpuTimes& earlier, const CpuTimes& later, double& fraction) {
  if (later.total <= earlier.total || later.busy < earlier.busy) return false;
  const uint64_t total = later.total - earlier.total;
  const uint64_t busy = later.busy - earlier.busy;
  fraction = busy >= total ? 1.0 : static_cast<double>(busy) / static_cast<double>(total);
  return true;
}

uint64_t OwnTicks() {
  // A niced process's time is niced time, which the busy count leaves out
  // already: nothing to take off then.
  errno = 0;
  const int nice_level = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && nice_level > 0) return 0;
  struct tms t;
  if (times(&t) == static_cast<clock_t>(-1)) return 0;
  return static_cast<uint64_t>(t.tms_utime) + static_cast<uint64_t>(t.tms_stime);
}

CpuUsage::CpuUsage(std::string stat_file, uint64_t (*own)()) : file_(std::move(stat_file)), own_(own) {}

bool CpuUsage::Collect() {
  std::string text;
  if (fileio::ReadFile(file_, text, kMaxStatBytes) != fileio::IoStatus::Ok) return false;
  CpuTimes t;
  if (!ParseProcStat(text, kAllCpus, t)) return false;
  previous_ = last_;
  last_ = t;
  previous_own_ = last_own_;
  last_own_ = own_ ? own_() : 0;
  if (collected_ < 2) ++collected_;
  return true;
}

bool CpuUsage::CompetingShare(double& fraction) const {
  if (collected_ < 2) return false;
  // This process's own time is taken out of the busy time: an index run
  // must not slow itself down.
  const uint64_t own = last_own_ >= previous_own_ ? last_own_ - previous_own_ : 0;
  CpuTimes later = last_;
  later.busy = later.busy - previous_.busy >= own ? later.busy - own : previous_.busy;
  return BusyFraction(previous_, later, fraction);
}

}  // namespace plat::cpu

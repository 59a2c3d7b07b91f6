// A zone run stopped at every one of its writes: the fault seam ends a
// forked run at its N-th write (FW_FAULT=exit@N), for every N of a first
// build and of an update that adds, changes and deletes documents (with its
// deletions and every step of every commit); and the same runs stopped as
// Ctrl-C or the Stop button stops them, at each of their progress steps.
// After each stop a search answers from a committed state (the states only
// ever move forward, and hold whole commits) that lies between the states
// before and after the run: no document twice, each with its old or its new
// text and found as that text is, none that both states hold missing. One
// more run gives what an uninterrupted run gives.
//
// Stops are tried by a few lanes at once, each on a zone of its own. The
// sanitizer build, several times slower, takes every third N, so that CI's
// time holds.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <set>

#include "core/Qxdatabase.h"
#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 3;
#else
constexpr int kStride = 1;
#endif
constexpr int kCommitEvery = 3;
constexpr int kLanes = 3;

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};

std::string Text(int i, int version) {
  std::string t;
  for (int w = 0; w < 12; ++w) t += std::string(kWords[(i * 3 + w * (version + 1)) % 10]) + " ";
  return t + "doc" + std::to_string(i) + "\n";
}

// What one stop showed: the stopped run's exit, the answers and damage
// after it, then the answers after one more run.
struct Stop {
  int Rc = -1;
  bool Damaged = false;
  Answers Now;
  int Rc2 = -1;
  bool Damaged2 = false;
  Answers After;
};

std::string Encode(const Stop& s) {
  return std::to_string(s.Rc) + " " + std::to_string(s.Damaged) + " " + std::to_string(s.Rc2) + " " +
         std::to_string(s.Damaged2) + "\n" + Serialize(s.Now) + '\x1d' + Serialize(s.After);
}

Stop Decode(const std::string& text) {
  Stop s;
  int d = 0, d2 = 0;
  if (std::sscanf(text.c_str(), "%d %d %d %d", &s.Rc, &d, &s.Rc2, &d2) != 4) return s;
  s.Damaged = d != 0;
  s.Damaged2 = d2 != 0;
  const size_t nl = text.find('\n'), gs = text.find('\x1d');
  if (nl == std::string::npos || gs == std::string::npos) return s;
  s.Now = Deserialize(text.substr(nl + 1, gs - nl - 1));
  s.After = Deserialize(text.substr(gs + 1));
  return s;
}

// How a run is stopped: at its N-th write, as a crash would, or at its N-th
// progress step, as Ctrl-C and the Stop button do (the run then ends on
// its own, answering the seam's exit code).
enum class StopBy { Write, Step };

int UpdateStoppedAtStep(QXDataModule& dm, const std::string& zone, int n) {
  return InChild(std::string(), [&] {
    dm.CommitDocs = kCommitEvery;
    dm.CommitMs = 0;
    int steps = 0;
    dm.OnProgress = [&](int, QXDbStat*) {
      if (++steps == n) StopRequested = true;
    };
    const bool ok = dm.UpdateZone(zone);
    return steps >= n ? plat::seam::kExitCode : ok ? 0 : 1;
  });
}

// One stop on a lane's zone, put back to its state `start` first.
Stop RunStop(QXDataModule& dm, const std::string& zone, const std::string& folder, const std::string& start, int n,
             StopBy by) {
  Stop s;
  CopyFiles(start, folder);
  s.Rc = by == StopBy::Write ? Update(dm, zone, "exit@" + std::to_string(n), kCommitEvery)
                             : UpdateStoppedAtStep(dm, zone, n);
  if (s.Rc == plat::seam::kExitCode) {
    s.Now = Ask(dm, zone, &s.Damaged);
    s.Rc2 = Update(dm, zone);
  }
  s.After = Ask(dm, zone, &s.Damaged2);
  return s;
}

// Every N of one scenario, each lane's zone put back to its copy in folder
// `start` first; `counts` are the document counts a committed state may
// have (empty: any). Answers the number of runs that were stopped.
int EveryStop(QXDataModule& dm, StopBy by, const std::vector<std::string>& lanes, const std::string& zones,
              const std::string& start, const Answers& before, const Answers& reference,
              const std::set<size_t>& counts) {
  struct Running {
    int n;
    pid_t pid;
    int fd;
  };
  std::deque<Running> running;
  std::vector<Answers> states{before};
  int next = 1, stopped = 0;
  bool ended = false;
  size_t lane = 0;
  while (!running.empty() || !ended) {
    while (!ended && running.size() < lanes.size()) {
      const std::string zone = lanes[lane++ % lanes.size()];
      int p[2];
      if (pipe(p) != 0) return stopped;
      fflush(nullptr);
      const int n = next;
      const pid_t pid = fork();
      if (pid == 0) {
        close(p[0]);
        const std::string out = Encode(RunStop(dm, zone, zones + "/" + zone, start + "/" + zone, n, by));
        for (size_t done = 0; done < out.size();) {
          const ssize_t w = write(p[1], out.data() + done, out.size() - done);
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
        _exit(0);
      }
      close(p[1]);
      running.push_back({n, pid, p[0]});
      next += kStride;
    }
    // Results are taken in the order of N.
    const Running r = running.front();
    running.pop_front();
    std::string text;
    char buf[4096];
    for (ssize_t k; (k = read(r.fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
    close(r.fd);
    waitpid(r.pid, nullptr, 0);
    if (ended) continue;  // beyond the end of the run
    const Stop s = Decode(text);
    const std::string at = (by == StopBy::Write ? "write " : "step ") + std::to_string(r.n);
    if (s.Rc == 0) {
      // The run needs fewer writes than N: it ran to its end.
      EXPECT_EQ(s.After, reference) << "uninterrupted run";
      ended = true;
      continue;
    }
    EXPECT_EQ(s.Rc, plat::seam::kExitCode) << at;
    ++stopped;
    EXPECT_FALSE(s.Damaged) << at;
    EXPECT_TRUE(Clean(s.Now)) << at;
    if (!counts.empty()) {
      EXPECT_TRUE(counts.count(s.Now.count("*active*") ? s.Now.at("*active*").size() : 0)) << at;
    }
    EXPECT_TRUE(Between(s.Now, before, reference)) << at;
    // A committed state: the last one seen or a later one, never an earlier
    // one again.
    auto seen = std::find(states.begin(), states.end(), s.Now);
    if (seen == states.end()) {
      states.push_back(s.Now);
    } else {
      EXPECT_EQ(seen + 1, states.end()) << at << ": an earlier state came back";
    }
    // One more run finishes the work.
    EXPECT_EQ(s.Rc2, 0) << at;
    EXPECT_FALSE(s.Damaged2) << at;
    EXPECT_EQ(s.After, reference) << at;
    if (::testing::Test::HasFailure()) ended = true;
  }
  return stopped;
}

}  // namespace

TEST(ZoneSeam, EveryWriteOfAFirstBuildAndOfAnUpdate) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs");
  auto put = [&](int i, int version, time_t when) {
    PutDocument(docs + "/doc" + std::to_string(i) + ".txt", Text(i, version), when);
  };
  for (int i = 0; i < 5; ++i) put(i, 0, 978307200 + i * 20000000);
  const std::string zones = scratch.Dir("zones");
  auto dmp = NewModule();
  QXDataModule& dm = *dmp;
  std::vector<std::string> lanes;
  for (int i = 0; i < kLanes; ++i) {
    lanes.push_back("Z" + std::to_string(i));
    ASSERT_TRUE(MakeZone(dm, lanes.back(), zones, docs));
  }
  ASSERT_TRUE(MakeZone(dm, "Ref", zones, docs));
  // Snapshots of each lane's zone (its database.ini names its own blocks).
  const std::string empty = scratch.Root() + "/empty", full = scratch.Root() + "/full";
  for (const auto& z : lanes) CopyFiles(zones + "/" + z, empty + "/" + z);
  const Answers nothing = Ask(dm, "Z0");
  ASSERT_EQ(nothing.at("*active*").size(), 0u);

  // First build: commits after 3 documents and at the end.
  ASSERT_EQ(Update(dm, "Ref"), 0);
  const Answers built = Ask(dm, "Ref");
  ASSERT_EQ(built.at("*active*").size(), 5u);
  ASSERT_TRUE(Clean(built));
  const auto t0 = std::chrono::steady_clock::now();
  const int first = EveryStop(dm, StopBy::Write, lanes, zones, empty, nothing, built, {0, 3, 5});
  EXPECT_GT(first, 20);
  // A stop stores what it fetched before it.
  const int first_steps = EveryStop(dm, StopBy::Step, lanes, zones, empty, nothing, built, {});
  EXPECT_GT(first_steps, 5);

  // An update: two documents added, one changed, one deleted.
  for (const auto& z : lanes) {
    CopyFiles(empty + "/" + z, zones + "/" + z);
    ASSERT_EQ(Update(dm, z), 0);
    ASSERT_EQ(Ask(dm, z), built);
    CopyFiles(zones + "/" + z, full + "/" + z);
  }
  put(5, 0, 1050000000);
  put(6, 0, 1060000000);
  put(1, 1, 1070000000);
  fs::remove(docs + "/doc3.txt");
  ASSERT_EQ(Update(dm, "Ref"), 0);
  const Answers updated = Ask(dm, "Ref");
  ASSERT_EQ(updated.at("*active*").size(), 6u);
  // The changed document's text differs in words the queries ask for.
  ASSERT_NE(built.at("zeta NOT eta"), updated.at("zeta NOT eta"));
  // The deleted document goes first, then the changed one (its old copy
  // with it) and the new ones, three to a commit: no state holds a
  // document twice, or the deleted one beside the new ones.
  const int second = EveryStop(dm, StopBy::Write, lanes, zones, full, built, updated, {});
  EXPECT_GT(second, 20);
  const int second_steps = EveryStop(dm, StopBy::Step, lanes, zones, full, built, updated, {});
  EXPECT_GT(second_steps, 5);
  std::fprintf(stderr, "runs stopped: %d and %d (first build), %d and %d (update) in %.1f s\n", first, first_steps,
               second, second_steps, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  TheDataModule = nullptr;
}

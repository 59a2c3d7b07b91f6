// A zone run stopped at every one of its writes: the fault seam ends a
// forked run at its N-th write (FW_FAULT=exit@N), for every N of a first
// build and of an update that adds, changes and deletes documents and
// changes a message file with attachments (with its deletions and every
// step of every commit); and the same runs stopped as Ctrl-C or the Stop
// button stops them, at each of their progress steps. After each stop a
// search answers from a committed state (the states only ever move forward,
// and hold whole commits) that lies between the states before and after the
// run: no document twice, each with its old or its new text and found as
// that text is, none that both states hold missing, the message whole as
// before or as after. One more run gives what an uninterrupted run gives
// (tried after every fourth stop: it goes over much the same writes from
// one of a few committed states).
//
// Stops are tried by a few lanes at once, each on a zone of its own. Under
// the address sanitizer, several times slower, every third N is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/Qxdatabase.h"
#include "core/Qxdatasource.h"
#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

// Asked at run time: test code is compiled alike in every build.
const int kStride = fwtest::UnderAddressSanitizer() ? 3 : 1;
constexpr int kCommitEvery = 3;
constexpr int kLanes = 3;
// The host's poll of a plug-in call in the stopped runs (the program's is
// 400 ms).
constexpr int kPollMs = 60000;

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};

std::string Text(int i, int version) {
  std::string t;
  for (int w = 0; w < 12; ++w) t += std::string(kWords[(i * 3 + w * (version + 1)) % 10]) + " ";
  return t + "doc" + std::to_string(i) + "\n";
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
  // Commits come where the run puts them, not where a plug-in call that a
  // busy machine slows down lets messages run: every N then stops the same
  // run, and a later N never shows an earlier state.
  QXDataSourceThread::PollMs = kPollMs;
  s.Rc = by == StopBy::Write ? Update(dm, zone, "exit@" + std::to_string(n), kCommitEvery)
                             : UpdateStoppedAtStep(dm, zone, n);
  if (s.Rc == plat::seam::kExitCode) {
    s.Now = Ask(dm, zone, &s.Damaged);
    if (!CompletedAt(n)) return s;
    s.Rc2 = Update(dm, zone);
  }
  s.After = Ask(dm, zone, &s.Damaged2);
  return s;
}

// Every N of one scenario, each lane's zone put back to its copy in folder
// `start` first; `counts` are the document counts a committed state may
// have (empty: any). Answers the number of runs that were stopped (one
// of every kStride N was tried).
int EveryStop(QXDataModule& dm, StopBy by, const std::vector<std::string>& lanes, const std::string& zones,
              const std::string& start, const Answers& before, const Answers& reference,
              const std::set<size_t>& counts) {
  std::vector<Answers> states{before};
  int stopped = 0;
  EveryN(
      static_cast<int>(lanes.size()), kStride,
      [&](int n, int lane) {
        const std::string& zone = lanes[static_cast<size_t>(lane)];
        return Encode(RunStop(dm, zone, zones + "/" + zone, start + "/" + zone, n, by));
      },
      [&](int n, const std::string& text) {
        const Stop s = Decode(text);
        const std::string at = (by == StopBy::Write ? "write " : "step ") + std::to_string(n);
        if (s.Rc == 0) {
          // The run needs fewer writes than N: it ran to its end.
          EXPECT_EQ(s.After, reference) << "uninterrupted run";
          return false;
        }
        EXPECT_EQ(s.Rc, plat::seam::kExitCode) << at;
        ++stopped;
        EXPECT_FALSE(s.Damaged) << at;
        EXPECT_TRUE(Clean(s.Now)) << at;
        if (!counts.empty()) {
          EXPECT_TRUE(counts.count(s.Now.count("*active*") ? s.Now.at("*active*").size() : 0)) << at;
        }
        EXPECT_TRUE(Between(s.Now, before, reference)) << at;
        // A committed state: the last one seen or a later one, never an
        // earlier one again. The runs of two N are two runs that make the
        // same writes (a message's parts name the message file as their
        // folder, not the folder of a random name their copies were read
        // from, whose words would change which pages of the word index a
        // run changes and flushes).
        auto seen = std::find(states.begin(), states.end(), s.Now);
        if (seen == states.end()) {
          states.push_back(s.Now);
        } else {
          EXPECT_TRUE(seen + 1 == states.end()) << at << ": an earlier state came back";
        }
        // One more run finishes the work (tried after every fourth stop).
        if (s.Rc2 != -1) {
          EXPECT_EQ(s.Rc2, 0) << at;
          EXPECT_FALSE(s.Damaged2) << at;
          EXPECT_EQ(s.After, reference) << at;
        }
        return !::testing::Test::HasFailure();
      });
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
    ASSERT_TRUE(MakeZone(dm, lanes.back(), zones, docs, true));
  }
  ASSERT_TRUE(MakeZone(dm, "Ref", zones, docs, true));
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
  EXPECT_GT(first * kStride, 20);
  // A stop stores what it fetched before it.
  const int first_steps = EveryStop(dm, StopBy::Step, lanes, zones, empty, nothing, built, {});
  EXPECT_GT(first_steps * kStride, 5);

  // An update: two documents added, one changed, one deleted, and a
  // message file with three attachments changed: its own document and its
  // parts are stored, replaced and deleted together.
  PutMessage(docs + "/m.eml", Text(20, 0), {{"one.txt", Text(21, 0)}, {"two.txt", Text(22, 0)}, {"three.txt", Text(23, 0)}},
             990000000);
  ASSERT_EQ(Update(dm, "Ref"), 0);
  const Answers held = Ask(dm, "Ref");
  ASSERT_EQ(held.at("*active*").size(), 9u);
  for (const auto& z : lanes) {
    CopyFiles(empty + "/" + z, zones + "/" + z);
    ASSERT_EQ(Update(dm, z), 0);
    ASSERT_EQ(Ask(dm, z), held);
    CopyFiles(zones + "/" + z, full + "/" + z);
  }
  put(5, 0, 1050000000);
  put(6, 0, 1060000000);
  put(1, 1, 1070000000);
  fs::remove(docs + "/doc3.txt");
  // The message changes: its text and one attachment's (other sizes), one
  // attachment stays, one goes, one comes.
  PutMessage(docs + "/m.eml", Text(20, 1) + "more",
             {{"one.txt", Text(21, 1) + "longer"}, {"two.txt", Text(22, 0)}, {"four.txt", Text(24, 0)}}, 1080000000);
  ASSERT_EQ(Update(dm, "Ref"), 0);
  const Answers updated = Ask(dm, "Ref");
  ASSERT_EQ(updated.at("*active*").size(), 10u);
  // The changed documents' texts differ in words the queries ask for.
  ASSERT_NE(held.at("zeta NOT eta"), updated.at("zeta NOT eta"));
  // The deleted document goes first, then the changed ones (their old
  // copies with them, the message whole) and the new ones, three to a
  // commit: no state holds a document twice, the deleted one beside the new
  // ones, or a message part old and part new.
  const int second = EveryStop(dm, StopBy::Write, lanes, zones, full, held, updated, {});
  EXPECT_GT(second * kStride, 20);
  const int second_steps = EveryStop(dm, StopBy::Step, lanes, zones, full, held, updated, {});
  EXPECT_GT(second_steps * kStride, 5);
  std::fprintf(stderr, "runs stopped: %d and %d (first build), %d and %d (update) in %.1f s\n", first, first_steps,
               second, second_steps, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  TheDataModule = nullptr;
}

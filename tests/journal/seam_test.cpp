// A zone run stopped at every one of its writes: the fault seam ends a
// forked run at its N-th write (FW_FAULT=exit@N), for every N of a first
// build and of an update that adds, changes and deletes documents and
// changes a message file with attachments (with its deletions and every
// step of every commit; a changed document and a changed attachment with
// long texts); and the same runs stopped as Ctrl-C or the Stop
// button stops them, at each of their progress steps. After each stop a
// search answers from a committed state (the states only ever move forward,
// and hold whole commits) that lies between the states before and after the
// run: no document twice, each with its old or its new text and found as
// that text is, none that both states hold missing, the message whole as
// before or as after. One more run gives what an uninterrupted run gives
// (tried after every fourth stop: it goes over much the same writes from
// one of a few committed states). The update is stopped at every write once
// more with a commit wherever a plug-in's poll finds a transaction open
// (every text conversion polled, as a busy machine polls a slow one).
//
// Stops are tried by a few lanes at once, each on a zone of its own. Under
// the address sanitizer, several times slower, every third N is taken.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/Qxdatabase.h"
#include "core/Qxdatasource.h"
#include "tests/journal/SlowConverter.h"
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
  t += "doc" + std::to_string(i) + "\n";
  // A document the update changes and an attachment it changes hold long
  // texts: their records carry block checks behind them.
  if (i == 1 || i == 21)
    for (int w = 0; t.size() < 9000; ++w) t += w % 10 == 9 ? "filler\n" : "filler ";
  return t;
}

// How a run is stopped: at its N-th write, as a crash would, or at its N-th
// progress step, as Ctrl-C and the Stop button do (the run then ends on
// its own, answering the seam's exit code). PolledWrite: at its N-th write
// too, in a run whose every text conversion on the run's thread is polled
// as a plug-in call that outlasts the host's poll is, so that its commits
// also come where the messages of a poll run (see RunStop).
enum class StopBy { Write, Step, PolledWrite };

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
  // run, and a later N never shows an earlier state. Commits made at a
  // plug-in's poll are stopped at every write too, where they come at every
  // run alike: each text conversion on the run's thread (the documents are
  // converted in turn) is polled once before the converter reads it, and
  // each document is a batch of its own (as a large one is), so that the
  // transaction of the documents stored before is still open at the poll.
  QXDataSourceThread::PollMs = kPollMs;
  if (by == StopBy::PolledWrite) {
    dm.FetchAhead = false;
    dm.BatchBytes = 1;
    if (!PollEveryTextConversion()) return s;
  }
  s.Rc = by != StopBy::Step ? Update(dm, zone, "exit@" + std::to_string(n), kCommitEvery)
                            : UpdateStoppedAtStep(dm, zone, n);
  if (s.Rc == plat::seam::kExitCode) {
    s.Now = Ask(dm, zone, &s.Damaged);
    if (!CompletedAt(n)) return s;
    s.Rc2 = Update(dm, zone);
    // Whatever the stopped run was writing (an atomic write's temporary
    // file) is gone once the next writer ran.
    s.Strays = StrayNames(folder);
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
        const std::string at = (by == StopBy::Step ? "step " : "write ") + std::to_string(n);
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
          EXPECT_EQ(s.Strays, "") << at << ": the zone folder holds names not its own";
        }
        return !::testing::Test::HasFailure();
      });
  return stopped;
}

// The zones of the tables: five documents, a lane's zone each and the
// reference zone "Ref", and the states each scenario goes between.
class SeamWorld {
 public:
  SeamWorld() : scratch_(env_), docs_(scratch_.Dir("docs")), zones_(scratch_.Dir("zones")) {
    empty_ = scratch_.Root() + "/empty";
    full_ = scratch_.Root() + "/full";
  }
  ~SeamWorld() { TheDataModule = nullptr; }

  // The documents and the zones, empty (snapshots in empty_); the first
  // build's state in the reference zone.
  void MakeZones() {
    for (int i = 0; i < 5; ++i) Put(i, 0, 978307200 + i * 20000000);
    dm_ = NewModule();
    for (int i = 0; i < kLanes; ++i) {
      lanes_.push_back("Z" + std::to_string(i));
      ASSERT_TRUE(MakeZone(*dm_, lanes_.back(), zones_, docs_, true));
    }
    ASSERT_TRUE(MakeZone(*dm_, "Ref", zones_, docs_, true));
    // Snapshots of each lane's zone (its database.ini names its own blocks).
    for (const auto& z : lanes_) CopyFiles(zones_ + "/" + z, empty_ + "/" + z);
    nothing_ = Ask(*dm_, "Z0");
    ASSERT_EQ(nothing_.at("*active*").size(), 0u);
    // First build: commits after 3 documents and at the end.
    ASSERT_EQ(Update(*dm_, "Ref"), 0);
    built_ = Ask(*dm_, "Ref");
    ASSERT_EQ(built_.at("*active*").size(), 5u);
    ASSERT_TRUE(Clean(built_));
  }

  // An update: two documents added, one changed, one deleted, and a
  // message file with three attachments changed: its own document and its
  // parts are stored, replaced and deleted together. The lanes' zones hold
  // the state before it (snapshots in full_), the reference zone the state
  // after it.
  void MakeUpdate() {
    PutMessage(docs_ + "/m.eml", Text(20, 0),
               {{"one.txt", Text(21, 0)}, {"two.txt", Text(22, 0)}, {"three.txt", Text(23, 0)}}, 990000000);
    ASSERT_EQ(Update(*dm_, "Ref"), 0);
    held_ = Ask(*dm_, "Ref");
    ASSERT_EQ(held_.at("*active*").size(), 9u);
    for (const auto& z : lanes_) {
      CopyFiles(empty_ + "/" + z, zones_ + "/" + z);
      ASSERT_EQ(Update(*dm_, z), 0);
      ASSERT_EQ(Ask(*dm_, z), held_);
      CopyFiles(zones_ + "/" + z, full_ + "/" + z);
    }
    Put(5, 0, 1050000000);
    Put(6, 0, 1060000000);
    Put(1, 1, 1070000000);
    fs::remove(docs_ + "/doc3.txt");
    // The message changes: its text and one attachment's (other sizes), one
    // attachment stays, one goes, one comes.
    PutMessage(docs_ + "/m.eml", Text(20, 1) + "more",
               {{"one.txt", Text(21, 1) + "longer"}, {"two.txt", Text(22, 0)}, {"four.txt", Text(24, 0)}},
               1080000000);
    ASSERT_EQ(Update(*dm_, "Ref"), 0);
    updated_ = Ask(*dm_, "Ref");
    ASSERT_EQ(updated_.at("*active*").size(), 10u);
    // The changed documents' texts differ in words the queries ask for.
    ASSERT_NE(held_.at("zeta NOT eta"), updated_.at("zeta NOT eta"));
  }

  int FirstBuild(StopBy by, const std::set<size_t>& counts) {
    return EveryStop(*dm_, by, lanes_, zones_, empty_, nothing_, built_, counts);
  }
  int TheUpdate(StopBy by) { return EveryStop(*dm_, by, lanes_, zones_, full_, held_, updated_, {}); }

 private:
  void Put(int i, int version, time_t when) {
    PutDocument(docs_ + "/doc" + std::to_string(i) + ".txt", Text(i, version), when);
  }

  fwtest::TestEnv env_;
  Scratch scratch_;
  std::string docs_, zones_, empty_, full_;
  std::unique_ptr<QXDataModule> dm_;
  std::vector<std::string> lanes_;
  Answers nothing_, built_, held_, updated_;
};

}  // namespace

TEST(ZoneSeam, EveryWriteOfAFirstBuildAndOfAnUpdate) {
  SeamWorld world;
  ASSERT_NO_FATAL_FAILURE(world.MakeZones());
  const auto t0 = std::chrono::steady_clock::now();
  const int first = world.FirstBuild(StopBy::Write, {0, 3, 5});
  EXPECT_GT(first * kStride, 20);
  // A stop stores what it fetched before it.
  const int first_steps = world.FirstBuild(StopBy::Step, {});
  EXPECT_GT(first_steps * kStride, 5);

  ASSERT_NO_FATAL_FAILURE(world.MakeUpdate());
  // The deleted document goes first, then the changed ones (their old
  // copies with them, the message whole) and the new ones, three to a
  // commit: no state holds a document twice, the deleted one beside the new
  // ones, or a message part old and part new.
  const int second = world.TheUpdate(StopBy::Write);
  EXPECT_GT(second * kStride, 20);
  const int second_steps = world.TheUpdate(StopBy::Step);
  EXPECT_GT(second_steps * kStride, 5);
  std::fprintf(stderr, "runs stopped: %d and %d (first build), %d and %d (update) in %.1f s\n", first, first_steps,
               second, second_steps, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// The same update with a commit at the poll of every text conversion that
// finds a transaction open, as a busy machine makes them (a test of its
// own: each table takes up to two minutes on two loaded processors). The
// states between stay whole: the message's documents are stored together
// (no poll commits while a message is stored in part), the deleted
// document never stands beside the new ones.
TEST(ZoneSeam, EveryWriteOfAnUpdateWhoseConversionsArePolled) {
  SeamWorld world;
  ASSERT_NO_FATAL_FAILURE(world.MakeZones());
  ASSERT_NO_FATAL_FAILURE(world.MakeUpdate());
  const auto t0 = std::chrono::steady_clock::now();
  const int polled = world.TheUpdate(StopBy::PolledWrite);
  EXPECT_GT(polled * kStride, 20);
  std::fprintf(stderr, "runs stopped: %d (update, every conversion polled) in %.1f s\n", polled,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

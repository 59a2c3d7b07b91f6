// A zone under the faults of a desktop: a second writer, searches during an
// update, a full disk, a read-only file system, a damaged store index, a
// lost database.ini, a rebuild that is stopped half-way and a compaction
// ended anywhere. fwtool runs as the user would run it; the answers come
// from the test's data module.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/Qxjournal.h"
#include "core/Qxzonelock.h"
#include "platform/fileio.h"
#include "tests/journal/CompactHelpers.h"
#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

int Fwtool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{Tool()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, out ? out : &o, "", err ? err : &e);
  return rc;
}

const char* const kFaultWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"};

std::string Text(int i) {
  std::string t;
  for (int w = 0; w < 30; ++w) t += std::string(kFaultWords[(i * 7 + w * 3) % 10]) + (w % 11 == 10 ? "\n" : " ");
  return t + " doc" + std::to_string(i) + "\n";
}

void PutDocs(const std::string& docs, int from, int to) {
  for (int i = from; i < to; ++i)
    PutDocument(docs + "/d" + std::to_string(i % 7) + "/doc" + std::to_string(i) + ".txt", Text(i),
                978307200 + static_cast<int64_t>(i) * 3000000);
}

// Runs a shell script in a user and mount namespace of its own (where a
// test may mount); false when the machine does not allow that.
bool InMountNamespace(const std::string& script, std::string* out) {
  std::string err;
  const int probe = fwtest::RunProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount -t tmpfs tmpfs /mnt"}, out,
                                       "", &err);
  if (probe != 0) return false;
  fwtest::RunProgram({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script}, out, "", &err);
  *out += err;
  if (getenv("FAULTS_TRACE")) fprintf(stderr, "----\n%s\n----\n", out->c_str());
  return true;
}

class ZoneFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    PutDocs(docs_, 0, 12);
    dm_ = NewModule();
    ASSERT_TRUE(MakeZone(*dm_, "Z", env_.MakeDir("zones"), docs_));
    ASSERT_TRUE(MakeZone(*dm_, "Ref", env_.Path("zones"), docs_));
    folder_ = env_.Path("zones/Z");
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  // Indexes both zones; answers the reference's answers.
  Answers Index() {
    EXPECT_EQ(Update(*dm_, "Z"), 0);
    EXPECT_EQ(Update(*dm_, "Ref"), 0);
    const Answers ref = Ask(*dm_, "Ref");
    EXPECT_EQ(Ask(*dm_, "Z"), ref);
    return ref;
  }
  fwtest::TestEnv env_;
  std::string docs_, folder_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

TEST_F(ZoneFaults, ASecondWriterIsRefusedAndSearchesDuringAnUpdateSeeCommits) {
  const Answers before = Index();
  // Held by another writer: fwtool names the zone and exits 1.
  {
    QXZoneWriterLock other(folder_);
    ASSERT_EQ(other.Acquire(), 1);
    std::string err;
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, nullptr, &err), 1);
    EXPECT_NE(err.find("zone 'Z' is locked by another process"), std::string::npos) << err;
    EXPECT_EQ(Fwtool({"zone", "drop", "Z"}, nullptr, &err), 1);
  }
  // A real overlap: a long update runs in a child; a second run started
  // meanwhile is refused and loses nothing; searches meanwhile answer
  // committed states only.
  PutDocs(docs_, 12, 400);
  EXPECT_EQ(Update(*dm_, "Ref"), 0);
  const Answers after = Ask(*dm_, "Ref");
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dm_->CommitDocs = 10;
    dm_->CommitMs = 0;
    _exit(dm_->UpdateZone("Z") ? 0 : 1);
  }
  // Until the child holds the writer's lock (seen in /proc/locks, without
  // touching the lock).
  struct stat st {};
  for (int i = 0; i < 1000; ++i) {
    if (stat((folder_ + "/writer.lock").c_str(), &st) == 0) {
      const std::string locks = fwtest::TestEnv::ReadFile("/proc/locks");
      if (locks.find(":" + std::to_string(st.st_ino) + " ") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string err;
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, nullptr, &err), 1);
  EXPECT_NE(err.find("locked by another process"), std::string::npos) << err;
  // Every search answers (it waits for the commit under way at most, never
  // in vain) a committed state between the two: no document twice, each
  // with its old or new text, the states only moving forward; and some
  // answer while the update runs.
  size_t last = 0;
  int searches = 0, during = 0;
  for (int st = 0; waitpid(pid, &st, WNOHANG) == 0; ++searches) {
    const Answers now = Ask(*dm_, "Z");
    ASSERT_FALSE(now.count("busy")) << "search " << searches;
    ASSERT_TRUE(Clean(now)) << "search " << searches;
    ASSERT_TRUE(Between(now, before, after)) << "search " << searches;
    const size_t n = now.at("*active*").size();
    EXPECT_GE(n, last);
    if (n > 12 && n < 400) ++during;
    last = n;
  }
  EXPECT_GT(during, 0) << searches << " searches";
  EXPECT_EQ(Ask(*dm_, "Z"), after);
}

namespace {

// Fills the disk at a later and later write of a run of fwtool zone index
// (one transaction: FW_COMMIT_EVERY is above its size), until the run needs
// no more: each failing run says so, exits 1 and leaves the zone as it was.
void FillTheDisk(QXDataModule& dm, const std::string& zone, const std::string& folder, const Answers& before,
                 const Answers& after) {
  bool completed = false;
  int failed = 0;
  for (int n = 1; n < 5000 && !completed; n += 1 + n / 3) {
    const std::string fault = "FW_FAULT=enospc@" + std::to_string(n);
    std::string out, err;
    const int rc = fwtest::RunProgram({"/usr/bin/env", fault, "FW_COMMIT_EVERY=1000", Tool(), "zone", "index", zone},
                                      &out, "", &err);
    if (rc == 0) {
      completed = true;
      break;
    }
    ++failed;
    EXPECT_EQ(rc, 1) << fault << err;
    EXPECT_NE(err.find("the disk of zone '" + zone + "' is full"), std::string::npos) << fault << err;
    bool damaged = false;
    EXPECT_EQ(Ask(dm, zone, &damaged), before) << fault;
    EXPECT_FALSE(damaged) << fault;
    EXPECT_FALSE(ZoneHasJournals(folder)) << fault;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failed, 5);
  EXPECT_EQ(Ask(dm, zone), after);
}

}  // namespace

TEST_F(ZoneFaults, AFullDiskEndsTheRunRolledBackAndTheNextRunCompletesIt) {
  // A first build (its word index block is made in the run) ...
  const Answers nothing = Ask(*dm_, "Z");
  ASSERT_EQ(Update(*dm_, "Ref"), 0);
  const Answers before = Ask(*dm_, "Ref");
  FillTheDisk(*dm_, "Z", folder_, nothing, before);
  // ... and an update.
  PutDocs(docs_, 12, 30);
  fs::remove(docs_ + "/d3/doc3.txt");
  ASSERT_EQ(Update(*dm_, "Ref"), 0);
  FillTheDisk(*dm_, "Z", folder_, before, Ask(*dm_, "Ref"));
}

namespace {

constexpr int kFaultLanes = 3;
// Runs that end well in a row after which no later write of the run is
// left: a run's last commit is followed by the removal of its journals and
// the phrase filters' files, whose failure leaves the run whole.
constexpr int kCleanRunsPastTheEnd = 12;

}  // namespace

// An input/output error at every write of a small update, with a commit
// every `every` documents (above the run's size: one transaction).
static void EveryInputOutputError(QXDataModule& dm, const fwtest::TestEnv& env, const std::string& every);

TEST_F(ZoneFaults, AnInputOutputErrorAtEveryWriteOfAnUpdateInOneTransactionLeavesTheStateBeforeOrAfter) {
  EveryInputOutputError(*dm_, env_, "1000");
}

TEST_F(ZoneFaults, AnInputOutputErrorAtEveryWriteOfAnUpdateCommittedEvery3DocumentsLeavesACommittedState) {
  EveryInputOutputError(*dm_, env_, "3");
}

static void EveryInputOutputError(QXDataModule& dm, const fwtest::TestEnv& env, const std::string& every) {
  // A small update: two documents added, two changed, one deleted, and a
  // message file changed (its text, one attachment changed, one kept, one
  // gone, one new).
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs"), zones = scratch.Dir("zones");
  const auto put = [&](int i, int version, time_t when) {
    PutDocument(docs + "/doc" + std::to_string(i) + ".txt", Text(i + 10 * version), when);
  };
  for (int i = 0; i < 5; ++i) put(i, 0, 978307200 + i * 20000000);
  PutMessage(docs + "/m.eml", Text(40), {{"one.txt", Text(41)}, {"two.txt", Text(42)}, {"three.txt", Text(43)}},
             990000000);
  std::vector<std::string> lanes;
  for (int i = 0; i < kFaultLanes; ++i) {
    lanes.push_back("E" + std::to_string(i));
    ASSERT_TRUE(MakeZone(dm, lanes.back(), zones, docs, true));
  }
  ASSERT_TRUE(MakeZone(dm, "ERef", zones, docs, true));
  for (const std::string& z : lanes) ASSERT_EQ(Update(dm, z), 0);
  ASSERT_EQ(Update(dm, "ERef"), 0);
  const Answers before = Ask(dm, "ERef");
  ASSERT_EQ(before.at("*active*").size(), 9u);
  const std::string snapshot = scratch.Root() + "/snap";
  for (const std::string& z : lanes) CopyFiles(zones + "/" + z, snapshot + "/" + z);
  put(5, 0, 1050000000);
  put(6, 0, 1060000000);
  put(1, 1, 1070000000);
  put(2, 1, 1075000000);
  fs::remove(docs + "/doc3.txt");
  PutMessage(docs + "/m.eml", Text(50) + "more", {{"one.txt", Text(51) + "longer"}, {"two.txt", Text(42)}, {"four.txt", Text(44)}},
             1080000000);
  ASSERT_EQ(Update(dm, "ERef"), 0);
  const Answers after = Ask(dm, "ERef");
  ASSERT_EQ(after.at("*active*").size(), 10u);
  // One write or sync fails with EIO, at every place of the run in turn
  // (the commit point among them). The run ends with the error (a failed
  // sync is never tried again), the zone answers a committed state and the
  // next run completes it. In one transaction (FW_COMMIT_EVERY above the
  // run's size) that state is the one before or after the run; with a
  // commit every 3 documents, one between them: no document twice, each
  // with its old or its new text, none that both hold missing, the message
  // whole as before or as after. A run that ends well ends in the state
  // after it. (The next run is tried after every fourth fault point.)
  const auto t0 = std::chrono::steady_clock::now();
  {
    int failed = 0, clean = 0, completed = 0;
    EveryN(
        kFaultLanes, 1,
        [&](int n, int lane) {
          const std::string& zone = lanes[static_cast<size_t>(lane)];
          CopyFiles(snapshot + "/" + zone, zones + "/" + zone);
          Stop s;
          std::string out;
          s.Rc = fwtest::RunProgram({"/usr/bin/env", "FW_FAULT=eio@" + std::to_string(n),
                                     "FW_COMMIT_EVERY=" + every, Tool(), "zone", "index", zone},
                                    &out, "", &s.Said);
          s.Now = Ask(dm, zone, &s.Damaged);
          if (s.Rc != 0 && CompletedAt(n)) {
            s.Rc2 = Update(dm, zone);
            s.Strays = StrayNames(zones + "/" + zone);
            s.After = Ask(dm, zone, &s.Damaged2);
          }
          // The lane's zone goes with the answer: the run's words name it.
          return zone + '\x1f' + Encode(s);
        },
        [&](int n, const std::string& text) {
          const size_t cut = text.find('\x1f');
          const std::string zone = text.substr(0, cut);
          const Stop s = Decode(cut == std::string::npos ? std::string() : text.substr(cut + 1));
          const std::string fault = "eio@" + std::to_string(n);
          if (s.Rc == 0) {
            // The error struck no write the run needed, or the run had
            // none left: never a success with anything else.
            EXPECT_EQ(s.Now, after) << fault;
            return ++clean < kCleanRunsPastTheEnd && !::testing::Test::HasFailure();
          }
          clean = 0;
          ++failed;
          EXPECT_EQ(s.Rc, 1) << fault << s.Said;
          EXPECT_NE(s.Said.find("zone '" + zone + "' could not be written (an input/output error)"), std::string::npos)
              << fault << s.Said;
          EXPECT_FALSE(s.Damaged) << fault;
          if (every == "1000") {
            EXPECT_TRUE(s.Now == before || s.Now == after) << fault;
          }
          EXPECT_TRUE(Between(s.Now, before, after)) << fault;
          if (s.Rc2 != -1) {
            ++completed;
            EXPECT_EQ(s.Rc2, 0) << fault;
            EXPECT_FALSE(s.Damaged2) << fault;
            EXPECT_EQ(s.After, after) << fault;
            EXPECT_EQ(s.Strays, "") << fault;
          }
          return !::testing::Test::HasFailure();
        });
    EXPECT_GT(failed, 50);
    EXPECT_GT(completed, 10);
    std::fprintf(stderr, "FW_COMMIT_EVERY=%s: %d runs failed, %d completed by the next\n", every.c_str(), failed, completed);
  }
  std::fprintf(stderr, "in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

TEST_F(ZoneFaults, AFullFileSystem) {
  // A small file system of its own for the zones, where the machine lets a
  // test mount one: the run that finds it full fails and says so, searches
  // keep the old answers, and once there is room one run completes.
  const std::string small = env_.MakeDir("small");
  const std::string more = env_.MakeDir("more");
  for (int i = 0; i < 40; ++i) {
    std::string big;
    for (int k = 0; k < 3000; ++k) big += "w" + std::to_string(i) + "x" + std::to_string(k) + " ";
    PutDocument(more + "/big" + std::to_string(i) + ".txt", big, 1000000000);
  }
  const std::string script =
      "set -u; mount -t tmpfs -o size=900k tmpfs '" + small + "' || exit 3; export XDG_DATA_HOME='" + small +
      "'; F='" + Tool() + "'; $F zone create S --place '" + docs_ +
      "' >/dev/null || exit 4; $F zone index S >/dev/null || exit 5; cp '" + more + "'/* '" + docs_ +
      "/'; $F zone index S; echo \"full rc=$?\"; $F search S doc5; echo \"old rc=$?\"; mount -o remount,size=64m '" +
      small + "'; $F zone index S >/dev/null; echo \"room rc=$?\"; $F search S w7x5; echo \"new rc=$?\"";
  std::string out;
  if (!InMountNamespace(script, &out)) GTEST_SKIP() << "this machine lets no test mount a file system";
  EXPECT_NE(out.find("full rc=1"), std::string::npos) << out;
  EXPECT_NE(out.find("the disk of zone 'S' is full"), std::string::npos) << out;
  EXPECT_NE(out.find("total 1\n"), std::string::npos) << out;  // doc5, as before
  EXPECT_NE(out.find("old rc=0"), std::string::npos) << out;
  EXPECT_NE(out.find("room rc=0"), std::string::npos) << out;
  EXPECT_NE(out.find("big7.txt"), std::string::npos) << out;
  EXPECT_NE(out.find("new rc=0"), std::string::npos) << out;
}

TEST_F(ZoneFaults, AReadOnlyZoneIsSearchedButNotWritten) {
  const Answers before = Index();
  // A run stopped in the middle leaves a journal, which only a writable
  // zone can undo.
  const std::string z = "'" + folder_ + "'";
  const std::string script = "set -u; mount --bind " + z + " " + z + " && mount -o remount,bind,ro " + z +
                             " || exit 3; F='" + Tool() + "'; $F search Z alpha; echo \"search rc=$?\"; " +
                             "$F zone index Z; echo \"index rc=$?\"";
  std::string out;
  if (!InMountNamespace(script, &out)) GTEST_SKIP() << "this machine lets no test mount a file system";
  // Every document holds the word.
  EXPECT_NE(out.find("status 1\ntotal " + std::to_string(before.at("*active*").size()) + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("search rc=0"), std::string::npos) << out;
  EXPECT_NE(out.find("zone 'Z' lies on a read-only file system"), std::string::npos) << out;
  EXPECT_NE(out.find("index rc=1"), std::string::npos) << out;

  PutDocs(docs_, 12, 20);
  ASSERT_EQ(Update(*dm_, "Z", "exit@40", 3), plat::seam::kExitCode);
  ASSERT_TRUE(ZoneHasJournals(folder_));
  out.clear();
  ASSERT_TRUE(InMountNamespace(script, &out));
  EXPECT_NE(out.find("status " + std::to_string(kStatusZoneInterrupted)), std::string::npos) << out;
  EXPECT_NE(out.find("was interrupted; open the zone once where its folder is writable"), std::string::npos) << out;
  // Where it is writable, the first search undoes it.
  EXPECT_EQ(Ask(*dm_, "Z"), before);
  EXPECT_FALSE(ZoneHasJournals(folder_));
}

TEST_F(ZoneFaults, AStoreIndexCutShortIsRebuiltNotOverwritten) {
  Index();
  PutDocs(docs_, 12, 16);
  ASSERT_EQ(Update(*dm_, "Ref"), 0);
  const Answers after = Ask(*dm_, "Ref");
  // The index loses its last half: ids that the word index holds for other
  // documents must never be handed out again.
  const std::string index = folder_ + "/index";
  fs::resize_file(index, 256 + 8 * 6);
  // An update refuses the zone; fwtool rebuilds it.
  ASSERT_EQ(Update(*dm_, "Z"), 1);
  std::string err;
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, nullptr, &err), 0) << err;
  EXPECT_NE(err.find("the record store of 'Z' lost documents; rebuilding the zone"), std::string::npos) << err;
  EXPECT_EQ(Ask(*dm_, "Z"), after);
  EXPECT_FALSE(fs::exists(folder_ + "/.rebuild"));
}

TEST_F(ZoneFaults, AStoppedRebuildLeavesTheOldZoneAndTheNextOneFinishes) {
  const Answers before = Index();
  PutDocs(docs_, 12, 15);
  ASSERT_EQ(Update(*dm_, "Ref"), 0);
  const Answers after = Ask(*dm_, "Ref");
  // The word index reported damage: the zone is built anew beside the old
  // one. Stopped at a sample of its writes, the old zone still answers (or
  // the new one, once swapped in), and the next rebuild finishes.
  const auto rebuild = [&](const std::string& fault) {
    return InChild(fault, [&] { return dm_->RebuildZone("Z") ? 0 : 1; });
  };
  const std::string report = folder_ + "/QXDataServerErrors.log";
  std::string snapshot = env_.Path("snap");
  PutDocument(report, "GetChunk : missing chunk offset\r\n", 1000000000);
  CopyFiles(folder_, snapshot);
  int stopped = 0;
  for (int n = 1; n < 20000; n += 17) {
    CopyFiles(snapshot, folder_);
    const int rc = rebuild("exit@" + std::to_string(n));
    if (rc == 0) break;
    ASSERT_EQ(rc, plat::seam::kExitCode) << n;
    ++stopped;
    const Answers now = Ask(*dm_, "Z");
    EXPECT_TRUE(now == before || now == after) << "write " << n;
    ASSERT_EQ(rebuild(""), 0) << "write " << n;
    EXPECT_EQ(Ask(*dm_, "Z"), after) << "write " << n;
    EXPECT_FALSE(fs::exists(report)) << "write " << n;
    EXPECT_FALSE(fs::exists(folder_ + "/.rebuild")) << "write " << n;
    EXPECT_EQ(StrayNames(folder_), "") << "write " << n;
    if (HasFailure()) return;
  }
  EXPECT_GT(stopped, 10);
}

// Every document changed twice: the second update writes the zone anew
// beside it (a compaction). Ended at writes all through it (as a kill
// would end it: eight evenly spread, and each of the last 24, where the new
// zone is swapped in) or stopped at documents of its run (as Stop and
// Ctrl-C do), the zone answers as before the update or, once the new zone
// is swapped in, as after it, never anything between; a stop says so in the
// log and counts nothing; the next update finishes the work.
TEST_F(ZoneFaults, ACompactionEndedAnywhereLeavesTheZoneWholeAndTheNextUpdateFinishesIt) {
  constexpr int kDocs = 10;
  const std::string docs = env_.MakeDir("cdocs");
  ASSERT_TRUE(MakeZone(*dm_, "C", env_.Path("zones"), docs));
  ASSERT_TRUE(MakeZone(*dm_, "CRef", env_.Path("zones"), docs));
  const std::string folder = env_.Path("zones/C");
  for (int v = 0; v <= 1; ++v) {
    compacttest::PutVersion(docs, v, kDocs, 0);
    ASSERT_EQ(Update(*dm_, "C"), 0);
    ASSERT_EQ(Update(*dm_, "CRef"), 0);
  }
  const Answers before = Ask(*dm_, "C");
  const std::string snapshot = env_.Path("csnap");
  CopyFiles(folder, snapshot);
  compacttest::PutVersion(docs, 2, kDocs, 0);
  ASSERT_EQ(Update(*dm_, "CRef"), 0);
  const Answers after = Ask(*dm_, "CRef");
  ASSERT_NE(fwtest::TestEnv::ReadFile(env_.Path("zones/CRef/database.log")).find("The zone was compacted"),
            std::string::npos);
  ASSERT_NE(before, after);

  const auto complete = [&](const std::string& at) {
    ASSERT_EQ(Update(*dm_, "C"), 0) << at;
    EXPECT_EQ(Ask(*dm_, "C"), after) << at;
    EXPECT_FALSE(fs::exists(folder + "/.rebuild")) << at;
    EXPECT_EQ(StrayNames(folder), "") << at;
  };
  // Stopped at the k-th document of its run.
  for (int k : {1, 4, kDocs}) {
    CopyFiles(snapshot, folder);
    const int rc = InChild("", [&] {
      int seen = 0;
      dm_->OnProgress = [&](int code, QXDbStat*) {
        if (code == kEventRunProgress && ++seen == k) StopRequested = true;
      };
      StopRequested = false;
      const bool ok = dm_->UpdateZone("C");
      return ok && StopRequested.load() && dm_->LastRun.Added == 0 ? 0 : 1;
    });
    ASSERT_EQ(rc, 0) << "document " << k;
    EXPECT_EQ(Ask(*dm_, "C"), before) << "document " << k;
    EXPECT_NE(fwtest::TestEnv::ReadFile(folder + "/database.log").find("The compaction was stopped"),
              std::string::npos)
        << "document " << k;
    complete("after the stop at document " + std::to_string(k));
    if (HasFailure()) return;
  }
  // Ended at write n: the seam's exit, or 0 when the run made fewer writes.
  const auto end_at = [&](int n) {
    CopyFiles(snapshot, folder);
    return Update(*dm_, "C", "exit@" + std::to_string(n));
  };
  // The run's writes: the first n it does not reach.
  int reached = 1, beyond = 256;
  while (end_at(beyond) != 0) reached = beyond, beyond *= 2;
  while (beyond - reached > 1) {
    const int mid = (reached + beyond) / 2;
    (end_at(mid) != 0 ? reached : beyond) = mid;
  }
  ASSERT_GT(reached, 100);
  std::vector<int> points;
  for (int i = 0; i < 8; ++i) points.push_back(1 + i * (reached - 24) / 8);
  for (int n = reached - 23; n <= reached; ++n) points.push_back(n);
  int ended = 0;
  for (int n : points) {
    const int rc = end_at(n);
    ASSERT_EQ(rc, plat::seam::kExitCode) << n;
    const Answers now = Ask(*dm_, "C");
    EXPECT_TRUE(now == before || now == after) << "write " << n << " of " << reached;
    if (CompletedAt(++ended)) complete("after write " + std::to_string(n));
    if (HasFailure()) return;
  }
}

namespace {

// What fwtool zone index said of a failed run, as to the state it left.
enum class Told { Nothing, RolledBack, NotYetRolledBack, AtCommitPoint, Committed };

Told TellsState(const std::string& err) {
  if (err.find("; the update was rolled back to its last commit") != std::string::npos) return Told::RolledBack;
  if (err.find("; the update is not yet rolled back; the next run or search will") != std::string::npos)
    return Told::NotYetRolledBack;
  if (err.find("; its last commit failed at the end") != std::string::npos) return Told::AtCommitPoint;
  if (err.find("; the documents of the update were committed before") != std::string::npos) return Told::Committed;
  return Told::Nothing;
}

}  // namespace

// A compacting update (every text changed a second time: the zone is
// written anew beside it and swapped in) whose write, sync, rename or
// removal fails once (eio@N) or whose disk is full from a call on
// (enospc@N), at a sample of its calls and at each of its last ones (the
// swap, its commit point and what comes after). The words of a run that
// fails match the state a search then reads: "rolled back" (or "not yet
// rolled back") only when the zone answers as before the update,
// "committed" only when it answers as after it; they name the file whose
// call failed and what failed, never one of the build beside the zone when
// that build was put off (the update's own write failed), never the word
// index's record of a block read whole (written to fail silently). A run
// that ends well leaves the state after it.
TEST_F(ZoneFaults, EveryFailureOfACompactingUpdateIsToldAsTheStateItLeft) {
  constexpr int kDocs = 10;
  constexpr int kLanes = 3;
  // The word index's caches of the installation (the test's module keeps
  // small ones): fwtool then makes a few hundred calls, not thousands.
  const std::string key = AppRegistryPath() + "\\DataSources\\QXDataServer46";
  RegWriteInt(kHKLM, key, "IndexCacheSize", 8388608);
  RegWriteInt(kHKLM, key, "ChunkCacheSize", 4194304);
  RegWriteInt(kHKLM, key, "MaxChunkCacheSize", 33554432);
  Scratch scratch(env_);
  const std::string docs = scratch.Dir("docs"), zones = scratch.Dir("zones"), snap = scratch.Root() + "/snap";
  std::vector<std::string> lanes;
  for (int i = 0; i < kLanes; ++i) lanes.push_back("W" + std::to_string(i));
  for (const std::string& z : lanes) ASSERT_TRUE(MakeZone(*dm_, z, zones, docs));
  ASSERT_TRUE(MakeZone(*dm_, "WRef", zones, docs));
  for (int v = 0; v <= 1; ++v) {
    compacttest::PutVersion(docs, v, kDocs, 0);
    for (const std::string& z : lanes) ASSERT_EQ(Update(*dm_, z), 0);
    ASSERT_EQ(Update(*dm_, "WRef"), 0);
  }
  const Answers before = Ask(*dm_, "WRef");
  for (const std::string& z : lanes) CopyFiles(zones + "/" + z, snap + "/" + z);
  compacttest::PutVersion(docs, 2, kDocs, 0);
  ASSERT_EQ(Update(*dm_, "WRef"), 0);
  const Answers after = Ask(*dm_, "WRef");
  ASSERT_NE(fwtest::TestEnv::ReadFile(zones + "/WRef/database.log").find("The zone was compacted"), std::string::npos);
  ASSERT_NE(before, after);

  const auto run = [&](const std::string& zone, const std::string& fault, std::string& err) {
    CopyFiles(snap + "/" + zone, zones + "/" + zone);
    std::string out;
    return fwtest::RunProgram({"/usr/bin/env", "FW_FAULT=" + fault, Tool(), "zone", "index", zone}, &out, "", &err);
  };
  // The calls of the run: the first N it does not reach. A few calls fail
  // without a trace (a record that only saves a later read, a compaction
  // put off and the update made as usual), so a point is taken as inside
  // the run when a failure at it or at one of the next 7 changes the run.
  std::string err;
  const auto inside = [&](int n) {
    for (int k = 0; k < 8; ++k)
      if (run(lanes[0], "eio@" + std::to_string(n + k), err) != 0 || err.find(": compacted, its files") == std::string::npos)
        return true;
    return false;
  };
  int reached = 1, beyond = 256;
  while (inside(beyond)) reached = beyond, beyond *= 2;
  while (beyond - reached > 1) {
    const int mid = (reached + beyond) / 2;
    (inside(mid) ? reached : beyond) = mid;
  }
  ASSERT_GT(reached, 100);
  std::vector<int> points;
  for (int n = 1; n <= reached + 2; ++n) points.push_back(n);
  const auto t0 = std::chrono::steady_clock::now();
  // eio: one call fails (most of them, in the build, only put the
  // compaction off); eioall: every call from N on (a device that keeps
  // failing); enospc: every call from N on that needs room.
  for (const char* kind : {"eio", "eioall", "enospc"}) {
    int failed = 0, said_committed = 0, said_rolled_back = 0;
    const bool once = std::string(kind) == "eio";
    // Every 4th call, and each of the last 60 (the swap, its commit point
    // and what follows).
    std::vector<int> mine;
    for (int n : points)
      if (n % 4 == 0 || n > reached - 60) mine.push_back(n);
    EveryN(
        kLanes, 1,
        [&](int i, int lane) {
          if (i > static_cast<int>(mine.size())) return std::string("skip");
          const std::string& zone = lanes[static_cast<size_t>(lane)];
          Stop s;
          s.Rc = run(zone, std::string(kind) + "@" + std::to_string(mine[static_cast<size_t>(i - 1)]), s.Said);
          s.Now = Ask(*dm_, zone, &s.Damaged);
          return zone + '\x1f' + Encode(s);
        },
        [&](int i, const std::string& text) {
          if (text == "skip") return false;
          const size_t cut = text.find('\x1f');
          const std::string zone = text.substr(0, cut);
          const Stop s = Decode(text.substr(cut + 1));
          const std::string at = std::string(kind) + "@" + std::to_string(mine[static_cast<size_t>(i - 1)]) + " of " +
                                 std::to_string(reached) + ": " + s.Said;
          EXPECT_FALSE(s.Damaged) << at;
          EXPECT_TRUE(s.Now == before || s.Now == after) << at;
          if (s.Rc == 0) {
            EXPECT_EQ(s.Now, after) << at;
            return !::testing::Test::HasFailure();
          }
          ++failed;
          EXPECT_EQ(s.Rc, 1) << at;
          // The run's last line of words: the cause, the file whose call
          // failed (not one of the build beside when that was put off: the
          // line before says why it was), what failed, and the state.
          const std::string cause = std::string(kind) != "enospc" ? "could not be written (an input/output error): "
                                                                : "is full (no space left on the device): ";
          const size_t line_at = s.Said.rfind("\nfwtool zone: ");
          const std::string last = line_at == std::string::npos ? s.Said : s.Said.substr(line_at + 1);
          const size_t named = last.find(cause);
          EXPECT_NE(named, std::string::npos) << at;
          if (named != std::string::npos) {
            const std::string detail = last.substr(named + cause.size());
            EXPECT_NE(detail.find(zones + "/" + zone), std::string::npos) << at;
            EXPECT_NE(detail.find(" could not be "), std::string::npos) << at;
          }
          EXPECT_EQ(last.find("/.rebuild/"), std::string::npos) << at;
          // A compaction put off by the full disk says so, with the file.
          if (const size_t off = s.Said.find("was not compacted: "); off != std::string::npos && !once) {
            const std::string why = s.Said.substr(off, s.Said.find('\n', off) - off);
            EXPECT_NE(why.find(std::string(kind) == "enospc" ? "is full (no space left on the device): "
                                                             : "could not be written (an input/output error): "),
                      std::string::npos)
                << at;
          }
          EXPECT_EQ(s.Said.find(".VFY.update"), std::string::npos) << at;
          switch (TellsState(last)) {
            case Told::RolledBack:
            case Told::NotYetRolledBack:
              ++said_rolled_back;
              EXPECT_EQ(s.Now, before) << at;
              break;
            case Told::Committed:
              ++said_committed;
              EXPECT_EQ(s.Now, after) << at;
              break;
            case Told::AtCommitPoint:
              break;
            case Told::Nothing:
              ADD_FAILURE() << "the words tell no state: " << at;
          }
          return !::testing::Test::HasFailure();
        });
    std::fprintf(stderr, "%s: %d of %zu runs failed (%d said rolled back, %d committed)\n", kind, failed, mine.size(),
                 said_rolled_back, said_committed);
    if (once) {
      EXPECT_GT(failed, 0) << kind;
    } else {
      EXPECT_GT(failed, 50) << kind;
      EXPECT_GT(said_rolled_back, 25) << kind;
    }
    // Past the swap's commit point.
    if (std::string(kind) == "eioall") {
      EXPECT_GT(said_committed, 0) << kind;
    }
  }
  std::fprintf(stderr, "%d calls, in %.1f s\n", reached,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

TEST_F(ZoneFaults, ALostDatabaseIniKeepsItsStoreUntilTheUserReplacesIt) {
  Index();
  fs::remove(folder_ + "/database.ini");
  const auto size = fs::file_size(folder_ + "/Block_0.IND");
  std::string err;
  // The zone's folder lies under the zones given in the test's module.
  ASSERT_EQ(RegWriteString(AppRootKey, AppRegistryPath(), "DBPath", env_.Path("zones")), 1);
  EXPECT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_}, nullptr, &err), 1);
  EXPECT_NE(err.find("holds a record store and word index without database.ini"), std::string::npos) << err;
  EXPECT_NE(err.find("--replace"), std::string::npos) << err;
  EXPECT_EQ(fs::file_size(folder_ + "/Block_0.IND"), size);
  EXPECT_TRUE(fs::exists(folder_ + "/index"));
  EXPECT_FALSE(fs::exists(folder_ + "/database.ini"));

  EXPECT_EQ(Fwtool({"zone", "create", "Z", "--place", docs_, "--replace"}, nullptr, &err), 0) << err;
  std::string out;
  ASSERT_EQ(Fwtool({"zone", "list"}, &out, &err), 0);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n') > 0, true);
  EXPECT_EQ(out.find("Name=Z\n"), out.rfind("Name=Z\n")) << out;  // listed once
  EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("added 12"), std::string::npos) << out;
}

namespace {

// The six damages a zone must come back from: each is made on a copy of the
// indexed zone, and one "fwtool zone index" must name it and answer as
// before (a lost or damaged database.ini from the copy of it kept beside).
struct Damage {
  const char* what;
  void (*make)(const std::string& folder);
  const char* said;    // in the line that names the damage
  bool settings;       // database.ini: a search refuses the zone until then
};

void CutInHalf(const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }

// One bit of the line end nearest the file's middle: two lines run into
// one around a control byte.
void FlipALineEnd(const std::string& f) {
  std::string text = fwtest::TestEnv::ReadFile(f);
  size_t at = text.find('\n', text.size() / 2);
  if (at == std::string::npos || at + 1 == text.size()) at = text.rfind('\n', text.size() / 2);
  text[at] = static_cast<char>(text[at] ^ 0x01);
  FILE* out = std::fopen(f.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

const Damage kDamages[] = {
    {"Stor_0.CNK cut to 0 bytes", [](const std::string& z) { fs::resize_file(z + "/Stor_0.CNK", 0); },
     "the record store's Stor_0.CNK is empty", false},
    {"the store's index deleted", [](const std::string& z) { fs::remove(z + "/index"); },
     "the record store's index file is missing", false},
    {"database.ini cut in half", [](const std::string& z) { CutInHalf(z + "/database.ini"); }, "database.ini ", true},
    {"database.ini emptied", [](const std::string& z) { fs::resize_file(z + "/database.ini", 0); },
     "database.ini is empty", true},
    {"database.ini bit-flipped", [](const std::string& z) { FlipALineEnd(z + "/database.ini"); },
     "database.ini holds a control character in line", true},
    {"database.ini deleted", [](const std::string& z) { fs::remove(z + "/database.ini"); }, "database.ini is missing",
     true},
};

}  // namespace

TEST_F(ZoneFaults, EveryDamagedFileIsNamedAndOneIndexRunRebuildsTheZone) {
  const Answers before = Index();
  std::string out, err;
  ASSERT_EQ(Fwtool({"zone", "list"}, &out, &err), 0) << err;
  const std::string listed = out;
  const std::string snapshot = env_.Path("snap");
  CopyFiles(folder_, snapshot);
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    CopyFiles(snapshot, folder_);
    d.make(folder_);
    if (d.settings) {
      // Never "no zone", never "total 0": the zone is named as damaged.
      EXPECT_EQ(Fwtool({"search", "Z", "alpha"}, &out, &err), 1);
      EXPECT_NE(err.find("zone 'Z' is damaged (database.ini"), std::string::npos) << err;
      EXPECT_EQ(out.find("total"), std::string::npos) << out;
    }
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    EXPECT_NE(err.find("zone 'Z' is damaged: " + std::string(d.said)), std::string::npos) << err;
    EXPECT_NE(err.find("rebuilding the zone"), std::string::npos) << err;
    EXPECT_EQ(Ask(*dm_, "Z"), before);
    EXPECT_EQ(DescribeIniFileDamage(folder_ + "/database.ini"), "");
    EXPECT_FALSE(fs::exists(folder_ + "/.rebuild"));
    // With its places and types: the list reads as before, and the next
    // run finds nothing to do.
    EXPECT_EQ(Fwtool({"zone", "list"}, &out, &err), 0) << err;
    EXPECT_EQ(out, listed);
    EXPECT_EQ(Fwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("added 0, changed 0, deleted 0, failed 0, unchanged 12"), std::string::npos) << out;
    if (HasFailure()) return;
  }
}

TEST_F(ZoneFaults, ADeviceThatKeepsFailingLeavesTheRollbackToTheNextRunOrSearch) {
  const Answers before = Index();
  PutDocs(docs_, 12, 30);
  const std::string snapshot = env_.Path("snap");
  CopyFiles(folder_, snapshot);
  // From a later and later write on, every write fails: the run says
  // whether its rollback could run; where it could not, a search on the
  // failing device says so too, and the first search once the device works
  // rolls it back. Where the device fails only after the commit point (the
  // modules' journals cannot be removed), the run says the update was
  // committed, and the zone holds it: a journal whose master is gone is
  // stale, never rolled back.
  const Answers after = Index();
  int left = 0, rolled = 0;
  for (int n = 1; n < 5000; n += 1 + n / 3) {
    CopyFiles(snapshot, folder_);
    const std::string fault = "FW_FAULT=eioall@" + std::to_string(n);
    std::string out, err;
    const int rc = fwtest::RunProgram({"/usr/bin/env", fault, "FW_COMMIT_EVERY=1000", Tool(), "zone", "index", "Z"},
                                      &out, "", &err);
    if (rc == 0) break;
    EXPECT_EQ(rc, 1) << fault << err;
    EXPECT_NE(err.find("zone 'Z' could not be written (an input/output error)"), std::string::npos) << fault << err;
    if (err.find("the documents of the update were committed before") != std::string::npos) {
      EXPECT_EQ(Ask(*dm_, "Z"), after) << fault;
      EXPECT_FALSE(ZoneHasJournals(folder_)) << fault;
      if (HasFailure()) return;
      continue;
    }
    if (ZoneHasJournals(folder_)) {
      ++left;
      EXPECT_NE(err.find("the update is not yet rolled back; the next run or search will"), std::string::npos)
          << fault << err;
      EXPECT_EQ(err.find("rolled back to its last commit"), std::string::npos) << fault << err;
      std::string search_err;
      EXPECT_EQ(fwtest::RunProgram({"/usr/bin/env", "FW_FAULT=eioall@1", Tool(), "search", "Z", "alpha"}, &out, "",
                                   &search_err),
                1);
      EXPECT_NE(search_err.find("could not be written (an input/output error); the update is not yet rolled back"),
                std::string::npos)
          << search_err;
      EXPECT_EQ(search_err.find("status 275"), std::string::npos) << search_err;
    } else {
      ++rolled;
      EXPECT_NE(err.find("the update was rolled back to its last commit"), std::string::npos) << fault << err;
    }
    EXPECT_EQ(Ask(*dm_, "Z"), before) << fault;
    EXPECT_FALSE(ZoneHasJournals(folder_)) << fault;
    if (HasFailure()) return;
  }
  EXPECT_GT(left, 3);
}

TEST_F(ZoneFaults, AFailedWriteOfTheStatisticsFailsTheRunAndNamesTheFile) {
  Index();
  PutDocs(docs_, 12, 30);
  const std::string snapshot = env_.Path("snap");
  CopyFiles(folder_, snapshot);
  const auto run = [&](int n, std::string& err) {
    CopyFiles(snapshot, folder_);
    std::string out;
    return fwtest::RunProgram({"/usr/bin/env", "FW_FAULT=eio@" + std::to_string(n), "FW_COMMIT_EVERY=1000", Tool(),
                               "zone", "index", "Z"},
                              &out, "", &err);
  };
  // The first write the run no longer makes. A few writes whose failure
  // costs only a later read (the word index's record of a block seen whole,
  // written at the update's start and after a commit: 3 each) end the run
  // with exit 0, so a point is taken as inside the run when a failure at it
  // or at one of the next 7 fails the run.
  std::string err;
  const auto fails_from = [&](int n) {
    for (int k = 0; k < 8; ++k)
      if (run(n + k, err) != 0) return true;
    return false;
  };
  int end = 1;
  while (fails_from(end) && end < 100000) end *= 2;
  int low = end / 2;
  while (low + 1 < end) {
    const int mid = (low + end) / 2;
    (fails_from(mid) ? low : end) = mid;
  }
  // Every failing write of the run's last commit (the statistics among
  // them, written, synced and renamed into database.ini, about 90 writes
  // before the last) ends the run with a line; a run that exits 0 wrote the
  // new counts.
  int named = 0;
  for (int n = std::max(1, end - 120); n < end; ++n) {
    const int rc = run(n, err);
    if (rc == 0) {
      EXPECT_NE(fwtest::TestEnv::ReadFile(folder_ + "/database.ini").find("\nDocsCount=30\n"), std::string::npos) << n;
      continue;
    }
    EXPECT_EQ(rc, 1) << n << err;
    EXPECT_NE(err.find("zone 'Z' could not be written (an input/output error)"), std::string::npos) << n << err;
    // Never the file alone, without what failed.
    EXPECT_EQ(err.find(folder_ + "/database.ini;"), std::string::npos) << n << err;
    // The file and what failed.
    if (err.find("(an input/output error): " + folder_ + "/database.ini could not be written;") != std::string::npos)
      ++named;
  }
  // The write of the temporary file, its sync and its rename.
  EXPECT_GE(named, 3);
}

// Searches beside a writer in another process: a search that waits gets in
// at the writer's next commit (within one transaction and half a second, in
// every try, wherever in the transaction it arrives), a real update commits
// early for it (after a document stored, or fetched while its transaction
// spans batches), an update's transactions end by converted text, searches
// one after another never keep the writer out, and a search whose output
// waits on a pipe holds nothing of the zone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Qxzonelock.h"
#include "platform/ui.h"
#include "core/Qxdatasource.h"
#include "search/Qxzonewriter.h"
#include "platform/fileio.h"
#include "tests/journal/SlowConverter.h"
#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

using FairClock = std::chrono::steady_clock;

double MsSince(FairClock::time_point t0) {
  return std::chrono::duration<double, std::milli>(FairClock::now() - t0).count();
}

// Waits until some process holds the writer's lock of folder (seen in
// /proc/locks, without touching the lock); false after 10 s.
bool WriterHoldsLock(const std::string& folder) {
  for (int i = 0; i < 2000; ++i) {
    struct stat st {};
    if (stat((folder + "/writer.lock").c_str(), &st) == 0) {
      const std::string locks = fwtest::TestEnv::ReadFile("/proc/locks");
      if (locks.find(":" + std::to_string(st.st_ino) + " ") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A writer in a child that runs `transactions` transactions of tx_ms each,
// never committing early, and writes how long each wait for the readers'
// lock took (ms, one line each) to fd; answers its pid.
pid_t StartLoopingWriter(const std::string& folder, int transactions, int tx_ms, int fd) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  QXZoneWriterLock writer(folder);
  if (writer.Acquire() != 1) _exit(2);
  std::string report;
  for (int i = 0; i < transactions; ++i) {
    const auto t0 = FairClock::now();
    if (writer.LockReaders() != 1) _exit(3);
    report += std::to_string(static_cast<int>(MsSince(t0))) + "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(tx_ms));
    writer.UnlockReaders();
  }
  if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(4);
  _exit(0);
}

std::vector<int> ReadNumbers(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t k; (k = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(k));
  std::vector<int> out;
  for (size_t i = 0; i < text.size();) {
    const size_t e = text.find('\n', i);
    out.push_back(std::stoi(text.substr(i, e - i)));
    i = e == std::string::npos ? text.size() : e + 1;
  }
  return out;
}

int ExitOf(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// An update of docs new documents in a child whose data module settings
// sets, with searches one after another beside it: every search answers a
// state between the old and the new one within half a second, and some
// see a state in between (the update commits early for them). Each
// document holds about `bytes` of text. The update waits at half of its
// documents until the searches have begun and its transaction is
// kEarlyCommitMs old, so the first search waits while the batches fetched
// before are stored in the open transaction and the rest are still to come.
void SearchesBesideAnUpdate(int docs, size_t bytes, const std::function<void(QXDataModule&)>& settings) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string folder = scratch.Dir("docs");
  std::string filler;
  while (filler.size() < bytes) filler += "filler words ";
  for (int i = 0; i < docs; ++i)
    PutDocument(folder + "/d" + std::to_string(i % 9) + "/doc" + std::to_string(i) + ".txt",
                std::string(i % 2 ? "alpha beta" : "zeta kappa") + " theta iota doc" + std::to_string(i) + "\n" +
                    filler,
                978307200 + static_cast<time_t>(i) * 3000000);
  auto dm = NewModule();
  const std::string zones = scratch.Dir("zones");
  ASSERT_TRUE(MakeZone(*dm, "Z", zones, folder));
  ASSERT_TRUE(MakeZone(*dm, "Ref", zones, folder));
  const Answers before = Ask(*dm, "Z");
  ASSERT_EQ(Update(*dm, "Ref"), 0);
  const Answers after = Ask(*dm, "Ref");
  const std::string searching = scratch.Root() + "/searching";
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    settings(*dm);
    int stored = 0;
    FairClock::time_point first{};
    dm->OnProgress = [&](int code, QXDbStat*) {
      if (code != kEventRunProgress) return;
      if (++stored == 1) first = FairClock::now();
      if (stored != docs / 2) return;
      for (const auto until = FairClock::now() + std::chrono::seconds(30);
           !fs::exists(searching) && FairClock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The transaction is old enough for an early commit by then, however
      // fast the documents before came: the first search, waiting now, gets
      // in after the next document rather than at the run's end.
      std::this_thread::sleep_until(first + std::chrono::milliseconds(QXZoneWriter::kEarlyCommitMs));
    };
    _exit(dm->UpdateZone("Z") ? 0 : 1);
  }
  ASSERT_TRUE(WriterHoldsLock(zones + "/Z"));
  PutDocument(searching, "", 978307200);
  int searches = 0, between = 0;
  double worst = 0;
  for (int st = 0; waitpid(pid, &st, WNOHANG) == 0; ++searches) {
    const auto t0 = FairClock::now();
    // The wait alone (Ask shares the lock this process holds then).
    QXZoneReadLock read(zones + "/Z");
    ASSERT_EQ(read.Acquire(), 1) << "search " << searches;
    worst = std::max(worst, MsSince(t0));
    const Answers now = Ask(*dm, "Z");
    read.Release();
    ASSERT_FALSE(now.count("busy")) << "search " << searches;
    ASSERT_TRUE(Clean(now)) << "search " << searches;
    ASSERT_TRUE(Between(now, before, after)) << "search " << searches;
    const size_t n = now.at("*active*").size();
    if (n > 0 && n < static_cast<size_t>(docs)) ++between;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  EXPECT_EQ(Ask(*dm, "Z"), after);
  std::fprintf(stderr, "%d searches, %d between the states, the longest wait %.0f ms\n", searches, between, worst);
  EXPECT_GT(between, 0) << searches << " searches";
  // The transaction under way ends once it has lasted kEarlyCommitMs, after
  // the document being stored or fetched: a search waits for that and at
  // most the half second a writer that commits in a loop may keep it
  // beyond its transaction. The bound is a behaviour of the writer, not a
  // speed: a search that comes just after a transaction began waits its
  // kEarlyCommitMs (at most one forced commit per interval, so that
  // searches one after another let the run get on), so no bound below that
  // can hold; the half second beyond it is the commit and the readers'
  // turn, which take 150-300 ms on two loaded processors. Without the early
  // commit a search would wait for the whole run.
  EXPECT_LE(worst, QXZoneWriter::kEarlyCommitMs + 500.0)
      << "a search waited for more than a forced commit and half a second";
  TheDataModule = nullptr;
}

}  // namespace

TEST(ZoneFairness, ASearchGetsInAtTheNextCommitOfAWriterThatCommitsInALoop) {
  fwtest::TestEnv env;
  const std::string folder = env.MakeDir("zone");
  constexpr int kTxMs = 400;
  constexpr int kTries = 12;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t pid = StartLoopingWriter(folder, 1000, kTxMs, p[1]);
  close(p[1]);
  ASSERT_TRUE(WriterHoldsLock(folder));
  // The searches arrive at ever other places of the writer's transactions.
  for (int i = 0; i < kTries; ++i) {
    const auto t0 = FairClock::now();
    QXZoneReadLock read(folder);
    ASSERT_EQ(read.Acquire(), 1) << "try " << i;
    const double waited = MsSince(t0);
    EXPECT_LE(waited, kTxMs + 500) << "try " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the search reads
    read.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * (i % 7)));
  }
  kill(pid, SIGKILL);
  ExitOf(pid);
  close(p[0]);
}

TEST(ZoneFairness, SearchesOneAfterAnotherDoNotKeepTheWriterOut) {
  fwtest::TestEnv env;
  const std::string folder = env.MakeDir("zone");
  // Three processes search without a pause, each holding the readers'
  // lock 30 ms; a writer runs 8 transactions beside them.
  const std::string stop = folder + "/stop-searching";
  std::vector<pid_t> searchers;
  for (int s = 0; s < 3; ++s) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const auto t0 = FairClock::now();
      while (!plat::fileio::FileExists(stop) && MsSince(t0) < 60000) {
        QXZoneReadLock read(folder);
        if (read.Acquire() != 1) _exit(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      _exit(0);
    }
    searchers.push_back(pid);
  }
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const auto t0 = FairClock::now();
  const pid_t writer = StartLoopingWriter(folder, 8, 100, p[1]);
  close(p[1]);
  const std::vector<int> waits = ReadNumbers(p[0]);
  close(p[0]);
  EXPECT_EQ(ExitOf(writer), 0);
  const double took = MsSince(t0);
  plat::fileio::WriteFileAtomic(stop, "");
  for (pid_t s : searchers) EXPECT_EQ(ExitOf(s), 0) << "a search failed beside the writer";
  ASSERT_EQ(waits.size(), 8u);
  // Each wait: the searches that waited go first (kReaderTurnMs at most),
  // then the ones under way end.
  for (int w : waits) EXPECT_LE(w, kReaderTurnMs + 500);
  EXPECT_LT(took, 8 * (100 + kReaderTurnMs + 500));
}

// A real update in one transaction (CommitDocs above its size) of three
// batches of the default size: a search that waits makes it commit early,
// with the first batch stored.
TEST(ZoneFairness, AnUpdateCommitsEarlyForASearchThatWaits) {
  SearchesBesideAnUpdate(3000, 2100, [](QXDataModule& dm) {
    dm.CommitDocs = 100000;
    dm.CommitMs = 0;
  });
}

// A transaction open across batches (CommitBytes beyond the run) of about
// 40 documents each, whose documents take kConvertMs each to convert (a
// slow converter, one document after another on the run's thread): a
// batch takes about two seconds to fetch, and a search that waits while
// it is fetched gets in before the next document, not after the batch.
// The run's length comes from the converter, not from its document count:
// 240 documents keep the searches coming for about 12 s.
TEST(ZoneFairness, ASearchGetsInWhileTheNextBatchIsFetched) {
  constexpr int kConvertMs = 50;
  constexpr size_t kBytes = 2000;
  SearchesBesideAnUpdate(240, kBytes, [](QXDataModule& dm) {
    dm.CommitDocs = 100000;
    dm.CommitMs = 0;
    dm.BatchBytes = 40 * kBytes;
    dm.CommitBytes = int64_t{1} << 40;
    dm.FetchAhead = false;
    if (!MakeTheTextConverterSlow(kConvertMs)) _exit(3);
  });
}

// The commit cadence by converted text: batches (here one document each)
// are stored in the open transaction until it holds CommitBytes, so a run
// makes few commits, and every cadence ends with the same answers.
TEST(ZoneFairness, ATransactionSpansBatchesUntilItHoldsCommitBytes) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs");
  constexpr int kDocs = 60;
  const std::string filler(2000, 'x');
  for (int i = 0; i < kDocs; ++i)
    PutDocument(docs + "/d" + std::to_string(i % 4) + "/doc" + std::to_string(i) + ".txt",
                "alpha doc" + std::to_string(i) + " " + filler + "\n", 978307200 + static_cast<time_t>(i) * 86400);
  auto dm = NewModule();
  const std::string zones = scratch.Dir("zones");
  dm->CommitDocs = 100000;
  dm->CommitMs = 0;
  dm->BatchBytes = 1;
  struct Case {
    const char* name;
    int64_t commit_bytes;
    int least, most;  // commits of the run
  } cases[] = {
      // Each batch ends its transaction (four folders listed: a transaction
      // open before a listing ends there too).
      {"a commit per batch", 1, kDocs, kDocs + 8},
      // About ten documents' text per transaction.
      {"a commit per ten documents", 10 * 2000, kDocs / 12, kDocs / 5},
      // One transaction, committed with the run's statistics.
      {"one transaction", int64_t{1} << 40, 1, 1},
  };
  Answers first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("Z") + std::to_string(&c - cases);
    ASSERT_TRUE(MakeZone(*dm, name, zones, docs));
    dm->CommitBytes = c.commit_bytes;
    // In a child, as every run here (one in this process would leave it
    // threads that a later child does not have): its commits as its exit
    // code, 255 when it failed.
    const int commits = InChild(std::string(), [&] {
      if (!dm->UpdateZone(name) || dm->LastRun.Added != kDocs) return 255;
      return std::min(dm->LastRun.Commits, 250);
    });
    ASSERT_NE(commits, 255);
    EXPECT_GE(commits, c.least);
    EXPECT_LE(commits, c.most);
    const Answers now = Ask(*dm, name);
    EXPECT_TRUE(Clean(now));
    if (first.empty()) first = now;
    EXPECT_EQ(now, first);
  }
  TheDataModule = nullptr;
}

// A stop pressed while a run waits for a long conversion (messages run
// then) gives that document up and keeps its stored copy, whether the run
// converts in turn or ahead: nothing is deleted or counted as failed, every
// document is still there once, and the next update stores the new copies.
// The stop comes from messages that run while a conversion does: in turn,
// from the host's poll of the converter's call; ahead, from the wait for
// the next document (the only messages run then).
TEST(ZoneStop, AStopDuringALongConversionKeepsTheStoredCopy) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs");
  constexpr int kDocs = 4;
  auto put = [&](const std::string& word, time_t when) {
    const std::string body(16 << 20, 'w');
    for (int i = 0; i < kDocs; ++i)
      PutDocument(docs + "/doc" + std::to_string(i) + ".txt", word + " doc" + std::to_string(i) + " " + body + "\n",
                  when);
  };
  put("alpha", 978307200);
  auto dm = NewModule();
  ASSERT_TRUE(MakeZone(*dm, "Z", scratch.Dir("zones"), docs));
  ASSERT_EQ(Update(*dm, "Z"), 0);
  const auto all = Ask(*dm, "Z").at("*active*");
  ASSERT_EQ(all.size(), static_cast<size_t>(kDocs));
  time_t when = 978307200 + 86400;
  for (const bool ahead : {false, true}) {
    put("beta", when += 86400);
    // 0: stopped during a conversion with nothing deleted or failed; 1: it
    // was not stopped; 2: a document was deleted or failed; 3: the update
    // failed.
    const int r = InChild(std::string(), [&] {
      struct Host : plat::ui::Host {
        int MessageBox(const std::string&, const std::string&, int, int) override { return plat::ui::kAnswerOk; }
        void ProcessMessages() override {
          if (armed && (ahead || in_call)) stopped = StopRequested = true;
        }
        bool armed = false, ahead = false, in_call = false, stopped = false;
      } host;
      host.ahead = ahead;
      plat::ui::SetHost(&host);
      // Armed once the documents are being fetched (the walk lets messages
      // run too).
      dm->OnProgress = [&](int code, QXDbStat*) {
        if (code == kEventRunStart) host.armed = true;
      };
      // A poll of a plug-in call under way, not the last word of a call's
      // wrapper.
      TheKernel->SetProgressCallback([&](int32_t start, int32_t code, int32_t counter, int32_t now) {
        host.in_call = code == kProgressPoll;
        const int r = dm->KernelIdle(start, code, counter, now);
        host.in_call = false;
        return r;
      });
      QXDataSourceThread::PollMs = 1;
      dm->FetchAhead = ahead;
      dm->FetchAheadFrom = 1;
      const bool ok = dm->UpdateZone("Z");
      const auto& run = dm->LastRun;
      return !ok ? 3 : run.Failed || run.Deleted ? 2 : !host.stopped || run.Changed == kDocs ? 1 : 0;
    });
    EXPECT_EQ(r, 0) << ahead;
    EXPECT_EQ(Ask(*dm, "Z").at("*active*"), all) << ahead;
    ASSERT_EQ(Update(*dm, "Z"), 0);
    EXPECT_EQ(Ask(*dm, "Z").at("alpha OR beta"), all) << ahead;
    EXPECT_EQ(Ask(*dm, "Z").at("*active*"), all) << ahead;
  }
  TheDataModule = nullptr;
}

// fwtool search whose output waits on a pipe nobody reads (a pager left
// open): it let go of the zone before printing, so an update beside it
// runs and ends as usual.
TEST(ZoneFairness, ASearchWhoseOutputWaitsOnAPipeKeepsNoWriterOut) {
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs");
  for (int i = 0; i < 1500; ++i)
    PutDocument(docs + "/d" + std::to_string(i % 9) + "/a-rather-long-file-name-for-the-output-" + std::to_string(i) +
                    ".txt",
                "alpha beta doc" + std::to_string(i) + "\n", 978307200 + static_cast<time_t>(i) * 3000000);
  auto dm = NewModule();
  ASSERT_TRUE(MakeZone(*dm, "Z", scratch.Dir("zones"), docs));
  ASSERT_EQ(Update(*dm, "Z"), 0);
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fflush(nullptr);
  const pid_t search = fork();
  if (search == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    execl(tool.c_str(), tool.c_str(), "search", "Z", "alpha", "--limit", "100000", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(p[1]);
  // Until the pipe is full: the search waits to print the rest.
  int queued = 0;
  for (const auto until = FairClock::now() + std::chrono::seconds(60);
       FairClock::now() < until && ioctl(p[0], FIONREAD, &queued) == 0 && queued < 65536;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(queued, 65536);
  PutDocument(docs + "/d0/new.txt", "gamma delta\n", 1000000000);
  std::string out, err;
  const auto t0 = FairClock::now();
  EXPECT_EQ(fwtest::RunProgram({tool, "zone", "index", "Z"}, &out, "", &err), 0) << err;
  EXPECT_LT(MsSince(t0), kWriteLockWaitMs);
  // The search prints everything it found once the pipe is read.
  std::string printed;
  char buf[65536];
  for (ssize_t k; (k = read(p[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<size_t>(k));
  close(p[0]);
  EXPECT_EQ(ExitOf(search), 0);
  EXPECT_EQ(printed.rfind("status 1\ntotal 1500\n", 0), 0u) << printed.substr(0, 80);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1502);
  TheDataModule = nullptr;
}

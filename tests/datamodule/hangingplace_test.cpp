// A place that stops answering (a folder of a network or FUSE file system
// whose server hangs): Stop and Ctrl-C end an index run within two seconds,
// with status 130 and no signal, the zone at its last commit; the process
// ends even while the hung call stays in the kernel. The hang is the fault
// seam's (FW_FAULT=hang@DIR) or a real FUSE file system's.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Qxdatasource.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/seam.h"
#include "tests/journal/ZoneHelpers.h"
#include "tests/support/FuseFolder.h"
#include "tests/support/TestEnv.h"
#include "tools/fwtool/fwtool.h"

extern char** environ;

namespace {

using namespace zonetest;
using Clock = std::chrono::steady_clock;

// How soon a stopped run must have ended.
constexpr auto kWithin = std::chrono::seconds(2);

bool WaitUntil(const std::function<bool()>& there, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!there()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// fwtool started in the background, its output in files.
class Background {
 public:
  Background(const fwtest::TestEnv& env, const std::vector<std::string>& args, const std::string& fault)
      : out_(env.Path("run.out")), err_(env.Path("run.err")) {
    std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "FW_FAULT", 8) != 0) vars.emplace_back(*e);
    if (!fault.empty()) vars.push_back("FW_FAULT=" + fault);
    std::vector<char*> a, v;
    for (std::string& s : argv) a.push_back(s.data());
    for (std::string& s : vars) v.push_back(s.data());
    a.push_back(nullptr);
    v.push_back(nullptr);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
      dup2(e, 2);
      execve(a[0], a.data(), v.data());
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t Pid() const { return pid_; }
  std::string Out() const { return fwtest::TestEnv::ReadFile(out_); }
  std::string Err() const { return fwtest::TestEnv::ReadFile(err_); }
  // The program's main thread has ended (the process is a zombie, or waits
  // as one for a thread the kernel holds in a call).
  bool MainThreadEnded() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' || line[paren + 2] == 'X';
  }
  // Its exit status, or 128 + the signal that ended it.
  int Wait() {
    int st = 0;
    if (pid_ <= 0 || waitpid(pid_, &st, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

int RunFwtool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  return fwtest::RunProgram(argv, out ? out : &o, "", err ? err : &e);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Drops a zone's files from the page cache (an update then reads ahead);
// false where the file system keeps them in memory.
bool EvictZone(const std::string& folder) {
  bool evicted = false;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (!e.is_regular_file() || e.file_size() == 0) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    void* map = mmap(nullptr, e.file_size(), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      unsigned char first = 1;
      if (mincore(map, 1, &first) == 0 && !(first & 1)) evicted = true;
      munmap(map, e.file_size());
    }
    close(fd);
  }
  return evicted;
}

// Sends SIGINT to a run and answers how long its main thread took to end.
Clock::duration Interrupt(Background& run) {
  const auto t0 = Clock::now();
  kill(run.Pid(), SIGINT);
  EXPECT_TRUE(WaitUntil([&] { return run.MainThreadEnded(); }, 60000));
  const auto took = Clock::now() - t0;
  std::printf("the run ended %.2f s after Ctrl-C\n", std::chrono::duration<double>(took).count());
  return took;
}

}  // namespace

TEST(HangingPlace, CtrlCEndsTheRunWhileAListingHangs) {
  // The walk's listing of a folder hangs (and, with a cold cache, the
  // read-ahead's as well): Ctrl-C ends the run at once, with nothing more
  // stored than the last commit.
  struct Case {
    const char* name;
    bool cold;      // the zone's files evicted: the update reads ahead
    size_t hangs;   // listings that hang before Ctrl-C
  };
  const Case cases[] = {{"the walk's listing", false, 1}, {"the read-ahead's and the walk's", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::TestEnv env;
    const std::string docs = env.MakeDir("docs");
    env.WriteFile("docs/a.txt", "alpha first");
    env.WriteFile("docs/b.txt", "beta second");
    env.WriteFile("docs/stuck/c.txt", "alpha third");
    std::string out, err;
    ASSERT_EQ(RunFwtool({"zone", "create", "Z", "--place", docs}, &out, &err), 0) << err;
    ASSERT_EQ(RunFwtool({"zone", "index", "Z"}, &out, &err), 0) << err;
    std::string before;
    ASSERT_EQ(RunFwtool({"search", "Z", "alpha"}, &before, &err), 0) << err;
    env.WriteFile("docs/d.txt", "alpha fourth");
    if (c.cold && !EvictZone(plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Z"))) {
      std::printf("skipped: this file system keeps the zone's pages in memory\n");
      continue;
    }

    Background run(env, {"zone", "index", "Z"}, "hang@" + docs + "/stuck");
    ASSERT_TRUE(WaitUntil([&] { return Occurrences(run.Err(), "fault seam: the listing of") >= c.hangs; }, 30000))
        << run.Err();
    const auto took = Interrupt(run);
    EXPECT_LT(took, kWithin) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(run.Wait(), kFwExitInterrupted) << run.Err();
    EXPECT_NE(run.Out().find("(stopped)"), std::string::npos) << run.Out() << run.Err();

    // The zone answers as it did at its last commit.
    std::string after;
    EXPECT_EQ(RunFwtool({"search", "Z", "alpha"}, &after, &err), 0) << err;
    EXPECT_EQ(after, before);
  }
}

TEST(HangingPlace, StopEndsTheRunWhileAListingHangs) {
  // The program's stop flag, set while the walk waits for a listing that
  // hangs: the run ends within two seconds and stored nothing more.
  fwtest::TestEnv env;
  Scratch scratch(env);
  const std::string docs = scratch.Dir("docs");
  PutDocument(docs + "/a.txt", "alpha beta", 1000000000);
  PutDocument(docs + "/stuck/b.txt", "gamma delta", 1000000000);
  auto dm = NewModule();
  ASSERT_TRUE(MakeZone(*dm, "Z", scratch.Dir("zones"), docs));
  ASSERT_TRUE(dm->UpdateZone("Z"));
  const Answers before = Ask(*dm, "Z");
  ASSERT_TRUE(Clean(before));
  PutDocument(docs + "/c.txt", "alpha epsilon", 1000000000);

  setenv("FW_FAULT", ("hang@" + docs + "/stuck").c_str(), 1);
  plat::seam::Reload();
  Clock::time_point stopped{};
  std::thread stopper([&] {
    if (!WaitUntil([] { return plat::seam::Hanging() > 0; }, 30000)) return;
    stopped = Clock::now();
    StopRequested = true;
  });
  dm->UpdateZone("Z");
  const auto ended = Clock::now();
  stopper.join();
  ASSERT_NE(stopped, Clock::time_point{}) << "the listing never hung";
  EXPECT_LT(ended - stopped, kWithin);
  StopRequested = false;
  EXPECT_EQ(Ask(*dm, "Z"), before);

  plat::seam::ReleaseHangs();
  EXPECT_TRUE(QXDataSourceThread::WaitForAbandonedCalls(10000));
  unsetenv("FW_FAULT");
  plat::seam::Reload();
  dm.reset();
  TheDataModule = nullptr;
}

TEST(HangingPlace, CtrlCEndsTheRunWhileAFuseListingHangs) {
  // A real FUSE file system whose listing of one folder sleeps: the walk
  // lists it on a worker, which Ctrl-C gives up; the program's main thread
  // ends at once, and the process once the kernel lets the hung call go.
  fwtest::TestEnv env;
  fwtest::FuseFolder fuse(env, "net");
  if (!fuse.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here: " << fuse.Why();
  const std::string docs = env.MakeDir("docs");
  env.WriteFile("docs/a.txt", "alpha first");
  std::string out, err;
  ASSERT_EQ(RunFwtool({"zone", "create", "Z", "--place", docs, "--place", fuse.Path()}, &out, &err), 0) << err;
  {
    // The first run waits out one slow listing.
    Background first(env, {"zone", "index", "Z"}, std::string());
    ASSERT_TRUE(WaitUntil([&] { return fuse.Listings() == 1; }, 30000)) << first.Err();
    fuse.Release();
    ASSERT_EQ(first.Wait(), 0) << first.Err();
  }
  std::string before;
  ASSERT_EQ(RunFwtool({"search", "Z", "alpha"}, &before, &err), 0) << err;
  EXPECT_NE(before.find("b.txt"), std::string::npos) << before;
  env.WriteFile("docs/d.txt", "alpha fourth");

  Background run(env, {"zone", "index", "Z"}, std::string());
  ASSERT_TRUE(WaitUntil([&] { return fuse.Listings() == 2; }, 30000)) << run.Err();
  const auto took = Interrupt(run);
  EXPECT_LT(took, kWithin) << std::chrono::duration<double>(took).count() << " s";
  fuse.Release();
  EXPECT_EQ(run.Wait(), kFwExitInterrupted) << run.Err();
  EXPECT_NE(run.Out().find("(stopped)"), std::string::npos) << run.Out() << run.Err();
  std::string after;
  EXPECT_EQ(RunFwtool({"search", "Z", "alpha"}, &after, &err), 0) << err;
  EXPECT_EQ(after, before);
}

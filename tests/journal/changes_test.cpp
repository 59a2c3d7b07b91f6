// What an update finds changed and what it keeps, through the real sources:
// every change of a file's content, whatever its timing, is indexed by the
// next run; a changed document the disk cannot read keeps its last indexed
// text until it can be read; and the large temporary data of a run (a
// message's parts waiting on the disk, attachments written out for their
// converters) go to the user's cache folder, never to the small memory file
// system of the runtime folder, and what a killed run left there goes at
// the next run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scratch.h"
#include "tests/journal/SlowConverter.h"
#include "tests/journal/ZoneHelpers.h"

using namespace zonetest;

namespace {

// Sets a file's modification (and access) time to the nanosecond.
void SetTime(const std::string& path, time_t sec, long nsec) {
  const struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

struct timespec ModTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// Writes text over path in place (the same inode).
void Rewrite(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(text.size())), 0);
  std::fclose(f);
}

// The texts of the table: the first and its changes of the same size.
const std::string kText = "alpha theta iota first\n";
const std::string kSameSize = "zetaa theta iota other\n";
const std::string kLonger = "zetaa theta iota other and longer\n";
const std::vector<std::pair<std::string, std::string>> kParts = {{"notes.txt", "beta kappa notes one\n"},
                                                                 {"plan.txt", "theta iota plan\n"}};
const std::vector<std::pair<std::string, std::string>> kPartChanged = {{"notes.txt", "beta kappa notes two\n"},
                                                                       {"plan.txt", "theta iota plan\n"}};

class Changes : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = env_.MakeDir("docs");
    zones_ = env_.MakeDir("zones");
    dm_ = NewModule();
  }
  void TearDown() override {
    dm_.reset();
    TheDataModule = nullptr;
  }
  // A zone made now over the documents as they are, indexed once: what the
  // zone that was updated must answer.
  Answers Fresh() {
    const std::string name = "R" + std::to_string(++refs_);
    EXPECT_TRUE(MakeZone(*dm_, name, zones_, docs_, true));
    EXPECT_EQ(Update(*dm_, name), 0);
    return Ask(*dm_, name);
  }

  fwtest::TestEnv env_;
  std::string docs_, zones_;
  std::unique_ptr<QXDataModule> dm_;
  int refs_ = 0;
};

}  // namespace

// Each change below is made after the zone indexed the file as it was, and
// the next update must answer as a zone indexed anew. The file's times are
// set (to the nanosecond) rather than waited for: a change within the same
// two seconds at the same size is what a sign of the size and the DOS date
// and time (two-second steps) missed, for good.
TEST_F(Changes, EveryChangeOfAFileIsIndexedByTheNextRunWhateverItsTiming) {
  const std::string a = docs_ + "/a.txt", m = docs_ + "/m.eml";
  struct Case {
    const char* what;
    std::function<void(time_t base)> change;
  } cases[] = {
      {"same size, same two-second step",
       [&](time_t base) {
         Rewrite(a, kSameSize);
         SetTime(a, base, 300000000);
       }},
      {"same size, the next two-second step",
       [&](time_t base) {
         Rewrite(a, kSameSize);
         SetTime(a, base + 2, 400000000);
       }},
      {"other size, same two-second step",
       [&](time_t base) {
         Rewrite(a, kLonger);
         SetTime(a, base, 700000000);
       }},
      {"same size, its time put back to the nanosecond",
       [&](time_t) {
         const struct timespec before = ModTime(a);
         const struct stat old = StatOf(a);
         Rewrite(a, kSameSize);
         SetTime(a, before.tv_sec, before.tv_nsec);
         // Only the change time tells (the last run read the file well
         // before this write).
         ASSERT_NE(StatOf(a).st_ctim.tv_nsec + StatOf(a).st_ctim.tv_sec * 1000000000ll,
                   old.st_ctim.tv_nsec + old.st_ctim.tv_sec * 1000000000ll);
       }},
      {"same size and time, put in place by a rename",
       [&](time_t) {
         const struct timespec before = ModTime(a);
         PutDocument(a + ".new", kSameSize, 0);
         SetTime(a + ".new", before.tv_sec, before.tv_nsec);
         ASSERT_EQ(std::rename((a + ".new").c_str(), a.c_str()), 0);
       }},
      {"a message's attachment alone, same size, same two-second step",
       [&](time_t base) {
         const std::string before = fwtest::TestEnv::ReadFile(m);
         PutMessage(m + ".tmp", "the body", kPartChanged, 0);
         const std::string after = fwtest::TestEnv::ReadFile(m + ".tmp");
         std::remove((m + ".tmp").c_str());
         ASSERT_EQ(after.size(), before.size());
         Rewrite(m, after);
         SetTime(m, base, 300000000);
       }},
  };
  PutDocument(a, kText, 0);
  PutMessage(m, "the body", kParts, 0);
  ASSERT_TRUE(MakeZone(*dm_, "Z", zones_, docs_, true));
  time_t base = 1000000000;  // an even second: a two-second step starts here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base += 100;
    // The file as the zone indexes it first: its first text at the start of
    // a step of its own.
    Rewrite(a, kText);
    SetTime(a, base, 0);
    PutMessage(m, "the body", kParts, 0);
    SetTime(m, base, 0);
    ASSERT_EQ(Update(*dm_, "Z"), 0);
    ASSERT_EQ(Ask(*dm_, "Z"), Fresh());
    c.change(base);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Update(*dm_, "Z"), 0);
    const Answers fresh = Fresh();
    EXPECT_EQ(Ask(*dm_, "Z"), fresh);
    // And a run after it finds nothing more to do.
    ASSERT_EQ(Update(*dm_, "Z"), 0);
    EXPECT_EQ(Ask(*dm_, "Z"), fresh);
  }
}

// A document changed since it was indexed whose file the disk cannot read
// (FW_FAULT=readeio@NAME fails every read of its converter) keeps its last
// indexed text and counts as failed; the run succeeds, and the first run
// that can read the file indexes its new text. The same when the other
// changes would have the update write the zone anew (a compaction): it is
// put off rather than lose the document.
TEST_F(Changes, AChangedDocumentTheDiskCannotReadKeepsItsLastTextUntilItCanBeRead) {
  struct Case {
    const char* what;
    bool change_all;  // every document changed: the update would compact
  } cases[] = {{"one document changed", false}, {"every document changed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove_all(docs_, ec);
    std::filesystem::create_directories(docs_);
    const std::string zone = std::string("U") + (c.change_all ? "1" : "0");
    PutDocument(docs_ + "/unreadable.txt", "alpha theta iota first\n", 1000000000);
    PutDocument(docs_ + "/b.txt", "beta kappa b first\n", 1000000000);
    PutDocument(docs_ + "/c.txt", "zeta eta c first\n", 1000000000);
    ASSERT_TRUE(MakeZone(*dm_, zone, zones_, docs_, true));
    ASSERT_EQ(Update(*dm_, zone), 0);
    ASSERT_EQ(Ask(*dm_, zone), Fresh());

    if (c.change_all) {
      // The zone then holds records of replaced documents: once every
      // document is changed too, the old copies outweigh the current ones.
      PutDocument(docs_ + "/b.txt", "beta kappa b second\n", 1000000050);
      PutDocument(docs_ + "/c.txt", "zeta eta c second\n", 1000000050);
      ASSERT_EQ(Update(*dm_, zone), 0);
      PutDocument(docs_ + "/b.txt", "beta kappa b third\n", 1000000100);
      PutDocument(docs_ + "/c.txt", "zeta eta c third\n", 1000000100);
    }
    PutDocument(docs_ + "/unreadable.txt", "kappa zeta changed and longer\n", 1000000100);
    const int rc = InChild("readeio@unreadable.txt", [&] {
      if (!dm_->UpdateZone(zone)) return 1;
      // Counted as failed, neither changed nor deleted.
      const auto& r = dm_->LastRun;
      if (r.Failed != 1 || r.Deleted != 0 || r.Changed != (c.change_all ? 2 : 0)) return 2;
      if (dm_->FailedDocuments.size() != 1 ||
          dm_->FailedDocuments[0].find("its last indexed text is kept") == std::string::npos)
        return 3;
      return dm_->LastCompaction.Done ? 4 : 0;
    });
    EXPECT_EQ(rc, 0);
    // unreadable.txt as it was first indexed, the others as they are now.
    Answers now = Ask(*dm_, zone);
    PutDocument(docs_ + "/unreadable.txt", "alpha theta iota first\n", 1000000000);
    EXPECT_EQ(now, Fresh());
    // The disk heals: the next run indexes its new text.
    PutDocument(docs_ + "/unreadable.txt", "kappa zeta changed and longer\n", 1000000100);
    ASSERT_EQ(Update(*dm_, zone), 0);
    EXPECT_EQ(Ask(*dm_, zone), Fresh());
  }
}

namespace {

// Runs fn in a forked child inside a user and mount namespace of its own,
// with a small memory file system (size_kib) mounted as its runtime folder
// ($XDG_RUNTIME_DIR), as a desktop has it. The child's exit: fn's answer;
// 77 when the machine lets no test mount a file system.
template <typename Fn>
int WithSmallRuntimeFolder(const std::string& runtime, int size_kib, Fn fn) {
  fflush(nullptr);
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const pid_t pid = fork();
  if (pid == 0) {
    const auto put = [](const char* file, const std::string& text) {
      const int fd = open(file, O_WRONLY | O_CLOEXEC);
      const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", runtime.c_str(), "tmpfs", 0, ("size=" + std::to_string(size_kib) + "k,mode=0700").c_str()) != 0)
      _exit(77);
    unsetenv("FW_FAULT");
    plat::seam::Reload();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const int r = fn();
    fflush(nullptr);
    _exit(r);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

// The attachment copies in the per-process folders below the temporary
// data's root.
std::vector<std::string> CopiesIn(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& p : std::filesystem::directory_iterator(root, ec))
    for (const auto& e : std::filesystem::directory_iterator(p.path(), ec))
      if (e.path().filename().string().starts_with("QXMime_")) out.push_back(e.path().string());
  return out;
}

}  // namespace

// A message whose attachments (three of 1.5 MB) are each larger than the
// runtime folder (a memory file system of 1 MiB, as a desktop's, only
// smaller): every document is indexed, its parts waiting on the disk (the
// spill file) and written out there for their converter. A run killed while
// an attachment is written out leaves its folder (with the copy); the next
// run removes it, and leaves the folder of a process that still runs.
TEST_F(Changes, LargeTemporaryDataGoToTheDiskAndWhatAKilledRunLeftGoesAtTheNextRun) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 3; ++i) {
    std::string text;
    while (text.size() < 1500000) text += "word" + std::to_string(text.size() % 9973) + " alpha kappa ";
    parts.push_back({"part" + std::to_string(i) + ".txt", text + "\nend" + std::to_string(i) + "\n"});
  }
  PutMessage(docs_ + "/big.eml", "the body beta", parts, 1000000000);
  PutDocument(docs_ + "/small.txt", "zeta eta small\n", 1000000000);
  ASSERT_TRUE(MakeZone(*dm_, "T", zones_, docs_, true));
  const std::string runtime = env_.MakeDir("runtime");
  const std::string result = env_.Path("result");
  const int rc = WithSmallRuntimeFolder(runtime, 1024, [&] {
    // Every document of the message waits on the disk.
    dm_->MessageHoldBytes = 0;
    dm_->BatchBytes = 0;
    if (!dm_->UpdateZone("T")) return 1;
    FILE* f = std::fopen(result.c_str(), "w");
    if (!f) return 2;
    std::fprintf(f, "%d %d %s\n", dm_->LastRun.Spilled, dm_->LastRun.Failed, plat::path::PrivateTempDir().c_str());
    std::fclose(f);
    return 0;
  });
  if (rc == 77) GTEST_SKIP() << "this machine lets no test mount a file system";
  ASSERT_EQ(rc, 0);
  int spilled = -1, failed = -1;
  char temp[4096] = "";
  FILE* f = std::fopen(result.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%d %d %4095s", &spilled, &failed, temp), 3);
  std::fclose(f);
  EXPECT_EQ(failed, 0);
  EXPECT_GE(spilled, 3);
  // The child's private temporary folder was in the memory file system.
  EXPECT_TRUE(plat::path::IsInside(temp, runtime)) << temp;
  EXPECT_EQ(Ask(*dm_, "T"), Fresh());

  // A process that still runs holds its folder: this one, made now.
  const std::string own = plat::scratch::Folder();
  ASSERT_FALSE(own.empty());
  const std::string root = plat::scratch::Root();
  ASSERT_EQ(plat::path::Parent(own), root);
  ASSERT_FALSE(plat::path::IsInside(root, runtime));
  // A run killed while it converts an attachment's copy (each conversion
  // takes 20 s here): its folder stays, with the copy.
  parts[0].second += "changed\n";
  PutMessage(docs_ + "/big.eml", "the body beta", parts, 1000000100);
  fflush(nullptr);
  const pid_t killed = fork();
  if (killed == 0) {
    if (!MakeTheTextConverterSlow(20000)) _exit(3);
    dm_->FetchAhead = false;
    _exit(dm_->UpdateZone("T") ? 0 : 1);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CopiesIn(root).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(killed, SIGKILL);
  int st = 0;
  waitpid(killed, &st, 0);
  const std::vector<std::string> copies = CopiesIn(root);
  ASSERT_EQ(copies.size(), 1u);
  const std::string left = plat::path::Parent(copies[0]);
  EXPECT_TRUE(plat::path::FileName(left).starts_with(std::to_string(killed) + "-")) << left;

  // The next run: the killed run's folder goes with its copy, this
  // process's stays (the next run's own goes as the run's child ends
  // without its exit handlers, and is left to the run after it).
  ASSERT_EQ(Update(*dm_, "T"), 0);
  EXPECT_EQ(Ask(*dm_, "T"), Fresh());
  EXPECT_TRUE(CopiesIn(root).empty());
  EXPECT_FALSE(std::filesystem::exists(left)) << left;
  EXPECT_TRUE(std::filesystem::exists(own + "/.lock")) << own;
}

// The page-cache warmer of an update: which folders it lists (links not
// followed, excluded folders left out, loops ended, only those on local
// disks), which of the zone's pages it reads (only those not in memory), and
// that it stops when told, without waiting for a listing that hangs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/seam.h"
#include "search/Qxprefetch.h"
#include "tests/support/FuseFolder.h"
#include "tests/support/TestEnv.h"

namespace {

// The pages of path not in memory; -1 when that cannot be asked.
long PagesNotInMemory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  long missing = -1;
  if (map != MAP_FAILED) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((size + page - 1) / page);
    if (mincore(map, size, v.data()) == 0) {
      missing = 0;
      for (unsigned char r : v) missing += (r & 1) ? 0 : 1;
    }
    munmap(map, size);
  }
  close(fd);
  return missing;
}

// Drops the file's pages from the cache (clean pages only: synced first).
void Evict(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

class PrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    places_ = env_.MakeDir("places");
    for (const char* f : {"a.txt", "one/b.txt", "one/two/c.txt", "one/two/three/d.txt", "away/e.txt", "other/f.txt"})
      env_.WriteFile(std::string("places/") + f, "text");
    // A link back up (a loop for a walk that follows links) and one to a file.
    ASSERT_EQ(symlink(places_.c_str(), (places_ + "/one/up").c_str()), 0);
    ASSERT_EQ(symlink((places_ + "/a.txt").c_str(), (places_ + "/one/a-link.txt").c_str()), 0);
  }
  fwtest::TestEnv env_{false};
  std::string places_;
};

}  // namespace

TEST_F(PrefetchTest, ListsEveryFolderOnceWithoutFollowingLinksOrEnteringExcludedOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> places, skip;
    int64_t folders, entries;
  };
  const std::string p = places_;
  const Case cases[] = {
      // places, one, two, three, away, other; a.txt, one, away, other, b.txt,
      // two, up, a-link.txt, c.txt, three, d.txt, e.txt, f.txt
      {"whole tree", {p}, {}, 6, 13},
      {"an excluded folder", {p}, {p + "/away"}, 5, 12},
      {"two places, one inside the other", {p + "/one/two", p + "/other"}, {}, 3, 4},
      {"a place that is no folder, and a relative one", {p + "/a.txt", "places"}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXCachePrefetch prefetch;
    // No zone folder: the places are read whatever the cache holds.
    prefetch.Start(std::string(), c.places, c.skip);
    EXPECT_TRUE(prefetch.Cold());
    prefetch.Wait();
    EXPECT_EQ(prefetch.FoldersListed(), c.folders);
    EXPECT_EQ(prefetch.EntriesStated(), c.entries);
    EXPECT_EQ(prefetch.BytesRead(), 0);
  }
}

TEST_F(PrefetchTest, ReadsOnlyTheZonePagesNotInMemoryAndTakesAWarmCacheForWarm) {
  const std::string zone = env_.MakeDir("zone");
  const std::string big = env_.WriteFile("zone/Stor_0.CNK", std::string(3 << 20, 'x'));
  const std::string small = env_.WriteFile("zone/index", std::string(5000, 'y'));

  // All in memory (just written): warm, nothing read, no folder listed.
  {
    QXCachePrefetch prefetch;
    prefetch.Start(zone, {places_}, {});
    prefetch.Wait();
    EXPECT_FALSE(prefetch.Cold());
    EXPECT_EQ(prefetch.BytesRead(), 0);
    EXPECT_EQ(prefetch.FoldersListed(), 0);
  }

  Evict(big);
  if (PagesNotInMemory(big) <= 0) GTEST_SKIP() << "this file system keeps its pages in memory";
  {
    QXCachePrefetch prefetch;
    prefetch.Start(zone, {places_}, {});
    prefetch.Wait();
    EXPECT_TRUE(prefetch.Cold());
    // The evicted file whole (its pages may come back by the kernel's own
    // read-ahead too, so at most that), the small one not at all.
    EXPECT_GT(prefetch.BytesRead(), 0);
    EXPECT_LE(prefetch.BytesRead(), 3 << 20);
    EXPECT_EQ(prefetch.FoldersListed(), 6);
  }
  EXPECT_EQ(PagesNotInMemory(big), 0);
  EXPECT_EQ(PagesNotInMemory(small), 0);
}

TEST_F(PrefetchTest, StopEndsTheWorkAndJoinsTheThreads) {
  for (int i = 0; i < 300; ++i) env_.MakeDir("places/many/f" + std::to_string(i) + "/g");
  QXCachePrefetch prefetch;
  QXCachePrefetch::Options one;
  one.FolderThreads = 1;
  prefetch.Start(std::string(), {places_}, {}, one);
  prefetch.Stop();
  // Nothing runs on after Stop: the counts stay as they are.
  const int64_t folders = prefetch.FoldersListed(), entries = prefetch.EntriesStated();
  EXPECT_LE(folders, 6 + 1 + 600);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(prefetch.FoldersListed(), folders);
  EXPECT_EQ(prefetch.EntriesStated(), entries);
  prefetch.Stop();  // a second time: nothing left to do
  // A warmer that was never started stops as well.
  QXCachePrefetch idle;
  idle.Stop();
  EXPECT_EQ(idle.FoldersListed(), 0);
}

// Arms the fault seam for one test and disarms it after.
class SeamFault {
 public:
  explicit SeamFault(const std::string& fault) {
    setenv("FW_FAULT", fault.c_str(), 1);
    plat::seam::Reload();
  }
  ~SeamFault() {
    plat::seam::ReleaseHangs();
    unsetenv("FW_FAULT");
    plat::seam::Reload();
  }
};

bool WaitFor(const std::function<bool()>& there, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!there()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(PrefetchTest, StopLeavesAListingThatHangsToEndOnItsOwn) {
  // A folder whose listing never returns (a failing disk): Stop waits for it
  // no longer than kStopWaitMs, and the thread ends by itself once the call
  // returns, on state it holds.
  const SeamFault hang("hang@" + places_ + "/one");
  const int64_t before = plat::process::AbandonedWork();
  {
    QXCachePrefetch prefetch;
    QXCachePrefetch::Options one;
    one.FolderThreads = 1;
    prefetch.Start(std::string(), {places_}, {}, one);
    ASSERT_TRUE(WaitFor([] { return plat::seam::Hanging() == 1; }, 10000));
    const auto t0 = std::chrono::steady_clock::now();
    prefetch.Stop();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::milliseconds(QXCachePrefetch::kStopWaitMs + 1000));
    EXPECT_EQ(prefetch.LeftRunning(), 1);
    EXPECT_EQ(plat::process::AbandonedWork(), before + 1);
  }
  plat::seam::ReleaseHangs();
  EXPECT_TRUE(plat::process::WaitForAbandonedWork(10000));
  EXPECT_EQ(plat::seam::Hanging(), 0);
}

TEST_F(PrefetchTest, ListsOnlyFoldersOnLocalDisks) {
  // A FUSE file system, as a place of its own and mounted inside a local
  // place: neither is listed (its listing of slow/ would hang).
  fwtest::FuseFolder fuse(env_, "places/net");
  if (!fuse.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here: " << fuse.Why();
  struct Case {
    const char* name;
    std::vector<std::string> places;
    int64_t folders;
  };
  const Case cases[] = {
      {"the mount as a place", {fuse.Path()}, 0},
      // places, one, two, three, away, other; not net
      {"a local place around the mount", {places_}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QXCachePrefetch prefetch;
    prefetch.Start(std::string(), c.places, {});
    prefetch.Wait();
    EXPECT_EQ(prefetch.FoldersListed(), c.folders);
    EXPECT_EQ(fuse.Listings(), 0);
  }
}

// The page-cache warmer of an update: which folders it lists (links not
// followed, excluded folders left out, loops ended), which of the zone's
// pages it reads (only those not in memory), and that it stops when told.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "search/Qxprefetch.h"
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

// The folder watch over a temporary tree: which folders a specification
// watches, what a change reports, and that a stop returns at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/hooks/qxhooks.h"
#include "tests/support/TestEnv.h"

namespace {

using Folders = std::vector<std::string>;

// Collects the notifications of the watch thread.
class Reports {
 public:
  plat::hooks::Notify Callback() {
    return [this](int id, std::string text) {
      std::lock_guard<std::mutex> lock(mutex_);
      got_.emplace_back(id, std::move(text));
      cv_.notify_all();
    };
  }
  // The next report's text; empty after timeout.
  std::string Next(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return taken_ < got_.size(); })) return "";
    EXPECT_EQ(got_[taken_].first, plat::hooks::kFileHook);
    return got_[taken_++].second;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int, std::string>> got_;
  size_t taken_ = 0;
};

class FolderWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = env_.MakeDir("w");
    for (const char* d : {"Data/Tmp/Deep", "Data/Sub", "data", "Other", "Outside/Inner"}) env_.MakeDir("w/" + std::string(d));
    std::filesystem::create_directory_symlink(root_ + "/Outside", root_ + "/Data/Link");
  }
  void TearDown() override { plat::hooks::FileWatchStop(); }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  fwtest::TestEnv env_{false};
  std::string root_;
};

TEST_F(FolderWatch, WhichFoldersAreWatched) {
  // Data and all below it, but not Data/Tmp itself (its own sub-folder stays);
  // "data" is another folder; the link to Outside is not walked.
  EXPECT_EQ(plat::hooks::WatchedFolders({"a=" + P("Data*"), "b=-" + P("Data/Tmp")}),
            (Folders{P("Data"), P("Data/Sub"), P("Data/Tmp/Deep")}));
  // An exclusion ending in "*" takes the whole subtree; exclusion is exact.
  EXPECT_EQ(plat::hooks::WatchedFolders({"a=" + P("Data*"), "b=-" + P("Data/Tmp*"), "c=-" + P("DATA/Sub")}),
            (Folders{P("Data"), P("Data/Sub")}));
  // A folder given with a trailing "/" keeps it as written; duplicates once; empty
  // values, entries without "=" and later entries of a name are ignored.
  EXPECT_EQ(plat::hooks::WatchedFolders({"a=" + P("data"), "b=", "c", "a=" + P("Other"), "d=" + P("data"),
                                         "e=" + P("Other/") + "*"}),
            (Folders{P("Other/"), P("data")}));
  Folders tree;
  plat::hooks::AddFolderTree(P("Outside"), tree);
  EXPECT_EQ(tree, (Folders{P("Outside"), P("Outside/Inner")}));
}

TEST_F(FolderWatch, ChangesAreReportedOncePerInterval) {
  Reports reports;
  ASSERT_TRUE(plat::hooks::FileWatchStart(
      reports.Callback(),
      {"a=" + P("Data*"), "b=-" + P("Data/Tmp"), "c=" + P("data"), "d=" + P("missing"), "e=" + P("Other")}, 1));
  EXPECT_FALSE(plat::hooks::FileWatchStart(reports.Callback(), {"a=" + P("Other")}, 1));  // one per process
  // A first change, so that the next writes start right after a report and
  // fall into one interval. The watcher runs at the lowest priority and may
  // set its watches late on a busy machine: write until it reports.
  std::string first;
  for (int i = 0; i < 20 && first.empty(); ++i) {
    env_.WriteFile("w/Other/first", std::to_string(i));
    first = reports.Next(1500);
  }
  ASSERT_EQ(first, P("Other") + "\r\n");
  env_.WriteFile("w/Data/one.txt", "1");
  env_.WriteFile("w/Data/one.txt", "2");         // two changes in Data: one line
  env_.WriteFile("w/data/x", "");                // the other "data"
  env_.WriteFile("w/Data/Tmp/skipped.txt", "");  // excluded
  env_.WriteFile("w/Data/Tmp/Deep/d.txt", "");   // below the exclusion: watched
  env_.WriteFile("w/Outside/Inner/o.txt", "");   // behind the link: not watched
  env_.MakeDir("w/Data/Sub/NewFolder");          // a folder is not a file
  EXPECT_EQ(reports.Next(5000), P("Data") + "\r\n" + P("Data/Tmp/Deep") + "\r\n" + P("data") + "\r\n");
  // Nothing more happened: no empty report.
  EXPECT_EQ(reports.Next(1300), "");
  std::filesystem::rename(P("Data/one.txt"), P("Data/two.txt"));
  EXPECT_EQ(reports.Next(5000), P("Data") + "\r\n");
}

// With no activity the watcher thread sits in its wait; a stop must still
// return at once (a hang fails by the test's time-out).
TEST_F(FolderWatch, StopWithoutActivityReturns) {
  Reports reports;
  ASSERT_TRUE(plat::hooks::FileWatchStart(reports.Callback(), {"a=" + P("Other")}, 3600));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  plat::hooks::FileWatchStop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  plat::hooks::FileWatchStop();  // a second stop does nothing
  // A new watch can start after the stop.
  ASSERT_TRUE(plat::hooks::FileWatchStart(reports.Callback(), {"a=" + P("Other")}, 1));
  plat::hooks::FileWatchStop();
  EXPECT_EQ(reports.Next(10), "");
}

}  // namespace

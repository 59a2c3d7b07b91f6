// A zone over a share, indexed through "QXNetwork" (over a scripted network)
// with the real converters and word index: while the share cannot be reached
// its documents stay; once it is back, what is gone is deleted as usual.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DataSources/QXComDS4/QXNetwork.h"
#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "platform/netbrowse.h"
#include "platform/path.h"
#include "search/Qxcommands.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ZoneChains.h"

namespace {

// Shares that are mounted now, and folders below them where another share
// that cannot be reached now is mounted; nothing else of the network is asked
// here.
class Shares final : public plat::netbrowse::Browser {
 public:
  bool Enumerate(const std::string&, bool, std::vector<std::string>& names) override {
    names.clear();
    return false;
  }
  bool IsOnShare(const std::string& path) override {
    for (const std::string& s : lost)
      if (plat::path::IsInside(path, s)) return false;
    for (const std::string& s : mounted)
      if (plat::path::IsInside(path, s)) return true;
    return false;
  }
  std::vector<std::string> mounted, lost;
};

Shares g_shares;

class NetworkIndexingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltinSource("QXNetwork", [] { return static_cast<IQXDataSource*>(new QXNetworkImpl(g_shares)); },
                          [](IQXDataSource* o) { o->Release(); });
    StopRequested = false;
    share_ = env_.MakeDir("mnt/share");
    g_shares.mounted = {share_};
    g_shares.lost.clear();
    env_.WriteFile("mnt/share/a.txt", "alpha one");
    env_.WriteFile("mnt/share/sub/b.txt", "beta two");
    dm_ = std::make_unique<QXDataModule>(DefaultKernelConfig());
    TheDataModule = dm_.get();
    ASSERT_TRUE(dm_->CreateBase("Z", env_.MakeDir("zones"), "t", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXNetwork", share_);
    ASSERT_TRUE(dm_->SetZoneDescriptors("Z", include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    settings.Selection.Add("QXText", ".TXT");
    ASSERT_TRUE(settings.SaveSelectionToZone(dm_->GetZoneInfo("Z")->Path));
  }
  void TearDown() override {
    TheDataModule = nullptr;
    dm_.reset();
  }

  std::vector<std::string> ActiveChains() { return fwtest::ActiveChains(*dm_, "Z"); }

  fwtest::TestEnv env_;
  std::string share_;
  std::unique_ptr<QXDataModule> dm_;
};

}  // namespace

TEST_F(NetworkIndexingTest, AShareThatCannotBeReachedKeepsItsDocuments) {
  ASSERT_TRUE(dm_->UpdateZone("Z"));
  EXPECT_EQ(dm_->LastRun.Added, 2);
  const std::vector<std::string> stored = {"QXText|" + share_ + "/a.txt|", "QXText|" + share_ + "/sub/b.txt|"};
  EXPECT_EQ(ActiveChains(), stored);

  // Unmounted: the mount point is an empty local folder now.
  g_shares.mounted.clear();
  ASSERT_EQ(std::remove((share_ + "/sub/b.txt").c_str()), 0);
  ASSERT_EQ(std::remove((share_ + "/a.txt").c_str()), 0);
  ASSERT_TRUE(dm_->UpdateZone("Z"));
  EXPECT_EQ(dm_->LastRun.Deleted, 0);
  EXPECT_EQ(ActiveChains(), stored);

  // Back, with one document gone.
  env_.WriteFile("mnt/share/a.txt", "alpha one");
  g_shares.mounted = {share_};
  ASSERT_TRUE(dm_->UpdateZone("Z"));
  EXPECT_EQ(dm_->LastRun.Deleted, 1);
  EXPECT_EQ(ActiveChains().size(), 1u);
}

// The share itself still lists, so the run sees entries; only the share
// mounted on its folder "sub" cannot be reached.
TEST_F(NetworkIndexingTest, AShareInsideAnotherThatCannotBeReachedKeepsItsDocuments) {
  ASSERT_TRUE(dm_->UpdateZone("Z"));
  EXPECT_EQ(dm_->LastRun.Added, 2);
  g_shares.lost = {share_ + "/sub"};
  ASSERT_EQ(std::remove((share_ + "/sub/b.txt").c_str()), 0);
  ASSERT_TRUE(dm_->UpdateZone("Z"));
  EXPECT_EQ(dm_->LastRun.Deleted, 0);
  EXPECT_EQ(ActiveChains().size(), 2u);
}

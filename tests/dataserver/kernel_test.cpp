// The word index server behind a zone, driven by command texts through the
// kernel with bound values, as the data module drives it.
#include <gtest/gtest.h>

#include <memory>

#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Storage.h"
#include "tests/dataserver/ServerFixture.h"

namespace {

// Fixture that makes a kernel with a zone named Z, served by the data server, so tests can reach
// it through command texts.
class DataServerKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sources are registered before the kernel is made, so that CREATE BASE can resolve
    // SERVER=QXDataServer46 to the server's factory, with Release as its disposer.
    RegisterStorageSource();
    RegisterBuiltinSource(
        "QXDataServer46", []() -> IQXDataSource* { return new QXDataServerImpl(); },
        [](IQXDataSource* o) { o->Release(); });
    zones_ = env_.MakeDir("zones");
    kernel_ = std::make_unique<QXKernel>(DefaultKernelConfig());
    k_ = kernel_->Connect("Kernel");
    // Binds the zone name, the zones directory, the title and the default subject area in order; 1
    // means the base was made, otherwise the connection status is printed.
    ASSERT_EQ(kernel_->ExecSQL(k_, "CREATE BASE ? ON ? WHERE TITLE=? AND SERVER=QXDataServer46 AND SA=?",
                               QXStrings{"Z", zones_, "t", std::string(kDefaultSubjectArea)}),
              1)
        << kernel_->GetConnectionStatus(k_);
  }
  // Runs the SELECT with the word bound and keeps the connection's status in status_, then walks
  // the fetched set and collects each row's ID before closing the handle.
  std::vector<uint32_t> Find(int conn, const std::string& word) {
    const int h = kernel_->ExecSQL(conn, "SELECT IDD FROM Server WHERE RData=?", QXStrings{word});
    std::vector<uint32_t> ids;
    status_ = kernel_->GetConnectionStatus(conn);
    // Only results above 1000 are treated as a handle to fetch; any smaller result gives an empty
    // list without fetching.
    if (h <= 1000) return ids;
    QXDataSet* set = nullptr;
    if (kernel_->Fetch(h, &set) && set)
      for (; !set->Eof(); set->Next()) ids.push_back(set->GetID(set->Row));
    kernel_->CloseHandle(h);
    return ids;
  }
  fwtest::TestEnv env_;
  std::string zones_;
  std::unique_ptr<QXKernel> kernel_;
  int k_ = 0;
  // Status of the most recent Find; it is 1 after the last lookup, an absent word, so an unknown
  // word is not a failure.
  int status_ = 0;
};

TEST_F(DataServerKernelTest, InsertAndSelectThroughCommandTexts) {
  // 32 characters, the same as the breaker's MaxWordLen checked below, so the whole sign is one
  // word.
  const std::string sign = "2004.03.07 9:05:031234567ABCDEF0";
  {
    const int z = kernel_->Connect("Z");
    ASSERT_GT(z, 0);
    ASSERT_EQ(kernel_->ExecSQL(z, "INSERT Server  IDD,RData VALUES( ?,? )", QXStrings{"5", "KEY:" + sign}), 1)
        << kernel_->GetConnectionStatus(z);
    ASSERT_EQ(kernel_->ExecSQL(z, "INSERT Server  IDD,RData VALUES( ?,? )", QXStrings{"5", "TXT:Hello, wonderful world"}),
              1);
    ASSERT_EQ(kernel_->ExecSQL(z, "INSERT Server  IDD,RData VALUES( ?,? )", QXStrings{"6", "NAME:wonderful.txt"}), 1);
    // The indexing connection answers from its caches.
    EXPECT_EQ(Find(z, "KEY:" + sign), std::vector<uint32_t>{5});
    kernel_->Disconnect(z);
  }
  // A fresh connection after Disconnect reads the block from its files rather than from the
  // writer's caches.
  const int z = kernel_->Connect("Z");
  EXPECT_EQ(Find(z, "KEY:" + sign), std::vector<uint32_t>{5});
  // The word is found in upper case, so the lookup does not depend on case.
  EXPECT_EQ(Find(z, "TXT:WONDERFUL"), std::vector<uint32_t>{5});
  EXPECT_EQ(Find(z, "NAME:wonder*"), std::vector<uint32_t>{6});
  EXPECT_EQ(Find(z, "TXT:absent"), std::vector<uint32_t>{});
  EXPECT_EQ(status_, 1);
  // The shared breaker keeps the dictionary's word limit, which signs use.
  QXSubjectArea* sa = kernel_->FindSubjectArea(std::string(kDefaultSubjectArea));
  ASSERT_TRUE(sa && sa->WordBreaker);
  EXPECT_EQ(sa->WordBreaker->MaxWordLen, 32);
  kernel_->Disconnect(z);
  // Bytes answers "<missing>" when the file is absent; no errors log means no damage was reported.
  EXPECT_EQ(dstest::Bytes(zones_ + "/Z/QXDataServerErrors.log"), "<missing>");
  EXPECT_EQ(IniReadString(zones_ + "/Z/database.ini", "Server", "Data0"), zones_ + "/Z/Block_0");
}

}  // namespace

// The record store behind the kernel: the command texts the data module sends
// to "Storage", run on zone connections exactly as written there.
#include <gtest/gtest.h>

#include <memory>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Storage.h"
#include "tests/support/TestEnv.h"

namespace {

// Stands in for the word index server, which these tests do not reach.
class IdleServer final : public IQXDataSource {
 public:
  // Not reference counted: the deleter registered in SetUp frees each instance, so AddRef and
  // Release only return 1.
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Connect(const char*) override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  // Every set is marked complete. The catalog query (CMD_INFO with no name) is answered with one
  // table, tbWords, that allows select, insert, delete, create and drop. The block allocated here
  // is freed in ReleaseData.
  int32_t Execute(QXDataSet* set) override {
    set->Flags |= DS_COMPLETE;
    if (set->Command == CMD_INFO && set->Name.empty()) {
      set->RData = new QXRecBlock();
      set->FieldCount = 2;
      set->RData->AddFieldInfo("tbWords", CMD_SELECT | CMD_INSERT | CMD_DELETE | CMD_CREATE | CMD_DROP);
    }
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
};

class KernelStoreTest : public ::testing::Test {
 protected:
  // AppPath points at the test's program folder until TearDown. The idle server is registered
  // under "QXDataServer46" so that base Z can name it as its server. c_ is the connection to Z
  // that every test uses by default.
  void SetUp() override {
    saved_path_ = AppPath;
    AppPath = env_.ProgramDir();
    RegisterBuiltinSource("QXDataServer46", [] { return static_cast<IQXDataSource*>(new IdleServer); },
                          [](IQXDataSource* o) { delete static_cast<IdleServer*>(o); });
    RegisterStorageSource();
    kernel_ = std::make_unique<QXKernel>(DefaultKernelConfig());
    const int k = kernel_->Connect("Kernel");
    ASSERT_EQ(kernel_->ExecSQL(k, "CREATE BASE ? ON ? WHERE TITLE=? AND SERVER=? AND SA=?",
                               QXStrings{"Z", env_.MakeDir("zones"), "t", "QXDataServer46",
                                         std::string(kDefaultSubjectArea)}),
              1)
        << kernel_->GetConnectionStatus(k);
    c_ = kernel_->Connect("Z");
    ASSERT_GT(c_, 0);
  }
  // The kernel is destroyed while AppPath still names the test's program folder, and only then is
  // AppPath restored.
  void TearDown() override {
    kernel_.reset();
    AppPath = saved_path_;
  }

  // A SELECT's answer: each row as name=value items, rows separated by ";",
  // or the ids when the answer is ids only.
  std::string Answer(const std::string& text, const QXStrings& bound, int connection = 0) {
    const int c = connection ? connection : c_;
    const int h = kernel_->ExecSQL(c, text, bound);
    // ExecSQL returns a result handle above 1000. Any smaller value is reported as the
    // connection's status instead. In the output, ids come first, joined by commas and ended by
    // "|" (ids 1 and 2 give "1,2|"), followed by each record as name=value;.
    if (h <= 1000) return "status " + std::to_string(kernel_->GetConnectionStatus(c));
    QXDataSet* set = nullptr;
    if (!kernel_->Fetch(h, &set) || !set) return "no handle";
    std::string out;
    if (set->IDs) {
      for (int i = 0; i < set->IDs->Count(); ++i) out += (i ? "," : "") + std::to_string(set->IDs->GetID(i));
      out += "|";
    }
    if (set->RData)
      for (const QXRecString* f : *set->RData) out += f->Name + "=" + f->Value + ";";
    kernel_->CloseHandle(h);
    return out;
  }

  // Returns ExecSQL's value unchanged: 1 or 0 for an INSERT or DELETE, and a result handle for a
  // SELECT (as the Count query below uses it).
  int Run(const std::string& text, const QXStrings& bound, int connection = 0) {
    return kernel_->ExecSQL(connection ? connection : c_, text, bound);
  }

  fwtest::TestEnv env_;
  fwtest::RecordingUi ui_;
  std::unique_ptr<QXKernel> kernel_;
  std::string saved_path_;
  int c_ = 0;
};

}  // namespace

TEST_F(KernelStoreTest, CommandTextsOfTheDataModule) {
  // A document with its descriptor, and a second source of records.
  ASSERT_EQ(Run("INSERT Storage.tbStorage RData VALUES( DD:? )", {"file|/docs/a, b.txt|"}), 1);
  EXPECT_EQ(kernel_->GetConnectionResult(c_), 1);
  ASSERT_EQ(Run("INSERT Storage.tbStorage RData VALUES( TXT:? )", {"some words\r\nand more"}), 1);
  EXPECT_EQ(kernel_->GetConnectionResult(c_), 2);
  // Document 2's records appended to document 1 through a result handle.
  const int h = kernel_->ExecSQL(c_, "SELECT RData FROM Storage.tbStorage WHERE IDD=?", QXStrings{"2"});
  ASSERT_GT(h, 1000);
  ASSERT_EQ(Run("INSERT Storage.tbStorage IDD,DATASET VALUES( ?,? )", {"1", std::to_string(h)}), 1);
  EXPECT_EQ(kernel_->GetConnectionResult(c_), 1);
  kernel_->CloseHandle(h);

  // Each case gives a query, its bound values and the expected Answer text. Name=DD is written as
  // a literal rather than bound. A name the document lacks, or id 0, gives an empty answer. An
  // id-only query that matches nothing still gives "|".
  const struct {
    const char* text;
    QXStrings bound;
    const char* want;
  } cases[] = {
      {"SELECT RData FROM Storage.tbStorage WHERE IDD=?", {"1"},
       "DD=file|/docs/a, b.txt|;TXT=some words\r\nand more;"},
      {"SELECT RData FROM Storage.tbStorage  WHERE IDD=? AND Name=DD", {"1"}, "DD=file|/docs/a, b.txt|;"},
      {"SELECT RData FROM Storage.tbStorage WHERE IDD=? AND Name=?", {"1", "TXT"}, "TXT=some words\r\nand more;"},
      {"SELECT RData FROM Storage.tbStorage WHERE IDD=? AND Name=?", {"1", "NAME"}, ""},
      {"SELECT IDD   FROM Storage.tbStorage WHERE Flags=DF_ACTIVE", {}, "1,2|"},
      {"SELECT IDD   FROM Storage.tbStorage WHERE IDD=? AND Flags=DF_ACTIVE", {"2"}, "2|"},
      {"SELECT IDD,RData FROM Storage.tbStorage WHERE Name=?", {"TXT"},
       "1,2|TXT=some words\r\nand more;TXT=some words\r\nand more;"},
      {"SELECT RData FROM Storage.tbStorage WHERE IDD=?", {"0"}, ""},
      {"SELECT IDD   FROM Storage.tbStorage WHERE IDD=? AND Flags=DF_ACTIVE", {"0"}, "|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(c.text, c.bound), c.want) << c.text;

  // After the delete, document 2 drops out of the active ids, but Count still reports 2.
  ASSERT_EQ(Run("DELETE * FROM Storage.tbStorage WHERE IDD=?", {"2"}), 1);
  EXPECT_EQ(Answer("SELECT IDD   FROM Storage.tbStorage WHERE Flags=DF_ACTIVE", {}), "1|");
  EXPECT_EQ(Answer("SELECT IDD   FROM Storage.tbStorage WHERE IDD=? AND Flags=DF_ACTIVE", {"2"}), "|");
  const int count = Run("SELECT Count FROM Storage.tbStorage", {});
  QXDataSet* counted = nullptr;
  ASSERT_TRUE(kernel_->Fetch(count, &counted));
  EXPECT_EQ(counted->Result, 2);  // deleted documents count
  kernel_->CloseHandle(count);

  // Appending to a document that is not there fails, and says so.
  const int none = kernel_->ExecSQL(c_, "SELECT RData FROM Storage.tbStorage WHERE IDD=?", QXStrings{"1"});
  EXPECT_EQ(Run("INSERT Storage.tbStorage IDD,DATASET VALUES( ?,? )", {"7", std::to_string(none)}), 0);
  EXPECT_NE(kernel_->GetConnectionStatus(c_), 1);
  EXPECT_EQ(Run("INSERT Storage.tbStorage IDD,DATASET VALUES( ?,? )", {"0", std::to_string(none)}), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(c_), QR_NEEDS_IDD);
  kernel_->CloseHandle(none);
}

// Inserts alternate between c_ (even i) and a second connection to Z. The ids still run 1 to 4 in
// order, so both connections share one numbering. Document 4, written through the second
// connection, can still be read through c_ after that connection is gone.
TEST_F(KernelStoreTest, TwoConnectionsToOneZoneNumberDocumentsTogether) {
  const int other = kernel_->Connect("Z");
  ASSERT_GT(other, 0);
  for (int i = 0; i < 4; ++i) {
    const int c = i % 2 ? other : c_;
    ASSERT_EQ(Run("INSERT Storage.tbStorage RData VALUES( DD:? )", {"doc" + std::to_string(i)}, c), 1);
    EXPECT_EQ(kernel_->GetConnectionResult(c), i + 1);
  }
  kernel_->Disconnect(other);
  EXPECT_EQ(Answer("SELECT RData FROM Storage.tbStorage WHERE IDD=?", {"4"}), "DD=doc3;");
  EXPECT_EQ(Answer("SELECT IDD   FROM Storage.tbStorage WHERE Flags=DF_ACTIVE", {}), "1,2,3,4|");
}

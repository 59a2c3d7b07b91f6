// The host side of the data-source protocol against a real plug-in loaded by
// ProgID, and against built-in fakes where a call must be counted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "tests/support/TestEnv.h"

namespace {

// Each test runs with a 5 poll interval and a known application text, and leaves both poll
// settings as it found them. Mode() then replaces everything after the Vendor line with the lines
// that steer the test plug-in.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything changes them, so a test that sets PollMs or CpuSpeedFactor itself does
    // not leak its values into later tests.
    saved_poll_ = QXDataSourceThread::PollMs.load();
    saved_factor_ = CpuSpeedFactor;
    QXDataSourceThread::PollMs = 5;
    AppParams = "Vendor=Fernwhistle\nName=Fernwhistle";
  }
  void TearDown() override {
    // Waits first, with 5000 as the limit, for calls the host gave up on. This way a worker still
    // running from a cancelled or timed-out call cannot outlive the test, and the test fails if
    // one is still running.
    EXPECT_TRUE(QXDataSourceThread::WaitForAbandonedCalls(5000));
    QXDataSourceThread::PollMs = saved_poll_;
    CpuSpeedFactor = saved_factor_;
    AppParams.clear();
  }
  // Keeps only the Vendor line and replaces the rest, so each call drops the previous mode;
  // Mode("") leaves no test behaviour switched on.
  void Mode(const std::string& lines) { AppParams = "Vendor=Fernwhistle\n" + lines; }

  fwtest::TestEnv env_;
  int saved_poll_ = 400;
  int saved_factor_ = 100;
};

// An empty table name means none is named; the host then uses the source's first discovered table.
std::unique_ptr<QXDataSet> Command(int cmd, const std::string& table = "tbDoc") {
  auto s = std::make_unique<QXDataSet>("Kernel");
  s->Command = cmd;
  s->Table = table;
  return s;
}

// A built-in source that counts its calls.
int g_fake_executes = 0;
// A built-in source that is persistent through GetFlags and reports the single table tbStorage,
// which allows only INFO and SELECT. AddRef and Release always return 1, so its lifetime rests on
// the delete callback given to RegisterBuiltinSource.
class FakeSource final : public IQXDataSource {
 public:
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  // Discovery calls are answered here without touching the counter, so g_fake_executes counts only
  // the commands the host actually passed on. With a Name set, the answer is an empty block.
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) {
      set->Flags = DS_PERSISTENT | DS_COMPLETE;
      set->RData = new QXRecBlock();
      set->FieldCount = 2;
      if (set->Name.empty()) set->RData->AddFieldInfo("tbStorage", CMD_INFO | CMD_SELECT);
      return 1;
    }
    ++g_fake_executes;
    return 1;
  }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Connect(const char*) override { return 1; }
  // Frees the block handed out by Execute, so the host can release answers without leaking them.
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
};

}  // namespace

TEST_F(HostTest, DiscoveryFindsTablesAndFields) {
  QXDataSource src("QXTest.Normal", "Kernel");
  ASSERT_EQ(src.Status, 1);
  EXPECT_TRUE(src.Discovered);
  ASSERT_EQ(src.Count(), 2);
  QXRecBlock* t = src.FindTable("tbDoc");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Flags, CMD_INFO | CMD_SELECT | CMD_INSERT);
  EXPECT_EQ(t->Count(), 4);  // NAME, Type, SIZE, Type
  // QXTest.Normal reports no DS_PERSISTENT flag, so discovery alone opens no lasting connection.
  EXPECT_EQ(src.PersistentConnection, nullptr);

  // "Info" is answered from the discovered tables.
  auto info = Command(CMD_SELECT, "");
  info->Params->AddField("Info", "");
  ASSERT_EQ(src.Execute(info.get()), 1);
  EXPECT_EQ(info->FieldCount, 2);
  EXPECT_TRUE(info->Flags & DS_COMPLETE);
  std::vector<std::string> names;
  // Walks the answer with the cursor until Eof and collects Name=Type for each table row.
  for (; !info->Eof(); info->Next()) names.push_back(info->FieldText("Name") + "=" + info->FieldText("Type"));
  // Capability bits are named in every set they belong to.
  EXPECT_EQ(names, (std::vector<std::string>{"tbDoc=CMD_INFO | CMD_SELECT | CMD_INSERT | DS_COMPLEX | DS_TREEVIEW",
                                             "tbReadOnly=CMD_INFO | CMD_SELECT | DS_COMPLEX | DS_TREEVIEW"}));
}

TEST_F(HostTest, DiscoveryEndsWithoutCompleteFlagOrInfoBlock) {
  // Discovery still ends and lists both tables when the info answer lacks DS_COMPLETE.
  QXDataSource no_complete("QXTest.NoComplete", "Kernel");
  EXPECT_TRUE(no_complete.Discovered);
  EXPECT_EQ(no_complete.Count(), 2);
  // This class returns success from discovery but creates no block, so the host ends up with zero
  // tables.
  QXDataSource no_block("QXTest.NoInfoBlock", "Kernel");
  EXPECT_TRUE(no_block.Discovered);
  EXPECT_EQ(no_block.Count(), 0);
  // A source without tables allows nothing.
  EXPECT_EQ(no_block.Execute(Command(CMD_SELECT, "").get()), QR_NOT_ALLOWED);
}

TEST_F(HostTest, CapabilityRefusalNeverCallsTheSource) {
  // The destroy callback casts back to FakeSource, because FakeSource::Release never frees the
  // object.
  RegisterBuiltinSource("FakeStore", [] { return static_cast<IQXDataSource*>(new FakeSource); },
                        [](IQXDataSource* o) { delete static_cast<FakeSource*>(o); });
  QXDataSource src("FakeStore", "Kernel");
  // The source reports DS_PERSISTENT, so constructing the wrapper already connects.
  ASSERT_NE(src.PersistentConnection, nullptr);
  // Cleared after construction, so every count that follows belongs to the commands below.
  g_fake_executes = 0;
  // tbStorage allows only CMD_INFO and CMD_SELECT, so DELETE is refused by the host before any
  // call reaches the source.
  EXPECT_EQ(src.Execute(Command(CMD_DELETE, "tbStorage").get()), QR_NOT_ALLOWED);
  EXPECT_EQ(src.Execute(Command(CMD_SELECT, "nosuch").get()), QR_NOT_ALLOWED);
  // Status keeps the result of the last Execute.
  EXPECT_EQ(src.Status, QR_NOT_ALLOWED);
  EXPECT_EQ(g_fake_executes, 0);
  EXPECT_EQ(src.Execute(Command(CMD_SELECT, "").get()), 1);  // first table when none is named
  EXPECT_EQ(g_fake_executes, 1);
  // Names are exact: another case is a ProgID, which does not exist.
  QXDataSource other("fakestore", "Kernel");
  EXPECT_EQ(other.Status, QR_NO_SOURCE);
}

// Each case builds a fresh wrapper for an INSERT. The plug-in's own failure code and an exception
// thrown from Execute both come back as QR_EXECUTE_FAILED.
TEST_F(HostTest, FreshConnectionFailures) {
  struct Case {
    const char* progid;
    const char* mode;
    int status;
  } cases[] = {
      {"QXTest.Missing", "", QR_NO_SOURCE},
      {"QXTest.Normal", "TestConnect=fail", QR_CONNECT_FAILED},
      {"QXTest.Normal", "TestExecute=fail", QR_EXECUTE_FAILED},
      {"QXTest.Normal", "TestExecute=throw", QR_EXECUTE_FAILED},
  };
  for (const auto& c : cases) {
    Mode(c.mode);
    QXDataSource src(c.progid, "Kernel");
    auto set = Command(CMD_INSERT);
    // A ProgID that is not registered never gets discovered, so its construction status is the
    // result checked.
    const int r = src.Discovered ? src.Execute(set.get()) : src.Status;
    EXPECT_EQ(r, c.status) << c.progid << " " << c.mode;
    EXPECT_EQ(src.Status, c.status);
  }
}

TEST_F(HostTest, SelectInPortionsReachesEveryRow) {
  // Seven rows in portions of three arrive as 3, 3 and 1. The first two answers lack DS_COMPLETE,
  // so moving past their last row has to fetch more.
  Mode("TestRows=7\nTestPortion=3");
  QXDataSource src("QXTest.Normal", "Kernel");
  auto set = Command(CMD_SELECT);
  ASSERT_EQ(src.Execute(set.get()), 1);
  ASSERT_NE(set->Source, nullptr);  // the wrapper lives with the answer
  std::vector<std::string> rows;
  for (; !set->Eof(); set->Next()) rows.push_back(set->FieldText("NAME"));
  EXPECT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows.back(), "row6");
  // After the walk, the cursor sits one past the last of the 7 rows.
  EXPECT_EQ(set->GetRow(), set->RowCount());
}

TEST_F(HostTest, CachedSourceKeepsItsConnectionAndPersistentConnectsOnce) {
  // A DS_CACHED source opens no connection when it is constructed. Its first Execute opens one and
  // keeps it.
  QXDataSource cached("QXTest.Cached", "Kernel");
  EXPECT_EQ(cached.PersistentConnection, nullptr);
  auto ins = Command(CMD_INSERT);
  ASSERT_EQ(cached.Execute(ins.get()), 1);
  // 42 is the plug-in's result for any command other than SELECT.
  EXPECT_EQ(ins->Result, 42);
  EXPECT_TRUE(ins->Flags & DS_CACHED);
  ASSERT_NE(cached.PersistentConnection, nullptr);
  QXDataSourceThread* kept = cached.PersistentConnection;
  ASSERT_EQ(cached.Execute(Command(CMD_INSERT).get()), 1);
  // The second command reuses the kept connection instead of opening a new one.
  EXPECT_EQ(cached.PersistentConnection, kept);

  // A DS_PERSISTENT source connects as soon as it is constructed.
  QXDataSource persistent("QXTest.Persistent", "Kernel");
  ASSERT_NE(persistent.PersistentConnection, nullptr);
  auto sel = Command(CMD_SELECT);
  ASSERT_EQ(persistent.Execute(sel.get()), 1);
  // The answer holds the persistent connection itself as its Source.
  EXPECT_EQ(sel->Source, persistent.PersistentConnection);
  sel.reset();  // releases the answer, keeps the connection
  EXPECT_NE(persistent.PersistentConnection, nullptr);

  // A persistent connect that fails still leaves the source discovered.
  Mode("TestConnect=fail");
  // The connect fails, but discovery has already succeeded, so only the lasting connection is
  // missing.
  QXDataSource refused("QXTest.Persistent", "Kernel");
  EXPECT_TRUE(refused.Discovered);
  EXPECT_EQ(refused.PersistentConnection, nullptr);
}

// Each callback is logged as code*1000+counter. Returning QR_IDLE_STOP at a poll cancels the call,
// and the plug-in's hang loop then ends by watching its cancel flag.
TEST_F(HostTest, CallbackEndsAHangingCallWithAFailure) {
  Mode("TestExecute=hang");
  QXDataSource src("QXTest.Normal", "Kernel");
  std::vector<int> codes;
  src.Progress = [&](int32_t, int32_t code, int32_t counter, int32_t) {
    codes.push_back(code * 1000 + counter);
    return code == kProgressPoll ? QR_IDLE_STOP : 0;
  };
  auto set = Command(CMD_SELECT);
  EXPECT_EQ(src.Execute(set.get()), QR_CANCELLED);
  EXPECT_EQ(set->RData, nullptr);  // the given-up call never reaches the caller's set
  EXPECT_EQ(set->Source, nullptr);
  ASSERT_GE(codes.size(), 1u);
  // The first callback is a poll with counter 2, and the call ends right there.
  EXPECT_EQ(codes[0], kProgressPoll * 1000 + 2);  // ended at the first poll
  // The last callback reports that the wrapper is gone, with counter 0.
  EXPECT_EQ(codes.back(), kProgressWrapperGone * 1000);
}

TEST_F(HostTest, AGivenUpPersistentConnectionOutlivesTheAnswersThatHoldIt) {
  // The walk holds a folder's listing while it lists a folder inside it on
  // the same persistent connection; that call hangs and is given up.
  int gone = 0;
  // Stays false while the outer listing runs, so only the inner call is stopped.
  bool stop = false;
  // The stuck plug-in call blocks until this file exists, and it ignores cancellation while it
  // waits.
  const std::string release = env_.Path("release");
  {
    QXDataSource src("QXTest.Persistent", "Kernel");
    src.Progress = [&](int32_t, int32_t code, int32_t, int32_t) {
      if (code == kProgressWrapperGone) ++gone;
      return stop && code == kProgressPoll ? QR_IDLE_STOP : 0;
    };
    auto outer = Command(CMD_SELECT);
    ASSERT_EQ(src.Execute(outer.get()), 1);
    ASSERT_NE(outer->Source, nullptr);
    ASSERT_EQ(outer->Source, src.PersistentConnection);
    const std::string first = outer->FieldText("NAME");
    auto inner = Command(CMD_SELECT);
    // A Name of "stuck:PATH" makes the plug-in block inside Execute.
    inner->Where->AddField("Name", "stuck:" + release);
    stop = true;
    EXPECT_EQ(src.Execute(inner.get()), QR_CANCELLED);
    EXPECT_EQ(inner->Source, nullptr);
    // The host drops the busy connection from the source, so later commands cannot queue behind
    // the blocked call.
    EXPECT_EQ(src.PersistentConnection, nullptr);  // the next command gets a fresh one
    // The outer listing still reads its rows through the given-up wrapper,
    // which nothing deletes while it is held, and lets it go without a call
    // into the busy object.
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(outer->FieldText("NAME"), first);
    while (!outer->Eof()) outer->Next();
    // Releasing the outer answer must not call into the object that is still blocked; no
    // wrapper-gone callback fires yet.
    outer.reset();
    EXPECT_EQ(gone, 0);
    // The next command works on a fresh connection.
    stop = false;
    auto again = Command(CMD_SELECT);
    // Runs on a new connection, because the old one is still blocked.
    EXPECT_EQ(src.Execute(again.get()), 1);
    EXPECT_GE(again->RowCount(), 1);
  }
  // The wrapper went with its source (with the fresh one).
  EXPECT_GE(gone, 1);
  // Creating the file lets the blocked plug-in call return, so the abandoned worker can finish and
  // the wait can succeed.
  env_.WriteFile("release", "");
  EXPECT_TRUE(QXDataSourceThread::WaitForAbandonedCalls(5000));
}

TEST_F(HostTest, TimeLimitScalesWithSpeedFactor) {
  struct {
    int factor;
    bool callback;
    int limit;
  } cases[] = {{100, true, 500}, {20, true, 1000}, {50, true, 625}, {84, true, 523}, {100, false, 1500}, {20, false, 3000}};
  // Without a callback the limit in these cases is three times the limit with one: 1500 against
  // 500 at factor 100, and 3000 against 1000 at factor 20.
  for (auto& c : cases) EXPECT_EQ(QXDataSourceThread::PollLimit(c.factor, c.callback), c.limit) << c.factor;

  // A call that never returns is given up once the limit is passed.
  Mode("TestExecute=hang");
  // The shortest poll interval keeps the hang short. With factor 100 and a callback, the limit is
  // 500.
  QXDataSourceThread::PollMs = 1;
  CpuSpeedFactor = 100;
  QXDataSource src("QXTest.Normal", "Kernel");
  int polls = 0;
  src.Progress = [&](int32_t, int32_t code, int32_t, int32_t) {
    if (code == kProgressPoll) ++polls;
    return 0;
  };
  // The callback never asks to stop, so the call ends by reaching the time limit and fails instead
  // of being cancelled. The test expects exactly 251 polls.
  EXPECT_EQ(src.Execute(Command(CMD_SELECT).get()), QR_EXECUTE_FAILED);
  EXPECT_EQ(polls, 251);

  // A slow call that finishes in time answers normally.
  Mode("TestExecute=delay:30");
  // A 30 delay finishes within the limit and gets the plug-in's default of 3 rows.
  QXDataSource slow("QXTest.Normal", "Kernel");
  slow.Progress = [](int32_t, int32_t, int32_t, int32_t) { return 0; };
  auto set = Command(CMD_SELECT);
  EXPECT_EQ(slow.Execute(set.get()), 1);
  EXPECT_EQ(set->RowCount(), 3);
}

TEST_F(HostTest, ReentryFromAPumpedMessageIsRefused) {
  Mode("TestExecute=delay:50");
  QXDataSource src("QXTest.Persistent", "Kernel");
  ASSERT_NE(src.PersistentConnection, nullptr);
  int nested = 0;
  src.Progress = [&](int32_t, int32_t code, int32_t, int32_t) {
    // The nested Execute is attempted from inside the poll callback while the outer call is still
    // running. The nested == 0 check limits this to a single attempt once a nonzero result is
    // stored.
    if (code == kProgressPoll && nested == 0) nested = src.Execute(Command(CMD_INSERT).get());
    return 0;
  };
  EXPECT_EQ(src.Execute(Command(CMD_INSERT).get()), 1);
  // The nested call is refused as busy, and the outer call still succeeds.
  EXPECT_EQ(nested, QR_BUSY);
}

TEST(LocalListing, MarksOneFolderForTheFileSystemSourceOnThisThread) {
  QXDataSet listing("Kernel");
  listing.Where->AddField("Type", "|.TXT|");
  listing.Where->AddField("Name", "/data/a");
  // Covers matches only the Name condition; the Type condition plays no part.
  EXPECT_FALSE(QXLocalListing::Covers("QXFiles", listing));  // nothing marked
  {
    const std::string a = "/data/a";
    // The mark lasts as long as this object and applies to this thread only.
    QXLocalListing mark(a);
    struct {
      const char* source;
      const char* name;
      bool covers;
    } cases[] = {
        {"QXFiles", "/data/a", true},
        {"QXNetwork", "/data/a", false},  // network places always go to a worker
        {"QXEMail", "/data/a", false},
        {"QXFiles", "/data/b", false},
        {"QXFiles", "/data/a/", false},
    };
    for (const auto& c : cases) {
      QXDataSet set("Kernel");
      set.Where->AddField("Name", c.name);
      EXPECT_EQ(QXLocalListing::Covers(c.source, set), c.covers) << c.source << " " << c.name;
    }
    QXDataSet no_name("Kernel");
    no_name.Where->AddField("Desc", "/data/a");
    // Without a Name field the listing is not covered, even though another field holds the marked
    // path.
    EXPECT_FALSE(QXLocalListing::Covers("QXFiles", no_name));
    {
      const std::string b = "/data/b";
      // While the inner mark is alive it hides the outer one; when it goes, the outer mark is
      // visible again.
      QXLocalListing inner(b);
      EXPECT_FALSE(QXLocalListing::Covers("QXFiles", listing));
    }
    EXPECT_TRUE(QXLocalListing::Covers("QXFiles", listing));  // the outer mark again
    bool other_thread = true;
    // Another thread sees no mark at all.
    std::thread([&] { other_thread = QXLocalListing::Covers("QXFiles", listing); }).join();
    EXPECT_FALSE(other_thread);
  }
  EXPECT_FALSE(QXLocalListing::Covers("QXFiles", listing));
}

TEST(DataSet, CursorAndFieldLookup) {
  QXDataSet set;
  EXPECT_TRUE(set.Eof());  // no rows, nothing to fetch from
  set.RData = new QXRecBlock();
  // Adds six fields that alternate N and S, which gives three rows of two fields each.
  for (const char* v : {"a", "1", "b", "2", "c", "3"}) set.RData->AddField(v[0] >= 'a' ? "N" : "S", v);
  set.UpdateFieldCount();
  EXPECT_EQ(set.FieldCount, 2);
  // UpdateFieldCount counts the distinct field names of the first row and stores them joined by
  // commas.
  EXPECT_EQ(set.RData->Name, "N,S");
  EXPECT_EQ(set.RowCount(), 3);
  set.Row = 1;
  EXPECT_EQ(set.FieldText("S"), "2");
  EXPECT_EQ(set.FieldByName("RData")->Value, "b");
  set.Row = 10;
  // A row past the end is reported as the row count, 3.
  EXPECT_EQ(set.GetRow(), 3);
  EXPECT_TRUE(set.Eof());  // no DS_COMPLETE, but no source to ask either
  set.FieldCount = 0;
  // With FieldCount 0, each of the six fields counts as a row.
  EXPECT_EQ(set.RowCount(), 6);

  QXDataSet ids;
  ids.IDs = new TIDList();
  // Per the checks below, the second argument of MakeIdEntry is the ID that is read back.
  ids.IDs->Add(MakeIdEntry(200, 5));
  ids.IDs->Add(MakeIdEntry(1, 9));
  ids.Row = 1;
  EXPECT_EQ(ids.FieldText("ID"), "9");
  EXPECT_EQ(ids.GetID(0), 5u);
  // An index past the end of the list gives 0.
  EXPECT_EQ(ids.GetID(2), 0u);
}

TEST(DocumentSign, Table) {
  struct {
    const char* d;
    const char* first;
    const char* second;
    int len;
    const char* sign;
  } cases[] = {
      {"abc", "", "", 32, "2E18"},
      {"x", "ab", "cd", 32, "ABCD0"},
      {"abc", "123456", "", 4, "1234"},
      {"", "", "", 10, "0"},
  };
  for (auto& c : cases) EXPECT_EQ(MakeDocumentSign(c.d, c.first, c.second, c.len), c.sign) << c.d;
  EXPECT_EQ(ExtractFolder("/zones/Z1/database.ini"), "/zones/Z1");
  // ExtractFolder drops the last path part, and an empty path stays empty.
  EXPECT_EQ(ExtractFolder(""), "");
}

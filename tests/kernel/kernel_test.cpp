// The kernel and its command language, with the installation's subject area
// and a fake word index server that records what reaches it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "tests/support/TestEnv.h"

namespace {

// Stands in for the word index server: discovers one table and remembers
// the last data set it was given.
struct Seen {
  // Only commands other than CMD_INFO are recorded here; table discovery requests return before
  // anything is stored.
  int command = 0;
  // Each string is Describe of the matching part of the last data set, so params and where read
  // like "IDD=5|KEY=abc".
  std::string source, table, params, where, rdata;
  // Counts the Execute calls past the CMD_INFO branch; SetUp and each case loop reset it by
  // assigning a fresh Seen.
  int calls = 0;
};
// A global because the factory registered in SetUp takes no argument, so each FakeServer it makes
// can only report through shared state.
Seen g_seen;

// Flattens a record block into "Name=Value" pairs joined by "|"; a null or empty block gives "",
// so a field with an empty value still shows, as in "IDD=".
std::string Describe(const QXRecBlock* b) {
  std::string s;
  if (!b) return s;
  // The separator goes before every pair but the first, so one field gives "KEY=word" with no
  // leading bar.
  for (const QXRecString* f : *b) s += (s.empty() ? "" : "|") + f->Name + "=" + f->Value;
  return s;
}

class FakeServer final : public IQXDataSource {
 public:
  // No other interfaces are offered, and the reference counts stay at 1 because the deleter passed
  // to RegisterBuiltinSource frees the object.
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Connect(const char*) override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  // Info requests describe the tables; every other command is recorded in g_seen and answered with
  // Result 77.
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) {
      set->Flags = DS_PERSISTENT | DS_COMPLETE;
      set->RData = new QXRecBlock();
      set->FieldCount = 2;
      // Only an info request with an empty Name gets the tbWords entry with all seven command
      // flags; one that names a table gets an empty block.
      if (set->Name.empty())
        set->RData->AddFieldInfo("tbWords", CMD_INFO | CMD_SELECT | CMD_INSERT | CMD_DELETE | CMD_UPDATE | CMD_CREATE | CMD_DROP);
      return 1;
    }
    ++g_seen.calls;
    g_seen.command = set->Command;
    g_seen.source = set->SourceName;
    g_seen.table = set->Table;
    g_seen.params = Describe(set->Params);
    g_seen.where = Describe(set->Where);
    g_seen.rdata = Describe(set->RData);
    // Read back through GetConnectionResult by the non-select cases of
    // CommandTextsReachTheServerAsDataSets.
    set->Result = 77;
    // A select answers one id entry, whose id HandlesConnectionsAndKill reads back as 3 through
    // GetID(0).
    if (set->Command == CMD_SELECT) {
      set->IDs = new TIDList();
      set->IDs->Add(MakeIdEntry(255, 3));
      set->Flags |= DS_COMPLETE;
      set->FieldCount = 0;
    }
    return 1;
  }
  // Frees what Execute allocated and nulls the pointers; deleting a null pointer does nothing, so
  // sets that got no IDs or RData pass through.
  int32_t ReleaseData(QXDataSet* set) override {
    delete set->IDs;
    set->IDs = nullptr;
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }
};

class KernelTest : public ::testing::Test {
 protected:
  // Registers the fake under the server name that Create passes, so a zone made with it and its
  // database.ini route commands to FakeServer.
  void SetUp() override {
    RegisterBuiltinSource("QXDataServer46", [] { return static_cast<IQXDataSource*>(new FakeServer); },
                          [](IQXDataSource* o) { delete static_cast<FakeServer*>(o); });
    zones_ = env_.MakeDir("zones");
    kernel_ = std::make_unique<QXKernel>(DefaultKernelConfig());
    k_ = kernel_->Connect("Kernel");
    // Reset after Connect, so nothing recorded while the kernel starts leaks into the tests.
    g_seen = Seen();
  }
  // Returns ExecSQL's result, 1 when the zone is made and 0 when refused; the five values fill the
  // five ? placeholders in order.
  int Create(const std::string& name, const std::string& server = "QXDataServer46") {
    return kernel_->ExecSQL(k_, "CREATE BASE ? ON ? WHERE TITLE=? AND SERVER=? AND SA=?",
                            QXStrings{name, zones_, "t", server, std::string(kDefaultSubjectArea)});
  }
  fwtest::TestEnv env_;
  std::string zones_;
  std::unique_ptr<QXKernel> kernel_;
  // The connection to "Kernel" itself, which runs CREATE, DROP, KILL and SELECT Info FROM
  // DataBases; a zone connection refuses the last.
  int k_ = 0;
};

}  // namespace

TEST_F(KernelTest, CreateListAndDropZones) {
  ASSERT_EQ(Create("Z1"), 1) << kernel_->GetConnectionStatus(k_);
  EXPECT_TRUE(plat::fileio::FileExists(zones_ + "/Z1/database.ini"));
  EXPECT_EQ(IniReadString(zones_ + "/Z1/database.ini", "DataBase", "Server"), "QXDataServer46");
  EXPECT_EQ(g_seen.command, CMD_CREATE);  // the server was asked to create its files

  // Answer handles are numbered above 1000, which keeps them apart from the 0 and 1 that plain
  // commands return.
  const int h = kernel_->ExecSQL(k_, "SELECT Info FROM DataBases");
  ASSERT_GT(h, 1000);
  QXDataSet* set = nullptr;
  ASSERT_TRUE(kernel_->Fetch(h, &set));
  EXPECT_EQ(set->FieldText("Name"), "Z1");
  EXPECT_EQ(set->FieldText("Path"), zones_ + "/Z1");
  EXPECT_EQ(set->FieldText("SubjectAreaName"), std::string(kDefaultSubjectArea));

  // The zone list is in the user's registry and a new kernel finds the zone.
  QXStrings list;
  RegReadList(kHKCU, AppRegistryPath() + "\\DataBases", list);
  EXPECT_EQ(list, QXStrings{zones_ + "/Z1/database.ini"});
  // Dropping the kernel and building a new one shows the zone comes back from the registry list,
  // not from memory.
  kernel_.reset();
  kernel_ = std::make_unique<QXKernel>(DefaultKernelConfig());
  k_ = kernel_->Connect("Kernel");
  ASSERT_NE(kernel_->FindDataBase("Z1"), nullptr);

  // A second create of the same name is refused with 0, without touching the zone.
  EXPECT_EQ(Create("Z1"), 0);  // exists already
  ASSERT_EQ(kernel_->ExecSQL(k_, "DROP BASE ?", QXStrings{"Z1"}), 1);
  EXPECT_EQ(g_seen.command, CMD_DROP);
  EXPECT_FALSE(plat::fileio::DirExists(zones_ + "/Z1"));
  // Dropping a zone that is no longer listed fails with 0.
  EXPECT_EQ(kernel_->ExecSQL(k_, "DROP BASE ?", QXStrings{"Z1"}), 0);
}

TEST_F(KernelTest, ZoneNamesAndFoldersAreChecked) {
  // Each of these names would escape zones_, land on it, or hold a path separator or control
  // character, and is refused.
  for (const char* bad : {"..", ".", "", "a/b", "tab\tname"}) {
    EXPECT_EQ(Create(bad), 0) << bad;
  }
  // The empty and dot names must not have written a database.ini into zones_ itself.
  EXPECT_FALSE(plat::fileio::FileExists(zones_ + "/database.ini"));
  // A relative folder would put the zone wherever the program runs.
  EXPECT_EQ(kernel_->ExecSQL(k_, "CREATE BASE ? ON ? WHERE SA=Documents", QXStrings{"R", "rel"}), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(k_), kStatusZoneCreateFailed);
  // A folder of the user's files is never taken over.
  env_.WriteFile("zones/Mine/notes.txt", "keep me");
  env_.WriteFile("zones/Mine/index", "user file named like a zone file");
  EXPECT_EQ(Create("Mine"), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(k_), kStatusZoneCreateFailed);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zones_ + "/Mine/notes.txt"), "keep me");
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zones_ + "/Mine/index"), "user file named like a zone file");
  // A name full of keywords is a value like any other.
  ASSERT_EQ(Create("LONDON ON WHERE"), 1);
  QXDataBase* z = kernel_->FindDataBase("LONDON ON WHERE");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Title, "t");
  EXPECT_EQ(z->Folder, zones_ + "/LONDON ON WHERE");
  // Dropping leaves what the zone did not write.
  env_.WriteFile("zones/LONDON ON WHERE/mine.txt", "x");
  ASSERT_EQ(kernel_->ExecSQL(k_, "DROP BASE ?", QXStrings{"LONDON ON WHERE"}), 1);
  EXPECT_EQ(fwtest::TestEnv::ReadFile(zones_ + "/LONDON ON WHERE/mine.txt"), "x");
  EXPECT_FALSE(plat::fileio::FileExists(zones_ + "/LONDON ON WHERE/database.ini"));
}

TEST_F(KernelTest, CommandTextsReachTheServerAsDataSets) {
  ASSERT_EQ(Create("Z"), 1);
  const int c = kernel_->Connect("Z");
  ASSERT_GT(c, 0);
  ASSERT_EQ(kernel_->GetConnectionStatus(c), 1);
  struct Case {
    const char* text;
    QXStrings values;
    int command;
    const char* source;
    const char* params;
    const char* where;
  } cases[] = {
      {"SELECT IDD FROM Server WHERE RData=?", {"KEY:word"}, CMD_SELECT, "Server", "IDD=", "KEY=word"},
      {"SELECT IDD FROM Server.tbWords WHERE RData=KEY:?", {"a AND b=\"c\"|d\r\nWHERE x"}, CMD_SELECT, "Server", "IDD=",
       "KEY=a AND b=\"c\"|d\r\nWHERE x"},
      {"INSERT Server  IDD,RData VALUES( ?,? )", {"5", "KEY:abc, def"}, CMD_INSERT, "Server", "IDD=5|KEY=abc, def", ""},
      {"INSERT Server  IDD,RData VALUES( 5,KEY:abc )", {}, CMD_INSERT, "Server", "IDD=5|KEY=abc", ""},
      {"DELETE * FROM Server WHERE IDD=?", {"12"}, CMD_DELETE, "Server", "*=", "IDD=12"},
      {"UPDATE Server SET a=1 WHERE IDD=?", {"4"}, CMD_UPDATE, "Server", "a=1=", "IDD=4"},
  };
  // Each case starts from a fresh Seen, so a field left empty by the command is compared as ""
  // rather than as the previous case's value.
  for (const auto& t : cases) {
    g_seen = Seen();
    const int r = t.values.empty() ? kernel_->ExecSQL(c, t.text) : kernel_->ExecSQL(c, t.text, t.values);
    EXPECT_GT(r, 0) << t.text << " status " << kernel_->GetConnectionStatus(c);
    EXPECT_EQ(g_seen.command, t.command) << t.text;
    EXPECT_EQ(g_seen.source, t.source) << t.text;
    // The params of a delete are not compared.
    if (t.command != CMD_DELETE) {
      EXPECT_EQ(g_seen.params, t.params) << t.text;
    }
    EXPECT_EQ(g_seen.where, t.where) << t.text;
    // A select answers a handle above 1000 that is closed here; other commands answer 1 or more
    // and leave the server's Result on the connection.
    if (t.command == CMD_SELECT) {
      EXPECT_GT(r, 1000);
      kernel_->CloseHandle(r);
    } else {
      EXPECT_EQ(kernel_->GetConnectionResult(c), 77);
    }
  }
}

TEST_F(KernelTest, BadTextsNeverAnswerSuccess) {
  ASSERT_EQ(Create("Z"), 1);
  const int c = kernel_->Connect("Z");
  struct Case {
    const char* text;
    int status;
  } cases[] = {
      {"select IDD from Server where IDD=1", kStatusBadText},
      {"FROB Server", kStatusBadText},
      {"SELECT FROMDATE FROM Server WHERE IDD=1", kStatusBadText},
      {"SELECT IDD FROM Server", 0},          // no condition, not Info or Count
      {"SELECT IDD FROM Nowhere WHERE A=1", QR_SOURCE_MISSING},
      {"INSERT Server IDD VALUES( ? )", kStatusBadText},  // a placeholder without a value
  };
  // An empty value list is passed to every case, so the INSERT with a placeholder has nothing to
  // fill it.
  for (const auto& t : cases) {
    EXPECT_EQ(kernel_->ExecSQL(c, t.text, QXStrings{}), 0) << t.text;
    EXPECT_EQ(kernel_->GetConnectionStatus(c), t.status) << t.text;
  }
  // The server records the insert but sends no data set back, which the kernel reports as
  // kStatusNoResult.
  EXPECT_EQ(kernel_->ExecSQL(c, "INSERT Server DATASET VALUES( 999999 )"), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(c), kStatusNoResult);
  EXPECT_EQ(kernel_->ExecSQL(c, "SELECT Info FROM DataBases"), 0);  // a zone has no such source
  EXPECT_EQ(kernel_->GetConnectionStatus(c), QR_SOURCE_MISSING);
  // Without placeholders, "MONTHLY" is read as holding the ON keyword, and the text is refused.
  EXPECT_EQ(kernel_->ExecSQL(k_, "CREATE BASE MONTHLY ON /tmp WHERE SA=Documents"), 0);  // "ON" inside the name
  EXPECT_EQ(kernel_->GetConnectionStatus(k_), kStatusBadText);
}

TEST_F(KernelTest, HandlesConnectionsAndKill) {
  ASSERT_EQ(Create("Z"), 1);
  EXPECT_EQ(kernel_->Connect("nosuch"), 0);
  EXPECT_FALSE(kernel_->Disconnect(0));
  const int c = kernel_->Connect("Z");
  const int h1 = kernel_->ExecSQL(c, "SELECT IDD FROM Server WHERE RData=?", QXStrings{"KEY:a"});
  const int h2 = kernel_->ExecSQL(c, "SELECT IDD FROM Server WHERE RData=?", QXStrings{"KEY:b"});
  ASSERT_GT(h1, 1000);
  // Handles are given out in sequence, so two selects in a row get consecutive numbers.
  EXPECT_EQ(h2, h1 + 1);
  QXDataSet* s = nullptr;
  ASSERT_TRUE(kernel_->Fetch(h1, &s));
  EXPECT_EQ(s->GetID(0), 3u);
  // Closing the connection closes the answers that hold its sources.
  EXPECT_TRUE(kernel_->Disconnect(c));
  // Both answers of the connection are gone after Disconnect, not only the last one.
  EXPECT_FALSE(kernel_->Fetch(h1, &s));
  EXPECT_FALSE(kernel_->Fetch(h2, &s));

  const int c2 = kernel_->Connect("Z");
  const int h3 = kernel_->ExecSQL(c2, "SELECT IDD FROM Server WHERE RData=?", QXStrings{"KEY:c"});
  ASSERT_GT(h3, 1000);
  // KILL from the kernel connection ends c2 and its answers; the ended connection then reports
  // status 0.
  EXPECT_EQ(kernel_->ExecSQL(k_, "KILL ?", QXStrings{std::to_string(c2)}), 1);
  EXPECT_FALSE(kernel_->Fetch(h3, &s));
  EXPECT_EQ(kernel_->GetConnectionStatus(c2), 0);
  // Killing a number that is no connection still answers 1, while a non-number fails with
  // QR_EXCEPTION.
  EXPECT_EQ(kernel_->ExecSQL(k_, "KILL 99"), 1);
  EXPECT_EQ(kernel_->ExecSQL(k_, "KILL x"), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(k_), QR_EXCEPTION);

  // A zone whose database.ini went away: the handle comes, commands fail.
  std::remove((zones_ + "/Z/database.ini").c_str());
  // Connect only checks the zone list, so a handle still comes; the missing database.ini shows up
  // at the first command as kStatusZoneNotOpen.
  const int c3 = kernel_->Connect("Z");
  ASSERT_GT(c3, 0);
  EXPECT_EQ(kernel_->ExecSQL(c3, "SELECT IDD FROM Server WHERE IDD=1"), 0);
  EXPECT_EQ(kernel_->GetConnectionStatus(c3), kStatusZoneNotOpen);
}

TEST_F(KernelTest, ZoneListKeepsPathsWithCommas) {
  const std::string folder = env_.MakeDir("a,b");
  ASSERT_EQ(kernel_->ExecSQL(k_, "CREATE BASE ? ON ? WHERE SERVER=QXDataServer46 AND SA=Documents",
                             QXStrings{"C", folder}),
            1);
  kernel_.reset();
  kernel_ = std::make_unique<QXKernel>(DefaultKernelConfig());
  QXDataBase* z = kernel_->FindDataBase("C");
  ASSERT_NE(z, nullptr);
  // A folder with a comma must come back whole from the registry list after a new kernel loads it.
  EXPECT_EQ(z->IniPath, folder + "/C/database.ini");
}

// SplitClauses cuts a text at the comma-separated keys and gives "KEY=text" for each clause found;
// a key with no text gives "KEY=", as DROP does.
TEST(KernelSplit, ClauseTable) {
  struct Case {
    const char* text;
    const char* keys;
    int status;
    QXStrings out;
  } cases[] = {
      {"SELECT IDD FROM Server WHERE A=1", "SELECT,FROM,WHERE", 1, {"SELECT=IDD", "FROM=Server", "WHERE=A=1"}},
      {"SELECT Count FROM Storage.tbStorage", "SELECT,FROM,WHERE", 1, {"SELECT=Count", "FROM=Storage.tbStorage"}},
      {"SELECT FROMDATE FROM S", "SELECT,FROM,WHERE", QR_BAD_QUERY, {}},
      {"DROP BASE Z", "DROP,BASE", 1, {"DROP=", "BASE=Z"}},
      {"INSERT Server IDD VALUES( 5 )", "INSERT,VALUES", 1, {"INSERT=Server IDD", "VALUES=( 5 )"}},
  };
  for (const auto& c : cases) {
    QXStrings out;
    // "FROMDATE" starts with the FROM keyword inside a column name, and the text is refused with
    // QR_BAD_QUERY rather than split there.
    EXPECT_EQ(QXKernel::SplitClauses(c.text, c.keys, out), c.status) << c.text;
    if (c.status == 1) {
      EXPECT_EQ(out, c.out) << c.text;
    }
  }
  // A clause longer than any fixed buffer is kept whole.
  const std::string big(20000, 'x');
  QXStrings out;
  ASSERT_EQ(QXKernel::SplitClauses("INSERT S VALUES( " + big + " )", "INSERT,VALUES", out), 1);
  EXPECT_EQ(out[1], "VALUES=( " + big + " )");
}

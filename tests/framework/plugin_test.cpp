// The framework's test plug-in loaded by ProgID: discovery and SELECTs
// through the data-source host, the COM object's rules, and the plug-in's
// private process-wide values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "platform/path.h"
#include "tests/support/DataSets.h"
#include "tests/support/TestEnv.h"

using namespace plat::com;

namespace {

// ProgIDs from the test plug-in's class table; the third row, whose object is not built, is
// reached through its CLSID in ComObjectsCountAndForward.
const char* kDoc = "QXFrameworkTest.Doc";
const char* kDesc = "QXFrameworkTest.Desc";

class FrameworkPluginTest : public ::testing::Test {
 protected:
  // Sets the host-side AppName and parameters so that a test can tell the host's AppName from the
  // one the plug-in reports.
  void SetUp() override {
    saved_name_ = AppName;
    AppName = "HostName";
    // The Name line here is the value that PluginAppNameIsPrivate expects back from the plug-in as
    // APPNAME.
    AppParams = "Vendor=Fernwhistle\nName=PluginName\nVersion=4.0";
  }
  // Restores AppName and clears AppParams so that later tests in the process see neither.
  void TearDown() override {
    AppName = saved_name_;
    AppParams.clear();
  }
  fwtest::TestEnv env_;
  std::string saved_name_;
};

using fwtest::SelectSet;

// Flattens a block into Name=Value strings in item order; for a table's field block the pairs read
// Name=... then Type=... per field.
std::vector<std::string> FieldsOf(const QXRecBlock& b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.Count(); ++i) out.push_back(b.Items(i)->Name + "=" + b.Items(i)->Value);
  return out;
}

using EntryFn = HRESULT (*)();

// Loads a library from the plug-in directory; on failure the loader's message is reported and the
// null handle is still returned for the caller's ASSERT.
void* Library(const std::string& file) {
  std::string error;
  void* h = LoadPluginLibrary(plat::path::Join(plat::path::PluginDir(), file), &error, true);
  EXPECT_NE(h, nullptr) << error;
  return h;
}

}  // namespace

TEST_F(FrameworkPluginTest, HostDiscoversTheFrameworkTables) {
  struct Case {
    const char* progid;
    const char* table;
    int flags;
    std::vector<std::string> fields;  // Name and Type pairs of the table's fields
  } cases[] = {
      {kDoc, "tbDoc", DS_PERSISTENT, {"Name=Desc", "Type=FIELD_STRING", "Name=RData", "Type=FIELD_RDATA"}},
      {kDesc,
       "tbDescs",
       DS_TREEVIEW | DS_PERSISTENT,
       {"Name=Name", "Type=FIELD_STRING", "Name=Desc", "Type=FIELD_STRING", "Name=Type", "Type=FIELD_STRING",
        "Name=Data1", "Type=FIELD_STRING", "Name=Data2", "Type=FIELD_STRING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progid);
    // Constructing the host object with a ProgID already connects and discovers, so Status and
    // Discovered can be checked at once.
    QXDataSource src(c.progid, "Kernel");
    ASSERT_EQ(src.Status, 1);
    ASSERT_TRUE(src.Discovered);
    // The host's flags are those the plug-in class was built with, plus DS_COMPLETE.
    EXPECT_EQ(src.Flags, c.flags | DS_COMPLETE);
    ASSERT_EQ(src.Count(), 1);
    QXRecBlock* t = src.FindTable(c.table);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Flags, CMD_SELECT);
    EXPECT_EQ(FieldsOf(*t), c.fields);
    EXPECT_NE(src.PersistentConnection, nullptr);  // DS_PERSISTENT: connected once
    // Only SELECT is allowed by the table.
    auto ins = SelectSet(c.table, {}, {});
    // A SELECT-built set relabelled as INSERT; the table allows only CMD_SELECT, so Execute
    // answers QR_NOT_ALLOWED.
    ins->Command = CMD_INSERT;
    EXPECT_EQ(src.Execute(ins.get()), QR_NOT_ALLOWED);
  }
}

TEST_F(FrameworkPluginTest, DocumentSelectThroughTheHost) {
  QXDataSource src(kDoc, "Kernel");
  ASSERT_TRUE(src.Discovered);
  struct Case {
    const char* path;
    std::vector<std::string> fields;
    int status;
  } cases[] = {
      {"/home/u/a.txt", {"RData"}, 1},
      {"", {"RData"}, QR_WORD_NOT_FOUND},
      {"/home/u/a.txt", {"*"}, QR_WORD_NOT_FOUND},
      {"status:0", {"RData"}, 0},
      {"status:1048577", {"RData"}, QR_NOT_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto set = SelectSet("tbDoc", c.fields, {{"Desc", c.path}});
    EXPECT_EQ(src.Execute(set.get()), c.status);
    // For every status but 1, including the plug-in's status:N answers that added NAME first, no
    // RData reaches the caller; the returned 1048577 is reported as QR_NOT_OPEN.
    if (c.status != 1) {
      EXPECT_EQ(set->RData, nullptr);
      continue;
    }
    ASSERT_NE(set->RData, nullptr);
    EXPECT_EQ(set->RData->Name, "RData");
    EXPECT_EQ(set->FieldText("NAME"), c.path);
    EXPECT_EQ(set->FieldText("TXT"), std::string("text of ") + c.path);
    // The answer's Source is the persistent connection made when the host object was constructed.
    EXPECT_EQ(set->Source, src.PersistentConnection);
    set.reset();  // the source releases its answer; the connection stays
    EXPECT_NE(src.PersistentConnection, nullptr);
  }
}

TEST_F(FrameworkPluginTest, DescriptorSelectThroughTheHost) {
  QXDataSource src(kDesc, "Kernel");
  ASSERT_TRUE(src.Discovered);
  auto set = SelectSet("tbDescs", {"Name", "Desc", "Data1"},
                    {{"Type", ".DOC|.TXT|"}, {"Name", "/home/u"}, {"Data1", "3"}, {"Data2", "t"}});
  // Data1=3 asks the plug-in for three rows, and its Data1 values are the row index times 10: 0,
  // 10, 20.
  ASSERT_EQ(src.Execute(set.get()), 1);
  EXPECT_EQ(set->FieldCount, 3);
  EXPECT_TRUE(set->Flags & DS_COMPLETE);  // the worker finished its answer
  std::vector<std::string> rows;
  // Type was not requested, so it reads empty in every row even though the plug-in filled it.
  for (; !set->Eof(); set->Next())
    rows.push_back(set->FieldText("Name") + "|" + set->FieldText("Desc") + "|" + set->FieldText("Data1") + "|" +
                   set->FieldText("Type"));
  EXPECT_EQ(rows, (std::vector<std::string>{"/home/u|/home/u/item0|0|", "/home/u|/home/u/item1|10|",
                                            "/home/u|/home/u/item2|20|"}));
}

// Each plug-in library keeps its own process-wide values: the plug-in's
// Connect sets its AppName from the parameters, the host's stays.
TEST_F(FrameworkPluginTest, PluginAppNameIsPrivate) {
  QXDataSource src(kDoc, "Kernel");
  // The persistent connection exists from construction, so the plug-in's Connect has already run
  // before the SELECT.
  ASSERT_NE(src.PersistentConnection, nullptr);
  auto set = SelectSet("tbDoc", {"RData"}, {{"Desc", "/a"}});
  ASSERT_EQ(src.Execute(set.get()), 1);
  EXPECT_EQ(set->FieldText("APPNAME"), "PluginName");
  EXPECT_EQ(AppName, "HostName");
}

TEST_F(FrameworkPluginTest, ComObjectsCountAndForward) {
  void* lib = Library("QXFrameworkTestDS.so");
  ASSERT_NE(lib, nullptr);
  auto can_unload = reinterpret_cast<EntryFn>(PluginSymbol(lib, "DllCanUnloadNow"));
  auto get = reinterpret_cast<DllGetClassObjectFn>(PluginSymbol(lib, "DllGetClassObject"));
  ASSERT_TRUE(can_unload && get);
  // With no object alive the library may unload; each live object then holds it.
  EXPECT_EQ(can_unload(), S_OK);

  GUID clsid;
  ASSERT_EQ(CLSIDFromProgID(kDoc, clsid), S_OK);
  void* p = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQXDataSource, &p), S_OK);
  auto* src = static_cast<IQXDataSource*>(p);
  EXPECT_EQ(can_unload(), S_FALSE);
  // Connect passes no requirement: any parameters are accepted.
  EXPECT_EQ(src->Connect("Name=Anything\nVersion=0"), 1);
  EXPECT_EQ(src->Connect(nullptr), 1);
  EXPECT_EQ(src->GetFlags(), DS_PERSISTENT | DS_COMPLETE);
  void* other = nullptr;
  // A refused interface must also clear the out pointer.
  EXPECT_EQ(src->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  void* unk = nullptr;
  ASSERT_EQ(src->QueryInterface(IID_IUnknown, &unk), S_OK);
  // Release returns the new count: QueryInterface for IUnknown added a reference, so this Release
  // leaves 1, and only the second brings it to 0 and allows unloading.
  EXPECT_EQ(src->Release(), 1u);
  EXPECT_EQ(can_unload(), S_FALSE);
  EXPECT_EQ(static_cast<IUnknown*>(unk)->Release(), 0u);
  EXPECT_EQ(can_unload(), S_OK);

  // A server lock keeps the library as an object does.
  void* f = nullptr;
  ASSERT_EQ(get(clsid, IID_IClassFactory, &f), S_OK);
  auto* factory = static_cast<IClassFactory*>(f);
  // LockServer(1) and LockServer(0) must pair up: after both, the count is back to zero and
  // unloading is allowed again.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(can_unload(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(can_unload(), S_OK);
  // Starts non-null so that the test sees CreateInstance clear the pointer when it refuses.
  void* obj = &f;
  // Passing an outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IQXDataSource, &obj),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj, nullptr);
  // The object built by this factory does not offer IClassFactory, so the request fails with
  // E_NOINTERFACE.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &obj), E_NOINTERFACE);
  EXPECT_EQ(can_unload(), S_OK);  // the refused object is gone again
  factory->Release();

  // A class whose object is not built answers nothing.
  void* none = &f;
  // The unbuilt class has a null create function in the plug-in's class table, so no factory is
  // handed out for its CLSID.
  EXPECT_EQ(get(MakeGuid("{7B3C2E40-2222-4D5A-8E00-00000000B003}"), IID_IClassFactory, &none),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  QXDataSource unbuilt("QXFrameworkTest.Unbuilt", "Kernel");
  // The host reports a class without an object as QR_NO_SOURCE.
  EXPECT_EQ(unbuilt.Status, QR_NO_SOURCE);
}

// fwregsvr on the plug-in libraries: registration writes the keys of every
// class a library holds (read back here), unregistration removes them all,
// and QXComDS4 registers exactly the classes whose objects it has built.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"

using namespace plat::com;
namespace reg = plat::reg;

namespace {

// The three values that registration writes for one class, as the tests expect to read them back.
struct ClassRow {
  const char* progid;
  const char* clsid;
  const char* description;
};

// The classes of QXComDS4 and the identifiers they must be registered under.
const ClassRow kComDS4[] = {
    {"QXFiles", "{06782D8D-D3DC-48A0-8001-7BDFFBD05D2C}", "QXFiles"},
    {"QXDataServer46", "{5BD54A40-9303-41A5-A1BE-04EF8A28F51A}", "QXDataServer"},
    {"QXMSWord", "{1694D47E-F280-4490-BA1F-3E87A99E4B3D}", "QXMSWord"},
    {"QXNetwork", "{D5FF737C-C568-48C4-B592-3AEB18B34214}", "QXNetwork"},
    {"QXHtml", "{2610F99A-9A6F-4566-A5DD-6CDA74664D79}", "QXHtml"},
    {"QXRTF", "{8345C938-CBB4-4B49-A0A1-54FEF4284729}", "QXRTF"},
    {"QXText", "{1B530209-459F-432A-8DC4-75A7891B1E8C}", "QXText"},
    {"QXUniconv", "{E07987C9-BF2A-4A7B-AF86-9BBAE2CDF8BB}", "QXUniconv"},
    {"QXComDS4.QXFindHandler", "{A2F1366A-D99F-415E-80B6-47468B21779B}", "QXFindHandler"},
    {"QXFileNames", "{554395B0-5789-4824-811F-D7C69FCBD52C}", "QXFileNames"},
};
// Expected under each QXComDS4 class's Typelib key.
const char* kComDS4Libid = "{2433F05C-E2ED-4194-823A-B4799578E78F}";

const ClassRow kTestBuilt[] = {
    {"QXFrameworkTest.Doc", "{7B3C2E40-2222-4D5A-8E00-00000000B001}", "Framework test document source"},
    {"QXFrameworkTest.Desc", "{7B3C2E40-2222-4D5A-8E00-00000000B002}", "Framework test descriptor source"},
};
// The description is never compared, since this row is only checked for absence.
const ClassRow kTestUnbuilt = {"QXFrameworkTest.Unbuilt", "{7B3C2E40-2222-4D5A-8E00-00000000B003}", ""};
const char* kTestLibid = "{7B3C2E40-2222-4D5A-8E00-00000000B000}";

class FrameworkRegistrationTest : public ::testing::Test {
 protected:
  std::string Lib(const std::string& file) const { return plat::path::Join(plat::path::PluginDir(), file); }
  // Runs fwregsvr from the build directory with the given arguments, dropping its standard output,
  // and returns RunProgram's result; the tests require 0.
  int RegSvr(const std::vector<std::string>& args, std::string* err = nullptr) const {
    std::vector<std::string> argv{plat::path::Join(fwtest::BuildDir(), "fwregsvr")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    return fwtest::RunProgram(argv, &out, "", err);
  }
  fwtest::TestEnv env_;
};

// The two marker strings let a failed expectation show whether the value was missing or held a
// type other than a string.
std::string Default(const std::string& key, const std::string& name = "") {
  reg::Value v;
  if (reg::Query(reg::Root::ClassesRoot, key, name, v) != reg::Result::Ok) return "<missing>";
  return v.type == reg::Type::String ? v.data : "<not a string>";
}

// A key counts as present when it can be opened under the classes root.
bool KeyExists(const std::string& key) { return reg::OpenKey(reg::Root::ClassesRoot, key) == reg::Result::Ok; }

// Every key and value registration leaves for one class.
void ExpectRegistered(const ClassRow& c, const std::string& library, const char* libid) {
  SCOPED_TRACE(c.progid);
  // Both directions are checked: the ProgID key points to the CLSID, and the CLSID key points back
  // to the ProgID and to the server file.
  const std::string ckey = std::string("CLSID\\") + c.clsid;
  EXPECT_EQ(Default(c.progid), c.description);
  EXPECT_EQ(Default(std::string(c.progid) + "\\CLSID"), c.clsid);
  EXPECT_EQ(Default(ckey), c.description);
  EXPECT_EQ(Default(ckey + "\\InprocServer32"), library);
  EXPECT_EQ(Default(ckey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(Default(ckey + "\\ProgID"), c.progid);
  EXPECT_EQ(Default(ckey + "\\Version"), "1.0");
  EXPECT_EQ(Default(ckey + "\\Typelib"), libid);
  GUID g;
  // CLSIDFromProgID must resolve to the same identifier, printed in the same form as the table.
  ASSERT_EQ(CLSIDFromProgID(c.progid, g), S_OK);
  EXPECT_EQ(GuidToString(g), c.clsid);
}

void ExpectAbsent(const ClassRow& c) {
  EXPECT_FALSE(KeyExists(c.progid)) << c.progid;
  EXPECT_FALSE(KeyExists(std::string("CLSID\\") + c.clsid)) << c.progid;
}

// Subkey names as a set, so enumeration order does not matter; an empty key name lists the
// top-level keys.
std::set<std::string> Keys(const std::string& key) {
  std::vector<std::string> names;
  reg::EnumKeys(reg::Root::ClassesRoot, key, names);
  return {names.begin(), names.end()};
}

}  // namespace

TEST_F(FrameworkRegistrationTest, RegistersAndRemovesEveryClassOfTheLibrary) {
  const std::string lib = Lib("QXFrameworkTestDS.so");
  // Unregistering first gives a known absent state, whatever an earlier run left behind.
  ASSERT_EQ(RegSvr({"-u", lib}), 0);
  for (const auto& c : kTestBuilt) ExpectAbsent(c);

  ASSERT_EQ(RegSvr({lib}), 0);
  // The server is the library file itself, symbolic links resolved.
  const std::string server = std::filesystem::canonical(lib).string();
  for (const auto& c : kTestBuilt) ExpectRegistered(c, server, kTestLibid);
  ExpectAbsent(kTestUnbuilt);  // a class without its object is not registered

  ASSERT_EQ(RegSvr({"-u", lib}), 0);
  for (const auto& c : kTestBuilt) ExpectAbsent(c);
}

TEST_F(FrameworkRegistrationTest, ComDS4RegistersExactlyItsBuiltClasses) {
  const std::string lib = Lib("QXComDS4.so");
  std::string error;
  void* h = LoadPluginLibrary(lib, &error, true);
  ASSERT_NE(h, nullptr) << error;
  auto get = reinterpret_cast<DllGetClassObjectFn>(PluginSymbol(h, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);

  ASSERT_EQ(RegSvr({"-u", lib}), 0);
  for (const auto& c : kComDS4) ExpectAbsent(c);
  // Snapshots taken after unregistering, against which the keys that registration adds are
  // compared.
  const std::set<std::string> top_before = Keys(""), clsids_before = Keys("CLSID");
  const std::string dump_before = reg::Dump(reg::Root::ClassesRoot);

  ASSERT_EQ(RegSvr({lib}), 0);
  std::set<std::string> expected_top = top_before, expected_clsids = clsids_before;
  int built = 0;
  for (const auto& c : kComDS4) {
    void* f = nullptr;
    // Which classes are built is asked from the library's own DllGetClassObject:
    // CLASS_E_CLASSNOTAVAILABLE marks a class without an object, which must not be registered.
    const HRESULT hr = get(MakeGuid(c.clsid), IID_IClassFactory, &f);
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
      EXPECT_EQ(f, nullptr);
      ExpectAbsent(c);
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.progid;
    // The factory is released at once; only its existence matters here.
    static_cast<IClassFactory*>(f)->Release();
    ++built;
    ExpectRegistered(c, std::filesystem::canonical(lib).string(), kComDS4Libid);
    expected_top.insert(c.progid);
    // CLSID joins the expected top-level keys because registering a built class creates it when it
    // is missing.
    expected_top.insert("CLSID");
    expected_clsids.insert(c.clsid);
  }
  // Nothing beyond the classes of the table.
  EXPECT_EQ(Keys(""), expected_top);
  EXPECT_EQ(Keys("CLSID"), expected_clsids);
  // The full dump can only match when no class was built, since otherwise keys were added.
  if (built == 0) {
    EXPECT_EQ(reg::Dump(reg::Root::ClassesRoot), dump_before);  // a library without classes writes nothing
  }

  ASSERT_EQ(RegSvr({"-u", lib}), 0);
  for (const auto& c : kComDS4) ExpectAbsent(c);
}

TEST_F(FrameworkRegistrationTest, ComDS4HandsOutNoClassForOtherIdentifiers) {
  std::string error;
  void* h = LoadPluginLibrary(Lib("QXComDS4.so"), &error, true);
  ASSERT_NE(h, nullptr) << error;
  auto get = reinterpret_cast<DllGetClassObjectFn>(PluginSymbol(h, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(PluginSymbol(h, "DllCanUnloadNow"));
  ASSERT_TRUE(get && can_unload);
  // The type library id and two other identifiers that are not in kComDS4 must all be refused.
  for (const char* id : {kComDS4Libid, "{8F8DDC27-5951-4AD3-9C5F-CBB401651CF1}",
                         "{3267C1D0-033F-11D5-970E-000102B8DE0E}"}) {
    // Starts non-null so that the test sees each refusal clear the pointer.
    void* f = &h;
    EXPECT_EQ(get(MakeGuid(id), IID_IClassFactory, &f), CLASS_E_CLASSNOTAVAILABLE) << id;
    EXPECT_EQ(f, nullptr);
  }
  // Refused requests leave no object behind, so the library can still unload.
  EXPECT_EQ(can_unload(), S_OK);
}

// fwtool zone create, list and drop, run as a program.
#include <gtest/gtest.h>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "tests/support/TestEnv.h"

namespace {

int Fwtool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool", "zone"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string o, e;
  const int rc = fwtest::RunProgram(argv, out ? out : &o, "", err ? err : &e);
  return rc;
}

// Whether this build can make a zone at all: the record store and the word
// index server must be there.
bool ZonesCanBeMade(const fwtest::TestEnv& env) {
  QXDataModule dm(DefaultKernelConfig());
  if (!dm.CreateBase("Probe", env.MakeDir("probe"), "", "QXDataServer46", DefaultZoneSubjectArea())) return false;
  dm.DropBase("Probe");
  return true;
}

}  // namespace

TEST(FwtoolZone, RefusesBadArguments) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  std::string err;
  struct Case {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{}, 2},
      {{"create", "Docs"}, 2},
      {{"create", "Docs", "--place"}, 2},
      {{"create", "Docs", "--folder", docs}, 2},
      {{"create", "..", "--place", docs}, 2},
      {{"create", ".", "--place", docs}, 2},
      {{"create", "a/b", "--place", docs}, 2},
      {{"create", "Docs", "--place", env.Path("missing")}, 2},
      {{"drop"}, 2},
      {{"list", "x"}, 2},
      {{"frob"}, 2},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Fwtool(c.args, nullptr, &err), c.rc) << joined << err;
  }
  EXPECT_FALSE(plat::fileio::DirExists(env.Path("home/.local/share/fernwhistle/zones/..")));
  EXPECT_FALSE(plat::fileio::FileExists(plat::path::Join(plat::path::DataHome(), "fernwhistle/database.ini")));
}

TEST(FwtoolZone, CreateListDrop) {
  fwtest::TestEnv env;
  AppDBPath.clear();
  if (!ZonesCanBeMade(env)) GTEST_SKIP() << "the record store or the word index server is not built yet";
  const std::string docs = env.MakeDir("docs, mine");
  const std::string more = env.MakeDir("more");
  std::string out, err;
  ASSERT_EQ(Fwtool({"create", "Docs", "--place", docs, "--place", more}, &out, &err), 0) << err;
  const std::string folder = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Docs");
  EXPECT_EQ(out, "Name=Docs\nPath=" + folder + "\n");
  const std::string ini = folder + "/database.ini";
  ASSERT_TRUE(plat::fileio::FileExists(ini));
  EXPECT_EQ(IniReadString(ini, "DescInclude", "Count"), "2");
  // The zone starts with the places' default types.
  EXPECT_NE(IniReadString(ini, "DataSources", "Count"), "");

  ASSERT_EQ(Fwtool({"list"}, &out, &err), 0) << err;
  EXPECT_EQ(out, "Name=Docs\nPath=" + folder + "\nPlace=QXFiles|" + docs + "|\nPlace=QXFiles|" + more + "|\n\n");
  EXPECT_EQ(Fwtool({"create", "Docs", "--place", docs}, nullptr, &err), 1);  // exists

  ASSERT_EQ(Fwtool({"drop", "Docs"}, &out, &err), 0) << err;
  EXPECT_FALSE(plat::fileio::DirExists(folder));
  EXPECT_TRUE(plat::fileio::DirExists(docs));
  EXPECT_EQ(Fwtool({"drop", "Docs"}), 1);
  ASSERT_EQ(Fwtool({"list"}, &out), 0);
  EXPECT_EQ(out, "");
}

// fwtool zone create, list and drop, run as a program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "tests/support/TestEnv.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Runs the built fwtool with "zone" put before args and returns its exit status; when out or err
// is null, that stream is caught in a local string and dropped, so callers pass only the streams
// they check.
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
  // A throwaway base named "Probe" is made and dropped; if CreateBase fails, the build lacks what
  // a zone needs, and the caller stops with one clear message instead of many unrelated failures.
  if (!dm.CreateBase("Probe", env.MakeDir("probe"), "", "QXDataServer46", DefaultZoneSubjectArea())) return false;
  dm.DropBase("Probe");
  return true;
}

}  // namespace

TEST(FwtoolZone, RefusesBadArguments) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  std::string err;
  // Each case is an argument list and its expected status; every case here expects 2, the status
  // for refused arguments: no subcommand, create without --place, --place with no value, --folder
  // instead of --place, the names "..", "." and "a/b", and a place that does not exist.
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
    // The joined arguments go into the failure message so a failing case can be told apart.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(Fwtool(c.args, nullptr, &err), c.rc) << joined << err;
  }
  // No refused name may leave a zone folder or a database.ini behind.
  EXPECT_FALSE(plat::fileio::DirExists(env.Path("home/.local/share/fernwhistle/zones/..")));
  EXPECT_FALSE(plat::fileio::FileExists(plat::path::Join(plat::path::DataHome(), "fernwhistle/database.ini")));
}

TEST(FwtoolZone, CreateListDrop) {
  fwtest::TestEnv env;
  AppDBPath.clear();
  ASSERT_TRUE(ZonesCanBeMade(env)) << "no zone could be made: the record store or the word index server is missing";
  const std::string docs = env.MakeDir("docs, mine");
  const std::string more = env.MakeDir("more");
  std::string out, err;
  ASSERT_EQ(Fwtool({"create", "Docs", "--place", docs, "--place", more}, &out, &err), 0) << err;
  const std::string folder = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Docs");
  EXPECT_EQ(out, "Name=Docs\nPath=" + folder + "\n");
  const std::string ini = folder + "/database.ini";
  ASSERT_TRUE(plat::fileio::FileExists(ini));
  // Two --place arguments give a DescInclude Count of "2".
  EXPECT_EQ(IniReadString(ini, "DescInclude", "Count"), "2");
  // The zone starts with the places' default types.
  EXPECT_NE(IniReadString(ini, "DataSources", "Count"), "");

  ASSERT_EQ(Fwtool({"list"}, &out, &err), 0) << err;
  // Each zone is listed as Name, Path and one "Place=QXFiles|path|" line per place, then a blank
  // line; with no zones the output is empty, as checked after the drop.
  EXPECT_EQ(out, "Name=Docs\nPath=" + folder + "\nPlace=QXFiles|" + docs + "|\nPlace=QXFiles|" + more + "|\n\n");
  EXPECT_EQ(Fwtool({"create", "Docs", "--place", docs}, nullptr, &err), 1);  // exists

  ASSERT_EQ(Fwtool({"drop", "Docs"}, &out, &err), 0) << err;
  EXPECT_FALSE(plat::fileio::DirExists(folder));
  // Dropping a zone removes its own folder but never the places it indexed.
  EXPECT_TRUE(plat::fileio::DirExists(docs));
  EXPECT_EQ(Fwtool({"drop", "Docs"}), 1);
  ASSERT_EQ(Fwtool({"list"}, &out), 0);
  EXPECT_EQ(out, "");
}

// What zone index says: the places and documents it could not read with the
// zone's log, a rebuild when the zone's dictionary changed, and Ctrl-C.
TEST(FwtoolZone, IndexSaysWhatItCouldNotReadAndRebuildsForANewDictionary) {
  fwtest::TestEnv env;
  AppDBPath.clear();
  const std::string docs = env.MakeDir("docs");
  const std::string gone = env.MakeDir("gone");
  env.WriteFile("docs/a.txt", "alpha words");
  env.WriteFile("docs/broken.doc", "not a Word document");
  std::string out, err;
  ASSERT_EQ(Fwtool({"create", "Z", "--place", docs, "--place", gone}, &out, &err), 0) << err;
  // The second place is removed after create, so the index run meets one folder it cannot read.
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  ASSERT_EQ(Fwtool({"index", "Z"}, &out, &err), 0) << err;
  // rfind with position 0 returns 0 only when out starts with the summary: a.txt added and
  // broken.doc failed.
  EXPECT_EQ(out.rfind("added 1, changed 0, deleted 0, failed 1", 0), 0u) << out;
  const std::string folder = plat::path::Join(plat::path::DataHome(), "fernwhistle/zones/Z");
  EXPECT_NE(err.find("1 folder and 1 document could not be read; the zone's log: " + folder + "/database.log"),
            std::string::npos)
      << err;
  const std::string log = fwtest::TestEnv::ReadFile(folder + "/database.log");
  EXPECT_NE(log.find("[NOT READ] " + gone), std::string::npos) << log;
  EXPECT_NE(log.find("[-] QXMSWord|" + docs + "/broken.doc|"), std::string::npos) << log;

  // The dictionary the zone was built with is recorded; a zone built with
  // another one (or before zones recorded theirs) is rebuilt.
  const std::string ini = folder + "/database.ini";
  const std::string built = IniReadString(ini, "Dictionary", "Fingerprint");
  EXPECT_EQ(built.size(), 16u);
  ASSERT_EQ(Fwtool({"index", "Z"}, &out, &err), 0) << err;
  EXPECT_EQ(err.find("rebuilding"), std::string::npos) << err;
  // A different fingerprint and an empty one both count as a changed dictionary; each rebuild adds
  // a.txt again with nothing unchanged and writes back the fingerprint first recorded.
  for (const char* recorded : {"0123456789abcdef", ""}) {
    ASSERT_EQ(IniWriteString(ini, "Dictionary", "Fingerprint", recorded), 1);
    ASSERT_EQ(Fwtool({"index", "Z"}, &out, &err), 0) << err;
    EXPECT_NE(err.find("the dictionary changed since zone 'Z' was built; rebuilding the zone"), std::string::npos)
        << recorded << err;
    EXPECT_EQ(out.rfind("added 1, changed 0, deleted 0, failed 1, unchanged 0", 0), 0u) << out;
    EXPECT_EQ(IniReadString(ini, "Dictionary", "Fingerprint"), built);
  }

  // Ctrl-C stops the run cleanly and ends it with status 130.
  for (int i = 0; i < 400; ++i) env.WriteFile("docs/many/" + std::to_string(i) + ".txt", "word " + std::to_string(i));
  // Dropping and creating the zone again makes the next index add every file from the start.
  ASSERT_EQ(Fwtool({"drop", "Z"}), 0);
  ASSERT_EQ(Fwtool({"create", "Z", "--place", docs}), 0);
  bool sent = false;
  std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool", "zone", "index", "Z"};
  // The callback sees the output so far and sends SIGINT once, only after the run has printed
  // "(Ctrl-C stops)", so the signal lands while indexing is under way.
  const int rc = fwtest::RunProgram(argv, &out, "", &err, [&](int pid, const std::string& so_far) {
    if (!sent && so_far.find("(Ctrl-C stops)") != std::string::npos) {
      sent = true;
      kill(pid, SIGINT);
    }
  });
  EXPECT_TRUE(sent);
  EXPECT_EQ(rc, kFwExitInterrupted) << out << err;
  EXPECT_NE(out.find("(stopped)"), std::string::npos) << out;
}

// A copy of a zone's settings that cannot be kept fails the command that
// wrote the settings, at whichever write of "zone create" the device fails
// (a table of every fault point: label "tables", run by the normal build).
#include <gtest/gtest.h>

#include "tests/journal/ZoneHelpers.h"

namespace settingsfaultstest {

using namespace zonetest;

int Fwtool(const std::vector<std::string>& args, std::string* out, std::string* err, const std::string& fault) {
  std::vector<std::string> argv = {"/usr/bin/env", "FW_FAULT=" + fault, fwtest::Fwtool()};
  argv.insert(argv.end(), args.begin(), args.end());
  return fwtest::RunProgram(argv, out, "", err);
}

class ZoneSettingsFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_a_ = env_.MakeDir("docs_a");
    for (int i = 0; i < 3; ++i)
      PutDocument(docs_a_ + "/a" + std::to_string(i) + ".txt", "heron marsh " + std::to_string(i) + "\n", 1000000000 + i);
    zones_ = env_.Home() + "/.local/share/fernwhistle/zones";
  }
  fwtest::TestEnv env_;
  std::string docs_a_, zones_;
};

// Every write of "zone create" failing in turn (FW_FAULT=eio@N): a run that
// answers success has its settings and a whole copy of them; the one whose
// copy of the settings failed answers 1 and names that file and what failed.
TEST_F(ZoneSettingsFaults, AFailedCopyOfTheSettingsFailsTheCommandAndNamesTheFile) {
  bool copy_named = false;
  int clean = 0;
  for (int n = 1; n < 400 && clean < 3; ++n) {
    const std::string name = "Z" + std::to_string(n), fault = "eio@" + std::to_string(n);
    std::string out, err;
    const int rc = Fwtool({"zone", "create", name, "--place", docs_a_}, &out, &err, fault);
    ASSERT_TRUE(rc == 0 || rc == 1) << fault << " " << rc << err;
    const std::string folder = zones_ + "/" + name;
    if (rc == 1) {
      EXPECT_NE(err.find("fwtool zone: "), std::string::npos) << fault;
      if (err.find(folder + "/database.ini.prev") != std::string::npos) {
        copy_named = true;
        // The file, and what failed.
        EXPECT_NE(err.find("zone '" + name + "' could not be written (an input/output error): " + folder +
                           "/database.ini.prev could not be written"),
                  std::string::npos)
            << fault << err;
        // The settings themselves are written.
        EXPECT_NE(fwtest::TestEnv::ReadFile(folder + "/database.ini").find(docs_a_), std::string::npos) << fault;
      }
      clean = 0;
      continue;
    }
    // Success: the settings and a whole copy of them, the same.
    const std::string ini = fwtest::TestEnv::ReadFile(folder + "/database.ini");
    EXPECT_NE(ini.find(docs_a_), std::string::npos) << fault;
    EXPECT_EQ(fwtest::TestEnv::ReadFile(folder + "/database.ini.prev"), ini) << fault << err;
    clean = copy_named ? clean + 1 : 0;
    if (HasFailure()) return;
  }
  EXPECT_TRUE(copy_named);
}

}  // namespace settingsfaultstest

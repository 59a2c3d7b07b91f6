// The machine's own lines of the system-information report: the name from
// os-release, the kernel's numbers, a program found on the PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/sysinfo.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(SysInfo, OsReleaseAndKernelNumbers) {
  // Each pair is os-release text and the name expected from it: quotes are removed, backslash
  // escapes inside double quotes are undone, a single-quoted value keeps its inner double quotes,
  // a CR before the line break is dropped, and a key that only ends in PRETTY_NAME gives an empty
  // name, as empty text does.
  const std::pair<const char*, const char*> names[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single \"quoted\"'\r\n", "Single \"quoted\""},
      {"PRETTY_NAME=\"A \\\"b\\\" \\$c\"\n", "A \"b\" $c"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"XPRETTY_NAME=no\nNAME=x\n", ""},
      {"", ""}};
  for (const auto& [text, want] : names) EXPECT_EQ(plat::sysinfo::PrettyName(text), want) << text;

  const std::tuple<const char*, const char*, const char*> releases[] = {
      {"6.1.0-18-amd64", "6.1", "0"}, {"5.15.153.1-microsoft-standard-WSL2", "5.15", "153"},
      {"6.8-rc2", "6.8", "0"},        {"", "0.0", "0"},
      {"007.01.02", "7.1", "2"}};
  for (const auto& [release, version, build] : releases) {
    std::string v, b;
    plat::sysinfo::SplitKernelRelease(release, v, b);
    EXPECT_EQ(v, version) << release;
    EXPECT_EQ(b, build) << release;
  }
  const plat::sysinfo::OsVersion os = plat::sysinfo::CurrentOsVersion();
  EXPECT_FALSE(os.release.empty());
  EXPECT_EQ(os.release.rfind(os.version + "." + os.build, 0), 0u) << os.release;
}

TEST(SysInfo, FindProgramOnThePath) {
  fwtest::TestEnv env(false);
  const std::string tool = env.WriteFile("bin2/mytool", "#!/bin/sh\n");
  chmod(tool.c_str(), 0755);
  env.WriteFile("bin1/mytool", "not executable");
  env.MakeDir("bin1/mydir");
  const std::string old = std::getenv("PATH");
  // The search order is a relative entry, bin1 (where mytool is not executable and mydir is a
  // folder), an empty entry, then bin2, so only bin2's executable mytool may be found.
  setenv("PATH", ("relative:" + env.Path("bin1") + "::" + env.Path("bin2")).c_str(), 1);
  EXPECT_EQ(plat::sysinfo::FindProgram("mytool"), tool);
  EXPECT_EQ(plat::sysinfo::FindProgram("mydir"), "");
  EXPECT_EQ(plat::sysinfo::FindProgram("missing"), "");
  EXPECT_EQ(plat::sysinfo::FindProgram("/opt/x/prog"), "/opt/x/prog");  // a path stays as given
  EXPECT_EQ(plat::sysinfo::FindProgram(""), "");
  // A failed EXPECT does not return, so PATH is put back even when a check above fails.
  setenv("PATH", old.c_str(), 1);
}

}  // namespace

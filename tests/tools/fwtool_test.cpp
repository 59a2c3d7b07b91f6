// The command-line checks of the diagnostic program, run as a user would.
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {
std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }
}  // namespace

TEST(FwtoolBasics, RegistryAndIni) {
  fwtest::TestEnv env(false);
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({Tool(), "reg", "set", "HKCU", "SOFTWARE\\V\\P\\1\\DataBases", "Count", "dword", "3"}, &out), 0);
  ASSERT_EQ(fwtest::RunProgram({Tool(), "reg", "get", "HKCU", "software\\v\\p\\1\\databases", "count"}, &out), 0);
  EXPECT_EQ(out, "3\n");
  env.WriteFile("t.ini", "[L]\r\nCount=3\r\nData0=a\r\nData2=b\r\n");
  ASSERT_EQ(fwtest::RunProgram({Tool(), "ini", "list", env.Path("t.ini"), "L"}, &out), 0);
  EXPECT_EQ(out, "a\nb\n");
  ASSERT_EQ(fwtest::RunProgram({Tool(), "text", "date", "2004.03.07 9:05:03"}, &out), 0);
  EXPECT_EQ(out, "38053.378507\n");
  EXPECT_EQ(fwtest::RunProgram({Tool(), "no-such-command"}, &out), 2);
}

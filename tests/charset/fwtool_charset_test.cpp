// fwtool charset and fwtool maildate, run as a user would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestEnv.h"

namespace {
std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

TEST(FwtoolCharset, ConvertsStdin) {
  std::string out;
  // The third argument is fed to the tool's stdin, and the converted bytes come back on stdout.
  // With the target charset missing, the tool exits 2.
  ASSERT_EQ(fwtest::RunProgram({Tool(), "charset", "KOI8-R", "WINDOWS-1251"}, &out, "\xC1\xC2"), 0);
  EXPECT_EQ(out, "\xE0\xE1");
  ASSERT_EQ(fwtest::RunProgram({Tool(), "charset", "UTF-8", "WINDOWS-1251"}, &out, "Привет"), 0);
  EXPECT_EQ(out, "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(fwtest::RunProgram({Tool(), "charset", "UTF-8"}, &out), 2);
}

TEST(FwtoolCharset, MailDate) {
  // TZ set in this process is inherited by the child, so the printed date is in UTC. It is not
  // restored afterwards.
  setenv("TZ", "UTC", 1);
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({Tool(), "maildate", "Sat, 5 Nov 2005 13:44:59 +0300"}, &out), 0);
  EXPECT_EQ(out, "2005-11-05 10:44:59\n");
  EXPECT_EQ(fwtest::RunProgram({Tool(), "maildate", "Tue, 32 Oct 2005"}, &out, "", &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("not a date"), std::string::npos);
}
}  // namespace

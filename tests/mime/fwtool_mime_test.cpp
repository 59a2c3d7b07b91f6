// fwtool mime dump, run as a user would.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestEnv.h"

namespace {

// Path of the fwtool binary in the build directory.
std::string Tool() { return fwtest::BuildDir() + "/fwtool"; }

TEST(FwtoolMime, DumpsHeadersAndPartTree) {
  std::string out;
  // ASSERT rather than EXPECT, so the substring checks below never run against the output of a
  // failed run.
  ASSERT_EQ(fwtest::RunProgram({Tool(), "mime", "dump", fwtest::Fixture("mime/nested.eml")}, &out), 0);
  // Texts are Windows-1251.
  const char* const lines[] = {
      "From: anna@example.com\n",
      "Subject: Nested parts\n",
      "Parts: 3\n",
      "1 MULTIPART/ALTERNATIVE encoding=7BIT size=680\n",
      "  1.1 TEXT/PLAIN charset=UTF-8 encoding=8BIT size=24\n"
      "    | \xCF\xE5\xF0\xE2\xE0\xFF \xE0\xEB\xFC\xF2\xE5\xF0\xED\xE0\xF2\xE8\xE2\xE0.\n",
      "  2.2 APPLICATION/OCTET-STREAM encoding=BASE64 disposition=ATTACHMENT name=\"inner.bin\" size=8\n",
      "3 APPLICATION/ZIP encoding=BASE64 disposition=ATTACHMENT name=\"\xCE\xF7\xE5\xED\xFC ",
  };
  // Each entry is found anywhere in the output, so order is not checked. Adjacent literals join a
  // part line with its text line, and the last entry is only the start of its line.
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;

  // Without a file argument the tool exits with 2.
  EXPECT_EQ(fwtest::RunProgram({Tool(), "mime", "dump"}, &out), 2);
  std::string err;
  // An unreadable file exits with 1 and says "cannot read" on standard error.
  EXPECT_EQ(fwtest::RunProgram({Tool(), "mime", "dump", fwtest::Fixture("mime/missing.eml")}, &out, "", &err), 1);
  EXPECT_NE(err.find("cannot read"), std::string::npos);
}

}  // namespace

// fwtool rec parse / rec write, run as a user would.
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {
}  // namespace

TEST(FwtoolRec, ParseShowsOneLinePerField) {
  std::string out;
  // A bracketed value spanning CRLF is shown with its line break escaped as \r\n, so each field
  // stays on one tab-separated line.
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "parse"}, &out, "SUBJ:[[one\r\ntwo]]\r\nFROM:bob\r\n"), 0);
  EXPECT_EQ(out, "SUBJ\tone\\r\\ntwo\nFROM\tbob\n");
}

TEST(FwtoolRec, WriteAndParseAreInverse) {
  // Written raw, "x]]\r\nNAME:evil" would close the brackets and start a second NAME field; also
  // covered are escaped backslashes, an empty value and a lone \n.
  const std::string lines = "NAME\tx]]\\r\\nNAME:evil\nPATH\tC:\\\\dir\\\\new\nTXT\t\nLF\ta\\nb\n";
  std::string text, back;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "write"}, &text, lines), 0);
  EXPECT_EQ(text.find("\r\nNAME:evil"), std::string::npos);
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "parse"}, &back, text), 0);
  EXPECT_EQ(back, lines);
}

TEST(FwtoolRec, WriteRefusesWhatCannotBeRead) {
  std::string out;
  // Exit 1 for a line without a tab, a colon in a field name, or an unknown escape; a bare rec
  // exits 2.
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "write"}, &out, "no tab here\n"), 1);
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "write"}, &out, "A:B\tv\n"), 1);
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec", "write"}, &out, "A\tbad\\x\n"), 1);
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "rec"}, &out), 2);
}

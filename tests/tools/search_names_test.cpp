// fwtool search prints one line per result whatever bytes a file name
// holds: control characters, a backslash before "x" and bytes that are no
// UTF-8 are written as \xNN, so no name breaks the line format or reaches the
// terminal as a control sequence; an excerpt, the document's own text, is
// escaped the same way.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/TestEnv.h"

namespace {
}  // namespace

TEST(FwtoolSearchNames, EveryResultIsOneEscapedLine) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  struct Case {
    std::string name;     // as the file system has it
    std::string printed;  // as fwtool prints it
  } cases[] = {
      {"new\nline.txt", "new\\x0Aline.txt"},
      {"tab\there.txt", "tab\\x09here.txt"},
      {"esc\x1b[31mred.txt", "esc\\x1B[31mred.txt"},
      {"c1\xc2\x9b" "2J.txt", "c1\\xC2\\x9B2J.txt"},
      {"bad\xff\xfe.txt", "bad\\xFF\\xFE.txt"},
      {"back\\slash.txt", "back\\slash.txt"},
      {"a\\x41.txt", "a\\x5Cx41.txt"},
      {"\xd1\x91lka.txt", "\xd1\x91lka.txt"},  // valid UTF-8 stays as it is
  };
  for (const auto& c : cases) env.WriteFile("docs/" + c.name, "namecheck word\n");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "N", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "N"}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "N", "namecheck", "--limit", "20"}, &out, "", &err), 0) << err;
  // status, total, one line per result: relevance, path, NAME.
  const std::string total = "total " + std::to_string(std::size(cases)) + "\n";
  ASSERT_EQ(out.rfind("status 1\n" + total, 0), 0u) << out;
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), 2 + std::size(cases)) << out;
  for (const auto& c : cases) {
    EXPECT_NE(out.find("\t" + docs + "/" + c.printed + "\t"), std::string::npos) << c.printed << "\n" << out;
  }
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\t' + std::string("tab\there")), std::string::npos);
}

TEST(FwtoolSearchNames, ExcerptsAreEscapedToo) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  env.WriteFile("docs/colour.txt", "excerptcheck \x1b[2J\x1b]0;title\x07 after\n");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "N", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "N"}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "N", "excerptcheck", "--excerpts"}, &out, "", &err), 0)
      << err;
  EXPECT_NE(out.find("excerptcheck"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
}

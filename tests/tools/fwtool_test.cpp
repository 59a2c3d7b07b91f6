// The command-line checks of the diagnostic program, run as a user would.
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

namespace {
}  // namespace

TEST(FwtoolBasics, RegistryAndIni) {
  fwtest::TestEnv env(false);
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "reg", "set", "HKCU", "SOFTWARE\\V\\P\\1\\DataBases", "Count", "dword", "3"}, &out), 0);
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "reg", "get", "HKCU", "software\\v\\p\\1\\databases", "count"}, &out), 0);
  EXPECT_EQ(out, "3\n");
  env.WriteFile("t.ini", "[L]\r\nCount=3\r\nData0=a\r\nData2=b\r\n");
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "ini", "list", env.Path("t.ini"), "L"}, &out), 0);
  EXPECT_EQ(out, "a\nb\n");
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "text", "date", "2004.03.07 9:05:03"}, &out), 0);
  EXPECT_EQ(out, "38053.378507\n");
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "no-such-command"}, &out), 2);
}

TEST(FwtoolBasics, HelpListsZoneAndSearchFirstAndShowsTheQueryLanguage) {
  fwtest::TestEnv env(false);
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "--help"}, &out), 0);
  EXPECT_EQ(out.find("  zone "), out.find("\n\n") + 2) << out;
  EXPECT_LT(out.find("  zone "), out.find("  search "));
  EXPECT_LT(out.find("  search "), out.find("fwtool charset"));
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "--help"}, &out), 0);
  for (const char* part : {"The query language", "\"annual report\"", "budg*", "AND", "OR", "NOT", "&", "|", "!",
                           "(draft OR final)", "NAME:", "FOLDER", "DATE", "SIZE", "FROM", "TO", "SUBJ",
                           "DATE:[2004.01.05 2004.03.31]", "Stop words"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "--help"}, &out), 0);
  EXPECT_NE(out.find("status 130"), std::string::npos) << out;
}

// A search that cannot answer says why in words: the query's syntax error
// and where it shows, stop words only, a field the zone does not have.
TEST(FwtoolBasics, SearchSaysWhyInWords) {
  fwtest::TestEnv env;
  env.WriteFile("docs/a.txt", "alpha beta");
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "Z", "--place", env.Path("docs")}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "Z"}, &out, "", &err), 0) << err;
  struct Case {
    const char* query;
    int rc;
    const char* says;
  } cases[] = {
      {"alpha AND (beta", 1, "the query has a syntax error near \"(beta\""},
      {"alpha AND", 1, "the query has a syntax error near \"AND\""},
      {"OR alpha", 1, "the query has a syntax error near \"OR alpha\""},
      {"alpha ()", 1, "the query has a syntax error near \"()\""},
      {"the of", 1, "every word of the query was ignored"},
      {"TITLE:alpha", 1, "the query names the unknown field 'TITLE' (fields: TXT, DATE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", c.query}, &out, "", &err), c.rc) << c.query;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.query << ": " << err;
  }
  EXPECT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", "alpha", "--sort", "-TITLE"}, &out, "", &err), 2);
  EXPECT_NE(err.find("--sort names the unknown field 'TITLE'"), std::string::npos) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", "NAME:a.txt", "--sort", "-NAME"}, &out, "", &err), 0) << err;
  EXPECT_NE(out.find("total 1\n"), std::string::npos) << out;
}

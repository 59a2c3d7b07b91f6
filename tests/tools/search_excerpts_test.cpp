// fwtool search --excerpts over a message of several body parts, each a
// text of its record: a phrase of a later part is found, and the excerpt
// comes from the first part that holds a hit, that part alone, its hits
// marked; without a hit in any, the description of the first part.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestEnv.h"

namespace {

// Four unnamed body parts: plain text, one without words, plain text again
// and HTML. The first ends with "lion", the third begins with "tiger".
std::string FieldNotes() { return fwtest::TestEnv::ReadFile(fwtest::Fixture("email/fieldnotes.eml")); }

}  // namespace

TEST(FwtoolSearchExcerpts, AMessageShowsThePartItsFirstHitLiesIn) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  env.WriteFile("docs/parts.eml", FieldNotes());
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "M", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "M"}, &out, "", &err), 0) << err;
  const struct {
    const char* query;
    const char* excerpt;  // the line's start, after its tab
  } cases[] = {
      {"\"okapi giraffe\"", "tiger tracks were seen. An [[okapi giraffe]] pair grazed near the water."},
      {"\"weather notes\"", "[[Weather notes]] for the week. At dusk the lion"},
      {"orchid", "The violet [[orchid]] blooms."},
      {"okapi weather", "[[Weather]] notes for the week. At dusk the lion"},
      {"lion tracks", "Weather notes for the week. At dusk the [[lion]]"},
      // No phrase runs from one part into the next: the first hit is in the
      // last part.
      {"\"lion tiger\" OR orchid", "The violet [[orchid]] blooms."},
      {"SUBJ:field", "Weather notes for the week."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "M", c.query, "--excerpts"}, &out, "", &err), 0) << err;
    ASSERT_EQ(out.rfind("status 1\ntotal 1\n", 0), 0u) << out;
    const size_t line = out.rfind("\n\t");
    ASSERT_NE(line, std::string::npos) << out;
    const std::string excerpt = out.substr(line + 2);
    EXPECT_EQ(excerpt.rfind(c.excerpt, 0), 0u) << out;
    // That part alone.
    EXPECT_EQ(excerpt.find_first_not_of(" \n", std::string(c.excerpt).size()), std::string::npos) << out;
  }
}

// The excerpt of fwtool search holds the hit, marked, over the file of four
// lines whose hit lies in a sentence that begins shortly before it and ends
// well after it: a word, a phrase, the whole line pasted as a phrase (the
// excerpt reaches to its end), and words at the text's start and end.
TEST(FwtoolSearchExcerpts, TheExcerptHoldsTheHit) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  env.WriteFile("docs/mount.txt", fwtest::TestEnv::ReadFile(fwtest::Fixture("search/mount_options.txt")));
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "Z", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "Z"}, &out, "", &err), 0) << err;
  const struct {
    const char* query;
    const char* excerpt;
  } cases[] = {
      {"user", "The muFS (multi [[user]] File System) equivalents of the above file systems Mount options for the AFFS"},
      {"\"multi user\"", "The muFS ([[multi user]] File System) equivalents of the above file systems Mount options for the AFFS"},
      {"\"The muFS (multi user File System) equivalents of the above file systems\"",
       "The [[muFS (multi user File System) equivalents of the above file systems]] Mount options for the AFFS"},
      {"gain", "[[gain]] above 4K seems not really worth the price, so you don't lose too much here, either. The muFS "
               "(multi user File System) equivalents of the above file systems Mount options for the AFFS"},
      {"affs", "Mount options for the [[AFFS]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "search", "Z", c.query, "--excerpts", "--limit", "5"}, &out, "", &err), 0)
        << err;
    ASSERT_EQ(out.rfind("status 1\ntotal 1\n", 0), 0u) << out;
    const size_t line = out.rfind("\n\t");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_EQ(out.substr(line + 2), std::string(c.excerpt) + "\n") << out;
  }
}

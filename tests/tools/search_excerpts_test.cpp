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

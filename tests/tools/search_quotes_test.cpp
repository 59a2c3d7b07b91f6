// fwtool search takes a query pasted into the terminal as it comes: the
// typographic quotation marks of a web page or a word processor quote a
// phrase as '"' does, so the operator words and signs inside stay text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// "total N" and the file names fwtool lists, sorted; or what it said.
std::vector<std::string> Search(const std::string& query) {
  std::string out, err;
  if (fwtest::RunProgram({fwtest::Fwtool(), "search", "Q", query, "--limit", "10"}, &out, "", &err) != 0)
    return {"failed: " + err};
  std::vector<std::string> found;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = out.substr(at, nl - at);
    if (line.rfind("total ", 0) == 0) {
      found.push_back(line);
    } else if (const size_t tab = line.find('\t'); tab != std::string::npos) {
      const size_t end = line.find('\t', tab + 1);
      found.push_back(plat::path::FileName(line.substr(tab + 1, end - tab - 1)));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

TEST(FwtoolSearchQuotes, PastedMarksQuoteAsStraightOnesDo) {
  fwtest::TestEnv env;
  const std::string docs = env.MakeDir("docs");
  for (const char* f : {"notes.txt", "config.txt", "other.txt"})
    fs::copy_file(fwtest::Fixture(std::string("search/forms/") + f), docs + "/" + f);
  std::string out, err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "create", "Q", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtest::Fwtool(), "zone", "index", "Q"}, &out, "", &err), 0) << err;

  const std::vector<std::string> config{"config.txt", "total 1"};
  struct Case {
    std::string typed, straight;
  } const cases[] = {
      {"\u201Cis not supported\u201D", "\"is not supported\""},
      {"\u201Eversion | head\u201C", "\"version | head\""},
      {"\u00ABvalue (if any) is stored\u00BB", "\"value (if any) is stored\""},
      {"\u201FRock && roll\u201D", "\"Rock && roll\""},
      {"choice NOT \u201Eis not supported\u201D", "choice NOT \"is not supported\""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> want = Search(c.straight);
    EXPECT_EQ(Search(c.typed), want) << c.typed;
  }
  EXPECT_EQ(Search(cases[0].straight), config);
  EXPECT_EQ(Search(cases[3].straight), config);
}

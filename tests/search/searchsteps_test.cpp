// The cut step of the search steps (search/Qxsearchsteps.h): the most
// shown are kept after the search's own sort; ranked results keep their
// heaviest entries (of equal weights the first ones), unranked ones are
// sorted first and keep their first ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "search/Qxqueryproxy.h"
#include "search/Qxsearchsteps.h"

namespace {

TEST(ResultCut, SortBeforeCut) {
  // Relevance 10, 90, 50, 90, 50, 20 for ids 1 to 6, in id order as ranking
  // leaves them.
  const std::vector<uint32_t> list = {MakeIdEntry(10, 1), MakeIdEntry(90, 2), MakeIdEntry(50, 3),
                                      MakeIdEntry(90, 4), MakeIdEntry(50, 5), MakeIdEntry(20, 6)};
  auto ids = [](const QXQueryProxy& p) {
    std::vector<uint32_t> out;
    for (uint32_t e : p.Results.Entries()) out.push_back(e & kIdMask);
    return out;
  };
  const QXResultSort by_id_down = [](TIDList& l) {
    std::sort(l.Entries().begin(), l.Entries().end(),
              [](uint32_t a, uint32_t b) { return (a & kIdMask) > (b & kIdMask); });
  };
  struct Case {
    int keep;
    bool ranked;
    bool sort;
    std::vector<uint32_t> ids;
    bool truncated;
  } cases[] = {
      {3, true, false, {2, 3, 4}, true},       // 90, 90 and the first 50
      {3, true, true, {4, 3, 2}, true},
      {3, false, true, {6, 5, 4}, true},       // sorted first
      {3, false, false, {1, 2, 3}, true},
      {6, true, true, {6, 5, 4, 3, 2, 1}, false},
      {0, true, false, {}, true},
      {-1, false, false, {}, true},
  };
  for (const Case& c : cases) {
    QXQueryProxy p("P");
    p.Results.Entries() = list;
    p.Total = 6;
    EXPECT_EQ(SortAndCutResults(p, c.keep, c.ranked, c.sort ? by_id_down : nullptr), c.truncated ? 1 : 0);
    EXPECT_EQ(ids(p), c.ids) << c.keep << c.ranked << c.sort;
    EXPECT_EQ(p.Total, 6);
  }
}

TEST(SearchSteps, KeepHeaviestCutsARankedResultByWeight) {
  // Ranking leaves results in id order; the cut keeps the n heaviest, of
  // equal weights the first, in the order they stand.
  const std::vector<uint32_t> ranked = {MakeIdEntry(5, 1), MakeIdEntry(9, 2), MakeIdEntry(5, 3), MakeIdEntry(7, 4),
                                        MakeIdEntry(9, 5), MakeIdEntry(1, 6)};
  const struct {
    int n;
    uint8_t truncated;
    std::vector<uint32_t> ids;
  } cases[] = {
      {6, 0, {1, 2, 3, 4, 5, 6}}, {9, 0, {1, 2, 3, 4, 5, 6}}, {5, 1, {1, 2, 3, 4, 5}}, {4, 1, {1, 2, 4, 5}},
      {3, 1, {2, 4, 5}},          {2, 1, {2, 5}},             {1, 1, {2}},             {0, 1, {}},
      {-1, 1, {}},
  };
  for (const auto& c : cases) {
    TIDList results;
    results.Entries() = ranked;
    EXPECT_EQ(KeepHeaviest(results, c.n), c.truncated != 0) << c.n;
    std::vector<uint32_t> ids;
    for (uint32_t e : results.Entries()) {
      ids.push_back(e & kIdMask);
      EXPECT_NE(std::find(ranked.begin(), ranked.end(), e), ranked.end());  // whole entries
    }
    EXPECT_EQ(ids, c.ids) << c.n;
  }
}

}  // namespace

// Weights of the words of one field: the worked examples as one table, by
// the weighting alone and end to end through INSERT and SELECT.
#include <gtest/gtest.h>

#include "DataSources/QXComDS4/server/Qxwordtable.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

struct WeightCase {
  const char* text;
  uint32_t min_weight;
  std::map<std::string, uint32_t> weights;  // of every word stored
};

const WeightCase kCases[] = {
    // N 4, D 3: W = 0.0250121; f(A) 0.5, fmin 0.25 -> trunc(3.19); B and C 0 raised to 1.
    {"A A B C", 1, {{"A", 3}, {"B", 1}, {"C", 1}}},
    // One word: w1 = w2 = 0.04, fmin becomes 0: trunc(0.408) = 0, raised to 1.
    {"HELLO", 1, {{"HELLO", 1}}},
    // Four words once each: W = 0.0776472, every weight trunc(19.8).
    {"A B C D", 1, {{"A", 19}, {"B", 19}, {"C", 19}, {"D", 19}}},
    {"A A A A A A A A A A B B B B B C D E F G", 1,
     {{"A", 74}, {"B", 33}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}, {"G", 1}}},
    // Stop words only: nothing stored.
    {"THE OF THE", 1, {}},
    // Only the low byte of a raised weight is kept.
    {"A A B C", 0xFFFFFFFFu, {{"A", 255}, {"B", 255}, {"C", 255}}},
    {"A A B C", 256 + 7, {{"A", 7}, {"B", 7}, {"C", 7}}},
};

TEST(DataServerWeights, WorkedExamples) {
  auto sa = MakeArea("THE\nOF\n");
  QXWordsAdapter& wb = *sa->WordBreaker;
  for (const auto& t : kCases) {
    QXWordTable table;
    table.Clear();
    wb.SetBuffer(t.text, static_cast<int>(strlen(t.text)));
    while (wb.NextWord(0) > 0) {
      const std::string w = wb.ReduceWord(wb.Word());
      if (!w.empty()) table.Add(w);
    }
    table.Sort();
    std::vector<uint32_t> weights;
    QXFieldWeights(table, QXWeightParams{1, 1, t.min_weight}, weights);
    std::map<std::string, uint32_t> got;
    for (uint32_t i = 0; i < table.Distinct(); ++i) got[std::string(table.Word(i))] = weights[i] & 0xFF;
    EXPECT_EQ(got, t.weights) << t.text << " MinWeight " << t.min_weight;
  }
}

TEST_F(DataServerTest, WeightsReachThePostings) {
  sa_ = MakeArea("THE\nOF\n");
  uint32_t id = 1;
  std::vector<uint32_t> ids;
  {
    Conn c(ini_, sa_.get());
    for (const auto& t : kCases) {
      QXWeightParams w = c.s->Weights();
      w.MinWeight = t.min_weight;
      c.s->SetWeights(w);
      ASSERT_EQ(c.Insert({id, {{"TXT", t.text}}}), 1) << t.text;
      ids.push_back(id++);
    }
  }
  Conn c(ini_, sa_.get());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::map<std::string, uint32_t> got;
    for (const char* w : {"A", "B", "C", "D", "E", "F", "G", "HELLO", "THE", "OF"}) {
      std::vector<std::pair<uint32_t, uint32_t>> hits;
      ASSERT_EQ(c.Select("TXT", w, &hits), std::string(w) == "THE" || std::string(w) == "OF" ? QR_WORD_NOT_FOUND : 1);
      for (const auto& [doc, weight] : hits)
        if (doc == ids[i]) got[w] = weight;
    }
    EXPECT_EQ(got, kCases[i].weights) << kCases[i].text;
  }
}

TEST(DataServerWeights, TableCountsAndSortsByBytes) {
  QXWordTable t;
  for (int round = 0; round < 3; ++round) {  // the memory is reused
    t.Clear();
    for (int i = 0; i < 5000; ++i) t.Add("W" + std::to_string(i % 1000));
    t.Add("\xc0\xc1");  // Cyrillic capitals sort after Latin ones
    t.Add("ZZ");
    t.Sort();
    ASSERT_EQ(t.Total(), 5002u);
    ASSERT_EQ(t.Distinct(), 1002u);
    EXPECT_EQ(t.Word(0), "W0");
    EXPECT_EQ(t.Count(0), 5u);
    EXPECT_EQ(t.Word(1000), "ZZ");
    EXPECT_EQ(t.Word(1001), "\xc0\xc1");
  }
}

}  // namespace

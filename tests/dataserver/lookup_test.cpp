// Lookups over sub-nodes and blocks: prefixes (also of the Cyrillic capitals
// below 0xC0), several blocks searched in list order, block roll-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(DataServerTest, PrefixesFindWordsBelowSubNodesAndAtTheirEnd) {
  QXServerParams p;
  p.CircuitLen = 1;  // split at once
  {
    Conn c(ini_, sa_.get(), &p);
    const char* words[] = {"AB", "ABC", "ABD", "ABCD", "AC", "B",
                           // Windows-1251 capitals below 0xC0 after the prefix: Yo, Ukrainian Ye, Yi, I, short U.
                           "AB\xa8", "AB\xaa", "AB\xaf", "AB\xb2", "AB\xa1", "\xa8\xcb\xca\xc0", "\xa8\xc6"};
    uint32_t id = 1;
    for (const char* w : words) ASSERT_EQ(c.Insert({id++, {{"TXT", w}}}), 1) << w;
  }
  Conn c(ini_, sa_.get(), &p);
  struct Case {
    const char* query;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"ab*", {1, 2, 3, 4, 7, 8, 9, 10, 11}},
      {"abc*", {2, 4}},
      {"a*", {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
      {"ab", {1}},
      {"abcd", {4}},
      {"ab\xb8", {7}},  // small yo is upper-cased like the index side
      {"\xb8*", {12, 13}},
      {"\xa8\xcb*", {12}},
      {"abe*", {}},
  };
  // Rounds: a reader reads a window of the files with calls at first and in
  // place once it was read often; both give the same answers.
  for (int round = 0; round < 4; ++round)
    for (const auto& t : cases) EXPECT_EQ(Sorted(c.Ids("TXT", t.query)), t.ids) << t.query << " round " << round;
}

TEST_F(DataServerTest, BlocksRollOverAndEveryBlockIsSearched) {
  QXServerParams p;
  p.MaxChunkCacheSize = 64 + 40 * 12;  // a block is full after about a dozen chunks
  std::vector<uint32_t> all;
  {
    Conn c(ini_, sa_.get(), &p, 1);
    // Document 5 first in block 0 alone (weight 1), later again with another weight.
    ASSERT_EQ(c.Insert({5, {{"TXT", "shared"}}}), 1);
    for (uint32_t id = 10; id < 60; ++id) {
      ASSERT_EQ(c.Insert({id, {{"TXT", "common word" + std::to_string(id)}}}), 1);
      all.push_back(id);
    }
    ASSERT_EQ(c.Insert({5, {{"TXT", "shared shared shared other words here"}}}), 1);
    // The indexing connection also searches the blocks it no longer writes.
    EXPECT_EQ(c.Ids("TXT", "word10"), std::vector<uint32_t>{10});
  }
  QXStrings blocks;
  IniReadList(ini_, "Server", blocks);
  ASSERT_GE(blocks.size(), 4u);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i], zone_ + "/Block_" + std::to_string(i));
    EXPECT_LE(Bytes(blocks[i] + ".CNK").size(), 64u + 40 * 12 + 40 * 4) << i;
  }
  for (int flags : {1, 0}) {
    // With Flags bit 0 clear every block is still searched.
    Conn c(ini_, sa_.get(), &p, flags);
    EXPECT_EQ(Sorted(c.Ids("TXT", "common")), all) << flags;
    EXPECT_EQ(c.Ids("TXT", "word59"), std::vector<uint32_t>{59}) << flags;
    std::vector<std::pair<uint32_t, uint32_t>> hits;
    ASSERT_EQ(c.Select("TXT", "shared", &hits), 1);
    ASSERT_EQ(hits.size(), 1u);  // once, with the first block's weight
    EXPECT_EQ(hits[0], std::make_pair(5u, 1u));
    EXPECT_EQ(c.Ids("TXT", "other"), std::vector<uint32_t>{5});
  }
  // A full block is left alone by the next indexing connection.
  const std::string first = Bytes(blocks[0] + ".CNK");
  {
    Conn c(ini_, sa_.get(), &p, 1);
    ASSERT_EQ(c.Insert({99, {{"TXT", "late"}}}), 1);
  }
  EXPECT_EQ(Bytes(blocks[0] + ".CNK"), first);
  Conn c(ini_, sa_.get(), &p, 1);
  EXPECT_EQ(c.Ids("TXT", "late"), std::vector<uint32_t>{99});
}

TEST_F(DataServerTest, AReaderSeesAWritersBlockAsItWasClosed) {
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({1, {{"TXT", "before"}}}), 1);
  }
  Conn w(ini_, sa_.get());
  ASSERT_EQ(w.Insert({2, {{"TXT", "during"}}}), 1);  // marks the block as being written
  {
    // A live writer: the block is only in flux, not damaged.
    Conn r(ini_, sa_.get());
    EXPECT_EQ(r.Ids("TXT", "before"), std::vector<uint32_t>{1});
    EXPECT_EQ(r.Select("TXT", "during", nullptr), 1);
    // A second writer of the same block is refused, nothing is reported.
    EXPECT_EQ(r.Insert({3, {{"TXT", "other"}}}), 0);
    EXPECT_TRUE(r.s->ErrorList().empty());
  }
  w.Close();
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");
  Conn r(ini_, sa_.get());
  EXPECT_EQ(r.Ids("TXT", "during"), std::vector<uint32_t>{2});
}

}  // namespace

// Lookups over sub-nodes and blocks: prefixes (also of the Cyrillic capitals
// below 0xC0), several blocks searched in list order, block roll-over.
#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>

#include "core/Qxzonestatus.h"
#include "platform/seam.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;

namespace {

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Whether the process maps the file at path.
bool Mapped(const std::string& path) {
  std::string maps;
  plat::fileio::ReadFile("/proc/self/maps", maps);
  return maps.find(" " + path + "\n") != std::string::npos;
}

// The fault seam set to fault for one part of a test, and off after.
class Seam {
 public:
  explicit Seam(const std::string& fault) { Set(fault); }
  ~Seam() { Set(std::string()); }
  void Set(const std::string& fault) {
    if (fault.empty()) unsetenv("FW_FAULT");
    else setenv("FW_FAULT", fault.c_str(), 1);
    plat::seam::Reload();
  }
};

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

// A reader opened while the process holds the zone's writer lock (an
// update's walk) reads through a small cache of its own and maps nothing;
// once the lock goes it is opened again, so what another writer adds then
// is seen.
TEST_F(DataServerTest, AReaderOpenedUnderTheWritersLockMapsNothingAndGoesWithTheLock) {
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({1, {{"TXT", "first"}}}), 1);
  }
  Conn t(ini_, sa_.get());
  ASSERT_EQ(t.Journal("WRITER"), 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(t.Ids("TXT", "first"), std::vector<uint32_t>{1});
  EXPECT_FALSE(Mapped(Block(0, "CNK")));
  EXPECT_FALSE(Mapped(Block(0, "IND")));
  ASSERT_EQ(t.Journal("RELEASE"), 1);
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({2, {{"TXT", "second first"}}}), 1);
  }
  EXPECT_EQ(t.Ids("TXT", "second"), std::vector<uint32_t>{2});
  EXPECT_EQ(Sorted(t.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(Mapped(Block(0, "CNK")));
}

// A connection whose process holds the zone's writer lock keeps the file
// ends its readers took (no stat call at a lookup), yet it sees what another
// writer added before the lock was held again, what it writes itself, and
// the files as a rollback leaves them, also after a write that failed.
TEST_F(DataServerTest, UnderTheWritersLockReadersKeepTheirEndsAndStayRight) {
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({1, {{"TXT", "first"}}}), 1);
  }
  Seam seam("stats");
  Conn t(ini_, sa_.get());
  struct Round {
    const char* name;
    bool held;
    int64_t stats;  // of 20 lookups after the first
  } rounds[] = {{"held", true, 0}, {"let go", false, 2 * 20}};  // without: both files' sizes asked each time
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(t.Journal(r.held ? "WRITER" : "RELEASE"), 1);
    EXPECT_EQ(t.Ids("TXT", "first"), std::vector<uint32_t>{1});
    const int64_t before = plat::seam::StatCalls();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.Ids("TXT", "first"), std::vector<uint32_t>{1});
    EXPECT_EQ(plat::seam::StatCalls() - before, r.stats);
  }
  // Held, a reader takes its ends; the lock is let go, another writer adds
  // a word; held again, the reader takes the ends once more.
  ASSERT_EQ(t.Journal("WRITER"), 1);
  EXPECT_EQ(t.Ids("TXT", "first"), std::vector<uint32_t>{1});
  ASSERT_EQ(t.Journal("RELEASE"), 1);
  {
    Conn w(ini_, sa_.get());
    ASSERT_EQ(w.Insert({2, {{"TXT", "second first"}}}), 1);
  }
  ASSERT_EQ(t.Journal("WRITER"), 1);
  EXPECT_EQ(t.Ids("TXT", "second"), std::vector<uint32_t>{2});
  EXPECT_EQ(Sorted(t.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2}));

  // The lookups mapped the block; its writer holds its pages in its cache,
  // and the mapping goes (it would hold them a second time).
  EXPECT_TRUE(Mapped(Block(0, "CNK")));

  // Its own writes, rolled back: after a plain one, and after one that
  // failed for want of space.
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a failed write" : "a rollback");
    ASSERT_EQ(t.Journal("BEGIN", "00000000000000ab"), 1);
    if (fail) {
      seam.Set("enospc@1");
      EXPECT_EQ(t.Insert({3, {{"TXT", "third first"}}}), kStatusDiskFull);
      seam.Set("stats");
    } else {
      ASSERT_EQ(t.Insert({3, {{"TXT", "third first"}}}), 1);
      EXPECT_FALSE(Mapped(Block(0, "CNK")));
      EXPECT_FALSE(Mapped(Block(0, "IND")));
      EXPECT_EQ(t.Ids("TXT", "third"), std::vector<uint32_t>{3});
      EXPECT_EQ(Sorted(t.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2, 3}));
    }
    ASSERT_EQ(t.Journal("ROLLBACK", "00000000000000ab"), 1);
    EXPECT_EQ(t.Ids("TXT", "third"), std::vector<uint32_t>{});
    EXPECT_EQ(Sorted(t.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2}));
  }
  // Written and kept: found by the writer and, once it closes, by others.
  ASSERT_EQ(t.Insert({4, {{"TXT", "fourth first"}}}), 1);
  EXPECT_EQ(Sorted(t.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2, 4}));
  ASSERT_EQ(t.Journal("RELEASE"), 1);
  t.Close();
  Conn r(ini_, sa_.get());
  EXPECT_EQ(Sorted(r.Ids("TXT", "first")), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(r.Ids("TXT", "third"), std::vector<uint32_t>{});
  EXPECT_EQ(Bytes(ErrorsLog()), "<missing>");
}

}  // namespace

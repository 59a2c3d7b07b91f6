// The phrase filters' entries and blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "search/Qxphrasefilter.h"

namespace {

using phrasefilter::Header;

TEST(PhraseFilter, HeadersComeBackAndAnyChangedByteRefusesThem) {
  Header h;
  h.id = 4711;
  h.rid = 2;
  h.iid = 1;
  h.flags = 0x30;
  h.chunk = 3;
  h.at = 0x123456789ull;
  h.length = 98765;
  h.fingerprint = 0xfedcba9876543210ull;
  h.blocks = phrasefilter::BlocksFor(h.length);
  const std::string bytes = phrasefilter::EncodeHeader(h);
  ASSERT_EQ(bytes.size(), phrasefilter::kHeaderSize);
  Header back;
  ASSERT_TRUE(phrasefilter::DecodeHeader(bytes, back));
  EXPECT_EQ(back.id, h.id);
  EXPECT_EQ(back.rid, h.rid);
  EXPECT_EQ(back.iid, h.iid);
  EXPECT_EQ(back.flags, h.flags);
  EXPECT_EQ(back.chunk, h.chunk);
  EXPECT_EQ(back.at, h.at);
  EXPECT_EQ(back.length, h.length);
  EXPECT_EQ(back.fingerprint, h.fingerprint);
  EXPECT_EQ(back.blocks, h.blocks);
  // The bytes the checksum covers, the checksum itself, and a short read.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= 48 && i < 56) continue;  // unused
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(phrasefilter::DecodeHeader(damaged, back)) << "byte " << i;
  }
  EXPECT_FALSE(phrasefilter::DecodeHeader(bytes.substr(0, 63), back));
  // No blocks, or more than a filter may have.
  for (const uint32_t blocks : {0u, phrasefilter::kMaxBlocks + 1}) {
    Header odd = h;
    odd.blocks = blocks;
    EXPECT_FALSE(phrasefilter::DecodeHeader(phrasefilter::EncodeHeader(odd), back)) << blocks;
  }
}

// Every pair added is held; of the others about one in a hundred, at the
// size a text of that length gets.
TEST(PhraseFilter, BlocksHoldEveryPairAddedAndFewOthers) {
  std::mt19937_64 rng(99);
  for (const uint64_t length : {uint64_t{10}, uint64_t{6000}, uint64_t{600000}}) {
    const uint32_t blocks = phrasefilter::BlocksFor(length);
    std::string bits(uint64_t{blocks} * phrasefilter::kBlockSize, '\0');
    std::vector<uint64_t> added(std::max<uint64_t>(1, length / 6));
    for (uint64_t& p : added) {
      p = rng();
      phrasefilter::AddToBlock(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p);
    }
    for (const uint64_t p : added)
      ASSERT_TRUE(phrasefilter::BlockHolds(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p));
    int false_hits = 0;
    constexpr int kTries = 20000;
    for (int i = 0; i < kTries; ++i) {
      const uint64_t p = rng();
      false_hits += phrasefilter::BlockHolds(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p);
    }
    EXPECT_LT(false_hits, kTries * 3 / 100) << length;
  }
}

}  // namespace

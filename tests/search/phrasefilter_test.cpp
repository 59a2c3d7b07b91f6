// The phrase filters' entries and blocks.
#include <gtest/gtest.h>

#include <functional>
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
  h.at = 0x12345678;  // an offset in a chunk: 32 bits
  h.record = 0x1abcdef0;  // 31 bits
  h.last = true;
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
  EXPECT_TRUE(back.checked);
  EXPECT_EQ(back.record, h.record);
  EXPECT_TRUE(back.last);
  EXPECT_EQ(bytes.substr(0, 4), "FWPC");
  // An earlier version's entry (its blocks without checks, its offset of 64
  // bits, no record digest) says so by its magic, under the checksum.
  Header earlier = h;
  earlier.checked = false;
  earlier.at = 0x123456789ull;
  const std::string earlier_bytes = phrasefilter::EncodeHeader(earlier);
  EXPECT_EQ(earlier_bytes.substr(0, 4), "FWPF");
  ASSERT_TRUE(phrasefilter::DecodeHeader(earlier_bytes, back));
  EXPECT_FALSE(back.checked);
  EXPECT_EQ(back.at, earlier.at);
  EXPECT_EQ(back.record, 0u);
  EXPECT_FALSE(back.last);
  ASSERT_TRUE(phrasefilter::DecodeHeader(bytes, back));
  // A short text has no segments: an entry made before they were reads
  // the same.
  EXPECT_EQ(back.segments, 0u);
  EXPECT_EQ(phrasefilter::EntryBytes(back), phrasefilter::kHeaderSize + uint64_t{h.blocks} * 64);
  // The bytes the checksum covers, the checksum itself, and a short read.
  for (size_t i = 0; i < bytes.size(); ++i) {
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
  // A long text's segments come back; segments that do not fit its length
  // (a foreign or damaged entry with a right checksum) are refused.
  Header long_text = h;
  long_text.length = phrasefilter::kSegmentedText + 1;
  long_text.blocks = phrasefilter::BlocksFor(long_text.length);
  phrasefilter::SetSegments(long_text);
  ASSERT_EQ(long_text.segments, ((long_text.length - 1) >> phrasefilter::kSegmentShift) + 1);
  ASSERT_TRUE(phrasefilter::DecodeHeader(phrasefilter::EncodeHeader(long_text), back));
  EXPECT_EQ(back.segments, long_text.segments);
  EXPECT_EQ(back.segment_shift, phrasefilter::kSegmentShift);
  EXPECT_EQ(back.segment_blocks, phrasefilter::kSegmentBlocks);
  EXPECT_EQ(phrasefilter::EntryBytes(back),
            64 + (uint64_t{back.blocks} + uint64_t{back.segments} * phrasefilter::kSegmentBlocks) * 64);
  const std::vector<std::function<void(Header&)>> odd_segments = {
      [](Header& o) { ++o.segments; },        [](Header& o) { --o.segments; },
      [](Header& o) { o.segment_shift = 11; }, [](Header& o) { o.segment_shift = 41; },
      [](Header& o) { o.segment_blocks = 0; }, [](Header& o) { o.segment_blocks = 1025; },
      [](Header& o) { o.segments = 0; },       [](Header& o) { o.length = 0; }};
  // A text of more segments than an entry may have gets larger ones; a
  // header that names more (whatever its length says) is refused.
  Header huge = h;
  huge.length = uint64_t{phrasefilter::kMaxSegments} << 20;
  huge.blocks = phrasefilter::BlocksFor(huge.length);
  phrasefilter::SetSegments(huge);
  EXPECT_EQ(huge.segment_shift, 20u);
  EXPECT_EQ(huge.segments, phrasefilter::kMaxSegments);
  ASSERT_TRUE(phrasefilter::DecodeHeader(phrasefilter::EncodeHeader(huge), back));
  huge.length = (uint64_t{phrasefilter::kMaxSegments} << 12) + 1;
  huge.segment_shift = 12;
  huge.segments = phrasefilter::kMaxSegments + 1;
  EXPECT_FALSE(phrasefilter::DecodeHeader(phrasefilter::EncodeHeader(huge), back));
  for (size_t i = 0; i < odd_segments.size(); ++i) {
    Header odd = long_text;
    odd_segments[i](odd);
    EXPECT_FALSE(phrasefilter::DecodeHeader(phrasefilter::EncodeHeader(odd), back)) << "case " << i;
  }
}

// Every pair added is held; of the others about one in a hundred, at the
// size a text of that length gets, in the blocks of this version (480 bits
// and a check) and of earlier ones (512 bits).
TEST(PhraseFilter, BlocksHoldEveryPairAddedAndFewOthers) {
  for (const bool checked : {true, false}) {
    std::mt19937_64 rng(99);
    for (const uint64_t length : {uint64_t{10}, uint64_t{6000}, uint64_t{600000}}) {
      SCOPED_TRACE(std::string(checked ? "checked, " : "unchecked, ") + std::to_string(length));
      const uint32_t blocks = phrasefilter::BlocksFor(length, checked);
      std::string bits(uint64_t{blocks} * phrasefilter::kBlockSize, '\0');
      std::vector<uint64_t> added(std::max<uint64_t>(1, length / 6));
      for (uint64_t& p : added) {
        p = rng();
        phrasefilter::AddToBlock(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p, checked);
      }
      for (uint32_t n = 0; checked && n < blocks; ++n) {
        // A checked block's last 4 bytes are its check: no pair's bit.
        ASSERT_EQ(bits.substr(uint64_t{n} * 64 + 60, 4), std::string(4, '\0'));
        phrasefilter::SealBlock(bits.data() + uint64_t{n} * 64, 7, n);
      }
      for (const uint64_t p : added)
        ASSERT_TRUE(phrasefilter::BlockHolds(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p, checked));
      int false_hits = 0;
      constexpr int kTries = 20000;
      for (int i = 0; i < kTries; ++i) {
        const uint64_t p = rng();
        false_hits +=
            phrasefilter::BlockHolds(bits.data() + uint64_t{phrasefilter::BlockOf(p, blocks)} * 64, p, checked);
      }
      EXPECT_LT(false_hits, kTries * 3 / 100);
    }
  }
}

// A checked block's check tells any changed byte, a zeroed block, and a
// block of another entry or place; a block whose check fails may hold any
// pair (the search reads the text), one of an earlier version's entry is
// read as it stands.
TEST(PhraseFilter, ABlockWhoseCheckFailsMayHoldAnyPair) {
  std::mt19937_64 rng(5);
  std::string block(64, '\0');
  std::vector<uint64_t> pairs(40);
  for (uint64_t& p : pairs) {
    p = rng();
    phrasefilter::AddToBlock(block.data(), p, true);
  }
  phrasefilter::SealBlock(block.data(), 31, 2);
  ASSERT_TRUE(phrasefilter::BlockCheckHolds(block.data(), 31, 2));
  EXPECT_FALSE(phrasefilter::BlockCheckHolds(block.data(), 32, 2));
  EXPECT_FALSE(phrasefilter::BlockCheckHolds(block.data(), 31, 3));
  EXPECT_FALSE(phrasefilter::BlockCheckHolds(std::string(64, '\0').data(), 31, 2));
  Header h;
  h.id = 31;
  h.blocks = 4;
  // A pair the block lacks.
  uint64_t absent = rng();
  while (phrasefilter::BlockHolds(block.data(), absent, true)) absent = rng();
  EXPECT_FALSE(phrasefilter::EntryBlockMayHold(h, block.data(), 2, absent));
  for (size_t i = 0; i < 64; ++i) {
    for (const unsigned char x : {0x01, 0x80, 0xFF}) {
      std::string changed = block;
      changed[i] = static_cast<char>(changed[i] ^ x);
      EXPECT_FALSE(phrasefilter::BlockCheckHolds(changed.data(), 31, 2)) << i << " ^ " << int{x};
      EXPECT_TRUE(phrasefilter::EntryBlockMayHold(h, changed.data(), 2, absent)) << i << " ^ " << int{x};
    }
  }
  // Zeroed (a page a power loss left): every pair may be there.
  EXPECT_TRUE(phrasefilter::EntryBlockMayHold(h, std::string(64, '\0').data(), 2, absent));
  // An earlier version's entry: its blocks are read as they stand.
  h.checked = false;
  EXPECT_FALSE(phrasefilter::EntryBlockMayHold(h, std::string(64, '\0').data(), 2, absent));
}

}  // namespace

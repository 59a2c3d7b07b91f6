// The block files byte for byte: headers, a new block, head and
// continuation chunks, node entries, a chain split into a new node.
#include <gtest/gtest.h>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Crc32c.h"
#include "tests/dataserver/ServerFixture.h"

using namespace dstest;
using namespace qxserver;

namespace {

std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

uint32_t U32(const std::string& s, size_t at) { return DecodeFixed32(s.data() + at); }

TEST(DataServerFormat, HeadersAndChunksArePinned) {
  const std::string h = EncodeBlockHeader();
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h.substr(0, 9), "++    V.4");
  EXPECT_EQ(h.substr(9), std::string(55, '\0'));
  char header[64];
  memcpy(header, h.data(), 64);
  EncodeDirtyMark(header, true);
  EXPECT_EQ(Hex(std::string_view(header + 56, 8)), "0000000044525459");
  EXPECT_TRUE(DecodeDirtyMark(header));
  EncodeDirtyMark(header, false);
  EXPECT_EQ(std::string(header, 64), h);
  // The lengths of a complete close: "LENS", the index file's length, the
  // chunk file's length, a check of those (FNV-1a); zeros in a block of an
  // earlier version.
  uint32_t il = 1, cl = 1;
  EXPECT_EQ(DecodeBlockLengths(header, il, cl), BlockLengths::None);
  EncodeBlockLengths(header, 262208, 144);
  EXPECT_EQ(Hex(std::string_view(header + 44, 20)), "4c454e5340000400900000001917f45c00000000");
  EXPECT_EQ(DecodeBlockLengths(header, il, cl), BlockLengths::Valid);
  EXPECT_EQ(il, 262208u);
  EXPECT_EQ(cl, 144u);
  header[48] ^= 1;
  EXPECT_EQ(DecodeBlockLengths(header, il, cl), BlockLengths::Garbled);
  EXPECT_TRUE(HeaderHasText(header));
  EXPECT_FALSE(HeaderHasText(std::string(64, '\0').data()));

  // A head chunk of 40 bytes: next, last, key 0x0111, length 5, "HELLO"
  // with its zero padded to 8 bytes, the posting (weight's low byte, 24-bit
  // id), free slots, the link.
  char chunk[40];
  EncodeHeadChunk(chunk, 40, MakeKey(1, 17), "HELLO", MakePosting(0x1FF, 0x1234567));
  EXPECT_EQ(Hex(std::string_view(chunk, 40)),
            "00000000"
            "00000000"
            "1101"
            "0500"
            "48454c4c4f000000"
            "674523ff"
            "000000000000000000000000"
            "00000000");
  HeadChunk hc;
  ASSERT_TRUE(DecodeHeadChunk(chunk, 40, hc));
  EXPECT_EQ(hc.Word, "HELLO");
  EXPECT_EQ(hc.Key, 0x111);
  EXPECT_EQ(hc.Postings, 20u);
  // A word that leaves no room for a posting and the link is damage.
  EncodeFixed16(chunk + kHeadLength, 21);
  EXPECT_FALSE(DecodeHeadChunk(chunk, 40, hc));
  EXPECT_EQ(ChunkSizeFor(19), 40u);
  EXPECT_EQ(ChunkSizeFor(32), 56u);

  // The checks: CRC-32C (its standard value of "123456789"), the same by the
  // processor's instruction (where it has one) and by tables, for every
  // length, for 8-byte records masked and for blocks side by side.
  EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32cByTables("123456789", 9), 0xE3069283u);
  EXPECT_EQ(ChunkCheck(chunk, 40), Crc32c(chunk, 40));
  std::string bytes(1100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 3));
  for (size_t n = 0; n <= bytes.size(); n += 7) ASSERT_EQ(Crc32c(bytes.data(), n), Crc32cByTables(bytes.data(), n)) << n;
  EXPECT_EQ(Crc32cExtend(Crc32c(bytes.data(), 500), bytes.data() + 500, 600), Crc32c(bytes.data(), 1100));
  uint32_t fast[137], slow[137];
  Crc32cOfWords(bytes.data(), 137, ~uint64_t{0x3FFF}, fast);
  Crc32cOfWordsByTables(bytes.data(), 137, ~uint64_t{0x3FFF}, slow);
  for (size_t i = 0; i < 137; ++i) {
    std::string word = bytes.substr(8 * i, 8);
    word[0] = 0;
    word[1] = static_cast<char>(word[1] & 0xC0);
    ASSERT_EQ(fast[i], Crc32c(word.data(), 8)) << i;
    ASSERT_EQ(slow[i], fast[i]) << i;
  }
  // Blocks side by side (three at a time by the instruction): each block's
  // CRC, the last one shorter, for every count of whole blocks around three.
  for (const size_t n : {0, 1, 63, 64, 65, 127, 128, 191, 192, 193, 256, 320, 383, 1100}) {
    uint32_t by_blocks[18], by_tables[18];
    Crc32cOfBlocks(bytes.data(), n, 64, by_blocks);
    Crc32cOfBlocksByTables(bytes.data(), n, 64, by_tables);
    for (size_t k = 0; 64 * k < n; ++k) {
      ASSERT_EQ(by_blocks[k], Crc32c(bytes.data() + 64 * k, std::min<size_t>(64, n - 64 * k))) << n << " " << k;
      ASSERT_EQ(by_tables[k], by_blocks[k]) << n << " " << k;
    }
  }

  EncodeContinuationChunk(chunk, 40, 0x05000009);
  EXPECT_EQ(Hex(std::string_view(chunk, 8)), "0900000500000000");
  EXPECT_EQ(ContinuationSlots(40), 9u);
}

TEST_F(DataServerTest, ABlockWrittenByTheServerIsPinned) {
  QXServerParams p;  // the documented sizes: 40-byte chunks
  {
    Conn c(ini_, sa_.get(), &p);
    // Weight 1 each (one word fields); two documents share AB.
    ASSERT_EQ(c.Insert({0x10, {{"TXT", "ab"}}}), 1);
    ASSERT_EQ(c.Insert({0x20, {{"NAME", "ab"}}}), 1);
    ASSERT_EQ(c.Insert({0x30, {{"TXT", "ab"}}}), 1);
  }
  const std::string ind = Bytes(Block(0, "IND"));
  const std::string cnk = Bytes(Block(0, "CNK"));
  ASSERT_EQ(ind.size(), 262208u);
  // Closed completely: no mark, the files' lengths, and the checks stamp
  // ("FWCK", version 1, both lengths, the chunk size, its FNV-1a).
  EXPECT_EQ(Hex(ind.substr(0, 64)),
            "2b2b20202020562e3400000000000000"
            "4657434b" "01000000" "40000400" "90000000" "28000000" "9d5c57a4"
            "00000000"
            "4c454e53" "40000400" "90000000" "1917f45c"
            "00000000");
  // Root node of 'A', entry 'B': the chain's first head at 64. Every node's
  // entry 0 holds its check (CRC-32C of entries 1 to 255): e2cd41b6 for an
  // empty node.
  const size_t entry = RootNodeOffset('A') + 4 * 'B';
  EXPECT_EQ(U32(ind, entry), 64u);
  for (unsigned c = 0; c < 256; ++c) {
    const uint32_t check = U32(ind, RootNodeOffset(static_cast<unsigned char>(c)));
    if (c == 'A') EXPECT_EQ(check, NodeCheck(ind.data() + RootNodeOffset('A')));
    else ASSERT_EQ(check, 0xb641cde2u) << c;
  }
  std::string rest = ind;
  EncodeFixed32(rest.data() + entry, 0);
  for (unsigned c = 0; c < 256; ++c) EncodeFixed32(rest.data() + RootNodeOffset(static_cast<unsigned char>(c)), 0);
  EXPECT_EQ(rest.substr(64), std::string(262144, '\0'));
  // The checks file: "FWSUMS01", the chunk size, then the CRC-32C of each
  // chunk.
  EXPECT_EQ(Hex(Bytes(Block(0, "SUM"))),
            "465753554d533031" "28000000" + std::string(2 * 52, '0') +
            "f13fa956"
            "0939e945");
  // Head of (TXT, AB) with ids 0x10 and 0x30, then the head of (NAME, AB),
  // linked from the first.
  ASSERT_EQ(cnk.size(), 64u + 2 * 40);
  EXPECT_EQ(cnk.substr(0, 64), EncodeBlockHeader());
  EXPECT_EQ(Hex(cnk.substr(64, 40)),
            "68000000"
            "00000000"
            "0201"
            "0200"
            "41420000"
            "10000001"
            "30000001"
            "000000000000000000000000"
            "00000000");
  EXPECT_EQ(Hex(cnk.substr(104, 40)),
            "00000000"
            "00000000"
            "0601"
            "0200"
            "41420000"
            "20000001"
            "00000000000000000000000000000000"
            "00000000");
}

TEST_F(DataServerTest, ContinuationChunksAndLastLink) {
  QXServerParams p;
  p.SizeWordDef = 8;
  p.ChunkSize = 32;  // head of a 1-byte word: 3 slots; continuation: 7
  {
    Conn c(ini_, sa_.get(), &p);
    for (uint32_t id = 1; id <= 12; ++id) ASSERT_EQ(c.Insert({id, {{"TXT", "x"}}}), 1);
  }
  const std::string cnk = Bytes(Block(0, "CNK"));
  ASSERT_EQ(cnk.size(), 64u + 3 * 32);
  // The head: last continuation 128, first continuation 96.
  EXPECT_EQ(U32(cnk, 64 + kHeadLast), 128u);
  EXPECT_EQ(U32(cnk, 64 + 28), 96u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(U32(cnk, 64 + 16 + 4 * i), MakePosting(1, i + 1));
  // First continuation: ids 4 to 10, linked to the second holding 11, 12.
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(U32(cnk, 96 + 4 * i), MakePosting(1, i + 4));
  EXPECT_EQ(U32(cnk, 96 + 28), 128u);
  EXPECT_EQ(U32(cnk, 128), MakePosting(1, 11));
  EXPECT_EQ(U32(cnk, 128 + 4), MakePosting(1, 12));
  EXPECT_EQ(U32(cnk, 128 + 8), 0u);
  Conn c(ini_, sa_.get(), &p);
  std::vector<uint32_t> all;
  for (uint32_t id = 1; id <= 12; ++id) all.push_back(id);
  EXPECT_EQ(c.Ids("TXT", "x"), all);
}

TEST_F(DataServerTest, ALongChainIsSplitIntoANewNode) {
  QXServerParams p;  // CircuitLen 10
  {
    Conn c(ini_, sa_.get(), &p);
    for (int i = 0; i < 11; ++i) ASSERT_EQ(c.Insert({uint32_t(i + 1), {{"TXT", std::string("AB") + char('A' + i)}}}), 1);
  }
  const std::string ind0 = Bytes(Block(0, "IND"));
  // Eleven heads in one chain at root A, entry B: no split yet.
  EXPECT_EQ(ind0.size(), 262208u);
  {
    Conn c(ini_, sa_.get(), &p);
    ASSERT_EQ(c.Insert({12, {{"TXT", "ABZ"}}}), 1);  // the twelfth is linked, then the chain split
  }
  const std::string ind = Bytes(Block(0, "IND"));
  ASSERT_EQ(ind.size(), 262208u + 1024);
  EXPECT_EQ(static_cast<int32_t>(U32(ind, RootNodeOffset('A') + 4 * 'B')), -262208);
  // Each word's third byte selects its own chain in the new node.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(U32(ind, 262208 + 4 * ('A' + i)), 64u + 40u * i) << i;
  EXPECT_EQ(U32(ind, 262208 + 4 * 'Z'), 64u + 40u * 11);
  const std::string cnk = Bytes(Block(0, "CNK"));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(U32(cnk, 64 + 40 * i), 0u) << "chain link of " << i;
  Conn c(ini_, sa_.get(), &p);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(c.Ids("TXT", std::string("AB") + char('A' + i)), std::vector<uint32_t>{uint32_t(i + 1)});
  EXPECT_EQ(c.Ids("TXT", "ABZ"), std::vector<uint32_t>{12});
  EXPECT_EQ(c.Ids("TXT", "AB*").size(), 12u);
}

}  // namespace

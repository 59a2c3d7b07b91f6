// The workbook reader's ByteReader: reads inside its bytes answer them; a
// read past the end answers 0, reads nothing and leaves the reader failed for
// good; the cursor moves only on reads that succeed.
#include <gtest/gtest.h>

#include <cstdint>

#include "DataSources/QXExcel/reader/XLSBytes.h"

namespace {

using xls::ByteReader;

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReader, ReadsAtFixedPlacesInsideAndFailsPastTheEnd) {
  struct Case {
    const char* what;
    size_t size;  // bytes of kBytes the reader covers
    size_t at;
    int width;  // 1, 2, 4 or 8 bytes
    uint64_t want;
    bool ok;
  };
  const Case cases[] = {
      {"first byte", 9, 0, 1, 0x01, true},
      {"last byte", 9, 8, 1, 0x09, true},
      {"byte at the end", 9, 9, 1, 0, false},
      {"16 bits little-endian", 9, 1, 2, 0x0302, true},
      {"16 bits ending at the end", 9, 7, 2, 0x0908, true},
      {"16 bits one past the end", 9, 8, 2, 0, false},
      {"32 bits", 4, 0, 4, 0x04030201, true},
      {"32 bits of a shorter reader", 3, 0, 4, 0, false},
      {"offset far beyond", 9, size_t(-2), 2, 0, false},
      {"empty reader", 0, 0, 1, 0, false},
  };
  for (const Case& c : cases) {
    ByteReader r(kBytes, c.size);
    uint64_t got = 0;
    switch (c.width) {
      case 1: got = r.U8At(c.at); break;
      case 2: got = r.U16At(c.at); break;
      default: got = r.U32At(c.at); break;
    }
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(r.ok(), c.ok) << c.what;
  }
}

TEST(ByteReader, FailureStaysAndSpansAreBounded) {
  ByteReader r(kBytes, 9);
  EXPECT_EQ(r.F64At(2), 0.0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8At(0), 0x01);  // a later read inside still answers
  EXPECT_FALSE(r.ok());       // but the failure stays

  ByteReader s(kBytes, 9);
  EXPECT_EQ(s.BytesAt(7, 2), kBytes + 7);
  EXPECT_EQ(s.BytesAt(9, 0), kBytes + 9);
  EXPECT_TRUE(s.ok());
  EXPECT_EQ(s.BytesAt(8, 2), nullptr);
  EXPECT_FALSE(s.ok());

  ByteReader t(kBytes, 9);
  ByteReader rest = t.From(6);
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest.U16At(1), 0x0908);
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(t.From(9).size(), 0u);
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(t.From(10).size(), 0u);
  EXPECT_FALSE(t.ok());
}

TEST(ByteReader, CursorMovesOnlyOnReadsThatSucceed) {
  ByteReader r(kBytes, 5);
  EXPECT_EQ(r.Next8(), 0x01);
  EXPECT_EQ(r.Next16(), 0x0302);
  EXPECT_EQ(r.Pos(), 3u);
  EXPECT_EQ(r.Left(), 2u);
  r.Skip(1);
  EXPECT_EQ(r.Pos(), 4u);
  EXPECT_EQ(r.Next16(), 0);  // one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.Pos(), 4u);
  r.Skip(1);
  EXPECT_EQ(r.Pos(), 4u);
}

}  // namespace

// Every single-byte table against the C library's iconv, byte by byte.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <set>

#include "charset/MimeChar.h"

using namespace mime;

namespace {

constexpr uint16_t kUndefined = 0xFFFD;

// The Unicode value iconv gives one byte of a charset; kUndefined when it
// refuses the byte, -1 when iconv does not know the charset.
class IconvByte {
 public:
  explicit IconvByte(const char* charset) : cd_(iconv_open("UCS-4BE", charset)) {}
  ~IconvByte() {
    if (Known()) iconv_close(cd_);
  }
  bool Known() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  uint32_t Value(unsigned char byte) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    unsigned char out[16];
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return kUndefined;
    // Some converters hold a character back until the end of the input.
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return kUndefined;
    if (sizeof out - ol != 4) return kUndefined;
    return static_cast<uint32_t>(out[0]) << 24 | out[1] << 16 | out[2] << 8 | out[3];
  }

 private:
  iconv_t cd_;
};

struct Named {
  TMimeChar cs;
  const char* iconv_name;
};
constexpr Named kSets[] = {
    {ISO_8859_1, "ISO-8859-1"},   {ISO_8859_2, "ISO-8859-2"},   {ISO_8859_3, "ISO-8859-3"},
    {ISO_8859_4, "ISO-8859-4"},   {ISO_8859_5, "ISO-8859-5"},   {ISO_8859_6, "ISO-8859-6"},
    {ISO_8859_7, "ISO-8859-7"},   {ISO_8859_8, "ISO-8859-8"},   {ISO_8859_9, "ISO-8859-9"},
    {ISO_8859_10, "ISO-8859-10"}, {ISO_8859_13, "ISO-8859-13"}, {ISO_8859_14, "ISO-8859-14"},
    {ISO_8859_15, "ISO-8859-15"}, {CP1250, "WINDOWS-1250"},     {CP1251, "WINDOWS-1251"},
    {CP1252, "WINDOWS-1252"},     {CP1253, "WINDOWS-1253"},     {CP1254, "WINDOWS-1254"},
    {CP1255, "WINDOWS-1255"},     {CP1256, "WINDOWS-1256"},     {CP1257, "WINDOWS-1257"},
    {CP1258, "WINDOWS-1258"},     {KOI8_R, "KOI8-R"},           {CP852, "IBM852"},
    {CP866, "CP866"},
};

TEST(CharsetTables, MatchIconv) {
  for (const auto& s : kSets) {
    IconvByte conv(s.iconv_name);
    ASSERT_TRUE(conv.Known()) << s.iconv_name;
    const uint16_t* table = MimeCharTable(s.cs);
    for (int b = 0x80; b <= 0xFF; ++b) {
      // The 1987 edition of ISO 8859-7 left these three undefined.
      const bool greek_2003 = s.cs == ISO_8859_7 && (b == 0xA4 || b == 0xA5 || b == 0xAA);
      const uint32_t want = greek_2003 ? kUndefined : conv.Value(static_cast<unsigned char>(b));
      EXPECT_EQ(table[b - 0x80], want) << s.iconv_name << " byte " << std::hex << b;
    }
  }
}

// Kamenický: Czech and Slovak letters below AE, code page 437 above it but
// for six Greek letters and symbols.
TEST(CharsetTables, Kamenicky) {
  const uint16_t* t = MimeCharTable(CP895);
  EXPECT_EQ(t[0x80 - 0x80], 0x010C);  // Č
  EXPECT_EQ(t[0x9E - 0x80], 0x0158);  // Ř
  EXPECT_EQ(t[0xAD - 0x80], 0x00A7);  // §
  IconvByte cp437("CP437");
  ASSERT_TRUE(cp437.Known());
  const std::set<int> changed = {0xE1, 0xE6, 0xED, 0xF8, 0xF9, 0xFA};
  for (int b = 0xAE; b <= 0xFF; ++b) {
    if (!changed.count(b)) {
      EXPECT_EQ(t[b - 0x80], cp437.Value(static_cast<unsigned char>(b))) << std::hex << b;
    }
  }
  EXPECT_EQ(t[0xE1 - 0x80], 0x03B2);
  EXPECT_EQ(t[0xFA - 0x80], 0x2219);
}

}  // namespace

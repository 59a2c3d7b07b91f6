// The code tables (the DOS and KOI8-R ones against the C library's iconv),
// the text scan of mixed data, the DOS/Windows guess and the decoding of
// plain text files.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "DataSources/QXComDS4/Qxtextscan.h"
#include "platform/cp1251.h"
#include "tests/support/Iconv.h"
#include "tests/support/TestEnv.h"

namespace {

using fwtest::Iconv;

// The Windows-1251 byte iconv gives one byte of a charset; -1 when the
// character has no Windows-1251 form.
int ViaIconv(unsigned char b, const char* charset) {
  // The byte goes through UTF-8 in two iconv steps: first from the named charset to UTF-8, where
  // an empty result is taken as a byte the charset cannot convert.
  const std::string utf8 = Iconv(std::string(1, static_cast<char>(b)), charset, "UTF-8");
  if (utf8.empty()) return -1;
  // Any result other than exactly one Windows-1251 byte, including an empty one, counts as having
  // no Windows-1251 form and gives -1.
  const std::string w = Iconv(utf8, "UTF-8", "WINDOWS-1251");
  return w.size() == 1 ? static_cast<unsigned char>(w[0]) : -1;
}

// Builds little-endian UTF-16 bytes with no byte-order mark, low byte first, so u"Hi" becomes 48
// 00 69 00.
std::string Utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Expected texts are written in UTF-8 here and turned into the Windows-1251 bytes that the scan
// and the decoder return.
std::string W(const std::string& utf8) { return plat::Utf8ToCp1251(utf8); }

// Takes the bytes by value because ExtractBinaryText converts its buffer in place, as
// ConvertsInPlaceWithinItsLength shows, so each case's data is left as written.
std::string Scan(std::string bytes, int table) { return ExtractBinaryText(bytes.data(), bytes.size(), table); }

}  // namespace

TEST(CodeTables, LettersMatchIconv) {
  for (int b = 0x80; b < 0x100; ++b) {
    SCOPED_TRACE(b);
    // The DOS table is compared with iconv only in the ranges this test treats as letters,
    // 0x80-0xAF and 0xE0-0xEF; bytes such as 0xB3, 0xDF and 0xF0-0xFF have their own entries in
    // SpecialBytes.
    const bool dos_letter = b <= 0xAF || (b >= 0xE0 && b <= 0xEF);
    if (dos_letter) {
      // The table is indexed by the raw byte, so entry b must equal iconv's Windows-1251 byte for
      // the same CP866 byte.
      EXPECT_EQ(DosToWindowsTable[b], ViaIconv(static_cast<unsigned char>(b), "CP866"));
    }
    // KOI8-R is compared with iconv only from 0xC0 up; its lower high bytes are checked case by
    // case in SpecialBytes.
    if (b >= 0xC0) {
      EXPECT_EQ(Koi8ToWindowsTable[b], ViaIconv(static_cast<unsigned char>(b), "KOI8-R"));
    }
    // The whole DOS code page: what Windows-1251 lacks becomes the stand-in.
    const int w = ViaIconv(static_cast<unsigned char>(b), "CP866");
    // Unlike the table checks, OemToAnsi is compared for all 128 high bytes; it takes and returns
    // a string, so [0] reads the one converted byte.
    EXPECT_EQ(static_cast<unsigned char>(OemToAnsi(std::string(1, static_cast<char>(b)))[0]),
              w < 0 ? static_cast<unsigned char>(plat::kStandIn) : w);
  }
}

// Each case gives a table constant, an input byte and the table's entry for it; an entry of 0
// marks a byte with no text value, which the scan treats as a break.
TEST(CodeTables, SpecialBytes) {
  struct Case {
    int table;
    unsigned char in, out;
  } cases[] = {
      {kDosToWindowsTable, 0x09, 0x09}, {kDosToWindowsTable, 0x0A, 0x0A}, {kDosToWindowsTable, 0x0D, 0x0D},
      {kDosToWindowsTable, 0x07, 0},    {kDosToWindowsTable, 0x7F, 0x7F}, {kDosToWindowsTable, 0xB3, 0},
      {kDosToWindowsTable, 0xDF, 0},    {kDosToWindowsTable, 0xF0, 0xC5}, {kDosToWindowsTable, 0xF1, 0xC5},
      {kDosToWindowsTable, 0xF2, 0},    {kDosToWindowsTable, 0xFF, 0},    {kWordTextTable, 0x07, 0x09},
      {kWordTextTable, 0x0B, 0x0D},     {kWordTextTable, 0x0C, 0x0D},     {kWordTextTable, 0x0E, 0x0D},
      {kWordTextTable, 0x13, 0x0D},     {kWordTextTable, 0x14, 0x09},     {kWordTextTable, 0x15, 0x0D},
      {kWordTextTable, 0x1E, 0x2D},     {kWordTextTable, 0x1F, 0x2D},     {kWordTextTable, 0x01, 0},
      {kWordTextTable, 0x91, 0x60},     {kWordTextTable, 0x92, 0x27},     {kWordTextTable, 0x93, 0x22},
      {kWordTextTable, 0x94, 0x22},     {kWordTextTable, 0xA0, 0x20},     {kWordTextTable, 0xAB, 0x22},
      {kWordTextTable, 0xBB, 0x22},     {kWordTextTable, 0xA8, 0xA8},     {kWordTextTable, 0x85, 0x85},
      {kStrictWindowsTable, 0x13, 0x0D}, {kStrictWindowsTable, 0x85, 0}, {kStrictWindowsTable, 0xA8, 0xC5},
      {kStrictWindowsTable, 0xB8, 0xC5}, {kStrictWindowsTable, 0x91, 0x60}, {kStrictWindowsTable, 0xBB, 0x22},
      {kStrictWindowsTable, 0xC0, 0xC0}, {kKoi8ToWindowsTable, 0x01, 0x01}, {kKoi8ToWindowsTable, 0x80, 0x2D},
      {kKoi8ToWindowsTable, 0x95, 0x95}, {kKoi8ToWindowsTable, 0xA3, 0xB8}, {kKoi8ToWindowsTable, 0xB3, 0xA8},
      {kKoi8ToWindowsTable, 0xBF, 0xB9}, {kKoi8ToWindowsTable, 0xC0, 0xFE}, {kKoi8ToWindowsTable, 0xFF, 0xDA},
  };
  for (const auto& c : cases) {
    // Both numbers print in decimal in a failure message, so byte 0xB3 shows as 179.
    SCOPED_TRACE(std::to_string(c.table) + "/" + std::to_string(c.in));
    EXPECT_EQ(CodeTable(c.table)[c.in], c.out);
  }
  // Indexes outside the valid ones, on either side, give a null pointer rather than a table.
  EXPECT_EQ(CodeTable(4), nullptr);
  EXPECT_EQ(CodeTable(-1), nullptr);
}

TEST(TextScan, Cases) {
  // Eight zero bytes follow most inputs so that each run is followed by a stretch of non-text,
  // although the second case shows a run that reaches the end is also kept.
  const std::string zeros(8, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    // A table index that CodeTable does not know, such as 7, makes the scan return nothing at all.
    int table;
    // 16-bit runs come back with a leading blank and a trailing CR, 8-bit runs without either; a
    // 16-bit run whose characters are all lost leaves only the blank.
    std::string text;
  } cases[] = {
      {"eleven letters then zeros", "Hello World" + zeros, kWordTextTable, "Hello World"},
      {"eleven letters, nothing after", "Hello World", kWordTextTable, "Hello World"},
      {"two letters are too short", "ab" + zeros, kWordTextTable, ""},
      {"four with the stop byte are too short", "abc" + zeros, kWordTextTable, ""},
      {"field marks", "Page \x13 PAGE \x14" "12\x15 end" + zeros, kWordTextTable, "Page \r PAGE \t12\r end"},
      {"quotes and no-break space", "\x93q\x94\xA0\xAB" "x\xBB" + zeros, kWordTextTable, "\"q\" \"x\""},
      {"16-bit run", Utf16(u"Hello") + zeros, kWordTextTable, " Hello\r"},
      {"16-bit Cyrillic", Utf16(u"Привет, мир") + zeros, kWordTextTable, W(" Привет, мир\r")},
      {"16-bit curly quotes", Utf16(u"\u201CQuoted\u201D") + zeros, kWordTextTable, W(" \u201CQuoted\u201D\r")},
      // One character the code page lacks becomes "?" and the run stays.
      {"16-bit run with a lost character", Utf16(u"Привет café мир") + zeros, kWordTextTable,
       W(" Привет caf? мир\r")},
      {"16-bit run of lost characters", Utf16(u"αβγδεζ") + zeros, kWordTextTable, " "},
      {"16-bit run of four is too short", Utf16(u"abcd") + zeros, kWordTextTable, ""},
      {"8-bit, a zero word, 16-bit", "Title text" + std::string(3, '\0') + Utf16(u"Body text") + zeros,
       kWordTextTable, "Title text Body text\r"},
      {"FE FF pairs are skipped", "\xFE\xFF\xFF\xFEHello World" + zeros, kWordTextTable, "Hello World"},
      {"binary bytes", std::string("\x01\x02\x03\x04\x05\x06\x08\x10\x11\x12\x01\x02", 12), kWordTextTable, ""},
      // Other tables: a byte of no text becomes a blank that ends the stretch.
      {"DOS text, line drawing ends a run", "\x8F\xE0\xA8\xA2\xA5\xE2\xB3\xCD\xCD\xCD\xBA" + zeros,
       kDosToWindowsTable, W("Привет     ")},
      {"DOS Yo", "\xF0\xAB\xAA\xA0 \xAC\xAE\xF1" + zeros, kDosToWindowsTable, W("Елка моЕ ")},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2" + zeros, kKoi8ToWindowsTable, W("Привет мир ")},
      {"strict Windows drops 0x80-0xBF", W("Ёлки-палки") + "\x85 \x86" + zeros, kStrictWindowsTable,
       W("Елки-палки   ")},
      {"unknown table", "Hello World" + zeros, 7, ""},
  };
  // The length rule read off the cases: 8-bit "abc" plus its stop byte and 16-bit "abcd" are
  // dropped, while 16-bit "Hello", five characters, and the eleven-letter 8-bit run are kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Scan(c.bytes, c.table), c.text);
  }
}

TEST(TextScan, ConvertsInPlaceWithinItsLength) {
  // The scan writes only inside the length it is given.
  std::string buf = "\x8F\xE0\xA8\xA2\xA5\xE2" "ABCD\x8F\xE0";
  // Ten of the twelve bytes are passed: six DOS-coded letters then ABCD, which convert as one run
  // of ten.
  const std::string text = ExtractBinaryText(buf.data(), 10, kDosToWindowsTable);
  EXPECT_EQ(text, W("ПриветABCD"));
  EXPECT_EQ(buf.substr(0, 6), W("Привет"));  // converted in place
  EXPECT_EQ(buf.substr(10), "\x8F\xE0");     // past the length: untouched
  char one = 'x';
  // A single byte is too short for any run, and a null pointer with zero length is accepted; both
  // give an empty result.
  EXPECT_EQ(ExtractBinaryText(&one, 1, kWordTextTable), "");
  EXPECT_EQ(ExtractBinaryText(nullptr, 0, kWordTextTable), "");
}

TEST(AnsiGuess, SampleAndStatistics) {
  // The sample starts at byte 0 for sizes up to 2559 and at byte 1280 from 2560 on, as the two
  // boundary values show.
  EXPECT_EQ(AnsiSampleOffset(2559), 0u);
  EXPECT_EQ(AnsiSampleOffset(2560), 1280u);
  // 0xA0 lies in the 0x80-0xAF range counted as DOS letters and 0xE0 in the 0xC0-0xFF range
  // counted as Windows letters.
  const std::string dos(100, '\xA0'), win(100, '\xE0'), plain(100, 'a');
  struct Case {
    const char* what;
    std::string sample;
    uint64_t size;
    bool ansi;
  } cases[] = {
      {"DOS letters", dos + plain, 200, false},
      {"Windows letters", win + plain, 200, true},
      {"no high bytes", plain, 100, true},
      {"letters C0-FF twice the 80-AF ones", std::string(40, '\xE0') + std::string(20, '\x80'), 60, true},
      {"one short of twice", std::string(39, '\xE0') + std::string(20, '\x80'), 60, false},
      {"zero bytes above a tenth of the size", dos + std::string(21, '\0'), 200, true},
      {"zero bytes just a tenth", dos + std::string(20, '\0'), 200, false},
  };
  // As the cases trace it: 40 bytes in C0-FF against 20 in 80-AF (40 = 2 x 20) read as Windows and
  // 39 do not; with a size of 200, 21 zero bytes (more than a tenth) read as Windows while exactly
  // 20 do not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsAnsiSample(c.sample, c.size), c.ansi);
  }
}

TEST(AnsiGuess, FilesAreSampledWhereTheSizeSays) {
  fwtest::TestEnv env(false);
  // 1280 DOS-range bytes, placed where the sample does or does not reach them.
  const std::string dos(1280, '\xA0');
  struct Case {
    const char* what;
    std::string bytes;
    int ansi;
  } cases[] = {
      // Below 2,560 bytes the sample starts at the first byte...
      {"2559 bytes", dos + std::string(1279, 'a'), 0},
      // ... from there on at byte 1,280, so the DOS letters before it are not seen.
      {"2560 bytes", dos + std::string(1280, 'a'), 1},
      // At most 8,192 bytes are sampled.
      {"letters past the sample", std::string(1280 + 8192, 'a') + dos, 1},
      {"letters at the sample's end", std::string(1280 + 8191, 'a') + dos, 0},
  };
  // In the last case the sample covers bytes 1280 to 1280 + 8192 - 1 = 9471, and byte 9471 is the
  // first 0xA0; that single DOS letter is enough to give 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsAnsiText(env.WriteFile("f.txt", c.bytes)), c.ansi);
  }
  // A file that cannot be read gives 0, the same answer as a DOS guess.
  EXPECT_EQ(IsAnsiText(env.Path("missing.txt")), 0);
}

TEST(PlainText, DecodesEachKindOfFile) {
  const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\nЁлка и ёжик.\r\n";
  const std::string cp866 = Iconv(russian, "UTF-8", "CP866");
  const std::string koi8 = Iconv(russian, "UTF-8", "KOI8-R");
  // Stops the test when the CP866 conversion yields nothing, so the DOS case never runs on an
  // empty input.
  ASSERT_FALSE(cp866.empty());
  struct Case {
    const char* what;
    std::string bytes;
    // Windows-1251 text: a UTF-8 byte-order mark is dropped, UTF-8 characters outside the code
    // page each become "?", and the text ends at the first zero byte.
    std::string text;
  } cases[] = {
      {"UTF-8", russian, W(russian)},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFplain", "plain"},
      {"UTF-8 outside the code page", "\xE4\xB8\xAD\xE6\x96\x87 ok", "?? ok"},
      {"DOS", cp866, W(russian)},
      {"Windows-1251", W(russian), W(russian)},
      {"ASCII", "just text\n", "just text\n"},
      {"cut at a zero byte", W(russian).substr(0, 10) + std::string(1, '\0') + "tail", W(russian).substr(0, 10)},
      // Neither UTF-8 nor DOS-looking: taken as Windows text as it is.
      {"KOI8-R reads as Windows text", koi8, koi8},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodePlainText(c.bytes), c.text);
  }
}

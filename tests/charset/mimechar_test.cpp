// Charset names, the ANSI member and the conversion between members.
#include <gtest/gtest.h>

#include <set>

#include "charset/MimeChar.h"
#include "platform/cp1251.h"

using namespace mime;

namespace {

// Writes each value high byte first, the order the UCS_2 conversions below read and write.
std::string Ucs2(const std::vector<uint16_t>& chars) {
  std::string s;
  for (uint16_t c : chars) {
    s += static_cast<char>(c >> 8);
    s += static_cast<char>(c & 0xFF);
  }
  return s;
}

TEST(MimeChar, NameLookup) {
  // Lookup ignores case and a trailing ';', and accepts some prefixed aliases. Any name it does
  // not know falls back to ISO_8859_1, including the empty name, 'cp1251' without its prefix,
  // 'utf8' and 'us-ascii'.
  const std::pair<const char*, TMimeChar> cases[] = {
      {"windows-1251", CP1251},   {"WINDOWS-1251;", CP1251},  {"x-cp1251", CP1251},
      {"cp1251", ISO_8859_1},     {"windows-1250", CP1250},   {"windows-1258", CP1258},
      {"iso-8859-1", ISO_8859_1}, {"iso-8859-2", ISO_8859_2}, {"ISO-8859-9", ISO_8859_9},
      {"iso-8859-10", ISO_8859_10}, {"iso-8859-15", ISO_8859_15}, {"iso-8859-16", ISO_8859_1},
      {"koi8-r", KOI8_R},         {"koi8-u", KOI8_R},         {"Kamenicky", CP895},
      {"cp895", CP895},           {"IBM852", CP852},          {"latin-2", CP852},
      {"utf-7", UTF_7},           {"utf-8", UTF_8},           {"unicode-1-1-utf-8", UTF_8},
      {"utf8", ISO_8859_1},       {"ucs-4", UCS_4},           {"iso-10646-ucs-2", UCS_2},
      {"unicode", UTF_8},         {"us-ascii", ISO_8859_1},   {"", ISO_8859_1},
      // DOS Cyrillic by each name mail gives it, in any case.
      {"ibm866", CP866},          {"IBM866;", CP866},         {"cp866", CP866},
      {"Cp866", CP866},           {"866", CP866},             {"x-cp866", CP866},
      {"X-CP866", CP866},         {"csIBM866", CP866},        {"csibm866", CP866},
      {"cp20866", ISO_8859_1},    {"ibm-866", ISO_8859_1},
  };
  for (const auto& [name, cs] : cases) EXPECT_EQ(GetCPFromID(name), cs) << name;
}

TEST(MimeChar, AnsiCodePage) {
  // The test environment's current code page must be CP1251.
  EXPECT_EQ(GetCurCP(), CP1251);
  // Code pages without a member of their own, such as 932, 1259 and 0, map to CP1252.
  const std::pair<unsigned, TMimeChar> cases[] = {
      {1250, CP1250}, {1251, CP1251}, {1252, CP1252}, {1253, CP1253},
      {1258, CP1258}, {932, CP1252},  {1259, CP1252}, {0, CP1252},
  };
  for (const auto& [cp, cs] : cases) EXPECT_EQ(MimeCharFromCodePage(cp), cs) << cp;
}

TEST(MimeChar, Conversions) {
  struct Case {
    std::string in;
    TMimeChar from, to;
    std::string out;
  };
  // A character the target lacks becomes '_'. UCS_2 and UCS_4 input drops trailing bytes that do
  // not complete a character, so three bytes give one character and seven give one. In UTF-7, '+-'
  // is a literal plus and a '+' not followed by base64 is kept.
  const Case cases[] = {
      {"\xC1\xC2", KOI8_R, CP1251, "\xE0\xE1"},
      {"\xE0\xE1", CP1251, KOI8_R, "\xC1\xC2"},
      {"plain ASCII", CP1251, KOI8_R, "plain ASCII"},
      {"\x80", CP1252, ISO_8859_1, "_"},
      {"\x80", CP1252, CP1251, "\x88"},
      // An undefined byte meets the target's first undefined position.
      {"\xA5", ISO_8859_3, CP1251, "\x98"},
      {"\xA5", ISO_8859_3, CP1252, "\x81"},
      {"\xA5", ISO_8859_3, ISO_8859_1, "_"},
      {"\xA5\xAE", ISO_8859_3, ISO_8859_3, "\xA5\xA5"},
      {"\xC3\xA9", UTF_8, CP1252, "\xE9"},
      {"\xF0\x9F\x98\x80", UTF_8, CP1251, "_"},
      {"\xF0\x9F\x98\x80", UTF_8, UTF_8, "_"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", UTF_8, CP1251, "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", CP1251, UTF_8, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", CP1251, UTF_7, "+BB8EQAQ4BDIENQRC-"},
      {"a+b", CP1251, UTF_7, "a+-b"},
      {"+BB4EMA-", UTF_7, CP1251, "\xCE\xE0"},
      {"+-", UTF_7, CP1251, "+"},
      {"+ ", UTF_7, CP1251, "+ "},
      // A damaged run with an odd byte count does not shift what follows.
      {"+BB4E-abc", UTF_7, CP1251, "\xCE" "abc"},
      {"+BB4E", UTF_7, CP1251, "\xCE"},
      {std::string("\x04\x10\x04", 3), UCS_2, CP1251, "\xC0"},
      {std::string("\0\0\x04\x10\0\0\0", 7), UCS_4, CP1251, "\xC0"},
      {"\xE0", CP1251, UCS_2, std::string("\x04\x30", 2)},
      {"\xE0", CP1251, UCS_4, std::string("\0\0\x04\x30", 4)},
      {"\x80\x9E\xE1", CP895, UTF_8, "\xC4\x8C\xC5\x98\xCE\xB2"},
      // DOS Cyrillic: capitals, small letters on both sides of the line
      // drawing, Ё and ё; line drawing has no Windows-1251 form.
      {"\x8F\xE0\xA8\xA2\xA5\xE2 \x80\x9F\xA0\xAF\xEF\xF0\xF1", CP866, CP1251,
       "\xCF\xF0\xE8\xE2\xE5\xF2 \xC0\xDF\xE0\xEF\xFF\xA8\xB8"},
      {"\xC4\xB3", CP866, CP1251, "__"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2\xA8", CP1251, CP866, "\x8F\xE0\xA8\xA2\xA5\xE2\xF0"},
      {"\xE9", static_cast<TMimeChar>(200), CP1252, "\xE9"},  // unknown member reads as ISO 8859-1
  };
  for (const auto& c : cases)
    EXPECT_EQ(CharsetConversion(c.in, c.from, c.to), c.out) << c.in << " " << int(c.from) << "->" << int(c.to);

  // The list given to CharsetConversionEx turns the first byte's result into 'E', while the second
  // byte still falls back to '_'.
  EXPECT_EQ(CharsetConversionEx("\x80\x88", CP1252, CP1251, {0x20AC, 'E', 0x02C6}), "E_");
}

// The reverse lookup gives the lowest byte a scan of the table would find.
TEST(MimeChar, ReverseLookupMatchesTableScan) {
  // Besides every upper-half value of each table, the set takes each value plus one, which is
  // often missing from the tables, and a few edge values. Both found and missing characters are
  // therefore tried.
  std::set<uint16_t> values = {0x0080, 0x00FF, 0x0100, 0xFFFD, 0xFFFF};
  for (int cs = 0; cs < kMimeCharCount; ++cs) {
    const uint16_t* t = MimeCharTable(static_cast<TMimeChar>(cs));
    // Members that give no 128-entry table for bytes 0x80 to 0xFF are skipped.
    if (!t) continue;
    for (int b = 0; b < 128; ++b) {
      values.insert(t[b]);
      values.insert(static_cast<uint16_t>(t[b] + 1));
    }
  }
  const std::vector<uint16_t> list(values.begin(), values.end());
  const std::string text = Ucs2(list);
  for (int cs = 0; cs < kMimeCharCount; ++cs) {
    const uint16_t* t = MimeCharTable(static_cast<TMimeChar>(cs));
    if (!t) continue;
    std::string want;
    for (uint16_t c : list) {
      // The expected byte: ASCII passes through; otherwise it is the first table index holding the
      // value, plus 0x80; otherwise '_'. Taking the first index matters where a table has one
      // character at two bytes.
      char b = '_';
      if (c < 128) b = static_cast<char>(c);
      else
        for (int i = 0; i < 128; ++i)
          if (t[i] == c) {
            b = static_cast<char>(0x80 + i);
            break;
          }
      want += b;
    }
    EXPECT_EQ(CharsetConversion(text, UCS_2, static_cast<TMimeChar>(cs)), want) << cs;
  }
}

TEST(MimeChar, UnicodeFormsRoundTrip) {
  // Every 16-bit value through UTF-8 and back; the UTF-8 matches the
  // platform's encoder outside the surrogate range.
  std::vector<uint16_t> all;
  // Starts at 1, leaving out the zero character. The surrogates 0xD800 to 0xDFFF take part in the
  // round trip but are skipped when compared with plat::AppendUtf8.
  for (uint32_t c = 1; c <= 0xFFFF; ++c) all.push_back(static_cast<uint16_t>(c));
  const std::string ucs2 = Ucs2(all);
  const std::string utf8 = CharsetConversion(ucs2, UCS_2, UTF_8);
  EXPECT_EQ(CharsetConversion(utf8, UTF_8, UCS_2), ucs2);
  std::string want;
  for (uint16_t c : all) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    plat::AppendUtf8(want, c);
  }
  std::string got;
  // Each character is converted alone here, so the per-character results must equal the platform
  // encoder's bytes.
  for (uint16_t c : all) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    got += CharsetConversion(Ucs2({c}), UCS_2, UTF_8);
  }
  EXPECT_EQ(got, want);

  // The mix covers a literal '+', Cyrillic, a space and a '-' after an encoded run, the euro sign
  // and 0xFFFF, all of which make UTF-7 switch between direct and encoded text.
  const std::string mixed = Ucs2({'a', '+', 0x0410, 0x0411, ' ', '-', 0x20AC, 0xFFFF, 'z'});
  const std::string utf7 = CharsetConversion(mixed, UCS_2, UTF_7);
  EXPECT_EQ(CharsetConversion(utf7, UTF_7, UCS_2), mixed) << utf7;
  EXPECT_EQ(CharsetConversion(CharsetConversion(ucs2, UCS_2, UTF_7), UTF_7, UCS_2), ucs2);
}

}  // namespace

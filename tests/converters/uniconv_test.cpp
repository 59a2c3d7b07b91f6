// The universal word extractor: the choice of reader, the characters each
// reader keeps, the plausibility filter, runs cut into pieces, and files.
#include <gtest/gtest.h>

#include <string>

#include "DataSources/QXComDS4/Qxuniconv.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Texts.h"

namespace {

using namespace std::string_literals;

using fwtest::W;

// UTF-16 little-endian bytes of a UTF-8 text (characters below U+10000).
std::string Utf16(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xE0) cp = c & 0x0F, n = 3;
    else if (c >= 0xC0) cp = c & 0x1F, n = 2;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += static_cast<char>(cp & 0xFF);
    out += static_cast<char>(cp >> 8);
    i += n;
  }
  return out;
}

std::string Extract(const std::string& data, int kind) {
  QXByteStream in(data);
  return ExtractWordsFrom(in, kind);
}

TEST(Uniconv, ChoiceOfReader) {
  const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(504, '\0');
  const std::string dos = "\x8f\xe0\xa8\xa2\xa5\xe2 \xac\xa8\xe0 text";       // code page 866
  const std::string win = W("Привет мир, some text");                          // Windows-1251
  struct Case {
    std::string head, ext;
    int kind;
  } const cases[] = {
      {compound, ".DOC", rkWord},
      {compound, ".XLS", rkExcel},
      {compound, ".doc", rkData},  // extensions compare exactly: statistics decide
      {compound, ".PPT", rkData},
      {"<p>x</p>", ".HTM", rkHtml},
      {dos, ".HTML", rkHtml},
      {"<p>x</p>", ".SHTML", rkHtml},
      {dos, ".html", rkDosText},
      {dos, ".TXT", rkDosText},
      {win, ".TXT", rkData},
      {"plain ASCII", "", rkData},
      {dos + std::string(dos.size(), '\0'), ".TXT", rkData},  // many zero bytes
      {"", "", rkData},
      {std::string(1000, 'a') + dos, ".TXT", rkData},  // only the first 1,000 bytes count
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseReaderFor(c.head, c.ext), c.kind) << c.ext << " " << c.head.size();
}

TEST(Uniconv, PlausibleWords) {
  struct Case {
    std::string word;
    int kind;
    bool ok;
  } const cases[] = {
      {"", rkData, false},
      {"aaaa", rkData, true},
      {"xaaaaay", rkData, false},  // five equal characters in a row
      {"a     b", rkData, false},  // blanks count too
      {"a@b", rkData, false},      // "@" without a "." after it
      {"a@b.c", rkData, true},
      {"a.b@c", rkData, false},
      {"@.aaaaa", rkData, true},   // the scan ends at "@"
      {"TOC1x", rkWord, false},
      {"TOC1x", rkData, true},
      {"REF12", rkExcel, false},
      {"TOC1", rkWord, true},
      {"OCRUNCERTAIN1x", rkWord, false},
      {"abc", rkWord, true},
      {"abab", rkWord, true},
      {"aXaXaXaXa", rkWord, false},   // "a" more than 4 times
      {"aXaXaXaXa", rkData, true},
      {"abcabcabca", rkWord, false},  // n / 3 = 3 is the limit from 10 characters on
      {"xbybzbwbvb", rkWord, false},  // the second character from position 1 on
      {"the quick brown fox", rkWord, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlausibleWord(c.word, c.kind), c.ok) << c.word << " " << c.kind;
}

// In 8-bit data a byte 1 to 4 after a character reads as the high byte of a
// 16-bit character; the cases below keep clear of those bytes.
TEST(Uniconv, ReadersAndWords) {
  struct Case {
    const char* what;
    std::string data;
    int kind;
    std::string text;
  } const cases[] = {
      {"8-bit text: runs keep blanks, other bytes end them", "Hello, world!\x07" "abc\x1F" "end", rkData,
       "Hello, world! abc end "},
      {"8-bit Windows-1251 letters are kept", W("Привет, world"), rkData, W("Привет, world ")},
      {"8-bit bytes that are no letters are skipped", "ab\xA9" "cd\xB0" "ef", rkData, "abcdef "},
      {"compound files: 8-bit high bytes are data", Utf16("Ёж") + "\xFF\xFF" "ab\xE0" "cd", rkWord, W("Ёжabcd ")},
      {"16-bit text: ASCII and Cyrillic kept", Utf16("Hi Привет Ёж"), rkData, W("Hi Привет Ёж ")},
      {"16-bit text: other characters skipped inside the word", Utf16("café okñx"), rkData, "caf okx "},
      {"8-bit: a byte 1 to 3 after a character skips both", "ab\x01" "cd", rkData, "acd "},
      {"16-bit: a zero high byte after a control character", Utf16("a\tb"), rkData, "a b "},
      {"DOS text: Cyrillic letters kept, Ё mapped",
       "\x8f\xe0\xa8\xa2\xa5\xe2 \xf0\xf1\r\nworld", rkDosText, W("Привет Ёё\r\nworld ")},
      {"DOS text: box drawing and tabs separate words", "\xb3Name\xb3Value\xb3\tx{y", rkDosText, "Name Value x y "},
      {"HTML: tags are skipped and end the word", "<p>Hello <b>world</b></p>", rkHtml, "Hello  world "},
      {"leading _ - ' end an empty word", "-_'abc", rkData, "abc "},
      {"inner _ - ' are kept", "o'neil-smith_x", rkData, "o'neil-smith_x "},
      {"implausible runs are dropped", "ok\x07zzzzz\x07" "fine", rkData, "ok fine "},
      {"the empty stream", "", rkData, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Extract(c.data, c.kind), c.text) << c.what;
}

TEST(Uniconv, LongRunsAreCutIntoPieces) {
  std::string run;
  for (int i = 0; i < 130; ++i) run += static_cast<char>('a' + i % 3);
  EXPECT_EQ(Extract(run, rkData), run.substr(0, 60) + " " + run.substr(60, 60) + " " + run.substr(120) + " ");
  // Runs of 59 and 60 characters are words like any other.
  EXPECT_EQ(Extract(run.substr(0, 59), rkData), run.substr(0, 59) + " ");
  EXPECT_EQ(Extract(run.substr(0, 60), rkData), run.substr(0, 60) + " ");
}

TEST(Uniconv, Files) {
  fwtest::TestEnv env(false);
  EXPECT_EQ(ExtractWords(env.WriteFile("empty.bin", "")), "");
  EXPECT_EQ(ExtractWords(env.Path("missing.bin")), "");
  EXPECT_EQ(ChooseReader(env.Path("missing.bin")), rkNone);
  // Blocks of the file are read in turn; a run may span two blocks.
  std::string big(200000, '\x07');
  big.replace(65530, 10, "blockwords");
  big += "tail";
  EXPECT_EQ(ExtractWords(env.WriteFile("big.bin", big)), "blockwords tail ");
  EXPECT_EQ(ExtractWords(env.WriteFile("page.HTM", "<b>x</b>bold")), "x bold ");
  std::atomic<bool> cancel{true};
  EXPECT_EQ(ExtractWords(env.WriteFile("two.bin", "one\x07two"), &cancel), "one ");
}

}  // namespace

// The RTF reader: documents written by LibreOffice against LibreOffice's own
// plain-text export, and hand-written RTF for code pages, Unicode with its
// fallback, destinations, hidden text, binary data, tables and nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSources/QXComDS4/Qxrtf.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Texts.h"

namespace {

using namespace std::string_literals;

using fwtest::W;

// Every run of white space (blank, tab, CR, LF, no-break space) as one
// blank, none at either end.
std::string Normalized(std::string_view s) {
  // Leading white space is dropped because a blank is only written once out holds text, and
  // trailing white space is never written because a blank is only added before the next kept
  // character; for example " a \r\n\xA0b " gives "a b".
  std::string out;
  bool blank = false;
  for (const char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\xA0') {
      blank = true;
      continue;
    }
    // The blank flag records that a run was skipped, so the whole run of any length becomes this
    // one blank.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::string ReadFixture(const std::string& name) {
  // The name is taken relative to the converters fixture folder, so callers pass bare file names
  // such as "table.rtf".
  return fwtest::TestEnv::ReadFile(fwtest::Fixture("converters/" + name));
}

// Each named fixture has an RTF file and a plain-text export beside it; both sides go through
// Normalized, so the two only need to agree word for word, not on line ends or spacing.
TEST(RtfReader, LibreOfficeDocumentsMatchItsPlainTextExport) {
  for (const char* name : {"latin", "cyrillic", "table"}) {
    SCOPED_TRACE(name);
    std::string reference = ReadFixture(std::string(name) + ".lo.txt");
    // The export may start with a UTF-8 byte order mark, which W would otherwise carry into the
    // Windows-1251 reference as extra characters.
    if (reference.compare(0, 3, "\xEF\xBB\xBF") == 0) reference.erase(0, 3);
    const std::string rtf = ReadFixture(std::string(name) + ".rtf");
    // An empty read stops the whole test here, so a missing fixture is not mistaken for an empty
    // document.
    ASSERT_FALSE(rtf.empty());
    const std::string text = RtfToText(rtf);
    EXPECT_EQ(Normalized(text), Normalized(W(reference)));
    // No NUL byte may reach the text, whatever the document holds.
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

TEST(RtfReader, LibreOfficeDocumentLinesAndCells) {
  // This comparison is exact: each cell ends with a tab, each row and paragraph with CR LF, and a
  // paragraph break inside a cell ("Bob\tParis\r\nsecond line") stays within that row.
  EXPECT_EQ(RtfToText(ReadFixture("table.rtf")),
            W("Before the table.\r\nName\tГород\tCount\t\r\nAlice\tМосква\t12\t\r\n"
              "Bob\tParis\r\nsecond line\t7\t\r\nAfter the table.\r\n"));
  // Hidden text, the footnote (its mark and its text), the comment, the
  // header and the list bullets are not the document's text; the link's shown
  // text is.
  EXPECT_EQ(RtfToText(ReadFixture("features.rtf")),
            "Visible again.\r\nA footnote here and more.\r\nSee the example link now.\r\n"
            "Commented word.\r\nfirst item\r\nsecond item\r\nThe end.\r\n");
}

// Each case pairs RTF input with the exact text expected, and what labels any failure.
TEST(RtfReader, HandWrittenDocuments) {
  struct Case {
    const char* what;
    std::string rtf, text;
  } const cases[] = {
      {"paragraphs, one line each", "{\\rtf1\\ansi one\\par two\\par\n\\pard three}", "one\r\ntwo\r\nthree\r\n"},
      {"an empty document", "{\\rtf1\\ansi }", ""},
      {"Cyrillic bytes in a font with the Russian charset",
       "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman Cyr;}}"
       "\\pard\\plain\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}",
       W("Привет\r\n")},
      {"each font's code page",
       "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset238 C;}"
       "{\\f3\\cpg20866 D;}{\\f4\\fcharset161 E;}{\\f5\\fcharset128 F;}}"
       "\\f0\\'93x\\'94 \\f1\\'e4\\'e0 \\f2\\'84 \\f3\\'c4\\'c1 \\f4\\'e1 \\f5\\'82\\'a0}",
       W("“x” да „ да ? ??\r\n")},
      {"the ANSI code page for fonts of charset 0",
       "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0\\'e0\\'e1}", W("аб\r\n")},
      {"the default font",
       "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\'e0\\f0\\'e0\\plain\\'e0}",
       W("а?а\r\n")},
      {"8-bit bytes as they stand", "{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}", W("При\r\n")},
      {"Unicode characters and their fallback",
       "{\\rtf1\\ansi \\u1055?\\u1088 ?\\uc2\\u1080??\\uc0\\u1074\\u1077\\u1090\\uc1 \\u-1279?}",
       W("Привет?\r\n")},
      {"the fallback count belongs to its group", "{\\rtf1{\\uc2\\u1040 xy}\\u1041 z.}", W("АБ.\r\n")},
      {"the fallback is \\'hh bytes or control words", "{\\rtf1\\u8212\\'97\\u8470\\emdash x}", W("—№x\r\n")},
      {"a group end ends the fallback", "{\\rtf1\\uc3{\\u1040 a}bc}", W("Аbc\r\n")},
      {"a surrogate pair is one stand-in", "{\\rtf1 \\u-10179?\\u-8704?.}", "?.\r\n"},
      {"escaped symbols",
       "{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\tab h}",
       "a\\b{c}d\xA0" "ef-g\x97\x96\x95\x91\x92\x93\x94\th\r\n"},
      {"a backslash before a line end is a paragraph", "{\\rtf1 a\\\nb\\\r\nc}", "a\r\nb\r\nc\r\n"},
      {"control bytes and NUL are no text", "{\\rtf1 a\\'00b\\'07c\td\x01}", "abc\td\r\n"},
      {"tables: cells and rows",
       "{\\rtf1\\trowd\\cellx100\\cellx200\\pard\\intbl A\\cell B\\cell\\row\\trowd\\cellx100\\intbl C\\cell\\row"
       "\\pard after}",
       "A\tB\t\r\nC\t\r\nafter\r\n"},
      {"a nested table",
       "{\\rtf1\\trowd\\cellx100\\intbl\\itap2 inner\\nestcell{\\*\\nesttableprops\\trowd\\cellx50\\nestrow}"
       "{\\nonesttables\\par}\\itap1 outer\\cell\\row}",
       "inner\touter\t\r\n"},
      {"destinations without body text",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
       "{\\info{\\title T}{\\author A}}{\\*\\generator G;}{\\header H}{\\footer F}{\\headerl H}"
       "Body {\\*\\bkmkstart b}{\\pict\\pngblip 89504e47}{\\*\\unknown U}{\\listtext 1.\\tab}{\\pntext 2.}"
       "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}} text{\\footnote note}{\\*\\annotation c}"
       "{\\xe idx}{\\tc toc}.}",
       "Body link text.\r\n"},
      {"an unknown group that is not optional is text", "{\\rtf1 a{\\someword b}c}", "abc\r\n"},
      {"hidden text", "{\\rtf1 a{\\v b}c\\v d\\v0 e\\v f\\plain g}", "aceg\r\n"},
      {"an embedded object shows its result",
       "{\\rtf1 x{\\object\\objemb{\\*\\objclass Word}{\\objdata 0102}{\\result{\\pict 00}shown}}y}",
       "xshowny\r\n"},
      {"binary data is never markup", "{\\rtf1 a{\\pict\\bin5 {}}}x}b}", "ab\r\n"},
      {"binary data past the end", "{\\rtf1 a\\bin999999 xyz", "a\r\n"},
      {"a negative binary length", "{\\rtf1 a\\bin-5 b}", "ab\r\n"},
      {"text after the document's group", "{\\rtf1 a}b{c}", "a\r\n"},
      {"a damaged end", "{\\rtf1 abc\\", "abc\r\n"},
      {"a long control word", "{\\rtf1 a\\abcdefghijklmnopqrstuvwxyzabcdefghijklmnop b}", "ab\r\n"},
      {"a huge parameter", "{\\rtf1 a\\uc99999999999999999999 \\u1040 bbbb}", W("aА\r\n")},
      {"not RTF: read as plain text", "plain\nline\r\ntwo\rthree\0rest"s, "plain\r\nline\r\ntwo\r\nthree\r\n"},
      {"an empty file", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RtfToText(c.rtf), c.text) << c.what;
}

TEST(RtfReader, DeepNestingAndUnbalancedGroups) {
  // 100,000 braces on each side, far past any nesting depth the reader follows level by level.
  const std::string open(100000, '{'), close(100000, '}');
  // With the groups balanced, everything inside the deep groups is missing from the output, yet "
  // after" past the last closing brace is still read as text.
  EXPECT_EQ(RtfToText("{\\rtf1 top" + open + "deep\\v " + close + " after}"), "top after\r\n");
  // Groups that never close: reading ends at the input's end and the "x" buried inside them is not
  // kept.
  EXPECT_EQ(RtfToText("{\\rtf1 top" + open + "x"), "top\r\n");
  // Surplus closing braces: the first one ends the document's group, so "x" is text after the
  // document and is dropped.
  EXPECT_EQ(RtfToText("{\\rtf1 top" + close + "x"), "top\r\n");
  // Below the limit every level still counts.
  std::string nested = "{\\rtf1 ";
  // At 500 levels each \v0 still opens its own group, and "mid" comes out as the one line.
  for (int i = 0; i < 500; ++i) nested += "{\\v0 ";
  nested += "mid";
  for (int i = 0; i < 500; ++i) nested += "}";
  EXPECT_EQ(RtfToText(nested + "}"), "mid\r\n");
}

// The font table keeps a bounded number of fonts: those past the limit read
// with the document's code page.
TEST(RtfReader, FontTableLimit) {
  // Font 0 has the Russian charset; 5,000 fonts of charset 0 follow to fill the table past its
  // limit.
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset204 A;}";
  for (int i = 1; i <= 5000; ++i) rtf += "{\\f" + std::to_string(i) + "\\fcharset0 X;}";
  // Font 9999 declares the Russian charset too, but it lies past the limit, so its byte e0 reads
  // with the document's code page.
  rtf += "{\\f9999\\fcharset204 Z;}}\\f0\\'e0\\f9999\\'e0\\f0\\'e0}";
  // The same byte gives "а" under font 0, "?" under font 9999 and "а" again under font 0, so the
  // fonts kept before the limit still apply.
  EXPECT_EQ(RtfToText(rtf), W("а?а\r\n"));
}

}  // namespace

// The HTML converter: white-space squeeze with its line breaks, the META
// charset in both forms, UTF-8 and KOI8-R without a declaration, entities,
// scripts and styles, and pages far larger or deeper than usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSources/QXComDS4/Qxhtml.h"
#include "charset/MimeChar.h"
#include "platform/cp1251.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Texts.h"

namespace {

// Windows-1251 from UTF-8 source text.
using fwtest::W;

// The non-empty lines of a text, each without blanks at either end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(line.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

QXHtmlConverter Convert(std::string_view page) {
  QXHtmlConverter c = QXHtmlConverter::FromText(page);
  c.Convert();
  return c;
}

TEST(QXHtmlSqueeze, RunsBecomeTheirLastCharacterAndKeepTheirLineBreak) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"a\n   bcdef", "a\n bcdef"},   // a break made from BR starts its run: it stays
      {"a \n  bcdef", "a\n bcdef"},   // a break inside the run
      {"a   bcdef", "a bcdef"},
      {"a\r\nbcdef", "a\n\nbcdef"},   // CR and LF are both line breaks
      {"a\t\x01 bcdef", "a bcdef"},   // other control characters are blanks
      {"a\nbcdef", "a\nbcdef"},       // a single break stays as it is
      {"abcd  ef", "abcd  ef"},       // the run begins within the last four characters
      {"ab  ", "ab  "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SqueezeText(c.in), c.out) << c.in;
}

TEST(QXHtmlConverter, TagsEntitiesAndBreaks) {
  struct Case {
    std::string page, text;
  } const cases[] = {
      // BR, P and TR in any letter case make a line break that survives the squeeze.
      {"a<BR>bcdef", "a\n bcdef\n\n"},
      {"a<br>bcdef", "a\n bcdef\n\n"},
      {"a<p>bcdef", "a\n bcdef\n\n"},
      {"a<tR>bcdef", "a\n bcdef\n\n"},
      {"a <BR>bcdef", "a\n bcdef\n\n"},
      {"a<br/>bcdef", "a bcdef\n\n"},  // only the exact tags break
      // Character references, every one HTML names, decoded after the
      // markup is gone: they never split a word, never make a tag.
      {"x&amp;yzzzz", "x&yzzzz\n\n"},
      {"say &QUOT;hi&quot; now", "say \"hi\" now\n\n"},
      {"&lt;b&gt; bold", "<b> bold\n\n"},
      {"a&nbsp;&nbsp;b and more", "a b and more\n\n"},
      {"&copy; &Zcy;&acy;&mdash; &#8212; &#x416;", "\xA9 \xC7\xE0\x97 \x97 \xC6\n\n"},
      // No such name; a character the page's set (here Windows-1251) lacks.
      {"&NBSP; &alpha; caf&eacute; stay", "&NBSP; &alpha; caf&eacute; stay\n\n"},
      // In a page of another set, a reference reads as its character written
      // out would: both stand in the same way in Windows-1251.
      {"<meta charset=windows-1252>caf&eacute; caf\xE9", " caf_ caf_\n\n"},
      {"<meta charset=utf-8>&#x416;&eacute; \xD0\x96\xC3\xA9", " \xC6_ \xC6_\n\n"},
      // A script holding "<" and ">" goes whole; an unclosed one loses its opening text only.
      {"a<script>if (x<y && y>z) w();</script>b and more", "a b and more\n\n"},
      {"a <script src=x> b and more", "a src=x> b and more\n\n"},
      {"a<STYLE>p > b {}</STYLE>b and more", "a b and more\n\n"},
  };
  for (const auto& c : cases) {
    const QXHtmlConverter h = Convert(c.page);
    EXPECT_EQ(h.Text, c.text) << c.page;
    EXPECT_EQ(h.Title, "") << c.page;
  }
}

TEST(QXHtmlConverter, TitleIsTheFirstTitleElement) {
  const QXHtmlConverter h = Convert("<title>One <b>bold</b></title>x<TITLE>Two</TITLE> body text");
  EXPECT_EQ(h.Title, "One <b>bold</b>");  // markup inside the title stays
  EXPECT_EQ(Lines(h.Text), (std::vector<std::string>{"x body text"}));
  // Without its end tag there is no title and the text stays in the page.
  const QXHtmlConverter u = Convert("<title>Open title and body");
  EXPECT_EQ(u.Title, "");
  EXPECT_EQ(Lines(u.Text), (std::vector<std::string>{"Open title and body"}));
}

TEST(QXHtmlConverter, CharsetAttributeOfMeta) {
  struct Case {
    std::string page, charset;
  } const cases[] = {
      {"<META CHARSET=\"UTF-8\">", "UTF-8"},
      {"<META\nCHARSET=KOI8-R/>", "KOI8-R/"},  // the lookup reads only the name's start
      {"<META CHARSET=A><P><META CHARSET=B>", "B"},  // the last one decides
      {"<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=KOI8-R\">", ""},
      {"<META NAME=X CONTENT=Y>", ""},
      {"<META CHARSET=X", ""},  // never closed
      {"no meta here", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MetaCharsetAttribute(c.page), c.charset) << c.page;
}

TEST(QXHtmlConverter, CharacterSetOfThePage) {
  const std::string ru = "Съешь же ещё этих мягких французских булок";
  const std::string koi8 = mime::CharsetConversion(W(ru), mime::CP1251, mime::KOI8_R);
  struct Case {
    std::string page, charset;
  } const cases[] = {
      // http-equiv META, quoted content: the charset keeps the closing quote and ">"
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><p>" + koi8, "KOI8-R\">"},
      // the http-equiv declaration wins over a charset attribute
      {"<meta charset=utf-8><meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">" + koi8,
       "KOI8-R\">"},
      {"<meta charset=\"utf-8\"><p>" + ru, "UTF-8"},
      {"<p>" + ru, ""},    // undeclared UTF-8
      {"<p>" + koi8, ""},  // undeclared KOI8-R
      {"<p>" + W(ru), ""}, // undeclared Windows-1251 stays as it is
  };
  for (const auto& c : cases) {
    const QXHtmlConverter h = Convert(c.page);
    EXPECT_EQ(h.Charset, c.charset) << c.page;
    EXPECT_EQ(Lines(h.Text), std::vector<std::string>{W(ru)}) << c.page;
  }
}

// A page without a declaration whose text is mostly capitals, as a manual
// page's headings and names are: its letters, weighed whatever their case,
// tell KOI8-R from Windows-1251 (KOI8-R keeps its small letters where
// Windows-1251 has its capitals).
TEST(QXHtmlConverter, UndeclaredCapitalsAreReadInTheirOwnCodePage) {
  const std::string title = "ТЕРМИНАЛ";
  const std::string heading = "ИМЯ ОПИСАНИЕ ПАРАМЕТРЫ";
  const std::string caps = "СЪЕШЬ ЖЕ ЕЩЕ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ";
  const std::string mixed = "Выпей чаю. " + caps;
  struct Case {
    const char* what;
    mime::TMimeChar set;
    std::vector<std::string> lines;
  } const cases[] = {
      {"capitals", mime::KOI8_R, {caps}},
      {"capitals", mime::CP1251, {caps}},
      {"a heading and capitals", mime::KOI8_R, {heading, caps}},
      {"a heading and capitals", mime::CP1251, {heading, caps}},
      {"mostly capitals", mime::KOI8_R, {mixed}},
      {"mostly capitals", mime::CP1251, {mixed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.set == mime::KOI8_R ? " in KOI8-R" : " in Windows-1251"));
    std::string page = "<html><head><title>" + title + "</title></head><body>";
    std::vector<std::string> want;
    for (const std::string& l : c.lines) {
      page += "<p>" + l + "</p>\n";
      want.push_back(W(l));
    }
    page = mime::CharsetConversion(W(page), mime::CP1251, c.set);
    const QXHtmlConverter h = Convert(page);
    EXPECT_EQ(h.Title, W(title));
    EXPECT_EQ(Lines(h.Text), want);
  }
}

TEST(QXHtmlConverter, Fixtures) {
  const std::vector<std::string> ru = {W("Новости дня"), W("Съешь же ещё этих мягких французских булок."),
                                       W("Выпей чаю."), W("ЁЖИК и ёжик")};
  struct Case {
    const char* file;
    std::string title;
    std::vector<std::string> lines;
  } const cases[] = {
      {"meta_cp1251.html", W("Заголовок страницы"), ru},
      {"meta_koi8.html", W("Заголовок страницы"), ru},
      {"koi8_nometa.html", W("Заголовок страницы"), ru},
      {"meta_utf8.html", W("Заголовок страницы"), ru},
      {"utf8_nometa.html", W("Заголовок страницы"), ru},
      {"entities.html", "Fish & Chips",  // names count their letter case, as HTML reads them
       {"salt and&NBSP;vinegar", "Tom & Jerry say \"hi&Quot;", "<b> is bold; \xA9 stays"}},
      {"script_style.html", "Scripts", {"Before the object.", "After the object."}},
      {"no_title.html", "", {"one two", "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QXHtmlConverter h(fwtest::Fixture(std::string("converters/") + c.file));
    ASSERT_FALSE(h.Raw.empty());
    h.Convert();
    EXPECT_EQ(h.Title, c.title);
    EXPECT_EQ(Lines(h.Text), c.lines);
  }
  QXHtmlConverter missing(fwtest::Fixture("converters/no-such-file.html"));
  missing.Convert();
  EXPECT_EQ(missing.Title + "\n" + missing.Text, "\n");
}

// Deep nesting is only text to these passes; a large page with many META
// elements and entities is handled in one sweep per pass.
TEST(QXHtmlConverter, DeepAndLargePages) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  deep += "inner words";
  for (int i = 0; i < 100000; ++i) deep += "</b>";
  EXPECT_EQ(Lines(Convert(deep).Text), std::vector<std::string>{"inner words"});

  std::string big = "<title>Big</title>";
  while (big.size() < 2 * 1024 * 1024) big += "<meta name=x><p>word&amp;word&nbsp;<br><meta x";
  const QXHtmlConverter h = Convert(big);
  EXPECT_EQ(h.Title, "Big");
  EXPECT_EQ(h.Text.substr(0, 22), "\n word&word\n word&word");
}

}  // namespace

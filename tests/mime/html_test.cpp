// HTML to text: the mail-body passes, character references, the white-space
// collapse and the page converter with its META charset and KOI8-R guess.
#include <gtest/gtest.h>

#include <string>

#include "DataSources/QXEMail/mime/HtmlEntities.h"
#include "DataSources/QXEMail/mime/HtmlText.h"

using namespace mime;

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST(HtmlToText, BlanksMarkupInPlace) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"a<BR>bcd", "a\n   bcd"},
      {"a<br>bcd", "a\n   bcd"},
      {"a<p>bcd", "a\n  bcd"},
      {"a<br/>bcd", "a" + Blanks(5) + "bcd"},      // not an exact <BR>
      {"a<BR>b", "a" + Blanks(4) + "b"},           // too near the end
      {"a<TR>bcd", "a" + Blanks(4) + "bcd"},       // a row break only in the converter
      {"a <b>bold</b> c", "a    bold     c"},
      // Character references stay: decoding them shortens the text
      // (DecodeHtmlEntities, after the markup).
      {"x &amp; y", "x &amp; y"},
      {"&lt;b&gt;", "&lt;b&gt;"},
      {"<a title=\"&lt;x\">t</a>", Blanks(17) + "t" + Blanks(4)},  // references inside a tag go with it
      {"a<SCRIPT>x<y>z</SCRIPT>b", "a" + Blanks(22) + "b"},
      {"ab<STYLE x", "ab" + Blanks(8)},
      {"x</STYLE>y<STYLE>z</STYLE>w", Blanks(9) + "y" + Blanks(16) + "w"},
      {"<object>o</OBJECT><script>s</script>.", Blanks(36) + "."},
      {"a < b and c > d", "a" + Blanks(12) + " d"},  // stray brackets in plain text
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string out = HtmlToText(c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(out.size(), c.in.size());
  }
}

TEST(HtmlToText, CollapseWhiteSpace) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"a\r\nbcdef", "a\rbcdef"},
      {"a   bcdef", "a bcdef"},
      {"a\r\n   bcdef", "a bcdef"},
      {"a\t\x01 bcdef", "a bcdef"},
      {"abcd  ef", "abcd  ef"},  // the run begins within the last four characters
      {"ab  ", "ab  "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CollapseWhiteSpace(c.in), c.out) << c.in;
}

TEST(HtmlToText, MailBodies) {
  // Plain text keeps what stands between < and >; HTML loses its tags and
  // reads its character references (plain text keeps them as written).
  EXPECT_EQ(MailBodyToText("Write to <ivan@example.com>\r\n  today.", false), "Write to <ivan@example.com> today.");
  EXPECT_EQ(MailBodyToText("Write <b>to</b>\r\n  me.", true), "Write to me.");
  EXPECT_EQ(MailBodyToText("&Zcy;&acy;&mdash; &lt;b&gt; &amp;lt; &#8212; AT&amp;T&nbsp;&nbsp;rocks", true),
            "\xC7\xE0\x97 <b> &lt; \x97 AT&T rocks");
  EXPECT_EQ(MailBodyToText("&Zcy;&acy;", false), "&Zcy;&acy;");
}

// Every named reference of HTML and every numeric one, into the text's own
// character set where it has the character (as the character written out
// would read); kept as written where it has not or where the text names no
// character.
TEST(HtmlToText, CharacterReferences) {
  struct Case {
    TMimeChar charset;
    std::string in, out;
  } const cases[] = {
      {CP1252, "caf&eacute; caf&#233; caf&#xE9; caf&#XE9;", "caf\xE9 caf\xE9 caf\xE9 caf\xE9"},
      {UTF_8, "caf&eacute; &#x4E2D; &Gt;", "caf\xC3\xA9 \xE4\xB8\xAD \xE2\x89\xAB"},
      {CP1251, "caf&eacute;", "caf&eacute;"},  // Windows-1251 has no \u00E9
      {CP1251, "&rsquo;&ldquo;&rdquo;&mdash;&ndash;&hellip;&euro;&trade;&copy;&laquo;&raquo;",
       "\x92\x93\x94\x97\x96\x85\x88\x99\xA9\xAB\xBB"},
      {CP1251, "&#8212;&#x2014;&#x2014", "\x97\x97\x97"},       // a numeric reference may lack its ";"
      {CP1251, "&Zcy;&zcy;&#1046;&IOcy;", "\xC7\xE7\xC6\xA8"},  // Cyrillic names and numbers
      {KOI8_R, "&Zcy;&zcy;", "\xFA\xDA"},
      {CP1251, "&amp;lt;", "&lt;"},                              // read once, left to right
      {CP1251, "a&nbsp;b", "a b"},                               // a no-break space is a blank
      {CP1251, "&copy 2004", "\xA9 2004"},                      // an old name without its ";"
      {CP1251, "&notin; &notit;", "&notin; \xACit;"},           // a name the set lacks stays whole
      {CP1251, "&alpha;&#x4E2D;&#20013;", "&alpha;&#x4E2D;&#20013;"},
      {CP1251, "&nosuch; &NBSP; AT&T & &; &#; &#x; &#0; &#xD800; &#1114112; &#99999999999;",
       "&nosuch; &NBSP; AT&T & &; &#; &#x; &#0; &#xD800; &#1114112; &#99999999999;"},
      {CP1251, "&#65&#66;&#x43 &#x44x &#65a", "ABC Dx Aa"},  // a number ends at its last digit
      {CP1251, "&lt", "<"},
      {UCS_2, "&lt;", "&lt;"},  // a set read in 16-bit units is not decoded into
      {CP1251, "", ""},
  };
  for (const auto& c : cases) {
    const std::string out = DecodeHtmlEntities(c.in, c.charset);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_LE(out.size(), c.in.size());
  }
  // The whole table: every name reads as its character (UTF-8 has them all)
  // or stays as written; never longer in a single-byte set.
  size_t decoded = 0;
  for (size_t i = 0; i < kHtmlEntityCount; ++i) {
    const std::string ref = "&" + std::string(kHtmlEntities[i].Name) + ";";
    const std::string cyr = DecodeHtmlEntities(ref, CP1251);
    if (cyr != ref) ++decoded;
    EXPECT_TRUE(cyr == ref || cyr.size() <= 2) << ref;
    EXPECT_NE(DecodeHtmlEntities(ref, UTF_8), ref);
    if (i > 0) {
      EXPECT_LT(std::string_view(kHtmlEntities[i - 1].Name), std::string_view(kHtmlEntities[i].Name));
    }
    EXPECT_EQ(FindHtmlEntity(kHtmlEntities[i].Name), &kHtmlEntities[i]);
  }
  EXPECT_GT(kHtmlEntityCount, 2000u);
  EXPECT_GT(decoded, 150u);
}

TEST(HtmlConverter, TitleAndText) {
  QXHtmlConverter c("<html><head><title>My <b>page</b></title></head>\r\n<body>a<BR>bcdef<br>\r\n"
                    "<table><tr><td>x</td></tr></table> &amp; <script>var a = 1 < 2;</script>end of text</body>");
  c.Convert();
  EXPECT_EQ(c.Title, "My <b>page</b>");
  EXPECT_EQ(c.ContentType, "TEXT/HTML");
  EXPECT_EQ(c.Charset, "");
  EXPECT_EQ(c.PlainText, "\n a bcdef\n x & end of text ");
  EXPECT_EQ(c.HtmlText.size(), c.SourceHtml.size());
  EXPECT_EQ(c.UpperHtml.size(), c.SourceHtml.size());

  QXHtmlConverter br("a <BR>bcdef");
  br.Convert();
  EXPECT_EQ(br.PlainText, "a\n bcdef");

  QXHtmlConverter none("no title here");
  none.Convert();
  EXPECT_EQ(none.Title, "");
  EXPECT_EQ(none.PlainText, "no title here");
}

TEST(HtmlConverter, Charsets) {
  const std::string koi8 = "\xD0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2";  // lower-case letters in KOI8-R
  const std::string cp1251 = "\xEF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";
  // Every page below comes out as one blank (its markup) and the words in
  // Windows-1251.
  struct Case {
    std::string html, content_type, charset;
  } const cases[] = {
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=koi8-r\">" + koi8, "TEXT/HTML", "KOI8-R"},
      // Unquoted, the content is split at its blank: no charset, but the guess.
      {"<meta http-equiv=Content-Type content=text/html; charset=koi8-r>" + koi8, "TEXT/HTML", ""},
      {"<p>" + koi8, "TEXT/HTML", ""},
      {"<p>" + cp1251, "TEXT/HTML", ""},
      // The last declaration wins.
      {"<meta http-equiv=\"content-type\" content=\"text/plain; charset=koi8-r\">"
       "<meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\">" + cp1251,
       "TEXT/HTML", "WINDOWS-1251"},
      {"<meta http-equiv=\"content-type\" content=\"text/plain\">" + cp1251, "TEXT/PLAIN", ""},
      {"<meta name=x content=\"a; charset=koi8-r\">" + cp1251, "TEXT/HTML", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    QXHtmlConverter conv(c.html);
    conv.Convert();
    EXPECT_EQ(conv.ContentType, c.content_type);
    EXPECT_EQ(conv.Charset, c.charset);
    EXPECT_EQ(conv.PlainText, " " + cp1251);
  }
  QXHtmlConverter titled("<title>" + koi8 + "</title><meta http-equiv=\"Content-Type\" "
                         "content=\"text/html; charset=koi8-r\">text");
  titled.Convert();
  EXPECT_EQ(titled.Title, cp1251);
}

// The guess between KOI8-R and Windows-1251 weighs a letter whatever its
// case; a text that is no Cyrillic words (a Western text's accented
// letters, UTF-8) is guessed by its share of capitals as before.
TEST(HtmlConverter, Koi8GuessWeighsCapitalsAsSmallLetters) {
  const std::string small = "\xF3\xE2\xE5\xE4\xEE\xEC\xEB\xE5\xED\xE8\xE5 \xEE "
                            "\xEF\xEE\xF1\xF2\xE0\xE2\xEA\xE5 \xE1\xF3\xEC\xE0\xE3\xE8";  // уведомление о поставке бумаги
  std::string capitals = small;
  for (char& c : capitals)
    if (static_cast<unsigned char>(c) >= 0xE0) c = static_cast<char>(c - 0x20);
  struct Case {
    const char* what;
    std::string text;
    bool koi8;
  } const cases[] = {
      {"small letters in KOI8-R", CharsetConversion(small, CP1251, KOI8_R), true},
      {"capitals in KOI8-R", CharsetConversion(capitals, CP1251, KOI8_R), true},
      {"small letters in Windows-1251", small, false},
      {"capitals in Windows-1251", capitals, false},
      {"capitals in KOI8-R among markup", "<H1>" + CharsetConversion(capitals, CP1251, KOI8_R) + "</H1>", true},
      // Accented letters inside Latin words, as Windows-1252 writes them.
      {"a Western text", "\xC9t\xE9 \xE0 caf\xE9 r\xE9sum\xE9 \xE9l\xE8ve d\xE9j\xE0 \xE9cole \xE9t\xE9 "
                        "\xE9p\xE9e \xE9t\xE9 \xE0 \xE9ch\xE9ance",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsKoi8Text(c.text), c.koi8) << c.what;

  QXHtmlConverter page("<h1>" + CharsetConversion(capitals, CP1251, KOI8_R) + "</h1>");
  page.Convert();
  EXPECT_EQ(page.PlainText, " " + capitals + " ");
}

TEST(HtmlConverter, MetaTagWithItsBracket) {
  // Read with the ">" kept, a last attribute keeps its closing quote and ">".
  HtmlPage page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">");
  std::string type, charset;
  ReadMetaContentType(page, true, type, charset);
  EXPECT_EQ(charset, "KOI8-R\">");
  EXPECT_EQ(type, "TEXT/HTML");
}

TEST(HtmlConverter, LinearOnHostileInput) {
  // Each of these would take quadratic time if searches restarted from the
  // start of the page; they must finish quickly.
  const std::string pieces[] = {"<META", "<SCRIPT", "</STYLE>", "&amp;", "<TITLE>", "<META a=\"", "<BR>"};
  for (const auto& piece : pieces) {
    std::string html;
    while (html.size() < (2u << 20)) html += piece;
    QXHtmlConverter c(html);
    c.Convert();
    EXPECT_EQ(c.HtmlText.size(), html.size());
    EXPECT_EQ(HtmlToText(html).size(), html.size());
  }
}

}  // namespace

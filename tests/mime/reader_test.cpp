// The mail message reader: header lines, encoded words, parameters, the part
// list and the decoding of each part, and damaged messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "charset/MimeDecoders.h"
#include "DataSources/QXEMail/mime/HtmlText.h"
#include "DataSources/QXEMail/mime/MimeMess.h"

using namespace mime;

namespace {

// Fills the message's Lines with SplitMessageLines and only then calls DecodeMessage, the order
// every test here uses to get Header and PartList from raw text.
std::unique_ptr<TMimeMess> Parse(const std::string& text) {
  auto m = std::make_unique<TMimeMess>();
  SplitMessageLines(text, m->Lines);
  m->DecodeMessage();
  return m;
}

// The first alternative of a multipart part, taken out the way the mail
// converters do it.
std::unique_ptr<TMimePart> FirstAlternative(const TMimePart& p) {
  // A multipart part's DecodedLines is its raw body with the inner delimiters still in it, as
  // NestedMultipartIsOnePart checks, so it has to be split into lines again before a part can be
  // cut out of it.
  QXStrings lines;
  SplitMessageLines(p.DecodedLines, lines);
  auto alt = std::make_unique<TMimePart>();
  // The parent's Boundary tells ExtractPart where the first alternative ends; without it the cut
  // would have no delimiter to stop at.
  alt->Boundary = p.Boundary;
  alt->ExtractPart(lines, 0);
  // The charset conversion happens here, on the child, and not on the parent, which keeps its
  // bytes as they were.
  alt->DecodePart();
  return alt;
}

// The same word in three encodings; every decoded result in these tests is compared with the
// CP1251 form, the charset that InlineDecode is asked for and that text parts come out in.
const char kPrivetCp1251[] = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
// Raw 8bit input that must come out as kPrivetCp1251 after conversion.
const char kPrivetKoi8[] = "\xF0\xD2\xC9\xD7\xC5\xD4";
const char kPrivetUtf8[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// CRLF, a lone LF and a lone CR each end a line; a final break adds no empty last line, so
// "a\r\n\r\n" gives two lines, not three.
TEST(MimeLines, SplitsAtEveryLineBreak) {
  QXStrings lines;
  SplitMessageLines("a\r\nb\nc\rd", lines);
  EXPECT_EQ(lines, (QXStrings{"a", "b", "c", "d"}));
  // The second call replaces what the vector held rather than appending, or the result would start
  // with "a", "b".
  SplitMessageLines("a\r\n\r\n", lines);
  EXPECT_EQ(lines, (QXStrings{"a", ""}));
  SplitMessageLines("", lines);
  EXPECT_TRUE(lines.empty());
}

// One logical header is read from index i: each following line that starts with a blank or tab is
// joined with a single space, the tab inside "\tc\td " becomes a blank and the trailing blank
// goes.
TEST(MimeHeader, NormalizeHeaderJoinsContinuations) {
  const QXStrings lines = {"Subject: a", " b", "\tc\td ", "To: x", "", " not joined", "Last: y", "  tail"};
  size_t i = 0;
  EXPECT_EQ(NormalizeHeader(lines, i), "Subject: a b c d");
  // i points past the last line used: three lines were read, so i is 3, at "To: x".
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(NormalizeHeader(lines, i), "To: x");
  // The empty line ends the header block and comes back as an empty string; i moves one past it,
  // to 5.
  EXPECT_EQ(NormalizeHeader(lines, i), "");
  EXPECT_EQ(i, 5u);
  // Skips the stray continuation at index 5, which follows the blank line and so belongs to no
  // header.
  i = 6;
  EXPECT_EQ(NormalizeHeader(lines, i), "Last: y tail");  // a continuation on the last line
  // i may reach lines.size() (8) when the final line is a continuation.
  EXPECT_EQ(i, 8u);
}

// Q words turn "_" into a blank ("_x" gives " x"), and both the charset name and the B/Q letter
// are matched in either case.
TEST(MimeHeader, InlineDecode) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"=?utf-8?B?0J/RgNC40LLQtdGC?=", kPrivetCp1251},
      {"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4_x?=", std::string(kPrivetCp1251) + " x"},
      {"=?KOI8-R?q?=F0=D2=C9?= tail", "\xCF\xF0\xE8 tail"},
      // Blanks between two decoded words go; those beside plain text stay.
      {"=?utf-8?B?0J/RgNC4?= =?utf-8?B?0LLQtdGC?=", kPrivetCp1251},
      {"a =?utf-8?B?0J8=?=  =?utf-8?B?0YA=?= b", "a \xCF\xF0 b"},
      // Words that cannot be decoded stay as written.
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"=?utf-8?B?0J8=?= =?bad?= x", "\xCF =?bad?= x"},
      {"plain text", "plain text"},
      // The first "=?" without an end stops the decoding.
      {"1 =? 2 =?utf-8?B?0J8=?=", "1 =? 2 =?utf-8?B?0J8=?="},
      // Decoded text is examined again.
      {"=?us-ascii?Q?=3D=3Fus-ascii=3FQ=3Fok=3F=3D?=", "ok"},
      {"=?utf-8?B?0J8=?==?utf-8?B?0YA=?=", "\xCF\xF0"},
  };
  // The input is printed with a failure, so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(InlineDecode(c.in, CP1251), c.out) << c.in;
}

// The parameter name is matched in either case ("Boundary=" finds "boundary="), and a search for
// "name=" also matches inside "filename=", as the third check shows.
TEST(MimeHeader, Parameters) {
  const std::string ct = "Content-Type: text/plain; charset=koi8-r; format=flowed";
  EXPECT_EQ(HeaderParameter(ct, "charset="), "koi8-r");  // ";" ends an unquoted value
  EXPECT_EQ(HeaderParameter("Content-Type: multipart/mixed; boundary=abc; type=x", "Boundary="), "abc");
  EXPECT_EQ(HeaderParameter("Content-Disposition: attachment; filename=\"a b;c.txt\"", "name="), "a b;c.txt");
  // An absent parameter gives an empty string.
  EXPECT_EQ(HeaderParameter(ct, "name="), "");

  std::string v;
  // The RFC 2231 form charset'language'percent-bytes is decoded and converted to the target
  // charset.
  EXPECT_TRUE(ExtendedParameter("Content-Disposition: attachment; filename*=utf-8''%D0%9F%D1%80.txt", "filename",
                                CP1251, v));
  EXPECT_EQ(v, "\xCF\xF0.txt");
  // Numbered pieces, encoded and plain, in any order; a character may span two.
  EXPECT_TRUE(ExtendedParameter(
      "Content-Type: application/pdf; name*1*=%80.pdf; name*0*=utf-8'ru'%D0%9F%D1; name*2=\"x\"", "name", CP1251,
      v));
  // Pieces are joined in number order before decoding: piece 0 ends in %D1 and piece 1 starts with
  // %80, which only together make one character; plain piece 2 "x" is added as written.
  EXPECT_EQ(v, "\xCF\xF0.pdfx");
  EXPECT_TRUE(ExtendedParameter("X: a; title*0=\"one \"; title*1=two", "title", CP1251, v));
  // Unencoded pieces keep their quoted blanks, so "one " and "two" make "one two".
  EXPECT_EQ(v, "one two");
  // False when only the plain form is present, leaving the caller to use HeaderParameter.
  EXPECT_FALSE(ExtendedParameter("Content-Disposition: attachment; filename=\"a.txt\"", "filename", CP1251, v));
  // False when piece 0 is missing, even though a later piece is there.
  EXPECT_FALSE(ExtendedParameter("Content-Disposition: attachment; filename*1*=a", "filename", CP1251, v));
}

TEST(MimeHeader, HeaderRecord) {
  const auto m = Parse(
      "From: =?utf-8?B?0J/RgNC40LLQtdGC?= <a@b.c>\r\n"
      "To: x@y.z, \"Petrov, P\" <p@q.r>,\r\n"
      "  =?koi8-r?B?8NLJ?= <k@l.m>\r\n"
      "Cc: c@d.e\r\n"
      "Subject : not a subject\r\n"
      "subject: Real\r\n"
      "Organization: Org\r\n"
      "X-Mailer: =?utf-8?B?0J8=?=\r\n"
      "X-Other: 1\r\n"
      "Date: Tue, 32 Oct 2005 10:00:00 +0000\r\n"
      "\r\n"
      "body\r\n");
  // Folded lines such as the second To line are joined before the fields are filled.
  const TMessHeader& h = m->Header;
  EXPECT_EQ(h.From, std::string(kPrivetCp1251) + " <a@b.c>");
  // A quoted display name is split at its comma too.
  EXPECT_EQ(h.ToList, (QXStrings{"x@y.z", "\"Petrov", "P\" <p@q.r>", "\xCF\xF0\xE8 <k@l.m>"}));
  EXPECT_EQ(h.CCList, (QXStrings{"c@d.e"}));
  // "Subject :" with a blank before the colon is not taken as Subject; the lower-case "subject:"
  // is.
  EXPECT_EQ(h.Subject, "Real");
  EXPECT_EQ(h.Organization, "Org");
  EXPECT_EQ(h.XMailer, "=?utf-8?B?0J8=?=");  // not decoded
  // Headers the record does not name keep their whole line, in message order.
  EXPECT_EQ(h.CustomHeaders, (QXStrings{"Subject : not a subject", "X-Other: 1"}));
  // A date that does not exist leaves the message readable, without a date.
  EXPECT_EQ(h.Date, 0);
  // A message without MIME headers still gives one part holding the body.
  ASSERT_EQ(m->PartList.size(), 1u);
  EXPECT_EQ(m->PartList[0]->DecodedLines, "body\r\n");

  // Date depends on the local time zone, so TZ is fixed to UTC for the rest of the process:
  // 13:44:59 at +0300 is 10:44:59 UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  const auto dated = Parse("Date: Sat, 5 Nov 2005 13:44:59 +0300\r\n\r\n");
  EXPECT_DOUBLE_EQ(dated->Header.Date, EncodeDateTime(2005, 11, 5, 10, 44, 59));
}

TEST(MimeParts, SinglePartBodies) {
  // Each case names its expected primary type, transfer encoding, charset code and decoded text
  // for a one-part message.
  struct Case {
    const char* what;
    std::string message;
    TMimePrimary primary;
    // "binary" is reported as ME_7BIT, per the table below.
    TMimeEncoding encoding;
    // The charset code when none is named depends on the headers: KOI8_R without Content-Type,
    // ISO_8859_1 for text/plain.
    TMimeChar charset;
    // After conversion a byte with no counterpart in the target comes out as "_", as the "caf"
    // case shows.
    std::string decoded;
  } const cases[] = {
      {"no MIME headers: 7bit, kept as it is", std::string("Subject: x\r\n\r\n") + kPrivetCp1251 + "\r\nline 2\r\n",
       MP_TEXT, ME_7BIT, KOI8_R, std::string(kPrivetCp1251) + "\r\nline 2\r\n"},
      {"no Content-Type, 8bit: read as KOI8-R",
       std::string("Content-Transfer-Encoding: 8bit\r\n\r\n") + kPrivetKoi8 + "\r\n", MP_TEXT, ME_8BIT, KOI8_R,
       std::string(kPrivetCp1251) + "\r\n"},
      {"text/plain without charset is ISO-8859-1",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\ncaf\xE9\r\n", MP_TEXT, ME_8BIT, ISO_8859_1,
       "caf_\r\n"},
      {"7bit with a declared charset is converted",
       std::string("Content-Type: text/plain; charset=koi8-r\r\n\r\n") + kPrivetKoi8 + "\r\n", MP_TEXT, ME_7BIT,
       KOI8_R, std::string(kPrivetCp1251) + "\r\n"},
      {"7bit UTF-7", "Content-Type: text/plain; charset=utf-7\r\n\r\n+BB4EMA-\r\n", MP_TEXT, ME_7BIT, UTF_7,
       "\xCE\xE0\r\n"},
      {"Base64 text is converted once",
       "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n0J/RgNC4\r\n0LLQtdGC\r\n",
       MP_TEXT, ME_BASE64, UTF_8, kPrivetCp1251},
      // Without a named charset a transfer-decoded text part keeps its bytes,
      // whatever they are (Windows-1251 here).
      {"Base64 text without a charset keeps its bytes",
       "Content-Type: text/plain; name=\"a.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           EncodeBase64(kPrivetCp1251) + "\r\n",
       MP_TEXT, ME_BASE64, ISO_8859_1, kPrivetCp1251},
      {"Base64 without Content-Type keeps its bytes",
       "Content-Transfer-Encoding: base64\r\n\r\n" + EncodeBase64(kPrivetCp1251) + "\r\n", MP_TEXT, ME_BASE64,
       KOI8_R, kPrivetCp1251},
      {"UU text without a charset keeps its bytes",
       "Content-Type: text/plain\r\nContent-Transfer-Encoding: x-uue\r\n\r\nbegin 644 a\r\n&S_#HXN7R\r\n`\r\nend\r\n",
       MP_TEXT, ME_UU, ISO_8859_1, kPrivetCp1251},
      {"quoted-printable: a soft break inside a character",
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
       "=D0=9F=D1=\r\n=80=D0=B8 a=3Db\r\n\r\nend=\r\n",
       MP_TEXT, ME_QUOTED_PRINTABLE, UTF_8, "\xCF\xF0\xE8 a=b\r\n\r\nend"},
      {"8bit binary is not converted",
       "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xC1\xC2\r\n", MP_BINARY,
       ME_8BIT, KOI8_R, "\xC1\xC2\r\n"},
      {"binary reads as 7bit", "Content-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n\r\n\x89PNG\r\n",
       MP_BINARY, ME_7BIT, KOI8_R, "\x89PNG\r\n"},
      {"x-uue", "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uue\r\n\r\n"
       "begin 644 a\r\n#86)C\r\n`\r\nend\r\n",
       MP_BINARY, ME_UU, KOI8_R, "abc"},
      {"message/rfc822 is one part", "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nx\r\n", MP_MESSAGE,
       ME_7BIT, KOI8_R, "Subject: inner\r\n\r\nx\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = Parse(c.message);
    // Every case, with MIME headers or without, gives exactly one part.
    ASSERT_EQ(m->PartList.size(), 1u);
    const TMimePart& p = *m->PartList[0];
    EXPECT_EQ(p.PrimaryCode, c.primary);
    EXPECT_EQ(p.EncodingCode, c.encoding);
    EXPECT_EQ(p.CharsetCode, c.charset);
    EXPECT_EQ(p.DecodedLines, c.decoded);
  }
}

TEST(MimeParts, NamesAndHeaders) {
  const auto m = Parse(
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\n"
      "Content-Type: application/pdf; name=\"=?utf-8?B?0J/RgA==?=.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"other.pdf\"\r\n"
      "Content-Description: Desc\r\n"
      "Content-ID: <id@x>\r\n\r\nx\r\n"
      "--b\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment;\r\n filename*0*=utf-8''%D0%9F; filename*1*=%D1%80.bin\r\n\r\nx\r\n"
      "--b\r\n"
      "Content-Type: image/gif\r\nContent-Disposition: inline; filename=\"C:\\dir\\sub/pic.gif\"\r\n\r\nx\r\n"
      "--b\r\n"
      "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\nx\r\n"
      "--b\r\n"
      "Content-Type: text/csv; name=\"t.csv\"\r\n\r\nx\r\n"
      "--b\r\n"
      "Content-Type: message/rfc822; name=\"m.eml\"\r\n\r\nx\r\n"
      "--b--\r\n");
  // Six delimiters before the closing one give six parts.
  ASSERT_EQ(m->PartList.size(), 6u);
  const auto& p = m->PartList;
  EXPECT_EQ(p[0]->FileName, "\xCF\xF0.pdf");  // Content-Type name first, encoded word decoded
  EXPECT_EQ(p[0]->Disposition, "ATTACHMENT");
  EXPECT_EQ(p[0]->Description, "Desc");
  EXPECT_EQ(p[0]->ContentID, "<id@x>");
  EXPECT_EQ(p[0]->Primary, "APPLICATION");
  EXPECT_EQ(p[0]->Secondary, "PDF");
  EXPECT_EQ(p[1]->FileName, "\xCF\xF0.bin");  // RFC 2231 pieces
  // Both "\" and "/" count as folder separators, so only the last name is kept.
  EXPECT_EQ(p[2]->FileName, "pic.gif");       // without any folder
  EXPECT_EQ(p[2]->Disposition, "INLINE");
  // A text part's name can come from Content-Disposition alone.
  EXPECT_EQ(p[3]->FileName, "notes.txt");  // a text part named in Content-Disposition alone
  // A text part's name can also come from the Content-Type name parameter.
  EXPECT_EQ(p[4]->FileName, "t.csv");
  EXPECT_EQ(p[5]->FileName, "");  // nor is a message part
}

// IN and OUT stand for the inner and outer boundaries and are replaced per case; the preamble and
// epilogue must not become parts.
const char kNested[] =
    "Content-Type: multipart/mixed; boundary=\"OUT\"\r\n\r\n"
    "preamble\r\n"
    "--OUT\r\n"
    "Content-Type: multipart/alternative; boundary=\"IN\"\r\n\r\n"
    "--IN\r\n"
    "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "\xF0\xD2\xC9\xD7\xC5\xD4\r\n"
    "--IN\r\n"
    "Content-Type: text/html\r\n\r\n<b>html</b>\r\n"
    "--IN--\r\n"
    "\r\n"
    "--OUT\r\n"
    "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n"
    "--OUT--\r\n"
    "epilogue\r\n";

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

TEST(MimeParts, NestedMultipartIsOnePart) {
  // Boundaries as written, and with one a prefix of the other either way: the
  // nested part must neither swallow the parts after it nor lose its own.
  const std::pair<std::string, std::string> boundaries[] = {
      {"OUT", "IN"}, {"frontier_outer", "frontier"}, {"frontier", "frontier_inner"}};
  for (const auto& [outer, inner] : boundaries) {
    SCOPED_TRACE(outer + " / " + inner);
    // IN is parked on a byte first, so text put in for one name is never rewritten by the other
    // replacement.
    const std::string text = Replace(Replace(kNested, "IN", "\x01"), "OUT", outer);
    const auto m = Parse(Replace(text, "\x01", inner));
    // Two top-level parts: the whole alternative block and the PDF.
    ASSERT_EQ(m->PartList.size(), 2u);
    const TMimePart& alt = *m->PartList[0];
    EXPECT_EQ(alt.PrimaryCode, MP_MULTIPART);
    EXPECT_EQ(alt.Secondary, "ALTERNATIVE");
    // The nested part carries its own boundary, the inner one.
    EXPECT_EQ(alt.Boundary, inner);
    // The body is kept verbatim up to and including the inner closing delimiter; the blank line
    // before the next outer delimiter is not part of it.
    EXPECT_EQ(alt.DecodedLines, Replace("--IN\r\n"
                                        "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n"
                                        "\r\n\xF0\xD2\xC9\xD7\xC5\xD4\r\n"
                                        "--IN\r\nContent-Type: text/html\r\n\r\n<b>html</b>\r\n--IN--\r\n",
                                        "IN", inner));
    const auto first = FirstAlternative(alt);
    EXPECT_EQ(first->Secondary, "PLAIN");
    EXPECT_EQ(first->DecodedLines, std::string(kPrivetCp1251) + "\r\n");  // converted once, here
    EXPECT_EQ(m->PartList[1]->FileName, "a.pdf");
    // "QUJD" is Base64 for "ABC".
    EXPECT_EQ(m->PartList[1]->DecodedLines, "ABC");

    TMimeParts sub;
    QXStrings lines;
    SplitMessageLines(alt.DecodedLines, lines);
    // ExtractParts on the nested body with its own boundary gives both alternatives directly.
    ExtractParts(lines, alt.Boundary, sub);
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[1]->Secondary, "HTML");
  }
}

// Every leaf of a message once: nested multiparts taken apart, an
// alternative by its first form, a forwarded message read as a message (its
// header block one text leaf, its body decoded in its own charset).
TEST(MimeParts, TreeListsEveryLeafOnce) {
  const std::string message =
      "Subject: Outer\r\nContent-Type: multipart/mixed; boundary=\"A\"\r\n\r\n"
      "--A\r\n"
      "Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nplain body\r\n"
      "--B\r\nContent-Type: text/html\r\n\r\n<b>html body</b>\r\n"
      "--B--\r\n"
      "--A\r\n"
      "Content-Type: multipart/mixed; boundary=\"C\"\r\n\r\n"
      "--C\r\nContent-Type: text/plain\r\n\r\ninner text\r\n"
      "--C\r\nContent-Type: application/msword\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"deep.doc\"\r\n\r\nQUJD\r\n"
      "--C--\r\n"
      "--A\r\n"
      "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      EncodeBase64(std::string("From: boris@example.com\r\nSubject: Inner\r\n"
                               "Content-Type: multipart/mixed; boundary=\"D\"\r\n\r\n"
                               "--D\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n") +
                   EncodeBase64(kPrivetKoi8) + "\r\n--D\r\nContent-Type: text/csv\r\n"
                   "Content-Disposition: attachment; filename=\"figures.csv\"\r\n\r\n1,2\r\n--D--\r\n") +
      "\r\n--A--\r\n";
  const auto m = Parse(message);
  // The three top-level parts are the alternative block, the inner mixed block and the forwarded
  // message.
  ASSERT_EQ(m->PartList.size(), 3u);
  // Walks the parts into leaves; each leaf's Owner is the header record of the message it belongs
  // to.
  TMimeTree tree(*m);
  struct Leaf {
    std::string secondary, file_name, decoded, subject;
  };
  // Six leaves in document order: one from the alternative, two from the inner mixed part, three
  // from the forwarded message; the HTML form is not among them.
  const std::vector<Leaf> expected = {
      {"PLAIN", "", "plain body\r\n", "Outer"},
      {"PLAIN", "", "inner text\r\n", "Outer"},
      {"MSWORD", "deep.doc", "ABC", "Outer"},
      {"PLAIN", "", "From: boris@example.com\r\nSubject: Inner\r\n", "Inner"},
      {"PLAIN", "", kPrivetCp1251, "Inner"},
      {"CSV", "figures.csv", "1,2\r\n", "Inner"},
  };
  ASSERT_EQ(tree.Leaves.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TMimeLeaf& l = tree.Leaves[i];
    EXPECT_EQ(l.Part->Secondary, expected[i].secondary);
    EXPECT_EQ(l.Part->FileName, expected[i].file_name);
    EXPECT_EQ(l.Part->DecodedLines, expected[i].decoded);
    EXPECT_EQ(l.Owner->Subject, expected[i].subject);
    // Inside a mixed part only the first form is listed, so no leaf is marked.
    EXPECT_FALSE(l.LaterAlternative);
  }

  // A message whose whole body is alternative: every form is a leaf, the
  // later ones marked.
  const auto alt = Parse(
      "Content-Type: multipart/alternative; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nplain\r\n--B\r\nContent-Type: text/html\r\n\r\nhtml\r\n--B--\r\n");
  // When the whole body is alternative, every form is a leaf.
  TMimeTree alt_tree(*alt);
  ASSERT_EQ(alt_tree.Leaves.size(), 2u);
  EXPECT_FALSE(alt_tree.Leaves[0].LaterAlternative);
  EXPECT_TRUE(alt_tree.Leaves[1].LaterAlternative);

  // Nesting deeper than the bound stays one leaf, whole.
  std::string deep = "x\r\n";
  // Wraps the text from the inside out, one level per pass, with boundaries n0, n1 and so on, so
  // the last one built is the outermost.
  for (int i = 0; i < kMaxPartNesting + 4; ++i) {
    const std::string b = "n" + std::to_string(i);
    deep = "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + deep + "--" + b + "--\r\n";
  }
  const auto d = Parse(deep);
  TMimeTree deep_tree(*d);
  // Past kMaxPartNesting the walk stops and the remaining multipart is given as one leaf.
  ASSERT_EQ(deep_tree.Leaves.size(), 1u);
  EXPECT_EQ(deep_tree.Leaves[0].Part->PrimaryCode, MP_MULTIPART);
}

// A line beginning with "--b" counts as a delimiter even when more follows, so "--bc ..." opens
// the second part.
TEST(MimeParts, DelimiterIsAPrefixTest) {
  const auto m = Parse(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\n\r\none\r\n--bc not a text line\r\n\r\ntwo\r\n--b--\r\n");
  ASSERT_EQ(m->PartList.size(), 2u);
  EXPECT_EQ(m->PartList[1]->DecodedLines, "two\r\n");
}

// Blanks after "--b--" still close the list, and the delimiters after it are ignored.
TEST(MimeParts, ClosingDelimiterEndsTheList) {
  const auto m = Parse(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\n\r\none\r\n--b--  \r\n--b\r\n\r\nafter the end\r\n--b\r\n\r\nmore\r\n");
  ASSERT_EQ(m->PartList.size(), 1u);
  EXPECT_EQ(m->PartList[0]->DecodedLines, "one\r\n");
}

TEST(MimeParts, HtmlPartIsConvertedOnce) {
  const auto m = Parse(
      "Content-Type: text/html; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head>\r\n"
      "<body>\xF0\xD2\xC9\xD7\xC5\xD4</body></html>\r\n");
  // The KOI8-R body has already been converted to CP1251 by the reader.
  const std::string& html = m->PartList[0]->DecodedLines;
  EXPECT_NE(html.find(kPrivetCp1251), std::string::npos);
  // A page converter reading the part's META does not convert it again.
  QXHtmlConverter conv(html);
  conv.Convert();
  // The converter finds WINDOWS-1251 rather than the page's koi8-r, so it leaves the text as it
  // is.
  EXPECT_EQ(conv.Charset, "WINDOWS-1251");
  EXPECT_NE(conv.PlainText.find(kPrivetCp1251), std::string::npos);
  // The mail-body text shows nothing of the added tags.
  const std::string body = MailBodyToText(html, true);
  EXPECT_NE(body.find(kPrivetCp1251), std::string::npos);
  // No trace of the charset tags reaches the plain body text.
  EXPECT_EQ(body.find("1251"), std::string::npos);
}

// Damaged messages give what can be read.
TEST(MimeDamaged, MissingBoundariesAndBadData) {
  // Each case lists the DecodedLines of every part, in order.
  struct Case {
    const char* what;
    std::string message;
    QXStrings decoded;
  } const cases[] = {
      {"no final delimiter", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\none\r\n--b\r\n\r\ntwo\r\n",
       {"one\r\n", "two\r\n"}},
      {"no delimiter at all", "Content-Type: multipart/mixed; boundary=b\r\n\r\ntext\r\n", {""}},
      {"no boundary parameter", "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\none\r\n--x--\r\n",
       {"--x\r\n\r\none\r\n--x--\r\n"}},
      {"a part without a body", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
       "--b\r\nContent-Type: text/plain\r\n\r\ntwo\r\n--b--\r\n",
       {"", "two\r\n"}},
      {"bad Base64", "Content-Transfer-Encoding: base64\r\n\r\n!!@@\r\nQ\r\nQUJD====\r\n", {std::string("\0ABC\0", 5)}},
      {"nested part without its closing delimiter",
       "Content-Type: multipart/mixed; boundary=o\r\n\r\n--o\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
       "--i\r\n\r\none\r\n--i\r\n\r\ntwo\r\n--o\r\n\r\nthree\r\n--o--\r\n",
       {"--i\r\n\r\none\r\n--i\r\n\r\ntwo\r\n", "three\r\n"}},
      {"empty message", "", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = Parse(c.message);
    QXStrings decoded;
    // Collects every part's text, so a missing or extra part shows as a list difference.
    for (const auto& p : m->PartList) decoded.push_back(p->DecodedLines);
    EXPECT_EQ(decoded, c.decoded);
  }
}

TEST(MimeDamaged, HugeHeaders) {
  std::string words;
  // 60,000 encoded words, each one character; the blanks between them are dropped, giving a
  // 60,000-byte Subject.
  for (int i = 0; i < 60000; ++i) words += "=?utf-8?B?0J8=?= ";
  std::string to;
  for (int i = 0; i < 100000; ++i) to += "a@b,";
  std::string folded = "X-Long: start";
  for (int i = 0; i < 100000; ++i) folded += "\r\n continued";
  const auto m = Parse("Subject: " + words + "\r\nTo: " + to + "\r\n" + folded +
                       "\r\nContent-Type: text/plain; name=\"" + words + "x\"\r\n\r\nbody\r\n");
  // (compared as truth values: a failure must not print a megabyte)
  EXPECT_TRUE(m->Header.Subject == std::string(60000, '\xCF'));
  // A trailing comma adds no empty entry: 100,000 "a@b," give 100,000 addresses.
  EXPECT_EQ(m->Header.ToList.size(), 100000u);
  ASSERT_EQ(m->Header.CustomHeaders.size(), 2u);
  // "X-Long: start" is 13 bytes and each "\r\n continued" joins as " continued", 10 bytes: 13 +
  // 1,000,000.
  EXPECT_EQ(m->Header.CustomHeaders[0].size(), 13 + 100000 * 10u);
  // The blank before the plain "x" stays, because it sits beside plain text.
  EXPECT_TRUE(m->PartList[0]->FileName == std::string(60000, '\xCF') + " x");
  EXPECT_EQ(m->PartList[0]->DecodedLines, "body\r\n");
}

TEST(MimeDamaged, DeepNesting) {
  // 1,000 levels; and a chain in which each boundary is a prefix of the next.
  const auto numbered = [](int k) {
    char b[16];
    std::snprintf(b, sizeof b, "b%04d", k);
    return std::string(b);
  };
  // Boundary k is k x's, each a prefix of the next, which tests prefix matching against the
  // parent's delimiter.
  const auto chain = [](int k) { return std::string(k, 'x'); };
  // The unary plus turns both capture-free lambdas into plain function pointers, so they fit one
  // pair type.
  const std::pair<int, std::string (*)(int)> cases[] = {{1000, +numbered}, {60, +chain}};
  for (const auto& [depth, boundary] : cases) {
    SCOPED_TRACE(depth);
    std::string open, close;
    // For depth 2: open holds the b1 header, "--b1" and the b2 header; close becomes "--b2--" then
    // "--b1--", innermost first.
    for (int k = 1; k <= depth; ++k) {
      if (k > 1) open += "--" + boundary(k - 1) + "\r\n";
      open += "Content-Type: multipart/mixed; boundary=\"" + boundary(k) + "\"\r\n\r\n";
      close = "--" + boundary(k) + "--\r\n" + close;
    }
    const auto m = Parse(open + "--" + boundary(depth) + "\r\nContent-Type: text/plain\r\n\r\ncore\r\n" + close);
    // The whole nest is a single top-level part.
    ASSERT_EQ(m->PartList.size(), 1u);
    // Walk down through every level as a caller would.
    std::unique_ptr<TMimePart> part;
    const TMimePart* p = m->PartList[0].get();
    int levels = 1;
    // levels starts at 1 for the top part; the bound stops a walk that fails to reach a text part.
    while (p->PrimaryCode == MP_MULTIPART && levels <= depth) {
      TMimeParts sub;
      QXStrings lines;
      SplitMessageLines(p->DecodedLines, lines);
      ExtractParts(lines, p->Boundary, sub);
      ASSERT_EQ(sub.size(), 1u) << "level " << levels;
      part = std::move(sub[0]);
      p = part.get();
      ++levels;
    }
    // depth-1 steps down reach the text part, so levels ends equal to depth.
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(p->DecodedLines, "core\r\n");
  }
}

TEST(MimeDamaged, LargeMessage) {
  // 20 MB of Base64 in many parts: read in linear time.
  const std::string line = EncodeBase64(std::string(57, 'z'));
  std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int part = 0; part < 40; ++part) {
    text += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 6800; ++i) text += line + "\r\n";
  }
  text += "--b--\r\n";
  // 20u << 20 is 20 MiB; 40 parts of 6,800 lines of 78 bytes are slightly over that.
  ASSERT_GT(text.size(), 20u << 20);
  const auto m = Parse(text);
  ASSERT_EQ(m->PartList.size(), 40u);
  // 57 × 6,800 = 387,600 bytes of "z" in the last part.
  EXPECT_TRUE(m->PartList[39]->DecodedLines == std::string(57 * 6800, 'z'));
}

}  // namespace

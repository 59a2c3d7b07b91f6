// Transfer-encoding decoders, mail dates and header helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "charset/MimeDecoders.h"

using namespace mime;

namespace {

struct Case {
  std::string in, out;
};

TEST(Decoders, QuotedPrintable) {
  // Hex digits of either case decode. A trailing '=', or one followed by a single digit, is
  // dropped and the digit kept. An '=' with non-hex digits becomes a space. '=' before CRLF is a
  // soft line break, which here comes out as one space, while a plain CRLF is kept.
  const Case cases[] = {
      {"=41", "A"},
      {"a=3D\r\n", "a=\r\n"},
      {"ab=", "ab"},
      {"a=4", "a4"},
      {"=XY", " "},
      {"x=\r\ny", "x y"},
      {"=e9=C9", "\xE9\xC9"},
      {"no escapes", "no escapes"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.in), c.out) << c.in;
}

TEST(Decoders, Base64) {
  // Decoding stops at the first '=', so 'QU=D' gives only 'A'. A single leftover character yields
  // nothing, and '====' yields one zero byte.
  const Case cases[] = {
      {"QUJD", "ABC"}, {"QUI", "AB"}, {"QQ", "A"},  {"Q", ""}, {"QU=D", "A"}, {"====", std::string(1, '\0')},
      {"0JDQkQ==", "\xD0\x90\xD0\x91"},
      // An invalid character takes its place and means "no data".
      {"QU JD", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.in), c.out) << c.in;

  EXPECT_EQ(EncodeBase64("Man"), "TWFu");
  EXPECT_EQ(EncodeBase64("Ma"), "TWE=");
  EXPECT_EQ(EncodeBase64("M"), "TQ==");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // n runs 0, 37, …, 222 over prefixes of all byte values. The encoding is padded to a multiple of
  // four: 37 bytes give (39 / 3) * 4 = 52 characters.
  for (size_t n = 0; n <= all.size(); n += 37) {
    const std::string enc = EncodeBase64(all.substr(0, n));
    EXPECT_EQ(enc.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(DecodeBase64(enc), all.substr(0, n));
  }
}

TEST(Decoders, UUAndXX) {
  std::string first45;
  for (int i = 0; i < 45; ++i) first45 += static_cast<char>(i);
  // The first character gives the byte count as its code minus 32, so '#' announces 3 bytes and
  // 'M' 45, and '`' stands for zero. Surrounding spaces are ignored. begin, end and table lines
  // decode to nothing.
  const Case uu[] = {
      {"#86)C", "abc"},
      {"$86)C9```", "abcd"},
      {"  $````_P``  ", std::string("\0\0\0\xFF", 4)},
      {"M``$\"`P0%!@<(\"0H+#`T.#Q`1$A,4%187&!D:&QP='A\\@(2(C)\"4F)R@I*BLL", first45},
      {"begin 644 file.txt", ""},
      {"end", ""},
      {"table", ""},
      {"`", ""},
      {"", ""},
      {"~abc", ""},  // count character outside the alphabet
  };
  for (const auto& c : uu) EXPECT_EQ(DecodeUU(c.in), c.out) << c.in;

  // XX counts in its own alphabet, where '1' means 3 bytes, '2' means 4 and 'A' means 12, the
  // length of "Hello, world". '+' is a zero count.
  const Case xx[] = {
      {"1MK7X", "abc"},
      {"2MK7XN+++", "abcd"},
      {"AG4JgP4wg65RjQalY", "Hello, world"},
      {"begin 644 x", ""},
      {"+", ""},
  };
  for (const auto& c : xx) EXPECT_EQ(DecodeXX(c.in), c.out) << c.in;
  EXPECT_FALSE(DecodeXX("table").empty());  // only UU data has a "table" line
}

TEST(Decoders, HeaderHelpers) {
  // An unquoted value runs to the next space and keeps its ';'. The search text matches inside a
  // longer parameter name, so 'name=' finds filename=, and case is ignored. A quoted value with no
  // closing quote runs to the end.
  EXPECT_EQ(GetParameter("Content-Type: text/plain; charset=koi8-r; format=flowed", "charset="), "koi8-r;");
  EXPECT_EQ(GetParameter("Content-Disposition: attachment; filename=\"my report.doc\"", "name="), "my report.doc");
  EXPECT_EQ(GetParameter("Content-Type: text/plain; CHARSET=\"utf-8", "charset="), "utf-8");
  EXPECT_EQ(GetParameter("Content-Type: text/plain; charset=x", "charset="), "x");
  EXPECT_EQ(GetParameter("Content-Type: text/plain", "charset="), "");

  std::string t = "a, b";
  // Fetch returns the trimmed text before the delimiter and leaves the trimmed rest in t. When no
  // delimiter is left, it takes everything and empties t.
  EXPECT_EQ(Fetch(t, ","), "a");
  EXPECT_EQ(t, "b");
  EXPECT_EQ(Fetch(t, ","), "b");
  EXPECT_EQ(t, "");
  EXPECT_EQ(SeparateLeft(" key : value ", ":"), "key");
  EXPECT_EQ(SeparateRight(" key : value ", ":"), "value");
  EXPECT_EQ(SeparateRight(" no delimiter ", ":"), "no delimiter");

  // RPos gives the 1-based position of the last match, or 0 when there is none: 'ab' occurs at 1
  // and 4 in 'abcab'.
  EXPECT_EQ(RPos("ab", "abcab"), 4u);
  EXPECT_EQ(RPos("x", "abc"), 0u);
  // Replacements are not rescanned, so each of the three a's becomes aa once. An empty search
  // string leaves the text unchanged.
  EXPECT_EQ(StringReplace("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StringReplace("a-b-c", "-", ""), "abc");
  EXPECT_EQ(StringReplace("abc", "", "x"), "abc");

  // The width is a minimum: 6 needs three digits even when two are asked for, and 0 with width 0
  // still gives '0'. BinToInt stops at the first non-binary character, so '0101x11' reads only
  // 0101 = 5.
  EXPECT_EQ(IntToBin(5, 8), "00000101");
  EXPECT_EQ(IntToBin(0, 0), "0");
  EXPECT_EQ(IntToBin(6, 2), "110");
  EXPECT_EQ(BinToInt("0101x11"), 5);
  EXPECT_EQ(BinToInt(std::string(33, '1')), -1);  // 32-bit, wraps
}

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  // tzset makes the C library reread TZ, which the local-time conversions under test depend on.
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts back the earlier TZ, or removes it if there was none, so one test's zone does not reach
  // the next.
  ~ZoneScope() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// DecodeRfcDateTime yields local time, so the printed result depends on the ZoneScope in force.
// Milliseconds are dropped.
std::string MailDate(const std::string& text) {
  QXDateTime t = 0;
  if (!DecodeRfcDateTime(text, t)) return "invalid";
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(t, y, mo, d, h, mi, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

TEST(MailDates, InUtc) {
  ZoneScope zone("UTC0");
  EXPECT_EQ(TimeZoneBias(), 0);
  // In UTC each result is the stated time minus its offset: 23:30 at -0130 on 31 Dec 1999 becomes
  // 01:00 on 1 Jan 2000. '+9999' reads as 99 hours 99 minutes, or 6039 minutes, so 10:00 on 5 Nov
  // becomes 05:21 on 1 Nov. With 'dst', est gives 14:00, one hour less than plain -0500.
  const Case cases[] = {
      {"Sat, 5 Nov 2005 13:44:59 +0300", "2005-11-05 10:44:59"},
      {"Sat, 05 Nov 2005 13:44:59 +0000 (UTC)", "2005-11-05 13:44:59"},
      {"5 Nov 05 10:00:00 GMT", "2005-11-05 10:00:00"},
      {"Nov 5 2005", "2005-11-05 00:00:00"},
      {"5-Nov-2005 10:00:00 -0500", "2005-11-05 15:00:00"},
      {"Fri, 31 Dec 1999 23:30:00 -0130", "2000-01-01 01:00:00"},
      {"5 nov 99 10:00:00 est dst", "1999-11-05 14:00:00"},
      // A time without seconds (RFC 5322) keeps its hour and its day.
      {"5 Nov 2005 10:00 GMT", "2005-11-05 10:00:00"},
      {"Tue, 5 Mar 2024 13:14 +0100", "2024-03-05 12:14:00"},
      {"Tue, 5 Mar 2024 0:30 +0100", "2024-03-04 23:30:00"},
      {"5 Nov 2005 10:0:0:0 GMT", "2005-11-05 00:00:00"},      // no time of day
      {"5 Nov 2005 10: GMT", "2005-11-05 00:00:00"},
      {"5 Nov 2005 25:00:00 GMT", "2005-11-05 00:00:00"},      // no time of day
      {"5 Nov 2005 10:00:00 +03:00", "2005-11-05 07:00:00"},  // mm ":0" is no number
      // A zone far out of range still gives a date rather than no message.
      {"5 Nov 2005 10:00:00 +9999", "2005-11-01 05:21:00"},
      {"Tue, 32 Oct 2005", "invalid"},
      {"5 2005 10:00:00", "invalid"},
      {"31 Feb 2005", "invalid"},
      {"5 Nov 99999999999999999999", "invalid"},
      {"", "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(MailDate(c.in), c.out) << c.in;
}

TEST(MailDates, LocalZone) {
  {
    // '<+03>-3' is a POSIX zone three hours east of UTC, so the bias is +180 minutes and a +0300
    // date comes out unchanged.
    ZoneScope zone("<+03>-3");
    EXPECT_EQ(TimeZoneBias(), 180);
    EXPECT_EQ(MailDate("Sat, 5 Nov 2005 13:44:59 +0300"), "2005-11-05 13:44:59");
    EXPECT_EQ(MailDate("Sat, 5 Nov 2005 13:44:59 GMT"), "2005-11-05 16:44:59");
  }
  // The offset is the one in force at the date, whatever the season now.
  ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
  // July falls in daylight time (UTC-4) and December in standard time (UTC-5).
  EXPECT_EQ(MailDate("Mon, 4 Jul 2005 12:00:00 +0000"), "2005-07-04 08:00:00");
  EXPECT_EQ(MailDate("Mon, 5 Dec 2005 12:00:00 +0000"), "2005-12-05 07:00:00");
  // "-0000": the time is taken as local.
  EXPECT_EQ(MailDate("Mon, 4 Jul 2005 12:00:00 -0000"), "2005-07-04 12:00:00");
}

}  // namespace

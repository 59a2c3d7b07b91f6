/*
 * Checks the text helpers from Qxtext.h against fixed expectations: quote-aware splitting, cutting
 * a leading token or list item off a string in place, bracket extraction, unquoting, trimming to
 * word characters, repeated replacement, and conversions between moments, their date and time
 * texts and Unix seconds. Case tables are walked in loops, and each input is streamed into its
 * failure message so a failing row names itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Qxtext.h"

// Rows fix the split rules. A separator inside double quotes stays in the item, quotes kept.
// Blanks after a separator are dropped (" d" gives "d"). An empty item between separators is kept,
// but the empty piece after a final separator is not ("a,b," gives two items). A separator may be
// several characters long.
TEST(Text, SplitQuoted) {
  struct Case {
    const char* text;
    const char* sep;
    std::vector<std::string> items;
  } cases[] = {
      {"a,\"b,c\", d", ",", {"a", "\"b,c\"", "d"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"a,,", ",", {"a", ""}},
      {"a,b,", ",", {"a", "b"}},
      {"a,b", ",", {"a", "b"}},
      {"", ",", {}},
      {"a,\"b,c", ",", {"a", "\"b,c,"}},  // unbalanced quote: the rest is one item
      {"x AND y AND z", " AND ", {"x", "y", "z"}},
  };
  for (const auto& c : cases) {
    // The list starts non-empty, so every row also shows SplitQuoted clears it before filling;
    // empty text leaves it empty.
    QXStrings list{"stale"};
    SplitQuoted(c.text, list, c.sep);
    EXPECT_EQ(list, c.items) << c.text;
  }
}

// Without the separator the whole text is returned and the source is emptied; with it, the source
// keeps what follows the first separator.
TEST(Text, CutTokenAndListItems) {
  std::string t = "abc";
  EXPECT_EQ(CutToken(t, ":"), "abc");
  EXPECT_EQ(t, "");
  std::string long_text(1500, 'x');
  std::string rest = long_text;
  // The 1500-character text comes back whole, so no length cap applies to the cut.
  EXPECT_EQ(CutToken(rest, ":"), long_text);  // never cut at 1000
  t = "k:v:w";
  EXPECT_EQ(CutToken(t, ":"), "k");
  EXPECT_EQ(t, "v:w");

  // The comma inside the double brackets does not end the item; only the comma after "]]" does.
  t = "NAME:[[x,y]],SIZE:3";
  EXPECT_EQ(CutListItem(t), "NAME:[[x,y]]");
  EXPECT_EQ(t, "SIZE:3");
  // After a leading comma the whole rest comes back as one item and the source is emptied.
  t = ",b,c";
  EXPECT_EQ(CutListItem(t), "b,c");
  EXPECT_EQ(t, "");
  t = "\"a,b\",c";
  EXPECT_EQ(CutListItem(t), "\"a,b\"");
  EXPECT_EQ(t, "c");
  t = "z";
  EXPECT_EQ(CutListItem(t), "z");
  EXPECT_EQ(t, "");
}

TEST(Text, BracketsQuotesWordChars) {
  // Nesting is followed to the matching outer close, and a pair inside double quotes is skipped
  // (next row gives "y").
  EXPECT_EQ(ExtractBracketed("a [b [c] d] e", '[', ']'), "b [c] d");
  EXPECT_EQ(ExtractBracketed("\"[x]\" [y]", '[', ']'), "y");
  // An unmatched opening bracket yields empty text; a stray closing one before the opening is
  // ignored.
  EXPECT_EQ(ExtractBracketed("(a", '(', ')'), "");
  EXPECT_EQ(ExtractBracketed("] (a)", '(', ')'), "a");
  EXPECT_EQ(UnquoteText("   "), "");
  EXPECT_EQ(UnquoteText("\""), "");
  EXPECT_EQ(UnquoteText("  \"abc\"  "), "abc");
  struct {
    const char* in;
    const char* out;
  } words[] = {{"--ab--", "ab"}, {"--a", "--a"}, {"a--", "a--"}, {"-x-", "x-"}, {"..\xC0\xE1..", "\xC0\xE1"}, {"--", "--"}};
  for (auto& w : words) EXPECT_EQ(TrimToWordChars(w.in), w.out) << w.in;
  // Four blanks collapse to one, so replacing goes on over its own output, yet a replacement that
  // contains the pattern still finishes.
  EXPECT_EQ(ReplaceAll("a    b  c", "  ", " "), "a b c");
  EXPECT_EQ(ReplaceAll("xax", "a", "aa"), "xaax");  // would never end if searched from the start
  EXPECT_EQ(RemoveAll("a-b-c", "-"), "abc");
}

// Milliseconds are dropped from the texts; the date is zero-padded with points and the hour has no
// leading zero.
TEST(Text, DateTimeTextsAreExactInverses) {
  QX_FILEDATETIME rec;
  MakeFileDateTime(rec, EncodeDateTime(2004, 3, 7, 9, 5, 3, 250));
  EXPECT_EQ(rec.Date, "2004.03.07");
  EXPECT_EQ(rec.Time, "9:05:03");

  struct Case {
    const char* text;
    bool changes;
    QXDateTime expect;
  } cases[] = {
      {"2004.03.07 9:05:03", true, EncodeDateTime(2004, 3, 7, 9, 5, 3)},
      {"2004.3.7", true, EncodeDateTime(2004, 3, 7)},
      {"04.3.7", false, 0},
      {"2004.13.07", false, 0},
      {"2004.02.30", false, 0},
      {"2004.03.07 bad", true, EncodeDateTime(2004, 3, 7)},
      {"1899.12.29 6:00:00", true, -1.25},
  };
  for (const auto& c : cases) {
    // The target is preset so rows that fail to parse (two-digit year, month 13, February 30)
    // prove TextToDateTime leaves it untouched. Trailing junk after a valid date still sets the
    // date. Before day zero the time fraction runs away from zero: one day back plus 6:00 gives -1
    // - 0.25 = -1.25.
    QXDateTime m = 12345.5;
    TextToDateTime(c.text, m);
    if (c.changes) EXPECT_NEAR(m, c.expect, 1e-9) << c.text;
    else EXPECT_EQ(m, 12345.5) << c.text;
  }
  // The text a moment is shown as: the date alone at midnight, the time
  // alone without a date, and what it shows reads back.
  const struct {
    QXDateTime moment;
    const char* text;
  } shown[] = {
      {EncodeDateTime(2004, 3, 7, 9, 5, 3), "2004.03.07 9:05:03"},
      {EncodeDateTime(2004, 3, 7), "2004.03.07"},
      {EncodeDateTime(2004, 3, 7, 0, 0, 1), "2004.03.07 0:00:01"},
      {0, "0:00:00"},
      {0.5, "12:00:00"},
  };
  for (const auto& c : shown) {
    EXPECT_EQ(DateTimeText(c.moment), c.text);
    QXDateTime back = 0;
    TextToDateTime(c.text, back);
    // Moments below 1 show only a time, which reads back without its date, so only dated moments
    // are compared.
    if (c.moment >= 1) {
      EXPECT_NEAR(back, c.moment, 1e-8) << c.text;
    }
  }
  // Every second of a day, and dates across centuries, read back as written.
  for (int s = 0; s < 86400; s += 37) {
    // Steps of 37 s spread dates over 40 years. For example, s = 3700 gives 2019.05.05 1:01:40
    // (3700 % 40 = 20, % 12 = 4, % 28 = 4).
    const QXDateTime dt = EncodeDateTime(1999 + s % 40, 1 + s % 12, 1 + s % 28, s / 3600, s / 60 % 60, s % 60);
    MakeFileDateTime(rec, dt);
    QXDateTime back = 0;
    TextToDateTime(rec.Date + " " + rec.Time, back);
    ASSERT_NEAR(back, dt, 1e-8) << rec.Date << " " << rec.Time;
  }
}

TEST(Text, UnixTimesConvert) {
  // Unix second 0 maps to day 25569; later seconds round-trip exactly with either flag value.
  EXPECT_NEAR(UnixToDateTime(0, false), 25569.0, 1e-9);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000, false), false), 1700000000);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000, true), true), 1700000000);
}

#include <gtest/gtest.h>

#include "platform/cp1251.h"

using namespace plat;

TEST(Cp1251, CaseMapsCoverCyrillicAndLatin) {
  struct Case {
    const char* lower;
    const char* upper;
  } cases[] = {
      {"abcxyz", "ABCXYZ"},
      {"\xE0\xE1\xFF", "\xC0\xC1\xDF"},      // а б я
      {"\xB8\xBA\xBF\xB3\xA2", "\xA8\xAA\xAF\xB2\xA1"},  // ё є ї і ў
      {"123 -_", "123 -_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCase(c.lower), c.upper) << c.lower;
    EXPECT_EQ(LowerCase(c.upper), c.lower) << c.upper;
  }
}

TEST(Cp1251, CompareIgnoresCaseAndSortsCyrillicAfterLatin) {
  EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_EQ(CompareNoCase("\xEF\xF0\xE8\xE2\xE5\xF2", "\xCF\xD0\xC8\xC2\xC5\xD2"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_LT(CompareNoCase("ab", "abc"), 0);
  EXPECT_LT(CompareNoCase("zebra", "\xE0"), 0);   // Latin before Cyrillic
  EXPECT_LT(CompareNoCase("\xE5", "\xB8"), 0);    // е before ё
  EXPECT_LT(CompareNoCase("\xB8", "\xE6"), 0);    // ё before ж
  EXPECT_LT(CompareNoCase("9", "a"), 0);
  EXPECT_NE(CompareSort("abc", "ABC"), 0);        // total order for lists
}

TEST(Cp1251, Utf8RoundTripAndStandIns) {
  const std::string utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
  EXPECT_EQ(Utf8ToCp1251(utf8), "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), utf8);
  // Chinese characters and malformed bytes become stand-ins, one per character.
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD\xE6\x96\x87z"), "a??z");
  EXPECT_EQ(Utf8ToCp1251("a\xFF\xC0z"), "a??z");
  EXPECT_EQ(Utf8ToCp1251("\xE2\x82\xAC"), "\x88");  // euro sign
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << b;
  }
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_FALSE(IsValidUtf8("\xCF\xF0"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
}

// Number-format masks: which masks format dates and times, the sections a
// mask is split into, the elements of date, time and AM/PM masks, and the
// length limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/ExcelMask.h"

namespace {

// Gives the element kinds of one section in order. An absent section and a section without
// elements both give an empty list.
std::vector<TMaskEntity> Kinds(const TExcelMask& m, int section) {
  std::vector<TMaskEntity> out;
  if (const TFormatData* s = m.Section(section))
    for (const auto& e : s->Elements) out.push_back(e.Kind);
  return out;
}

TEST(ExcelMask, DateMasksAreToldFromNumberMasks) {
  // Date letters count only in lower case, outside quotes and in section 0. A colour in square
  // brackets does not stop a mask from being a date.
  const struct {
    const char* mask;
    bool date;
  } cases[] = {
      {"d-mmm-yy", true},
      {"m/d/yy", true},
      {"[h]:mm:ss", true},
      {"[mm]:ss", true},
      {"[ss]", true},
      {"mm:ss", true},
      {"mm:ss.0", true},  // the decimal point comes before the digit placeholder
      {"h:mm AM/PM", true},
      {"yyyy\\-mm\\-dd", true},
      {"0.00", false},
      {"#,##0", false},
      {"General", false},
      {"yy 0", false},          // a digit placeholder before any decimal point
      {"DD/MM/YYYY", false},    // upper-case letters are literals
      {"\"d\"0", false},        // quoted text is no date letter
      {"[Red]0.00", false},
      {"0;[h]:mm", false},      // only section 0 counts
      {"", false},
      {"[Blue]d-m", true},
      {"\"TRUE\";\"TRUE\";\"FALSE\"", false},
  };
  // A fresh mask for each case, so no section of an earlier mask lingers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    TExcelMask m;
    // Every mask here is accepted, and Mask() hands back the text exactly as set.
    ASSERT_TRUE(m.SetMask(c.mask));
    EXPECT_EQ(m.IsDateTime(), c.date);
    EXPECT_EQ(m.Mask(), c.mask);
  }
}

// A semicolon inside double quotes does not split a section; an empty section is kept as a null
// slot, so later sections keep their place.
TEST(ExcelMask, SectionsSplitAtSemicolonsOutsideQuotes) {
  TExcelMask m;
  ASSERT_TRUE(m.SetMask("0;-0;;x"));
  EXPECT_NE(m.Section(0), nullptr);
  EXPECT_NE(m.Section(1), nullptr);
  EXPECT_EQ(m.Section(2), nullptr);  // the empty section leaves its slot empty
  ASSERT_NE(m.Section(3), nullptr);
  EXPECT_EQ(Kinds(m, 3), std::vector<TMaskEntity>{meLitteral});

  ASSERT_TRUE(m.SetMask("#,##0;[Red]-#,##0"));
  ASSERT_NE(m.Section(1), nullptr);
  EXPECT_EQ(m.Section(2), nullptr);
  EXPECT_EQ(Kinds(m, 1), (std::vector<TMaskEntity>{meLitteral, meFirstDigitPlace, mePlace, mePlace, mePlace, meZero}));
  EXPECT_TRUE(m.Section(1)->Has(mfThousand));

  ASSERT_TRUE(m.SetMask("\"a;b\"0;1;2;3;4;5"));  // at most four sections
  ASSERT_NE(m.Section(0), nullptr);
  EXPECT_EQ(m.Section(0)->Elements[0].Kind, meString);
  EXPECT_EQ(m.Section(0)->Elements[0].Text, "a;b");
  EXPECT_EQ(Kinds(m, 3), std::vector<TMaskEntity>{meLitteral});  // "3" is a literal

  ASSERT_TRUE(m.SetMask("0;0;0"));
  ASSERT_NE(m.Section(2), nullptr);
  // The three sections have identical text, so mfZero depends only on the section's place.
  EXPECT_TRUE(m.Section(2)->Has(mfZero));
  EXPECT_FALSE(m.Section(0)->Has(mfZero));

  ASSERT_TRUE(m.SetMask("0"));  // a new mask replaces every section
  EXPECT_EQ(m.Section(1), nullptr);
  EXPECT_EQ(m.Section(2), nullptr);
}

TEST(ExcelMask, ElementsOfDateTimeAndNumberMasks) {
  // Upper-case "A/P" is not recognised: its three characters stay literals and the hour is a plain
  // hour. "a/p", "am/pm" and "AM/PM" make it an AM/PM hour. Both "y" and "yy" give a two-digit
  // year, and "yyy" gives four digits.
  const struct {
    const char* mask;
    std::vector<TMaskEntity> kinds;
  } cases[] = {
      {"h:mm AM/PM", {meHourDig1AmPm, meLitteral, meMinuteDig2, meLitteral, meStrAmPmUpp}},
      {"hh:mm am/pm", {meHourDig2AmPm, meLitteral, meMinuteDig2, meLitteral, meStrAmPmLow}},
      {"h a/p", {meHourDig1AmPm, meLitteral, meStrap}},
      {"h:mm A/P", {meHourDig1, meLitteral, meMinuteDig2, meLitteral, meLitteral, meLitteral, meLitteral}},
      {"mm:ss", {meMinuteDig2, meLitteral, meSecondDig2}},
      {"m:s", {meMinuteDig1, meLitteral, meSecondDig1}},
      {"[h]:mm:ss", {meHourElapsed, meLitteral, meMinuteDig2, meLitteral, meSecondDig2}},
      {"d dd ddd dddd", {meDayDig1, meLitteral, meDayDig2, meLitteral, meDayShort, meLitteral, meDayName}},
      {"m mm mmm mmmm mmmmm",
       {meMonthDig1, meLitteral, meMonthDig2, meLitteral, meMonthShort, meLitteral, meMonthName, meLitteral,
        meMonthChar}},
      {"y yy yyy", {meYear2, meLitteral, meYear2, meLitteral, meYear4}},
      {"0.0%", {meFirstDigitPlace, meZero, meDecimalPos, meZero, mePercentPos}},
      {"?_)*-\\x", {meFirstDigitPlace, meSpace, meLitteral, meLitteral, meLitteral}},
      {"\"open", {}},  // no closing quote: the scan ends
      {"[Red", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    TExcelMask m;
    ASSERT_TRUE(m.SetMask(c.mask));
    EXPECT_EQ(Kinds(m, 0), c.kinds);
  }
  TExcelMask m;
  // The section's flags record the thousands separator, decimals and percent sign found in the
  // mask.
  ASSERT_TRUE(m.SetMask("#,##0.00%"));
  const TFormatData* s = m.Section(0);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Has(mfThousand) && s->Has(mfDecimals) && s->Has(mfPercent));
  EXPECT_FALSE(s->Has(mfIsDateTime) || s->Has(mfScientific));
}

TEST(ExcelMask, TextsOf256CharactersOrMoreAreRefused) {
  TExcelMask m;
  // 255 characters is the longest mask accepted. A success leaves Error() empty; a refusal leaves
  // the message there.
  EXPECT_TRUE(m.SetMask(std::string(255, '0')));
  EXPECT_TRUE(m.Error().empty());
  EXPECT_FALSE(m.SetMask(std::string(256, '0')));
  EXPECT_EQ(m.Error(), "Format string more than 255 characthers");
}

}  // namespace

// TExcelMask: one number-format text of a workbook (0.00, #,##0, d-mmm-yy,
// [h]:mm:ss ...) parsed into up to four sections of format elements. The
// workbook reader asks it whether the mask formats dates and times.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TMaskEntity : uint8_t {
  meNone,
  meLitteral,
  meString,
  mePlace,  // #
  meSpace,  // ?
  meZero,   // 0
  meYear2,
  meYear4,
  meMonthDig1,
  meMonthDig2,
  meMonthShort,
  meMonthName,
  meMonthChar,
  meDayDig1,
  meDayDig2,
  meDayShort,
  meDayName,
  meHourDig1,
  meHourDig2,
  meHourDig1AmPm,
  meHourDig2AmPm,
  meHourElapsed,
  meMinuteDig1,
  meMinuteDig2,
  meMinuteElapsed,
  meSecondDig1,
  meSecondDig2,
  meSecondElapsed,
  meStrAmPmUpp,
  meStrAmPmLow,
  meStrap,
  meDecimalPos,
  mePercentPos,
  meFirstDigitPlace,
};

enum TMaskFlag : uint8_t { mfThousand, mfDecimals, mfPercent, mfIsDateTime, mfZero, mfScientific };

// One element: meLitteral carries one character, meString a text.
struct TMaskElement {
  TMaskEntity Kind = meNone;
  std::string Text;
};

// One section of a mask.
struct TFormatData {
  std::vector<TMaskElement> Elements;
  unsigned Flags = 0;
  bool Has(TMaskFlag f) const { return (Flags >> f) & 1u; }
  void Set(TMaskFlag f) { Flags |= 1u << f; }
  void Clear(TMaskFlag f) { Flags &= ~(1u << f); }
};

class TExcelMask {
 public:
  // Replaces the text and all sections. A text of 256 characters or more is
  // refused: false, and Error() says why.
  bool SetMask(std::string_view text);
  // Whether section 0 formats dates or times (false without a section 0).
  bool IsDateTime() const;
  void ClearData();
  // Section n (0 to 3) made from text.
  void AddMask(int n, std::string_view text);

  const std::string& Mask() const { return mask_; }
  // Section n (0 positive and default, 1 negative, 2 zero, 3 text), or null.
  const TFormatData* Section(int n) const;
  const std::string& Error() const { return error_; }

 private:
  std::string mask_;
  std::array<std::unique_ptr<TFormatData>, 4> sections_;
  std::string error_;
};

#include "DataSources/QXExcel/reader/ExcelMask.h"

#include <cstddef>

namespace {

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Length of the run of c starting at i.
size_t RunLength(std::string_view s, size_t i, char c) {
  size_t n = 0;
  while (i + n < s.size() && s[i + n] == c) ++n;
  return n;
}

bool IsHour(TMaskEntity e) { return e == meHourDig1 || e == meHourDig2; }

// The parse of one section's text into its elements and flags, step by step.
class SectionParser {
 public:
  SectionParser(TFormatData& sec, std::string_view text) : sec_(sec), el_(sec.Elements), text_(text) {}

  // Every element of the text; false when a quote or a bracket is not
  // closed, which ends the section with the elements read before it.
  bool Elements() {
    while (i_ < text_.size())
      if (!Step()) return false;
    return true;
  }
  // A digit placeholder before any decimal point makes a number section,
  // whatever date letters it holds.
  void MarkFirstDigitPlace();

 private:
  bool Step();
  bool Quoted();
  bool Bracketed();
  void NumberPart(char c);
  void DateRun(char c);
  void Other(char c);

  void Add(TMaskEntity k, std::string t = std::string()) { el_.push_back(TMaskElement{k, std::move(t)}); }
  void AddDate(TMaskEntity k) {
    Add(k);
    last_dt_ = static_cast<ptrdiff_t>(el_.size()) - 1;
    sec_.Set(mfIsDateTime);
  }
  TMaskEntity LastDateKind() const { return last_dt_ >= 0 ? el_[static_cast<size_t>(last_dt_)].Kind : meNone; }

  TFormatData& sec_;
  std::vector<TMaskElement>& el_;
  const std::string_view text_;
  size_t i_ = 0;
  // The element added by the last run of d, y, h, m or s.
  ptrdiff_t last_dt_ = -1;
};

// One element (or none) from the text at i_.
bool SectionParser::Step() {
  const char c = text_[i_];
  switch (c) {
    case '"':
      return Quoted();
    case '[':
      return Bracketed();
    case '\\':
      if (i_ + 1 < text_.size()) Add(meLitteral, std::string(1, text_[i_ + 1]));
      i_ += 2;
      return true;
    case '_':
      Add(meLitteral, " ");
      i_ += 2;
      return true;
    case '*':
      ++i_;
      return true;
    case '#':
    case '0':
    case '?':
    case '.':
    case ',':
    case '%':
      NumberPart(c);
      ++i_;
      return true;
    case 'd':
    case 'y':
    case 'h':
    case 'm':
    case 's':
      DateRun(c);
      return true;
    default:
      Other(c);
      return true;
  }
}

bool SectionParser::Quoted() {
  const size_t close = text_.find('"', i_ + 1);
  if (close == std::string_view::npos) return false;
  Add(meString, std::string(text_.substr(i_ + 1, close - i_ - 1)));
  i_ = close + 1;
  return true;
}

// [h], [mm], [ss]: elapsed time; anything else in brackets (colours,
// conditions) is left out.
bool SectionParser::Bracketed() {
  const size_t close = text_.find(']', i_ + 1);
  if (close == std::string_view::npos) return false;
  const std::string inner = Upper(text_.substr(i_ + 1, close - i_ - 1));
  if (inner == "H" || inner == "HH") Add(meHourElapsed);
  else if (inner == "M" || inner == "MM") Add(meMinuteElapsed);
  else if (inner == "S" || inner == "SS") Add(meSecondElapsed);
  if (!el_.empty()) {
    const TMaskEntity k = el_.back().Kind;
    if (k == meHourElapsed || k == meMinuteElapsed || k == meSecondElapsed) sec_.Set(mfIsDateTime);
  }
  i_ = close + 1;
  return true;
}

void SectionParser::NumberPart(char c) {
  switch (c) {
    case '#':
      Add(mePlace);
      break;
    case '0':
      Add(meZero);
      break;
    case '?':
      Add(meSpace);
      break;
    case '.':
      Add(meDecimalPos);
      sec_.Set(mfDecimals);
      break;
    case ',':
      sec_.Set(mfThousand);
      break;
    default:  // '%'
      Add(mePercentPos);
      sec_.Set(mfPercent);
      break;
  }
}

// A run of one date or time letter: its length picks the element; "m" is
// minutes after hours (or before seconds), else months.
void SectionParser::DateRun(char c) {
  const size_t run = RunLength(text_, i_, c);
  switch (c) {
    case 'd':
      AddDate(run == 1 ? meDayDig1 : run == 2 ? meDayDig2 : run == 3 ? meDayShort : meDayName);
      break;
    case 'y':
      AddDate(run <= 2 ? meYear2 : meYear4);
      break;
    case 'h':
      AddDate(run == 1 ? meHourDig1 : meHourDig2);
      break;
    case 'm':
      if (IsHour(LastDateKind())) AddDate(run == 1 ? meMinuteDig1 : meMinuteDig2);
      else
        AddDate(run == 1   ? meMonthDig1
                : run == 2 ? meMonthDig2
                : run == 3 ? meMonthShort
                : run == 4 ? meMonthName
                           : meMonthChar);
      break;
    default:  // 's'
      if (last_dt_ >= 0) {
        TMaskEntity& k = el_[static_cast<size_t>(last_dt_)].Kind;
        if (k == meMonthDig1) k = meMinuteDig1;
        else if (k == meMonthDig2) k = meMinuteDig2;
      }
      AddDate(run == 1 ? meSecondDig1 : meSecondDig2);
      break;
  }
  i_ += run;
}

// a/p, am/pm, AM/PM (which make the hour before them a 12-hour one), or a
// literal character.
void SectionParser::Other(char c) {
  TMaskEntity k = meLitteral;
  size_t skip = 0;
  if (c == 'a' || c == 'A') {
    const std::string_view rest = text_.substr(i_);
    if (rest.substr(0, 3) == "a/p") {
      k = meStrap;
      skip = 2;
    } else if (rest.substr(0, 5) == "am/pm") {
      k = meStrAmPmLow;
      skip = 4;
    } else if (rest.substr(0, 5) == "AM/PM") {
      k = meStrAmPmUpp;
      skip = 4;
    }
  }
  if (k == meLitteral) {
    Add(meLitteral, std::string(1, c));
  } else {
    Add(k);
    for (size_t j = el_.size() - 1; j-- > 0;) {
      if (el_[j].Kind == meHourDig1) el_[j].Kind = meHourDig1AmPm;
      else if (el_[j].Kind == meHourDig2) el_[j].Kind = meHourDig2AmPm;
      else continue;
      break;
    }
  }
  i_ += 1 + skip;
}

void SectionParser::MarkFirstDigitPlace() {
  for (size_t j = 0; j < el_.size(); ++j) {
    const TMaskEntity k = el_[j].Kind;
    if (k == mePlace || k == meSpace || k == meZero || k == meDecimalPos) {
      el_.insert(el_.begin() + static_cast<ptrdiff_t>(j), TMaskElement{meFirstDigitPlace, {}});
      if (k != meDecimalPos) sec_.Clear(mfIsDateTime);
      break;
    }
  }
}


}  // namespace

bool TExcelMask::SetMask(std::string_view text) {
  if (text.size() >= 256) {
    error_ = "Format string more than 255 characthers";
    return false;
  }
  error_.clear();
  mask_.assign(text);
  ClearData();
  // Sections end at each ";" outside double quotes; a fourth ";" ends the
  // last section and drops the rest.
  int n = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (text[i] == ';' && !quoted)) {
      if (i > start) AddMask(n, text.substr(start, i - start));
      start = i + 1;
      if (++n == 4) break;
    }
  }
  return true;
}

bool TExcelMask::IsDateTime() const { return sections_[0] && sections_[0]->Has(mfIsDateTime); }

void TExcelMask::ClearData() {
  for (auto& s : sections_) s.reset();
}

const TFormatData* TExcelMask::Section(int n) const {
  return n >= 0 && n < 4 ? sections_[static_cast<size_t>(n)].get() : nullptr;
}

void TExcelMask::AddMask(int n, std::string_view text) {
  if (n < 0 || n > 3) return;
  auto& slot = sections_[static_cast<size_t>(n)];
  slot = std::make_unique<TFormatData>();
  if (n == 2) slot->Set(mfZero);
  SectionParser parser(*slot, text);
  if (parser.Elements()) parser.MarkFirstDigitPlace();
}

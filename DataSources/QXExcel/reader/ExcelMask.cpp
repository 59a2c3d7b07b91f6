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

void TExcelMask::AddEntity(int n, TMaskEntity kind, std::string text) {
  if (n < 0 || n > 3 || !sections_[static_cast<size_t>(n)]) return;
  sections_[static_cast<size_t>(n)]->Elements.push_back(TMaskElement{kind, std::move(text)});
}

void TExcelMask::AddMask(int n, std::string_view text) {
  if (n < 0 || n > 3) return;
  auto& slot = sections_[static_cast<size_t>(n)];
  slot = std::make_unique<TFormatData>();
  TFormatData& sec = *slot;
  if (n == 2) sec.Set(mfZero);
  auto& el = sec.Elements;
  // The element added by the last run of d, y, h, m or s.
  ptrdiff_t last_dt = -1;
  const auto add = [&](TMaskEntity k, std::string t = std::string()) { el.push_back(TMaskElement{k, std::move(t)}); };
  const auto add_dt = [&](TMaskEntity k) {
    add(k);
    last_dt = static_cast<ptrdiff_t>(el.size()) - 1;
    sec.Set(mfIsDateTime);
  };
  const auto last_dt_kind = [&] { return last_dt >= 0 ? el[static_cast<size_t>(last_dt)].Kind : meNone; };

  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    switch (c) {
      case '"': {
        const size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) return;
        add(meString, std::string(text.substr(i + 1, close - i - 1)));
        i = close + 1;
        continue;
      }
      case '\\':
        if (i + 1 < text.size()) add(meLitteral, std::string(1, text[i + 1]));
        i += 2;
        continue;
      case '_':
        add(meLitteral, " ");
        i += 2;
        continue;
      case '*':
        ++i;
        continue;
      case '[': {
        const size_t close = text.find(']', i + 1);
        if (close == std::string_view::npos) return;
        const std::string inner = Upper(text.substr(i + 1, close - i - 1));
        if (inner == "H" || inner == "HH") add(meHourElapsed);
        else if (inner == "M" || inner == "MM") add(meMinuteElapsed);
        else if (inner == "S" || inner == "SS") add(meSecondElapsed);
        if (!el.empty()) {
          const TMaskEntity k = el.back().Kind;
          if (k == meHourElapsed || k == meMinuteElapsed || k == meSecondElapsed) sec.Set(mfIsDateTime);
        }
        i = close + 1;
        continue;
      }
      case '#':
        add(mePlace);
        break;
      case '0':
        add(meZero);
        break;
      case '?':
        add(meSpace);
        break;
      case '.':
        add(meDecimalPos);
        sec.Set(mfDecimals);
        break;
      case ',':
        sec.Set(mfThousand);
        break;
      case '%':
        add(mePercentPos);
        sec.Set(mfPercent);
        break;
      case 'd': {
        const size_t run = RunLength(text, i, 'd');
        add_dt(run == 1 ? meDayDig1 : run == 2 ? meDayDig2 : run == 3 ? meDayShort : meDayName);
        i += run;
        continue;
      }
      case 'y': {
        const size_t run = RunLength(text, i, 'y');
        add_dt(run <= 2 ? meYear2 : meYear4);
        i += run;
        continue;
      }
      case 'h': {
        const size_t run = RunLength(text, i, 'h');
        add_dt(run == 1 ? meHourDig1 : meHourDig2);
        i += run;
        continue;
      }
      case 'm': {
        const size_t run = RunLength(text, i, 'm');
        if (IsHour(last_dt_kind())) add_dt(run == 1 ? meMinuteDig1 : meMinuteDig2);
        else
          add_dt(run == 1   ? meMonthDig1
                 : run == 2 ? meMonthDig2
                 : run == 3 ? meMonthShort
                 : run == 4 ? meMonthName
                            : meMonthChar);
        i += run;
        continue;
      }
      case 's': {
        const size_t run = RunLength(text, i, 's');
        if (last_dt >= 0) {
          TMaskEntity& k = el[static_cast<size_t>(last_dt)].Kind;
          if (k == meMonthDig1) k = meMinuteDig1;
          else if (k == meMonthDig2) k = meMinuteDig2;
        }
        add_dt(run == 1 ? meSecondDig1 : meSecondDig2);
        i += run;
        continue;
      }
      default: {
        TMaskEntity k = meLitteral;
        size_t skip = 0;
        if (c == 'a' || c == 'A') {
          const std::string_view rest = text.substr(i);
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
          add(meLitteral, std::string(1, c));
        } else {
          add(k);
          for (size_t j = el.size() - 1; j-- > 0;) {
            if (el[j].Kind == meHourDig1) el[j].Kind = meHourDig1AmPm;
            else if (el[j].Kind == meHourDig2) el[j].Kind = meHourDig2AmPm;
            else continue;
            break;
          }
        }
        i += 1 + skip;
        continue;
      }
    }
    ++i;
  }

  // A digit placeholder before any decimal point makes a number section,
  // whatever date letters it holds.
  for (size_t j = 0; j < el.size(); ++j) {
    const TMaskEntity k = el[j].Kind;
    if (k == mePlace || k == meSpace || k == meZero || k == meDecimalPos) {
      el.insert(el.begin() + static_cast<ptrdiff_t>(j), TMaskElement{meFirstDigitPlace, {}});
      if (k != meDecimalPos) sec.Clear(mfIsDateTime);
      break;
    }
  }
}

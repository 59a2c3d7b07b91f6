/*
 * Text and date helpers: trimming, quote-aware splitting and cutting of lists (list items and
 * brackets also step over the first [[ ... ]] block), replacement, line endings, integer parsing,
 * and conversions between QXDateTime, calendar fields, Unix time and "Y.MM.DD H:MM:SS" text. A
 * QXDateTime counts days from 1899-12-30 with the time of day as its fraction; the calendar
 * arithmetic counts days from 1970-01-01 and kEpochOffset links the two. Parsers report failure
 * through a bool, a default value, or by leaving their output as it was.
 */
#include "core/Qxtext.h"

#include <cmath>
#include <cstdio>

namespace {
// Every byte up to 32 is blank, control characters included; bytes above 127 are not.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string TrimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeftText(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlank(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRightText(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

void SplitQuoted(std::string_view text_in, QXStrings& list, std::string_view sep) {
  list.clear();
  if (text_in.empty()) return;
  if (sep.empty()) {
    list.push_back(TrimText(text_in));
    return;
  }
  std::string text(text_in);
  // The appended separator ends the last item like the others; a double quote toggles quoting and
  // quotes stay in the items. e.g. 'a, "b,c" ,d' split by "," gives a, "b,c" and d.
  text.append(sep);
  size_t start = 0;  // the consumed prefix is skipped instead of erased
  while (start < text.size()) {
    bool quoted = false;
    size_t p = text.size();
    for (size_t i = start; i < text.size(); ++i) {
      if (text[i] == '"') quoted = !quoted;
      if (!quoted && text.compare(i, sep.size(), sep) == 0) {
        p = i;
        break;
      }
    }
    list.push_back(TrimText(std::string_view(text).substr(start, p - start)));
    start = p + sep.size();
    // Stops when only the appended separator is left, so "a," gives the single item a.
    if (start >= text.size() || text.size() - start <= sep.size()) break;
  }
}

std::string CutToken(std::string& text, std::string_view sep) {
  // An empty or absent separator hands back the whole text and leaves text empty; e.g. "DOC.NAME"
  // with "." gives "DOC" and leaves "NAME".
  const size_t k = sep.empty() ? std::string::npos : text.find(sep);
  if (k == std::string::npos) {
    std::string all;
    all.swap(text);
    return all;
  }
  std::string head = text.substr(0, k);
  text.erase(0, k + sep.size());
  return head;
}

namespace {
// Zero-based bounds of the first "[[" ... "]]" block: index i is inside when
// s < i <= t with s and t the indexes of the two markers' first characters.
struct Block {
  bool has = false;
  size_t s = 0, t = 0;
  explicit Block(std::string_view text) {
    const size_t a = text.find("[["), b = text.find("]]");
    if (a != std::string_view::npos && b != std::string_view::npos) {
      has = true;
      s = a;
      t = b;
    }
  }
  bool Inside(size_t i) const { return has && s < i && i <= t; }
};
}  // namespace

std::string CutListItem(std::string& text) {
  const Block blk(text);
  bool quoted = false;
  std::string item;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool inside = blk.Inside(i);
    if (text[i] == '"' && !inside) quoted = !quoted;
    // Commas inside quotes or the [[ ... ]] block do not split.
    if (text[i] == ',' && !inside && !quoted) {
      item = TrimText(std::string_view(text).substr(0, i));
      text.erase(0, i + 1);
      break;
    }
  }
  // With no splitting comma, or a head that trims to nothing, the whole rest comes back untrimmed
  // and text is emptied; ",b" gives "b".
  if (item.empty()) {
    item.swap(text);
    text.clear();
  }
  return item;
}

std::string ExtractBracketed(std::string_view text, char open, char close) {
  const Block blk(text);
  bool quoted = false;
  long depth = 0;
  size_t start = std::string_view::npos, end = std::string_view::npos;
  for (size_t i = 0; i < text.size() && end == std::string_view::npos; ++i) {
    if (blk.Inside(i)) continue;
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    // Depth counts nested pairs, so the close that brings it back to 0 ends the search; quoted
    // text and the block are ignored. e.g. "PARAM[A[1]]" with "[" and "]" gives "A[1]".
    if (c == open) {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == close) {
      --depth;
      if (depth == 0) end = i;
    }
  }
  // Without a balanced pair the result is empty.
  if (start != std::string_view::npos && end != std::string_view::npos && start < end)
    return std::string(text.substr(start + 1, end - start - 1));
  return std::string();
}

std::string UnquoteText(std::string_view text) {
  std::string t = TrimText(text);
  if (t.empty()) return t;
  // A trailing quote goes only when a leading one did.
  if (t.front() == '"') {
    t.erase(0, 1);
    if (!t.empty() && t.back() == '"') t.pop_back();
  }
  return t;
}

bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}

std::string TrimToWordChars(std::string_view text) {
  std::string t(text);
  const size_t n = t.size();
  // The last character is not looked at here.
  for (size_t p = 0; p + 1 < n; ++p) {
    if (IsWordChar(static_cast<unsigned char>(t[p]))) {
      t.erase(0, p);
      break;
    }
  }
  // e.g. "(abc)." gives "abc": the loop above dropped "(" and this one cuts after the last word
  // character.
  for (size_t q = t.size(); q > 0; --q) {
    if (IsWordChar(static_cast<unsigned char>(t[q - 1]))) {
      if (q > 1) t.resize(q);
      break;
    }
  }
  return t;
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view by) {
  std::string t(text);
  if (what.empty() || what == by) return t;
  if (by.find(what) != std::string_view::npos) {
    // Searching again from the start would never end: one pass instead.
    std::string out;
    size_t pos = 0, k;
    while ((k = t.find(what, pos)) != std::string::npos) {
      // e.g. "a" by "aa" in "aba" gives "aabaa".
      out.append(t, pos, k - pos);
      out.append(by);
      pos = k + what.size();
    }
    out.append(t, pos, std::string::npos);
    return out;
  }
  // Searching again from where the last replacement began gives the same
  // result as searching from the start: nothing before it can match anew,
  // except across the replaced text's start.
  size_t from = 0, k;
  while ((k = t.find(what, from)) != std::string::npos) {
    t.replace(k, what.size(), by);
    // Backing up what.size() - 1 characters finds matches the replacement itself creates: "ab" by
    // "b" in "aab" gives "b".
    from = k >= what.size() ? k - what.size() + 1 : 0;
  }
  return t;
}

std::string CrLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // CR, LF and CRLF each end a line, and every line, the last unterminated one included, gets
    // CRLF: "a\rb" gives "a\r\nb\r\n"; empty text stays empty.
    size_t e = text.find_first_of("\r\n", i);
    if (e == std::string_view::npos) e = n;
    out.append(text, i, e - i);
    out += "\r\n";
    if (e < n && text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') ++e;
    i = e + 1;
  }
  return out;
}

std::string RemoveAll(std::string_view text, std::string_view what) { return ReplaceAll(text, what, ""); }

bool TryParseInt(std::string_view s_in, int64_t& v) {
  const std::string s = TrimText(s_in);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  // One sign is allowed; "-", "1e3" or "12a" fail, and v is left as it was.
  if (i >= s.size()) return false;
  int64_t r = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Checked before each digit so that r * 10 + 9 cannot pass INT64_MAX.
    if (r > (INT64_MAX - 9) / 10) return false;
    r = r * 10 + (s[i] - '0');
  }
  v = neg ? -r : r;
  return true;
}

int StrToIntDef(std::string_view s, int def) {
  int64_t v;
  // Values outside 32-bit int give def, like text that is no integer.
  if (!TryParseInt(s, v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int>(v);
}

namespace {
// Days from 0001-01-01 style civil arithmetic (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so the leap day is the year's last; 1970-01-01 gives 0 and 1899-12-30
  // gives -25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
// Days between 1970-01-01 and 1899-12-30.
constexpr int64_t kEpochOffset = 25569;
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
}  // namespace

bool TryEncodeDate(int year, int month, int day, QXDateTime& out) {
  // Years 1 to 9999 and the real month length: February has 29 days only in leap years, so 1900
  // has 28.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset);
  return true;
}

QXDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  QXDateTime d = 0;
  // An invalid date gives 0, the same value as 1899-12-30 midnight; 12:00 adds 0.5.
  if (!TryEncodeDate(year, month, day, d)) return 0;
  const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // Before 1899-12-30 the day is negative and the time fraction still counts forward.
  return d >= 0 ? d + frac : d - frac;
}

void DecodeDateTime(QXDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) {
  // trunc moves toward zero and the fraction's size gives the time, so -1.25 decodes to 1899-12-29
  // 06:00, matching EncodeDateTime.
  double days = std::trunc(dt);
  int64_t ms = std::llround(std::fabs(dt - days) * 86400000.0);
  // Rounding up to a whole day carries one day away from zero.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += dt >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(days) - kEpochOffset, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

QXDateTime UnixToDateTime(int64_t t, bool local) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // localtime_r or gmtime_r splits the seconds; the result has no milliseconds.
  if (local) localtime_r(&tt, &tm);
  else gmtime_r(&tt, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t DateTimeToUnix(QXDateTime dt, bool local) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime decide whether daylight saving time applies; milliseconds are dropped.
  tm.tm_isdst = -1;
  return local ? static_cast<int64_t>(mktime(&tm)) : static_cast<int64_t>(timegm(&tm));
}

QXDateTime NowDateTime() { return UnixToDateTime(static_cast<int64_t>(std::time(nullptr))); }

void MakeFileDateTime(QX_FILEDATETIME& rec, QXDateTime moment) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(moment, y, mo, d, h, mi, s, ms);
  char buf[64];
  // Year and hour unpadded, the rest two digits: 25569.5 gives "1970.01.01" and "12:00:00".
  std::snprintf(buf, sizeof buf, "%d.%02d.%02d", y, mo, d);
  rec.Date = buf;
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", h, mi, s);
  rec.Time = buf;
  rec.DateTime = moment;
}

std::string DateTimeText(QXDateTime moment) {
  QX_FILEDATETIME t;
  MakeFileDateTime(t, moment);
  // Below 1 only the time is shown, a whole number shows only the date: 0.5 gives "12:00:00",
  // 25569 gives "1970.01.01".
  if (moment < 1) return t.Time;
  if (moment == static_cast<double>(static_cast<int64_t>(moment))) return t.Date;
  return t.Date + " " + t.Time;
}

namespace {
// H:MM or H:MM:SS with a colon, whatever the locale.
bool ParseTimeText(const std::string& t, int& h, int& m, int& s) {
  std::string rest = t;
  const std::string hs = CutToken(rest, ":");
  if (rest.empty() && hs == t) return false;
  const std::string ms = CutToken(rest, ":");
  int64_t hv, mv, sv = 0;
  if (!TryParseInt(hs, hv) || !TryParseInt(ms, mv)) return false;
  if (!rest.empty() && !TryParseInt(rest, sv)) return false;
  if (hv < 0 || hv > 23 || mv < 0 || mv > 59 || sv < 0 || sv > 59) return false;
  h = static_cast<int>(hv);
  m = static_cast<int>(mv);
  s = static_cast<int>(sv);
  return true;
}
}  // namespace

void TextToDateTime(std::string_view text_in, QXDateTime& moment) {
  std::string time_part(text_in);
  std::string date = CutToken(time_part, " ");
  // The date part, before the first space, must be Y.M.D with more than 7 characters, e.g.
  // "1970.1.1".
  if (date.size() <= 7) return;
  const std::string ys = CutToken(date, ".");
  const std::string ms = CutToken(date, ".");
  int64_t y, m, d;
  if (!TryParseInt(ys, y) || !TryParseInt(ms, m) || !TryParseInt(date, d)) return;
  QXDateTime day;
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31 ||
      !TryEncodeDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), day))
    return;
  moment = day;
  const std::string t = TrimText(time_part);
  // A time shorter than five characters is ignored, so "9:05" keeps the date at midnight while
  // "09:05" is read.
  if (t.size() < 5) return;
  int h, mi, s;
  // An unreadable time leaves the moment at the day's midnight.
  if (!ParseTimeText(t, h, mi, s)) return;
  moment = EncodeDateTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), h, mi, s);
}

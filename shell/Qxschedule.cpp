/*
 * Date and time arithmetic for zone update schedules. Times are day-fraction doubles turned into
 * whole milliseconds, then split into day number, hour, weekday and day of month. IsScheduleDue
 * cuts the schedule text into words and sends "Every" to IsEveryDue and the advanced kinds to
 * their own tests. ReadScheduleChoice and ScheduleText turn the same text into the editor's
 * controls and back, and FindDueZone walks the zones in a circle from a cursor.
 */
#include "shell/Qxschedule.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kMsPerHour = 3600000;

// Moments are compared in whole milliseconds: a time built from hours and
// seconds is not exact as a fraction of a day, and "exactly three hours" must
// not read as a hair more.
int64_t Ms(QXDateTime t) { return std::llround(t * static_cast<double>(kMsPerDay)); }
// Rounds toward minus infinity so that moments before day 0 get the day they fall in. For example,
// ms -1 gives day -1, not 0.
int64_t DayOf(int64_t ms) { return ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay); }
int HourOf(int64_t ms) { return static_cast<int>((ms - DayOf(ms) * kMsPerDay) / kMsPerHour); }
// 1 Sunday ... 7 Saturday; day 0 (30 December 1899) was a Saturday.
int DayOfWeek(int64_t ms) { return static_cast<int>(((DayOf(ms) + 6) % 7 + 7) % 7) + 1; }
int DayOfMonth(int64_t ms) {
  int y, mo, d, h, mi, s, msec;
  DecodeDateTime(static_cast<QXDateTime>(DayOf(ms)), y, mo, d, h, mi, s, msec);
  return d;
}

bool ToInt(const std::string& text, int& out) {
  int64_t v = 0;
  // A value outside the int range is rejected instead of being cut down, so a huge hour or day
  // never wraps round to a small one.
  if (!TryParseInt(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// The words of a day list: cut at single blanks, each trimmed.
bool WeeklyDue(std::string days, int weekday) {
  days = TrimText(days);
  while (!days.empty()) {
    int day = 0;
    // A single unreadable word makes the whole list fail, even if a matching day comes after it.
    if (!ToInt(TrimText(CutToken(days, " ")), day)) return false;
    if (day == weekday) return true;
  }
  return false;
}

}  // namespace

bool IsEveryDue(const std::string& unit, const std::string& count, QXDateTime last, QXDateTime now) {
  int64_t n = 0;
  if (!TryParseInt(count, n)) return false;
  if (unit == "0") {
    // Counts whole days from last to the midnight that starts now's day, truncated. For example,
    // last on day 10 at 18:00 and now on day 12 at 01:00 give 1 day 6 hours, counted as 1, so a
    // count of 1 is due.
    const int64_t whole_days = (DayOf(Ms(now)) * kMsPerDay - Ms(last)) / kMsPerDay;
    return whole_days >= n;
  }
  // Any count answers; one beyond a few thousand years is never reached.
  if (n > 100000000) return false;
  // The cap above keeps n * kMsPerHour at 3.6e14 at most, well within int64_t.
  return Ms(now) - Ms(last) > n * kMsPerHour;
}

bool IsScheduleDue(const std::string& text, QXDateTime last, QXDateTime now, QXDateTime program_start) {
  if (text.empty() || text == "Never") return false;
  std::string rest = text;
  const std::string t1 = CutToken(rest, " ");
  const std::string t2 = CutToken(rest, " ");
  const std::string t3 = CutToken(rest, " ");
  // The start-up kind ignores the one-minute wait, so it is due as soon as the program starts
  // after the last update.
  if (t1 == "0") return Ms(program_start) > Ms(last);
  if (Ms(now) < Ms(program_start) + 60000) return false;
  if (t1 == "Every") return IsEveryDue(t3, t2, last, now);
  // This is a string comparison: "1" to "3" pass, and so do longer words such as "10", which then
  // reach none of the kinds below and return false.
  if (!(t1 > "0" && t1 < "4")) return false;
  int hour = 0;
  if (!ToInt(t2, hour)) return false;
  const int64_t now_ms = Ms(now), last_ms = Ms(last);
  // Already updated today at or after the start hour.
  if (DayOf(last_ms) >= DayOf(now_ms) && HourOf(last_ms) >= hour) return false;
  // For example, with hour 9 a zone last updated today at 07:00 is due from 09:00 on, while one
  // updated today at 10:00 is not.
  const bool from_hour = HourOf(now_ms) >= hour;
  if (t1 == "1") return from_hour;
  // The day list is put back together from the third word and the rest of the text, since the
  // first three cuts took off its first day.
  if (t1 == "2") return from_hour && WeeklyDue(t3 + " " + rest, DayOfWeek(now_ms));
  if (t1 == "3") {
    int week = 0, weekday = 0;
    if (!ToInt(TrimText(rest), week) || !ToInt(t3, weekday)) return false;
    // Week W covers days 7W+1 to 7W+7 (day 15 gives 14 / 7 = 2, the third week), and the stored
    // weekday is 0-based while DayOfWeek is 1-based, hence weekday + 1.
    return (DayOfMonth(now_ms) - 1) / 7 == week && DayOfWeek(now_ms) == weekday + 1 && from_hour;
  }
  return false;
}

QXScheduleChoice ReadScheduleChoice(const std::string& text) {
  QXScheduleChoice c;
  std::string rest = text;
  const std::string t1 = TrimText(CutToken(rest, " "));
  int n = 1;
  // A missing or unreadable second word leaves n at 1, which serves both as the "Every" count and
  // as the hour of the advanced kinds.
  if (!ToInt(TrimText(CutToken(rest, " ")), n)) n = 1;
  const std::string t3 = TrimText(CutToken(rest, " "));
  auto item = [](const std::string& word, int items) {
    int i = 0;
    // An index outside 0 to items - 1 falls back to 0, so a list control never gets an item it
    // does not have.
    return ToInt(word, i) && i >= 0 && i < items ? i : 0;
  };
  if (t1 == "Every") {
    c.Update = true;
    c.Unit = item(t3, 2);
    c.Count = n;
  } else if (t1 == "-1") {
    c.Update = true;
  } else if (t1 == "0" || t1 == "1" || t1 == "2" || t1 == "3") {
    c.Update = true;
    c.Simple = false;
    c.Kind = t1[0] - '0';
    if (c.Kind != 0) c.Hour = n;
    if (c.Kind == 2) {
      std::string days = t3 + " " + rest;
      while (!days.empty()) {
        const std::string word = TrimText(CutToken(days, " "));
        // Only single digits 1 to 7 mark a day, and "1" (Sunday) maps to Days[0]. Other words are
        // skipped without failing the read.
        if (word.size() == 1 && word[0] >= '1' && word[0] <= '7') c.Days[word[0] - '1'] = true;
      }
    } else if (c.Kind == 3) {
      c.Week = item(TrimText(rest), 4);
      c.Weekday = item(t3, 7);
    }
  }
  return c;
}

std::string ScheduleText(const QXScheduleChoice& c) {
  if (!c.Update) return "Never";
  if (c.Simple) return "Every " + std::to_string(c.Count) + " " + std::to_string(c.Unit);
  const int k = c.Kind;
  const std::string hour = k == 0 ? std::string() : std::to_string(c.Hour);
  std::string day, week;
  if (k == 2) {
    for (int i = 0; i < 7; ++i)
      if (c.Days[i]) day += std::to_string(i + 1) + " ";
  } else if (k == 3) {
    day = std::to_string(c.Weekday);
    week = std::to_string(c.Week);
  }
  // Blank parts keep their separators. For example, kind 2 with hour 9 and days 1 and 3 gives "2 9
  // 1 3  ", kind 1 gives "1 9  ", and kind 0 gives "0   ".
  return std::to_string(k) + " " + hour + " " + day + " " + week;
}

int FindDueZone(int count, int cursor, const std::function<bool(int index)>& due) {
  if (count <= 0) return -1;
  if (cursor < 0 || cursor >= count) cursor = 0;
  for (int k = 0; k < count; ++k) {
    // For example, count 4 and cursor 2 try 2, 3, 0, 1, so each zone is tried once and the one at
    // the cursor first.
    const int i = (cursor + k) % count;
    if (due(i)) return i;
  }
  return -1;
}

// Update schedules of search zones: the short text a zone keeps in its
// database.ini, the test whether a zone is due for an update now, the
// schedule editor's reading and writing of that text, and the round robin
// of the main window's schedule timer. No Qt and no state: the clock is an
// argument.
//
// The texts the editor writes (words separated by single blanks):
//   "Never"                 no scheduled update
//   "Every N U"             every N days (U 0) or hours (U 1)
//   "0   "                  once after each program start
//   "1 H  "                 daily from hour H
//   "2 H D1 D2 ... Dm  "    weekly on days D (1 Sunday ... 7 Saturday) from H
//   "3 H D W"               monthly on weekday D (0 Sunday ... 6 Saturday) of
//                           week W (0 first ... 3 fourth) from hour H
#pragma once

#include <functional>
#include <string>

#include "core/Qxtext.h"

// The "Every" test: count as a number (not one: false); unit "0" counts
// whole days from last to the start of now's day (truncated), any other unit
// hours from last to now (strictly more than count hours).
bool IsEveryDue(const std::string& unit, const std::string& count, QXDateTime last, QXDateTime now);

// Whether a zone with this schedule text, last updated at last, is due at
// now, for a program started at program_start. Empty, "Never", a first word
// "-1" and any word that should be a number and is not: never due. "0":
// due while last is older than program_start. Every other form waits for the
// first minute after program_start. Monthly week W covers the days 7W+1 to
// 7W+7 of the month, so days 29 to 31 match no monthly schedule.
bool IsScheduleDue(const std::string& text, QXDateTime last, QXDateTime now, QXDateTime program_start);

// The schedule editor's controls as one value: what the editor shows for a
// text, and the text OK gives for it.
struct QXScheduleChoice {
  bool Update = false;  // a schedule exists (otherwise "Never")
  bool Simple = true;   // "Every" (otherwise the advanced kinds)
  int Count = 1;        // of the simple form
  int Unit = 0;         // 0 days, 1 hours
  int Kind = 2;         // 0 start-up, 1 daily, 2 weekly, 3 monthly
  int Hour = 0;         // start hour of kinds 1 to 3
  bool Days[7] = {};    // weekly: Sunday ... Saturday
  int Week = 0;         // monthly: 0 first ... 3 fourth
  int Weekday = 0;      // monthly: 0 Sunday ... 6 Saturday
};

// The editor's reading of a text. A first word "Every" is the simple form,
// "-1" the simple form with its defaults, "0" to "3" the advanced kinds (an
// unreadable count or hour reads as 1, unreadable list positions as the
// first item). "Never", the empty text and any other first word show no
// schedule, as the due test reads them.
QXScheduleChoice ReadScheduleChoice(const std::string& text);
// The text the editor writes for a choice (the forms above).
std::string ScheduleText(const QXScheduleChoice& choice);

// The schedule timer's round robin: the first index from cursor on that due
// answers true for, going on from the start of the list after its end; -1
// when none is due. A cursor outside the list starts at 0.
int FindDueZone(int count, int cursor, const std::function<bool(int index)>& due);

// Text routines every text format of the engine is built on (record forms,
// command texts, configuration lists, query words) and the system's one way
// of writing a date and a time as text. Positions count from 1 in the
// descriptions; texts are Windows-1251 bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

using QXStrings = std::vector<std::string>;

// A moment in days since 30 December 1899, the time of day as the fraction.
using QXDateTime = double;

struct QX_FILEDATETIME {
  std::string Date;      // 2004.03.07
  std::string Time;      // 9:05:03
  QXDateTime DateTime = 0;
};

// Removes bytes up to 32 (blanks and control characters) at both ends.
std::string TrimText(std::string_view s);
std::string TrimLeftText(std::string_view s);
std::string TrimRightText(std::string_view s);

// Items of text separated by separator outside double quotes, trimmed, quotes
// kept; replaces the list's contents.
void SplitQuoted(std::string_view text, QXStrings& list, std::string_view separator);
// The part before the first separator; text keeps what follows it. Without a
// separator the whole text is returned and text becomes empty.
std::string CutToken(std::string& text, std::string_view separator);
// The next comma-separated item; commas in quotes or in the first [[ ]] block
// do not separate.
std::string CutListItem(std::string& text);
// Text between the first open and its matching close (nesting counted,
// quotes and the first [[ ]] block ignored); empty without a complete pair.
std::string ExtractBracketed(std::string_view text, char open, char close);
std::string UnquoteText(std::string_view text);
bool IsWordChar(unsigned char c);
std::string TrimToWordChars(std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view by);
std::string RemoveAll(std::string_view text, std::string_view what);
// The text's lines (ended by CR, LF or CR LF; the last one perhaps by
// nothing), each ended by CR LF.
std::string CrLfLines(std::string_view text);

// Integer conversions that accept an optional sign and decimal digits only,
// after trimming.
bool TryParseInt(std::string_view s, int64_t& v);
int StrToIntDef(std::string_view s, int def);

// Date-time values.
QXDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
// False when the date is not a valid calendar date.
bool TryEncodeDate(int year, int month, int day, QXDateTime& out);
void DecodeDateTime(QXDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);
// Seconds since the epoch to a moment in local time (or UTC), and back.
QXDateTime UnixToDateTime(int64_t t, bool local = true);
int64_t DateTimeToUnix(QXDateTime dt, bool local = true);
QXDateTime NowDateTime();

void MakeFileDateTime(QX_FILEDATETIME& rec, QXDateTime moment);
// A moment as the system shows one: date and time ("2004.03.07 9:05:03"),
// the date alone at midnight, the time alone for a moment below one day
// (no date, such as 0, which gives "0:00:00").
std::string DateTimeText(QXDateTime moment);
// Reads "year.month.day[ H:MM[:SS]]"; leaves moment unchanged when the date
// part is not valid. Reads exactly what MakeFileDateTime writes.
void TextToDateTime(std::string_view text, QXDateTime& moment);

/*
 * Decodes mail transfer encodings and encodes Base64. Quoted-printable goes through DecodeTriplet.
 * Base64, UU and XX share one 4-to-3 group decoder, fed either a 256-entry table built from an
 * alphabet or the fixed Base64 table for characters 33 to 127. Encoding packs 3 bytes into 4
 * symbols. DecodeRfcDateTime splits a Date value into blank-separated tokens, classes each one,
 * then turns the sender's wall time into local time through its zone. Small trimming, splitting,
 * parameter and replace helpers serve header parsing, and no state is shared beyond the constant
 * tables.
 */
#include "charset/MimeDecoders.h"
#include "platform/percent.h"

#include <ctime>

namespace mime {

namespace {

// Marks a character outside the alphabet or a padding position; real symbol values run 0 to 63, so
// 64 is never taken for data.
constexpr uint8_t kNoData = 64;

// Indexed by character minus 33: 'A' lands at 32 with value 0, 'a' at 64 with 26 and '0' at 15
// with 52; '=' and every other slot stay kNoData, so padding decodes as no data.
constexpr TDecodeTable MakeBase64Table() {
  TDecodeTable t{};
  for (auto& v : t) v = kNoData;
  for (int i = 0; i < 26; ++i) {
    t['A' + i - 33] = static_cast<uint8_t>(i);
    t['a' + i - 33] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i - 33] = static_cast<uint8_t>(52 + i);
  t['+' - 33] = 62;
  t['/' - 33] = 63;
  return t;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Every control byte and the blank count as blank; bytes from 0x80 up do not, since the cast keeps
// them above 32.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankByte(s[b])) ++b;
  while (e > b && IsBlankByte(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Groups of four values (kNoData for "no data") to bytes; a group is read
// while it starts before the last character, so a lone last one is ignored.
template <typename ValueOf>
std::string Decode4to3With(std::string_view text, ValueOf value_of) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  const size_t n = text.size();
  // Each group gives one byte, a second when its third value is data and a third when its fourth
  // is too. Example "TWE=": T=19, W=22, E=4, '=' no data; byte one is (19<<2)|(22>>4)=77 'M', byte
  // two is ((22<<4)|(4>>2))&0xFF=97 'a', and the padding ends the group at "Ma".
  for (size_t p = 0; p + 1 < n; p += 4) {
    unsigned v[4];
    // Positions past the end read as kNoData, so a short last group such as "TW" still yields its
    // first byte.
    for (size_t k = 0; k < 4; ++k) v[k] = p + k < n ? value_of(static_cast<unsigned char>(text[p + k])) : kNoData;
    out += static_cast<char>(((v[0] << 2) | ((v[1] >> 4) & 3)) & 0xFF);
    if (v[2] != kNoData) {
      out += static_cast<char>(((v[1] << 4) | ((v[2] >> 2) & 15)) & 0xFF);
      if (v[3] != kNoData) out += static_cast<char>(((v[2] << 6) | (v[3] & 63)) & 0xFF);
    }
  }
  return out;
}

// The first character's index in the alphabet is the line's byte count, and only as many following
// characters as that count needs are decoded. In UU, 'M' has index 45, so (4*45+2)/3 = 60
// characters give 15 groups and 45 bytes; a count of 2 takes 3 characters and yields 2 bytes.
std::string DecodeUUorXX(std::string_view line, std::string_view alphabet, bool skip_table) {
  const std::string_view t = TrimView(line);
  // Marker lines are recognised case-insensitively on their first five characters; TABLE lines are
  // skipped only when skip_table is set.
  const std::string u = UpperAscii(t.substr(0, 5));
  if (t.empty() || StartsWith(u, "BEGIN") || StartsWith(u, "END") || (skip_table && StartsWith(u, "TABLE")))
    return {};
  const size_t count = alphabet.find(t[0]);
  // A first character outside the alphabet gives no data.
  if (count == std::string_view::npos) return {};
  // substr stops at the line's end, so a line shorter than its count decodes what it has.
  const std::string_view data = t.substr(1, (4 * count + 2) / 3);
  if (data.empty()) return {};
  return Decode4to3(data, alphabet);
}

// Reads "h:m:s" or "h:m" (seconds 0, RFC 5322 makes them optional) with one
// or two digits to each field.
bool ReadTimeOfDay(std::string_view tok, int& seconds) {
  int f[3] = {0, 0, 0};
  size_t p = 0;
  // Three fields at most; the loop stops before the seconds when the token ends after the minutes.
  // Example "9:05" gives 9*3600+5*60 = 32700, and "12:30:45" gives 45045.
  for (int k = 0; k < 3; ++k) {
    if (k == 2 && p == tok.size()) break;
    if (k > 0) {
      if (p >= tok.size() || tok[p] != ':') return false;
      ++p;
    }
    size_t digits = 0;
    f[k] = 0;
    // A third digit is read only so that the check below can reject it: "123:00" fails rather than
    // being read as 12.
    while (p < tok.size() && tok[p] >= '0' && tok[p] <= '9' && digits < 3) {
      f[k] = f[k] * 10 + (tok[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 2) return false;
  }
  // Anything left after the last field, an hour over 23, or a minute or second over 59 rejects the
  // token.
  if (p != tok.size() || f[0] > 23 || f[1] > 59 || f[2] > 59) return false;
  seconds = f[0] * 3600 + f[1] * 60 + f[2];
  return true;
}

struct ZoneName {
  const char* name;
  int hours;
};
// Offsets in whole hours east of UTC, matched exactly against the uppercased token in list order;
// no other abbreviation is known.
constexpr ZoneName kZoneNames[] = {
    {"NZDT", 13}, {"IDLE", 12}, {"NZST", 12}, {"NZT", 12},  {"EADT", 11}, {"GST", 10},   {"JST", 9},
    {"CCT", 8},   {"WADT", 8},  {"WAST", 7},  {"ZP6", 6},   {"ZP5", 5},   {"ZP4", 4},    {"BT", 3},
    {"EET", 2},   {"MEST", 2},  {"MESZ", 2},  {"SST", 2},   {"FST", 2},   {"CEST", 2},   {"CET", 1},
    {"FWT", 1},   {"MET", 1},   {"MEWT", 1},  {"SWT", 1},   {"UT", 0},    {"UTC", 0},    {"GMT", 0},
    {"WET", 0},   {"WAT", -1},  {"BST", -1},  {"AT", -2},   {"ADT", -3},  {"AST", -4},   {"EDT", -4},
    {"EST", -5},  {"CDT", -5},  {"CST", -6},  {"MDT", -6},  {"MST", -7},  {"PDT", -7},   {"PST", -8},
    {"YDT", -8},  {"YST", -9},  {"HDT", -9},  {"AHST", -10}, {"CAT", -10}, {"HST", -10}, {"EAST", -10},
    {"NT", -11},  {"IDLW", -12},
};

constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 in days since 1899-12-30

// TryEncodeDate gives whole days; the time is added as a fraction of a day, so 06:00:00 adds
// 21600/86400 = 0.25.
bool TmToDateTime(const std::tm& tm, QXDateTime& out) {
  QXDateTime day;
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, day)) return false;
  out = day + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
  return true;
}

}  // namespace

const TDecodeTable TableBase64 = MakeBase64Table();
const char* const AlphabetBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
const char* const AlphabetUU = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const char* const AlphabetXX = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Three characters are consumed whenever two follow the delimiter, so a soft break "=\r\n" leaves
// one blank between the lines it joins; a negative HexValue marks a non-hex digit.
std::string DecodeTriplet(std::string_view text, char delimiter) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != delimiter) {
      out += c;
      ++i;
    } else if (i + 2 < text.size()) {
      const char a = text[i + 1], b = text[i + 2];
      i += 3;
      if (a == '\r' || a == '\n' || b == '\r' || b == '\n') {
        out += ' ';
      } else {
        const int h = plat::HexValue(a), l = plat::HexValue(b);
        out += h < 0 || l < 0 ? ' ' : static_cast<char>(h * 16 + l);
      }
    } else {
      ++i;  // too short for a pair: the delimiter gives nothing
    }
  }
  return out;
}

std::string DecodeQuotedPrintable(std::string_view text) { return DecodeTriplet(text, '='); }

// Each alphabet character maps to its position. The loop runs from the end, so for a repeated
// character the earliest position wins. Positions 64 and up, such as the '=' of AlphabetBase64,
// stay no data, as do bytes not in the alphabet.
std::string Decode4to3(std::string_view text, std::string_view alphabet) {
  uint8_t values[256];
  for (auto& v : values) v = kNoData;
  for (size_t i = alphabet.size(); i-- > 0;) {
    if (i < kNoData) values[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  }
  return Decode4to3With(text, [&](unsigned char c) { return values[c]; });
}

std::string Decode4to3Ex(std::string_view text, const TDecodeTable& table) {
  // Only characters 33 to 127 have a slot in the 95-entry table; blanks, line breaks and bytes
  // from 0x80 up read as no data.
  return Decode4to3With(text, [&](unsigned char c) -> uint8_t { return c >= 33 && c <= 127 ? table[c - 33] : kNoData; });
}

// Each 3 bytes become 4 symbols and a short last group is padded. Example "Ma": 77 and 97 give 19
// 'T', (1<<4)|6 = 22 'W', (1<<2) = 4 'E', then the pad, so "TWE=". The pad is the alphabet's 65th
// character, or '=' when there is none.
std::string Encode3to4(std::string_view data, std::string_view alphabet) {
  const char pad = alphabet.size() > 64 ? alphabet[64] : '=';
  // A value past the end of a short alphabet prints as the pad.
  auto sym = [&](unsigned v) { return v < alphabet.size() ? alphabet[v] : pad; };
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t left = data.size() - i;
    const unsigned b0 = static_cast<unsigned char>(data[i]);
    const unsigned b1 = left > 1 ? static_cast<unsigned char>(data[i + 1]) : 0;
    const unsigned b2 = left > 2 ? static_cast<unsigned char>(data[i + 2]) : 0;
    out += sym(b0 >> 2);
    out += sym(((b0 & 3) << 4) | (b1 >> 4));
    out += left > 1 ? sym(((b1 & 15) << 2) | (b2 >> 6)) : pad;
    out += left > 2 ? sym(b2 & 63) : pad;
  }
  return out;
}

std::string DecodeBase64(std::string_view text) { return Decode4to3Ex(text, TableBase64); }
std::string EncodeBase64(std::string_view data) { return Encode3to4(data, AlphabetBase64); }
std::string DecodeUU(std::string_view line) { return DecodeUUorXX(line, AlphabetUU, true); }
std::string DecodeXX(std::string_view line) { return DecodeUUorXX(line, AlphabetXX, false); }

// tm_gmtoff is in seconds east of UTC, so 3600 gives 60; localtime_r is the POSIX call.
int TimeZoneBias() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return static_cast<int>(tm.tm_gmtoff / 60);
}

bool DecodeRfcDateTime(std::string_view value_in, QXDateTime& result) {
  result = 0;
  std::string value(value_in);
  // A day name ends at the first comma and is dropped; anything after a second comma is cut off as
  // well.
  if (const size_t comma = value.find(','); comma != std::string::npos) {
    value.erase(0, comma + 1);
    if (const size_t next = value.find(','); next != std::string::npos) value.erase(next);
  }
  // "5-Nov-2005" splits into tokens; a zone "-0500" after a blank keeps its sign.
  value = StringReplace(StringReplace(StringReplace(value, " -", " #"), "-", " "), " #", " -");

  int64_t day = 0, month = 0, year = 0;
  int time = 0;       // seconds into the day
  int zone = 0;       // minutes east of UTC
  bool local = false;  // "-0000": the time is already local
  // Blank-separated tokens, each trimmed; walked without copying the rest.
  std::string_view rest = TrimView(value);
  // Tokens are classed in this order: signed zone offset, zone name, positive number, time with
  // ':', "DST", month name. A token that matches none of these is ignored.
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string tok = UpperAscii(TrimView(rest.substr(0, blank)));
    rest = blank == std::string_view::npos ? std::string_view() : TrimView(rest.substr(blank + 1));
    if (tok.empty()) continue;

    if (tok[0] == '+' || tok[0] == '-') {
      if (tok == "-0000") {
        local = true;
        zone = 0;
      } else if (tok.size() > 4) {
        const int hh = StrToIntDef(tok.substr(1, 2), 0), mm = StrToIntDef(tok.substr(3, 2), 0);
        zone = (tok[0] == '-' ? -1 : 1) * (hh * 60 + mm);
        local = false;
      }
      continue;
    }
    bool named_zone = false;
    for (const auto& z : kZoneNames) {
      if (tok == z.name) {
        zone = z.hours * 60;
        local = false;
        named_zone = true;
        break;
      }
    }
    if (named_zone) continue;

    int64_t n = 0;
    if (!TryParseInt(tok, n)) n = 0;
    if (n > 0) {
      // The first number under 32 is the day and any other is the year. Years under 32 get 2000
      // added, then those under 1000 get 1900: "5 Nov 05" gives day 5 and year 2005, and "99"
      // gives 1999.
      if (n < 32 && day == 0) {
        day = n;
      } else {
        year = n;
        if (year < 32) year += 2000;
        if (year < 1000) year += 1900;
      }
      continue;
    }
    if (tok.find(':') != std::string::npos) {
      int t = 0;
      // A later time replaces an earlier one only when it parses and is not midnight.
      if (ReadTimeOfDay(tok, t) && t != 0) time = t;
    } else if (tok == "DST") {
      // Adds one hour to whatever zone was read before it: "EST DST" gives -300+60 = -240.
      zone += 60;
    } else {
      for (int m = 0; m < 12; ++m)
        if (tok == kMonths[m]) month = m + 1;
    }
  }

  QXDateTime date;
  if (year < 1 || year > 9999 || month < 1 || day < 1 ||
      !TryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), date))
    return false;
  // The sender's wall-clock time in seconds, then shifted by its zone and
  // shown in the local zone in force at that moment (not the one in force
  // now, so a summer date read in winter keeps its hour).
  const std::time_t wall = static_cast<std::time_t>((static_cast<int64_t>(date) - kUnixEpochDays) * 86400 + time);
  // Subtracting the zone gives the UTC moment: "10:00:00 -0500" has zone -300, so the moment is
  // 15:00 UTC.
  const std::time_t moment = wall - static_cast<std::time_t>(zone) * 60;
  std::tm tm{};
  // With "-0000" the moment is unshifted and gmtime_r gives back the wall time as written;
  // otherwise localtime_r shows the moment in local time.
  if (local ? gmtime_r(&moment, &tm) == nullptr : localtime_r(&moment, &tm) == nullptr) return false;
  return TmToDateTime(tm, result);
}

// An empty delimiter, or one that is not found, returns the whole text trimmed.
std::string SeparateLeft(std::string_view text, std::string_view delimiter) {
  const size_t p = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  return std::string(TrimView(p == std::string_view::npos ? text : text.substr(0, p)));
}

std::string SeparateRight(std::string_view text, std::string_view delimiter) {
  const size_t p = delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  return std::string(TrimView(p == std::string_view::npos ? text : text.substr(p + delimiter.size())));
}

// The first case-insensitive occurrence of name wins, even inside a longer word. Example:
// "text/plain; charset=\"UTF-8\"" with name "charset=" gives UTF-8. A quoted value runs to its
// closing quote or the end; an unquoted one runs to the first blank.
std::string GetParameter(std::string_view line, std::string_view name) {
  if (name.empty()) return {};
  const size_t p = UpperAscii(line).find(UpperAscii(name));
  if (p == std::string::npos) return {};
  const std::string_view t = TrimView(line.substr(p + name.size()));
  // One character or none is returned as it stands, so a lone quote comes back unchanged.
  if (t.size() <= 1) return std::string(t);
  if (t[0] == '"') {
    const std::string_view inner = t.substr(1);
    return std::string(inner.substr(0, inner.find('"')));
  }
  return std::string(t.substr(0, t.find(' ')));
}

// Example: text "a, b, c" with "," returns "a" and leaves "b, c". When the delimiter is missing,
// the whole trimmed text is returned and text becomes empty.
std::string Fetch(std::string& text, std::string_view delimiter) {
  std::string item = SeparateLeft(text, delimiter);
  const bool found = !delimiter.empty() && text.find(delimiter) != std::string::npos;
  text = found ? SeparateRight(text, delimiter) : std::string();
  return item;
}

// Counts from 1: "ab" in "abcab" gives 4, and an empty sub gives 0.
size_t RPos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string StringReplace(std::string_view text, std::string_view old_text, std::string_view new_text) {
  if (text.empty() || old_text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  // Scanning resumes after each match, so matches never overlap and inserted text is not searched
  // again: replacing "aa" with "b" in "aaa" gives "ba".
  for (size_t p; (p = text.find(old_text, from)) != std::string_view::npos; from = p + old_text.size()) {
    out.append(text.substr(from, p - from));
    out.append(new_text);
  }
  out.append(text.substr(from));
  return out;
}

// At least one digit is written, and digits only pads with leading zeros, never cuts: 5 with 8
// gives "00000101".
std::string IntToBin(uint32_t value, int digits) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + (value & 1)));
    value >>= 1;
  } while (value != 0);
  if (digits > 0 && out.size() < static_cast<size_t>(digits)) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
  return out;
}

// Reading stops at the first character that is not 0 or 1, so "101x1" gives 5. Past 32 digits the
// high bits shift out, and 32 digits starting with 1 give a negative value after the cast.
int32_t BinToInt(std::string_view text) {
  uint32_t r = 0;
  for (char c : text) {
    if (c != '0' && c != '1') break;
    r = (r << 1) | static_cast<uint32_t>(c - '0');
  }
  return static_cast<int32_t>(r);
}

}  // namespace mime

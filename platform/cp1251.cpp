/*
 * Case mapping, sorting and UTF-8 conversion for single-byte Windows-1251 text, all driven by the
 * cp1251_tables arrays. Comparisons upper-case both sides through kUpper, then order differing
 * bytes by kSortWeight. Conversion to UTF-8 goes byte by byte through kToUnicode. Conversion back
 * decodes UTF-8 here and maps each code point through a reverse map built once from ToUnicode.
 */
#include "platform/cp1251.h"

#include <unordered_map>

namespace plat {

std::string UpperCase(std::string_view s) {
  std::string r(s);
  UpperCaseInPlace(r);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(LowerChar(static_cast<unsigned char>(c)));
  return r;
}

void UpperCaseInPlace(std::string& s) {
  for (auto& c : s) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
}

// Bytes are compared after upper-casing, and two differing bytes are ordered by sort weight,
// falling back to byte value only when the weights tie. When one string is a prefix of the other,
// the shorter one sorts first, so "AB" comes before "abc".
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = UpperChar(static_cast<unsigned char>(a[i]));
    const unsigned char y = UpperChar(static_cast<unsigned char>(b[i]));
    if (x == y) continue;
    const int wx = cp1251_tables::kSortWeight[x], wy = cp1251_tables::kSortWeight[y];
    if (wx != wy) return wx < wy ? -1 : 1;
    return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Strings that are equal apart from case are then ordered by their raw bytes, so "A" and "a" still
// get a fixed order, with "A" first.
int CompareSort(std::string_view a, std::string_view b) {
  const int r = CompareNoCase(a, b);
  if (r != 0) return r;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A zero table entry for a nonzero byte yields the code point equal to the byte itself; byte 0
// maps to U+0000.
char32_t ToUnicode(unsigned char c) {
  const unsigned short u = cp1251_tables::kToUnicode[c];
  return (u == 0 && c != 0) ? static_cast<char32_t>(c) : u;
}

namespace {
struct Reverse {
  unsigned char ascii_ok[128];
  std::unordered_map<char32_t, unsigned char> high;
  Reverse() {
    for (int i = 0; i < 128; ++i) ascii_ok[i] = static_cast<unsigned char>(i);
    // Built from ToUnicode over the upper half only; if two bytes gave the same code point,
    // emplace keeps the lower byte.
    for (int b = 128; b < 256; ++b) high.emplace(ToUnicode(static_cast<unsigned char>(b)), static_cast<unsigned char>(b));
  }
};
// Built on first use; the initialization of a function-local static is thread-safe.
const Reverse& Rev() {
  static const Reverse r;
  return r;
}
}  // namespace

int FromUnicode(char32_t cp) {
  if (cp < 128) return static_cast<int>(cp);
  const auto& m = Rev().high;
  auto it = m.find(cp);
  return it == m.end() ? -1 : it->second;
}

namespace {
// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { cp = c; return 1; }
  size_t len;
  char32_t v;
  // Lead bytes C0 and C1, which can only form overlong encodings, are refused, as are F5 to FF and
  // stray continuation bytes 80 to BF.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; v = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; v = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; v = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, values past U+10FFFF, and surrogates. For
  // example, D0 96 gives (0x10<<6)|0x16 = U+0416.
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  cp = v;
  return len;
}
}  // namespace

namespace {
std::string FromUtf8(std::string_view utf8, bool query) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    const size_t n = DecodeUtf8(utf8, i, cp);
    if (n == 0) { out.push_back(kStandIn); ++i; continue; }
    // The one double quotation mark of pasted text that the code page
    // lacks: the opening mark it has, so that it still quotes.
    if (query && cp == 0x201F) cp = 0x201C;
    const int b = FromUnicode(cp);
    out.push_back(b < 0 ? kStandIn : static_cast<char>(b));
    i += n;
  }
  return out;
}
}  // namespace

std::string Utf8ToCp1251(std::string_view utf8) { return FromUtf8(utf8, false); }

std::string QueryUtf8ToCp1251(std::string_view utf8) { return FromUtf8(utf8, true); }

// Assumes cp is at most U+10FFFF. For example, U+0416 gives 0xC0|0x10 = D0, then 0x80|0x16 = 96.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    const size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace plat

// Windows-1251, the code page of every engine text: case maps, comparisons,
// sort order, and the conversion to and from UTF-8 at the OS boundary.
// None of this depends on the C library's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

namespace cp1251_tables {
extern const unsigned short kToUnicode[256];
extern const unsigned char kUpper[256];
extern const unsigned char kLower[256];
extern const unsigned short kSortWeight[256];
}  // namespace cp1251_tables

// The character that stands for one Windows-1251 lacks.
constexpr char kStandIn = '?';

inline unsigned char UpperChar(unsigned char c) { return cp1251_tables::kUpper[c]; }
inline unsigned char LowerChar(unsigned char c) { return cp1251_tables::kLower[c]; }

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
void UpperCaseInPlace(std::string& s);

// Case-insensitive comparison: <0, 0, >0 in the code page's sort order.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(static_cast<unsigned char>(a[i])) != UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
// Sort order for lists shown to the user: case-insensitive first, then the
// byte values decide, so the order is total.
int CompareSort(std::string_view a, std::string_view b);

// Unicode code point of one byte (the C1 control for the one undefined byte).
char32_t ToUnicode(unsigned char c);
// Byte for a code point, or -1 when the code page lacks it.
int FromUnicode(char32_t cp);

// UTF-8 to Windows-1251; characters the code page lacks and malformed bytes
// become kStandIn.
std::string Utf8ToCp1251(std::string_view utf8);
// A query typed or pasted in UTF-8, to Windows-1251: as Utf8ToCp1251, and
// the double quotation mark U+201F, which the code page lacks, becomes the
// opening mark U+201C, so that every double quotation mark of pasted text
// still quotes.
std::string QueryUtf8ToCp1251(std::string_view utf8);
std::string Cp1251ToUtf8(std::string_view text);
// True when s is well-formed UTF-8 (ASCII counts).
bool IsValidUtf8(std::string_view s);
// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace plat

// Hex digits and %XX escapes, shared by every text format that stores bytes
// it cannot carry as they are (records, INI and registry files, mail
// parameters).
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The value of a hex digit of either case; -1 for any other character.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes control bytes (below 0x20 and 0x7F), '%' and every byte of extra as
// %XX (upper-case digits); all else stays.
std::string PercentEscape(std::string_view s, std::string_view extra);

// Undoes %XX escapes; a '%' without two hex digits after it stays as it is.
std::string PercentDecode(std::string_view s);

}  // namespace plat

/*
 * Turns bytes into %XX escapes and back, decoding the digits with HexValue from the header.
 */
#include "platform/percent.h"

namespace plat {

std::string PercentEscape(std::string_view s, std::string_view extra) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  r.reserve(s.size() + s.size() / 4);
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%' || extra.find(c) != std::string_view::npos) {
      r.push_back('%');
      // The high nibble comes first, then the low one: byte 0x0A gives "%0A", and '%' (0x25) gives
      // "%25".
      r.push_back(hex[u >> 4]);
      r.push_back(hex[u & 15]);
    } else {
      r.push_back(c);
    }
  }
  return r;
}

std::string PercentDecode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  // The runs between escapes go over whole: most texts hold none.
  for (size_t i = 0; i < s.size();) {
    const size_t p = s.find('%', i);
    if (p == std::string_view::npos) {
      r.append(s.substr(i));
      break;
    }
    r.append(s.substr(i, p - i));
    int h, l;
    // p + 2 < size guarantees that both digit positions exist. "%zz", or a "%4" at the end, keeps
    // the '%' and resumes one byte later.
    if (p + 2 < s.size() && (h = HexValue(s[p + 1])) >= 0 && (l = HexValue(s[p + 2])) >= 0) {
      r.push_back(static_cast<char>(h * 16 + l));
      i = p + 3;
    } else {
      r.push_back('%');
      i = p + 1;
    }
  }
  return r;
}

}  // namespace plat

// glibc's iconv as the independent reference for charset conversions in
// tests.
#pragma once

#include <iconv.h>

#include <string>

namespace fwtest {

// text converted from one charset to another; "" when iconv does not know
// a charset or cannot convert the text.
inline std::string Iconv(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "";
  out.resize(out.size() - ol);
  return out;
}

}  // namespace fwtest

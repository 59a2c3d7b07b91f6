// Small helpers that build test input: texts in the engine's code page and
// byte strings.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/cp1251.h"

namespace fwtest {

// A text in the engine's 8-bit code page (Windows-1251), written in UTF-8.
inline std::string W(std::string_view utf8) { return plat::Utf8ToCp1251(utf8); }

// A byte string from byte values.
inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

}  // namespace fwtest

// Test-only builders of word-processor document streams: a main stream of
// the older layout (piece table inside it) or of the 97 layout (piece table
// in a table stream), with texts placed at chosen offsets, so tests can set
// and damage every field the reader looks at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cfb/CfbWriter.h"

namespace wordtest {

using cfbtest::Put16;
using cfbtest::Put32;

// Older layout offsets.
constexpr size_t kFlags = 0x0A;
constexpr size_t kFcMin = 0x18;
constexpr size_t kFcMac = 0x1C;
constexpr size_t kCcpText = 0x34;
constexpr size_t kCcpFtn = 0x38;
constexpr size_t kFcClx6 = 0x160;
constexpr size_t kLcbClx6 = 0x164;
// 97 layout: 32 bytes, csw = 14 words, cslw = 22 longs, cbRgFcLcb, pairs.
constexpr size_t kFcClx97 = 32 + 2 + 28 + 2 + 88 + 2 + 33 * 8;  // 0x1A2
constexpr uint16_t kComplex = 0x0004;
constexpr uint16_t kTable1 = 0x0200;

inline void Place(std::string& s, size_t at, std::string_view bytes) {
  if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
  s.replace(at, bytes.size(), bytes);
}

// UTF-16LE of a UTF-8 text (BMP only; surrogates may be given as \uD83D...
// pairs through Utf16Units).
inline std::string Utf16(std::string_view utf8) {
  std::string out;
  for (char16_t u : cfbtest::ToUtf16(std::string(utf8))) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

inline std::string Utf16Units(const std::vector<uint16_t>& units) {
  std::string out;
  for (uint16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// The piece table: cps.size() - 1 pieces, descriptor k holding fcs[k].
inline std::string PlcPcd(const std::vector<uint32_t>& cps, const std::vector<uint32_t>& fcs) {
  std::string b(4 * cps.size() + 8 * fcs.size(), '\0');
  for (size_t i = 0; i < cps.size(); ++i) Put32(b, 4 * i, cps[i]);
  for (size_t k = 0; k < fcs.size(); ++k) Put32(b, 4 * cps.size() + 8 * k + 2, fcs[k]);
  return b;
}

// A complex part: entries of type 1 (each given as its bytes, after the
// count), then the piece table.
inline std::string Clx(const std::string& plcpcd, const std::vector<std::string>& skipped = {}) {
  std::string b;
  for (const std::string& s : skipped) {
    b.push_back('\x01');
    b.append(2, '\0');
    Put16(b, b.size() - 2, static_cast<uint32_t>(s.size()));
    b += s;
  }
  b.push_back('\x02');
  b.append(4, '\0');
  Put32(b, b.size() - 4, static_cast<uint32_t>(plcpcd.size()));
  return b + plcpcd;
}

// A zero-filled main stream of the older layout (version 101).
inline std::string Stream6(size_t size) {
  std::string s(size, '\0');
  Put16(s, 0, 0xA5DC);
  Put16(s, 2, 101);
  return s;
}

// A zero-filled main stream of the 97 layout (version 0xC1) whose table is
// "1Table".
inline std::string Stream97(size_t size) {
  std::string s(size, '\0');
  Put16(s, 0, 0xA5EC);
  Put16(s, 2, 0xC1);
  Put16(s, kFlags, kTable1);
  Put16(s, 32, 14);
  Put16(s, 62, 22);
  Put16(s, 152, 0x5D);
  return s;
}

// The stored offset of a 97-layout piece of 8-bit characters at byte at.
constexpr uint32_t Compressed(uint32_t at) { return 0x40000000u | (at * 2); }

}  // namespace wordtest

// Test-only workbook writer: BIFF records byte by byte, and whole BIFF5 or
// BIFF8 workbook streams (globals with formats, cell formats, shared strings
// and the sheet list, then the sheets) with the sheets' stream offsets filled
// in, wrapped in a compound file when asked.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/cfb/CfbWriter.h"

namespace xlstest {

inline std::string B(unsigned v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string W(unsigned v) { return B(v) + B(v >> 8); }
inline std::string D(uint32_t v) { return W(v & 0xFFFF) + W(v >> 16); }
inline std::string F(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return D(static_cast<uint32_t>(bits)) + D(static_cast<uint32_t>(bits >> 32));
}
// 16-bit little-endian characters of a text given as code units.
inline std::string Wide(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += W(c);
  return out;
}
inline std::string Rec(uint16_t id, const std::string& body) { return W(id) + W(static_cast<unsigned>(body.size())) + body; }

struct Book {
  bool biff8 = true;
  std::vector<std::pair<int, std::string>> formats;  // FORMAT records: number, mask
  std::vector<int> xf_formats{0};                     // one XF per entry: its format number
  std::vector<std::string> sst;                       // shared strings (8-bit, stored compressed)
  std::string sst_raw;                                // or the whole SST record(s) as given
  std::string globals;                                // further records of the globals
  struct Sheet {
    std::string name;
    std::string records;
    uint16_t type = 0x0010;  // 0x0020 chart
  };
  std::vector<Sheet> sheets;

  // A text as this version stores it after a length field of its own.
  std::string Chars(const std::string& s) const { return biff8 ? B(0) + s : s; }
  // Cell records.
  std::string Label(int row, int col, const std::string& s, int xf = 0) const {
    return Rec(0x0204, W(row) + W(col) + W(xf) + W(static_cast<unsigned>(s.size())) + Chars(s));
  }
  static std::string Number(int row, int col, double v, int xf = 0) {
    return Rec(0x0203, W(row) + W(col) + W(xf) + F(v));
  }
  static std::string LabelSst(int row, int col, uint32_t index, int xf = 0) {
    return Rec(0x00FD, W(row) + W(col) + W(xf) + D(index));
  }
  static std::string Rk(int row, int col, uint32_t rk, int xf = 0) { return Rec(0x027E, W(row) + W(col) + W(xf) + D(rk)); }
  static std::string BoolErr(int row, int col, int value, bool error, int xf = 0) {
    return Rec(0x0205, W(row) + W(col) + W(xf) + B(value) + B(error ? 1 : 0));
  }
  // A BIFF5/BIFF8 formula with an 8-byte cached value.
  static std::string Formula(int row, int col, const std::string& value8, const std::string& tokens, int xf = 0) {
    return Rec(0x0006, W(row) + W(col) + W(xf) + value8 + W(0) + D(0) + W(static_cast<unsigned>(tokens.size())) + tokens);
  }
  // Cached special results: 0 text (a STRING record follows), 1 boolean, 2 error.
  static std::string Special(int type, int data) { return B(type) + B(0) + B(data) + B(0) + B(0) + B(0) + W(0xFFFF); }
  std::string String(const std::string& s) const {
    return Rec(0x0207, W(static_cast<unsigned>(s.size())) + Chars(s));
  }
  std::string ExternName(const std::string& s) const {
    return Rec(0x0023, W(0) + D(0) + B(static_cast<unsigned>(s.size())) + Chars(s));
  }
  std::string Name(const std::string& s) const {
    return Rec(0x0018, W(0) + B(0) + B(static_cast<unsigned>(s.size())) + W(0) + W(0) + W(0) + D(0) + Chars(s));
  }

  std::string Bof(uint16_t type) const {
    const std::string body = W(biff8 ? 0x0600 : 0x0500) + W(type) + W(0) + W(0);
    return Rec(0x0809, biff8 ? body + D(0) + D(0) : body);
  }
  std::string Globals(const std::vector<uint32_t>& offsets) const {
    std::string g = Bof(0x0005);
    for (const auto& [n, mask] : formats)
      g += Rec(0x041E, biff8 ? W(n) + W(static_cast<unsigned>(mask.size())) + B(0) + mask
                             : W(n) + B(static_cast<unsigned>(mask.size())) + mask);
    for (int f : xf_formats) g += Rec(0x00E0, W(0) + W(f) + std::string(biff8 ? 16 : 12, '\0'));
    g += globals;
    if (!sst_raw.empty()) {
      g += sst_raw;
    } else if (!sst.empty()) {
      std::string body = D(static_cast<uint32_t>(sst.size())) + D(static_cast<uint32_t>(sst.size()));
      for (const auto& s : sst) body += W(static_cast<unsigned>(s.size())) + B(0) + s;
      g += Rec(0x00FC, body);
    }
    for (size_t i = 0; i < sheets.size(); ++i) {
      const Sheet& s = sheets[i];
      const unsigned kind = s.type == 0x0020 ? 2 : s.type == 0x0010 ? 0 : 1;
      g += Rec(0x0085, D(i < offsets.size() ? offsets[i] : 0) + B(0) + B(kind) + B(static_cast<unsigned>(s.name.size())) +
                           (biff8 ? B(0) : std::string()) + s.name);
    }
    return g + Rec(0x000A, "");
  }
  // The workbook stream with every sheet's BOF offset in the sheet list.
  std::string Stream() const {
    std::vector<uint32_t> offsets;
    uint32_t at = static_cast<uint32_t>(Globals({}).size());
    std::string body;
    for (const Sheet& s : sheets) {
      offsets.push_back(at);
      const std::string part = Bof(s.type) + s.records + Rec(0x000A, "");
      body += part;
      at += static_cast<uint32_t>(part.size());
    }
    return Globals(offsets) + body;
  }
  // The stream in a compound file, as "Workbook" (BIFF8) or "Book" (BIFF5).
  std::string File() const { return Compound({{biff8 ? "Workbook" : "Book", Stream()}}); }

  static std::string Compound(const std::vector<std::pair<std::string, std::string>>& streams) {
    std::vector<cfbtest::Node> nodes;
    for (const auto& [name, data] : streams) nodes.push_back(cfbtest::Stream(name, data));
    return cfbtest::Build(cfbtest::Storage("Root Entry", std::move(nodes))).bytes;
  }
};

}  // namespace xlstest

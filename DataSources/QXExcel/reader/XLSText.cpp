/*
 * Converts workbook strings (UTF-16, Latin-1 or the file's own 8-bit code page) into a Windows
 * code page one character at a time through Put, and writes cell numbers and dates as locale-free
 * text. Put keeps ASCII as it is, maps through the platform's Windows-1251 conversion for code
 * page 0 or 1251, and otherwise searches the high half of the target code page's table. Any
 * character it cannot map becomes kStandIn.
 */
#include "DataSources/QXExcel/reader/XLSText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "charset/MimeChar.h"
#include "platform/cp1251.h"

namespace xls {

namespace {

// The table of a Windows code page we can convert, or null.
const uint16_t* CodePageTable(int codepage) {
  if (codepage == 32769) codepage = 1252;  // the workbook's name for Windows-1252
  if (codepage < 1250 || codepage > 1258) return nullptr;
  return mime::MimeCharTable(mime::MimeCharFromCodePage(static_cast<unsigned>(codepage)));
}

bool IsWindows1251(int codepage) { return codepage == 0 || codepage == 1251; }

// One Unicode character in the target code page.
void Put(std::string& out, char32_t cp, int codepage) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  if (IsWindows1251(codepage)) {
    const int b = plat::FromUnicode(cp);
    out.push_back(b < 0 ? kStandIn : static_cast<char>(b));
    return;
  }
  if (const uint16_t* table = CodePageTable(codepage)) {
    for (int i = 0; i < 128; ++i) {
      // Table slots holding 0xFFFD are unused, so U+FFFD itself never matches one of them.
      if (table[i] == cp && cp != 0xFFFD) {
        out.push_back(static_cast<char>(0x80 + i));
        return;
      }
    }
  }
  out.push_back(kStandIn);
}

}  // namespace

std::string Utf16ToAnsi(const uint8_t* p, size_t count, int codepage) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const char32_t u = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) ++i;  // one character outside the code page
      out.push_back(kStandIn);
      continue;
    }
    Put(out, u, codepage);
  }
  return out;
}

std::string Latin1ToAnsi(const uint8_t* p, size_t count, int codepage) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) Put(out, p[i], codepage);
  return out;
}

std::string CodePageToAnsi(const uint8_t* p, size_t count, int file_codepage) {
  const uint16_t* table = IsWindows1251(file_codepage) ? nullptr : CodePageTable(file_codepage);
  // Windows-1251, 0, and code pages without a table all keep their bytes unchanged.
  if (!table) return std::string(reinterpret_cast<const char*>(p), count);
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
    } else {
      // The table turns the byte into Unicode, and Put then writes that character in Windows-1251.
      const uint16_t u = table[p[i] - 0x80];
      if (u == 0xFFFD) out.push_back(kStandIn);
      else Put(out, u, 1251);
    }
  }
  return out;
}

std::string XLSFloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  // 15 significant digits, correctly rounded, without the C locale.
  char buf[64];
  // Fourteen digits after the point give 15 significant ones. For example, 1250.5 gives
  // "1.25050000000000e+03", trimmed to the digits "12505" with exp 3.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  const std::string s(buf, r.ptr);
  const size_t e = s.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits.push_back(s[i]);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string out = v < 0 ? "-" : "";
  // The fixed form is used for exp from -5 to 14. For example, 0.0001 becomes "0.0001", while
  // 1.5e-7 becomes "1.5E-7".
  if (exp >= -5 && exp < 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      const size_t whole = static_cast<size_t>(exp) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exp);
  }
  return out;
}

std::string XLSDateTimeToText(QXDateTime v) {
  // 1 January 100 and the day after 31 December 9999.
  if (!(v > -657435.0 && v < 2958466.0)) return XLSFloatToText(v);
  QX_FILEDATETIME dt;
  MakeFileDateTime(dt, v);
  if (std::trunc(v) == v) return dt.Date;
  return dt.Date + " " + dt.Time;
}

}  // namespace xls

// Texts of the workbook reader: the character sets workbooks store their
// strings in, turned into the engine's Windows-1251 (or another Windows code
// page), and the one fixed, locale-free form in which numbers and dates of
// cells are written as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

namespace xls {

// The character that stands for one the target code page lacks.
constexpr char kStandIn = '?';

// count 16-bit little-endian characters at p (2 * count bytes) as text in
// the Windows code page codepage (0 or 1251: Windows-1251). A surrogate pair
// becomes one stand-in.
std::string Utf16ToAnsi(const uint8_t* p, size_t count, int codepage);
// 8-bit characters of ISO-8859-1, the form of a workbook's compressed
// 16-bit strings, as text in codepage.
std::string Latin1ToAnsi(const uint8_t* p, size_t count, int codepage);
// 8-bit characters stored in the workbook's own code page (its CODEPAGE
// record, 0 when it has none) as Windows-1251 text. Code pages without a
// table of ours (and 1251 itself) keep their bytes.
std::string CodePageToAnsi(const uint8_t* p, size_t count, int file_codepage);

// A number in its shortest general form with up to 15 significant digits:
// "1200", "-42", "1250.5", "0.333333333333333", "1E20", "1.5E-7"; always a
// point as decimal separator.
std::string XLSFloatToText(double v);
// A cell's date-time (days since 30 December 1899) as "2004.03.07", with
// " 9:05:03" added unless the time is exactly midnight. Values outside the
// years 100 to 9999 are written as numbers.
std::string XLSDateTimeToText(QXDateTime v);

}  // namespace xls

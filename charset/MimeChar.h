// The character sets that mail and web pages declare, how a declared name
// maps onto one, and the conversion of a text between any two of them through
// 16-bit Unicode values. Stateless: any thread may convert at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

enum TMimeChar : uint8_t {
  ISO_8859_1,
  ISO_8859_2,
  ISO_8859_3,
  ISO_8859_4,
  ISO_8859_5,
  ISO_8859_6,
  ISO_8859_7,
  ISO_8859_8,
  ISO_8859_9,
  ISO_8859_10,
  ISO_8859_13,
  ISO_8859_14,
  ISO_8859_15,
  CP1250,
  CP1251,
  CP1252,
  CP1253,
  CP1254,
  CP1255,
  CP1256,
  CP1257,
  CP1258,
  KOI8_R,
  CP895,
  CP852,
  UCS_2,  // big-endian
  UCS_4,  // big-endian
  UTF_8,
  UTF_7,
  CP866,  // DOS Cyrillic; after the others, so their values stay as they were
};
constexpr int kMimeCharCount = CP866 + 1;

// Unicode values of the bytes 0x80-0xFF of each single-byte member; U+FFFD
// where the charset leaves a byte undefined.
extern const uint16_t CharISO_8859_1[128];
extern const uint16_t CharISO_8859_2[128];
extern const uint16_t CharISO_8859_3[128];
extern const uint16_t CharISO_8859_4[128];
extern const uint16_t CharISO_8859_5[128];
extern const uint16_t CharISO_8859_6[128];
extern const uint16_t CharISO_8859_7[128];
extern const uint16_t CharISO_8859_8[128];
extern const uint16_t CharISO_8859_9[128];
extern const uint16_t CharISO_8859_10[128];
extern const uint16_t CharISO_8859_13[128];
extern const uint16_t CharISO_8859_14[128];
extern const uint16_t CharISO_8859_15[128];
extern const uint16_t CharCP_1250[128];
extern const uint16_t CharCP_1251[128];
extern const uint16_t CharCP_1252[128];
extern const uint16_t CharCP_1253[128];
extern const uint16_t CharCP_1254[128];
extern const uint16_t CharCP_1255[128];
extern const uint16_t CharCP_1256[128];
extern const uint16_t CharCP_1257[128];
extern const uint16_t CharCP_1258[128];
extern const uint16_t CharKOI8_R[128];
extern const uint16_t CharCP_895[128];
extern const uint16_t CharCP_852[128];
extern const uint16_t CharCP_866[128];

// The table of a single-byte member, nullptr for the others.
const uint16_t* MimeCharTable(TMimeChar cs);

// The member a declared charset name stands for (ISO_8859_1 when none).
TMimeChar GetCPFromID(std::string_view name);
// The member of the system ANSI code page (Windows-1251 here).
TMimeChar GetCurCP();
// The member that stands for a Windows ANSI code page number.
TMimeChar MimeCharFromCodePage(unsigned codepage);

// The text converted from one member to another; characters the target
// lacks become "_". Never fails.
std::string CharsetConversion(std::string_view text, TMimeChar from, TMimeChar to);
// As CharsetConversion; replacements is read as (old, new) pairs of Unicode
// values applied to the characters of a single-byte source from 0x80 up.
std::string CharsetConversionEx(std::string_view text, TMimeChar from, TMimeChar to,
                                const std::vector<uint16_t>& replacements);

// The working forms: UCS-4 and UCS-2 big-endian.
std::string UTF8toUCS4(std::string_view text);
std::string UCS4toUTF8(std::string_view text);
std::string UTF7toUCS2(std::string_view text);
std::string UCS2toUTF7(std::string_view text);

}  // namespace mime

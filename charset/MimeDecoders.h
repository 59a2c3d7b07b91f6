// Transfer-encoding decoders of mail bodies and headers (quoted-printable,
// Base64, UU, XX), the Base64 encoder, the mail date reader and the small
// text helpers that take header lines apart. Texts are bytes; positions
// count from 1. The decoders never fail: bad input becomes "no data" or
// blanks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qxtext.h"

namespace mime {

// Values of the characters 33 to 127; 64 means "no data".
using TDecodeTable = std::array<uint8_t, 95>;
extern const TDecodeTable TableBase64;

extern const char* const AlphabetBase64;  // with "=" as the 65th character
extern const char* const AlphabetUU;      // "`" then "!" to "_"
extern const char* const AlphabetXX;

// "=" followed by two hexadecimal digits gives that byte; by a line break or
// a non-hex pair, one blank; a trailing "=" with fewer than two characters
// after it gives nothing.
std::string DecodeTriplet(std::string_view text, char delimiter);
std::string DecodeQuotedPrintable(std::string_view text);

std::string Decode4to3(std::string_view text, std::string_view alphabet);
std::string Decode4to3Ex(std::string_view text, const TDecodeTable& table);
std::string Encode3to4(std::string_view data, std::string_view alphabet);
std::string DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view data);
// One line of uuencoded or xxencoded data; "begin"/"end" lines give nothing.
std::string DecodeUU(std::string_view line);
std::string DecodeXX(std::string_view line);

// A mail Date value as local time. False (result 0) when the day, month and
// year found do not form a date; the caller then keeps the message without a
// date.
bool DecodeRfcDateTime(std::string_view value, QXDateTime& result);
// Minutes east of UTC of the local time now.
int TimeZoneBias();

std::string SeparateLeft(std::string_view text, std::string_view delimiter);
std::string SeparateRight(std::string_view text, std::string_view delimiter);
// The value of a "name=" parameter anywhere in a header line, case ignored.
std::string GetParameter(std::string_view line, std::string_view name);
// The first item before delimiter; text keeps what follows it.
std::string Fetch(std::string& text, std::string_view delimiter);
// Position of the last occurrence of sub in text, 0 when none.
size_t RPos(std::string_view sub, std::string_view text);
std::string StringReplace(std::string_view text, std::string_view old_text, std::string_view new_text);
std::string IntToBin(uint32_t value, int digits);
int32_t BinToInt(std::string_view text);

}  // namespace mime

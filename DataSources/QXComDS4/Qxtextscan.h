// Text out of raw bytes, shared by the converters of this library: the four
// code tables, the scan that pulls readable text out of data mixing 8-bit
// text, 16-bit little-endian text and binary bytes (the Word converter's text
// step), the statistical guess between the DOS and the Windows code page, and
// the decoding of a plain text file into Windows-1251.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Indexes of the code tables. Entry b of a table is the output byte for input
// byte b; 0 marks a byte that is no text (the scan stops there).
enum QXCodeTableIndex : int {
  kDosToWindowsTable = 0,    // code page 866 to Windows-1251, line drawing dropped
  kWordTextTable = 1,        // Windows-1251 with Word's special characters
  kStrictWindowsTable = 2,   // Windows-1251 letters only above 0x7F
  kKoi8ToWindowsTable = 3,   // KOI8-R to Windows-1251
};
inline constexpr int kCodeTableCount = 4;

using QXCodeTable = std::array<unsigned char, 256>;
extern const QXCodeTable DosToWindowsTable;
extern const QXCodeTable WordTextTable;
extern const QXCodeTable StrictWindowsTable;
extern const QXCodeTable Koi8ToWindowsTable;

// The table of an index, nullptr for any other index.
const unsigned char* CodeTable(int index);

// The readable text of buf[0, len) through code table `table`. The bytes are
// converted in place (the caller's buffer changes); nothing outside
// buf[0, len) is read or written (bytes past len count as zero bytes, as if
// the buffer were padded with zeros). A run of 8-bit text counts when it is
// more than 4 bytes long with its stopping byte or continues a text run; with
// table kWordTextTable a run of 16-bit little-endian characters (high byte
// below 7, or curly double quotes) counts when it holds at least 5 of them.
// Runs are separated by one blank. A 16-bit character Windows-1251 lacks
// becomes "?"; a run in which more than half the characters are lost is taken
// for binary data and dropped. An unknown table gives an empty text.
std::string ExtractBinaryText(char* buf, size_t len, int table);

// The DOS/Windows guess. A file's sample starts at SampleOffset(size) and is
// at most kAnsiSampleMax bytes long; IsAnsiSample answers true (Windows code
// page) when the letters 0xC0-0xFF are at least twice as many as the bytes
// 0x80-0xAF, when the sample holds more zero bytes than a tenth of the file's
// size, or when it holds neither kind of byte; false means DOS.
inline constexpr size_t kAnsiSampleMax = 8192;
uint64_t AnsiSampleOffset(uint64_t size);
bool IsAnsiSample(std::string_view sample, uint64_t size);
// The guess for a file on disk: 1 Windows, 0 DOS (also when it cannot be read).
int IsAnsiText(const std::string& path);

// Code page 866 to Windows-1251, up to the first zero byte; characters the
// code page lacks (line drawing, a few signs) become the stand-in character.
std::string OemToAnsi(std::string_view text);

// The text of a plain text file's bytes in Windows-1251, cut at the first zero
// byte. A file that starts with a UTF-8 byte-order mark, or that is valid UTF-8
// and holds bytes above 0x7F, is converted from UTF-8; any other file goes
// through the DOS/Windows guess over its sample and, when the guess says DOS,
// through OemToAnsi.
std::string DecodePlainText(std::string_view bytes);

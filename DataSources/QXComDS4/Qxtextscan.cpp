#include "DataSources/QXComDS4/Qxtextscan.h"

#include <algorithm>
#include <cstring>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "charset/MimeChar.h"
#include "platform/cp1251.h"

namespace {

constexpr QXCodeTable MakeDosToWindows() {
  QXCodeTable t{};
  t[0x09] = 0x09;
  t[0x0A] = 0x0A;
  t[0x0D] = 0x0D;
  for (int b = 0x20; b <= 0x7F; ++b) t[b] = static_cast<unsigned char>(b);
  for (int b = 0x80; b <= 0xAF; ++b) t[b] = static_cast<unsigned char>(b + 0x40);  // А..п
  for (int b = 0xE0; b <= 0xEF; ++b) t[b] = static_cast<unsigned char>(b + 0x10);  // р..я
  t[0xF0] = 0xC5;  // Ё and ё read as Е
  t[0xF1] = 0xC5;
  return t;
}

// Word text: cell marks become TAB, paragraph, line and page breaks and the
// field begin and end marks CR, the field separator TAB, the special hyphens
// "-"; quotes and the no-break space become plain ones.
constexpr QXCodeTable MakeWordText() {
  QXCodeTable t{};
  t[0x07] = 0x09;
  t[0x09] = 0x09;
  t[0x0A] = 0x0A;
  t[0x0B] = t[0x0C] = t[0x0D] = t[0x0E] = 0x0D;
  t[0x13] = 0x0D;
  t[0x14] = 0x09;
  t[0x15] = 0x0D;
  t[0x1E] = t[0x1F] = 0x2D;
  for (int b = 0x20; b <= 0xFF; ++b) t[b] = static_cast<unsigned char>(b);
  t[0x91] = 0x60;
  t[0x92] = 0x27;
  t[0x93] = t[0x94] = 0x22;
  t[0xA0] = 0x20;
  t[0xAB] = t[0xBB] = 0x22;
  return t;
}

constexpr QXCodeTable MakeStrictWindows() {
  QXCodeTable t = MakeWordText();
  for (int b = 0x80; b <= 0xBF; ++b) t[b] = 0;
  t[0x91] = 0x60;
  t[0x92] = 0x27;
  t[0x93] = t[0x94] = 0x22;
  t[0xA0] = 0x20;
  t[0xA8] = t[0xB8] = 0xC5;
  t[0xAB] = t[0xBB] = 0x22;
  return t;
}

constexpr QXCodeTable MakeKoi8ToWindows() {
  QXCodeTable t{};
  for (int b = 0; b <= 0x7F; ++b) t[b] = static_cast<unsigned char>(b);
  // 0x80-0xBF: line drawing as "-", "+", "_" and the broken bar; the few
  // signs Windows-1251 has as themselves.
  constexpr unsigned char kHigh[64] = {
      0x2D, 0xA6, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0xA6, 0x2D, 0x2D, 0x2B, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
      0x5F, 0x5F, 0x5F, 0xAF, 0x5F, 0x95, 0x5F, 0xA2, 0xBA, 0xAA, 0x5F, 0xBF, 0xB0, 0xA4, 0xB7, 0xA1,
      0x2D, 0xA6, 0x2B, 0xB8, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0xA6,
      0xA6, 0xA6, 0xA6, 0xA8, 0xA6, 0xA6, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0xB9,
  };
  for (int i = 0; i < 64; ++i) t[0x80 + i] = kHigh[i];
  // KOI8-R puts the lower-case letters at 0xC0-0xDF in this order (the
  // Windows-1251 offsets of а..я), the capitals 0x20 higher.
  constexpr unsigned char kLetters[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,  10, 11, 12, 13, 14,
                                          15, 31, 16, 17, 18, 19, 6,  2,  28, 27, 7,  24, 29, 25, 23, 26};
  for (int i = 0; i < 32; ++i) {
    t[0xC0 + i] = static_cast<unsigned char>(0xE0 + kLetters[i]);
    t[0xE0 + i] = static_cast<unsigned char>(0xC0 + kLetters[i]);
  }
  return t;
}

// Byte to byte, built once from the two code pages.
const QXCodeTable& OemToAnsiTable() {
  static const QXCodeTable table = [] {
    QXCodeTable t{};
    for (int b = 0; b < 0x80; ++b) t[b] = static_cast<unsigned char>(b);
    for (int b = 0x80; b < 0x100; ++b) {
      const int c = plat::FromUnicode(mime::CharCP_866[b - 0x80]);
      t[b] = static_cast<unsigned char>(c < 0 ? plat::kStandIn : c);
    }
    return t;
  }();
  return table;
}

// A run of 16-bit little-endian characters in Windows-1251: controls other
// than TAB and CR become blanks, characters the code page lacks "?".
// Answers how many characters were lost that way.
size_t ConvertWideRun(const unsigned char* buf, size_t len, size_t from, size_t to, std::string& out) {
  size_t lost = 0;
  for (size_t i = from; i + 1 < to && i + 1 < len; i += 2) {
    const char32_t u = static_cast<char32_t>(buf[i] | (buf[i + 1] << 8));
    int c = plat::FromUnicode(u);
    if (c < 0) {
      c = plat::kStandIn;
      ++lost;
    } else if (c < 0x20 && c != 0x09 && c != 0x0D) {
      c = ' ';
    }
    out.push_back(static_cast<char>(c));
  }
  return lost;
}

}  // namespace

const QXCodeTable DosToWindowsTable = MakeDosToWindows();
const QXCodeTable WordTextTable = MakeWordText();
const QXCodeTable StrictWindowsTable = MakeStrictWindows();
const QXCodeTable Koi8ToWindowsTable = MakeKoi8ToWindows();

const unsigned char* CodeTable(int index) {
  switch (index) {
    case kDosToWindowsTable: return DosToWindowsTable.data();
    case kWordTextTable: return WordTextTable.data();
    case kStrictWindowsTable: return StrictWindowsTable.data();
    case kKoi8ToWindowsTable: return Koi8ToWindowsTable.data();
    default: return nullptr;
  }
}

std::string ExtractBinaryText(char* data, size_t len, int t) {
  std::string out;
  const unsigned char* table = CodeTable(t);
  if (!table || !data || len <= 4) return out;
  unsigned char* buf = reinterpret_cast<unsigned char*>(data);
  // Past the end everything reads as zero bytes.
  auto at = [buf, len](size_t i) -> unsigned { return i < len ? buf[i] : 0u; };
  auto word = [&at](size_t i) -> unsigned { return at(i) | (at(i + 1) << 8); };
  auto is_quote = [](unsigned w) { return w == 0x201C || w == 0x201D; };

  std::string run;  // one 16-bit run, converted, reused
  size_t pos = 0;
  bool in_run = false;
  while (pos + 4 < len) {
    // Pairs of 0xFE/0xFF bytes and zero words break a run.
    const unsigned b0 = buf[pos], b1 = buf[pos + 1];
    if (((b0 == 0xFE || b0 == 0xFF) && (b1 == 0xFE || b1 == 0xFF)) || (b0 == 0 && b1 == 0)) {
      pos += 2;
      in_run = false;
      continue;
    }
    if (t == kWordTextTable) {
      // Just past the high byte of a 16-bit character: step back onto it.
      if (buf[pos] < 7 && at(pos + 2) < 7 && pos > 0) --pos;
      if ((at(pos + 1) < 7 && at(pos + 3) < 7) || is_quote(word(pos))) {
        size_t q = pos;
        while (q < len && ((at(q + 1) < 7 && at(q) != 0) || is_quote(word(q)))) q += 2;
        if (q - pos <= 8) {
          pos += 2;
          in_run = false;
        } else {
          if (!in_run) out.push_back(' ');
          if (q > len - 3) q -= 2;
          in_run = true;
          run.clear();
          const size_t lost = ConvertWideRun(buf, len, pos, q, run);
          // A lost character becomes "?" and the run stays; a run that is
          // mostly characters the code page lacks is binary data.
          if (lost * 2 <= (q - pos) / 2) {
            out.append(run);
            if (at(q) == 0) out.push_back('\r');
          }
          pos = q;
        }
      }
    }
    // 8-bit text through the table.
    const size_t start = pos;
    unsigned char last_original = 0;
    while (pos < len && table[buf[pos]] != 0) {
      last_original = buf[pos];
      buf[pos] = table[buf[pos]];
      ++pos;
    }
    bool restore = false;
    if (pos < len) {
      // A stop followed two bytes later by another byte below 7 is likely the
      // start of 16-bit text whose first low byte was just converted: that
      // byte gets its own value back once the stretch is taken.
      restore = buf[pos] < 7 && at(pos + 2) < 7 && pos > start && pos + 2 < len;
      // With Word text the stopping byte may be the high byte of a 16-bit
      // character read next, so it stays.
      if (t != kWordTextTable) buf[pos] = ' ';
    }
    ++pos;  // past the stopping byte
    if (in_run || pos - start > 4) {
      in_run = true;
      const size_t end = std::min(pos, len);
      const void* zero = std::memchr(buf + start, 0, end - start);
      const size_t stop = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - buf) : end;
      out.append(reinterpret_cast<const char*>(buf + start), stop - start);
    }
    if (restore) buf[pos - 2] = last_original;
  }
  return out;
}

uint64_t AnsiSampleOffset(uint64_t size) { return size < 2560 ? 0 : 1280; }

bool IsAnsiSample(std::string_view sample, uint64_t size) {
  uint64_t k = 0, j = 0, z = 0;
  for (unsigned char c : sample.substr(0, kAnsiSampleMax)) {
    if (c >= 0x80 && c <= 0xAF) ++k;
    else if (c >= 0xC0) ++j;
    else if (c == 0) ++z;
  }
  return j / 2 >= k || z > size / 10 || (j == 0 && k == 0);
}

int IsAnsiText(const std::string& path) {
  QXDocFile file;
  if (!file.Open(path)) return 0;
  std::string sample;
  const uint64_t size = file.Size();
  const uint64_t offset = AnsiSampleOffset(size);
  if (!file.ReadAt(offset, static_cast<size_t>(std::min<uint64_t>(size - offset, kAnsiSampleMax)), sample)) return 0;
  return IsAnsiSample(sample, size) ? 1 : 0;
}

std::string OemToAnsi(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const QXCodeTable& table = OemToAnsiTable();
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
  return out;
}

std::string DecodePlainText(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\0'));
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) return plat::Utf8ToCp1251(text.substr(kBom.size()));
  const bool high = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // Most text on this system is UTF-8, which the DOS/Windows guess would read
  // as DOS text; text in either single-byte code page is hardly ever valid
  // UTF-8.
  if (high && plat::IsValidUtf8(text)) return plat::Utf8ToCp1251(text);
  if (!high) return std::string(text);
  const uint64_t offset = AnsiSampleOffset(bytes.size());
  if (IsAnsiSample(bytes.substr(offset, kAnsiSampleMax), bytes.size())) return std::string(text);
  return OemToAnsi(text);
}

/*
 * Converts text between the TMimeChar charsets, maps MIME charset names and Windows code pages to
 * members, and holds the Unicode helpers the conversion uses. CharsetConversionEx first turns
 * UTF-8 into 4-byte and UTF-7 into 2-byte big-endian units, reads units in the source width, maps
 * single-byte codes above 127 through the source table and the optional replacements, then writes
 * each value in the target width, mapping back through a reverse table for single-byte targets,
 * and re-encodes UTF-8 or UTF-7 targets at the end. Values the target cannot hold become '_'.
 */
#include "charset/MimeChar.h"

#include <algorithm>
#include <array>

#include "charset/MimeDecoders.h"

namespace mime {

namespace {

// The machine's ANSI code page: engine texts are Windows-1251.
constexpr unsigned kAnsiCodePage = 1251;

// The table of each member, nullptr for the multi-byte ones.
const uint16_t* const kTables[kMimeCharCount] = {
    CharISO_8859_1,  CharISO_8859_2,  CharISO_8859_3,  CharISO_8859_4,  CharISO_8859_5,
    CharISO_8859_6,  CharISO_8859_7,  CharISO_8859_8,  CharISO_8859_9,  CharISO_8859_10,
    CharISO_8859_13, CharISO_8859_14, CharISO_8859_15, CharCP_1250,     CharCP_1251,
    CharCP_1252,     CharCP_1253,     CharCP_1254,     CharCP_1255,     CharCP_1256,
    CharCP_1257,     CharCP_1258,     CharKOI8_R,      CharCP_895,      CharCP_852,
    nullptr,         nullptr,         nullptr,         nullptr,         CharCP_866,
};

// Bytes one character takes in the working form of each member.
int Width(TMimeChar cs) {
  // UTF-7 is worked on as UCS-2 and UTF-8 as UCS-4, so they share those widths.
  switch (cs) {
    case UCS_2:
    case UTF_7:
      return 2;
    case UCS_4:
    case UTF_8:
      return 4;
    default:
      return 1;
  }
}

// A value past the last member falls back to ISO_8859_1.
TMimeChar Checked(TMimeChar cs) { return cs < kMimeCharCount ? cs : ISO_8859_1; }

// Unicode value to byte for one single-byte table, sorted by value; where
// several bytes carry one value the lowest byte is kept, so the lookup gives
// what a scan of the table from 0x80 up would.
struct ReverseTable {
  struct Entry {
    uint16_t code;
    uint8_t byte;
  };
  std::array<Entry, 128> entries;
  size_t count = 0;

  explicit ReverseTable(const uint16_t* table) {
    // Each entry is one byte of the upper half, 0x80 + index, with its Unicode value.
    for (int b = 0; b < 128; ++b) entries[b] = {table[b], static_cast<uint8_t>(0x80 + b)};
    // stable_sort keeps equal codes in byte order, so unique, which keeps the first of each run,
    // leaves the lowest byte.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    auto end = std::unique(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code == b.code; });
    count = static_cast<size_t>(end - entries.begin());
  }

  // The byte for c (c >= 0x80), or -1.
  int Find(uint32_t c) const {
    const auto end = entries.begin() + static_cast<std::ptrdiff_t>(count);
    const auto it = std::lower_bound(entries.begin(), end, c, [](const Entry& e, uint32_t v) { return e.code < v; });
    return it != end && it->code == c ? it->byte : -1;
  }
};

// Of a single-byte member.
const ReverseTable& Reverse(TMimeChar cs) {
  // Built once on the first call, one table per member; multi-byte members get the ISO_8859_1
  // table so index cs is always valid, though only width-1 targets consult it.
  static const auto all = [] {
    std::vector<ReverseTable> r;
    r.reserve(kMimeCharCount);
    for (const uint16_t* t : kTables) r.emplace_back(t ? t : CharISO_8859_1);
    return r;
  }();
  return all[cs];
}

uint32_t ReadBigEndian(std::string_view s, size_t at, int width) {
  uint32_t c = 0;
  // Example: bytes 0x04 0x1F with width 2 give 0x041F.
  for (int k = 0; k < width; ++k) c = (c << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
  return c;
}

void AppendBigEndian(std::string& out, uint32_t c, int width) {
  for (int k = width - 1; k >= 0; --k) out += static_cast<char>((c >> (8 * k)) & 0xFF);
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

const uint16_t* MimeCharTable(TMimeChar cs) { return cs < kMimeCharCount ? kTables[cs] : nullptr; }

TMimeChar GetCPFromID(std::string_view name_in) {
  std::string name(name_in);
  // Names compare in upper case, so "utf-8" matches "UTF-8".
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string_view n = name;
  auto begins = [&](std::string_view p) { return n.substr(0, p.size()) == p; };
  auto contains = [&](std::string_view p) { return n.find(p) != std::string_view::npos; };

  // The two-digit ISO parts first, so "ISO-8859-1" does not take them.
  if (begins("ISO-8859-10")) return ISO_8859_10;
  if (begins("ISO-8859-13")) return ISO_8859_13;
  if (begins("ISO-8859-14")) return ISO_8859_14;
  if (begins("ISO-8859-15")) return ISO_8859_15;
  // ISO-8859-2 to -9 map to consecutive members from ISO_8859_2, so the member order must follow
  // the part numbers.
  for (int k = 2; k <= 9; ++k)
    if (begins("ISO-8859-" + std::to_string(k))) return static_cast<TMimeChar>(ISO_8859_2 + (k - 2));
  for (int k = 0; k <= 8; ++k) {
    const std::string digits = "125" + std::to_string(k);
    // Example: "windows-1254; x" becomes "WINDOWS-1254; X", begins with "WINDOWS-1254" at k = 4
    // and gives CP1250 + 4.
    if (begins("WINDOWS-" + digits) || begins("X-CP" + digits)) return static_cast<TMimeChar>(CP1250 + k);
  }
  if (begins("KOI8-R") || begins("KOI8-U")) return KOI8_R;
  // The names mail gives DOS Cyrillic (as prefixes, as the others: a
  // parameter may keep a ";" behind its value).
  for (std::string_view dos : {"IBM866", "CP866", "866", "X-CP866", "CSIBM866"})
    if (begins(dos)) return CP866;
  // contains rather than begins: any name holding "895" or "852" anywhere matches.
  if (contains("KAMENICKY") || contains("895")) return CP895;
  if (contains("LATIN-2") || contains("852")) return CP852;
  if (begins("UTF-7")) return UTF_7;
  if (contains("UTF-8")) return UTF_8;
  if (contains("UCS-4")) return UCS_4;
  if (contains("UCS-2")) return UCS_2;
  if (begins("UNICODE")) return UTF_8;
  // Every unrecognized name becomes ISO_8859_1.
  return ISO_8859_1;
}

TMimeChar MimeCharFromCodePage(unsigned codepage) {
  if (codepage == 1250) return CP1250;
  if (codepage == 1251) return CP1251;
  // 1253 to 1258 map to consecutive members from CP1253; every other page, 1252 included, becomes
  // CP1252.
  if (codepage >= 1253 && codepage <= 1258) return static_cast<TMimeChar>(CP1253 + (codepage - 1253));
  return CP1252;
}

TMimeChar GetCurCP() { return MimeCharFromCodePage(kAnsiCodePage); }

std::string CharsetConversion(std::string_view text, TMimeChar from, TMimeChar to) {
  return CharsetConversionEx(text, from, to, {});
}

std::string CharsetConversionEx(std::string_view text, TMimeChar from, TMimeChar to,
                                const std::vector<uint16_t>& replacements) {
  from = Checked(from);
  to = Checked(to);
  std::string work;
  std::string_view src = text;
  if (from == UTF_8) {
    work = UTF8toUCS4(text);
    src = work;
  } else if (from == UTF_7) {
    work = UTF7toUCS2(text);
    src = work;
  }
  const int sw = Width(from), tw = Width(to);
  const uint16_t* source_table = MimeCharTable(from);
  // Multi-byte targets need no lookup: the value is written as it is.
  const ReverseTable* target = tw == 1 ? &Reverse(to) : nullptr;

  std::string out;
  out.reserve(src.size() / static_cast<size_t>(sw) * static_cast<size_t>(tw));
  // A final piece shorter than the source width is dropped.
  for (size_t i = 0; i + static_cast<size_t>(sw) <= src.size(); i += static_cast<size_t>(sw)) {
    uint32_t c = ReadBigEndian(src, i, sw);
    if (sw == 1 && c >= 128) {
      c = source_table[c - 128];
      // replacements is read as (from, to) pairs of Unicode values; the first matching pair wins
      // and an odd last entry is ignored.
      for (size_t r = 0; r + 1 < replacements.size(); r += 2) {
        if (replacements[r] == c) {
          c = replacements[r + 1];
          break;
        }
      }
    }
    // Values above 0xFFFF become '_' for every target, UTF-8 and UCS-4 included.
    if (c > 0xFFFF) {
      c = '_';
    } else if (target && c >= 128) {
      const int b = target->Find(c);
      // A value the target table lacks becomes '_'.
      c = b < 0 ? '_' : static_cast<uint32_t>(b);
    }
    AppendBigEndian(out, c, tw);
  }
  if (to == UTF_7) return UCS2toUTF7(out);
  if (to == UTF_8) return UCS4toUTF8(out);
  return out;
}

std::string UTF8toUCS4(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 4);
  size_t i = 0;
  while (i < text.size()) {
    const unsigned b = static_cast<unsigned char>(text[i++]);
    uint32_t v;
    // Lead bytes give their payload bits by the up-to-six-byte UTF-8 layout; a stray continuation
    // byte or 0xFE/0xFF starts a value of 0. Example: 0xD0 0x9F gives (0x10 << 6) | 0x1F = 0x41F.
    if (b < 0x80) v = b;
    else if (b >= 0xC0 && b <= 0xDF) v = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) v = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF7) v = b & 0x07;
    else if (b >= 0xF8 && b <= 0xFB) v = b & 0x03;
    else if (b >= 0xFC && b <= 0xFD) v = b & 0x01;
    else v = 0;
    if (b >= 0x80) {
      // Every continuation byte that follows belongs to this character.
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        v = (v << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    AppendBigEndian(out, v, 4);
  }
  return out;
}

std::string UCS4toUTF8(std::string_view text) {
  static constexpr unsigned char kLead[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    const uint32_t c = ReadBigEndian(text, i, 4);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    int bits = 0;
    while (bits < 32 && (c >> bits) != 0) ++bits;
    // k is the number of continuation bytes. Example: 0x41F has 11 bits, so k = 1, lead 0xC0 |
    // (0x41F >> 6) = 0xD0, then 0x80 | 0x1F = 0x9F.
    const int k = bits / 6;
    out += static_cast<char>(kLead[k] | (c >> (k * 6)));
    for (int j = k - 1; j >= 0; --j) out += static_cast<char>(0x80 | ((c >> (6 * j)) & 0x3F));
  }
  return out;
}

std::string UTF7toUCS2(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i++];
    // Outside a '+' run each byte becomes a 2-byte unit with a zero high byte.
    if (ch != '+') {
      out += '\0';
      out += ch;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsBase64Char(text[i])) ++i;
    const std::string_view run = text.substr(start, i - start);
    // A '-' closing the run is consumed; any other character that ends it is read normally next.
    if (i < text.size() && text[i] == '-') ++i;
    // "+-" (an empty run) stands for a literal '+'.
    if (run.empty()) {
      out += '\0';
      out += '+';
      continue;
    }
    std::string bytes = DecodeBase64(run);
    // A run holds whole 16-bit characters; an odd byte left over from a
    // damaged run is dropped here so the text after it stays aligned.
    if (bytes.size() % 2) bytes.pop_back();
    out += bytes;
  }
  return out;
}

std::string UCS2toUTF7(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i + 2 <= text.size()) {
    const uint32_t c = ReadBigEndian(text, i, 2);
    if (c < 0x80) {
      // A '+' is written as "+-" so UTF7toUCS2 reads it back as '+'.
      if (c == '+') out += "+-";
      else out += static_cast<char>(c);
      i += 2;
      continue;
    }
    const size_t start = i;
    while (i + 2 <= text.size() && ReadBigEndian(text, i, 2) >= 0x80) i += 2;
    std::string enc = EncodeBase64(text.substr(start, i - start));
    if (const size_t pad = enc.find('='); pad != std::string::npos) enc.erase(pad);
    out += '+';
    out += enc;
    out += '-';
  }
  return out;
}

}  // namespace mime

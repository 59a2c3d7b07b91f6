#include "DataSources/QXEMail/mime/HtmlEntities.h"

#include <algorithm>
#include <cstring>

#include "platform/cp1251.h"

namespace mime {

namespace {

// The longest name of the table is shorter than this.
constexpr size_t kMaxName = 40;
// Digits read of a numeric reference; more name no character.
constexpr size_t kMaxDigits = 8;

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point in charset; false when the set lacks it.
bool PutChar(std::string& out, char32_t cp, TMimeChar charset) {
  if (cp == 0xA0) cp = ' ';  // a no-break space separates words like a blank
  if (charset == UTF_8) {
    plat::AppendUtf8(out, cp);
    return true;
  }
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return true;
  }
  const uint16_t* table = MimeCharTable(charset);
  if (!table || cp > 0xFFFF) return false;
  for (int i = 0; i < 128; ++i)
    if (table[i] == cp && cp != 0xFFFD) {
      out.push_back(static_cast<char>(0x80 + i));
      return true;
    }
  return false;
}

bool PutEntity(std::string& out, const HtmlEntity& e, TMimeChar charset) {
  std::string chars;
  if (!PutChar(chars, e.First, charset) || (e.Second && !PutChar(chars, e.Second, charset))) return false;
  out += chars;
  return true;
}

// A numeric reference at text[at] == '&', text[at + 1] == '#': its length
// and code point; 0 when it is none.
size_t ReadNumeric(std::string_view text, size_t at, char32_t& cp) {
  size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const size_t first = i;
  uint64_t v = 0;
  while (i < text.size() && i - first < kMaxDigits) {
    const int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) break;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    ++i;
  }
  if (i == first) return 0;
  // Too many digits, or a letter or digit glued to them: not a reference.
  if (i < text.size() && (hex ? HexDigit(text[i]) >= 0 : text[i] >= '0' && text[i] <= '9')) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  // No character: zero, surrogates, beyond Unicode.
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = static_cast<char32_t>(v);
  return i - at;
}

}  // namespace

const HtmlEntity* FindHtmlEntity(std::string_view name) {
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* it = std::lower_bound(kHtmlEntities, end, name,
                                          [](const HtmlEntity& e, std::string_view n) { return std::string_view(e.Name) < n; });
  return it != end && std::string_view(it->Name) == name ? it : nullptr;
}

std::string DecodeHtmlEntities(std::string_view text, TMimeChar charset) {
  if (charset != UTF_8 && !MimeCharTable(charset)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text, i, amp - i);
    i = amp;
    size_t taken = 0;
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      char32_t cp = 0;
      const size_t n = ReadNumeric(text, amp, cp);
      if (n && PutChar(out, cp, charset)) taken = n;
    } else {
      size_t end = amp + 1;
      while (end < text.size() && end - amp <= kMaxName && IsAlnum(text[end])) ++end;
      const std::string_view run = text.substr(amp + 1, end - amp - 1);
      if (!run.empty()) {
        bool whole = false;  // the run with its ";" is a name
        if (end < text.size() && text[end] == ';') {
          const HtmlEntity* e = FindHtmlEntity(run);
          whole = e != nullptr;
          if (e && PutEntity(out, *e, charset)) taken = end + 1 - amp;
        }
        // The old names also stand without their ";", the longest first.
        for (size_t len = std::min(run.size(), kMaxName); !taken && !whole && len >= 2; --len) {
          const HtmlEntity* e = FindHtmlEntity(run.substr(0, len));
          if (e && e->Legacy && PutEntity(out, *e, charset)) taken = len + 1;
          if (e && e->Legacy) break;
        }
      }
    }
    if (taken) {
      i += taken;
    } else {
      out.push_back('&');
      ++i;
    }
  }
  if (i < text.size()) out.append(text, i, std::string_view::npos);
  return out;
}

}  // namespace mime

#include "DataSources/QXEMail/mime/HtmlText.h"

#include <algorithm>
#include <cstdint>

#include "charset/MimeChar.h"
#include "DataSources/QXEMail/mime/HtmlEntities.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"

namespace mime {

namespace {
constexpr size_t npos = std::string::npos;
}  // namespace

HtmlPage::HtmlPage(std::string_view text) : w(text), u(plat::UpperCase(text)) {}

void HtmlPage::Blank(size_t from, size_t to) {
  to = std::min(to, w.size());
  for (size_t k = from; k < to; ++k) w[k] = u[k] = ' ';
}

void HtmlPage::Put(size_t at, std::string_view text) {
  for (size_t k = 0; k < text.size() && at + k < w.size(); ++k) {
    w[at + k] = text[k];
    u[at + k] = static_cast<char>(plat::UpperChar(static_cast<unsigned char>(text[k])));
  }
}

void BlankBlocksMailBody(HtmlPage& page) {
  static constexpr std::string_view kPairs[][2] = {
      {"<SCRIPT", "</SCRIPT>"}, {"<OBJECT", "</OBJECT>"}, {"<STYLE", "</STYLE>"}};
  for (const auto& pair : kPairs) {
    const std::string_view open = pair[0], close = pair[1];
    size_t from = 0;       // no opening text before this
    size_t close_from = 0; // no closing text before this
    size_t blanked = 0;    // [0, blanked) is blank already
    while (true) {
      const size_t p = page.u.find(open, from);
      if (p == npos) break;
      const size_t q = page.u.find(close, close_from);
      if (q == npos) {
        page.Blank(p, page.w.size());
        break;
      }
      const size_t end = q + close.size();
      if (q < p) {
        page.Blank(blanked, end);  // a stray closing text: everything up to it goes
        blanked = std::max(blanked, end);
      } else {
        page.Blank(p, end);
        from = end;
      }
      close_from = end;
    }
  }
}

void BlankElement(HtmlPage& page, std::string_view open, std::string_view close) {
  size_t from = 0;
  bool no_close = false;  // no closing text lies after the last search start
  size_t close_at = npos;
  while (true) {
    const size_t p = page.u.find(open, from);
    if (p == npos) break;
    if (!no_close && (close_at == npos || close_at < p + 2)) {
      close_at = page.u.find(close, p + 2);
      if (close_at == npos) no_close = true;
    }
    if (no_close) {
      page.Blank(p, p + open.size());
      from = p + open.size();
    } else {
      const size_t end = close_at + close.size();
      page.Blank(p, end);
      from = end;
    }
  }
}

void BlankTags(HtmlPage& page, bool tr_breaks) {
  std::string& w = page.w;
  const std::string& u = page.u;
  const size_t n = w.size();
  bool in_tag = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = w[i];
    if (c == '<') {
      const bool room = i + 5 < n;  // not among the last five characters
      if (room && (u.compare(i + 1, 3, "BR>") == 0 || (tr_breaks && u.compare(i + 1, 3, "TR>") == 0))) {
        page.Blank(i + 1, i + 4);
        w[i] = page.u[i] = '\n';
      } else if (room && u.compare(i + 1, 2, "P>") == 0) {
        page.Blank(i + 1, i + 3);
        w[i] = page.u[i] = '\n';
      } else {
        in_tag = true;
      }
    }
    if (in_tag) w[i] = page.u[i] = ' ';
    if (c == '>') in_tag = false;
  }
}

void BlankMarkup(HtmlPage& page, HtmlVariant variant) {
  if (variant == HtmlVariant::MailBody) {
    BlankBlocksMailBody(page);
  } else {
    BlankElement(page, "<SCRIPT", "</SCRIPT>");
    BlankElement(page, "<OBJECT", "</OBJECT>");
    BlankElement(page, "<STYLE", "</STYLE>");
  }
  BlankTags(page, variant == HtmlVariant::Converter);
}

std::string SqueezeWhiteSpace(std::string_view text, HtmlVariant variant) {
  if (text.empty()) return {};
  const char brk = variant == HtmlVariant::MailBody ? '\r' : '\n';
  std::string s(text);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 32) c = c == '\r' || c == '\n' ? brk : ' ';
  }
  const size_t n = s.size();
  std::string out;
  out.reserve(n);
  size_t pos = 0;
  while (pos < n) {
    if (pos + 4 < n && (s[pos] == ' ' || s[pos] == brk)) {
      size_t r = 1;
      bool break_inside = false;
      while (pos + r < n && (s[pos + r] == ' ' || s[pos + r] == brk)) {
        break_inside |= s[pos + r] == brk;
        ++r;
      }
      if (r >= 2) {
        if (variant == HtmlVariant::Converter && break_inside) out += '\n';
        out += s[pos + r - 1];
        pos += r;
        continue;
      }
    }
    out += s[pos++];
  }
  return out;
}

namespace {

// How often each letter а..я (ё counted as е) stands in Russian running
// text: 100 times the natural logarithm of its share.
constexpr int kLetterWeight[32] = {-252, -414, -309, -407, -351, -247, -467, -410, -261, -441, -336,
                                   -312, -344, -270, -221, -357, -305, -291, -277, -364, -595, -464,
                                   -534, -424, -492, -563, -782, -396, -405, -574, -505, -391};
// The letter а..я that each byte C0-DF (and E0-FF, its other case) is in
// KOI8-R; in Windows-1251 it is the byte's own offset from C0 (or E0).
constexpr unsigned char kKoi8Letter[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,  10, 11, 12, 13, 14,
                                           15, 31, 16, 17, 18, 19, 6,  2,  28, 27, 7,  24, 29, 25, 23, 26};
// The letters a text needs before their frequencies decide: below it, the
// share of capitals does (short texts are too few letters to weigh).
constexpr size_t kWeighedLetters = 16;

}  // namespace

bool IsKoi8Text(std::string_view text) {
  size_t upper = 0, lower = 0, joined = 0;
  int64_t as_koi8 = 0, as_1251 = 0;
  const auto letter = [&](size_t i) { return i < text.size() && static_cast<unsigned char>(text[i]) >= 0xC0; };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0xC0) continue;
    if (c >= 0xE0) ++upper;
    else ++lower;
    if ((i > 0 && letter(i - 1)) || letter(i + 1)) ++joined;
    // Both readings, capitals weighed as small letters.
    as_1251 += kLetterWeight[c & 31];
    as_koi8 += kLetterWeight[kKoi8Letter[c & 31]];
  }
  const size_t letters = upper + lower;
  // Cyrillic words are runs of these bytes: where at least four in five
  // stand beside another (not single accented letters of a Western text,
  // nor UTF-8's lead bytes), the reading whose letters are the more
  // frequent Russian ones is the text's.
  if (letters >= kWeighedLetters && joined * 5 >= letters * 4) return as_koi8 > as_1251;
  // Otherwise running text is taken to be mostly small letters: C0-DF in
  // KOI8-R, E0-FF in Windows-1251.
  return 2 * upper < lower;
}

void ReadMetaContentType(HtmlPage& page, bool keep_bracket, std::string& content_type, std::string& charset) {
  std::string& u = page.u;
  size_t gt = npos;
  bool no_gt = false;
  QXStrings items;
  for (size_t p = u.find("<META"); p != npos; p = u.find("<META", p + 1)) {
    if (!no_gt && (gt == npos || gt < p + 2)) {
      gt = u.find('>', p + 2);
      no_gt = gt == npos;
    }
    if (!no_gt) {
      // A tag ends at its ">", or at the next META tag when that comes first,
      // so that no text is read twice.
      const size_t next = u.find("<META", p + 1);
      const size_t end = std::min(gt, next);
      std::string tag = u.substr(p, end - p);
      if (keep_bracket && end == gt) tag += '>';
      SplitQuoted(tag, items, " ");
      std::string h, c;
      bool have_h = false, have_c = false;
      for (const auto& item : items) {
        const size_t eq = item.find('=');
        const std::string_view name = std::string_view(item).substr(0, eq);
        const std::string value = eq == npos ? std::string() : item.substr(eq + 1);
        if (!have_h && plat::EqualNoCase(name, "HTTP-EQUIV")) {
          h = value;
          have_h = true;
        } else if (!have_c && plat::EqualNoCase(name, "CONTENT")) {
          c = value;
          have_c = true;
        }
      }
      if (!h.empty() && plat::EqualNoCase(UnquoteText(h), "CONTENT-TYPE") && !c.empty()) {
        c = UnquoteText(c);
        const size_t semi = c.find(';');
        if (semi != npos) {
          std::string cs = TrimText(std::string_view(c).substr(semi + 1));
          const size_t eq = cs.find('=');
          if (eq != npos) cs.erase(0, eq + 1);
          charset = cs;
          c.erase(semi);
        }
        content_type = c;
      }
    }
    u[p + 1] = '.';
  }
}

bool TakeTitle(HtmlPage& page, std::string& title) {
  const size_t p = page.u.find("<TITLE>");
  if (p == npos) return false;
  const size_t e = page.u.find("</TITLE>", p + 2);
  if (e == npos) return false;
  title = page.w.substr(p + 7, e - (p + 7));
  BlankElement(page, "<TITLE>", "</TITLE>");
  return true;
}

std::string HtmlToText(std::string_view text) {
  HtmlPage page(text);
  BlankMarkup(page, HtmlVariant::MailBody);
  return std::move(page.w);
}

std::string CollapseWhiteSpace(std::string_view text) { return SqueezeWhiteSpace(text, HtmlVariant::MailBody); }

std::string MailBodyToText(std::string_view body, bool html) {
  return CollapseWhiteSpace(html ? DecodeHtmlEntities(HtmlToText(body)) : std::string(body));
}

void QXHtmlConverter::Convert() {
  Charset.clear();
  ContentType = "TEXT/HTML";
  Title.clear();
  HtmlPage page(SourceHtml);
  ReadMetaContentType(page, false, ContentType, Charset);
  TakeTitle(page, Title);
  BlankMarkup(page, HtmlVariant::Converter);
  // Character references become the characters of the page's own set
  // (read as that character written out would be), then the text goes to
  // Windows-1251 and its white space is squeezed.
  TMimeChar from = CP1251;
  if (!Charset.empty()) from = GetCPFromID(Charset);
  else if (IsKoi8Text(page.w)) from = KOI8_R;
  std::string text = DecodeHtmlEntities(page.w, from);
  Title = DecodeHtmlEntities(Title, from);
  if (from != CP1251) {
    text = CharsetConversion(text, from, CP1251);
    Title = CharsetConversion(Title, from, CP1251);
  }
  PlainText = SqueezeWhiteSpace(text, HtmlVariant::Converter);
  HtmlText = std::move(page.w);
  UpperHtml = std::move(page.u);
}

}  // namespace mime

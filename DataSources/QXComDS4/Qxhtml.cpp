#include "DataSources/QXComDS4/Qxhtml.h"

#include "DataSources/QXComDS4/Qxconvert.h"

#include "charset/MimeChar.h"
#include "DataSources/QXEMail/mime/HtmlEntities.h"
#include "DataSources/QXEMail/mime/HtmlText.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"

namespace {

constexpr size_t npos = std::string::npos;

bool HasHighByte(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

std::string TextAsLines(std::string_view file) {
  file = file.substr(0, file.find('\0'));
  std::string out;
  out.reserve(file.size() + file.size() / 16 + 2);
  size_t i = 0;
  while (i < file.size()) {
    const size_t e = file.find_first_of("\r\n", i);
    if (e == npos) {
      out.append(file, i);
      break;
    }
    out.append(file, i, e - i);
    out += "\r\n";
    i = e + (file[e] == '\r' && e + 1 < file.size() && file[e + 1] == '\n' ? 2 : 1);
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

std::string SqueezeText(std::string_view text) {
  // Control characters are read as LF (CR and LF) or blanks.
  const auto at = [&text](size_t k) {
    const char c = text[k];
    return static_cast<unsigned char>(c) >= 0x20 ? c : c == '\r' || c == '\n' ? '\n' : ' ';
  };
  const size_t n = text.size();
  std::string out;
  out.reserve(n);
  size_t pos = 0;
  while (pos < n) {
    const char c = at(pos);
    if (pos + 4 < n && (c == ' ' || c == '\n')) {
      size_t r = 1;
      bool has_break = c == '\n';  // a break made from BR or P starts its run
      for (char d; pos + r < n && ((d = at(pos + r)) == ' ' || d == '\n'); ++r) has_break |= d == '\n';
      if (r >= 2) {
        if (has_break) out += '\n';
        out += at(pos + r - 1);
        pos += r;
        continue;
      }
    }
    out += c;
    ++pos;
  }
  return out;
}

bool LooksLikeKoi8(std::string_view text) { return mime::IsKoi8Text(text); }

std::string MetaCharsetAttribute(std::string_view u) {
  std::string charset;
  QXStrings items;
  size_t p = u.find("<META");
  while (p != npos) {
    const size_t next = u.find("<META", p + 1);
    // The element ends at its ">", or at the next META element when that
    // comes first, so no text is read twice.
    const size_t limit = next == npos ? u.size() : next;
    const size_t gt = u.substr(0, limit).find('>', p + 2);
    if (gt != npos || next != npos) {
      std::string tag(u.substr(p, (gt != npos ? gt : limit) - p));
      for (char& c : tag)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
      SplitQuoted(tag, items, " ");
      for (const auto& item : items) {
        const size_t eq = item.find('=');
        if (eq != npos && std::string_view(item).substr(0, eq) == "CHARSET") charset = UnquoteText(item.substr(eq + 1));
      }
    }
    p = next;
  }
  return charset;
}

QXHtmlConverter::QXHtmlConverter(const std::string& path) {
  std::string file;
  if (plat::fileio::ReadFile(path, file) == plat::fileio::IoStatus::Ok) Raw = TextAsLines(file);
}

QXHtmlConverter QXHtmlConverter::FromText(std::string_view page) {
  QXHtmlConverter c;
  c.Raw = TextAsLines(page);
  return c;
}

void QXHtmlConverter::Convert() {
  Charset.clear();
  Title.clear();
  mime::HtmlPage page(Raw);
  // Read before the Content-Type pass marks every META element as read.
  const std::string charset_attribute = MetaCharsetAttribute(page.u);
  std::string content_type;
  mime::ReadMetaContentType(page, /*keep_bracket=*/true, content_type, Charset);
  if (Charset.empty()) Charset = charset_attribute;
  mime::TakeTitle(page, Title);
  mime::BlankMarkup(page, mime::HtmlVariant::Converter);
  // Character references become the characters of the page's own set
  // (read as that character written out would be), then the text goes to
  // Windows-1251 and its white space is squeezed.
  std::string text = std::move(page.w);
  mime::TMimeChar from = mime::CP1251;
  if (!Charset.empty()) {
    from = mime::GetCPFromID(Charset);
  } else if ((HasHighByte(text) || HasHighByte(Title)) && plat::IsValidUtf8(text) && plat::IsValidUtf8(Title)) {
    // Undeclared UTF-8 would pass the KOI8-R test below: its Cyrillic
    // lead bytes D0 and D1 count as KOI8-R lower-case letters.
    from = mime::UTF_8;
  } else if (LooksLikeKoi8(text)) {
    from = mime::KOI8_R;
  }
  text = mime::DecodeHtmlEntities(text, from);
  Title = mime::DecodeHtmlEntities(Title, from);
  if (from != mime::CP1251) {
    if (from == mime::UTF_8 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // byte-order mark
    text = mime::CharsetConversion(text, from, mime::CP1251);
    Title = mime::CharsetConversion(Title, from, mime::CP1251);
  }
  Text = SqueezeText(text);
}

QXHtmlImpl::QXHtmlImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<QXHtmlImpl, &QXHtmlImpl::Select>(this);
}

QXHtmlImpl::~QXHtmlImpl() { Source.RequestText.clear(); }

int32_t QXHtmlImpl::Select(QXDataSet* set) {
  QXDocFile file;
  if (!WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::DateTimeThenSize, file)) return 0;
  std::string page;
  if (!file.ReadText(page, "QXHtml", Source.ShownName())) page.clear();  // unreadable: an empty title and text
  file.Close();
  QXHtmlConverter converter = QXHtmlConverter::FromText(page);
  page = std::string();
  converter.Convert();
  text_ = std::move(converter.Title);
  text_ += '\n';
  text_ += converter.Text;
  WriteTextField(*set->RData, std::move(text_));
  text_ = std::string();
  return 1;
}

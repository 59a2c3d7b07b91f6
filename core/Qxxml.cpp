#include "core/Qxxml.h"

#include <map>
#include <utility>

#include "platform/cp1251.h"
#include "platform/fileio.h"

namespace {

constexpr std::string_view kCdOpen = "<![CDATA[";
constexpr std::string_view kCdClose = "]]>";
constexpr size_t npos = std::string_view::npos;

// The stored form of a value: as it stands when XML can carry it, else one
// CDATA section, split where the value holds "]]>" (a section cannot).
std::string EncodeValue(std::string_view v) {
  if (v.find('&') == npos && v.find('<') == npos && v.find(kCdClose) == npos) return std::string(v);
  std::string out(kCdOpen);
  out += ReplaceAll(v, kCdClose, "]]]]><![CDATA[>");
  out += kCdClose;
  return out;
}

// The value of a stored form: the contents of its CDATA sections joined,
// with any text between them as it stands.
std::string DecodeValue(std::string_view s) {
  if (s.find(kCdOpen) == npos) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t a = s.find(kCdOpen, pos);
    if (a == npos) {
      out.append(s.substr(pos));
      break;
    }
    out.append(s.substr(pos, a - pos));
    const size_t from = a + kCdOpen.size();
    const size_t b = s.find(kCdClose, from);
    if (b == npos) {
      out.append(s.substr(from));
      break;
    }
    out.append(s.substr(from, b - from));
    pos = b + kCdClose.size();
  }
  return out;
}

// End of the CDATA section that starts at a (behind its "]]>", or the end
// of text when it is not closed).
size_t CdataEnd(std::string_view text, size_t a) {
  const size_t e = text.find(kCdClose, a + kCdOpen.size());
  return e == npos ? text.size() : e + kCdClose.size();
}

// Copies text to out, handing every markup that starts with open (outside
// CDATA sections) to take, which answers where the markup ends.
template <class Take>
void RemoveMarkup(std::string& text, std::string_view open, Take take) {
  if (text.find(open) == npos) return;
  const std::string_view v(text);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, pos = 0;
  while ((pos = v.find('<', pos)) != npos) {
    const std::string_view at = v.substr(pos);
    if (at.starts_with(kCdOpen)) {
      pos = CdataEnd(v, pos);
    } else if (at.starts_with(open)) {
      out.append(v.substr(copied, pos - copied));
      pos = copied = take(v, pos);
    } else {
      ++pos;
    }
  }
  out.append(v.substr(copied));
  text.swap(out);
}

}  // namespace

// Bounds the work of one parse: looking for a closing tag that is missing
// scans the rest of the text, which many unclosed tags would repeat.
struct QXXmlNode::ParseState {
  explicit ParseState(size_t b) : budget(b) {}
  size_t budget;
  bool exhausted = false;
  // Where a closing tag is known to be missing: from this byte to the end
  // of the text (the end, then the tag, are the key), so tags of one name
  // left open, like "<br>", cost one scan.
  std::map<std::pair<const char*, std::string>, const char*> missing;
  bool Spend(size_t n) {
    if (n > budget) {
      exhausted = true;
      budget = 0;
    } else {
      budget -= n;
    }
    return !exhausted;
  }
};

QXXmlNode::QXXmlNode(const std::string& name) : QXXmlNode(name, std::string()) {}

QXXmlNode::QXXmlNode(const std::string& name, const std::string& value) : QXObject(plat::UpperCase(name)) {
  Init(name, value);
}

void QXXmlNode::Init(const std::string& name, const std::string& value) {
  SetValue(value);
  TagText = name;
  Children.Clear();
  Attributes.clear();
  PIs.clear();
  Parent = nullptr;
  Level = 0;
}

QXXmlNode* QXXmlNode::AddChild(const std::string& name) { return AddChild(name, std::string()); }

QXXmlNode* QXXmlNode::AddChild(const std::string& name, const std::string& value) {
  auto* child = new QXXmlNode(name, value);
  child->Parent = this;
  child->Level = Level + 1;
  Children.Add(child);
  return child;
}

void QXXmlNode::StoreValue(const std::string& value) { Title = EncodeValue(value); }

std::string QXXmlNode::SetValue(const std::string& value) {
  markup_.clear();
  StoreValue(value);
  return GetValue();
}

std::string QXXmlNode::GetValue() const { return DecodeValue(Title); }

void QXXmlNode::AppendText(std::string_view text) {
  std::string v = GetValue();
  v.append(text);
  StoreValue(v);
}

void QXXmlNode::AppendMarkup(std::string_view markup) {
  std::string v = GetValue();
  markup_.push_back({v.size(), markup.size()});
  v.append(markup);
  StoreValue(v);
}

QXXmlNode* QXXmlNode::FindPath(const std::string& path) {
  QXXmlNode* node = this;
  std::string rest = path;
  for (;;) {
    const std::string part = CutToken(rest, ".");
    if (part.empty()) return node;
    if (part.find("PARAM[") != std::string::npos) continue;
    node = node->Children.Find(plat::UpperCase(part));
    if (!node) return nullptr;
  }
}

std::string QXXmlNode::GetPathValue(const std::string& path) {
  QXXmlNode* node = FindPath(path);
  return node ? node->GetValue() : std::string();
}

std::string QXXmlNode::GetAttribute(const std::string& name) const {
  const std::string key = plat::UpperCase(UnquoteText(name)) + "=";
  for (const std::string& line : Attributes)
    if (plat::UpperCase(line).starts_with(key)) return UnquoteText(std::string_view(line).substr(key.size()));
  return std::string();
}

std::string QXXmlNode::GetPIAttribute(const std::string& instruction, const std::string& name) const {
  std::string v;
  for (const std::string& line : PIs) {
    const size_t eq = line.find('=');
    if (plat::EqualNoCase(std::string_view(line).substr(0, eq), instruction)) {
      v = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      break;
    }
  }
  v = ReplaceAll(v, "= \"", "=\"");
  if (v.empty()) return std::string();
  QXStrings attrs;
  ParseAttributes(v, attrs);
  for (const std::string& line : attrs) {
    const size_t eq = line.find('=');
    if (plat::EqualNoCase(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
  }
  return std::string();
}

void QXXmlNode::ParseAttributes(std::string text, QXStrings& list) {
  while (text.find('=') != std::string::npos) {
    const std::string name = CutToken(text, "=\"");
    const std::string value = CutToken(text, "\"");
    list.push_back(TrimText(name) + "=\"" + value + "\"");
  }
}

std::string QXXmlNode::Indent() const { return std::string(static_cast<size_t>(Level > 0 ? Level : 0) * 3, ' '); }

void QXXmlNode::AppendToText(std::string& out) const {
  for (const std::string& line : PIs) {
    std::string rest = line;
    const std::string name = CutToken(rest, "=");
    if (name == "xml" && Level != 0) continue;
    out += "<?" + name + " " + rest + " ?>\r\n";
  }
  const std::string indent = Indent();
  out += indent + "<" + TagText;
  for (const std::string& a : Attributes) out += " " + a;
  if (Children.Count() == 0 && GetValue().empty()) {
    out += "/>\r\n";
    return;
  }
  out += ">   " + Title + "\r\n";
  for (const QXXmlNode* child : Children) child->AppendToText(out);
  out += indent + "</" + TagText + ">\r\n";
}

std::string QXXmlNode::ToText() const {
  std::string out;
  AppendToText(out);
  return out;
}

bool QXXmlNode::SaveToFile(const std::string& path) const {
  return plat::fileio::WriteFileAtomic(path, ToText()) == plat::fileio::IoStatus::Ok;
}

void QXXmlNode::ParsePIs(std::string& text) {
  RemoveMarkup(text, "<?", [this](std::string_view v, size_t a) {
    const size_t e = v.find("?>", a + 2);
    const size_t stop = e == npos ? v.size() : e;
    std::string inner(v.substr(a + 2, stop - a - 2));
    if (!inner.empty()) {
      const std::string name = CutToken(inner, " ");
      // The blank the writer puts before "?>" is not part of the text.
      PIs.push_back(name + "=" + TrimRightText(inner));
    }
    return e == npos ? v.size() : e + 2;
  });
}

void QXXmlNode::StripComments(std::string& text) {
  RemoveMarkup(text, "<!--", [](std::string_view v, size_t a) {
    const size_t e = v.find("-->", a + 4);
    return e == npos ? v.size() : e + 3;
  });
}

std::string QXXmlNode::Parse(std::string& text) {
  ParsePIs(text);
  StripComments(text);
  // Well-formed text costs at most its length per level of nesting.
  ParseState st(text.size() * (kMaxParseDepth + 2) + 65536);
  const size_t used = ParseElement(text, 0, st);
  text.erase(0, used);
  return text;
}

namespace {

// The first "</NAME>" at or after from that does not stand inside a CDATA
// section; npos when there is none. missing_from tells where a plain search
// found nothing up to the end (npos when it did not).
size_t FindClosingTag(std::string_view text, size_t from, std::string_view close, size_t& scanned,
                      size_t& missing_from) {
  missing_from = npos;
  size_t b = text.find(close, from);
  if (b == npos) {
    scanned += text.size() - from;
    missing_from = from;
    return npos;
  }
  size_t c = text.substr(0, b).find(kCdOpen, from);
  while (c != npos) {
    const size_t e = text.find(kCdClose, c + kCdOpen.size());
    if (e == npos) {
      scanned += text.size() - from;
      return npos;
    }
    const size_t pos = e + kCdClose.size();
    if (b < pos) {
      b = text.find(close, pos);
      if (b == npos) {
        scanned += text.size() - from;
        missing_from = pos;
        return npos;
      }
    }
    c = text.substr(0, b).find(kCdOpen, pos);
  }
  scanned += b - from;
  return b;
}

}  // namespace

// Parses the first element of text into this node; answers how many bytes of
// text it used.
size_t QXXmlNode::ParseElement(std::string_view text, int depth, ParseState& st) {
  const size_t p = text.find('<');
  if (p == npos) return text.size();
  // The tag runs to the matching ">": nested brackets count, quoted parts
  // do not.
  size_t end = npos, nest = 0;
  bool quoted = false;
  for (size_t i = p; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
    } else if (c == '<') {
      ++nest;
    } else if (c == '>' && --nest == 0) {
      end = i;
      break;
    }
  }
  if (end == npos) return text.size();
  std::string attrs = TrimText(text.substr(p + 1, end - p - 1));
  if (attrs.empty()) return text.size();
  const size_t after = end + 1;

  TagText = CutToken(attrs, " ");
  bool empty_element = false;
  if (attrs.empty()) {
    if (TagText.back() == '/') {
      TagText.pop_back();
      empty_element = true;
    }
  } else if (attrs.back() == '/') {
    empty_element = true;
  }
  Name = plat::UpperCase(TagText);
  ParseAttributes(attrs, Attributes);
  if (empty_element) return after;

  const std::string close = "</" + TagText + ">";
  const char* const text_end = text.data() + text.size();
  auto known = st.missing.find({text_end, close});
  if (st.exhausted || (known != st.missing.end() && known->second <= text.data() + after))
    return after;  // no closing tag: an empty element
  size_t scanned = 0, missing_from;
  const size_t b = FindClosingTag(text, after, close, scanned, missing_from);
  if (missing_from != npos) {
    const char* at = text.data() + missing_from;
    if (known == st.missing.end())
      st.missing.emplace(std::make_pair(text_end, close), at);
    else if (at < known->second)
      known->second = at;
  }
  if (!st.Spend(scanned) || b == npos) return after;

  std::string_view content = text.substr(after, b - after);
  const size_t lt = content.find('<');
  SetValue(RemoveAll(content.substr(0, lt), "\r\n"));
  content.remove_prefix(lt == npos ? content.size() : lt);
  while (!content.empty() && !st.exhausted) {
    // Text between child elements is dropped.
    const size_t next = content.find('<');
    if (next == npos) break;
    content.remove_prefix(next);
    if (content.starts_with(kCdOpen)) {
      // A CDATA section (or a run of them, as the writer splits "]]>")
      // is the element's value.
      std::string value;
      while (content.starts_with(kCdOpen)) {
        const size_t e = content.find(kCdClose, kCdOpen.size());
        if (e == npos) {  // not closed: the rest is the value
          value.append(content.substr(kCdOpen.size()));
          content = {};
          break;
        }
        value.append(content.substr(kCdOpen.size(), e - kCdOpen.size()));
        content.remove_prefix(e + kCdClose.size());
      }
      SetValue(value);
      continue;
    }
    if (depth >= kMaxParseDepth) break;
    QXXmlNode* child = AddChild(std::string());
    content.remove_prefix(child->ParseElement(content, depth + 1, st));
  }
  return b + close.size();
}

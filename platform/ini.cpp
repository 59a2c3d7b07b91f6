/*
 * Keeps an INI file as its list of lines, without line ends, so an edit changes only the lines it
 * touches and every other line is written back as it was read. Parse splits the text and notes
 * whether it used CRLF. Lookups find a section by its first matching header, bound it at the next
 * header line, and scan its key lines with SplitKey. Values go through EncodeValue when set and
 * DecodeValue when read, so a value that trimming or quote stripping would change is stored
 * escaped. Load and Update wrap a Document around the fileio read and update calls.
 */
#include "platform/ini.h"

#include "platform/cp1251.h"
#include "platform/percent.h"

namespace plat::ini {

namespace {

// Any byte up to and including the space counts as blank, so tabs and other control bytes at
// either end are dropped too.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsComment(std::string_view t) { return !t.empty() && t[0] == ';'; }

// A header line gives its section name.
bool HeaderName(std::string_view line, std::string_view& name) {
  const std::string_view t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t e = t.find(']');
  if (e == std::string_view::npos) return false;
  // Text after the closing bracket is ignored, so "[ Main ] ; note" names Main. A line with no
  // closing bracket is no header and stays inside the section above it.
  name = Trim(t.substr(1, e - 1));
  return true;
}

bool SplitKey(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || IsComment(t)) return false;
  // The line splits at its first '=', so "a = b=c" gives key a and value "b=c". A line with no '='
  // is kept but is never read as a key.
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

bool NeedsEscape(std::string_view v) {
  if (v.empty()) return false;
  // A control byte such as a line break would split or end the line, so it forces escaping.
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  // Trim would lose blanks at either end, and DecodeValue would strip matching quotes or
  // percent-decode a value that starts with the mark. Each of these cases is escaped so it reads
  // back unchanged. The empty value needs no escaping and is written as "key=".
  if (static_cast<unsigned char>(v.front()) <= 32 || static_cast<unsigned char>(v.back()) <= 32) return true;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return true;
  return v.substr(0, kEscapeMark.size()) == kEscapeMark;
}

}  // namespace

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string EncodeValue(std::string_view v) {
  if (!NeedsEscape(v)) return std::string(v);
  // The mark tells DecodeValue to percent-decode the rest.
  return std::string(kEscapeMark) + PercentEscape(v, " \"'");
}

std::string DecodeValue(std::string_view stored) {
  std::string_view v = Trim(stored);
  // One pair of matching quotes is stripped, so a stored 'x y' in single quotes reads as x y.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  if (v.substr(0, kEscapeMark.size()) != kEscapeMark) return std::string(v);
  return PercentDecode(v.substr(kEscapeMark.size()));
}

void Document::Parse(std::string_view data) {
  lines_.clear();
  data = WithoutByteOrderMark(data);
  // One CRLF anywhere makes every line end in CRLF on Serialize. A CR at a line's end is dropped
  // either way.
  eol_ = data.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  size_t pos = 0;
  while (pos < data.size()) {
    size_t e = data.find('\n', pos);
    if (e == std::string_view::npos) e = data.size();
    std::string_view line = data.substr(pos, e - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    // Text "a\nb" and text "a\nb\n" both give two lines, and both serialize as "a\nb\n". Empty
    // text gives no lines and serializes as empty.
    pos = e + 1;
  }
}

std::string Document::Serialize() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += eol_;
  }
  return out;
}

size_t Document::FindSection(std::string_view section) const {
  const std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    // Only the first header with a matching name counts, so keys under a later header of the same
    // name are never found.
    if (HeaderName(lines_[i], name) && EqualNoCase(name, want)) return i;
  }
  return std::string::npos;
}

size_t Document::SectionEnd(size_t h) const {
  size_t i = h + 1;
  std::string_view name;
  while (i < lines_.size() && !HeaderName(lines_[i], name)) ++i;
  return i;
}

bool Document::HasSection(std::string_view section) const { return FindSection(section) != std::string::npos; }

bool Document::Get(std::string_view section, std::string_view key, std::string& value) const {
  const size_t h = FindSection(section);
  if (h == std::string::npos) return false;
  const size_t end = SectionEnd(h);
  const std::string_view want = Trim(key);
  for (size_t i = h + 1; i < end; ++i) {
    std::string_view k, v;
    if (SplitKey(lines_[i], k, v) && EqualNoCase(k, want)) {
      value = DecodeValue(v);
      return true;
    }
  }
  return false;
}

void Document::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string line = std::string(Trim(key)) + "=" + EncodeValue(value);
  size_t h = FindSection(section);
  if (h == std::string::npos) {
    // A blank line separates the new section from a non-blank last line.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(line);
    return;
  }
  const size_t end = SectionEnd(h);
  const std::string_view want = Trim(key);
  size_t last = h;
  for (size_t i = h + 1; i < end; ++i) {
    std::string_view k, v;
    if (SplitKey(lines_[i], k, v) && EqualNoCase(k, want)) {
      lines_[i] = line;
      return;
    }
    // The new key goes after the section's last non-blank line, ahead of any blank lines before
    // the next header. With [a], x=1, a blank line and [b], setting y in a inserts it at index 2.
    if (!Trim(lines_[i]).empty()) last = i;
  }
  lines_.insert(lines_.begin() + static_cast<long>(last + 1), line);
}

bool Document::DeleteKey(std::string_view section, std::string_view key) {
  const size_t h = FindSection(section);
  if (h == std::string::npos) return false;
  const size_t end = SectionEnd(h);
  const std::string_view want = Trim(key);
  for (size_t i = h + 1; i < end; ++i) {
    std::string_view k, v;
    if (SplitKey(lines_[i], k, v) && EqualNoCase(k, want)) {
      // Only the first matching line is erased, so a duplicate later in the section becomes the
      // one Get finds.
      lines_.erase(lines_.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool Document::DeleteSection(std::string_view section) {
  const size_t h = FindSection(section);
  if (h == std::string::npos) return false;
  size_t end = SectionEnd(h);
  // Removes the header and everything up to the next header, comments and blank lines included.
  lines_.erase(lines_.begin() + static_cast<long>(h), lines_.begin() + static_cast<long>(end));
  return true;
}

std::vector<std::pair<std::string, std::string>> Document::SectionPairs(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t h = FindSection(section);
  if (h == std::string::npos) return out;
  const size_t end = SectionEnd(h);
  for (size_t i = h + 1; i < end; ++i) {
    std::string_view k, v;
    // Every key line in file order, duplicates included.
    if (SplitKey(lines_[i], k, v)) out.emplace_back(std::string(k), DecodeValue(v));
  }
  return out;
}

std::vector<std::string> Document::SectionLines(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& [k, v] : SectionPairs(section)) out.push_back(k + "=" + v);
  return out;
}

std::vector<std::string> Document::Sections() const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    std::string_view name;
    // Each header is listed, so a repeated section name appears more than once.
    if (HeaderName(l, name)) out.emplace_back(name);
  }
  return out;
}

fileio::IoStatus Load(const std::string& path, Document& doc) {
  std::string data;
  const fileio::IoStatus r = fileio::ReadFile(path, data);
  // Any read failure parses empty text, so doc is replaced in every case.
  doc.Parse(r == fileio::IoStatus::Ok ? data : std::string());
  return r;
}

fileio::IoStatus Update(const std::string& path, const std::function<void(Document&)>& edit) {
  return fileio::UpdateFile(path, [&](std::string& data, bool) {
    Document doc;
    doc.Parse(data);
    edit(doc);
    std::string out = doc.Serialize();
    // Parsing and serializing alone can change the text, since a byte order mark is dropped and a
    // final line end is added. So an edit that does nothing can still return true for such a file.
    // Only identical output returns false.
    if (out == data) return false;
    data = std::move(out);
    return true;
  });
}

}  // namespace plat::ini

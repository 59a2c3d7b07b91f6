#include "DataSources/QXEMail/sources/MailParts.h"

#include "platform/com.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace mail {

namespace {

// The table is a small text file of our own; anything larger is not one.
constexpr uint64_t kMaxMimeTypesBytes = 4ull << 20;

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Bytes of s up to at most n, not cutting a UTF-8 sequence.
size_t Utf8Cut(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool LoadMessageFile(const std::string& path, mime::TMimeMess& message) {
  std::string data;
  if (plat::fileio::ReadFile(path, data, kMaxMessageBytes) != plat::fileio::IoStatus::Ok) return false;
  mime::SplitMessageLines(data, message.Lines);
  data.clear();
  data.shrink_to_fit();
  message.DecodeMessage();
  return true;
}

bool IsAlternative(const mime::TMimePart& part) {
  return part.PrimaryCode == mime::MP_MULTIPART && plat::EqualNoCase(part.Secondary, "ALTERNATIVE");
}

bool IsAlternativeMessage(const mime::TMimeMess& message) {
  for (const std::string& h : message.Header.CustomHeaders) {
    if (h.size() < 13 || !plat::EqualNoCase(std::string_view(h).substr(0, 13), "CONTENT-TYPE:")) continue;
    std::string value = h.substr(13);
    value = TrimText(value.substr(0, value.find(';')));
    return plat::EqualNoCase(value, "MULTIPART/ALTERNATIVE");
  }
  return false;
}

std::unique_ptr<mime::TMimePart> FirstAlternative(const mime::TMimePart& part) {
  QXStrings lines;
  mime::SplitMessageLines(part.DecodedLines, lines);
  auto alt = std::make_unique<mime::TMimePart>();
  alt->Boundary = part.Boundary;
  alt->ExtractPart(lines, 0);
  alt->DecodePart();
  return alt;
}

std::string CleanPartName(std::string_view name) {
  std::string r(name);
  for (char& c : r) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '<': case '>': case '"': case '[': case ']': case '|':
        c = ' ';
        break;
      default:
        if (u < 0x20 || u == 0x7F) c = ' ';
        break;
    }
  }
  if (r == "." || r == "..") r = "_" + r;
  return r;
}

std::string UpperExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string();
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (IsSeparator(name[i])) return std::string();
  return plat::UpperCase(name.substr(dot));
}

std::string ClampFileName(std::string_view name) {
  if (name.size() <= kMaxFileName) return std::string(name);
  const size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (ext.size() >= kMaxFileName / 2) ext = std::string_view();  // not an extension worth keeping
  const std::string_view base = name.substr(0, name.size() - ext.size());
  return std::string(base.substr(0, Utf8Cut(base, kMaxFileName - ext.size()))) + std::string(ext);
}

std::string UniquePartName(std::set<std::string>& used, const std::string& name) {
  std::string n = name;
  if (used.count(n)) {
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int k = 2; used.count(n); ++k) n = base + " (" + std::to_string(k) + ")" + ext;
  }
  used.insert(n);
  return n;
}

bool TMimeTypes::Load(const std::string& path) {
  lines_.clear();
  std::string data;
  if (plat::fileio::ReadFile(path, data, kMaxMimeTypesBytes) != plat::fileio::IoStatus::Ok) return false;
  mime::SplitMessageLines(data, lines_);
  return true;
}

std::string TMimeTypes::Lookup(std::string_view type) const {
  const std::string wanted = plat::UpperCase(type);
  for (const std::string& line : lines_) {
    const size_t blank = line.find(' ');
    if (plat::UpperCase(std::string_view(line).substr(0, blank)) != wanted) continue;
    if (blank == std::string::npos) return std::string();
    // Only blanks separate: a tab belongs to the word.
    const std::string rest = TrimText(std::string_view(line).substr(blank));
    const std::string word = rest.substr(0, rest.find(' '));
    return word.empty() ? std::string() : "." + plat::UpperCase(word);
  }
  return std::string();
}

std::string GetModuleFolder() {
  const std::string self = plat::com::ModulePathOf(reinterpret_cast<const void*>(&GetModuleFolder));
  return plat::path::WithTrailingSep(plat::path::Parent(self));
}

}  // namespace mail

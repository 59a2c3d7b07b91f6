// INI files with the profile-file semantics the engine relies on: sections
// and keys compared without regard to case, the first match wins, values
// trimmed and stripped of one pair of enclosing quotes, new keys added at the
// end of their section, new sections at the end of the file, other lines
// (comments, unknown lines) kept as they stand.
//
// A UTF-8 byte order mark at the start of a file (editors add one) is no
// part of its first line: the file reads as without it, and is written
// without it.
//
// Values a line cannot carry as they stand (line breaks and other control
// bytes, blanks at either end, enclosing quotes) are written in an escaped
// form that starts with kEscapeMark and read back unchanged; every other
// value is written exactly as given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio.h"

namespace plat::ini {

inline constexpr std::string_view kEscapeMark = "\\~";

// The UTF-8 byte order mark, and text without one at its start.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
std::string_view WithoutByteOrderMark(std::string_view text);

std::string EncodeValue(std::string_view v);
std::string DecodeValue(std::string_view stored);

class Document {
 public:
  void Parse(std::string_view data);
  std::string Serialize() const;

  bool Get(std::string_view section, std::string_view key, std::string& value) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);
  bool HasSection(std::string_view section) const;
  // The section's lines as name=value (values decoded), in file order.
  std::vector<std::string> SectionLines(std::string_view section) const;
  std::vector<std::pair<std::string, std::string>> SectionPairs(std::string_view section) const;
  std::vector<std::string> Sections() const;

 private:
  // Index of the first header line of the section, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section that starts at header index h.
  size_t SectionEnd(size_t h) const;
  std::vector<std::string> lines_;
  std::string eol_ = "\n";
};

// Reads the file into doc; a missing file gives an empty document and
// NotFound.
fileio::IoStatus Load(const std::string& path, Document& doc);
// Read-modify-write of the file under its lock, replaced atomically.
fileio::IoStatus Update(const std::string& path, const std::function<void(Document&)>& edit);

}  // namespace plat::ini

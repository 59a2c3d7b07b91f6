// TDWP: the report template processor. It copies a template to an output
// text and replaces each "<% path [directive] %>" tag by values of a
// QXXmlNode tree, by inline blocks repeated for child nodes, or by other
// template files. Every value it writes is escaped for the output's format;
// the markup a value carries (hit marks) goes into HTML only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxxml.h"

// What the expansion is: the templates are all .html files, so the caller
// says which format it writes, and values are escaped for that format.
enum class TDWPFormat { Html, Txt, Csv };

// The progress owner of a report: hears the values of NUM tags.
class TDWPProgress {
 public:
  virtual ~TDWPProgress() = default;
  virtual void Progress(int value) = 0;
};

// HTML text with &, <, >, " and ' written as entities.
std::string HtmlEscape(std::string_view text);
// One CSV cell: quoted (inner quotes doubled) when it holds a comma, a
// semicolon, a double quote or a line break; otherwise as it stands. A text
// that begins with "=", "+", "-", "@", a tab or a CR (what spreadsheets read
// as a formula) is quoted with an apostrophe before it.
std::string CsvField(std::string_view text);

class TDWP {
 public:
  // Expansions nested deeper than this (a template that names itself) stop
  // the report.
  static constexpr int kMaxNesting = 64;

  explicit TDWP(TDWPProgress* progress, TDWPFormat format = TDWPFormat::Html);
  ~TDWP();
  TDWP(const TDWP&) = delete;
  TDWP& operator=(const TDWP&) = delete;

  // Expands the template for root into result: 0 on success; 4 without a
  // root (result untouched), without a readable template (result is a short
  // HTML notice) or when the templates nest too deep.
  int Process(QXXmlNode* root, const std::string& path, std::string& result);

  TDWPProgress* Progress = nullptr;
  std::string Output;
  std::string TemplateFolder;  // ends with "/"
  QXXmlNode* Root = nullptr;
  TDWPFormat Format = TDWPFormat::Html;
  // Where Process writes the tree as "res.xml". When empty, Process makes a
  // private folder, removed again with the processor.
  std::string WorkFolder;

 private:
  struct Stream {
    std::shared_ptr<const std::string> data;
    size_t pos = 0;
    int Get() { return pos < data->size() ? static_cast<unsigned char>((*data)[pos++]) : -1; }
  };

  int Expand(Stream& file, const std::string& name, QXXmlNode* node, bool nested, int depth);
  int CopyToTag(Stream& file, bool nested);
  int CopyUntil(Stream& file, const char* marker, bool stopAtParen);
  void CopyToTagEnd(Stream& file);
  int ReadSignificant(Stream& file);
  int SkipBlanks(Stream& file);
  void PutChar(char c);
  void PutText(std::string_view text);
  std::string ReadPath(Stream& file);
  std::string ReadQuoted(Stream& file);
  static int FindDirective(std::string& path);

  bool Open(const std::string& name, Stream& file);
  void SkipBlock(Stream& file, int depth);
  void PutValue(const std::string& value, const std::vector<QXXmlSpan>* markup);
  // value without the spans of markup.
  static std::string WithoutMarkup(const std::string& value, const std::vector<QXXmlSpan>* markup);

  std::map<std::string, std::shared_ptr<const std::string>> files_;
  std::string own_work_;
  int discard_ = 0;       // > 0 while a skipped block is read
  bool num_toggle_ = false;
  bool aborted_ = false;
};

// The HTML converter "QXHtml": a page's title and visible text in
// Windows-1251. Markup is blanked in place by the HTML-to-text passes shared
// with the mail plug-in (DataSources/QXEMail/mime/HtmlText.h); what differs
// here is how the file is read, how white space is squeezed (a line break
// from BR, P or TR always survives), and how the page's character set is
// found: a META http-equiv Content-Type, else a META charset attribute, else
// UTF-8 when the text is well-formed UTF-8, else KOI8-R when it looks like
// KOI8-R. Every pass is linear in the length of the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/framework/QXComDataSource.h"

class QXHtmlConverter {
 public:
  // Loads the file; when it cannot be read Raw stays empty.
  explicit QXHtmlConverter(const std::string& path);
  // A page already in memory (read as a file would be).
  static QXHtmlConverter FromText(std::string_view page);

  // Fills Charset, Title and Text from Raw.
  void Convert();

  std::string Title;    // the first TITLE's text
  std::string Charset;  // the declared charset name (upper case), empty when none
  std::string Raw;      // the file's text, lines joined with CR LF
  std::string Text;     // the visible text

 private:
  QXHtmlConverter() = default;
};

// The document source: NAME, FOLDER, DATE, TIME, DATETIME, SIZE, then TXT =
// title, LF, text.
class QXHtmlImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  QXHtmlImpl();
  ~QXHtmlImpl() override;
  // 1, or 0 (no record) when the file cannot be opened.
  int32_t Select(QXDataSet* set);

 private:
  std::string text_;  // the document text while a conversion runs
};

// A file's text as a list of lines gives it back: cut at the first zero byte,
// every line end (CR LF, CR or LF) as CR LF, and a CR LF after the last line.
std::string TextAsLines(std::string_view file);

// Control characters become LF (CR and LF) or blanks; every run of two or
// more blanks and LFs that begins before the last four characters becomes
// its last character, with a LF in front when the run holds one.
std::string SqueezeText(std::string_view text);

// True when a text looks like KOI8-R rather than Windows-1251.
bool LooksLikeKoi8(std::string_view text);

// The value of the last META element's charset attribute in the upper-case
// page text, empty when none has one.
std::string MetaCharsetAttribute(std::string_view upper_page);

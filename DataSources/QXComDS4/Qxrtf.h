// The RTF converter "QXRTF": the plain text of a Rich Text Format document as
// a rich-edit control shows it (one line per paragraph, each ended by CR LF;
// table cells separated by tabs), in Windows-1251. The reader is our own: one
// pass over the bytes, groups on a bounded explicit stack, destinations that
// hold no body text (font and style tables, pictures, field instructions,
// headers, footnotes, comments, starred groups) and hidden text left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/framework/QXComDataSource.h"

// The document source: NAME, FOLDER, DATE, TIME, SIZE, DATETIME, then TXT.
class QXRTFImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  QXRTFImpl();
  ~QXRTFImpl() override;
  // 1, or 0 (no record) when the file cannot be opened; a file that cannot
  // be read gives an empty TXT.
  int32_t Select(QXDataSet* set);

 private:
  std::string text_;  // the document text while a conversion runs
};

// The text of an RTF document. A text that does not begin with "{\rtf" is
// read as plain text, as the control does: line ends become CR LF. The
// result holds no zero byte. Never fails.
std::string RtfToText(std::string_view rtf);

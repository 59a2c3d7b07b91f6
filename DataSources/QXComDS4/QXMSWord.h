// "QXMSWord": the converter of word-processor documents (.doc compound
// files). The common fields, then TXT: the document's text read through its
// file information block and piece table (Qxworddoc.h), with the
// instructions of a few fields blanked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/framework/QXComDataSource.h"

class QXMSWordImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  QXMSWordImpl();
  ~QXMSWordImpl() override;

  // NAME, FOLDER, DATE, TIME, SIZE, DATETIME and TXT of the document named
  // by the request text: 1 (and the answer is complete). 0, no record, when
  // the file cannot be opened or is no compound file; 0 and a log line when
  // the compound file or the document's piece table is damaged. A compound
  // file without a main document stream gives an empty TXT.
  int32_t Select(QXDataSet* set);

  // Blanks the instructions of the fields GOTOBUTTON, PAGEREF, EMBED, PAGE
  // and TOC, in that order (BlankField for each).
  static void BlankFieldCodes(std::string& text);
  // Blanks every occurrence of keyword (exact, case-sensitive) with the two
  // characters after it and everything up to and including the next blank
  // or CR from there on (to the end of the text when there is none).
  static void BlankField(std::string& text, std::string_view keyword);

 private:
  std::string text_;  // the document text while a conversion runs
};

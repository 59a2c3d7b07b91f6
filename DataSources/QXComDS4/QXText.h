// "QXText": the converter of plain text files. The text is read whole and
// decoded into Windows-1251 (UTF-8, or DOS or Windows code page by the guess
// of DecodePlainText).
#pragma once

#include <cstdint>
#include <string>

#include "DataSources/framework/QXComDataSource.h"

class QXTextImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  QXTextImpl();
  ~QXTextImpl() override;

  // NAME, FOLDER, DATE, TIME, DATETIME, SIZE and TXT of the file named by the
  // request text: 1, or 0 (no record) when the file cannot be opened or read.
  int32_t Select(QXDataSet* set);

 private:
  std::string text_;  // the file's bytes while a conversion runs
};

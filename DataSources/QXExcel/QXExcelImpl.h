// "QXExcel": the document converter that turns one workbook into one record
// of the index: NAME, FOLDER, DATE, TIME, SIZE, DATETIME and TXT, the text of
// every worksheet (QXExcelToTxt).
#pragma once

#include <cstdint>

#include "DataSources/framework/QXComDataSource.h"

class TQXExcelImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  TQXExcelImpl();
  ~TQXExcelImpl() override;

  // The record of the workbook named by the request text: 1, or 0 (no
  // record) when the file cannot be opened. A file that is no workbook, or
  // is damaged, still gives its record, with the text read (possibly none).
  int32_t Select(QXDataSet* set);
};

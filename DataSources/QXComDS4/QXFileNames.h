// "QXFileNames": the converter that knows a document by its name, folder,
// date and size only (no text).
#pragma once

#include <cstdint>

#include "DataSources/framework/QXComDataSource.h"

class TQXFileNamesImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  TQXFileNamesImpl();
  ~TQXFileNamesImpl() override;

  // NAME, FOLDER, DATE, TIME, DATETIME, SIZE of the file named by the request
  // text: 1, or 0 (no record) when the file cannot be opened.
  int32_t Select(QXDataSet* set);
};

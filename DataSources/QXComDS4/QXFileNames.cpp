/*
 * Answers each request with the common fields of the file named by the request text, date and time
 * before size, and writes no text.
 */
#include "DataSources/QXComDS4/QXFileNames.h"

#include "DataSources/QXComDS4/Qxconvert.h"

TQXFileNamesImpl::TQXFileNamesImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<TQXFileNamesImpl, &TQXFileNamesImpl::Select>(this);
}

TQXFileNamesImpl::~TQXFileNamesImpl() { Source.RequestText.clear(); }

int32_t TQXFileNamesImpl::Select(QXDataSet* set) {
  QXDocFile file;
  return WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::DateTimeThenSize, file) ? 1 : 0;
}

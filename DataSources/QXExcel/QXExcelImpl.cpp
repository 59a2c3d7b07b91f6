/*
 * Turns one workbook into one index record by writing the common file fields (size, then date and
 * time) and then the text of every worksheet from a fresh converter.
 */
#include "DataSources/QXExcel/QXExcelImpl.h"

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXExcel/reader/QXExcelToTxt.h"

TQXExcelImpl::TQXExcelImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<TQXExcelImpl, &TQXExcelImpl::Select>(this);
}

TQXExcelImpl::~TQXExcelImpl() { Source.RequestText.clear(); }

int32_t TQXExcelImpl::Select(QXDataSet* set) {
  QXDocFile file;
  // If the common fields cannot be written, no record is made and Select returns 0.
  if (!WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::SizeThenDateTime, file)) return 0;
  file.Close();
  // Each conversion has its own reader: nothing of a workbook outlives it.
  QXExcelToTxt converter;
  WriteTextField(*set->RData, converter.Convert(Source.RequestText, Source.ShownName()));
  return 1;
}

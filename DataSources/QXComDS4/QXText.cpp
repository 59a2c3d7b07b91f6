#include "DataSources/QXComDS4/QXText.h"

#include "DataSources/QXComDS4/Qxconvert.h"
#include "DataSources/QXComDS4/Qxtextscan.h"

QXTextImpl::QXTextImpl() : QXComDataSource(DS_PERSISTENT) {
  Source.SetSelectHandler<QXTextImpl, &QXTextImpl::Select>(this);
}

QXTextImpl::~QXTextImpl() { Source.RequestText.clear(); }

int32_t QXTextImpl::Select(QXDataSet* set) {
  QXDocFile file;
  if (!WriteCommonFields(Source.RequestText, *set->RData, QXCommonOrder::DateTimeThenSize, file)) return 0;
  // Read once; the DOS/Windows guess looks at the same bytes.
  const bool read = file.ReadText(text_, "QXText", Source.ShownName());
  file.Close();
  if (!read) {
    text_ = std::string();
    return 0;
  }
  WriteTextField(*set->RData, DecodePlainText(text_));
  text_ = std::string();  // frees the buffer between calls
  return 1;
}

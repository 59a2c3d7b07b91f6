#include "DataSources/QXExcel/reader/QXExcelToTxt.h"

#include <cstdio>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSText.h"

namespace {

// The log line of a workbook that could not be read (whole or in part);
// control bytes of the path are not written as they stand.
void LogLine(const std::string& name, const std::string& what) {
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "QXExcel: %s: %s\n", shown.c_str(), what.c_str());
}

}  // namespace

QXExcelToTxt::QXExcelToTxt() : reader_(std::make_unique<TXLSRead>()) {
  TXLSRead& r = *reader_;
  r.OnSheet = [this](const std::string& name, int, bool& read_it) {
    Put("\r\n\r\n[Sheet : ");
    Put(name);
    Put("]\r\n");
    read_it = true;  // every worksheet
  };
  r.OnStringCell = [this](int, int row, int, const std::string& value, bool) {
    BeforeValue(row);
    Put(value);
    Put(" ; ");
  };
  r.OnBoolCell = [this](int, int row, int, bool value, bool) {
    BeforeValue(row);
    Put(value ? "TRUE ; " : "FALSE ; ");
  };
  r.OnDateTimeCell = [this](int, int row, int, QXDateTime value, bool) {
    BeforeValue(row);
    Put(xls::XLSDateTimeToText(value));
    Put(" ; ");
  };
  r.OnNumberCell = [this](int, int row, int, double value, bool) {
    BeforeValue(row);
    Put(xls::XLSFloatToText(value));
    Put(" ; ");
  };
}

QXExcelToTxt::~QXExcelToTxt() = default;

void QXExcelToTxt::BeforeValue(int row) {
  // Not reset at a new sheet: a sheet whose first row number equals the
  // last row of the sheet before goes on in the header's line.
  if (row != last_row_) {
    Put("\r\n");
    last_row_ = row;
  }
}

void QXExcelToTxt::Put(std::string_view text) {
  // A cell record of a few bytes can name a shared string of 64 K
  // characters, again and again: the text stops at a fixed size.
  if (stream_.size() + text.size() > kMaxText) {
    cut_ = true;
    return;
  }
  const size_t at = stream_.size();
  stream_.append(text);
  for (size_t i = at; i < stream_.size(); ++i)
    if (stream_[i] == '\0') stream_[i] = ' ';
}

std::string QXExcelToTxt::Convert(const std::string& path, const std::string& shown) {
  stream_.clear();
  last_row_ = -1;
  cut_ = false;
  reader_->FileName = path;
  return Finish(reader_->Read(), shown.empty() ? path : shown);
}

std::string QXExcelToTxt::ConvertImage(std::string image, const std::string& name) {
  stream_.clear();
  last_row_ = -1;
  cut_ = false;
  return Finish(reader_->ReadImage(std::move(image)), name);
}

std::string QXExcelToTxt::Finish(bool read, const std::string& name) {
  std::string text;
  if (!read) {
    LogLine(name, reader_->Error());
  } else {
    if (!reader_->Error().empty())
      LogLine(name, reader_->Error() + " (record at " + std::to_string(reader_->ErrorOffset()) +
                        "); the text read before it is kept");
    if (cut_) LogLine(name, "text longer than " + std::to_string(kMaxText >> 20) + " MiB; the rest is left out");
    text.swap(stream_);
  }
  stream_ = std::string();
  return text;
}

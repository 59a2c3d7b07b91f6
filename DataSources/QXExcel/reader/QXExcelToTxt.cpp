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
    stream_ += "\r\n\r\n[Sheet : ";
    Put(name);
    stream_ += "]\r\n";
    read_it = true;  // every worksheet
  };
  r.OnStringCell = [this](int, int row, int, const std::string& value, bool) {
    BeforeValue(row);
    Put(value);
    stream_ += " ; ";
  };
  r.OnBoolCell = [this](int, int row, int, bool value, bool) {
    BeforeValue(row);
    stream_ += value ? "TRUE ; " : "FALSE ; ";
  };
  r.OnDateTimeCell = [this](int, int row, int, QXDateTime value, bool) {
    BeforeValue(row);
    stream_ += xls::XLSDateTimeToText(value);
    stream_ += " ; ";
  };
  r.OnNumberCell = [this](int, int row, int, double value, bool) {
    BeforeValue(row);
    stream_ += xls::XLSFloatToText(value);
    stream_ += " ; ";
  };
}

QXExcelToTxt::~QXExcelToTxt() = default;

void QXExcelToTxt::BeforeValue(int row) {
  // Not reset at a new sheet: a sheet whose first row number equals the
  // last row of the sheet before goes on in the header's line.
  if (row != last_row_) {
    stream_ += "\r\n";
    last_row_ = row;
  }
}

void QXExcelToTxt::Put(std::string_view text) {
  const size_t at = stream_.size();
  stream_.append(text);
  for (size_t i = at; i < stream_.size(); ++i)
    if (stream_[i] == '\0') stream_[i] = ' ';
}

std::string QXExcelToTxt::Convert(const std::string& path) {
  stream_.clear();
  last_row_ = -1;
  reader_->FileName = path;
  return Finish(reader_->Read(), path);
}

std::string QXExcelToTxt::ConvertImage(std::string image, const std::string& name) {
  stream_.clear();
  last_row_ = -1;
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
    text.swap(stream_);
  }
  stream_ = std::string();
  return text;
}

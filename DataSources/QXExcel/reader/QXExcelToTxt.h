// QXExcelToTxt: the text of a workbook as the index sees it: every value of
// every worksheet in record order, each followed by " ; ", a line break
// where the row changes and a "[Sheet : name]" header before each sheet.
// Numbers and dates are written in the reader's fixed, locale-free forms.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TXLSRead;

class QXExcelToTxt {
 public:
  QXExcelToTxt();
  ~QXExcelToTxt();
  QXExcelToTxt(const QXExcelToTxt&) = delete;
  QXExcelToTxt& operator=(const QXExcelToTxt&) = delete;

  // The text of the workbook at path: empty when it cannot be read as a
  // workbook at all; up to the damage when a record is damaged. Either
  // failure writes a log line. A zero byte in a value becomes a blank, so it
  // never cuts the text. The text ends at kMaxText bytes (with a log line).
  static constexpr size_t kMaxText = size_t(64) << 20;
  // shown: what the log lines call it (empty: path).
  std::string Convert(const std::string& path, const std::string& shown = std::string());
  // The same for a workbook held in memory; name stands for it in the log.
  std::string ConvertImage(std::string image, const std::string& name);

 private:
  std::string Finish(bool read, const std::string& name);
  void BeforeValue(int row);
  void Put(std::string_view text);

  std::unique_ptr<TXLSRead> reader_;
  std::string stream_;
  int last_row_ = -1;
  bool cut_ = false;
};

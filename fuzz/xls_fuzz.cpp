// Workbooks come from any file on disk: every image, a compound file or a
// plain BIFF stream, must read to its end or fail cleanly with every event
// assigned, and give the workbook text; the first bytes also go through the
// number-format mask parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DataSources/QXExcel/reader/ExcelMask.h"
#include "DataSources/QXExcel/reader/QXExcelToTxt.h"
#include "DataSources/QXExcel/reader/XLSRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string image(reinterpret_cast<const char*>(data), size);
  const bool odd = size > 0 && (data[size - 1] & 1);

  TXLSRead r;
  r.ErrorLevel = odd ? xelIgnore : xelMessage;
  size_t sink = 0;
  r.OnProgress = [&](int v) { sink += static_cast<size_t>(v); };
  r.OnRecord = [&](uint16_t, int length, const uint8_t* d) { sink += length > 0 ? d[length - 1] : 0; };
  r.OnUnhandled = [&](uint16_t, int length, const uint8_t* d) { sink += length > 0 ? d[0] : 0; };
  r.OnBlankCell = [&](int c, int, int) { sink += static_cast<size_t>(c); };
  r.OnBoolCell = [&](int, int, int, bool v, bool) { sink += v; };
  r.OnNumberCell = [&](int, int, int, double v, bool) { sink += v > 0; };
  r.OnDateTimeCell = [&](int, int, int, QXDateTime v, bool) { sink += v > 0; };
  r.OnStringCell = [&](int, int, int, const std::string& v, bool) { sink += v.size(); };
  r.OnRichCell = [&](int, int, int, const std::string& v, PRecREFormatArray runs) {
    for (int i = 0; i <= runs[0].Second; ++i) sink += runs[i].First;
    sink += v.size();
  };
  r.OnFormulaCell = [&](int, int, const std::string& f) { sink += f.size(); };
  r.OnCol = [&](int a, int, int, int) { sink += static_cast<size_t>(a); };
  r.OnRow = [&](int a, int, int, int, int) { sink += static_cast<size_t>(a); };
  // Odd inputs leave the later sheets unread, so the reader jumps over them.
  r.OnSheet = [&](const std::string& name, int, bool& read_it) {
    sink += name.size();
    if (!odd) read_it = true;
  };
  r.ReadImage(image);

  QXExcelToTxt text;
  sink += text.ConvertImage(image, "fuzz").size();

  TExcelMask mask;
  mask.SetMask(std::string_view(image).substr(0, 300));
  sink += mask.IsDateTime();
  return sink == 0xFFFFFFFF ? 1 : 0;
}

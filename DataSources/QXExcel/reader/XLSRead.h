// TXLSRead: reads a spreadsheet workbook in the BIFF format (BIFF2 to BIFF8;
// the "Book" or "Workbook" stream of a compound file, or a plain BIFF2 to
// BIFF5 file) record by record and reports what it finds through events:
// cell values, rows, columns, sheets, records and progress. It keeps no sheet
// model; the caller keeps what it needs from the events. Formula tokens are
// turned back into formula text by DoFORMULA (XLSFormula.cpp).
//
// Every length, offset and count read from the file is checked against the
// record that holds it; a damaged record fails with a text (Error()) and
// ends the read, or is skipped with ErrorLevel = xelIgnore. Texts are
// Windows-1251 (or the code page set with SetCodepage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DataSources/QXExcel/reader/ExcelMask.h"
#include "DataSources/QXExcel/reader/XLSBytes.h"
#include "DataSources/cfb/CompoundFile.h"
#include "core/Qxtext.h"

enum TXLSErrorLevel { xelException, xelMessage, xelIgnore };

// Ordered: a later version compares greater.
enum TExcelVersion { ExcelUnknown, Excel21, Excel30, Excel40, Excel50, Excel95, Excel97 };

// One 4-byte entry of a formatting-run array: entry 0 holds the run count in
// Second; entries 1 to n hold a run each (First the first character, Second
// the font index).
struct TRecREFormat {
  uint16_t First = 0;
  uint16_t Second = 0;
};
using PRecREFormatArray = const TRecREFormat*;

using TIntegerEvent = std::function<void(int Value)>;
// Data holds Length bytes (for SST the record's own body, its CONTINUE
// records not included).
using TRecordEvent = std::function<void(uint16_t ID, int Length, const uint8_t* Data)>;
using TBlankCellEvent = std::function<void(int Col, int Row, int FormatIndex)>;
using TBoolCellEvent = std::function<void(int Col, int Row, int FormatIndex, bool Value, bool IsFormulaValue)>;
using TNumberCellEvent = std::function<void(int Col, int Row, int FormatIndex, double Value, bool IsFormulaValue)>;
using TDateTimeCellEvent =
    std::function<void(int Col, int Row, int FormatIndex, QXDateTime Value, bool IsFormulaValue)>;
using TStringCellEvent =
    std::function<void(int Col, int Row, int FormatIndex, const std::string& Value, bool IsFormulaValue)>;
using TRichCellEvent =
    std::function<void(int Col, int Row, int FormatIndex, const std::string& Value, PRecREFormatArray Formatting)>;
using TFormulaCellEvent = std::function<void(int Col, int Row, const std::string& Formula)>;
using TColEvent = std::function<void(int Col1, int Col2, int FormatIndex, int Width)>;
using TRowEvent = std::function<void(int Row, int Col1, int Col2, int FormatIndex, int Height)>;
using TSheetEvent = std::function<void(const std::string& Name, int Index, bool& ReadIt)>;

class TXLSRead {
 public:
  TXLSRead();
  ~TXLSRead();
  TXLSRead(const TXLSRead&) = delete;
  TXLSRead& operator=(const TXLSRead&) = delete;

  // Properties.
  std::string FileName;
  std::string StrTRUE = "TRUE";
  std::string StrFALSE = "FALSE";
  TXLSErrorLevel ErrorLevel = xelMessage;
  char FuncArgSeparator = ',';
  int Codepage() const { return codepage_; }
  // Windows code page of the texts made from 16-bit sheet names and shared
  // strings; 0 (also for a negative value) is Windows-1251.
  void SetCodepage(int value) { codepage_ = value < 0 ? 0 : value; }

  // Events, raised synchronously in record order; the texts and arrays they
  // carry are valid during the call only.
  TIntegerEvent OnProgress;
  TRecordEvent OnRecord;
  TRecordEvent OnUnhandled;
  TBlankCellEvent OnBlankCell;
  TBoolCellEvent OnBoolCell;
  TNumberCellEvent OnNumberCell;
  TDateTimeCellEvent OnDateTimeCell;
  TStringCellEvent OnStringCell;
  TRichCellEvent OnRichCell;
  TFormulaCellEvent OnFormulaCell;
  TColEvent OnCol;
  TRowEvent OnRow;
  TSheetEvent OnSheet;

  // Reads FileName completely. False when the file cannot be read as a
  // workbook at all (Error() says why; no event is raised), or, doing
  // nothing, while a read of this object is running. A failure inside the
  // records ends the read (with xelIgnore: skips the record) and still
  // answers true: Error() is then not empty, and the events raised stand.
  bool Read();
  // Reads a workbook held in memory (a compound file or a plain BIFF file)
  // the same way.
  bool ReadImage(std::string image);

  // The last failure: of opening, or of the last record that failed.
  const std::string& Error() const { return error_; }
  // Stream offset of the record that failed last (0 for opening failures).
  uint64_t ErrorOffset() const { return error_offset_; }
  TExcelVersion FileVersion() const { return file_version_; }
  TExcelVersion GlobalsVersion() const { return globals_version_; }
  // The sheet being read: -1 before the first worksheet (and throughout a
  // plain single-sheet file).
  int SheetIndex() const { return sheet_index_; }

  bool FormatIsDateTime(int xf, bool& is_date);
  // count characters from the start of data by the string rule of the
  // globals version; fewer when data ends before them, as writers cut
  // over-long texts that way. used, when given, receives the bytes taken.
  std::string DecodeUnicodeStr(xls::ByteReader data, size_t count, size_t* used = nullptr) const;
  static double DecodeRK(uint32_t v);
  static std::string ErrorCodeToText(int code);
  const std::string& BoolToText(int value) const { return value ? StrTRUE : StrFALSE; }
  // The formula of the first length bytes of data (tokens); the additional
  // data (array constants) follows them to the end of data. The base cell is
  // the cell a shared formula is expanded for (0, 0 otherwise). False, with
  // Error(), when the tokens cannot be decoded.
  bool DoFORMULA(xls::ByteReader data, size_t length, int base_col, int base_row, std::string& text);
  // The A1 form of a cell ("$" before an absolute part).
  static std::string ColRowToRefStr(int col, int row, bool abs_col, bool abs_row);

  // The open stream or plain file: bytes read (0 at the end) and the new
  // position.
  size_t StreamRead(void* buffer, size_t count);
  enum TSeekOrigin { soBeginning, soCurrent, soEnd };
  uint64_t StreamSeek(int64_t offset, TSeekOrigin origin);

 private:
  struct TSheetInfo {
    std::string Name;
    uint64_t Offset = 0;
  };
  struct TXFInfo {
    int Format = 0;  // format number as stored
  };
  struct TName {
    std::string Text;
    uint16_t Options = 0;
  };
  struct TSharedString {
    std::string Text;
    std::vector<TRecREFormat> Runs;  // empty, or entry 0 and the runs
  };
  class SSTReader;
  class FormulaDecoder;

  bool ReadImageOrFile(std::string* image);
  bool OpenFile(std::string* image);
  size_t RawRead(uint64_t at, void* buffer, size_t count);
  void CloseFile();
  void ClearLists();
  void ReadBIFF();
  void Progress(int percent);
  // What shared formulas may expand to in one read, in token bytes plus a
  // share per cell: each cell a real workbook's shared formula covers has a
  // FORMULA record of its own in the stream, so the budget grows with the
  // stream and stays far beyond real workbooks, while a crafted range over a
  // whole sheet cannot stall the reader.
  static constexpr uint64_t kSharedFormulaBase = 16u << 20;
  static constexpr uint64_t kSharedFormulaPerByte = 64;
  static constexpr uint64_t kSharedFormulaPerCell = 32;

  // One record's handling (XLSDispatch.cpp): sends it to its family's
  // function; false on a failure (error_ set).
  bool Dispatch(uint16_t id, const uint8_t* data, size_t len, uint64_t start);
  bool DoBIFF2Cell(uint16_t id, xls::ByteReader d);
  bool DoNumberCell(uint16_t id, xls::ByteReader d);
  bool DoTextCell(uint16_t id, xls::ByteReader d);
  bool DoBlankOrBoolCell(uint16_t id, xls::ByteReader d);
  bool DoStringRecord(uint16_t id, xls::ByteReader d);
  bool DoSharedFormula(uint16_t id, xls::ByteReader d);
  bool DoSheetRecord(uint16_t id, xls::ByteReader d);
  bool DoFormatRecord(uint16_t id, xls::ByteReader d);
  bool DoGlobalsRecord(uint16_t id, xls::ByteReader d);
  bool Fail(std::string text);
  bool TooShort(uint16_t id);
  bool CutOff(uint16_t id);
  void DateOrNumber(int col, int row, int xf, double v, bool formula, bool& ok);
  bool DoFormulaRecord(uint16_t id, xls::ByteReader d);
  bool DeliverSpecial(int col, int row, int xf, xls::ByteReader value);
  bool DoBOF(xls::ByteReader d, uint64_t start);
  // The next record header from the stream; false at the end of the data.
  bool ReadHeader(uint16_t& id, uint16_t& len);
  bool DoSST(size_t len);
  bool SkipToNextBOF();
  void SkipContinues();
  // Narrow text of an 8-bit string of the globals version.
  std::string EightBit(const uint8_t* p, size_t n) const;
  bool BIFF8() const { return globals_version_ == Excel97; }
  size_t BufferSize() const { return file_version_ == Excel97 ? 8224 : 2080; }

  int codepage_ = 0;
  std::string error_;
  uint64_t error_offset_ = 0;
  bool busy_ = false;

  // The open source: a compound-file stream, a plain file, or an image.
  cfb::CompoundFile cf_;
  cfb::Stream stream_;
  bool compound_ = false;
  int fd_ = -1;
  std::string image_;
  bool use_image_ = false;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  static constexpr size_t kWindowSize = 65536;
  std::vector<uint8_t> window_;  // bytes from window_at_ on
  uint64_t window_at_ = 0;
  size_t window_len_ = 0;

  TExcelVersion file_version_ = ExcelUnknown;
  TExcelVersion globals_version_ = ExcelUnknown;
  std::vector<uint8_t> buffer_;
  std::vector<TXFInfo> xfs_;
  std::vector<TExcelMask> masks_;
  std::unordered_map<int, size_t> mask_of_format_;  // format number -> first mask with it
  std::vector<TName> names_;
  std::vector<std::string> extern_names_;
  std::vector<TSheetInfo> sheets_;
  std::vector<TSharedString> sst_;
  int sheet_index_ = -1;
  int worksheets_seen_ = 0;
  int file_codepage_ = 0;  // the CODEPAGE record of a BIFF2 to BIFF5 file
  bool stop_ = false;
  // A formula whose text result follows in a STRING record.
  bool string_pending_ = false;
  int pending_col_ = 0, pending_row_ = 0, pending_xf_ = 0;
  // Token bytes shared formulas may still expand to in this read.
  uint64_t shared_budget_ = 0;
};

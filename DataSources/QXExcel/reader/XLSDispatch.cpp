// The record handlers of TXLSRead: Dispatch sends each record to the
// function of its family (cells, formulas, sheet structure, formats, workbook
// globals), and the shared-string table is read with its CONTINUE records.
// Every handler reads its record through a ByteReader (XLSBytes.h): it reads
// the fields it needs, and a record too short for them is refused whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSRecords.h"
#include "DataSources/QXExcel/reader/XLSText.h"

using namespace xls;

namespace {

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X", v & 0xFFu);
  return buf;
}

// The row, column and cell format that most cell records start with.
struct CellPlace {
  int row, col, xf;
};
CellPlace Place(ByteReader& d) { return CellPlace{d.U16At(0), d.U16At(2), d.U16At(4)}; }

}  // namespace

// ---------------------------------------------------------------------------
// The shared-string table: the SST record's body and its CONTINUE records,
// read one record at a time from the stream.

class TXLSRead::SSTReader {
 public:
  SSTReader(TXLSRead& r, std::vector<uint8_t> first)
      : r_(r), rec_(std::move(first)), in_(rec_.data(), rec_.size()) {}

  // The current record, its cursor at the next byte to read.
  ByteReader& In() { return in_; }
  size_t Left() const { return in_.Left(); }

  // Moves to the next record, which must be CONTINUE; anything else is left
  // for the record loop.
  bool Next() {
    const uint64_t header = r_.pos_;
    uint16_t id, len;
    if (!r_.ReadHeader(id, len) || id != kCONTINUE) {
      r_.StreamSeek(static_cast<int64_t>(header), soBeginning);
      return r_.Fail("CONTINUE record missing");
    }
    rec_.resize(len);
    in_ = ByteReader(rec_.data(), rec_.size());
    if (r_.StreamRead(rec_.data(), rec_.size()) < rec_.size()) return r_.Fail("CONTINUE record missing");
    return true;
  }

  // n bytes, continuing into the next records as needed (runs, extension
  // data and string headers carry no option byte there).
  bool Take(uint8_t* out, size_t n) {
    while (n > 0) {
      if (Left() == 0 && !Next()) return false;
      const size_t k = std::min(n, Left());
      std::memcpy(out, in_.NextBytes(k), k);
      out += k;
      n -= k;
    }
    return true;
  }
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (Left() == 0 && !Next()) return false;
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, Left()));
      in_.Skip(k);
      n -= k;
    }
    return true;
  }

 private:
  TXLSRead& r_;
  std::vector<uint8_t> rec_;
  ByteReader in_;
};

// ---------------------------------------------------------------------------
// Values, sheets and the shared-string table.

bool TXLSRead::FormatIsDateTime(int xf, bool& is_date) {
  is_date = false;
  if (globals_version_ <= Excel40) return true;
  if (xf < 0 || static_cast<size_t>(xf) >= xfs_.size()) return Fail("Cell format " + std::to_string(xf) + " not listed");
  // A format number that a FORMAT record defines means that mask (the
  // first with the number); any other is one of the built-in formats, of
  // which 14 to 22 are dates and times.
  const int n = xfs_[static_cast<size_t>(xf)].Format;
  const auto it = mask_of_format_.find(n);
  is_date = it != mask_of_format_.end() ? masks_[it->second].IsDateTime() : (n >= 14 && n <= 22);
  return true;
}

void TXLSRead::DateOrNumber(int col, int row, int xf, double v, bool formula, bool& ok) {
  if (OnDateTimeCell) {
    bool is_date;
    if (!FormatIsDateTime(xf, is_date)) {
      ok = false;
      return;
    }
    if (is_date) {
      OnDateTimeCell(col, row, xf, v, formula);
      return;
    }
  }
  if (OnNumberCell) OnNumberCell(col, row, xf, v, formula);
}

bool TXLSRead::DeliverSpecial(int col, int row, int xf, ByteReader value) {
  switch (value.U8At(0)) {
    case kResultString:  // in the STRING record that follows
      string_pending_ = true;
      pending_col_ = col;
      pending_row_ = row;
      pending_xf_ = xf;
      break;
    case kResultBool:
      if (OnBoolCell) OnBoolCell(col, row, xf, value.U8At(2) != 0, true);
      break;
    case kResultError:
      if (OnStringCell) OnStringCell(col, row, xf, ErrorCodeToText(value.U8At(2)), true);
      break;
    default:  // an empty text and unknown kinds deliver nothing
      break;
  }
  return true;
}

// FORMULA: the formula's text where the caller takes it, then its result.
bool TXLSRead::DoFormulaRecord(uint16_t id, ByteReader d) {
  int col, row, xf;
  size_t value_at, tokens_at, token_len;
  if (id == kFORMULA && file_version_ == Excel21) {
    row = d.U16At(0);
    col = d.U8At(2);
    xf = -1;
    value_at = 7;
    token_len = d.U8At(16);
    tokens_at = 17;
  } else if (id != kFORMULA) {  // BIFF3, BIFF4
    row = d.U16At(0);
    col = d.U16At(2);
    xf = d.U16At(4);
    value_at = 6;
    token_len = d.U16At(16);
    tokens_at = 18;
  } else {  // BIFF5, BIFF8
    row = d.U16At(0);
    col = d.U16At(2);
    xf = d.U16At(4);
    value_at = 6;
    token_len = d.U16At(20);
    tokens_at = 22;
  }
  ByteReader value = d.From(value_at);
  const double v = d.F64At(value_at);
  if (!d.ok()) return TooShort(id);
  if (OnFormulaCell) {
    ByteReader tokens = d.From(tokens_at);
    if (!tokens.Has(0, token_len)) return TooShort(id);
    const bool shared = id == kFORMULA && file_version_ != Excel21 && token_len > 0 && tokens.U8At(0) == kPtgExp;
    if (!shared) {
      std::string text;
      if (!DoFORMULA(tokens, token_len, 0, 0, text)) return false;
      OnFormulaCell(col, row, text);
    }
  }
  if (value.U8At(6) == kResultNotNumber && value.U8At(7) == kResultNotNumber)
    return DeliverSpecial(col, row, xf, value);
  if (xf < 0) {
    if (OnNumberCell) OnNumberCell(col, row, -1, v, true);
    return true;
  }
  bool ok = true;
  DateOrNumber(col, row, xf, v, true, ok);
  return ok;
}

bool TXLSRead::SkipToNextBOF() {
  for (;;) {
    const uint64_t header = pos_;
    uint16_t id, len;
    if (!ReadHeader(id, len)) {
      stop_ = true;
      return true;
    }
    if (IsBOF(id)) {
      StreamSeek(static_cast<int64_t>(header), soBeginning);
      return true;
    }
    StreamSeek(len, soCurrent);
  }
}

void TXLSRead::SkipContinues() {
  for (;;) {
    const uint64_t header = pos_;
    uint16_t id, len;
    if (!ReadHeader(id, len) || id != kCONTINUE) {
      StreamSeek(static_cast<int64_t>(header), soBeginning);
      return;
    }
    StreamSeek(len, soCurrent);
  }
}

bool TXLSRead::DoBOF(ByteReader d, uint64_t start) {
  const uint16_t version = d.U16At(0), type = d.U16At(2);
  if (!d.ok()) return TooShort(kBOF);
  if (version == kBOFVersionBIFF5) file_version_ = Excel95;
  else if (version == kBOFVersionBIFF8) file_version_ = Excel97;
  if (type == kBOFWorkbookGlobals) {
    globals_version_ = file_version_;
    return true;
  }
  if (type != kBOFWorksheet) return SkipToNextBOF();  // chart, macro sheet and the like

  // The sheet is the listed one whose BOF this is; chart and macro sheets in
  // the list therefore never shift the names. A BOF the list does not name
  // takes the place after the previous sheet.
  int index = -1;
  for (size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].Offset == start) {
      index = static_cast<int>(i);
      if (index > sheet_index_) break;
    }
  }
  sheet_index_ = index >= 0 ? index : sheet_index_ + 1;
  bool read_it = worksheets_seen_++ == 0;
  if (OnSheet) {
    if (static_cast<size_t>(sheet_index_) >= sheets_.size())
      return Fail("Sheet " + std::to_string(sheet_index_) + " not listed");
    OnSheet(sheets_[static_cast<size_t>(sheet_index_)].Name, sheet_index_, read_it);
  }
  if (!read_it) {
    const size_t next = static_cast<size_t>(sheet_index_) + 1;
    if (next >= sheets_.size()) {
      stop_ = true;
    } else if (sheets_[next].Offset >= pos_) {
      StreamSeek(static_cast<int64_t>(std::min<uint64_t>(sheets_[next].Offset, size_)), soBeginning);
    } else {
      // Never jump back: that could read the same records again and again.
      return SkipToNextBOF();
    }
  }
  return true;
}

bool TXLSRead::DoSST(size_t len) {
  std::vector<uint8_t> body(len);
  if (StreamRead(body.data(), len) < len) {
    stop_ = true;
    return CutOff(kSST);
  }
  if (OnRecord) OnRecord(kSST, static_cast<int>(len), body.data());
  SSTReader in(*this, std::move(body));
  if (in.Left() < 8) return Fail("SST Buffer owerflow (8)");
  const uint32_t unique = in.In().U32At(4);
  in.In().Skip(8);
  for (uint32_t i = 0; i < unique; ++i) {
    if (in.Left() < 3 && !in.Next()) return false;
    uint8_t head[3];
    if (!in.Take(head, 3)) return false;
    ByteReader h(head, sizeof head);
    size_t left = h.U16At(0);
    const uint8_t option = h.U8At(2);
    bool wide = false;
    uint16_t runs = 0;
    uint32_t ext = 0;
    if (option == 0 || option == kSSTWide) {
      wide = option == kSSTWide;
    } else if (option & (kSSTRich | kSSTExtended)) {
      uint8_t b[4];
      ByteReader field(b, sizeof b);
      if (option & kSSTRich) {
        if (!in.Take(b, 2)) return false;
        runs = field.U16At(0);
      }
      if (option & kSSTExtended) {
        if (!in.Take(b, 4)) return false;
        ext = field.U32At(0);
      }
      wide = option & kSSTWide;
    } else {
      return Fail("Unhandled string in SST [" + Hex2(option) + "]");
    }
    // The characters, continued in as many records as they need; each
    // continuation says again whether they are 8 or 16 bits wide.
    TSharedString s;
    for (;;) {
      const size_t width = wide ? 2 : 1;
      const size_t k = std::min(left, in.Left() / width);
      const uint8_t* chars = in.In().NextBytes(k * width);
      s.Text += wide ? xls::Utf16ToAnsi(chars, k, codepage_) : xls::Latin1ToAnsi(chars, k, codepage_);
      left -= k;
      if (left == 0) break;
      if (!in.Next()) return false;
      if (in.Left() < 1) return Fail("SST Buffer owerflow (1)");
      const uint8_t flag = in.In().Next8();
      if (flag > kSSTWide) return Fail("Unknown string [" + Hex2(flag) + "] in SST");
      wide = flag == kSSTWide;
    }
    if (runs > 0) {
      s.Runs.resize(static_cast<size_t>(runs) + 1);
      s.Runs[0].Second = runs;
      for (size_t r = 1; r <= runs; ++r) {
        uint8_t b[4];
        if (!in.Take(b, 4)) return false;
        ByteReader run(b, sizeof b);
        s.Runs[r].First = run.U16At(0);
        s.Runs[r].Second = run.U16At(2);
      }
    }
    if (!in.Skip(ext)) return false;
    sst_.push_back(std::move(s));
  }
  return true;
}


// ---------------------------------------------------------------------------
// The record families.

bool TXLSRead::Dispatch(uint16_t id, const uint8_t* data, size_t len, uint64_t start) {
  const ByteReader d(data, len);
  switch (id) {
    case kINTEGER_BIFF2:
    case kNUMBER_BIFF2:
    case kLABEL_BIFF2:
      return DoBIFF2Cell(id, d);
    case kNUMBER:
    case kRK_OLD:
    case kRK:
    case kMULRK:
      return DoNumberCell(id, d);
    case kLABEL:
    case kLABELSST:
    case kRSTRING:
      return DoTextCell(id, d);
    case kBLANK:
    case kMULBLANK:
    case kBOOLERR:
      return DoBlankOrBoolCell(id, d);
    case kFORMULA:
    case kFORMULA_BIFF3:
    case kFORMULA_BIFF4:
      return DoFormulaRecord(id, d);
    case kSTRING:
    case kSTRING_BIFF2:
      if (!string_pending_) break;  // no formula waits for it
      return DoStringRecord(id, d);
    case kSHRFMLA_OLD:
    case kSHRFMLA:
      return DoSharedFormula(id, d);
    case kEOF:
    case kBOUNDSHEET:
    case kROW:
    case kCOLINFO:
      return DoSheetRecord(id, d);
    case kFORMAT_BIFF2:
    case kFORMAT:
    case kXF:
      return DoFormatRecord(id, d);
    case kNAME_BIFF2:
    case kNAME:
    case kEXTERNNAME_BIFF2:
    case kEXTERNNAME:
    case kCODEPAGE:
    case kFILEPASS:
    case kMSODRAWINGGROUP:
    case kMSODRAWING:
      return DoGlobalsRecord(id, d);
    case kEXTERNSHEET:  // known, and nothing of them goes into the text
    case kFONT:
    case kPALETTE:
    case kSUPBOOK:
    case kDIMENSIONS:
    case kFONT_BIFF3:
      return true;
    default:
      if (IsBOF(id)) return DoBOF(d, start);
      break;
  }
  if (OnUnhandled) OnUnhandled(id, static_cast<int>(len), data);
  return true;
}

// INTEGER, NUMBER and LABEL of BIFF2: the cell's column in one byte, no
// cell format.
bool TXLSRead::DoBIFF2Cell(uint16_t id, ByteReader d) {
  const int row = d.U16At(0), col = d.U8At(2);
  switch (id) {
    case kINTEGER_BIFF2: {
      const uint16_t v = d.U16At(7);
      if (!d.ok()) return TooShort(id);
      if (OnNumberCell) OnNumberCell(col, row, -1, v, false);
      return true;
    }
    case kNUMBER_BIFF2: {
      const double v = d.F64At(7);
      if (!d.ok()) return TooShort(id);
      if (OnNumberCell) OnNumberCell(col, row, -1, v, false);
      return true;
    }
    default: {  // kLABEL_BIFF2
      const size_t count = d.U8At(7);
      if (!d.ok()) return TooShort(id);
      if (OnStringCell) OnStringCell(col, row, -1, DecodeUnicodeStr(d.From(8), count), false);
      return true;
    }
  }
}

// NUMBER, RK and MULRK: numbers, or dates where the cell format says so.
bool TXLSRead::DoNumberCell(uint16_t id, ByteReader d) {
  bool ok = true;
  switch (id) {
    case kNUMBER: {
      const CellPlace c = Place(d);
      const double v = d.F64At(6);
      if (!d.ok()) return TooShort(id);
      DateOrNumber(c.col, c.row, c.xf, v, false, ok);
      return ok;
    }
    case kRK_OLD:
    case kRK: {
      const CellPlace c = Place(d);
      const uint32_t rk = d.U32At(6);
      if (!d.ok()) return TooShort(id);
      DateOrNumber(c.col, c.row, c.xf, DecodeRK(rk), false, ok);
      return ok;
    }
    default: {  // kMULRK: row, first column, (format, RK) pairs, last column
      if (!OnNumberCell && !OnDateTimeCell) return true;
      if (!d.Has(0, 6)) return TooShort(id);
      const int row = d.U16At(0), col = d.U16At(2);
      const size_t n = (d.size() - 6) / 6;
      for (size_t i = 0; i < n && ok; ++i) {
        const int xf = d.U16At(4 + 6 * i);
        const uint32_t rk = d.U32At(6 + 6 * i);
        DateOrNumber(col + static_cast<int>(i), row, xf, DecodeRK(rk), false, ok);
      }
      return ok;
    }
  }
}

// LABEL, LABELSST and RSTRING: texts, the shared ones and those with
// formatting runs as rich cells where the caller takes them.
bool TXLSRead::DoTextCell(uint16_t id, ByteReader d) {
  const CellPlace c = Place(d);
  switch (id) {
    case kLABEL: {
      const size_t count = d.U16At(6);
      if (!d.ok()) return TooShort(id);
      if (OnStringCell) OnStringCell(c.col, c.row, c.xf, DecodeUnicodeStr(d.From(8), count), false);
      return true;
    }
    case kLABELSST: {
      const uint32_t n = d.U32At(6);
      if (!d.ok()) return TooShort(id);
      if (n >= sst_.size()) return Fail("Shared string " + std::to_string(n) + " not listed");
      const TSharedString& s = sst_[n];
      if (!s.Runs.empty() && OnRichCell) OnRichCell(c.col, c.row, c.xf, s.Text, s.Runs.data());
      else if (OnStringCell) OnStringCell(c.col, c.row, c.xf, s.Text, false);
      return true;
    }
    default: {  // kRSTRING: the text, then a count byte and byte pairs of runs
      const size_t count = d.U16At(6);
      if (!d.ok()) return TooShort(id);
      size_t used = 0;
      const std::string text = DecodeUnicodeStr(d.From(8), count, &used);
      if (OnRichCell) {
        ByteReader in = d.From(8 + used);
        const size_t n = in.U8At(0);
        if (!in.ok() || !in.Has(1, 2 * n)) return TooShort(id);
        std::vector<TRecREFormat> runs(n + 1);
        runs[0].Second = static_cast<uint16_t>(n);
        for (size_t r = 1; r < runs.size(); ++r) {
          runs[r].First = in.U8At(2 * r - 1);
          runs[r].Second = in.U8At(2 * r);
        }
        OnRichCell(c.col, c.row, c.xf, text, runs.data());
      } else if (OnStringCell) {
        OnStringCell(c.col, c.row, c.xf, text, false);
      }
      return true;
    }
  }
}

// BLANK, MULBLANK and BOOLERR: empty cells, truth values and error values.
bool TXLSRead::DoBlankOrBoolCell(uint16_t id, ByteReader d) {
  switch (id) {
    case kBLANK: {
      const CellPlace c = Place(d);
      if (!d.ok()) return TooShort(id);
      if (OnBlankCell) OnBlankCell(c.col, c.row, c.xf);
      return true;
    }
    case kMULBLANK: {  // row, first column, formats, last column
      if (!d.Has(0, 6)) return TooShort(id);
      const size_t n = (d.size() - 6) / 2;
      const int row = d.U16At(0), col = d.U16At(2);
      if (OnBlankCell)
        for (size_t i = 0; i < n; ++i) OnBlankCell(col + static_cast<int>(i), row, d.U16At(4 + 2 * i));
      return true;
    }
    default: {  // kBOOLERR
      const CellPlace c = Place(d);
      const uint8_t value = d.U8At(6), is_error = d.U8At(7);
      if (!d.ok()) return TooShort(id);
      if (is_error == 0) {
        if (OnBoolCell) OnBoolCell(c.col, c.row, c.xf, value != 0, false);
      } else if (OnStringCell) {
        OnStringCell(c.col, c.row, c.xf, ErrorCodeToText(value), false);
      }
      return true;
    }
  }
}

// STRING: the text result of the formula read just before.
bool TXLSRead::DoStringRecord(uint16_t id, ByteReader d) {
  string_pending_ = false;
  const bool biff2 = id == kSTRING_BIFF2;
  const size_t count = biff2 ? d.U8At(0) : d.U16At(0);
  if (!d.ok()) return TooShort(id);
  const std::string text = DecodeUnicodeStr(d.From(biff2 ? 1 : 2), count);
  if (OnStringCell) OnStringCell(pending_col_, pending_row_, pending_xf_, text, true);
  return true;
}

// SHRFMLA: one formula for a range of cells, written out for each of them
// within the read's budget.
bool TXLSRead::DoSharedFormula(uint16_t id, ByteReader d) {
  if (!OnFormulaCell) return true;
  const int r1 = d.U16At(0), r2 = d.U16At(2), c1 = d.U8At(4), c2 = d.U8At(5);
  const size_t tl = d.U16At(8);
  const ByteReader tokens = d.From(10);
  if (!d.ok() || !tokens.Has(0, tl)) return TooShort(id);
  if (r2 < r1 || c2 < c1) return true;
  const uint64_t cells = static_cast<uint64_t>(r2 - r1 + 1) * static_cast<uint64_t>(c2 - c1 + 1);
  const uint64_t work = cells * (tl + kSharedFormulaPerCell);
  if (work > shared_budget_) return Fail("Shared formula too large");
  shared_budget_ -= work;
  std::string text;
  for (int row = r1; row <= r2; ++row) {
    for (int col = c1; col <= c2; ++col) {
      if (!DoFORMULA(tokens, tl, col, row, text)) return false;
      OnFormulaCell(col, row, text);
    }
  }
  return true;
}

// EOF, BOUNDSHEET, ROW and COLINFO: the sheets and their layout.
bool TXLSRead::DoSheetRecord(uint16_t id, ByteReader d) {
  switch (id) {
    case kEOF:
      if (sheet_index_ >= 0 && sheet_index_ >= static_cast<int>(sheets_.size()) - 1) stop_ = true;
      return true;
    case kBOUNDSHEET: {  // stream offset, options, name length, name
      const bool biff8 = file_version_ >= Excel97;
      const uint32_t offset = d.U32At(0);
      const size_t n = d.U8At(6);
      const bool wide = biff8 && d.U8At(7) != 0;
      ByteReader chars = d.From(biff8 ? 8 : 7);
      if (!d.ok()) return TooShort(id);
      std::string text;
      if (!biff8) {
        const size_t k = std::min(n, chars.size());
        text = EightBit(chars.BytesAt(0, k), k);
      } else if (!wide) {
        const size_t k = std::min(n, chars.size());
        text = xls::Latin1ToAnsi(chars.BytesAt(0, k), k, codepage_);
      } else {
        const size_t k = std::min(n, chars.size() / 2);
        text = xls::Utf16ToAnsi(chars.BytesAt(0, 2 * k), k, codepage_);
      }
      sheets_.push_back(TSheetInfo{text, offset});
      return true;
    }
    case kROW: {
      const int row = d.U16At(0), col1 = d.U16At(2), col_end = d.U16At(4), height = d.U16At(6);
      const uint16_t options = d.U16At(12), format = d.U16At(14);
      if (!d.ok()) return TooShort(id);
      if (OnRow)
        OnRow(row, col1, col_end - 1, (options & kROWHasFormat) ? (format & kROWFormatMask) : -1,
              (height & kROWHeightDefault) ? -1 : height);
      return true;
    }
    default: {  // kCOLINFO
      const int col1 = d.U16At(0), col2 = d.U16At(2), width = d.U16At(4), xf = d.U16At(6);
      if (!d.ok()) return TooShort(id);
      if (OnCol) OnCol(col1, col2, xf, width);
      return true;
    }
  }
}

// FORMAT and XF: the number formats and the cell formats that name them.
bool TXLSRead::DoFormatRecord(uint16_t id, ByteReader d) {
  switch (id) {
    case kFORMAT_BIFF2:  // built-in formats only
      return true;
    case kFORMAT: {
      const uint16_t number = d.U16At(0);
      std::string text;
      if (BIFF8()) {
        const size_t count = d.U16At(2);
        if (!d.ok()) return TooShort(id);
        text = DecodeUnicodeStr(d.From(4), count);
      } else {
        const size_t count = d.U8At(2);
        if (!d.ok()) return TooShort(id);
        const size_t k = std::min(count, d.size() - 3);
        text.assign(reinterpret_cast<const char*>(d.BytesAt(3, k)), k);
      }
      TExcelMask mask;
      if (!mask.SetMask(text)) return Fail(mask.Error());
      masks_.push_back(std::move(mask));
      mask_of_format_.emplace(number, masks_.size() - 1);
      return true;
    }
    default: {  // kXF
      const int format = d.U16At(2);
      if (!d.ok()) return TooShort(id);
      xfs_.push_back(TXFInfo{format});
      return true;
    }
  }
}

// NAME, EXTERNNAME, CODEPAGE, FILEPASS and the drawing records: what the
// workbook's globals hold for formulas and texts, or what stops the read.
bool TXLSRead::DoGlobalsRecord(uint16_t id, ByteReader d) {
  switch (id) {
    case kNAME_BIFF2:
    case kNAME: {  // options, ..., name length at 3, ..., the name
      const size_t at = globals_version_ < Excel50 ? 6 : 14;
      const uint16_t options = d.U16At(0);
      const size_t count = d.U8At(3);
      const ByteReader name = d.From(at);
      if (!d.ok()) return TooShort(id);
      names_.push_back(TName{DecodeUnicodeStr(name, count), options});
      return true;
    }
    case kEXTERNNAME_BIFF2:
    case kEXTERNNAME: {  // ..., the name's length, the name
      const size_t at = globals_version_ < Excel50 ? 3 : 7;
      const ByteReader name = d.From(at);
      const size_t count = d.U8At(at - 1);
      if (!d.ok()) return TooShort(id);
      extern_names_.push_back(DecodeUnicodeStr(name, count));
      return true;
    }
    case kCODEPAGE: {  // the code page of 8-bit texts before BIFF8
      const uint16_t codepage = d.U16At(0);
      if (d.ok()) file_codepage_ = codepage;
      return true;
    }
    case kFILEPASS:
      return Fail("Can not read, file is encrypted");
    default:  // kMSODRAWINGGROUP, kMSODRAWING: their CONTINUE records go with them
      SkipContinues();
      return true;
  }
}

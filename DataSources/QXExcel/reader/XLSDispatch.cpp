// The record handlers of TXLSRead: Dispatch sends each record to the
// function of its family (cells, formulas, sheet structure, formats, workbook
// globals), and the shared-string table is read with its CONTINUE records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DataSources/QXExcel/reader/XLSRead.h"
#include "DataSources/QXExcel/reader/XLSRecords.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "core/Fixedint.h"

using namespace xls;

namespace {

uint16_t U16(const uint8_t* d, size_t o) { return DecodeFixed16(d + o); }
uint32_t U32(const uint8_t* d, size_t o) { return DecodeFixed32(d + o); }
double F64(const uint8_t* d, size_t o) {
  const uint64_t bits = static_cast<uint64_t>(U32(d, o)) | static_cast<uint64_t>(U32(d, o + 4)) << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X", v & 0xFFu);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared-string table: the SST record's body and its CONTINUE records,
// read one record at a time from the stream.

class TXLSRead::SSTReader {
 public:
  SSTReader(TXLSRead& r, std::vector<uint8_t> first) : r_(r), rec_(std::move(first)) {}

  size_t Left() const { return rec_.size() - at_; }
  const uint8_t* Here() const { return rec_.data() + at_; }
  void Advance(size_t n) { at_ += n; }

  // Moves to the next record, which must be CONTINUE; anything else is left
  // for the record loop.
  bool Next() {
    const uint64_t header = r_.pos_;
    uint8_t h[4];
    if (r_.StreamRead(h, 4) < 4 || U16(h, 0) != kCONTINUE) {
      r_.StreamSeek(static_cast<int64_t>(header), soBeginning);
      return r_.Fail("CONTINUE record missing");
    }
    rec_.resize(U16(h, 2));
    at_ = 0;
    if (r_.StreamRead(rec_.data(), rec_.size()) < rec_.size()) return r_.Fail("CONTINUE record missing");
    return true;
  }

  // n bytes, continuing into the next records as needed (runs, extension
  // data and string headers carry no option byte there).
  bool Take(uint8_t* out, size_t n) {
    while (n > 0) {
      if (Left() == 0 && !Next()) return false;
      const size_t k = std::min(n, Left());
      std::memcpy(out, Here(), k);
      out += k;
      at_ += k;
      n -= k;
    }
    return true;
  }
  bool Skip(uint64_t n) {
    while (n > 0) {
      if (Left() == 0 && !Next()) return false;
      const size_t k = static_cast<size_t>(std::min<uint64_t>(n, Left()));
      at_ += k;
      n -= k;
    }
    return true;
  }

 private:
  TXLSRead& r_;
  std::vector<uint8_t> rec_;
  size_t at_ = 0;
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

bool TXLSRead::DeliverSpecial(int col, int row, int xf, const uint8_t* value) {
  switch (value[0]) {
    case kResultString:  // in the STRING record that follows
      string_pending_ = true;
      pending_col_ = col;
      pending_row_ = row;
      pending_xf_ = xf;
      break;
    case kResultBool:
      if (OnBoolCell) OnBoolCell(col, row, xf, value[2] != 0, true);
      break;
    case kResultError:
      if (OnStringCell) OnStringCell(col, row, xf, ErrorCodeToText(value[2]), true);
      break;
    default:  // an empty text and unknown kinds deliver nothing
      break;
  }
  return true;
}

bool TXLSRead::DoFormulaRecord(uint16_t id, const uint8_t* d, size_t len) {
  int col, row, xf;
  size_t value_at, tokens_at, token_len;
  if (id == kFORMULA && file_version_ == Excel21) {
    if (len < 17) return TooShort(id);
    row = U16(d, 0);
    col = d[2];
    xf = -1;
    value_at = 7;
    token_len = d[16];
    tokens_at = 17;
  } else if (id != kFORMULA) {  // BIFF3, BIFF4
    if (len < 18) return TooShort(id);
    row = U16(d, 0);
    col = U16(d, 2);
    xf = U16(d, 4);
    value_at = 6;
    token_len = U16(d, 16);
    tokens_at = 18;
  } else {  // BIFF5, BIFF8
    if (len < 22) return TooShort(id);
    row = U16(d, 0);
    col = U16(d, 2);
    xf = U16(d, 4);
    value_at = 6;
    token_len = U16(d, 20);
    tokens_at = 22;
  }
  if (OnFormulaCell) {
    if (token_len > len - tokens_at) return TooShort(id);
    const bool shared = id == kFORMULA && file_version_ != Excel21 && token_len > 0 && d[tokens_at] == kPtgExp;
    if (!shared) {
      std::string text;
      if (!DoFORMULA(d + tokens_at, token_len, d + len, 0, 0, text)) return false;
      OnFormulaCell(col, row, text);
    }
  }
  const uint8_t* value = d + value_at;
  if (value[6] == kResultNotNumber && value[7] == kResultNotNumber) return DeliverSpecial(col, row, xf, value);
  const double v = F64(d, value_at);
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
    uint8_t h[4];
    if (StreamRead(h, 4) < 4) {
      stop_ = true;
      return true;
    }
    if (IsBOF(U16(h, 0))) {
      StreamSeek(static_cast<int64_t>(header), soBeginning);
      return true;
    }
    StreamSeek(U16(h, 2), soCurrent);
  }
}

void TXLSRead::SkipContinues() {
  for (;;) {
    const uint64_t header = pos_;
    uint8_t h[4];
    if (StreamRead(h, 4) < 4 || U16(h, 0) != kCONTINUE) {
      StreamSeek(static_cast<int64_t>(header), soBeginning);
      return;
    }
    StreamSeek(U16(h, 2), soCurrent);
  }
}

bool TXLSRead::DoBOF(const uint8_t* d, size_t len, uint64_t start) {
  if (len < 4) return TooShort(kBOF);
  const uint16_t version = U16(d, 0), type = U16(d, 2);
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
  const uint32_t unique = U32(in.Here(), 4);
  in.Advance(8);
  for (uint32_t i = 0; i < unique; ++i) {
    if (in.Left() < 3 && !in.Next()) return false;
    uint8_t head[3];
    if (!in.Take(head, 3)) return false;
    size_t left = U16(head, 0);
    const uint8_t option = head[2];
    bool wide = false;
    uint16_t runs = 0;
    uint32_t ext = 0;
    if (option == 0 || option == kSSTWide) {
      wide = option == kSSTWide;
    } else if (option & (kSSTRich | kSSTExtended)) {
      uint8_t b[4];
      if (option & kSSTRich) {
        if (!in.Take(b, 2)) return false;
        runs = U16(b, 0);
      }
      if (option & kSSTExtended) {
        if (!in.Take(b, 4)) return false;
        ext = U32(b, 0);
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
      s.Text += wide ? xls::Utf16ToAnsi(in.Here(), k, codepage_) : xls::Latin1ToAnsi(in.Here(), k, codepage_);
      in.Advance(k * width);
      left -= k;
      if (left == 0) break;
      if (!in.Next()) return false;
      if (in.Left() < 1) return Fail("SST Buffer owerflow (1)");
      const uint8_t flag = *in.Here();
      if (flag > kSSTWide) return Fail("Unknown string [" + Hex2(flag) + "] in SST");
      wide = flag == kSSTWide;
      in.Advance(1);
    }
    if (runs > 0) {
      s.Runs.resize(static_cast<size_t>(runs) + 1);
      s.Runs[0].Second = runs;
      for (size_t r = 1; r <= runs; ++r) {
        uint8_t b[4];
        if (!in.Take(b, 4)) return false;
        s.Runs[r].First = U16(b, 0);
        s.Runs[r].Second = U16(b, 2);
      }
    }
    if (!in.Skip(ext)) return false;
    sst_.push_back(std::move(s));
  }
  return true;
}

// ---------------------------------------------------------------------------
// The record families.

bool TXLSRead::Dispatch(uint16_t id, const uint8_t* d, size_t len, uint64_t start) {
  switch (id) {
    case kINTEGER_BIFF2:
    case kNUMBER_BIFF2:
    case kLABEL_BIFF2:
      return DoBIFF2Cell(id, d, len);
    case kNUMBER:
    case kRK_OLD:
    case kRK:
    case kMULRK:
      return DoNumberCell(id, d, len);
    case kLABEL:
    case kLABELSST:
    case kRSTRING:
      return DoTextCell(id, d, len);
    case kBLANK:
    case kMULBLANK:
    case kBOOLERR:
      return DoBlankOrBoolCell(id, d, len);
    case kFORMULA:
    case kFORMULA_BIFF3:
    case kFORMULA_BIFF4:
      return DoFormulaRecord(id, d, len);
    case kSTRING:
    case kSTRING_BIFF2:
      if (!string_pending_) break;  // no formula waits for it
      return DoStringRecord(id, d, len);
    case kSHRFMLA_OLD:
    case kSHRFMLA:
      return DoSharedFormula(id, d, len);
    case kEOF:
    case kBOUNDSHEET:
    case kROW:
    case kCOLINFO:
      return DoSheetRecord(id, d, len);
    case kFORMAT_BIFF2:
    case kFORMAT:
    case kXF:
      return DoFormatRecord(id, d, len);
    case kNAME_BIFF2:
    case kNAME:
    case kEXTERNNAME_BIFF2:
    case kEXTERNNAME:
    case kCODEPAGE:
    case kFILEPASS:
    case kMSODRAWINGGROUP:
    case kMSODRAWING:
      return DoGlobalsRecord(id, d, len);
    case kEXTERNSHEET:  // known, and nothing of them goes into the text
    case kFONT:
    case kPALETTE:
    case kSUPBOOK:
    case kDIMENSIONS:
    case kFONT_BIFF3:
      return true;
    default:
      if (IsBOF(id)) return DoBOF(d, len, start);
      break;
  }
  if (OnUnhandled) OnUnhandled(id, static_cast<int>(len), d);
  return true;
}

// INTEGER, NUMBER and LABEL of BIFF2: the cell's column in one byte, no
// cell format.
bool TXLSRead::DoBIFF2Cell(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kINTEGER_BIFF2:
      if (len < 9) return TooShort(id);
      if (OnNumberCell) OnNumberCell(d[2], U16(d, 0), -1, U16(d, 7), false);
      return true;
    case kNUMBER_BIFF2:
      if (len < 15) return TooShort(id);
      if (OnNumberCell) OnNumberCell(d[2], U16(d, 0), -1, F64(d, 7), false);
      return true;
    default:  // kLABEL_BIFF2
      if (len < 8) return TooShort(id);
      if (OnStringCell) OnStringCell(d[2], U16(d, 0), -1, DecodeUnicodeStr(d + 8, len - 8, d[7]), false);
      return true;
  }
}

// NUMBER, RK and MULRK: numbers, or dates where the cell format says so.
bool TXLSRead::DoNumberCell(uint16_t id, const uint8_t* d, size_t len) {
  bool ok = true;
  switch (id) {
    case kNUMBER:
      if (len < 14) return TooShort(id);
      DateOrNumber(U16(d, 2), U16(d, 0), U16(d, 4), F64(d, 6), false, ok);
      return ok;
    case kRK_OLD:
    case kRK:
      if (len < 10) return TooShort(id);
      DateOrNumber(U16(d, 2), U16(d, 0), U16(d, 4), DecodeRK(U32(d, 6)), false, ok);
      return ok;
    default: {  // kMULRK
      if (!OnNumberCell && !OnDateTimeCell) return true;
      if (len < 6) return TooShort(id);
      const size_t n = (len - 6) / 6;
      for (size_t i = 0; i < n && ok; ++i)
        DateOrNumber(U16(d, 2) + static_cast<int>(i), U16(d, 0), U16(d, 4 + 6 * i), DecodeRK(U32(d, 6 + 6 * i)),
                     false, ok);
      return ok;
    }
  }
}

// LABEL, LABELSST and RSTRING: texts, the shared ones and those with
// formatting runs as rich cells where the caller takes them.
bool TXLSRead::DoTextCell(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kLABEL:
      if (len < 8) return TooShort(id);
      if (OnStringCell) OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), DecodeUnicodeStr(d + 8, len - 8, U16(d, 6)), false);
      return true;
    case kLABELSST: {
      if (len < 10) return TooShort(id);
      const uint32_t n = U32(d, 6);
      if (n >= sst_.size()) return Fail("Shared string " + std::to_string(n) + " not listed");
      const TSharedString& s = sst_[n];
      if (!s.Runs.empty() && OnRichCell) OnRichCell(U16(d, 2), U16(d, 0), U16(d, 4), s.Text, s.Runs.data());
      else if (OnStringCell) OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), s.Text, false);
      return true;
    }
    default: {  // kRSTRING
      size_t used = 0;
      if (len < 8) return TooShort(id);
      const std::string text = DecodeUnicodeStr(d + 8, len - 8, U16(d, 6), &used);
      if (OnRichCell) {
        const size_t at = 8 + used;
        if (at >= len || 2u * d[at] > len - at - 1) return TooShort(id);
        std::vector<TRecREFormat> runs(static_cast<size_t>(d[at]) + 1);
        runs[0].Second = d[at];
        for (size_t r = 1; r < runs.size(); ++r) {
          runs[r].First = d[at + 2 * r - 1];
          runs[r].Second = d[at + 2 * r];
        }
        OnRichCell(U16(d, 2), U16(d, 0), U16(d, 4), text, runs.data());
      } else if (OnStringCell) {
        OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), text, false);
      }
      return true;
    }
  }
}

// BLANK, MULBLANK and BOOLERR: empty cells, truth values and error values.
bool TXLSRead::DoBlankOrBoolCell(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kBLANK:
      if (len < 6) return TooShort(id);
      if (OnBlankCell) OnBlankCell(U16(d, 2), U16(d, 0), U16(d, 4));
      return true;
    case kMULBLANK: {
      if (len < 6) return TooShort(id);
      const size_t n = (len - 6) / 2;
      if (OnBlankCell)
        for (size_t i = 0; i < n; ++i) OnBlankCell(U16(d, 2) + static_cast<int>(i), U16(d, 0), U16(d, 4 + 2 * i));
      return true;
    }
    default:  // kBOOLERR
      if (len < 8) return TooShort(id);
      if (d[7] == 0) {
        if (OnBoolCell) OnBoolCell(U16(d, 2), U16(d, 0), U16(d, 4), d[6] != 0, false);
      } else if (OnStringCell) {
        OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), ErrorCodeToText(d[6]), false);
      }
      return true;
  }
}

// STRING: the text result of the formula read just before.
bool TXLSRead::DoStringRecord(uint16_t id, const uint8_t* d, size_t len) {
  string_pending_ = false;
  if (len < (id == kSTRING ? 2u : 1u)) return TooShort(id);
  const std::string text =
      id == kSTRING ? DecodeUnicodeStr(d + 2, len - 2, U16(d, 0)) : DecodeUnicodeStr(d + 1, len - 1, d[0]);
  if (OnStringCell) OnStringCell(pending_col_, pending_row_, pending_xf_, text, true);
  return true;
}

// SHRFMLA: one formula for a range of cells, written out for each of them
// within the read's budget.
bool TXLSRead::DoSharedFormula(uint16_t id, const uint8_t* d, size_t len) {
  if (!OnFormulaCell) return true;
  if (len < 10 || U16(d, 8) > len - 10) return TooShort(id);
  const size_t tl = U16(d, 8);
  const int r1 = U16(d, 0), r2 = U16(d, 2), c1 = d[4], c2 = d[5];
  if (r2 < r1 || c2 < c1) return true;
  const uint64_t cells = static_cast<uint64_t>(r2 - r1 + 1) * static_cast<uint64_t>(c2 - c1 + 1);
  const uint64_t work = cells * (tl + kSharedFormulaPerCell);
  if (work > shared_budget_) return Fail("Shared formula too large");
  shared_budget_ -= work;
  std::string text;
  for (int row = r1; row <= r2; ++row) {
    for (int col = c1; col <= c2; ++col) {
      if (!DoFORMULA(d + 10, tl, d + len, col, row, text)) return false;
      OnFormulaCell(col, row, text);
    }
  }
  return true;
}

// EOF, BOUNDSHEET, ROW and COLINFO: the sheets and their layout.
bool TXLSRead::DoSheetRecord(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kEOF:
      if (sheet_index_ >= 0 && sheet_index_ >= static_cast<int>(sheets_.size()) - 1) stop_ = true;
      return true;
    case kBOUNDSHEET: {
      if (len < (file_version_ < Excel97 ? 7u : 8u)) return TooShort(id);
      const size_t n = d[6];
      std::string text;
      if (file_version_ < Excel97) text = EightBit(d + 7, std::min(n, len - 7));
      else if (d[7] == 0) text = xls::Latin1ToAnsi(d + 8, std::min(n, len - 8), codepage_);
      else text = xls::Utf16ToAnsi(d + 8, std::min(n, (len - 8) / 2), codepage_);
      sheets_.push_back(TSheetInfo{text, U32(d, 0)});
      return true;
    }
    case kROW:
      if (len < 16) return TooShort(id);
      if (OnRow)
        OnRow(U16(d, 0), U16(d, 2), U16(d, 4) - 1, (U16(d, 12) & kROWHasFormat) ? (U16(d, 14) & kROWFormatMask) : -1,
              (U16(d, 6) & kROWHeightDefault) ? -1 : U16(d, 6));
      return true;
    default:  // kCOLINFO
      if (len < 8) return TooShort(id);
      if (OnCol) OnCol(U16(d, 0), U16(d, 2), U16(d, 6), U16(d, 4));
      return true;
  }
}

// FORMAT and XF: the number formats and the cell formats that name them.
bool TXLSRead::DoFormatRecord(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kFORMAT_BIFF2:  // built-in formats only
      return true;
    case kFORMAT: {
      std::string text;
      if (BIFF8()) {
        if (len < 4) return TooShort(id);
        text = DecodeUnicodeStr(d + 4, len - 4, U16(d, 2));
      } else {
        if (len < 3) return TooShort(id);
        text.assign(reinterpret_cast<const char*>(d + 3), std::min<size_t>(d[2], len - 3));
      }
      TExcelMask mask;
      if (!mask.SetMask(text)) return Fail(mask.Error());
      masks_.push_back(std::move(mask));
      mask_of_format_.emplace(U16(d, 0), masks_.size() - 1);
      return true;
    }
    default:  // kXF
      if (len < 4) return TooShort(id);
      xfs_.push_back(TXFInfo{U16(d, 2)});
      return true;
  }
}

// NAME, EXTERNNAME, CODEPAGE, FILEPASS and the drawing records: what the
// workbook's globals hold for formulas and texts, or what stops the read.
bool TXLSRead::DoGlobalsRecord(uint16_t id, const uint8_t* d, size_t len) {
  switch (id) {
    case kNAME_BIFF2:
    case kNAME: {
      const size_t at = globals_version_ < Excel50 ? 6 : 14;
      if (len < at) return TooShort(id);
      names_.push_back(TName{DecodeUnicodeStr(d + at, len - at, d[3]), U16(d, 0)});
      return true;
    }
    case kEXTERNNAME_BIFF2:
    case kEXTERNNAME: {
      const size_t at = globals_version_ < Excel50 ? 3 : 7;
      if (len < at) return TooShort(id);
      extern_names_.push_back(DecodeUnicodeStr(d + at, len - at, d[at - 1]));
      return true;
    }
    case kCODEPAGE:  // the code page of 8-bit texts before BIFF8
      if (len >= 2) file_codepage_ = U16(d, 0);
      return true;
    case kFILEPASS:
      return Fail("Can not read, file is encrypted");
    default:  // kMSODRAWINGGROUP, kMSODRAWING: their CONTINUE records go with them
      SkipContinues();
      return true;
  }
}

#include "DataSources/QXExcel/reader/XLSRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "DataSources/QXExcel/reader/XLSRecords.h"
#include "DataSources/QXExcel/reader/XLSText.h"
#include "core/Fixedint.h"

using namespace xls;

namespace {

// What shared formulas may expand to in one read, in token bytes plus a
// share per cell: each cell a real workbook's shared formula covers has a
// FORMULA record of its own in the stream, so the budget grows with the
// stream and stays far beyond real workbooks, while a crafted range over a
// whole sheet cannot stall the reader.
constexpr uint64_t kSharedFormulaBase = 16u << 20;
constexpr uint64_t kSharedFormulaPerByte = 64;
constexpr uint64_t kSharedFormulaPerCell = 32;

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

// Records a pending STRING may follow a formula across.
bool MayPrecedeString(uint16_t id) {
  switch (id) {
    case kSHRFMLA:
    case kSHRFMLA_OLD:
    case kARRAY:
    case kARRAY_BIFF2:
    case kTABLE:
    case kTABLE_BIFF2:
      return true;
    default:
      return false;
  }
}

// Closes a descriptor when it leaves scope unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
};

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

TXLSRead::TXLSRead() = default;

TXLSRead::~TXLSRead() { CloseFile(); }

bool TXLSRead::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool TXLSRead::TooShort(uint16_t id) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Record %.4X too short", id);
  return Fail(buf);
}

bool TXLSRead::CutOff(uint16_t id) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "Record %.4X cut off at the end of the data", id);
  return Fail(buf);
}

bool TXLSRead::Read() { return ReadImageOrFile(nullptr); }

bool TXLSRead::ReadImage(std::string image) { return ReadImageOrFile(&image); }

bool TXLSRead::ReadImageOrFile(std::string* image) {
  if (busy_) return false;
  busy_ = true;
  error_.clear();
  error_offset_ = 0;
  bool ok = false;
  try {
    ok = OpenFile(image);
    if (ok) ReadBIFF();
  } catch (const std::exception& e) {
    // Only opening gets here: the loop catches what a record's handling
    // and the events throw.
    ok = Fail(e.what());
  }
  CloseFile();
  busy_ = false;
  return ok;
}

bool TXLSRead::OpenFile(std::string* image) {
  CloseFile();
  std::string head;
  if (image) {
    head = image->substr(0, 8);
  } else {
    if (TrimText(FileName).empty()) return Fail("Filename is missing");
    // Only a regular file is opened, never blocking on a FIFO or a device.
    struct stat st;
    if (stat(FileName.c_str(), &st) != 0) return Fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("Not a regular file");
    const int fd = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(std::strerror(errno));
    FdGuard guard{fd};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return Fail("Not a regular file");
    char buf[8];
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n > 0) head.assign(buf, static_cast<size_t>(n));
    if (!cfb::CompoundFile::HasSignature(head)) {
      fd_ = guard.fd;
      guard.fd = -1;
      size_ = static_cast<uint64_t>(st.st_size);
    }
  }

  if (cfb::CompoundFile::HasSignature(head)) {
    const cfb::Status s = image ? cf_.OpenBuffer(std::move(*image)) : cf_.Open(FileName);
    if (s != cfb::Status::Ok) {
      const std::string why = cf_.Error();
      return Fail(std::string(cfb::StatusText(s)) + (why.empty() ? "" : ": " + why));
    }
    const cfb::Entry* workbook = cf_.Find("Workbook");
    const cfb::Entry* book = cf_.Find("Book");
    if (workbook && !workbook->IsStream()) workbook = nullptr;
    if (book && !book->IsStream()) book = nullptr;
    if (!workbook && !book) return Fail("File is not a Excel Workbook");
    file_version_ = workbook ? Excel97 : Excel95;
    const cfb::Status os = cf_.OpenStream(workbook ? *workbook : *book, stream_);
    if (os != cfb::Status::Ok) return Fail(std::string(cfb::StatusText(os)) + ": " + cf_.Error());
    compound_ = true;
    size_ = stream_.size();
    pos_ = 0;
  } else {
    if (image) {
      image_ = std::move(*image);
      use_image_ = true;
      size_ = image_.size();
    }
    pos_ = 0;
    uint8_t h[4];
    if (StreamRead(h, 4) < 4) return Fail("File is not a Excel file");
    switch (U16(h, 0)) {
      case kBOF_BIFF2: file_version_ = Excel21; break;
      case kBOF_BIFF3: file_version_ = Excel30; break;
      case kBOF_BIFF4: file_version_ = Excel40; break;
      case kBOF: file_version_ = Excel50; break;  // a BIFF8 stream's BOF too
      default: return Fail("File is not a Excel file");
    }
    // The records follow the first BOF.
    StreamSeek(4 + static_cast<int64_t>(U16(h, 2)), soBeginning);
  }
  globals_version_ = file_version_;
  return true;
}

void TXLSRead::CloseFile() {
  stream_ = cfb::Stream();
  cf_.Close();
  compound_ = false;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  image_ = std::string();
  use_image_ = false;
  size_ = 0;
  pos_ = 0;
  window_ = std::vector<uint8_t>();
  window_at_ = 0;
  window_len_ = 0;
}

size_t TXLSRead::RawRead(uint64_t at, void* buffer, size_t count) {
  size_t got = 0;
  if (compound_) {
    if (stream_.Read(at, buffer, count, &got) != cfb::Status::Ok) got = 0;
  } else if (use_image_) {
    std::memcpy(buffer, image_.data() + at, count);
    got = count;
  } else if (fd_ >= 0) {
    while (got < count) {
      const ssize_t n = pread(fd_, static_cast<char*>(buffer) + got, count - got, static_cast<off_t>(at + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  return got;
}

size_t TXLSRead::StreamRead(void* buffer, size_t count) {
  if (pos_ >= size_ || count == 0) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - pos_));
  // Records are small: they are served from a window read ahead in one
  // piece, rather than each with a read of its own.
  if (pos_ < window_at_ || pos_ + count > window_at_ + window_len_) {
    if (count > kWindowSize) {
      const size_t got = RawRead(pos_, buffer, count);
      pos_ += got;
      return got;
    }
    window_.resize(kWindowSize);
    window_at_ = pos_;
    window_len_ = RawRead(pos_, window_.data(), static_cast<size_t>(std::min<uint64_t>(kWindowSize, size_ - pos_)));
    count = std::min(count, window_len_);
  }
  std::memcpy(buffer, window_.data() + (pos_ - window_at_), count);
  pos_ += count;
  return count;
}

uint64_t TXLSRead::StreamSeek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = static_cast<int64_t>(pos_);
  else if (origin == soEnd) base = static_cast<int64_t>(size_);
  int64_t to = base + offset;
  if (to < 0) to = 0;
  pos_ = std::min<uint64_t>(static_cast<uint64_t>(to), size_);
  return pos_;
}

void TXLSRead::ClearLists() {
  xfs_.clear();
  masks_.clear();
  mask_of_format_.clear();
  names_.assign(1, TName{"<Np0>", 0});
  extern_names_.assign(1, "<Ep0>");
  sheets_.clear();
  sst_.clear();
  sheet_index_ = -1;
  worksheets_seen_ = 0;
  file_codepage_ = 0;
  stop_ = false;
  string_pending_ = false;
  shared_budget_ = kSharedFormulaBase + kSharedFormulaPerByte * size_;
}

void TXLSRead::ReadBIFF() {
  ClearLists();
  buffer_.assign(8224, 0);
  const uint64_t step = std::max<uint64_t>(size_ / 100, 1);
  uint64_t mark = step;
  while (!stop_) {
    const uint64_t start = pos_;
    uint8_t h[4];
    if (StreamRead(h, 4) < 4) break;
    const uint16_t id = U16(h, 0);
    const size_t len = U16(h, 2);
    bool ok = true;
    try {
      if (string_pending_ && id != kSTRING && id != kSTRING_BIFF2 && !MayPrecedeString(id)) string_pending_ = false;
      if (id == kSST) {
        ok = DoSST(len);
      } else if (len > BufferSize()) {
        StreamSeek(static_cast<int64_t>(start + 4 + len), soBeginning);
      } else if (StreamRead(buffer_.data(), len) < len) {
        ok = CutOff(id);
        stop_ = true;
      } else {
        if (OnRecord) OnRecord(id, static_cast<int>(len), buffer_.data());
        ok = Dispatch(id, buffer_.data(), len, start);
      }
    } catch (const std::exception& e) {
      ok = Fail(e.what());
    }
    if (!ok) {
      error_offset_ = start;
      string_pending_ = false;
      if (ErrorLevel != xelIgnore) break;
      if (pos_ < start + 4 + len) StreamSeek(static_cast<int64_t>(start + 4 + len), soBeginning);
    }
    if (OnProgress && pos_ >= mark) {
      mark += step;
      Progress(static_cast<int>(std::min<uint64_t>(pos_ / step, 100)));
    }
  }
  sst_.clear();
  sst_.shrink_to_fit();
  buffer_ = std::vector<uint8_t>();
  if (OnProgress) Progress(100);
}

void TXLSRead::Progress(int percent) {
  try {
    OnProgress(percent);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

std::string TXLSRead::EightBit(const uint8_t* p, size_t n) const {
  return BIFF8() ? xls::Latin1ToAnsi(p, n, 0) : xls::CodePageToAnsi(p, n, file_codepage_);
}

std::string TXLSRead::DecodeUnicodeStr(const uint8_t* data, size_t avail, size_t count, size_t* used) const {
  std::string text;
  size_t taken = 0;
  if (BIFF8()) {
    if (avail > 0) {
      const bool wide = data[0] != 0;
      const size_t n = std::min(count, (avail - 1) / (wide ? 2 : 1));
      text = wide ? xls::Utf16ToAnsi(data + 1, n, 0) : xls::Latin1ToAnsi(data + 1, n, 0);
      taken = 1 + n * (wide ? 2 : 1);
    }
  } else {
    const size_t skip = (avail > 0 && data[0] == 0) ? 1 : 0;
    const size_t n = std::min(count, avail - skip);
    text = xls::CodePageToAnsi(data + skip, n, file_codepage_);
    taken = skip + n;
  }
  if (used) *used = taken;
  return text;
}

double TXLSRead::DecodeRK(uint32_t v) {
  double r;
  if (v & kRKInteger) {
    r = static_cast<double>(static_cast<int32_t>(v) >> 2);
  } else {
    const uint64_t bits = static_cast<uint64_t>(v & kRKValueMask) << 32;
    std::memcpy(&r, &bits, sizeof r);
  }
  return (v & kRKTimes100) ? r / 100 : r;
}

std::string TXLSRead::ErrorCodeToText(int code) {
  switch (code) {
    case 0: return "#NULL!";
    case 7: return "#DIV/0!";
    case 15: return "#VALUE!";
    case 23: return "#REF!";
    case 29: return "#NAME?";
    case 36: return "#NUM!";
    case 42: return "#N/A";
    default: return "#???";
  }
}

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

bool TXLSRead::Dispatch(uint16_t id, const uint8_t* d, size_t len, uint64_t start) {
  std::string text;
  switch (id) {
    case kINTEGER_BIFF2:
      if (len < 9) return TooShort(id);
      if (OnNumberCell) OnNumberCell(d[2], U16(d, 0), -1, U16(d, 7), false);
      return true;
    case kNUMBER_BIFF2:
      if (len < 15) return TooShort(id);
      if (OnNumberCell) OnNumberCell(d[2], U16(d, 0), -1, F64(d, 7), false);
      return true;
    case kLABEL_BIFF2:
      if (len < 8) return TooShort(id);
      if (OnStringCell) OnStringCell(d[2], U16(d, 0), -1, DecodeUnicodeStr(d + 8, len - 8, d[7]), false);
      return true;
    case kFORMULA:
    case kFORMULA_BIFF3:
    case kFORMULA_BIFF4:
      return DoFormulaRecord(id, d, len);
    case kSTRING:
    case kSTRING_BIFF2: {
      if (!string_pending_) break;
      string_pending_ = false;
      if (len < (id == kSTRING ? 2u : 1u)) return TooShort(id);
      text = id == kSTRING ? DecodeUnicodeStr(d + 2, len - 2, U16(d, 0)) : DecodeUnicodeStr(d + 1, len - 1, d[0]);
      if (OnStringCell) OnStringCell(pending_col_, pending_row_, pending_xf_, text, true);
      return true;
    }
    case kEOF:
      if (sheet_index_ >= 0 && sheet_index_ >= static_cast<int>(sheets_.size()) - 1) stop_ = true;
      return true;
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
    case kFORMAT_BIFF2:  // built-in formats only
      return true;
    case kFORMAT: {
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
    case kBOUNDSHEET: {
      if (len < (file_version_ < Excel97 ? 7u : 8u)) return TooShort(id);
      const size_t n = d[6];
      if (file_version_ < Excel97) text = EightBit(d + 7, std::min(n, len - 7));
      else if (d[7] == 0) text = xls::Latin1ToAnsi(d + 8, std::min(n, len - 8), codepage_);
      else text = xls::Utf16ToAnsi(d + 8, std::min(n, (len - 8) / 2), codepage_);
      sheets_.push_back(TSheetInfo{text, U32(d, 0)});
      return true;
    }
    case kXF:
      if (len < 4) return TooShort(id);
      xfs_.push_back(TXFInfo{U16(d, 2)});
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
    case kRSTRING: {
      size_t used = 0;
      if (len < 8) return TooShort(id);
      text = DecodeUnicodeStr(d + 8, len - 8, U16(d, 6), &used);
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
    case kLABEL:
      if (len < 8) return TooShort(id);
      if (OnStringCell) OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), DecodeUnicodeStr(d + 8, len - 8, U16(d, 6)), false);
      return true;
    case kNUMBER: {
      if (len < 14) return TooShort(id);
      bool ok = true;
      DateOrNumber(U16(d, 2), U16(d, 0), U16(d, 4), F64(d, 6), false, ok);
      return ok;
    }
    case kRK_OLD:
    case kRK: {
      if (len < 10) return TooShort(id);
      bool ok = true;
      DateOrNumber(U16(d, 2), U16(d, 0), U16(d, 4), DecodeRK(U32(d, 6)), false, ok);
      return ok;
    }
    case kMULRK: {
      if (!OnNumberCell && !OnDateTimeCell) return true;
      if (len < 6) return TooShort(id);
      bool ok = true;
      const size_t n = (len - 6) / 6;
      for (size_t i = 0; i < n && ok; ++i)
        DateOrNumber(U16(d, 2) + static_cast<int>(i), U16(d, 0), U16(d, 4 + 6 * i), DecodeRK(U32(d, 6 + 6 * i)),
                     false, ok);
      return ok;
    }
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
    case kBOOLERR:
      if (len < 8) return TooShort(id);
      if (d[7] == 0) {
        if (OnBoolCell) OnBoolCell(U16(d, 2), U16(d, 0), U16(d, 4), d[6] != 0, false);
      } else if (OnStringCell) {
        OnStringCell(U16(d, 2), U16(d, 0), U16(d, 4), ErrorCodeToText(d[6]), false);
      }
      return true;
    case kROW:
      if (len < 16) return TooShort(id);
      if (OnRow)
        OnRow(U16(d, 0), U16(d, 2), U16(d, 4) - 1, (U16(d, 12) & kROWHasFormat) ? (U16(d, 14) & kROWFormatMask) : -1,
              (U16(d, 6) & kROWHeightDefault) ? -1 : U16(d, 6));
      return true;
    case kCOLINFO:
      if (len < 8) return TooShort(id);
      if (OnCol) OnCol(U16(d, 0), U16(d, 2), U16(d, 6), U16(d, 4));
      return true;
    case kSHRFMLA_OLD:
    case kSHRFMLA: {
      if (!OnFormulaCell) return true;
      if (len < 10 || U16(d, 8) > len - 10) return TooShort(id);
      const size_t tl = U16(d, 8);
      const int r1 = U16(d, 0), r2 = U16(d, 2), c1 = d[4], c2 = d[5];
      if (r2 < r1 || c2 < c1) return true;
      const uint64_t cells = static_cast<uint64_t>(r2 - r1 + 1) * static_cast<uint64_t>(c2 - c1 + 1);
      const uint64_t work = cells * (tl + kSharedFormulaPerCell);
      if (work > shared_budget_) return Fail("Shared formula too large");
      shared_budget_ -= work;
      for (int row = r1; row <= r2; ++row) {
        for (int col = c1; col <= c2; ++col) {
          if (!DoFORMULA(d + 10, tl, d + len, col, row, text)) return false;
          OnFormulaCell(col, row, text);
        }
      }
      return true;
    }
    case kMSODRAWINGGROUP:  // their CONTINUE records go with them
    case kMSODRAWING:
      SkipContinues();
      return true;
    case kFILEPASS:
      return Fail("Can not read, file is encrypted");
    case kCODEPAGE:  // the code page of 8-bit texts before BIFF8
      if (len >= 2) file_codepage_ = U16(d, 0);
      return true;
    case kEXTERNSHEET:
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

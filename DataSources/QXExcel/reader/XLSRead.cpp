/*
 * Opens a workbook, either from a file name or from an in-memory image, and walks its BIFF
 * records. The workbook can be a compound document holding a Workbook or Book stream, or a bare
 * BIFF stream that starts with a BOF record. Every read goes through StreamRead and StreamSeek
 * over the single position pos_, which RawRead serves from the compound stream, the image or the
 * file descriptor; small records come from a read-ahead window. ReadImageOrFile refuses reentry
 * through busy_, opens the source, runs ReadBIFF and then closes it. Failures put their text in
 * error_ through Fail, which returns false.
 */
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
#include "platform/seam.h"

using namespace xls;

namespace {

// Records a pending STRING may follow a formula across.
bool MayPrecedeString(uint16_t id) {
  // These are the records that may sit between a formula and its STRING record; ReadBIFF drops a
  // pending STRING at any other record.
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
  // Setting fd to -1 hands the descriptor over instead of closing it, as OpenFile does when it
  // keeps it in fd_.
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace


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
  // A nested call, for example from an event handler, returns false and leaves the running read
  // untouched.
  if (busy_) return false;
  busy_ = true;
  error_.clear();
  error_offset_ = 0;
  bool ok = false;
  try {
    ok = OpenFile(image);
    // The result reports only the opening; a record's failure leaves its text in error_ and its
    // offset in error_offset_.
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
    // A name made only of spaces counts as missing.
    if (TrimText(FileName).empty()) return Fail("Filename is missing");
    // Only a regular file is opened, never blocking on a FIFO or a device.
    struct stat st;
    if (plat::seam::Stat(FileName.c_str(), &st) != 0) return Fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("Not a regular file");
    const int fd = open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(std::strerror(errno));
    FdGuard guard{fd};
    // The file at the path may have changed between Stat and open, so the check is repeated on the
    // open descriptor itself.
    if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return Fail("Not a regular file");
    char buf[8];
    // A short or failed read leaves head shorter than a signature, so the file is then taken as a
    // bare stream.
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    if (n > 0) head.assign(buf, static_cast<size_t>(n));
    // A compound file is opened again by name through cf_, so the descriptor is kept only for a
    // bare stream; otherwise the guard closes it.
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
    // An entry that is not a stream does not count as the workbook.
    if (workbook && !workbook->IsStream()) workbook = nullptr;
    if (book && !book->IsStream()) book = nullptr;
    if (!workbook && !book) return Fail("File is not a Excel Workbook");
    // A Workbook stream is read as BIFF8 and a Book stream as BIFF5.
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
    uint16_t id, len;
    if (!ReadHeader(id, len)) return Fail("File is not a Excel file");
    switch (id) {
      case kBOF_BIFF2: file_version_ = Excel21; break;
      case kBOF_BIFF3: file_version_ = Excel30; break;
      case kBOF_BIFF4: file_version_ = Excel40; break;
      case kBOF: file_version_ = Excel50; break;  // a BIFF8 stream's BOF too
      default: return Fail("File is not a Excel file");
    }
    // The records follow the first BOF.
    StreamSeek(4 + static_cast<int64_t>(len), soBeginning);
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
    // Callers keep at + count within size_, which for an image is its length.
    std::memcpy(buffer, image_.data() + at, count);
    got = count;
  } else if (fd_ >= 0) {
    // Retries after EINTR and stops at end of file or on an error, returning the bytes read so
    // far.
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
  // For example, with size_ 100, pos_ 90 and count 20, only 10 bytes are served.
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - pos_));
  // Records are small: they are served from a window read ahead in one
  // piece, rather than each with a read of its own.
  if (pos_ < window_at_ || pos_ + count > window_at_ + window_len_) {
    // A request larger than the window bypasses it and is read straight into the caller's buffer.
    if (count > kWindowSize) {
      const size_t got = RawRead(pos_, buffer, count);
      pos_ += got;
      return got;
    }
    window_.resize(kWindowSize);
    window_at_ = pos_;
    window_len_ = RawRead(pos_, window_.data(), static_cast<size_t>(std::min<uint64_t>(kWindowSize, size_ - pos_)));
    // If the raw read comes up short, only what the window holds is returned, and that can be 0
    // bytes.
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
  // The target is clamped to the range from 0 to size_; for example, pos_ 4 with soCurrent and
  // offset -10 lands at 0.
  int64_t to = base + offset;
  if (to < 0) to = 0;
  pos_ = std::min<uint64_t>(static_cast<uint64_t>(to), size_);
  return pos_;
}

void TXLSRead::ClearLists() {
  xfs_.clear();
  masks_.clear();
  mask_of_format_.clear();
  // Slot 0 holds a placeholder so that the 1-based numbers carried by formula tokens index these
  // lists directly.
  names_.assign(1, TName{"<Np0>", 0});
  extern_names_.assign(1, "<Ep0>");
  sheets_.clear();
  sst_.clear();
  sheet_index_ = -1;
  worksheets_seen_ = 0;
  file_codepage_ = 0;
  stop_ = false;
  string_pending_ = false;
  // The shared-formula budget grows with the stream: a fixed base plus a share for each byte.
  shared_budget_ = kSharedFormulaBase + kSharedFormulaPerByte * size_;
}

void TXLSRead::ReadBIFF() {
  ClearLists();
  // Sized for the largest BIFF8 record body of 8,224 bytes.
  buffer_.assign(8224, 0);
  // A progress event fires about every hundredth of the stream; for example, a 50,000-byte stream
  // reports every 500 bytes, with percent pos_/500 capped at 100.
  const uint64_t step = std::max<uint64_t>(size_ / 100, 1);
  uint64_t mark = step;
  while (!stop_) {
    const uint64_t start = pos_;
    uint16_t id, len;
    if (!ReadHeader(id, len)) break;
    bool ok = true;
    try {
      if (string_pending_ && id != kSTRING && id != kSTRING_BIFF2 && !MayPrecedeString(id)) string_pending_ = false;
      // DoSST gets only the length and reads its own body from the stream.
      if (id == kSST) {
        ok = DoSST(len);
      } else if (len > BufferSize()) {
        StreamSeek(static_cast<int64_t>(start + 4 + len), soBeginning);
      } else if (StreamRead(buffer_.data(), len) < len) {
        // The data ends inside the record, so reading stops.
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
      // In ignore mode, reading resumes at the next header even if the handler consumed less than
      // the record.
      if (pos_ < start + 4 + len) StreamSeek(static_cast<int64_t>(start + 4 + len), soBeginning);
    }
    if (OnProgress && pos_ >= mark) {
      mark += step;
      Progress(static_cast<int>(std::min<uint64_t>(pos_ / step, 100)));
    }
  }
  // Shared strings and the record buffer are needed only while reading, so their memory is
  // released here.
  sst_.clear();
  sst_.shrink_to_fit();
  buffer_ = std::vector<uint8_t>();
  if (OnProgress) Progress(100);
}

bool TXLSRead::ReadHeader(uint16_t& id, uint16_t& len) {
  uint8_t h[4];
  if (StreamRead(h, sizeof h) < sizeof h) return false;
  ByteReader in(h, sizeof h);
  // A header is the record id followed by the body length, two bytes each.
  id = in.U16At(0);
  len = in.U16At(2);
  return true;
}

void TXLSRead::Progress(int percent) {
  try {
    OnProgress(percent);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

std::string TXLSRead::EightBit(const uint8_t* p, size_t n) const {
  // Before BIFF8, 8-bit text uses the file's code page; from BIFF8 on it is Latin-1.
  return BIFF8() ? xls::Latin1ToAnsi(p, n, 0) : xls::CodePageToAnsi(p, n, file_codepage_);
}

std::string TXLSRead::DecodeUnicodeStr(ByteReader data, size_t count, size_t* used) const {
  std::string text;
  size_t taken = 0;
  const size_t avail = data.size();
  if (BIFF8()) {
    if (avail > 0) {
      const bool wide = data.U8At(0) != 0;
      // The leading flag byte chooses 16-bit or 8-bit characters, and the count is clipped to the
      // bytes present; for example, 7 bytes with wide characters give 3 characters, with 7 bytes
      // taken.
      const size_t n = std::min(count, (avail - 1) / (wide ? 2 : 1));
      const uint8_t* chars = data.BytesAt(1, n * (wide ? 2 : 1));
      text = wide ? xls::Utf16ToAnsi(chars, n, 0) : xls::Latin1ToAnsi(chars, n, 0);
      taken = 1 + n * (wide ? 2 : 1);
    }
  } else {
    // A leading zero byte is skipped before the characters.
    const size_t skip = (avail > 0 && data.U8At(0) == 0) ? 1 : 0;
    const size_t n = std::min(count, avail - skip);
    text = xls::CodePageToAnsi(data.BytesAt(skip, n), n, file_codepage_);
    taken = skip + n;
  }
  if (used) *used = taken;
  return text;
}

double TXLSRead::DecodeRK(uint32_t v) {
  double r;
  if (v & kRKInteger) {
    // Integer form: an arithmetic shift drops the two low flag bits and keeps the sign.
    r = static_cast<double>(static_cast<int32_t>(v) >> 2);
  } else {
    // Otherwise the masked value becomes the upper 32 bits of a double whose lower 32 bits are
    // zero.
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

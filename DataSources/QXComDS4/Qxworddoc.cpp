#include "DataSources/QXComDS4/Qxworddoc.h"

#include <sys/stat.h>

#include <algorithm>

#include "DataSources/QXComDS4/Qxtextscan.h"
#include "charset/MimeChar.h"
#include "core/Fixedint.h"
#include "platform/cp1251.h"
#include "platform/seam.h"

namespace {

// Offsets in the file information block of the older layout.
constexpr int64_t kFlags = 0x0A;
constexpr int64_t kFcMin = 0x18;
constexpr int64_t kFcMac = 0x1C;
constexpr int64_t kCcpText = 0x34;  // then ccpFtn ... ccpHdrTxbx, 4 bytes each
constexpr int kCcpCount = 8;
constexpr int64_t kFcClx = 0x160;
constexpr int64_t kLcbClx = 0x164;
constexpr int64_t kNFib = 0x02;
constexpr uint16_t kFlagComplex = 0x0004;
constexpr uint16_t kFlagWhichTable = 0x0200;
// From this version number on, the block has the 97 layout.
constexpr uint16_t kFirstNFib97 = 0xC0;
// The 97 layout: the pair (fcClx, lcbClx) is the 34th of the offset/length
// pairs that follow the counted word and long arrays.
constexpr int64_t kCswOffset = 32;
constexpr int kClxPair97 = 33;
constexpr uint32_t kFcNegative = 0x80000000;
constexpr uint32_t kFcCompressed = 0x40000000;

bool Read16(const std::string& b, int64_t at, uint16_t& v) {
  if (at < 0 || at + 2 > static_cast<int64_t>(b.size())) return false;
  v = DecodeFixed16(b.data() + at);
  return true;
}

bool Read32(const std::string& b, int64_t at, uint32_t& v) {
  if (at < 0 || at + 4 > static_cast<int64_t>(b.size())) return false;
  v = DecodeFixed32(b.data() + at);
  return true;
}

// A signed 32-bit field as the file stores it (callers check for < 0).
bool ReadI32(const std::string& b, int64_t at, int64_t& v) {
  uint32_t u;
  if (!Read32(b, at, u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

// Walks a complex part (Clx) that starts at pos in s: entries of type 1 (a
// signed 16-bit count and that many bytes) are skipped, the entry of type 2
// holds the piece table. Every step stays inside s and moves forward.
bool FindPlcPcd(const std::string& s, int64_t pos, int64_t& plc_start, int64_t& plc_length, std::string& error) {
  const int64_t length = static_cast<int64_t>(s.size());
  if (pos <= 0 || pos >= length) {
    error = "complex part offset " + std::to_string(pos) + " outside the stream";
    return false;
  }
  while (static_cast<unsigned char>(s[pos]) == 1) {
    uint16_t count;
    if (!Read16(s, pos + 1, count)) {
      error = "complex part runs past the stream";
      return false;
    }
    const int16_t skip = static_cast<int16_t>(count);
    // A negative count would step back or stand still: the walk would loop.
    if (skip < 0) {
      error = "complex part entry with negative length " + std::to_string(skip) + " at " + std::to_string(pos);
      return false;
    }
    pos += 3 + skip;
    if (pos >= length) {
      error = "complex part runs past the stream";
      return false;
    }
  }
  if (s[pos] != 2) {
    error = "complex part without a piece table";
    return false;
  }
  int64_t lcb;
  if (!ReadI32(s, pos + 1, lcb) || lcb < 0) {
    error = "piece table length missing or negative";
    return false;
  }
  plc_start = pos + 5;
  plc_length = lcb;
  if (plc_start + plc_length > length) {
    error = "piece table of " + std::to_string(lcb) + " bytes runs past the stream";
    return false;
  }
  return true;
}

// One character of a 97-layout piece, as the Word text table gives it:
// Word's marks below 0x20 (cell, paragraph, line, page, field marks,
// special hyphens) become TAB, CR or "-", other marks a blank; the rest
// Windows-1251, the stand-in character where that lacks it.
void AppendWordChar(char32_t u, std::string& out) {
  unsigned char c;
  if (u < 0x20) {
    c = WordTextTable[u];
    if (c == 0) c = ' ';
  } else {
    const int b = plat::FromUnicode(u);
    c = b < 0 ? static_cast<unsigned char>(plat::kStandIn) : WordTextTable[static_cast<unsigned char>(b)];
  }
  out.push_back(static_cast<char>(c));
}

void DecodePiece(const unsigned char* p, size_t bytes, bool compressed, std::string& out) {
  out.reserve(out.size() + (compressed ? bytes : bytes / 2));
  if (compressed) {
    // 8-bit pieces hold Windows-1252 characters.
    for (size_t i = 0; i < bytes; ++i) {
      const unsigned char b = p[i];
      AppendWordChar(b < 0x80 ? char32_t{b} : char32_t{mime::CharCP_1252[b - 0x80]}, out);
    }
    return;
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char32_t u = static_cast<char32_t>(p[i] | p[i + 1] << 8);
    // A surrogate pair is one character (none of them is in Windows-1251).
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes) {
      const char32_t low = static_cast<char32_t>(p[i + 2] | p[i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendWordChar(u, out);
  }
}

}  // namespace

cfb::Status OpenCompoundFile(const std::string& path, int file_fd, cfb::CompoundFile& file) {
  if (file_fd >= 0) {
    // Opening the descriptor's own entry reaches the very file already
    // opened, even when its name has been given to something else since
    // (say a FIFO, whose opening would block).
    const std::string self = "/proc/self/fd/" + std::to_string(file_fd);
    struct stat a, b;
    if (plat::seam::Stat(self.c_str(), &a) == 0 && plat::seam::Fstat(file_fd, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino &&
        S_ISREG(a.st_mode))
      return file.Open(self);
  }
  return file.Open(path);
}

cfb::Status ReadStorageStream(const cfb::CompoundFile& file, std::string_view name, std::string& out) {
  out.clear();
  if (!file.IsOpen()) return cfb::Status::NotFound;
  for (size_t id : file.Root().children) {
    const cfb::Entry& e = file.Entries()[id];
    if (e.IsStream() && e.name == name) return file.ReadStream(e, out);
  }
  return cfb::Status::NotFound;
}

TSDoc::TSDoc(std::string data) : data_(std::move(data)) {}

bool TSDoc::IsLayout97() const {
  uint16_t nfib;
  return Read16(data_, kNFib, nfib) && nfib >= kFirstNFib97;
}

const char* TSDoc::TableStreamName() const {
  uint16_t flags = 0;
  Read16(data_, kFlags, flags);
  return (flags & kFlagWhichTable) ? "1Table" : "0Table";
}

QXWordStatus TSDoc::Fail(std::string why) {
  error_ = std::move(why);
  return QXWordStatus::Damaged;
}

bool TSDoc::Spend(size_t bytes) {
  if (bytes > data_.size() - spent_) return false;
  spent_ += bytes;
  return true;
}

QXWordStatus TSDoc::GetText(std::string& out) {
  error_.clear();
  spent_ = 0;
  if (data_.size() < kMinLength) return QXWordStatus::Ok;
  return IsLayout97() ? GetText97(out) : GetText6(out);
}

QXWordStatus TSDoc::ReadSpan(std::string& out) {
  int64_t fc_min = 0, fc_mac = 0;
  ReadI32(data_, kFcMin, fc_min);
  ReadI32(data_, kFcMac, fc_mac);
  if (fc_min < 0 || fc_mac < 0)
    return Fail("negative text span " + std::to_string(fc_min) + ".." + std::to_string(fc_mac));
  out += ReadRange(static_cast<size_t>(fc_min), static_cast<size_t>(fc_mac));
  return QXWordStatus::Ok;
}

int64_t TSDoc::FindPieceTable() {
  int64_t pos = 0;
  ReadI32(data_, kFcClx, pos);
  if (!FindPlcPcd(data_, pos, plcStart, plcLength, error_)) return 0;
  plcEnd = plcStart + plcLength;
  // The character positions end with the one at the end of all the text:
  // the main text, and when there is other text (notes, headers ...) all of
  // it plus one. The descriptors follow that position.
  int64_t ccp[kCcpCount];
  int64_t others = 0;
  for (int i = 0; i < kCcpCount; ++i) {
    ReadI32(data_, kCcpText + 4 * i, ccp[i]);
    if (ccp[i] < 0) {
      error_ = "negative character count in the file information block";
      return 0;
    }
    if (i > 0) others += ccp[i];
  }
  const int64_t last = ccp[0] + (others != 0 ? others + 1 : 0);
  if (plcLength == 0) {
    error_ = "empty piece table";
    return 0;
  }
  for (int64_t i = plcStart; i + 4 <= plcEnd; i += 4) {
    int64_t cp;
    ReadI32(data_, i, cp);
    if (cp >= last) {
      pcdStart = i + 4;
      return pcdStart;
    }
  }
  error_ = "no character position of the piece table reaches the text's end";
  return 0;
}

QXWordStatus TSDoc::GetText6(std::string& out) {
  const int64_t length = static_cast<int64_t>(data_.size());
  uint16_t flags = 0;
  int64_t fc_clx = 0, lcb_clx = 0;
  Read16(data_, kFlags, flags);
  ReadI32(data_, kFcClx, fc_clx);
  ReadI32(data_, kLcbClx, lcb_clx);
  if (!(flags & kFlagComplex) || lcb_clx == 0 || fc_clx >= length) return ReadSpan(out);

  const int64_t p = FindPieceTable();
  if (p == 0) return QXWordStatus::Damaged;
  const int64_t pieces = (p - plcStart) / 4 - 1;
  for (int64_t k = 0; k < pieces && p + 8 * k + 6 <= plcEnd; ++k) {
    int64_t fc = 0, cp0 = 0, cp1 = 0;
    ReadI32(data_, p + 8 * k + 2, fc);
    ReadI32(data_, plcStart + 4 * k, cp0);
    ReadI32(data_, plcStart + 4 * k + 4, cp1);
    if (fc < 0) return Fail("piece " + std::to_string(k) + " has a negative text offset");
    if (cp0 < 0 || cp1 < cp0) return Fail("piece " + std::to_string(k) + " has character positions out of order");
    // A piece beyond the stream adds nothing; one that runs past its end is
    // cut there.
    if (fc >= length) continue;
    const int64_t end = std::min(fc + (cp1 - cp0), length);
    if (!Spend(static_cast<size_t>(end - fc))) return Fail("pieces overlap: they hold more text than the stream");
    out += ReadRange(static_cast<size_t>(fc), static_cast<size_t>(end));
  }
  return QXWordStatus::Ok;
}

QXWordStatus TSDoc::GetText97(std::string& out) {
  const int64_t length = static_cast<int64_t>(data_.size());
  // The counted arrays before the offset/length pairs.
  uint16_t csw = 0, cslw = 0, pairs = 0;
  int64_t at = kCswOffset;
  if (!Read16(data_, at, csw)) return QXWordStatus::Ok;
  at += 2 + 2 * int64_t{csw};
  if (!Read16(data_, at, cslw)) return QXWordStatus::Ok;
  at += 2 + 4 * int64_t{cslw};
  if (!Read16(data_, at, pairs)) return QXWordStatus::Ok;
  const int64_t pair_at = at + 2 + 8 * int64_t{kClxPair97};
  // A block too short for the fields has no text, as in the older layout.
  if (pairs <= kClxPair97 || pair_at + 8 > length) return QXWordStatus::Ok;
  uint32_t fc_clx = 0, lcb_clx = 0;
  Read32(data_, pair_at, fc_clx);
  Read32(data_, pair_at + 4, lcb_clx);
  // Without a table stream or a complex part only the span is left.
  if (!has_table_ || lcb_clx == 0) return ReadSpan(out);
  if (fc_clx & kFcNegative) return Fail("negative complex part offset");
  if (fc_clx >= table_.size()) return ReadSpan(out);

  int64_t plc_start = 0, plc_length = 0;
  if (!FindPlcPcd(table_, fc_clx, plc_start, plc_length, error_)) return QXWordStatus::Damaged;
  // n + 1 character positions of 4 bytes, then n descriptors of 8.
  if (plc_length < 4 || (plc_length - 4) % 12 != 0)
    return Fail("piece table of " + std::to_string(plc_length) + " bytes holds no whole pieces");
  const int64_t pieces = (plc_length - 4) / 12;
  const int64_t descriptors = plc_start + 4 * (pieces + 1);
  for (int64_t k = 0; k < pieces; ++k) {
    int64_t cp0 = 0, cp1 = 0;
    uint32_t fc = 0;
    ReadI32(table_, plc_start + 4 * k, cp0);
    ReadI32(table_, plc_start + 4 * k + 4, cp1);
    Read32(table_, descriptors + 8 * k + 2, fc);
    if (cp0 < 0 || cp1 < cp0) return Fail("piece " + std::to_string(k) + " has character positions out of order");
    if (fc & kFcNegative) return Fail("piece " + std::to_string(k) + " has a negative text offset");
    const bool compressed = (fc & kFcCompressed) != 0;
    const int64_t start = compressed ? int64_t{fc & ~kFcCompressed} / 2 : int64_t{fc};
    const int64_t want = compressed ? cp1 - cp0 : 2 * (cp1 - cp0);
    if (start >= length) continue;
    int64_t take = std::min(want, length - start);
    if (!compressed) take &= ~int64_t{1};
    if (!Spend(static_cast<size_t>(take))) return Fail("pieces overlap: they hold more text than the stream");
    DecodePiece(reinterpret_cast<const unsigned char*>(data_.data()) + start, static_cast<size_t>(take), compressed,
                out);
  }
  return QXWordStatus::Ok;
}

std::string TSDoc::ReadRange(size_t start, size_t end) {
  const size_t length = data_.size();
  end = std::min(end, length);
  if (start >= length || start >= end) return std::string();
  // The scan reads nothing past its length: the byte at end counts as a
  // zero byte, as the scan needs.
  std::string text = ExtractBinaryText(data_.data() + start, end - start, kWordTextTable);
  if (end < length && data_[end] == '\r') text.push_back('\r');
  return text;
}

QXWordStatus ReadWordDocumentText(const cfb::CompoundFile& file, std::string& text, std::string& error) {
  error.clear();
  std::string main;
  cfb::Status s = ReadStorageStream(file, "WordDocument", main);
  if (s == cfb::Status::NotFound) return QXWordStatus::Ok;
  if (s != cfb::Status::Ok) {
    error = std::string("WordDocument stream: ") + cfb::StatusText(s) + ": " + file.Error();
    return QXWordStatus::Damaged;
  }
  if (main.size() < TSDoc::kMinLength) return QXWordStatus::Ok;
  TSDoc doc(std::move(main));
  if (doc.IsLayout97()) {
    std::string table;
    s = ReadStorageStream(file, doc.TableStreamName(), table);
    if (s == cfb::Status::Ok) {
      doc.SetTableStream(std::move(table));
    } else if (s != cfb::Status::NotFound) {
      error = std::string(doc.TableStreamName()) + " stream: " + cfb::StatusText(s) + ": " + file.Error();
      return QXWordStatus::Damaged;
    }
  }
  const QXWordStatus r = doc.GetText(text);
  if (r != QXWordStatus::Ok) error = doc.Error();
  return r;
}

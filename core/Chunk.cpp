/*
 * Stores records in chunk files. Each record is a fixed header (ids, a link to the next record as
 * chunk number plus offset, flags, text and binary lengths), then the text with its zero byte, the
 * binary data and, for long bodies, CRC32C checks per block. A 16-bit check folded from an FNV-1a
 * hash sits in the flags' high half; it covers the header, and the body too when the body is
 * short. TChunk must be opened (or created) before it reads or writes records, rewrites links and
 * headers with fresh checks, or walks a chain in Scan through a read-ahead window.
 * QXStorageChunkAdapter keeps the list of chunks an ini file names, and damage is logged in the
 * chunk's folder.
 */
#include "core/Chunk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "core/Crc32c.h"
#include "core/Qxjournal.h"
#include "core/Qxlog.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"

// ---------------------------------------------------------------------------
// Record format

void EncodeRecordHeader(const QXChunkRecordHeader& h, char* dst) {
  // Fields sit at byte offsets 0, 2, 4, 6, 10, 14 and 18, ending at 22; DecodeRecordHeader reads
  // the same layout, so the two change together.
  EncodeFixed16(dst + 0, h.RID);
  EncodeFixed16(dst + 2, h.IID);
  EncodeFixed16(dst + 4, h.LinkChunk);
  EncodeFixed32(dst + 6, h.LinkOffset);
  EncodeFixed32(dst + 10, h.Flags);
  EncodeFixed32(dst + 14, h.TextLength);
  EncodeFixed32(dst + 18, h.BinaryLength);
}

QXChunkRecordHeader DecodeRecordHeader(const char* src) {
  QXChunkRecordHeader h;
  h.RID = DecodeFixed16(src + 0);
  h.IID = DecodeFixed16(src + 2);
  h.LinkChunk = DecodeFixed16(src + 4);
  h.LinkOffset = DecodeFixed32(src + 6);
  h.Flags = DecodeFixed32(src + 10);
  h.TextLength = DecodeFixed32(src + 14);
  h.BinaryLength = DecodeFixed32(src + 18);
  return h;
}

namespace {

// One FNV-1a step per byte: xor in the byte, then multiply by the 32-bit FNV prime, wrapping
// modulo 2^32.
uint32_t Fnv(uint32_t h, const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

}  // namespace

// The hash runs over the header with its check bits cleared, then over the body when BodyIsChecked
// holds, and its two 16-bit halves are xored together. A fold of 0 becomes 1, because a stored 0
// means the record carries no check.
uint16_t RecordCheck(const char* header, std::string_view body) {
  char h[kRecordHeaderSize];
  std::memcpy(h, header, sizeof h);
  // The check's own bits count as 0.
  EncodeFixed32(h + kRecordFlagsOffset, DecodeFixed32(h + kRecordFlagsOffset) & kStoredFlagsMask);
  uint32_t v = Fnv(2166136261u, h, sizeof h);
  if (BodyIsChecked(DecodeRecordHeader(h))) v = Fnv(v, body.data(), body.size());
  const auto folded = static_cast<uint16_t>(v ^ (v >> 16));
  return folded ? folded : 1;
}

// The body must already be in place; any later change to a covered byte (link, flags, lengths,
// short body) needs another seal.
void SealRecord(char* header, std::string_view body) {
  const uint32_t flags = DecodeFixed32(header + kRecordFlagsOffset) & kStoredFlagsMask;
  EncodeFixed32(header + kRecordFlagsOffset, flags | uint32_t{RecordCheck(header, body)} << kRecordCheckShift);
}

// A record without a check passes only when required is false; one with a check must match it
// exactly.
bool RecordCheckHolds(const char* header, std::string_view body, bool required) {
  const uint32_t check = StoredCheck(header);
  return check == 0 ? !required : check == RecordCheck(header, body);
}

namespace {
// Blocks whose checks are made at once (on the stack).
constexpr size_t kBlocksAtOnce = 64;
}  // namespace

void AppendBodyChecks(std::string_view body, std::string& out) {
  uint32_t crcs[kBlocksAtOnce];
  // Up to 64 blocks go to each call of Crc32cOfBlocks, and the last block may be shorter. The
  // output holds 4 bytes per started block, so a body of two and a half blocks gives three checks
  // and 12 bytes.
  for (uint64_t at = 0; at < body.size(); at += kBlocksAtOnce * kBodyCheckBlock) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlocksAtOnce * kBodyCheckBlock, body.size() - at));
    Crc32cOfBlocks(body.data() + at, n, kBodyCheckBlock, crcs);
    for (size_t k = 0; k * kBodyCheckBlock < n; ++k) {
      char c[4];
      EncodeFixed32(c, crcs[k]);
      out.append(c, sizeof c);
    }
  }
}

// checks must hold one 4-byte CRC per started block of a followed by b, laid out as
// AppendBodyChecks writes them for the body stored in one piece.
bool BodyBlocksHold(std::string_view a, std::string_view b, const char* checks) {
  if (b.empty()) {
    // One stretch: its blocks side by side.
    uint32_t crcs[kBlocksAtOnce];
    for (uint64_t at = 0, k = 0; at < a.size(); at += kBlocksAtOnce * kBodyCheckBlock) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlocksAtOnce * kBodyCheckBlock, a.size() - at));
      Crc32cOfBlocks(a.data() + at, n, kBodyCheckBlock, crcs);
      for (size_t i = 0; i * kBodyCheckBlock < n; ++i, ++k)
        if (crcs[i] != DecodeFixed32(checks + 4 * k)) return false;
    }
    return true;
  }
  // Two stretches (text, then binary) are checked as if joined: a block that crosses the end of a
  // is started on a and extended into b. With block size B and an a of B+10 bytes, block 1 covers
  // a[B, B+10) and then b[0, B-10).
  const uint64_t total = uint64_t{a.size()} + b.size();
  for (uint64_t at = 0, k = 0; at < total; at += kBodyCheckBlock, ++k) {
    const uint64_t end = std::min(total, at + kBodyCheckBlock);
    uint32_t crc = 0;
    if (at < a.size()) crc = Crc32c(a.data() + at, std::min<uint64_t>(end, a.size()) - at);
    if (end > a.size()) {
      const uint64_t from = std::max<uint64_t>(at, a.size()) - a.size();
      crc = at < a.size() ? Crc32cExtend(crc, b.data() + from, end - a.size() - from)
                          : Crc32c(b.data() + from, end - a.size() - from);
    }
    if (crc != DecodeFixed32(checks + 4 * k)) return false;
  }
  return true;
}

// RF_ACTIVE is always set; the second data flag is set only when a text comes with the binary
// data.
uint32_t StoredRecordFlags(const QXRecString& field) {
  uint32_t f = (static_cast<uint32_t>(field.Flags) & kStoredFieldMask) | RF_ACTIVE;
  if (field.HasData()) {
    f |= kStoredBinaryData;
    if (!field.Value.empty()) f |= kStoredDescribedData;
  }
  return f;
}

bool EncodeRecord(const QXRecString& field, uint16_t link_chunk, uint32_t link_offset, std::string& out) {
  // The text is stored with a trailing zero, so "abc" takes 4 bytes; an empty value stores no text
  // at all, not a lone zero.
  const uint64_t text = field.Value.empty() ? 0 : field.Value.size() + 1;
  const uint64_t binary = field.HasData() && field.DataLength > 0 ? static_cast<uint64_t>(field.DataLength) : 0;
  // Bodies over kCheckedBody get CRC32C block checks after the body and a flag saying so; shorter
  // ones are covered by the header's check.
  const bool long_body = text + binary > kCheckedBody;
  const uint64_t checks = long_body ? BodyChecksSize(text + binary) : 0;
  // Every length and the whole record must fit in 32 bits; otherwise nothing is encoded and the
  // caller reports the failure.
  if (text > UINT32_MAX || kRecordHeaderSize + text + binary + checks > UINT32_MAX) return false;
  QXChunkRecordHeader h;
  h.RID = field.RID;
  h.IID = field.IID;
  h.LinkChunk = link_chunk;
  h.LinkOffset = link_offset;
  h.Flags = StoredRecordFlags(field) | (long_body ? kStoredBodyChecks : 0);
  h.TextLength = static_cast<uint32_t>(text);
  h.BinaryLength = static_cast<uint32_t>(binary);
  out.assign(kRecordHeaderSize, '\0');
  EncodeRecordHeader(h, out.data());
  if (text) {
    out.append(field.Value);
    out.push_back('\0');
  }
  if (binary) out.append(field.Data.get(), binary);
  if (long_body) {
    std::string sums;
    AppendBodyChecks(std::string_view(out).substr(kRecordHeaderSize), sums);
    out += sums;
  }
  // Sealed last, once the link, flags and body are final.
  SealRecord(out.data(), std::string_view(out).substr(kRecordHeaderSize));
  return true;
}

// Each report goes, prefixed, to database.log and, on its own, to the store's error log in the
// same folder; with no folder nothing is logged.
void LogStoreDamage(const std::string& folder, const std::string& text) {
  if (folder.empty()) return;
  QXLog log(plat::path::Join(folder, "database.log"), QXLog::kTimeStamped);
  log.Write("Storage: " + text);
  QXLog report(plat::path::Join(folder, kStoreErrorsLog), QXLog::kTimeStamped);
  report.Write(text);
}

// ---------------------------------------------------------------------------
// TChunk

int ChunkNumberFromPath(const std::string& path) {
  // The number is the digits between the first '_' and the first '.', one to five of them, at most
  // 0xFFFF. "data_00012.chk" gives 12, while "x.y_3" and "a_12b.c" give -1.
  const std::string name = plat::path::FileName(path);
  const size_t us = name.find('_');
  const size_t dot = name.find('.');
  if (us == std::string::npos || dot == std::string::npos || dot <= us + 1) return -1;
  const std::string digits = name.substr(us + 1, dot - us - 1);
  if (digits.size() > 5) return -1;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n > 0xFFFF ? -1 : n;
}

TChunk::TChunk(const std::string& path, QXJournal* journal, bool writable)
    : QXObject(path), journal_(journal), writable_(writable) {
  ID = ChunkNumberFromPath(path);
  if (ID < 0) {
    Status = kStoreErrChunkNumber;
    return;
  }
  // The constructor opens the file at once; a failure that left Status at 1 is still marked as a
  // failure (0).
  if (!Open() && Status == 1) Status = 0;
}

// The new file holds only the store header, stamped with the current time in seconds.
int TChunk::CreateFile(const std::string& path) {
  if (!CreateFileWhole(path, EncodeStoreHeader(static_cast<uint32_t>(std::time(nullptr))))) {
    // errno says why, for the caller, who tells it naming the file
    // (plat::fileio::FailedCall); no box of the store's own comes first.
    Status = kStatusFileError;
    return 0;
  }
  return 1;
}

int TChunk::Open() {
  // Opening again leaves the open file as it is.
  if (Opened) return 1;
  if (ID < 0) {
    Status = kStoreErrChunkNumber;
    return 0;
  }
  // Only a file that is not there at all is made anew; one that exists but
  // cannot be opened is reported and left alone.
  const std::string file = plat::path::FileName(Name);
  // A directory of that name counts as existing, so nothing is created over it and the open below
  // fails.
  if (!plat::fileio::FileExists(Name) && !plat::fileio::DirExists(Name)) {
    if (!writable_) {
      Status = kStatusFileError;
      return 0;
    }
    // The journal is told before the file exists and may refuse its creation.
    if (journal_ && !journal_->BeforeCreate(file)) {
      Status = kStatusFileError;
      return 0;
    }
    if (!CreateFile(Name)) return 0;
  }
  if (!file_.Open(Name, writable_)) {
    SetStatus(kStatusFileError, "Can't open Chunk\n" + Name);
    return 0;
  }
  // From here on, writes through file_ go to the journal under this file's slot.
  if (journal_) file_.SetJournal(journal_, journal_->Slot(file));
  Header.assign(kStoreHeaderSize, '\0');
  // What a file that is no chunk holds says nothing, not even "full"; one
  // the disk cannot read says nothing of the chunk.
  if (!file_.ReadAt(0, Header.data(), kStoreHeaderSize)) {
    Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
    file_.Close();
    Header.clear();
    return 0;
  }
  if (!HeaderHasMagic(Header)) {
    file_.Close();
    Header.clear();
    Status = kStoreErrMagic;
    return 0;
  }
  // Offsets are 32-bit: a longer file cannot be one the store wrote.
  if (file_.Size() > UINT32_MAX) {
    file_.Close();
    Header.clear();
    Status = kStatusDamaged;
    return 0;
  }
  // Records are appended at EndOffset, which starts at the file's length.
  EndOffset = FileLength();
  LastRecordOffset = 0;
  Opened = true;
  Status = 1;
  return 1;
}

// Header is kept, so IsFull still answers from the header last read.
int TChunk::Close() {
  Opened = false;
  file_.Close();
  return 1;
}

bool TChunk::IsFull() const {
  // False until a header has been read.
  return Header.size() >= kStoreHeaderSize && DecodeFixed16(&Header[kHeaderFullMarkOffset]) != 0;
}

int TChunk::MarkFull() {
  if (!Opened) return 0;
  char mark[2];
  EncodeFixed16(mark, 1);
  // The file is written first and the cached header changed only after a good write, so a failed
  // write leaves the cache as it was.
  if (!file_.WriteAt(kHeaderFullMarkOffset, std::string_view(mark, 2))) {
    Status = kStoreErrSeek;
    return 0;
  }
  EncodeFixed16(&Header[kHeaderFullMarkOffset], 1);
  return 1;
}

int TChunk::WriteLink(uint32_t record, uint16_t chunk, uint32_t offset) {
  if (!Opened) return 0;
  // The record must start past the store header, and its header must lie wholly inside the file.
  if (record < kStoreHeaderSize || static_cast<uint64_t>(record) + kRecordHeaderSize > file_.Size()) {
    Status = kStoreErrSeek;
    return 0;
  }
  // The link and the flags (whose high half is the record's check) in one
  // write; a short body is read for the check.
  std::string rec(kRecordHeaderSize, '\0');
  // ReadWhole also verifies the existing check, so a damaged record is not resealed.
  if (!ReadWhole(record, rec)) return 0;
  EncodeFixed16(&rec[kRecordLinkOffset], chunk);
  EncodeFixed32(&rec[kRecordLinkOffset + 2], offset);
  // A record stored without a check stays without one, so it remains readable where checks are not
  // required.
  if (DecodeFixed32(&rec[kRecordFlagsOffset]) >> kRecordCheckShift)
    SealRecord(rec.data(), std::string_view(rec).substr(kRecordHeaderSize));
  // Ten bytes from the link: the 2-byte chunk, the 4-byte offset and the 4-byte flags that carry
  // the new check.
  if (!file_.WriteAt(record + kRecordLinkOffset, std::string_view(rec).substr(kRecordLinkOffset, 10))) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

// Fills rec with the header and, for a short checked body, the body too, then verifies the check;
// on failure it returns false with Status set. Callers must first make sure the header lies inside
// the file.
bool TChunk::ReadWhole(uint32_t offset, std::string& rec) {
  rec.resize(kRecordHeaderSize);
  if (!file_.ReadAt(offset, rec.data(), kRecordHeaderSize)) {
    Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
    return false;
  }
  const QXChunkRecordHeader h = DecodeRecordHeader(rec.data());
  const uint64_t body = uint64_t{h.TextLength} + h.BinaryLength;
  // The span past the header must fit in what the file holds after it; comparing the two
  // remainders, instead of adding offset and span, keeps a huge stored length from overflowing.
  if (RecordSpan(h) - kRecordHeaderSize > file_.Size() - offset - kRecordHeaderSize) {
    Status = kStatusDamaged;
    return false;
  }
  // A long body is not read: its header's check covers the header alone,
  // and its own checks do not change with it.
  if (BodyIsChecked(h)) {
    rec.resize(kRecordHeaderSize + body);
    if (body && !file_.ReadAt(offset + kRecordHeaderSize, rec.data() + kRecordHeaderSize, body)) {
      Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
      return false;
    }
  }
  if (!RecordCheckHolds(rec.data(), std::string_view(rec).substr(kRecordHeaderSize), Required(offset))) {
    CheckFailed(offset);
    return false;
  }
  return true;
}

// Damage is both set in Status and logged in the chunk's folder with its offset.
void TChunk::CheckFailed(uint32_t offset) {
  Status = kStatusDamaged;
  LogStoreDamage(plat::path::Parent(Name), "the record at offset " + std::to_string(offset) + " of " +
                                               plat::path::FileName(Name) + " fails its check");
}

// With body false, only the header and its check are read, and value, data and length are left
// untouched. With body true, the text (without its zero) and, when asked for, the binary data are
// filled in once the check holds.
int TChunk::ReadRecord(uint32_t offset, QXChunkRecordHeader& header, std::string* value,
                       std::unique_ptr<char[]>* data, int32_t* length, bool body) {
  if (!Opened) return 0;
  // Set even when the read fails, so the caller can tell where.
  LastRecordOffset = offset;
  const uint64_t size = file_.Size();
  if (offset < kStoreHeaderSize || static_cast<uint64_t>(offset) + kRecordHeaderSize > size) {
    Status = kStatusDamaged;
    return 0;
  }
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  if (!body) {
    // The header alone, checked with a short body read in the same call.
    char raw[kRecordHeaderSize + kCheckedBody];
    // One read of the header plus as much of a short body as the file holds; near the end of the
    // file it may return less.
    const int64_t got = file_.ReadSome(offset, raw, sizeof raw);
    if (got < static_cast<int64_t>(kRecordHeaderSize)) {
      Status = got < 0 ? kStatusReadFailed : kStatusDamaged;
      return 0;
    }
    header = DecodeRecordHeader(raw);
    const uint64_t n = uint64_t{header.TextLength} + header.BinaryLength;
    if (RecordSpan(header) - kRecordHeaderSize > size - body_start) {
      Status = kStatusDamaged;
      return 0;
    }
    // A checked short body that this read did not deliver whole is reported as damage.
    if (BodyIsChecked(header) && static_cast<uint64_t>(got) < kRecordHeaderSize + n) {
      Status = kStatusDamaged;
      return 0;
    }
    if (!RecordCheckHolds(raw, std::string_view(raw + kRecordHeaderSize, BodyIsChecked(header) ? n : 0),
                          Required(offset))) {
      CheckFailed(offset);
      return 0;
    }
    return 1;
  }
  char raw[kRecordHeaderSize];
  if (!file_.ReadAt(offset, raw, sizeof raw)) {
    Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
    return 0;
  }
  header = DecodeRecordHeader(raw);
  if (RecordSpan(header) - kRecordHeaderSize > size - body_start) {
    Status = kStatusDamaged;
    return 0;
  }
  // A record without a check (an earlier version's) is read as it stands
  // where the store's stamp allows it.
  const bool checked = StoredCheck(raw) != 0;
  if (!checked && Required(offset)) {
    CheckFailed(offset);
    return 0;
  }
  try {
    if (value) {
      value->clear();
      if (header.TextLength) {
        // The text is stored with its zero byte; every byte before that one
        // belongs to the value.
        value->resize(header.TextLength);
        if (!file_.ReadAt(body_start, value->data(), header.TextLength)) {
          Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
          return 0;
        }
      }
    }
    if (data) data->reset();
    if (length) *length = 0;
    std::unique_ptr<char[]> buf;
    // The binary data is read when the caller wants it or a check needs it, and skipped otherwise.
    const bool want_data = data && (header.Flags & kStoredBinaryData) && header.BinaryLength;
    // A short body is checked with its header (the text as stored, its zero
    // byte included, then the binary data), a long one block by block.
    const bool check_short = value && checked && BodyIsChecked(header);
    const bool check_blocks = value && checked && HasBodyChecks(header);
    if (header.BinaryLength && (want_data || check_short || check_blocks)) {
      // length is an int32_t, so a larger stored length counts as damage.
      if (header.BinaryLength > INT32_MAX) {
        Status = kStatusDamaged;
        return 0;
      }
      buf.reset(new char[header.BinaryLength]);
      if (!file_.ReadAt(body_start + header.TextLength, buf.get(), header.BinaryLength)) {
        Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
        return 0;
      }
    }
    const std::string_view binary(buf.get(), buf ? header.BinaryLength : 0);
    if (check_short) {
      std::string whole = *value;
      whole.append(binary);
      if (!RecordCheckHolds(raw, whole)) {
        CheckFailed(offset);
        return 0;
      }
    } else if (value && checked) {
      // The header of a long body, then its blocks.
      std::string sums;
      if (check_blocks) {
        const uint64_t n = uint64_t{header.TextLength} + header.BinaryLength;
        sums.resize(BodyChecksSize(n));
        if (!file_.ReadAt(body_start + n, sums.data(), sums.size())) {
          Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
          return 0;
        }
      }
      // The header's check alone comes first, then each block against its stored CRC.
      if (!RecordCheckHolds(raw, std::string_view()) ||
          (check_blocks && !BodyBlocksHold(*value, binary, sums.data()))) {
        CheckFailed(offset);
        return 0;
      }
    }
    // The stored zero byte is dropped only now, since the check needed it.
    if (value && header.TextLength) value->pop_back();
    if (want_data) {
      *data = std::move(buf);
      if (length) *length = static_cast<int32_t>(header.BinaryLength);
    }
  } catch (const std::bad_alloc&) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

// Works like ReadRecord with body false, but through a window of up to 4096 bytes that Scan keeps
// between calls, so a chain of small neighbouring records costs one file read per window.
int TChunk::ReadHeaderAhead(ReadAhead& window, uint32_t offset, QXChunkRecordHeader& header) {
  if (!Opened) return 0;
  LastRecordOffset = offset;
  const uint64_t size = file_.Size();
  if (offset < kStoreHeaderSize || static_cast<uint64_t>(offset) + kRecordHeaderSize > size) {
    Status = kStatusDamaged;
    return 0;
  }
  constexpr uint64_t kWindow = 4096;
  const auto fill = [&]() {
    window.bytes.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size - offset)));
    window.offset = offset;
    if (!file_.ReadAt(offset, window.bytes.data(), window.bytes.size())) {
      // A failed read empties the window, so the next call reads again.
      window.bytes.clear();
      Status = file_.ReadError() ? kStatusReadFailed : kStatusDamaged;
      return false;
    }
    return true;
  };
  // The window is refilled from this record whenever the header is not wholly inside it.
  if (offset < window.offset || offset + kRecordHeaderSize > window.offset + window.bytes.size()) {
    if (!fill()) return 0;
  }
  header = DecodeRecordHeader(window.bytes.data() + (offset - window.offset));
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  const uint64_t body = static_cast<uint64_t>(header.TextLength) + header.BinaryLength;
  if (RecordSpan(header) - kRecordHeaderSize > size - body_start) {
    Status = kStatusDamaged;
    return 0;
  }
  // The check: a short body must lie in the window with its header (a
  // window read from this record holds it).
  if (BodyIsChecked(header) && body_start + body > window.offset + window.bytes.size()) {
    if (!fill()) return 0;
    // After a refill the record starts the window.
    header = DecodeRecordHeader(window.bytes.data());
  }
  const char* at = window.bytes.data() + (offset - window.offset);
  if (!RecordCheckHolds(at, std::string_view(at + kRecordHeaderSize, BodyIsChecked(header) ? body : 0),
                        Required(offset))) {
    CheckFailed(offset);
    return 0;
  }
  return 1;
}

// False means the record must be read with ReadRecord, not that it failed; that also happens when
// the body has block checks, which this path does not verify.
bool TChunk::BodyFromWindow(const ReadAhead& window, uint32_t offset, const QXChunkRecordHeader& header,
                            std::string& value, std::unique_ptr<char[]>* data, int32_t& length) {
  // The header was read through this window (ReadHeaderAhead checked the
  // body against the file's size); the body must lie in it too.
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  const uint64_t body_end = body_start + header.TextLength + header.BinaryLength;
  if (window.bytes.empty() || offset < window.offset || body_end > window.offset + window.bytes.size() ||
      HasBodyChecks(header))
    return false;
  const bool binary = data && (header.Flags & kStoredBinaryData) && header.BinaryLength;
  if (binary && header.BinaryLength > INT32_MAX) return false;  // ReadRecord reports it
  const char* body = window.bytes.data() + (body_start - window.offset);
  // As ReadRecord: the text without its zero byte.
  value.assign(body, header.TextLength ? header.TextLength - 1 : 0);
  if (data) data->reset();
  length = 0;
  if (binary) {
    auto buf = std::unique_ptr<char[]>(new char[header.BinaryLength]);
    std::memcpy(buf.get(), body + header.TextLength, header.BinaryLength);
    *data = std::move(buf);
    length = static_cast<int32_t>(header.BinaryLength);
  }
  return true;
}

// Replaces a record's header and keeps its body; ReadWhole first verifies the record as it stands.
int TChunk::WriteRecordHeader(uint32_t offset, const QXChunkRecordHeader& header) {
  if (!Opened) return 0;
  if (offset < kStoreHeaderSize || static_cast<uint64_t>(offset) + kRecordHeaderSize > file_.Size()) {
    Status = kStoreErrSeek;
    return 0;
  }
  // The check is made anew, over a short body as stored.
  std::string rec;
  if (!ReadWhole(offset, rec)) return 0;
  EncodeRecordHeader(header, rec.data());
  // Read after the new header is written in, so it follows the check bits of the header passed in;
  // Scan passes one decoded from the record, which keeps them.
  const bool checked = (DecodeFixed32(rec.data() + kRecordFlagsOffset) >> kRecordCheckShift) != 0;
  if (checked) SealRecord(rec.data(), std::string_view(rec).substr(kRecordHeaderSize));
  // Only the header bytes are written; the body on disk stays as it was.
  if (!file_.WriteAt(offset, std::string_view(rec).substr(0, kRecordHeaderSize))) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

// Appends one record at the end of the file and returns its offset, or 0 on failure; 0 is never a
// record offset, since records start past the store header. The link names this chunk. With last,
// offset 0 ends the chain; otherwise the link points at the byte after this record, where the next
// append lands.
uint32_t TChunk::AppendRecord(const QXRecString& field, bool last) {
  if (!Opened) return 0;
  const uint64_t pos = file_.Size();
  std::string rec;
  if (!EncodeRecord(field, static_cast<uint16_t>(ID), 0, rec) || pos + rec.size() > UINT32_MAX) {
    Status = kStoreErrSeek;
    return 0;
  }
  const uint32_t end = static_cast<uint32_t>(pos + rec.size());
  if (!last) {
    // The link changed, so the check is made again.
    EncodeFixed32(&rec[kRecordLinkOffset + 2], end);
    SealRecord(rec.data(), std::string_view(rec).substr(kRecordHeaderSize));
  }
  if (!file_.WriteAt(pos, rec)) {
    Status = kStoreErrSeek;
    // A failed write may have left part of the record behind, so EndOffset follows the file's real
    // length.
    EndOffset = FileLength();
    return 0;
  }
  LastRecordOffset = static_cast<uint32_t>(pos);
  EndOffset = end;
  return static_cast<uint32_t>(pos);
}

// Encodes all records first and writes them in one call, each linked to the next and the last
// ending the chain. Returns the first record's offset, or 0 on any failure; nothing is written
// when encoding fails.
uint32_t TChunk::AppendRecords(const std::vector<const QXRecString*>& fields) {
  if (!Opened || fields.empty()) return 0;
  const uint64_t pos = file_.Size();
  std::string all, rec;
  // Ends as the offset of the final record, for LastRecordOffset.
  uint64_t last = pos;
  for (size_t i = 0; i < fields.size(); ++i) {
    const uint64_t at = pos + all.size();
    if (!EncodeRecord(*fields[i], static_cast<uint16_t>(ID), 0, rec) || at + rec.size() > UINT32_MAX) {
      Status = kStoreErrSeek;
      return 0;
    }
    if (i + 1 < fields.size()) {
      EncodeFixed32(&rec[kRecordLinkOffset + 2], static_cast<uint32_t>(at + rec.size()));
      SealRecord(rec.data(), std::string_view(rec).substr(kRecordHeaderSize));
    }
    last = at;
    all += rec;
  }
  if (!file_.WriteAt(pos, all)) {
    Status = kStoreErrSeek;
    EndOffset = FileLength();
    return 0;
  }
  LastRecordOffset = static_cast<uint32_t>(last);
  EndOffset = static_cast<uint32_t>(pos + all.size());
  return static_cast<uint32_t>(pos);
}

// Walks a chain inside this chunk from offset. A record matches when rid and iid are 0 or equal
// and value is empty or equal to its text. The select and test modes add matches whose flags
// include every bit of flags to block; kScanDeleteRecords marks matches RF_DELETED. Returns 1 at
// the chain's end, otherwise Status.
int TChunk::Scan(uint32_t offset, int rid, int iid, int flags, const std::string& value, QXRecBlock* block,
                 int mode) {
  Status = 1;
  if (!Opened) return 0;
  const bool test = mode == kScanSelect || mode == kScanTest;
  const bool need_body = block != nullptr || !value.empty();
  ReadAhead window;
  for (;;) {
    QXChunkRecordHeader h;
    std::string text;
    std::unique_ptr<char[]> data;
    int32_t length = 0;
    bool body = need_body;
    // Without a filter and with a body needed, ReadRecord below reads header and body at once; the
    // window then stays empty and BodyFromWindow declines.
    if (!body || rid != 0 || iid != 0) {
      // A record of another field is only passed over: its header says so,
      // and its body (a document's whole text, say) is not read.
      if (!ReadHeaderAhead(window, offset, h)) return Status;
      if (body) body = (rid == 0 || rid == h.RID) && (iid == 0 || iid == h.IID);
    }
    // A short record the header's window holds whole (a document's chain,
    // name or date) is taken from it: no second read of the same bytes.
    if (body && !BodyFromWindow(window, offset, h, text, block ? &data : nullptr, length) &&
        !ReadRecord(offset, h, &text, block ? &data : nullptr, &length, true))
      return Status;
    const bool same = (rid == 0 || rid == h.RID) && (iid == 0 || iid == h.IID) && (value.empty() || value == text);
    if (test && same && (h.Flags & static_cast<uint32_t>(flags)) == static_cast<uint32_t>(flags)) {
      if (block) {
        // The value moves into the record: a document's whole text is not copied.
        QXRecString* f = block->AddRecord(h.RID, h.IID, static_cast<int>(h.Flags & kStoredFieldMask), std::string(),
                                          data && length ? data.get() : nullptr, data ? length : 0);
        if (f) f->Value = std::move(text);
      }
    } else if (mode == kScanDeleteRecords && same) {
      // WriteRecordHeader gives the rewritten header a fresh check.
      h.Flags |= RF_DELETED;
      if (!WriteRecordHeader(offset, h)) return Status;
    }
    // Kept for the caller: when the chain goes on in another chunk, these say where.
    LastLinkChunk = h.LinkChunk;
    LastLinkOffset = h.LinkOffset;
    if (h.LinkOffset == 0) return 1;  // the last record of the chain
    if (h.LinkChunk != ID) {
      // The walk stops here; the caller goes on in chunk LastLinkChunk at LastLinkOffset.
      Status = kStoreChainElsewhere;
      return Status;
    }
    // Records are only ever appended, so a link inside one chunk always
    // points further on; anything else is a damaged (possibly looping) chain.
    if (h.LinkOffset <= offset) {
      Status = kStatusDamaged;
      LogStoreDamage(plat::path::Parent(Name), "record chain in " + plat::path::FileName(Name) + " at offset " +
                                                   std::to_string(offset) + " links backwards");
      return Status;
    }
    offset = h.LinkOffset;
  }
}

// ---------------------------------------------------------------------------
// QXStorageChunkAdapter

int QXStorageChunkAdapter::Load(const std::string& ini_path, QXJournal* journal, bool writable) {
  // Chunk files are always taken from the ini file's folder, and only the file name of each entry
  // is kept.
  const std::string folder = plat::path::Parent(ini_path);
  QXStrings items;
  IniReadList(ini_path, Name, items);
  for (std::string item : items) {
    std::string path;
    int flags = 0;
    std::string title;
    // An absolute entry is a bare path with no flags or title; ChunkItems writes untitled chunks
    // by their full name.
    if (plat::path::IsAbsolute(item)) {
      path = item;
    } else {
      // Otherwise the entry is "file,flags,title"; flags that do not parse or do not fit an int
      // become 0, and the title is what remains.
      path = CutToken(item, ",");
      if (path.empty()) continue;
      const std::string f = CutToken(item, ",");
      int64_t v = 0;
      if (TryParseInt(f, v) && v >= INT32_MIN && v <= INT32_MAX) flags = static_cast<int>(v);
      title = item;
    }
    const std::string file = plat::path::FileName(path);
    // Names that IsPlainName rejects are skipped.
    if (!plat::path::IsPlainName(file)) continue;
    // The constructor opens the chunk, so when writable a missing file is created here.
    auto* chunk = new TChunk(plat::path::Join(folder, file), journal, writable);
    chunk->Flags = flags;
    chunk->Title = title;
    Add(chunk);
  }
  // Counts every chunk the list holds, including those added before this call.
  return Count();
}

namespace {
// Untitled chunks are listed by full name and titled ones as "file,flags,title", the forms Load
// reads back.
QXStrings ChunkItems(const QXStorageChunkAdapter& list) {
  QXStrings items;
  for (const TChunk* c : list) {
    if (c->Title.empty()) items.push_back(c->Name);
    else items.push_back(plat::path::FileName(c->Name) + "," + std::to_string(c->Flags) + "," + c->Title);
  }
  return items;
}
}  // namespace

int QXStorageChunkAdapter::Save(const std::string& ini_path) const {
  const QXStrings items = ChunkItems(*this);
  // Returns 0 when the write fails, and also for an empty list.
  if (IniWriteList(ini_path, Name, items) < 0) return 0;
  return static_cast<int>(items.size());
}

void QXStorageChunkAdapter::Describe(plat::ini::Document& d) const {
  const QXStrings items = ChunkItems(*this);
  // Section Name gets Count, then Data0, Data1 and so on.
  d.Set(Name, "Count", std::to_string(items.size()));
  for (size_t i = 0; i < items.size(); ++i) d.Set(Name, "Data" + std::to_string(i), items[i]);
}

TChunk* QXStorageChunkAdapter::ChunkByNumber(int n) const {
  // Returns a chunk only when its number matches its position in the list; otherwise null.
  TChunk* c = Items(n);
  return c && c->ID == n ? c : nullptr;
}

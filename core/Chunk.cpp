#include "core/Chunk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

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

uint32_t StoredRecordFlags(const QXRecString& field) {
  uint32_t f = (static_cast<uint32_t>(field.Flags) & kStoredFieldMask) | RF_ACTIVE;
  if (field.HasData()) {
    f |= kStoredBinaryData;
    if (!field.Value.empty()) f |= kStoredDescribedData;
  }
  return f;
}

bool EncodeRecord(const QXRecString& field, uint16_t link_chunk, uint32_t link_offset, std::string& out) {
  const uint64_t text = field.Value.empty() ? 0 : field.Value.size() + 1;
  const uint64_t binary = field.HasData() && field.DataLength > 0 ? static_cast<uint64_t>(field.DataLength) : 0;
  if (text > UINT32_MAX || kRecordHeaderSize + text + binary > UINT32_MAX) return false;
  QXChunkRecordHeader h;
  h.RID = field.RID;
  h.IID = field.IID;
  h.LinkChunk = link_chunk;
  h.LinkOffset = link_offset;
  h.Flags = StoredRecordFlags(field);
  h.TextLength = static_cast<uint32_t>(text);
  h.BinaryLength = static_cast<uint32_t>(binary);
  out.assign(kRecordHeaderSize, '\0');
  EncodeRecordHeader(h, out.data());
  if (text) {
    out.append(field.Value);
    out.push_back('\0');
  }
  if (binary) out.append(field.Data.get(), binary);
  return true;
}

void LogStoreDamage(const std::string& folder, const std::string& text) {
  if (folder.empty()) return;
  QXLog log(plat::path::Join(folder, "database.log"), QXLog::kTimeStamped);
  log.Write("Storage: " + text);
}

// ---------------------------------------------------------------------------
// TChunk

int ChunkNumberFromPath(const std::string& path) {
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
  if (!Open() && Status == 1) Status = 0;
}

int TChunk::CreateFile(const std::string& path) {
  if (!CreateFileWhole(path, EncodeStoreHeader(static_cast<uint32_t>(std::time(nullptr))))) {
    const int e = errno;  // why, for the caller (the box may change errno)
    SetStatus(kStatusFileError, "Can't create Chunk\n" + path);
    errno = e;
    return 0;
  }
  return 1;
}

int TChunk::Open() {
  if (Opened) return 1;
  if (ID < 0) {
    Status = kStoreErrChunkNumber;
    return 0;
  }
  // Only a file that is not there at all is made anew; one that exists but
  // cannot be opened is reported and left alone.
  const std::string file = plat::path::FileName(Name);
  if (!plat::fileio::FileExists(Name) && !plat::fileio::DirExists(Name)) {
    if (!writable_) {
      Status = kStatusFileError;
      return 0;
    }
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
  if (journal_) file_.SetJournal(journal_, journal_->Slot(file));
  Header.assign(kStoreHeaderSize, '\0');
  // What a file that is no chunk holds says nothing, not even "full".
  if (!file_.ReadAt(0, Header.data(), kStoreHeaderSize)) {
    file_.Close();
    Header.clear();
    Status = kStatusDamaged;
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
  EndOffset = FileLength();
  LastRecordOffset = 0;
  Opened = true;
  Status = 1;
  return 1;
}

int TChunk::Close() {
  Opened = false;
  file_.Close();
  return 1;
}

bool TChunk::IsFull() const {
  return Header.size() >= kStoreHeaderSize && DecodeFixed16(&Header[kHeaderFullMarkOffset]) != 0;
}

int TChunk::MarkFull() {
  if (!Opened) return 0;
  char mark[2];
  EncodeFixed16(mark, 1);
  if (!file_.WriteAt(kHeaderFullMarkOffset, std::string_view(mark, 2))) {
    Status = kStoreErrSeek;
    return 0;
  }
  EncodeFixed16(&Header[kHeaderFullMarkOffset], 1);
  return 1;
}

int TChunk::WriteLink(uint32_t record, uint16_t chunk, uint32_t offset) {
  if (!Opened) return 0;
  if (record < kStoreHeaderSize || static_cast<uint64_t>(record) + kRecordHeaderSize > file_.Size()) {
    Status = kStoreErrSeek;
    return 0;
  }
  char link[6];
  EncodeFixed16(link, chunk);
  EncodeFixed32(link + 2, offset);
  if (!file_.WriteAt(record + kRecordLinkOffset, std::string_view(link, sizeof link))) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

int TChunk::ReadLink(uint32_t record, uint16_t& chunk, uint32_t& offset) {
  if (!Opened) return 0;
  char link[6];
  if (record < kStoreHeaderSize || static_cast<uint64_t>(record) + kRecordHeaderSize > file_.Size()) {
    Status = kStoreErrSeek;
    return 0;
  }
  if (!file_.ReadAt(record + kRecordLinkOffset, link, sizeof link)) {
    Status = kStatusDamaged;
    return 0;
  }
  chunk = DecodeFixed16(link);
  offset = DecodeFixed32(link + 2);
  return 1;
}

int TChunk::ReadRecord(uint32_t offset, QXChunkRecordHeader& header, std::string* value,
                       std::unique_ptr<char[]>* data, int32_t* length, bool body) {
  if (!Opened) return 0;
  LastRecordOffset = offset;
  const uint64_t size = file_.Size();
  char raw[kRecordHeaderSize];
  if (offset < kStoreHeaderSize || !file_.ReadAt(offset, raw, sizeof raw)) {
    Status = kStatusDamaged;
    return 0;
  }
  header = DecodeRecordHeader(raw);
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  if (static_cast<uint64_t>(header.TextLength) + header.BinaryLength > size - body_start) {
    Status = kStatusDamaged;
    return 0;
  }
  if (!body) return 1;
  try {
    if (value) {
      value->clear();
      if (header.TextLength) {
        // The text is stored with its zero byte; every byte before that one
        // belongs to the value.
        value->resize(header.TextLength);
        if (!file_.ReadAt(body_start, value->data(), header.TextLength)) {
          Status = kStatusDamaged;
          return 0;
        }
        value->pop_back();
      }
    }
    if (data) data->reset();
    if (length) *length = 0;
    if (data && (header.Flags & kStoredBinaryData) && header.BinaryLength) {
      if (header.BinaryLength > INT32_MAX) {
        Status = kStatusDamaged;
        return 0;
      }
      auto buf = std::unique_ptr<char[]>(new char[header.BinaryLength]);
      if (!file_.ReadAt(body_start + header.TextLength, buf.get(), header.BinaryLength)) {
        Status = kStatusDamaged;
        return 0;
      }
      *data = std::move(buf);
      if (length) *length = static_cast<int32_t>(header.BinaryLength);
    }
  } catch (const std::bad_alloc&) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

int TChunk::ReadHeaderAhead(ReadAhead& window, uint32_t offset, QXChunkRecordHeader& header) {
  if (!Opened) return 0;
  LastRecordOffset = offset;
  const uint64_t size = file_.Size();
  if (offset < kStoreHeaderSize || static_cast<uint64_t>(offset) + kRecordHeaderSize > size) {
    Status = kStatusDamaged;
    return 0;
  }
  if (offset < window.offset || offset + kRecordHeaderSize > window.offset + window.bytes.size()) {
    constexpr uint64_t kWindow = 4096;
    window.bytes.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size - offset)));
    window.offset = offset;
    if (!file_.ReadAt(offset, window.bytes.data(), window.bytes.size())) {
      window.bytes.clear();
      Status = kStatusDamaged;
      return 0;
    }
  }
  header = DecodeRecordHeader(window.bytes.data() + (offset - window.offset));
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  if (static_cast<uint64_t>(header.TextLength) + header.BinaryLength > size - body_start) {
    Status = kStatusDamaged;
    return 0;
  }
  return 1;
}

bool TChunk::BodyFromWindow(const ReadAhead& window, uint32_t offset, const QXChunkRecordHeader& header,
                            std::string& value, std::unique_ptr<char[]>* data, int32_t& length) {
  // The header was read through this window (ReadHeaderAhead checked the
  // body against the file's size); the body must lie in it too.
  const uint64_t body_start = static_cast<uint64_t>(offset) + kRecordHeaderSize;
  const uint64_t body_end = body_start + header.TextLength + header.BinaryLength;
  if (window.bytes.empty() || offset < window.offset || body_end > window.offset + window.bytes.size()) return false;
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

int TChunk::WriteRecordHeader(uint32_t offset, const QXChunkRecordHeader& header) {
  if (!Opened) return 0;
  if (offset < kStoreHeaderSize || static_cast<uint64_t>(offset) + kRecordHeaderSize > file_.Size()) {
    Status = kStoreErrSeek;
    return 0;
  }
  char raw[kRecordHeaderSize];
  EncodeRecordHeader(header, raw);
  if (!file_.WriteAt(offset, std::string_view(raw, sizeof raw))) {
    Status = kStoreErrSeek;
    return 0;
  }
  return 1;
}

uint32_t TChunk::AppendRecord(const QXRecString& field, bool last) {
  if (!Opened) return 0;
  const uint64_t pos = file_.Size();
  std::string rec;
  if (!EncodeRecord(field, static_cast<uint16_t>(ID), 0, rec) || pos + rec.size() > UINT32_MAX) {
    Status = kStoreErrSeek;
    return 0;
  }
  const uint32_t end = static_cast<uint32_t>(pos + rec.size());
  if (!last) EncodeFixed32(&rec[kRecordLinkOffset + 2], end);
  if (!file_.WriteAt(pos, rec)) {
    Status = kStoreErrSeek;
    EndOffset = FileLength();
    return 0;
  }
  LastRecordOffset = static_cast<uint32_t>(pos);
  EndOffset = end;
  return static_cast<uint32_t>(pos);
}

uint32_t TChunk::AppendRecords(const std::vector<const QXRecString*>& fields) {
  if (!Opened || fields.empty()) return 0;
  const uint64_t pos = file_.Size();
  std::string all, rec;
  uint64_t last = pos;
  for (size_t i = 0; i < fields.size(); ++i) {
    const uint64_t at = pos + all.size();
    if (!EncodeRecord(*fields[i], static_cast<uint16_t>(ID), 0, rec) || at + rec.size() > UINT32_MAX) {
      Status = kStoreErrSeek;
      return 0;
    }
    if (i + 1 < fields.size()) EncodeFixed32(&rec[kRecordLinkOffset + 2], static_cast<uint32_t>(at + rec.size()));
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
      h.Flags |= RF_DELETED;
      if (!WriteRecordHeader(offset, h)) return Status;
    }
    LastLinkChunk = h.LinkChunk;
    LastLinkOffset = h.LinkOffset;
    if (h.LinkOffset == 0) return 1;  // the last record of the chain
    if (h.LinkChunk != ID) {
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
  const std::string folder = plat::path::Parent(ini_path);
  QXStrings items;
  IniReadList(ini_path, Name, items);
  for (std::string item : items) {
    std::string path;
    int flags = 0;
    std::string title;
    if (plat::path::IsAbsolute(item)) {
      path = item;
    } else {
      path = CutToken(item, ",");
      if (path.empty()) continue;
      const std::string f = CutToken(item, ",");
      int64_t v = 0;
      if (TryParseInt(f, v) && v >= INT32_MIN && v <= INT32_MAX) flags = static_cast<int>(v);
      title = item;
    }
    const std::string file = plat::path::FileName(path);
    if (!plat::path::IsPlainName(file)) continue;
    auto* chunk = new TChunk(plat::path::Join(folder, file), journal, writable);
    chunk->Flags = flags;
    chunk->Title = title;
    Add(chunk);
  }
  return Count();
}

namespace {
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
  if (IniWriteList(ini_path, Name, items) == 0 && !items.empty()) return 0;
  return static_cast<int>(items.size());
}

void QXStorageChunkAdapter::Describe(plat::ini::Document& d) const {
  const QXStrings items = ChunkItems(*this);
  d.Set(Name, "Count", std::to_string(items.size()));
  for (size_t i = 0; i < items.size(); ++i) d.Set(Name, "Data" + std::to_string(i), items[i]);
}

TChunk* QXStorageChunkAdapter::ChunkByNumber(int n) const {
  TChunk* c = Items(n);
  return c && c->ID == n ? c : nullptr;
}

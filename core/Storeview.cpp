#include "core/Storeview.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "core/Chunk.h"
#include "core/Qxreg.h"
#include "core/Qxstatus.h"
#include "core/Qxtext.h"
#include "core/Recflags.h"
#include "core/Storage.h"
#include "core/Storefile.h"
#include "platform/path.h"

std::unique_ptr<QXStoreView::File> QXStoreView::OpenFile(const std::string& path, bool map, int& failure) {
  failure = 0;
  auto f = std::make_unique<File>();
  const plat::fileio::IoStatus st = f->file.Open(path, plat::RandomFile::Mode::ReadOnly);
  if (st != plat::fileio::IoStatus::Ok) {
    // A file that is not there is told apart by the caller (a missing index
    // is no store; a missing chunk that documents lie in is damage).
    if (st != plat::fileio::IoStatus::NotFound) failure = f->file.LastError() == EIO ? kStatusReadFailed : kStatusZoneDamaged;
    return nullptr;
  }
  const int64_t size = f->file.Size();
  // Offsets of the store are 32-bit: a longer file is none it wrote.
  if (size < static_cast<int64_t>(kStoreHeaderSize) || static_cast<uint64_t>(size) > UINT32_MAX) {
    failure = kStatusZoneDamaged;
    return nullptr;
  }
  f->size = static_cast<uint64_t>(size);
  if (map) f->data = f->file.Map(f->size);
  char header[kStoreHeaderSize];
  const int64_t got = f->file.ReadAt(0, header, sizeof header);
  if (got < 0) {
    failure = kStatusReadFailed;
    return nullptr;
  }
  if (got != static_cast<int64_t>(sizeof header) || !HeaderHasMagic(std::string_view(header, sizeof header))) {
    failure = kStatusZoneDamaged;
    return nullptr;
  }
  return f;
}

QXStoreView::QXStoreView(const std::string& folder, bool map) : folder_(folder) {
  int failure = 0;
  std::unique_ptr<File> index = OpenFile(plat::path::Join(folder, "index"), map, failure);
  if (!index) {
    failure_ = failure;
    return;
  }
  // The chunk list as the store reads it (QXStorageChunkAdapter::Load): an
  // item names its file in the zone folder; chunk n is the n-th item when
  // its file name carries the number n.
  QXStrings items;
  IniReadList(plat::path::Join(folder, "database.ini"), "StorageChunks", items);
  for (std::string item : items) {
    std::string path = plat::path::IsAbsolute(item) ? item : CutToken(item, ",");
    if (path.empty()) continue;
    const std::string file = plat::path::FileName(path);
    if (!plat::path::IsPlainName(file)) continue;
    const std::string full = plat::path::Join(folder, file);
    std::unique_ptr<File> chunk = OpenFile(full, map, failure);
    if (!chunk) {
      // Unreadable: keeps its place in the list, and a read of it fails.
      chunk = std::make_unique<File>();
      chunk->failure = failure ? failure : kStatusZoneDamaged;
    }
    chunk->number = ChunkNumberFromPath(full);
    chunks_.push_back(std::move(chunk));
  }
  const uint64_t entries = (index->size - kStoreHeaderSize) / kIndexEntrySize;
  count_ = static_cast<uint32_t>(std::min<uint64_t>(entries, kMaxDocId));
  // The stamps (read again: a header OpenFile read is no longer at hand).
  char header[kStoreHeaderSize];
  if (index->file.ReadAt(0, header, sizeof header) == static_cast<int64_t>(sizeof header)) {
    entry_checks_ = EntryChecksOf(header, entries);
    if (DecodeRecordStamp(header, record_checks_) != StoreStamp::Valid) record_checks_ = QXRecordChecks();
  }
  index_ = std::move(index);
}

QXStoreView::~QXStoreView() = default;

bool QXStoreView::MappingReadFailed() const {
  if (index_ && index_->file.MappingReadFailed()) return true;
  for (const auto& c : chunks_)
    if (c->file.MappingReadFailed()) return true;
  return false;
}

bool QXStoreView::Fail(int status, const std::string& why) const {
  // What a read in place made of the zeros a page the disk refused reads as
  // looks like damage: it is that read error.
  if (status == kStatusZoneDamaged && MappingReadFailed()) status = kStatusReadFailed;
  int none = 0;
  // The first damage goes to the zone's damage report (the next update
  // rebuilds the zone); a read the disk refused says nothing of the store.
  if (failure_.compare_exchange_strong(none, status, std::memory_order_relaxed) && status == kStatusZoneDamaged &&
      !folder_.empty())
    LogStoreDamage(folder_, "a search found " + why);
  return false;
}

const QXStoreView::File* QXStoreView::Chunk(int number) const {
  if (number < 0 || static_cast<size_t>(number) >= chunks_.size()) {
    Fail(kStatusZoneDamaged, "a record in chunk " + std::to_string(number) + ", which the store does not list");
    return nullptr;
  }
  const File* f = chunks_[static_cast<size_t>(number)].get();
  if (f->file.IsOpen() && f->number == number) return f;
  Fail(f->failure ? f->failure : kStatusZoneDamaged, "chunk " + std::to_string(number) + " missing or no chunk file");
  return nullptr;
}

namespace {

// Grows the buffer to hold n bytes, at least doubling it: each new block is
// the OS's fresh memory to clear, and letting the old one go costs every
// thread of the process an address-cache flush.
bool Fit(plat::LargeMemory& buffer, uint64_t n) {
  return buffer.size() >= n || buffer.Allocate(std::max<uint64_t>(n, 2 * uint64_t{buffer.size()})) ||
         buffer.Allocate(n);
}

}  // namespace

const char* QXStoreView::Bytes(const File& f, uint64_t offset, uint64_t n, char* scratch) const {
  if (f.data && f.file.ReadInPlace(offset, n)) return f.data + offset;
  const int64_t got = f.file.ReadAt(offset, scratch, n);
  if (got < 0) {
    Fail(kStatusReadFailed);
    return nullptr;
  }
  // Shorter than when the view was made: cut meanwhile.
  if (got != static_cast<int64_t>(n)) {
    Fail(kStatusZoneDamaged, plat::path::FileName(f.file.Path()) + " cut while it was read");
    return nullptr;
  }
  return scratch;
}

int QXStoreView::Check() const {
  if (const int f = Failure()) return f;
  // A page the disk could not read under a mapping read as zeros: the
  // search answers that read error.
  if (MappingReadFailed()) {
    Fail(kStatusReadFailed);
    return Failure();
  }
  // A file cut under the view: what was read in place past its new end was
  // zeros (plat::mapguard), and a read by call of what lies there failed
  // or came short (noted above). Its size says so too where no page past
  // the end was touched (the rest of its last page reads as zeros).
  const auto cut = [](const File* f) {
    return f && f->file.IsOpen() && (f->file.MappingCut() || f->file.Size() != static_cast<int64_t>(f->size));
  };
  bool damaged = cut(index_.get());
  for (const auto& c : chunks_) damaged = damaged || cut(c.get());
  if (damaged) Fail(kStatusZoneDamaged, "a file of the store cut while it was read");
  return Failure();
}

bool QXStoreView::RecordText(int number, uint64_t at, uint64_t length, int rid, int iid, uint32_t flags,
                             TextPlace& place) const {
  place = TextPlace{};
  if (number < 0 || static_cast<size_t>(number) >= chunks_.size()) return false;
  const File* chunk = chunks_[static_cast<size_t>(number)].get();
  if (!chunk->file.IsOpen() || chunk->number != number) return false;
  // The record's header, and its zero byte inside the chunk.
  if (at < kStoreHeaderSize + kRecordHeaderSize || at > chunk->size || length >= chunk->size - at) return false;
  const uint64_t offset = at - kRecordHeaderSize;
  // A short body is covered by the check: read with the header in one go.
  const uint64_t n = std::min<uint64_t>(kRecordHeaderSize + length + 1, kRecordHeaderSize + kCheckedBody);
  char scratch[kRecordHeaderSize + kCheckedBody];
  const char* record = nullptr;
  if (chunk->data && chunk->file.ReadInPlace(offset, n)) {
    record = chunk->data + offset;
  } else if (chunk->file.ReadAt(offset, scratch, n) == static_cast<int64_t>(n)) {
    record = scratch;
  } else {
    return false;
  }
  const QXChunkRecordHeader h = DecodeRecordHeader(record);
  flags &= 0x3FFF;
  // A field asked with the deleted bit would be matched by an earlier
  // record once that record is deleted: only its chain says which is first.
  if (flags & RF_DELETED) return false;
  if ((rid != 0 && rid != h.RID) || (iid != 0 && iid != h.IID) || (h.Flags & flags) != flags ||
      uint64_t{h.TextLength} != length + 1 || RecordSpan(h) - kRecordHeaderSize > chunk->size - at)
    return false;
  const uint64_t body = uint64_t{h.TextLength} + h.BinaryLength;
  if (BodyIsChecked(h) && body + kRecordHeaderSize > n) return false;
  if (!RecordCheckHolds(record, std::string_view(record + kRecordHeaderSize, BodyIsChecked(h) ? body : 0),
                        record_checks_.Required(number, offset)))
    return false;
  place = TextPlace{chunk, at, length, h.LinkChunk, h.LinkOffset};
  if (StoredCheck(record) != 0 && HasBodyChecks(h)) {
    place.body = body;
    place.blocks = true;
  }
  return true;
}

bool QXStoreView::FieldText(uint32_t id, int rid, int iid, uint32_t flags, plat::LargeMemory& buffer,
                            std::string_view& text) const {
  uint64_t total = 0;
  return FieldText(id, rid, iid, flags, 0, UINT64_MAX, buffer, text, total);
}

bool QXStoreView::ReadText(const TextPlace& place, uint64_t from, uint64_t max, plat::LargeMemory& buffer,
                           std::string_view& text) const {
  text = {};
  if (!place.chunk) return false;
  if (from >= place.length) return true;
  const uint64_t n = std::min(max, place.length - from);
  if (n == 0) return true;
  if (place.blocks) return ReadCheckedText(place, from, n, buffer, text);
  const uint64_t body = place.at + from;
  const File& chunk = *place.chunk;
  if (chunk.data && chunk.file.ReadInPlace(body, n)) {
    // In place, the rest of the text is given too when it lies in place as
    // well: it costs nothing more.
    const uint64_t rest = place.length - from;
    text = std::string_view(chunk.data + body, rest > n && chunk.file.ReadInPlace(body + n, rest - n) ? rest : n);
    return true;
  }
  if (!Fit(buffer, n)) return false;
  const int64_t got = chunk.file.ReadAt(body, buffer.data(), n);
  if (got != static_cast<int64_t>(n))
    return Fail(got < 0 ? kStatusReadFailed : kStatusZoneDamaged, plat::path::FileName(chunk.file.Path()) + " cut while it was read");
  text = std::string_view(buffer.data(), n);
  return true;
}

bool QXStoreView::ReadCheckedText(const TextPlace& place, uint64_t from, uint64_t n, plat::LargeMemory& buffer,
                                  std::string_view& text) const {
  // The blocks that hold [from, from + n), and their checks (the place was
  // made only where the body and its checks lie inside the chunk).
  const File& chunk = *place.chunk;
  const uint64_t first = from / kBodyCheckBlock, last = (from + n - 1) / kBodyCheckBlock;
  const uint64_t lo = first * kBodyCheckBlock, hi = std::min(place.body, (last + 1) * kBodyCheckBlock);
  const uint64_t checks_at = place.at + place.body + 4 * first, checks = 4 * (last - first + 1);
  const auto failed = [&] {
    return Fail(kStatusZoneDamaged, "a text at offset " + std::to_string(place.at) + " of chunk " +
                                        std::to_string(chunk.number) + " failing its check");
  };
  if (chunk.data && chunk.file.ReadInPlace(place.at + lo, hi - lo) && chunk.file.ReadInPlace(checks_at, checks)) {
    if (!BodyBlocksHold(std::string_view(chunk.data + place.at + lo, hi - lo), {}, chunk.data + checks_at))
      return failed();
    // Up to the end of the last block checked.
    text = std::string_view(chunk.data + place.at + from, std::min(hi, place.length) - from);
    return true;
  }
  // By call, the blocks and their checks in one read where they follow
  // (the last block read is the body's last); the blocks first in the
  // buffer.
  const bool together = hi == place.body;
  const uint64_t read = together ? place.body + 4 * (last + 1) - lo : hi - lo;
  if (!Fit(buffer, read + (together ? 0 : checks))) return false;
  const auto get = [&](uint64_t at, uint64_t bytes, char* into) {
    const int64_t got = chunk.file.ReadAt(at, into, bytes);
    if (got == static_cast<int64_t>(bytes)) return true;
    return Fail(got < 0 ? kStatusReadFailed : kStatusZoneDamaged,
                plat::path::FileName(chunk.file.Path()) + " cut while it was read");
  };
  if (!get(place.at + lo, read, buffer.data())) return false;
  const char* sums = buffer.data() + (together ? place.body + 4 * first - lo : read);
  if (!together && !get(checks_at, checks, buffer.data() + read)) return false;
  if (!BodyBlocksHold(std::string_view(buffer.data(), hi - lo), {}, sums)) return failed();
  text = std::string_view(buffer.data() + (from - lo), std::min(hi, place.length) - from);
  return true;
}

bool QXStoreView::FieldText(uint32_t id, int rid, int iid, uint32_t flags, uint64_t from, uint64_t max,
                            plat::LargeMemory& buffer, std::string_view& text, uint64_t& total,
                            TextPlace* place) const {
  text = {};
  total = 0;
  if (place) *place = TextPlace{};
  if (!index_ || id == 0 || id > count_) return false;
  char raw[kIndexEntrySize];
  const char* at = Bytes(*index_, kStoreHeaderSize + uint64_t{kIndexEntrySize} * (id - 1), sizeof raw, raw);
  if (!at) return false;
  if (!IndexEntryHolds(at, id - 1, entry_checks_)) return Fail(kStatusZoneDamaged, "the index entry of document " + std::to_string(id) + " fails its check");
  const QXStorageEntry entry = DecodeIndexEntry(at);
  if (entry.Offset == 0) return false;
  return FieldTextFrom(id, entry.Chunk, entry.Offset, rid, iid, flags, from, max, buffer, text, total, place);
}

bool QXStoreView::NextFieldText(uint32_t id, const TextPlace& after, int rid, int iid, uint32_t flags,
                                TextPlace& next) const {
  next = TextPlace{};
  if (after.next_offset == 0 || after.next_chunk < 0) return false;
  // Only where the text lies is asked for: no byte of it is read.
  plat::LargeMemory unused;
  std::string_view none;
  uint64_t total = 0;
  return FieldTextFrom(id, after.next_chunk, after.next_offset, rid, iid, flags, 0, 0, unused, none, total, &next);
}

bool QXStoreView::FieldTextFrom(uint32_t id, int chunk_number, uint32_t offset, int rid, int iid, uint32_t flags,
                                uint64_t from, uint64_t max, plat::LargeMemory& buffer, std::string_view& text,
                                uint64_t& total, TextPlace* place) const {
  text = {};
  total = 0;
  if (place) *place = TextPlace{};
  flags &= 0x3FFF;
  const File* chunk = Chunk(chunk_number);
  std::set<std::pair<int, uint32_t>> entered;  // where the chain entered a chunk
  if (!chunk || !entered.insert({chunk_number, offset}).second) return false;
  // A window of the chunk read at once: a document's records were written
  // one after another, so one read mostly gives every header on the way and
  // a short text with them.
  constexpr uint64_t kWindow = 4096;
  char scratch[kWindow];
  const char* window = nullptr;
  const File* window_chunk = nullptr;
  uint64_t window_at = 0, window_size = 0;
  const auto inside = [&](uint64_t at, uint64_t n) {
    return window_chunk == chunk && at >= window_at && at - window_at <= window_size &&
           n <= window_size - (at - window_at);
  };
  for (;;) {
    if (offset == chunk->size) return false;  // a document without records
    if (offset < kStoreHeaderSize || offset + kRecordHeaderSize > chunk->size)
      return Fail(kStatusZoneDamaged, "document " + std::to_string(id) + "'s records past the end of its chunk");
    if (!inside(offset, kRecordHeaderSize)) {
      const uint64_t n = std::min<uint64_t>(kWindow, chunk->size - offset);
      window = Bytes(*chunk, offset, n, scratch);
      if (!window) return false;
      window_chunk = chunk;
      window_at = offset;
      window_size = n;
    }
    QXChunkRecordHeader h = DecodeRecordHeader(window + (offset - window_at));
    const uint64_t text_at = uint64_t{offset} + kRecordHeaderSize;
    const uint64_t body = uint64_t{h.TextLength} + h.BinaryLength;
    if (RecordSpan(h) - kRecordHeaderSize > chunk->size - text_at)
      return Fail(kStatusZoneDamaged, "a record of document " + std::to_string(id) + " longer than its chunk");
    // The record's check, as the store's reading makes it: a short body
    // lies in a window read from the record's header.
    if (BodyIsChecked(h) && !inside(text_at, body)) {
      const uint64_t n = std::min<uint64_t>(kWindow, chunk->size - offset);
      window = Bytes(*chunk, offset, n, scratch);
      if (!window) return false;
      window_at = offset;
      window_size = n;
      h = DecodeRecordHeader(window);
    }
    const char* record = window + (offset - window_at);
    if (!RecordCheckHolds(record, std::string_view(record + kRecordHeaderSize, BodyIsChecked(h) ? body : 0),
                          record_checks_.Required(chunk->number, offset)))
      return Fail(kStatusZoneDamaged, "the record at offset " + std::to_string(offset) + " of chunk " +
                                          std::to_string(chunk->number) + " failing its check");
    const bool blocks = StoredCheck(record) != 0 && HasBodyChecks(h);
    if ((rid == 0 || rid == h.RID) && (iid == 0 || iid == h.IID) && (h.Flags & flags) == flags) {
      if (place) {
        place->next_chunk = h.LinkChunk;
        place->next_offset = h.LinkOffset;
      }
      // The text is stored with its zero byte.
      if (h.TextLength <= 1) return true;
      total = h.TextLength - 1;
      TextPlace here{chunk, text_at, total, h.LinkChunk, h.LinkOffset};
      if (blocks) {
        here.body = body;
        here.blocks = true;
      }
      if (place) *place = here;
      if (from >= total) return true;
      const uint64_t n = std::min(max, total - from);
      if (n == 0) return true;  // where the text lies, none of it
      // A text with block checks is read through them.
      if (blocks) return ReadText(here, from, max, buffer, text);
      const uint64_t body = text_at + from;
      if (inside(body, n)) {
        text = std::string_view(window + (body - window_at), n);
        // The window is scratch when it was read: the text moves to the
        // buffer, which outlives this call.
        if (window != scratch) return true;
        if (!Fit(buffer, n)) return false;
        std::memcpy(buffer.data(), text.data(), n);
        text = std::string_view(buffer.data(), n);
        return true;
      }
      return ReadText(TextPlace{chunk, text_at, total}, from, max, buffer, text);
    }
    if (h.LinkOffset == 0) return false;  // the chain ended
    if (h.LinkChunk != chunk->number) {
      chunk = Chunk(h.LinkChunk);
      if (!chunk) return false;
      if (!entered.insert({h.LinkChunk, h.LinkOffset}).second)
        return Fail(kStatusZoneDamaged, "document " + std::to_string(id) + "'s record chain looping");
    } else if (h.LinkOffset <= offset) {
      // Inside a chunk a chain only moves on.
      return Fail(kStatusZoneDamaged, "document " + std::to_string(id) + "'s record chain linking backwards");
    }
    offset = h.LinkOffset;
  }
}

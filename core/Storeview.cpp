#include "core/Storeview.h"

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "core/Chunk.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "core/Storage.h"
#include "core/Storefile.h"
#include "platform/path.h"

std::unique_ptr<QXStoreView::Mapped> QXStoreView::MapFile(const std::string& path) {
  auto m = std::make_unique<Mapped>();
  if (m->file.Open(path, plat::RandomFile::Mode::ReadOnly) != plat::fileio::IoStatus::Ok) return nullptr;
  const int64_t size = m->file.Size();
  // Offsets of the store are 32-bit: a longer file is none it wrote.
  if (size < static_cast<int64_t>(kStoreHeaderSize) || static_cast<uint64_t>(size) > UINT32_MAX) return nullptr;
  m->size = static_cast<uint64_t>(size);
  m->data = m->file.Map(m->size);
  if (!m->data || !HeaderHasMagic(std::string_view(m->data, kStoreHeaderSize))) return nullptr;
  return m;
}

QXStoreView::QXStoreView(const std::string& folder) {
  std::unique_ptr<Mapped> index = MapFile(plat::path::Join(folder, "index"));
  if (!index) return;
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
    std::unique_ptr<Mapped> chunk = MapFile(full);
    if (!chunk) chunk = std::make_unique<Mapped>();  // unreadable: keeps its place in the list
    chunk->number = ChunkNumberFromPath(full);
    chunks_.push_back(std::move(chunk));
  }
  count_ = static_cast<uint32_t>(std::min<uint64_t>((index->size - kStoreHeaderSize) / kIndexEntrySize, kMaxDocId));
  index_ = std::move(index);
}

QXStoreView::~QXStoreView() = default;

const QXStoreView::Mapped* QXStoreView::Chunk(int number) const {
  if (number < 0 || static_cast<size_t>(number) >= chunks_.size()) return nullptr;
  const Mapped* m = chunks_[static_cast<size_t>(number)].get();
  return m->data && m->number == number ? m : nullptr;
}

bool QXStoreView::FieldText(uint32_t id, int rid, int iid, uint32_t flags, std::string_view& text) const {
  text = {};
  if (!index_ || id == 0 || id > count_) return false;
  const QXStorageEntry entry = DecodeIndexEntry(index_->data + kStoreHeaderSize + kIndexEntrySize * (id - 1));
  if (entry.Offset == 0) return false;
  flags &= 0x3FFF;
  const Mapped* chunk = Chunk(entry.Chunk);
  uint32_t offset = entry.Offset;
  std::set<std::pair<int, uint32_t>> entered;  // where the chain entered a chunk
  if (!chunk || !entered.insert({entry.Chunk, offset}).second) return false;
  for (;;) {
    if (offset == chunk->size) return false;  // a document without records
    if (offset < kStoreHeaderSize || offset + kRecordHeaderSize > chunk->size) return false;
    const QXChunkRecordHeader h = DecodeRecordHeader(chunk->data + offset);
    const uint64_t body = uint64_t{offset} + kRecordHeaderSize;
    if (uint64_t{h.TextLength} + h.BinaryLength > chunk->size - body) return false;
    if ((rid == 0 || rid == h.RID) && (iid == 0 || iid == h.IID) && (h.Flags & flags) == flags) {
      // The text is stored with its zero byte.
      if (h.TextLength > 0) text = std::string_view(chunk->data + body, h.TextLength - 1);
      return true;
    }
    if (h.LinkOffset == 0) return false;  // the chain ended
    if (h.LinkChunk != chunk->number) {
      chunk = Chunk(h.LinkChunk);
      if (!chunk || !entered.insert({h.LinkChunk, h.LinkOffset}).second) return false;
    } else if (h.LinkOffset <= offset) {
      return false;  // inside a chunk a chain only moves on
    }
    offset = h.LinkOffset;
  }
}

void QXStoreView::Prefetch(std::string_view text) {
#ifdef MADV_POPULATE_READ
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (text.size() < 4 * page) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(text.data()) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(text.data()) + text.size();
  // Only a hint: an older kernel refuses it and the pages fault in as read.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
#else
  (void)text;
#endif
}

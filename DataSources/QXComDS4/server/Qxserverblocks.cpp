// The word index server's blocks and the nodes and chunks inside them:
// opening, checking, creating and listing blocks, the write caches, the
// "being written" mark, and reading or writing one node or chunk of the block
// being walked. The rule it keeps: the mark reaches the disk (or the journal)
// before any change of a block, and a block is clean again only when all it
// holds has reached the disk; a file size or offset that does not fit the
// layout is damage, never read past.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <thread>

#include "DataSources/QXComDS4/server/Qxserverimpl.h"
#include "core/Qxreg.h"
#include "core/Qxzonestatus.h"
#include "platform/fileio.h"
#include "platform/path.h"

using namespace qxserver;
using plat::fileio::IoStatus;

namespace {
// The cache of each file of a block a reader opens under this process's
// writer lock: the pages an update's walk reads most (the index's upper
// nodes, the chunks of the signs looked up) stay; 8 MiB kept the
// no-change update of a 7,700-file corpus as fast as reading in place.
constexpr uint64_t kHeldReaderCacheBytes = uint64_t{8} << 20;
}  // namespace

// ---------------------------------------------------------------------------
// Nodes and chunks

bool QXDataServerImpl::GoToIndex(std::string_view word, bool exact) {
  if (debug_on_) Debug("GoToIndex : Word=" + Masked(word) + ". Expand = " + (exact ? "1" : "0"));
  depth_ = 0;
  if (word.empty() || !blk_) return false;
  uint32_t next = RootNodeOffset(static_cast<unsigned char>(word[0]));
  for (;;) {
    if (!GetIndexBlock(next)) return false;
    if (++depth_ > kMaxDepth) {
      NodeDamage(next, "GoToIndex : too deep a descent");
      return false;
    }
    uint32_t e;
    if (depth_ >= word.size()) {
      if (!exact) return true;
      e = kEndEntry;
    } else {
      e = static_cast<unsigned char>(word[depth_]);
    }
    const int32_t v = DecodeNodeEntry(cur_node_, e);
    if (v == 0) return false;
    if (v < 0) {
      // Nodes are only appended, so a child always lies after its parent.
      const int64_t child = -static_cast<int64_t>(v);
      if (child <= node_offset_ || child < kFirstChildNode) {
        NodeDamage(static_cast<uint32_t>(child), "GoToIndex : bad node link");
        return false;
      }
      next = static_cast<uint32_t>(child);
      continue;
    }
    return GetChunk(static_cast<uint32_t>(v));
  }
}

bool QXDataServerImpl::GetIndexBlock(uint32_t offset) {
  if (!blk_->Index.Read(offset)) {
    // A page the cache had to write out first may have failed to go.
    if (blk_->Index.LastError()) WriteFailed("IND");
    else if (blk_->Index.TakeReadError()) ReadFailed(blk_);
    else NodeDamage(offset, nullptr);
    return false;
  }
  cur_node_ = blk_->Index.Data();
  node_offset_ = offset;
  return true;
}

bool QXDataServerImpl::PostIndex(uint32_t entryByteOffset, int32_t value) {
  // Our own links only: a child node lies after its parent, a chain starts
  // at a chunk the chunk file holds.
  assert(entryByteOffset / 4 < kNodeEntries);
  assert(value >= 0 || -static_cast<int64_t>(value) > node_offset_);
  assert(value <= 0 || (static_cast<uint32_t>(value) >= kHeaderSize &&
                        static_cast<uint64_t>(value) + blk_->Chunks.RecordSize() <= blk_->Chunks.End()));
  if (value != 0) {
    if (debug_on_)
      Debug("PostIndex : IndexBlock=" + Num(node_offset_) + ", CharIndex=" + Num(entryByteOffset) +
            ", choffs=" + std::to_string(value));
    EncodeNodeEntry(cur_node_, entryByteOffset / 4, value);
  }
  if (!MarkChanged()) return false;
  if (!blk_->Index.Write()) {
    WriteFailed("IND");
    return false;
  }
  return true;
}

uint32_t QXDataServerImpl::AddIndex() {
  if (!MarkChanged()) return 0;
  char* p = blk_->Index.Append();
  if (!p) {
    AppendFailed(blk_->Index, "IND");
    return 0;
  }
  cur_node_ = p;
  node_offset_ = blk_->Index.Offset();
  assert(node_offset_ >= kNewIndexSize);  // never over a root node
  if (debug_on_) Debug("AddIndex " + Num(node_offset_));
  return node_offset_;
}

bool QXDataServerImpl::GetChunk(uint32_t offset) {
  if (!blk_->Chunks.Read(offset)) {
    if (blk_->Chunks.LastError()) WriteFailed("CNK");
    else if (blk_->Chunks.TakeReadError()) ReadFailed(blk_);
    else ChunkDamage(offset);
    return false;
  }
  cur_chunk_ = blk_->Chunks.Data();
  chunk_offset_ = offset;
  return true;
}

bool QXDataServerImpl::PostChunk() {
  if (!MarkChanged()) return false;
  if (!blk_->Chunks.Write()) {
    WriteFailed("CNK");
    return false;
  }
  return true;
}

bool QXDataServerImpl::SetNextChunk(uint32_t offset, uint32_t next) {
  assert(next == 0 || next > offset);  // chains keep their order: links go forward
  if (!GetChunk(offset)) return false;
  EncodeFixed32(cur_chunk_ + kHeadNext, next);
  return PostChunk();
}

// ---------------------------------------------------------------------------
// Blocks

std::unique_ptr<QXDataServerImpl::Block> QXDataServerImpl::OpenBlockFiles(const std::string& base, bool write) {
  auto b = std::make_unique<Block>();
  b->Base = base;
  b->Writable = write;
  const auto mode = write ? plat::RandomFile::Mode::ReadWrite : plat::RandomFile::Mode::ReadOnly;
  IoStatus st = b->Index.Open(base + ".IND", mode, kNodeSize);
  if (st == IoStatus::Ok) st = b->Chunks.Open(base + ".CNK", mode, chunk_size_);
  if (st != IoStatus::Ok) {
    if (debug_on_) Debug("OpenFiles FAILED : " + base);
    // A listed block whose files are gone (or are no files) cannot be
    // searched or written; one the disk cannot open says nothing of it.
    const int err = b->Index.IsOpen() ? b->Chunks.File().LastError() : b->Index.File().LastError();
    if (st == IoStatus::NotFound) Damage(b.get(), {"OpenBlock : block files missing"});
    else if (err == EIO) ReadFailed(nullptr);
    else if (st == IoStatus::Error) Damage(b.get(), {"OpenBlock : block files cannot be opened"});
    return nullptr;
  }
  if (debug_on_) Debug(write ? "Open files for indexing." : "Open files for searching.");
  if (write) {
    // One writer per block. Readers hold their shared lock only for a
    // moment, so a few tries get past them.
    bool locked = false;
    for (int i = 0; i < 50 && !(locked = b->Index.File().TryLock(plat::RandomFile::LockKind::Exclusive)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!locked) {
      if (debug_on_) Debug("OpenBlock : block is written by another connection : " + base);
      return nullptr;
    }
  }
  if (!CheckBlock(*b, true)) return nullptr;
  if (!write) {
    if (writer_held_ > 0 && !SizeLimited()) {
      // Under this process's writer lock (an update's walk looks up every
      // document's sign) a reader reads through a small cache of its own:
      // read in place, every page the lookups touch, and the pages the
      // system maps around it, would stay in the process until it ends.
      // Nobody else writes the files meanwhile, and a block this connection
      // opens for writing drops its readers first.
      if (!b->Index.StartCache(kHeldReaderCacheBytes, false) || !b->Chunks.StartCache(kHeldReaderCacheBytes, false)) {
        b->Index.MapForReading();
        b->Chunks.MapForReading();
      }
    } else {
      b->Index.MapForReading();
      b->Chunks.MapForReading();
    }
  } else if (plat::path::Parent(base) == zone_folder_) {
    const std::string name = plat::path::FileName(base);
    b->Index.SetJournal(&journal_, journal_.Slot(name + ".IND"));
    b->Chunks.SetJournal(&journal_, journal_.Slot(name + ".CNK"));
    // The index header keeps the witness of the server's journal (a
    // journal found shorter than it says cannot roll the block back whole).
    if (!journal_.SetWitness(name + ".IND")) {
      refused_ = StatusFromWriteError(journal_.Error());
      return nullptr;
    }
  } else if (journal_.Active()) {
    // Only the zone folder's files can be journaled.
    Damage(b.get(), {"OpenBlock : block lies outside the zone folder"});
    return nullptr;
  }
  return b;
}

bool QXDataServerImpl::CheckBlock(Block& b, bool fresh) {
  b.InFlux = false;
  // Both headers: the header text (a file zeroed or overwritten has none),
  // and in the index header the mark and the lengths of the last complete
  // close. A header that cannot be read for an error of the disk is no
  // damage.
  char chunk_header[kHeaderSize];
  if (!b.Index.ReadHeader(b.Header)) {
    if (b.Index.TakeReadError()) ReadFailed(&b);
    else Damage(&b, {"OpenBlock : index header missing"});
    return false;
  }
  if (!b.Chunks.ReadHeader(chunk_header)) {
    if (b.Chunks.TakeReadError()) ReadFailed(&b);
    else Damage(&b, {"OpenBlock : chunk header missing"});
    return false;
  }
  if (!HeaderHasText(b.Header) || !HeaderHasText(chunk_header)) {
    Damage(&b, {"OpenBlock : a block file without its header"});
    return false;
  }
  if (DecodeDirtyMark(b.Header)) {
    // Marked as being written: by a live writer (which holds its lock) the
    // block is only in flux; with no writer left it was never closed.
    bool writer = false;
    if (!b.Writable) {
      writer = !b.Index.File().TryLock(plat::RandomFile::LockKind::Shared);
      if (!writer) b.Index.File().Unlock();
    }
    if (writer) {
      b.InFlux = true;
      return true;
    }
    Damage(&b, {"OpenBlock : block was not closed completely"});
    return false;
  }
  const uint64_t ie = b.Index.End(), ce = b.Chunks.End();
  if (ie < kNewIndexSize || (ie - kHeaderSize) % kNodeSize != 0 || ie > kFileLimit || ce < kHeaderSize ||
      (ce - kHeaderSize) % chunk_size_ != 0 || ce > kFileLimit) {
    Damage(&b, {"OpenBlock : bad file sizes", "           IndexLen       : " + Num(ie),
                "           ChunkLen       : " + Num(ce), "           ChunkSize      : " + Num(chunk_size_)});
    return false;
  }
  uint32_t il = 0, cl = 0;
  switch (DecodeBlockLengths(b.Header, il, cl)) {
    case BlockLengths::None:  // a block of an earlier version, or never closed since it was made
      break;
    case BlockLengths::Garbled:
      Damage(&b, {"OpenBlock : the index header is garbled"});
      return false;
    case BlockLengths::Valid:
      if (ie != il || ce != cl) {
        Damage(&b, {"OpenBlock : file sizes differ from those of the last close", "           IndexLen       : " +
                    Num(ie) + " of " + Num(il), "           ChunkLen       : " + Num(ce) + " of " + Num(cl)});
        return false;
      }
      break;
  }
  if (fresh && debug_on_) Debug("OpenBlock : " + b.Base);
  return true;
}

QXDataServerImpl::Block* QXDataServerImpl::Reader(size_t i) {
  if (readers_.size() < block_list_.size()) readers_.resize(block_list_.size());
  std::unique_ptr<Block>& r = readers_[i];
  if (r && r->Base != block_list_[i]) r.reset();
  // A reader that caches what it read is good only while the writer lock
  // keeps others from changing the files.
  if (r && writer_held_ == 0 && r->Index.CacheOn()) r.reset();
  if (r) {
    // While this process holds the zone's writer lock nobody else grows the
    // files, and this connection's writer never writes a block a reader
    // holds: the ends taken since the lock was held still stand (no system
    // call). Otherwise take what writers have added since.
    if (writer_held_ > 0 && r->Current) return r.get();
    if (!r->Index.RefreshEnd() || !r->Chunks.RefreshEnd() || !CheckBlock(*r, false)) {
      r.reset();
      return nullptr;
    }
    r->Current = writer_held_ > 0;
    return r.get();
  }
  r = OpenBlockFiles(block_list_[i], false);
  if (r) r->Current = writer_held_ > 0;
  return r.get();
}

bool QXDataServerImpl::CreateBlock(const std::string& base) {
  // Both files start over as new files, also where an older file of that
  // name is left (whoever still has that one open keeps it as it was).
  plat::RandomFile ind, cnk;
  if (journal_.Active()) {
    // A rollback removes the new files (or puts back older ones).
    const std::string name = plat::path::FileName(base);
    if (plat::path::Parent(base) != zone_folder_ || !journal_.BeforeCreate(name + ".IND") ||
        !journal_.BeforeCreate(name + ".CNK")) {
      refused_ = StatusFromWriteError(journal_.Error());
      return false;
    }
  }
  if (ind.Open(base + ".IND", plat::RandomFile::Mode::Replace) != IoStatus::Ok ||
      cnk.Open(base + ".CNK", plat::RandomFile::Mode::Replace) != IoStatus::Ok) {
    if (journal_.Active()) refused_ = StatusFromWriteError(ind.LastError() ? ind.LastError() : cnk.LastError());
    return false;
  }
  std::string index = EncodeBlockHeader();
  index.resize(kNewIndexSize, '\0');
  const std::string header = EncodeBlockHeader();
  if (!ind.WriteAt(0, index.data(), index.size()) || !cnk.WriteAt(0, header.data(), header.size())) {
    if (journal_.Active()) refused_ = StatusFromWriteError(ind.LastError() ? ind.LastError() : cnk.LastError());
    return false;
  }
  if (debug_on_) Debug("Create block : " + base);
  return true;
}

int QXDataServerImpl::OpenBlock(const std::string& base) {
  if (open_) return 1;
  std::unique_ptr<Block> b = OpenBlockFiles(base, index_mode_);
  if (!b) return 0;
  if (index_mode_) {
    if (SizeLimited() && b->Chunks.End() + chunk_size_ >= max_chunk_cache_size_) {
      if (debug_on_) Debug("Chunk is full : " + base);
      return 2;
    }
    // A reader of the block would not see what this connection writes into
    // it: lookups go through the open block from now on, and a reader opened
    // after it closes takes the files as they are then. The pages its
    // lookups touched (an update's walk looks up every document's sign)
    // would stay mapped beside the writer's cache of the same files, so the
    // mapping the process keeps of them goes too, before the cache fills.
    for (std::unique_ptr<Block>& r : readers_)
      if (r && r->Base == base) r.reset();
    b->Index.File().DropKeptMapping();
    b->Chunks.File().DropKeptMapping();
    open_ = std::move(b);
    AllocCache();
  } else {
    open_ = std::move(b);
  }
  return 1;
}

void QXDataServerImpl::AllocCache() {
  if (index_cache_size_) {
    if (debug_on_) Debug("AllocCache Index.");
    if (!open_->Index.StartCache(index_cache_size_) && debug_on_) Debug("AllocCache Index failed.");
  }
  if (chunk_cache_size_) {
    if (debug_on_) Debug("AllocCache Chunk.");
    if (!open_->Chunks.StartCache(max_chunk_cache_size_) && debug_on_) Debug("AllocCache Chunk failed.");
  }
}

bool QXDataServerImpl::FreeCache() {
  if (debug_on_) Debug("FreeCache");
  bool ok = true;
  if (open_->Index.CacheOn()) {
    if (debug_on_) Debug("SaveCacheIndex");
    ok = open_->Index.Flush() && ok;
    open_->Index.DropCache();
  }
  if (open_->Chunks.CacheOn()) {
    if (debug_on_) Debug("SaveCacheChunk");
    ok = open_->Chunks.Flush() && ok;
    open_->Chunks.DropCache();
  }
  return ok;
}

bool QXDataServerImpl::WriteCleanHeader(Block* b) {
  // The mark goes and the lengths come in one write: a reader sees the
  // block clean only with the lengths it was closed with.
  EncodeDirtyMark(b->Header, false);
  EncodeBlockLengths(b->Header, static_cast<uint32_t>(b->Index.End()), static_cast<uint32_t>(b->Chunks.End()));
  if (!b->Index.WriteHeader(kLengthsOffset, b->Header + kLengthsOffset, kHeaderSize - kLengthsOffset)) return false;
  b->Marked = false;
  return true;
}

int QXDataServerImpl::CheckBlocks() {
  call_damage_ = call_read_failed_ = false;
  if (reload_blocks_) {
    IniReadList(alias_, kServerSection, block_list_);
    reload_blocks_ = false;
  }
  for (size_t i = 0; i < block_list_.size() && !call_read_failed_; ++i) {
    if (open_ && open_->Base == block_list_[i]) continue;  // the block this connection writes
    Reader(i);
  }
  return call_read_failed_ ? kStatusReadFailed : call_damage_ ? kStatusDamaged : 1;
}

bool QXDataServerImpl::MarkChanged() {
  Block* b = open_.get();
  if (!b || b != blk_) return false;
  if (b->Marked) return true;
  // The mark reaches the disk before any change does (through the journal
  // in a transaction, which the commit's clean header follows).
  EncodeDirtyMark(b->Header, true);
  // In a transaction a crash rolls the mark back with everything else; only
  // without one must it be on the disk first. The chunk file's length is
  // journaled with the header's old bytes, so that one sync serves both.
  if (journal_.Active() && !b->Chunks.JournalChanged()) {
    WriteFailed("CNK");
    return false;
  }
  if (!b->Index.WriteHeader(kDirtyMarkOffset, b->Header + kDirtyMarkOffset, 4) ||
      (!journal_.Active() && !b->Index.File().Sync())) {
    WriteFailed("IND");
    return false;
  }
  b->Marked = true;
  return true;
}

void QXDataServerImpl::CloseBlock() {
  if (!open_) return;
  if (debug_on_) Debug("CloseBlock");
  Block* b = open_.get();
  bool ok = FreeCache();
  if (b->Marked) {
    // Clean again only when everything reached the disk; a damaged block
    // keeps its mark, so the next opening reports it too.
    ok = ok && b->Index.File().Sync() && b->Chunks.File().Sync();
    if (ok && !b->Damaged) ok = WriteCleanHeader(b);
    if (!ok && !b->Damaged) {
      blk_ = b;
      WriteFailed("CloseBlock");
    }
  }
  if (debug_on_) Debug("Close files.");
  if (blk_ == b) blk_ = nullptr;
  open_.reset();
  heads_.Clear();
}

int QXDataServerImpl::ClearBlocks() {
  Status = 1;
  if (indexing_open_) {
    Status = kServerIndexingOpen;
    return Status;
  }
  block_list_.clear();
  readers_.clear();
  if (!IniClearList(alias_, kServerSection)) Status = 0;
  return Status;
}

int QXDataServerImpl::AddBlock() {
  // Block_<n> with n the list's length, or the next number no listed block
  // uses (a list with gaps must not re-create a block in use).
  std::string base;
  for (size_t n = block_list_.size();; ++n) {
    base = plat::path::Join(zone_folder_, "Block_" + std::to_string(n));
    if (std::find(block_list_.begin(), block_list_.end(), base) == block_list_.end()) break;
  }
  if (debug_on_) Debug("Add block : " + base);
  if (!CreateBlock(base)) return 0;
  errno = 0;
  if (IniAppendList(alias_, kServerSection, base) == 0) {
    if (journal_.Active()) refused_ = StatusFromWriteError(errno);
    return 0;
  }
  block_list_.push_back(base);
  return OpenBlock(base);
}

int QXDataServerImpl::OpenForWrite() {
  indexing_open_ = false;
  if (block_list_.empty()) {
    const int r = ClearBlocks();
    if (r != QR_OK) return r;
  }
  int last = 0;
  for (const std::string& base : block_list_) {
    last = OpenBlock(base);
    if (last == 1) break;
  }
  if (block_list_.empty() || last == 2) {
    if (AddBlock() != 1) {
      Status = kServerNoBlock;
      return 0;
    }
  } else if (last == 0) {
    return 0;
  }
  indexing_open_ = true;
  return 1;
}

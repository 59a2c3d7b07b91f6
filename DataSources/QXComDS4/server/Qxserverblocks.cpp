// The word index server's blocks and the nodes and chunks inside them:
// opening, checking, creating and listing blocks, the write caches, the
// "being written" mark, the checks of nodes and chunks, and reading or
// writing one node or chunk of the block being walked. The rule it keeps: the
// mark reaches the disk (or the journal) before any change of a block, and a
// block is clean again only when all it holds has reached the disk; a file
// size or offset that does not fit the layout, or a node or chunk of a
// checked block that fails its check, is damage, never read past.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <sys/stat.h>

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
#include "platform/seam.h"

using namespace qxserver;
using plat::fileio::IoStatus;

namespace {
// The cache of each file of a block a reader opens under this process's
// writer lock: the pages an update's walk reads most (the index's upper
// nodes, the chunks of the signs looked up) stay; 8 MiB kept the
// no-change update of a 7,700-file corpus as fast as reading in place.
constexpr uint64_t kHeldReaderCacheBytes = uint64_t{8} << 20;
// The checks file is a tenth of the chunk file's size (4 bytes per chunk of
// 40): a writer caches it with an eighth of the chunk cache's budget, at
// least this much.
constexpr uint64_t kSumsCacheMin = uint64_t{64} << 10;
// The update's start reads a checked block whole in pieces of this size.
constexpr size_t kVerifyPiece = size_t{1} << 20;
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
      // No word holds a zero byte; entry 0 of a checked node is its check.
      if (e == 0) return false;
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
  if (blk_->Checked && !NodeCheckHolds(cur_node_)) {
    NodeDamage(offset, "GetIndexBlock : the node fails its check");
    return false;
  }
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
  if (blk_->Checked) SealNode(cur_node_);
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
  if (blk_->Checked) {
    SealNode(p);
    if (!blk_->Index.Write()) {
      WriteFailed("IND");
      return 0;
    }
  }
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
  return !blk_->Checked || ChunkSumHolds(offset);
}

bool QXDataServerImpl::ChunkSumHolds(uint32_t offset) {
  QXBlockFile& sums = blk_->Sums;
  const uint32_t at = SumOffset(offset, chunk_size_);
  const char* s = sums.Peek(at);
  if (!s) s = sums.Read(at);
  if (!s) {
    if (sums.LastError()) WriteFailed("SUM");
    else if (sums.TakeReadError()) ReadFailed(blk_);
    else Damage({"GetChunk : the chunk has no check", "           choffs         : " + Num(offset),
                 "           SumLen         : " + Num(sums.End())});
    return false;
  }
  if (DecodeFixed32(s) == ChunkCheck(cur_chunk_, chunk_size_)) return true;
  Damage({"GetChunk : the chunk fails its check", "           choffs         : " + Num(offset)});
  return false;
}

bool QXDataServerImpl::PutChunkSum(Block* b) {
  if (!b->Checked) return true;
  const uint32_t offset = b->Chunks.Offset();
  const uint32_t sum = ChunkCheck(b->Chunks.Data(), chunk_size_);
  const uint32_t at = SumOffset(offset, chunk_size_);
  char* p = nullptr;
  if (at == b->Sums.End()) {
    p = b->Sums.Append();
  } else if (b->Sums.Read(at)) {
    p = b->Sums.Data();
  }
  if (!p) {
    if (b->Sums.End() < at) Damage(b, {"PutChunkSum : the checks file is shorter than its chunks"});
    else AppendFailed(b->Sums, "SUM");
    return false;
  }
  EncodeFixed32(p, sum);
  if (!b->Sums.Write()) {
    WriteFailed("SUM");
    return false;
  }
  return true;
}

bool QXDataServerImpl::PostChunk() {
  if (!MarkChanged()) return false;
  if (!blk_->Chunks.Write()) {
    WriteFailed("CNK");
    return false;
  }
  return PutChunkSum(blk_);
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
      if (!b->Index.StartCache(kHeldReaderCacheBytes, false) || !b->Chunks.StartCache(kHeldReaderCacheBytes, false) ||
          (b->Sums.IsOpen() && !b->Sums.StartCache(kHeldReaderCacheBytes / 8, false))) {
        b->Index.DropCache();
        b->Chunks.DropCache();
        b->Sums.DropCache();
        b->Mapped = true;
      }
    } else {
      b->Mapped = true;
    }
    if (b->Mapped) {
      b->Index.MapForReading();
      b->Chunks.MapForReading();
      if (b->Sums.IsOpen()) b->Sums.MapForReading();
    }
  } else if (plat::path::Parent(base) == zone_folder_) {
    const std::string name = plat::path::FileName(base);
    b->Index.SetJournal(&journal_, journal_.Slot(name + ".IND"));
    b->Chunks.SetJournal(&journal_, journal_.Slot(name + ".CNK"));
    if (b->Sums.IsOpen()) b->Sums.SetJournal(&journal_, journal_.Slot(name + ".SUM"));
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
  const bool was_checked = b.Checked;
  b.Checked = false;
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
  const BlockLengths lengths = DecodeBlockLengths(b.Header, il, cl);
  ChecksStamp stamp;
  const StampState stamped = DecodeChecksStamp(b.Header, stamp);
  if (lengths == BlockLengths::Garbled || stamped == StampState::Garbled ||
      (stamped == StampState::Valid && (lengths != BlockLengths::Valid || stamp.IndexLength != il ||
                                        stamp.ChunkLength != cl || stamp.ChunkSize != chunk_size_))) {
    Damage(&b, {"OpenBlock : the index header is garbled"});
    return false;
  }
  // Files shorter than the last close left them lost what they held. Longer
  // ones were grown by a writer of an earlier version, which kept neither
  // these lengths nor the checks: such a block is read as it stands (what
  // no chain reaches is never read) until the next update makes its checks.
  if (lengths == BlockLengths::Valid && (ie < il || ce < cl)) {
    Damage(&b, {"OpenBlock : file sizes differ from those of the last close", "           IndexLen       : " +
                Num(ie) + " of " + Num(il), "           ChunkLen       : " + Num(ce) + " of " + Num(cl)});
    return false;
  }
  const bool grown = lengths == BlockLengths::Valid && (ie != il || ce != cl);
  b.Checked = stamped == StampState::Valid && !grown && !store_outgrown_;
  if (b.Checked && !OpenSums(b, was_checked)) return false;
  if (fresh && debug_on_)
    Debug("OpenBlock : " + b.Base + (b.Checked                                        ? ""
                                     : grown || store_outgrown_ ? " (written by an earlier version)"
                                                                : " (without checks)"));
  return true;
}

bool QXDataServerImpl::OpenSums(Block& b, bool was_checked) {
  // A reader that found the file fitting before and whose chunk file kept
  // its length asks nothing more (a file cut under its mapping is told
  // after the walk, as for the block's own files). One found unchecked in
  // between may face a checks file made anew.
  if (b.Sums.IsOpen() && was_checked && b.SumsFit == b.Chunks.End()) return true;
  if (b.Sums.IsOpen() && !was_checked) b.Sums.Close();
  const std::string path = b.Base + ".SUM";
  if (!b.Sums.IsOpen()) {
    const auto mode = b.Writable ? plat::RandomFile::Mode::ReadWrite : plat::RandomFile::Mode::ReadOnly;
    const IoStatus st = b.Sums.Open(path, mode, kSumSize);
    if (st != IoStatus::Ok) {
      if (st != IoStatus::NotFound && b.Sums.File().LastError() == EIO) ReadFailed(&b);
      else Damage(&b, {"OpenBlock : the checks file is missing"});
      return false;
    }
    if (b.Mapped) b.Sums.MapForReading();
    else if (!b.Writable && b.Index.CacheOn()) b.Sums.StartCache(kHeldReaderCacheBytes / 8, false);
  } else if (!b.Sums.RefreshEnd()) {
    ReadFailed(&b);
    return false;
  }
  char header[kHeaderSize];
  if (!b.Sums.ReadHeader(header)) {
    if (b.Sums.TakeReadError()) ReadFailed(&b);
    else Damage(&b, {"OpenBlock : the checks file has no header"});
    return false;
  }
  if (!SumsHeaderHolds(header, chunk_size_) || b.Sums.End() != SumsLength(b.Chunks.End(), chunk_size_)) {
    Damage(&b, {"OpenBlock : the checks file does not fit its chunks", "           SumLen         : " +
                Num(b.Sums.End()), "           ChunkLen       : " + Num(b.Chunks.End())});
    return false;
  }
  b.SumsFit = b.Chunks.End();
  return true;
}

bool QXDataServerImpl::VerifyBlock(Block& b) {
  // Straight through the files (not the reader's cache or mapping): the
  // update's start looks at every node and chunk once.
  const uint64_t ie = b.Index.End(), ce = b.Chunks.End();
  // A piece, or the larger file whole when it is smaller.
  std::string buf(static_cast<size_t>(std::min<uint64_t>(kVerifyPiece, std::max(ie, ce))), '\0');
  for (uint64_t at = kHeaderSize; at < ie;) {
    const uint64_t n = std::min<uint64_t>(buf.size() / kNodeSize * kNodeSize, ie - at);
    const int64_t got = b.Index.File().ReadAt(at, buf.data(), n);
    if (got < 0) {
      ReadFailed(&b);
      return false;
    }
    if (static_cast<uint64_t>(got) != n) {
      Damage(&b, {"CheckBlock : the index file is cut short", "           IndexLen       : " + Num(ie)});
      return false;
    }
    for (uint64_t k = 0; k < n; k += kNodeSize)
      if (!NodeCheckHolds(buf.data() + k)) {
        Damage(&b, {"CheckBlock : a node fails its check", "GetIndexBlock : missing file offset - " + Num(at + k)});
        return false;
      }
    at += n;
  }
  const uint64_t per = std::max<uint64_t>(1, buf.size() / chunk_size_);
  std::string sums(static_cast<size_t>(std::min<uint64_t>(per, (ce - kHeaderSize) / chunk_size_ + 1) * kSumSize), '\0');
  for (uint64_t at = kHeaderSize; at < ce;) {
    const uint64_t chunks = std::min<uint64_t>(std::min<uint64_t>(per, sums.size() / kSumSize), (ce - at) / chunk_size_);
    const uint64_t sum_at = SumOffset(static_cast<uint32_t>(at), chunk_size_);
    const int64_t got = b.Chunks.File().ReadAt(at, buf.data(), chunks * chunk_size_);
    const int64_t got_sums = got < 0 ? 0 : b.Sums.File().ReadAt(sum_at, sums.data(), chunks * kSumSize);
    if (got < 0 || got_sums < 0) {
      ReadFailed(&b);
      return false;
    }
    if (static_cast<uint64_t>(got) != chunks * chunk_size_ || static_cast<uint64_t>(got_sums) != chunks * kSumSize) {
      Damage(&b, {"CheckBlock : a block file is cut short", "           ChunkLen       : " + Num(ce)});
      return false;
    }
    for (uint64_t k = 0; k < chunks; ++k)
      if (DecodeFixed32(sums.data() + k * kSumSize) != ChunkCheck(buf.data() + k * chunk_size_, chunk_size_)) {
        Damage(&b, {"CheckBlock : a chunk fails its check", "           choffs         : " + Num(at + k * chunk_size_)});
        return false;
      }
    at += chunks * chunk_size_;
  }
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
    if (open_->Sums.IsOpen()) open_->Sums.StartCache(std::max(kSumsCacheMin, max_chunk_cache_size_ / 8));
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
  if (open_->Sums.CacheOn()) {
    ok = open_->Sums.Flush() && ok;
    open_->Sums.DropCache();
  }
  return ok;
}

bool QXDataServerImpl::WriteCleanHeader(Block* b) {
  // The mark goes and the lengths come in one write, with the checks stamp
  // of a checked block (or none): a reader sees the block clean only with
  // the lengths it was closed with. In a transaction the journal's witness
  // has left these bytes before.
  const auto ie = static_cast<uint32_t>(b->Index.End()), ce = static_cast<uint32_t>(b->Chunks.End());
  EncodeDirtyMark(b->Header, false);
  EncodeBlockLengths(b->Header, ie, ce);
  if (b->Checked) EncodeChecksStamp(b->Header, ChecksStamp{ie, ce, chunk_size_});
  else ClearChecksStamp(b->Header);
  if (!b->Index.WriteHeader(kStampOffset, b->Header + kStampOffset, kHeaderSize - kStampOffset)) return false;
  b->Marked = false;
  return true;
}

namespace {
bool StampOf(const std::string& path, FileStamp& out) {
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0) return false;
  out.Device = static_cast<uint64_t>(st.st_dev);
  out.Inode = static_cast<uint64_t>(st.st_ino);
  out.Size = static_cast<uint64_t>(st.st_size);
  out.ModifiedNs = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  out.ChangedNs = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_ctim.tv_nsec);
  return true;
}
bool StampsOf(const std::string& base, FileStamp (&files)[kSeenFiles]) {
  return StampOf(base + ".IND", files[0]) && StampOf(base + ".CNK", files[1]) && StampOf(base + ".SUM", files[2]);
}
}  // namespace

bool QXDataServerImpl::SeenWhole(const Block& b) {
  std::string data;
  FileStamp seen[kSeenFiles], now[kSeenFiles];
  if (plat::fileio::ReadFile(b.Base + ".VFY", data, 4096) != IoStatus::Ok || !DecodeSeenRecord(data, seen) ||
      !StampsOf(b.Base, now))
    return false;
  for (size_t i = 0; i < kSeenFiles; ++i)
    if (!(seen[i] == now[i])) return false;
  return true;
}

void QXDataServerImpl::NoteWhole(const Block& b) {
  // The record only saves the next update a read of the block: a write of
  // it that fails costs that read, and is no failure a run names (a later
  // one names its own file, not this one).
  const uint64_t mark = plat::fileio::FailureMark();
  FileStamp now[kSeenFiles];
  const std::string path = b.Base + ".VFY";
  if (!StampsOf(b.Base, now)) {
    plat::fileio::RemoveFile(path);
    plat::fileio::ForgetFailuresSince(mark);
    return;
  }
  // A new file renamed over the old one: a reader sees a whole record or
  // none. Not synced (see SeenWhole).
  const std::string temp = path + ".update";  // a name zone files may take (see IsZoneFileName)
  plat::RandomFile f;
  const std::string data = EncodeSeenRecord(now);
  if (f.Open(temp, plat::RandomFile::Mode::Replace) != IoStatus::Ok || !f.WriteAt(0, data.data(), data.size())) {
    f.Close();
    plat::fileio::RemoveFile(temp);
    plat::fileio::RemoveFile(path);
  } else {
    f.Close();
    if (plat::fileio::RenameFile(temp, path) != 0) {
      plat::fileio::RemoveFile(temp);
      plat::fileio::RemoveFile(path);
    }
  }
  plat::fileio::ForgetFailuresSince(mark);
}

int QXDataServerImpl::CheckBlocks() {
  call_damage_ = call_read_failed_ = false;
  if (reload_blocks_) {
    ReadBlockList();
    reload_blocks_ = false;
  }
  // Every node and chunk of a checked block is read (unless its files are
  // as they were when it was last known whole): damage anywhere in the word
  // index is found before the update relies on it, not by a search after it.
  for (size_t i = 0; i < block_list_.size() && !call_read_failed_; ++i) {
    if (open_ && open_->Base == block_list_[i]) continue;  // the block this connection writes
    Block* r = Reader(i);
    if (r && r->Checked && !r->InFlux && !SeenWhole(*r) && VerifyBlock(*r)) NoteWhole(*r);
  }
  return call_read_failed_ ? kStatusReadFailed : call_damage_ ? kStatusDamaged : 1;
}

bool QXDataServerImpl::MarkChanged() {
  Block* b = open_.get();
  if (!b || b != blk_) return false;
  return MarkChanged(b);
}

bool QXDataServerImpl::MarkChanged(Block* b) {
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

bool QXDataServerImpl::MakeChecks(Block* b) {
  Block* const keep = blk_;
  blk_ = b;
  const auto done = [&](bool r) {
    blk_ = keep;
    return r;
  };
  const auto failed_read = [&](QXBlockFile& f, const char* file) {
    if (f.LastError()) WriteFailed(file);
    else if (f.TakeReadError()) ReadFailed(b);
    else Damage(b, {std::string("MakeChecks : a record of the ") + file + " file cannot be read"});
    return done(false);
  };
  // Entry 0 of a node never held a link (no version stored a word with a
  // zero byte): whatever it holds (zeros, or checks a writer of an earlier
  // version left standing) is overwritten.
  const uint64_t ie = b->Index.End(), ce = b->Chunks.End();
  if (debug_on_) Debug("MakeChecks : " + b->Base);
  if (!MarkChanged(b)) return done(false);
  for (uint64_t at = kHeaderSize; at < ie; at += kNodeSize) {
    if (!b->Index.Read(static_cast<uint32_t>(at))) return failed_read(b->Index, "IND");
    SealNode(b->Index.Data());
    if (!b->Index.Write()) {
      WriteFailed("IND");
      return done(false);
    }
  }
  // The checks file is made anew (a rollback puts back what was there).
  const std::string path = b->Base + ".SUM";
  const std::string name = plat::path::FileName(path);
  b->Sums.Close();
  if (journal_.Active() && (plat::path::Parent(path) != zone_folder_ || !journal_.BeforeCreate(name))) {
    refused_ = StatusFromWriteError(journal_.Error() ? journal_.Error() : EIO);
    return done(false);
  }
  const std::string header = EncodeSumsHeader(chunk_size_);
  if (b->Sums.Open(path, plat::RandomFile::Mode::Replace, kSumSize) != IoStatus::Ok) {
    WriteFailed("SUM");
    return done(false);
  }
  if (plat::path::Parent(path) == zone_folder_) b->Sums.SetJournal(&journal_, journal_.Slot(name));
  if (!b->Sums.WriteHeader(0, header.data(), kHeaderSize) || !b->Sums.RefreshEnd()) {
    WriteFailed("SUM");
    return done(false);
  }
  b->Sums.StartCache(std::max(kSumsCacheMin, max_chunk_cache_size_ / 8), false);
  for (uint64_t at = kHeaderSize; at < ce; at += chunk_size_) {
    const char* c = b->Chunks.Read(static_cast<uint32_t>(at));
    if (!c) return failed_read(b->Chunks, "CNK");
    const uint32_t sum = ChunkCheck(c, chunk_size_);
    char* p = b->Sums.Append();
    if (!p) {
      AppendFailed(b->Sums, "SUM");
      return done(false);
    }
    EncodeFixed32(p, sum);
    if (!b->Sums.Write()) {
      WriteFailed("SUM");
      return done(false);
    }
  }
  b->Checked = true;
  return done(true);
}

bool QXDataServerImpl::CheckListedBlocks() {
  // The block this connection writes gets its checks through its caches;
  // any other listed block without them is opened for writing on its own,
  // given them, and closed clean again before the commit.
  bool ok = true;
  const std::string own = open_ ? open_->Base : std::string();
  for (size_t i = 0; i < block_list_.size() && !refused_; ++i) {
    if (block_list_[i] == own) {
      if (!open_->Checked && !open_->Damaged) ok = MakeChecks(open_.get()) && ok;
      continue;
    }
    if (writer_held_ == 0) continue;
    Block* r = Reader(i);
    if (!r || r->Checked || r->InFlux || r->Damaged) continue;
    if (i < readers_.size()) readers_[i].reset();
    std::unique_ptr<Block> w = OpenBlockFiles(block_list_[i], true);
    if (!w) {
      ok = false;
      continue;
    }
    if (index_cache_size_) w->Index.StartCache(index_cache_size_);
    w->Chunks.StartCache(max_chunk_cache_size_);
    const bool made = MakeChecks(w.get());
    // Its pages go out (their old bytes journaled, one sync), its witness
    // leaves it, then its clean header with the stamp.
    Block* const keep = blk_;
    blk_ = w.get();
    if (made && (!w->Index.JournalChanged() || !w->Sums.JournalChanged() || !w->Index.Flush() || !w->Sums.Flush()))
      WriteFailed("SUM");
    blk_ = keep;
    if (!journal_.SetWitness(own.empty() ? std::string() : plat::path::FileName(own) + ".IND")) {
      refused_ = StatusFromWriteError(journal_.Error());
      return false;
    }
    if (made && !refused_ && !WriteCleanHeader(w.get())) {
      blk_ = w.get();
      WriteFailed("IND");
      blk_ = keep;
    }
    if (made && !refused_) NoteWhole(*w);
    ok = made && ok;
  }
  return ok && !refused_;
}

void QXDataServerImpl::CloseBlock() {
  if (!open_) return;
  if (debug_on_) Debug("CloseBlock");
  Block* b = open_.get();
  // A block changed without checks (an earlier version's) gets them now,
  // through its caches.
  if (b->Marked && !b->Checked && !b->Damaged && !refused_) MakeChecks(b);
  bool ok = FreeCache();
  if (b->Marked) {
    // Clean again only when everything reached the disk; a damaged block
    // keeps its mark, so the next opening reports it too. In a transaction
    // (a full block handed over to the next) the journal's witness leaves
    // the header before the stamp goes there.
    ok = ok && b->Index.File().Sync() && b->Chunks.File().Sync() && (!b->Sums.IsOpen() || b->Sums.File().Sync());
    if (ok && journal_.Active()) ok = journal_.SetWitness(std::string());
    if (ok && !b->Damaged) ok = WriteCleanHeader(b);
    if (!ok && !b->Damaged) {
      blk_ = b;
      WriteFailed("CloseBlock");
    }
    if (ok && !b->Damaged && b->Checked && !journal_.Active()) NoteWhole(*b);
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

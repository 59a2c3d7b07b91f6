// The word index server's damage and write failures. The rule it keeps:
// damage found in a block is reported once per block in the error list and
// ends the walk of that block; a block only in flux (another connection is
// writing it) is no damage; the block being written keeps its mark so every
// later opening reports it too; a write that fails inside a transaction is
// no damage but the status the rollback answers.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <algorithm>

#include "DataSources/QXComDS4/server/Qxserverimpl.h"
#include "core/Qxzonestatus.h"

using namespace qxserver;

// ---------------------------------------------------------------------------
// Damage

void QXDataServerImpl::Damage(Block* b, std::vector<std::string> lines) {
  // What a read in place made of the zeros a page the disk refused reads as
  // looks like damage: it is that read error, and the block is not marked.
  if (b && (b->Index.MapReadFailed() || b->Chunks.MapReadFailed())) {
    ReadFailed(b);
    return;
  }
  walk_stopped_ = true;
  if (b && !b->Writable && !b->InFlux) {
    // A writer may have begun since the block was opened: what looks broken
    // is then only not written yet.
    char header[kHeaderSize];
    if (b->Index.File().ReadAt(0, header, kHeaderSize) == kHeaderSize && DecodeDirtyMark(header)) {
      if (!b->Index.File().TryLock(plat::RandomFile::LockKind::Shared)) b->InFlux = true;
      else b->Index.File().Unlock();
    }
  }
  if (b && b->InFlux) return;
  Status = kStatusDamaged;
  call_damage_ = true;
  if (b && b == open_.get()) {
    refused_ = kStatusDamaged;
    if (!b->Damaged && !b->Marked) {
      // The written block keeps its mark, so every later opening reports it
      // (a failure to write the mark comes back here as damage already set).
      b->Damaged = true;
      Block* keep = blk_;
      blk_ = b;
      MarkChanged();
      blk_ = keep;
    }
  }
  if (b) {
    b->Damaged = true;
    if (std::find(reported_.begin(), reported_.end(), b->Base) != reported_.end()) return;
    reported_.push_back(b->Base);
    lines.push_back("           Block          : " + b->Base);
  }
  for (std::string& l : lines) {
    if (error_list_.size() >= kMaxErrorLines) break;
    error_list_.push_back(std::move(l));
  }
}

void QXDataServerImpl::Damage(const std::vector<std::string>& lines) { Damage(blk_ ? blk_ : open_.get(), lines); }

void QXDataServerImpl::ChunkDamage(uint32_t offset) {
  Damage({"GetChunk : missing chunk offset", "           choffs         : " + Num(offset),
          "           ChunkLen       : " + Num(blk_ ? blk_->Chunks.End() : 0),
          "           CacheChunkSize : " + Num(blk_ ? blk_->Chunks.CacheBudget() : 0)});
}

void QXDataServerImpl::NodeDamage(uint32_t offset, const char* what) {
  std::vector<std::string> lines;
  if (what) lines.push_back(what);
  lines.push_back("GetIndexBlock : missing file offset - " + Num(offset));
  lines.push_back("           IndexLen       : " + Num(blk_ ? blk_->Index.End() : 0));
  Damage(lines);
}

void QXDataServerImpl::AppendFailed(QXBlockFile& f, const char* file) {
  if (!f.LastError() && f.TakeReadError()) ReadFailed(blk_);
  else WriteFailed(file);
}

void QXDataServerImpl::WriteFailed(const char* file) {
  Block* b = blk_ ? blk_ : open_.get();
  int err = 0;
  if (b) {
    const int ie = b->Index.TakeError(), ce = b->Chunks.TakeError();
    err = ie ? ie : ce;
  }
  if (journal_.Active()) {
    // The rollback undoes what was written: nothing is damaged, and the
    // block takes nothing more in this transaction.
    if (!refused_) refused_ = StatusFromWriteError(err ? err : journal_.Error());
    Status = refused_;
    walk_stopped_ = true;
    return;
  }
  Damage({std::string("Write failed : ") + file});
}

void QXDataServerImpl::ReadFailed(Block* b) {
  // What was not read says nothing about the block: it is neither reported
  // nor marked, and the writer takes nothing more in this transaction.
  walk_stopped_ = true;
  call_read_failed_ = true;
  Status = kStatusReadFailed;
  if (b && b == open_.get()) refused_ = kStatusReadFailed;
}

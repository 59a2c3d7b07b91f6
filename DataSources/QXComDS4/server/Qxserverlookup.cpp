// The word index server's lookups: SELECT turns a condition into a word
// and a field key, Find searches every listed block in list order, and the
// chain and subtree walks gather the postings. The rule it keeps: a walk
// only follows links that go forward (nodes and chunks are only appended)
// and ends a block's walk at the first damage it meets, which goes to the
// error list (the command then answers kStatusDamaged with what it found);
// the first posting met for a document wins.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include "DataSources/QXComDS4/server/Qxserverimpl.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"

using namespace qxserver;

// ---------------------------------------------------------------------------
// SELECT

int QXDataServerImpl::Select(QXDataSet* set) {
  QXSubjectArea* sa = set->SubjectArea;
  if (!sa || !sa->WordBreaker) return 0;
  if (!FieldNamed(set->Params, "IDD")) return QR_NEEDS_IDD;
  if (zone_folder_.empty()) return QR_NOT_OPEN;

  std::string text;
  int iid = 0, rid = 0;
  if (set->Where && set->Where->Count() == 1 && (set->Where->Items(0)->Flags & FIELD_RDATA)) {
    const QXRecString* c = set->Where->Items(0);
    text = c->Value;
    iid = c->IID;
    rid = c->RID;
  } else {
    if (const QXRecString* s = FieldNamed(set->Where, "Sign")) text = s->Value;
    if (const QXRecString* i = FieldNamed(set->Where, "Index"))
      if (const QXRecString* d = FieldNamed(&sa->Indexes, i->Value)) iid = d->IID;
    if (const QXRecString* r = FieldNamed(set->Where, "Rec"))
      if (const QXRecString* d = FieldNamed(&sa->Recs, r->Value)) rid = d->RID;
  }
  set->RData = nullptr;
  // Check=1: the blocks are opened and checked, no word is looked up.
  if (FieldNamed(set->Where, "Check")) {
    set->Flags |= DS_COMPLETE;
    return CheckBlocks();
  }
  if (text.empty()) return QR_NEEDS_IDD;
  if (reload_blocks_) {
    ReadBlockList();
    reload_blocks_ = false;
  }
  // The breaker's own word limit stays as the dictionary sets it (document
  // signs are cut to it); the index keeps SizeWordDef bytes of a word, on
  // both sides alike.
  bool prefix = false;
  std::string word = sa->WordBreaker->NormalizeWord(text, prefix);
  if (word.size() > size_word_) word.resize(size_word_);
  if (const size_t nul = word.find('\0'); nul != std::string::npos) word.resize(nul);
  if (word.empty()) return QR_WORD_NOT_FOUND;
  if (!set->IDs) set->IDs = new TIDList();
  call_damage_ = call_read_failed_ = false;
  const uint16_t key = MakeKey(static_cast<uint32_t>(iid), static_cast<uint32_t>(rid));
  Find(key, word, prefix, set->IDs);
  // A prefix also names the words stored cut shorter than it (APPLES as
  // APPL for APPLE*): those few forms are looked up whole.
  if (prefix)
    for (const std::string& stem : sa->WordBreaker->PrefixStems(word)) Find(key, stem, false, set->IDs);
  set->FieldCount = 0;
  set->Flags |= DS_COMPLETE;
  // A read that failed says nothing about the block: that answer goes
  // first, and no damage is decided from it.
  return call_read_failed_ ? kStatusReadFailed : call_damage_ ? kStatusDamaged : 1;
}

int QXDataServerImpl::Find(uint16_t key, std::string_view word, bool prefix, TIDList* list) {
  if (!list || word.empty()) return 1;
  found_ = list;
  seen_ids_->Reset();
  for (uint32_t e : list->Entries()) seen_ids_->Insert(e & kIdMask);
  for (size_t i = 0; i < block_list_.size(); ++i) {
    // Every block is searched in list order; the block this connection
    // writes is searched through its caches.
    const bool own = open_ && open_->Base == block_list_[i];
    Block* b = own ? open_.get() : Reader(i);
    if (!b) continue;
    blk_ = b;
    walk_stopped_ = false;
    if (prefix) {
      if (GoToIndex(word, false)) {
        if (depth_ < word.size()) ScanChain(key, word, static_cast<uint32_t>(word.size()));
        else ScanSubtree(key, word, node_offset_);
      }
    } else if (GoToIndex(word, true)) {
      ScanChain(key, word, 0);
    }
    // A read in place that faulted read zeros from there on: what the walk
    // found there is none of the block's. A file cut under the reader's
    // mapping is damage; a page its disk could not read is a read error
    // (Damage tells them apart).
    if (!own && (b->Index.Faulted() || b->Chunks.Faulted() || b->Sums.Faulted())) {
      Damage(b, {"Find : a block file was cut while it was read", "           IndexLen       : " + Num(b->Index.End()),
                 "           ChunkLen       : " + Num(b->Chunks.End())});
      if (i < readers_.size()) readers_[i].reset();
      continue;
    }
    if (!own && SizeLimited() && i < readers_.size()) readers_[i].reset();
  }
  blk_ = nullptr;
  found_ = nullptr;
  if (debug_on_) Debug("Find : Word=" + Masked(word) + ". Count=" + std::to_string(list->Count()));
  return 1;
}

bool QXDataServerImpl::ScanChain(uint16_t key, std::string_view word, uint32_t n) {
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, chunk_size_, h)) {
      ChunkDamage(chunk_offset_);
      return false;
    }
    const uint32_t head = chunk_offset_;
    const uint32_t next = h.Next;
    std::string_view w = h.Word;
    if (n > 0 && w.size() > n) w = w.substr(0, n);
    if (KeyMatches(h.Key, key) && w == word && !ReadPostings()) return false;
    if (next == 0) return true;
    if (next <= head) {
      // Chunks are only appended and chains keep their order: links go
      // forward, which also rules out a cycle.
      ChunkDamage(next);
      return false;
    }
    if (!GetChunk(next)) return false;
  }
}

bool QXDataServerImpl::ReadPostings() {
  HeadChunk h;
  if (!DecodeHeadChunk(cur_chunk_, chunk_size_, h)) {
    ChunkDamage(chunk_offset_);
    return false;
  }
  const uint32_t link_at = ChunkLinkOffset(chunk_size_);
  uint32_t at = chunk_offset_;
  uint32_t s = h.Postings;
  for (;;) {
    for (; s + 4 <= link_at; s += 4) {
      const uint32_t v = DecodeFixed32(cur_chunk_ + s);
      if (v == 0) return true;
      // The first posting met for a document wins.
      if (seen_ids_->Insert(v & kIdMask)) found_->Add(v);
    }
    const uint32_t link = DecodeFixed32(cur_chunk_ + link_at);
    if (link == 0) return true;
    if (link <= at) {
      ChunkDamage(link);
      return false;
    }
    if (!GetChunk(link)) return false;
    at = link;
    s = 0;
  }
}

void QXDataServerImpl::ScanSubtree(uint16_t key, std::string_view word, uint32_t node) {
  // Depth first with an explicit stack; each node is visited once (a node
  // reached twice, a backward link or a path deeper than any word is damage).
  subtree_.clear();
  seen_nodes_->Reset();
  auto push = [&](uint32_t offset) {
    if (!GetIndexBlock(offset)) return false;
    seen_nodes_->Insert(offset);
    subtree_.emplace_back();
    SubtreeFrame& f = subtree_.back();
    f.node = offset;
    f.next = 1;  // entry 0 never holds a word byte
    for (uint32_t e = 0; e < kNodeEntries; ++e) f.entries[e] = DecodeNodeEntry(cur_node_, e);
    return true;
  };
  if (!push(node)) return;
  while (!subtree_.empty() && !walk_stopped_) {
    SubtreeFrame& f = subtree_.back();
    if (f.next >= kNodeEntries) {
      subtree_.pop_back();
      continue;
    }
    const int32_t v = f.entries[f.next++];
    if (v == 0) continue;
    if (v > 0) {
      if (GetChunk(static_cast<uint32_t>(v))) ScanChain(key, word, static_cast<uint32_t>(word.size()));
      continue;
    }
    const int64_t child = -static_cast<int64_t>(v);
    if (child <= f.node || child < kFirstChildNode || subtree_.size() >= kMaxDepth ||
        !seen_nodes_->Insert(static_cast<uint32_t>(child))) {
      NodeDamage(static_cast<uint32_t>(child), "ScanSubtree : bad node link");
      return;
    }
    if (!push(static_cast<uint32_t>(child))) return;
  }
}

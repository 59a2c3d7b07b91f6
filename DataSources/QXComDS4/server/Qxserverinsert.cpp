// The word index server's INSERT: a document's indexed fields are cut into
// words, each word weighed and added to its chain of head chunks with the
// document's posting; a chain longer than CircuitLen is split under a new
// node. The rule it keeps: a posting already in the last chunk of its word
// is not added again, and a word whose chunk or node would pass the 2 GiB
// limit is refused whole; once the block refuses (damage, a failed write,
// the limit) every later INSERT answers that status.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "DataSources/QXComDS4/server/Qxserverimpl.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Qxzonestatus.h"

using namespace qxserver;

// ---------------------------------------------------------------------------
// INSERT

int QXDataServerImpl::Insert(QXDataSet* set) {
  QXSubjectArea* sa = set->SubjectArea;
  if (!sa || !sa->WordBreaker) return 0;
  if (zone_folder_.empty()) return QR_NOT_OPEN;
  if (reload_blocks_) {
    ReadBlockList();
    reload_blocks_ = false;
  }
  // Why no block takes words: a block that could not be made for want of
  // space is no damage; a block found damaged, or whose files cannot be
  // read, says so (the run then rebuilds the zone, or stops).
  const auto refusal = [&] {
    if (IsWriteFailure(refused_)) return refused_;
    return Status == kStatusDamaged || Status == kStatusReadFailed ? Status : 0;
  };
  if (!index_mode_) {
    index_mode_ = true;
    if (OpenForWrite() == 0) return refusal();
  } else if (!indexing_open_) {
    return refusal();
  }
  const QXRecString* idd = FieldNamed(set->Params, "IDD");
  if (!idd) return QR_NEEDS_IDD;
  // A block that met damage or its size limit takes nothing more.
  if (refused_) return refused_;
  const uint32_t id = static_cast<uint32_t>(idd->AsInteger());
  int r = 1;
  if (set->RData) r = IndexData(set->RData, id, sa->WordBreaker.get());
  if (r == QR_OK) r = IndexData(set->Params, id, sa->WordBreaker.get());
  return r;
}

int QXDataServerImpl::IndexData(QXRecBlock* block, uint32_t id, QXWordsAdapter* breaker) {
  if (debug_on_) Debug("IndexData");
  if (!block || !breaker) return block ? 0 : 1;
  if (SizeLimited() && open_ && open_->Chunks.End() + chunk_size_ >= max_chunk_cache_size_) {
    CloseBlock();
    if (AddBlock() != 1) {
      indexing_open_ = false;
      if (IsWriteFailure(refused_)) return refused_;
      SetStatus(kServerNoBlock, "QXDataServerImpl: Can't add BaseBlock !");
      return 0;
    }
  }
  if (!open_) return 0;
  if (refused_) return refused_;
  for (QXRecString* f : *block) {
    if (!(f->Flags & RF_INDEX)) continue;
    const uint16_t key = MakeKey(f->IID, f->RID);
    breaker->SetBuffer(f->Value.data(), static_cast<int>(std::min<size_t>(f->Value.size(), INT_MAX)));
    raw_.Clear();
    while (breaker->NextWord(f->Flags) > 0) {
      const std::string_view w = breaker->Word();
      if (!w.empty()) raw_.Add(w);
    }
    // Each distinct word is reduced once; the counts add up under the
    // reduced form.
    table_.Clear();
    for (uint32_t i = 0; i < raw_.Distinct(); ++i) {
      const std::string reduced = breaker->ReduceWord(raw_.Unsorted(i));
      if (reduced.empty()) continue;
      // The index keeps SizeWordDef bytes of a word (of a whole value too).
      table_.Add(std::string_view(reduced).substr(0, size_word_), raw_.UnsortedCount(i));
    }
    if (table_.Total() == 0) continue;
    table_.Sort();
    QXFieldWeights(table_, weight_params_, weights_);
    const uint32_t n = table_.Distinct();
    hashes_.resize(n);
    for (uint32_t i = 0; i < n; ++i) hashes_[i] = QXHeadIndex::Hash(table_.Word(i), key);
    // Known words cost a few memory reads each (their slot, head and last
    // chunk): asked for some words ahead, they arrive while earlier words
    // are stored.
    constexpr uint32_t kAhead = 12;
    for (uint32_t i = 0; i < n; ++i) {
      if (i + kAhead < n) PrefetchWord(hashes_[i + kAhead], 0);
      if (i + kAhead / 2 < n) PrefetchWord(hashes_[i + kAhead / 2], 1);
      if (i + kAhead / 4 < n) PrefetchWord(hashes_[i + kAhead / 4], 2);
      AddWordHashed(key, table_.Word(i), MakePosting(weights_[i], id), hashes_[i]);
      if (refused_) return refused_;
    }
  }
  return 1;
}

void QXDataServerImpl::PrefetchWord(uint32_t hash, int stage) {
  // Stage 0: the word's slot; 1: its head; 2: its last continuation.
  if (stage == 0) {
    heads_.Prefetch(hash);
    return;
  }
  const uint32_t head = heads_.Peek(hash);
  if (!head || !open_) return;
  const char* h = open_->Chunks.Peek(head);
  if (!h) return;
  if (stage == 1) {
    __builtin_prefetch(h);
    return;
  }
  const uint32_t last = DecodeFixed32(h + kHeadLast);
  if (const char* c = last ? open_->Chunks.Peek(last) : nullptr) __builtin_prefetch(c);
}

int QXDataServerImpl::AddWord(uint16_t key, std::string_view word, uint32_t posting) {
  // A word ends at a zero byte (entry 0 of a node is no word's).
  word = word.substr(0, std::min<size_t>(size_word_, word.find('\0')));
  return AddWordHashed(key, word, posting, QXHeadIndex::Hash(word, key));
}

int QXDataServerImpl::AddWordHashed(uint16_t key, std::string_view word, uint32_t posting, uint32_t hash) {
  if (debug_on_) Debug("AddWord : " + Masked(word));
  blk_ = open_.get();
  if (!blk_ || refused_ || word.empty()) return 0;
  // A word adds at most one chunk and one node: refuse it whole before a
  // file would pass what a signed 32-bit offset can address.
  if (blk_->Chunks.End() + chunk_size_ > kFileLimit || blk_->Index.End() + kNodeSize > kFileLimit) {
    refused_ = kServerNoBlock;
    SetStatus(kServerNoBlock, "QXDataServerImpl: a block file has reached its limit of 2 GiB !");
    return 0;
  }
  // A word met before in this block goes straight to its head.
  const uint32_t known = heads_.Find(hash, [&](uint32_t offset) {
    HeadChunk h;
    return GetChunk(offset) && DecodeHeadChunk(cur_chunk_, chunk_size_, h) && h.Key == key && h.Word == word;
  });
  if (refused_) return 0;
  if (known) {
    AddFileID(posting);
    return 0;
  }
  if (GoToIndex(word, true)) {
    if (FindWordInChain(key, word)) {
      heads_.Learn(hash, chunk_offset_);
      AddFileID(posting);
      return 0;
    }
    if (refused_) return 0;
    const uint32_t offset = AddWordChunk(key, word, posting);
    if (!offset) return 0;
    heads_.Learn(hash, offset);
    if (chain_pos_ > circuit_len_ && depth_ < word.size()) Reindex(word);
    return 1;
  }
  if (refused_) return 0;
  const uint32_t offset = CreateChunk(key, &word, posting);
  if (!offset) return 0;
  heads_.Learn(hash, offset);
  const uint32_t entry = depth_ < word.size() ? static_cast<unsigned char>(word[depth_]) : kEndEntry;
  PostIndex(entry * 4, static_cast<int32_t>(offset));
  return 1;
}

bool QXDataServerImpl::FindWordInChain(uint16_t key, std::string_view word) {
  chain_pos_ = 1;
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, chunk_size_, h)) {
      ChunkDamage(chunk_offset_);
      return false;
    }
    if (h.Word == word && KeyMatches(h.Key, key)) return true;
    if (h.Next == 0) return false;
    if (h.Next <= chunk_offset_) {
      ChunkDamage(h.Next);
      return false;
    }
    if (!GetChunk(h.Next)) return false;
    ++chain_pos_;
  }
}

uint32_t QXDataServerImpl::AddWordChunk(uint16_t key, std::string_view word, uint32_t posting) {
  if (debug_on_) Debug("AddWordChunk : " + Masked(word));
  // The chain's last head links to where the new head is made.
  assert(blk_->Chunks.End() > chunk_offset_);
  EncodeFixed32(cur_chunk_ + kHeadNext, static_cast<uint32_t>(blk_->Chunks.End()));
  if (!PostChunk()) return 0;
  return CreateChunk(key, &word, posting);
}

uint32_t QXDataServerImpl::CreateChunk(uint16_t key, const std::string_view* word, uint32_t posting) {
  if (debug_on_) Debug("CreateChunk : " + (word ? Masked(*word) : std::string()));
  if (!MarkChanged()) return 0;
  char* p = blk_->Chunks.Append();
  if (!p) {
    AppendFailed(blk_->Chunks, "CNK");
    return 0;
  }
  if (word) EncodeHeadChunk(p, chunk_size_, key, *word, posting);
  else EncodeContinuationChunk(p, chunk_size_, posting);
  if (!blk_->Chunks.Write()) {
    WriteFailed("CNK");
    return 0;
  }
  if (!PutChunkSum(blk_)) return 0;
  cur_chunk_ = p;
  chunk_offset_ = blk_->Chunks.Offset();
  assert(chunk_offset_ >= kHeaderSize);
  return chunk_offset_;
}

bool QXDataServerImpl::AddFileID(uint32_t posting) {
  if (debug_on_) Debug("AddFileID " + std::to_string(static_cast<int32_t>(posting)));
  const uint32_t head = chunk_offset_;
  const uint32_t link_at = ChunkLinkOffset(chunk_size_);
  HeadChunk h;
  if (!DecodeHeadChunk(cur_chunk_, chunk_size_, h)) {
    ChunkDamage(head);
    return false;
  }
  // The head's first and last continuation are both set or both clear.
  const uint32_t first = DecodeFixed32(cur_chunk_ + link_at);
  if ((first == 0) != (h.Last == 0) || (h.Last && (h.Last <= head || first > h.Last))) {
    ChunkDamage(h.Last ? h.Last : first);
    return false;
  }
  uint32_t s = h.Postings;
  if (h.Last) {
    if (!GetChunk(h.Last)) return false;
    if (DecodeFixed32(cur_chunk_ + link_at) != 0) {  // the last one links nowhere
      ChunkDamage(h.Last);
      return false;
    }
    s = 0;
  }
  // Only the last chunk is searched for the same posting.
  for (; s + 4 <= link_at; s += 4) {
    const uint32_t v = DecodeFixed32(cur_chunk_ + s);
    if (v == posting) return true;
    if (v == 0) {
      EncodeFixed32(cur_chunk_ + s, posting);
      return PostChunk();
    }
  }
  const uint32_t c = AddFileChunk(posting);
  if (!c || !GetChunk(head)) return false;
  assert(c > head && c > h.Last);  // continuations lie after their head and each other
  EncodeFixed32(cur_chunk_ + kHeadLast, c);
  return PostChunk();
}

uint32_t QXDataServerImpl::AddFileChunk(uint32_t posting) {
  if (debug_on_) Debug("AddFileChunk");
  assert(blk_->Chunks.End() > chunk_offset_);
  EncodeFixed32(cur_chunk_ + ChunkLinkOffset(chunk_size_), static_cast<uint32_t>(blk_->Chunks.End()));
  if (!PostChunk()) return 0;
  return CreateChunk(0, nullptr, posting);
}

uint32_t QXDataServerImpl::CollectChain() {
  chain_offsets_.clear();
  chain_words_.clear();
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, chunk_size_, h)) {
      ChunkDamage(chunk_offset_);
      return 0;
    }
    chain_offsets_.push_back(chunk_offset_);
    chain_words_.emplace_back(h.Word);
    if (h.Next == 0) break;
    if (h.Next <= chunk_offset_) {
      ChunkDamage(h.Next);
      return 0;
    }
    if (!GetChunk(h.Next)) return 0;
  }
  return static_cast<uint32_t>(chain_offsets_.size());
}

void QXDataServerImpl::Reindex(std::string_view word) {
  if (!GoToIndex(word, true)) return;
  const uint32_t d = depth_;
  if (debug_on_)
    Debug("Reindex : Word=" + Masked(word) + ". IndexOffs=" + Num(node_offset_) + ". CharNum=" + Num(d));
  if (d >= word.size()) return;
  const uint32_t node = node_offset_;
  const uint32_t n = CollectChain();
  if (n == 0) return;  // a chain not read whole is left as it is
  if (!GetIndexBlock(node)) return;
  // The chain's entry now leads to a new node below this one.
  if (!PostIndex(static_cast<unsigned char>(word[d]) * 4u, -static_cast<int32_t>(blk_->Index.End()))) return;
  if (!AddIndex()) return;
  depth_ = d + 1;
  // Regroup by the byte after this node (32 for words that end here); each
  // sub-chain keeps its chunks' former order.
  int32_t first[kNodeEntries], last[kNodeEntries];
  std::fill(std::begin(first), std::end(first), -1);
  for (uint32_t i = 0; i < n; ++i) {
    const std::string& w = chain_words_[i];
    const uint32_t g = d + 1 < w.size() ? static_cast<unsigned char>(w[d + 1]) : kEndEntry;
    if (first[g] < 0) first[g] = static_cast<int32_t>(i);
    else if (!SetNextChunk(chain_offsets_[static_cast<size_t>(last[g])], chain_offsets_[i])) return;
    last[g] = static_cast<int32_t>(i);
  }
  for (uint32_t g = 0; g < kNodeEntries; ++g)
    if (first[g] >= 0 && !SetNextChunk(chain_offsets_[static_cast<size_t>(last[g])], 0)) return;
  const uint32_t m = node_offset_;
  for (uint32_t g = 0; g < kNodeEntries; ++g) {
    if (first[g] < 0) continue;
    if (debug_on_)
      Debug("Reindex : for word=" + Masked(word) + ". IndexOffs=" + Num(m) + ". CharOffset=" + Num(g * 4) +
            ". Chunk=" + Num(chain_offsets_[static_cast<size_t>(first[g])]));
    EncodeNodeEntry(cur_node_, g, static_cast<int32_t>(chain_offsets_[static_cast<size_t>(first[g])]));
  }
  PostIndex(0, 0);
}

#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <new>
#include <thread>

#include "DataSources/QXComDS4/server/Qxserverformat.h"
#include "core/Qxfiles.h"
#include "core/Qxlog.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxwords.h"
#include "core/Qxzonestatus.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/path.h"

using namespace qxserver;
using plat::fileio::IoStatus;

namespace {

// A descent or subtree walk deeper than this is damage: a node is never
// made below the longest word (300 bytes).
constexpr uint32_t kMaxDepth = kMaxWordChars + 20;
// The error list keeps this many lines at most.
constexpr size_t kMaxErrorLines = 10000;

std::string Num(uint64_t v) { return std::to_string(v); }

// Debug lines never carry an indexed word in the clear: its length and a
// short hash tell lines about one word apart.
std::string Masked(std::string_view w) {
  uint32_t h = 2166136261u;
  for (unsigned char c : w) h = (h ^ c) * 16777619u;
  char buf[48];
  std::snprintf(buf, sizeof buf, "<%zu bytes #%08X>", w.size(), h);
  return buf;
}

const QXRecString* FieldNamed(const QXRecBlock* block, std::string_view name) {
  if (!block) return nullptr;
  for (const QXRecString* f : *block)
    if (f->Name == name) return f;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Internal types

struct QXDataServerImpl::Block {
  std::string Base;
  QXBlockFile Index;
  QXBlockFile Chunks;
  char Header[kHeaderSize] = {};
  bool Writable = false;
  bool Marked = false;   // our mark "being written" is on disk
  bool InFlux = false;   // another connection is writing it now
  bool Damaged = false;
};

// A set of 32-bit values for one lookup; starting a new lookup clears
// nothing (stamps).
class QXDataServerImpl::IdSet {
 public:
  void Reset() {
    count_ = 0;
    if (++stamp_ == 0) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 1;
    }
  }
  // True when v was not in the set.
  bool Insert(uint32_t v) {
    if ((count_ + 1) * 2 > keys_.size()) Grow();
    const size_t mask = keys_.size() - 1;
    size_t s = (v * 2654435761u) & mask;
    while (stamps_[s] == stamp_) {
      if (keys_[s] == v) return false;
      s = (s + 1) & mask;
    }
    keys_[s] = v;
    stamps_[s] = stamp_;
    ++count_;
    return true;
  }

 private:
  void Grow() {
    std::vector<uint32_t> old_keys, old_stamps;
    old_keys.swap(keys_);
    old_stamps.swap(stamps_);
    const size_t size = old_keys.empty() ? 1024 : old_keys.size() * 2;
    keys_.assign(size, 0);
    stamps_.assign(size, 0);
    if (stamp_ == 0) stamp_ = 1;
    const uint32_t stamp = stamp_;
    count_ = 0;
    for (size_t i = 0; i < old_keys.size(); ++i)
      if (old_stamps[i] == stamp) Insert(old_keys[i]);
  }
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> stamps_;
  uint32_t stamp_ = 1;
  size_t count_ = 0;
};

struct QXDataServerImpl::SubtreeFrame {
  uint32_t node;
  uint32_t next;
  int32_t entries[kNodeEntries];
};

// ---------------------------------------------------------------------------
// Object

QXDataServerImpl::QXDataServerImpl()
    : QXObject("QXDataServer46", DS_PERSISTENT), seen_ids_(new IdSet), seen_nodes_(new IdSet) {}

QXDataServerImpl::~QXDataServerImpl() {
  try {
    if (journal_.Active()) DiscardBlocks();
    if (open_) CloseBlock();
    SaveErrors();
  } catch (...) {
  }
}

plat::com::HRESULT QXDataServerImpl::QueryInterface(const plat::com::GUID& iid, void** out) {
  if (!out) return plat::com::E_POINTER;
  if (iid == plat::com::IID_IUnknown || iid == IID_IQXDataSource) {
    *out = static_cast<IQXDataSource*>(this);
    AddRef();
    return plat::com::S_OK;
  }
  *out = nullptr;
  return plat::com::E_NOINTERFACE;
}

std::string QXDataServerImpl::DebugLogPath() { return GetTempFolder() + "QXDataServer.log"; }

void QXDataServerImpl::AppendAppLog(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\r') c = ' ';
    else if (c == '\n') c = ';';
  }
  QXLog(DebugLogPath(), QXLog::kTimeStamped).Write(line);
}

void QXDataServerImpl::Debug(const std::string& text) {
  if (DebugOn) AppendAppLog("QXDataServer: " + text);
}

// ---------------------------------------------------------------------------
// Connection

int32_t QXDataServerImpl::Connect(const char* params) {
  try {
    if (journal_.Active()) DiscardBlocks();
    if (open_) CloseBlock();
    readers_.clear();
    SaveErrors();  // of an earlier connection that was not ended
    Status = 1;
    IndexMode = false;
    IndexingOpen = false;
    refused_ = 0;
    chain_offsets_.clear();
    chain_words_.clear();
    BlockList.clear();
    reported_.clear();
    ZoneFolder.clear();
    Alias.clear();

    std::string text = params ? params : "";
    while (!text.empty()) {
      std::string line = CutToken(text, "\n");
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (name == "Vendor") Vendor = value;
      else if (name == "Name") Product = value;
      else if (name == "Version") Version = value;
      else if (name == "Alias") Alias = value;
    }
    // The zone folder is the alias's folder; an alias without one (the
    // kernel's own connection) leaves the server without zone and blocks.
    if (!Alias.empty() && Alias.find('/') != std::string::npos) ZoneFolder = plat::path::Parent(Alias);
    if (ZoneFolder.empty()) return 1;

    RegistryKey = "SOFTWARE\\" + Vendor + "\\" + Product + "\\" + Version + "\\" + kServerParamsKey;
    ReadParameters();
    IniReadList(Alias, kServerSection, BlockList);
    reload_blocks_ = false;
    journal_.Setup(ZoneFolder, kServerJournal);
    return 1;
  } catch (const std::exception&) {
    return 1;  // Connect never fails; commands then find no zone.
  }
}

void QXDataServerImpl::ReadParameters() {
  // A missing key means the installation's defaults, like a missing value.
  const plat::reg::Result open = plat::reg::OpenKey(kHKLM, RegistryKey);
  const bool have = open == plat::reg::Result::Ok;
  if (open == plat::reg::Result::AccessDenied) RegReadInt(kHKLM, RegistryKey, "SizeWordDef");  // its box
  auto read = [&](const char* name) { return have ? RegReadInt(kHKLM, RegistryKey, name) : 0; };
  int sizeWord = read("SizeWordDef");
  int chunk = read("ChunkSize");
  int circuit = read("CircuitLen");
  int indexCache = read("IndexCacheSize");
  int chunkCache = read("ChunkCacheSize");
  int maxChunkCache = read("MaxChunkCacheSize");
  ServerFlags = static_cast<uint32_t>(read("Flags"));
  Weights.Kut = static_cast<uint32_t>(read("Kut"));
  Weights.Ktc = static_cast<uint32_t>(read("Ktc"));
  Weights.MinWeight = static_cast<uint32_t>(read("MinWeight"));
  if (Weights.Kut == 0) Weights.Kut = 1;
  if (Weights.Ktc == 0) Weights.Ktc = 1;
  if (Weights.MinWeight == 0) Weights.MinWeight = 1;
  const QXServerParams def;
  if (sizeWord <= 0) sizeWord = def.SizeWordDef;
  if (chunk <= 0) chunk = def.ChunkSize;
  if (circuit <= 0) circuit = def.CircuitLen;
  if (indexCache <= 0) indexCache = def.IndexCacheSize;
  if (chunkCache <= 0) chunkCache = def.ChunkCacheSize;
  if (maxChunkCache <= 0) maxChunkCache = def.MaxChunkCacheSize;
  DebugOn = read("DebugFlag") != 0;
  if (DebugOn) unlink(DebugLogPath().c_str());
  ErrorList.clear();
  SetParams(sizeWord, chunk, circuit, indexCache, chunkCache, maxChunkCache);
}

void QXDataServerImpl::SetParams(int sizeWordDef, int chunkSize, int circuitLen, int indexCacheSize,
                                 int chunkCacheSize, int maxChunkCacheSize) {
  if (DebugOn)
    Debug("SetParams : SZ_WORD=" + std::to_string(sizeWordDef) + " SZ_BCHUNK=" + std::to_string(chunkSize) +
          " MAX_CIRCUIT_LEN=" + std::to_string(circuitLen) + " CacheIndexSize=" + std::to_string(indexCacheSize));
  // Words are cut to SizeWordDef bytes, which the word buffer bounds; a head
  // chunk must hold the longest word, one posting and its links, so the
  // chunk grows to fit the word length rather than words overrunning it.
  SizeWordDef = static_cast<uint32_t>(std::clamp(sizeWordDef, 1, kMaxWordChars));
  uint32_t cs = static_cast<uint32_t>(std::max(chunkSize, static_cast<int>(kMinChunkSize)));
  cs = std::max(cs, ChunkSizeFor(SizeWordDef));
  ChunkSize = std::min(cs, kMaxChunkSize);
  IdsPerChunk = ContinuationSlots(ChunkSize);
  CircuitLen = static_cast<uint32_t>(std::max(circuitLen, 1));
  IndexCacheSize = static_cast<uint64_t>(std::max(indexCacheSize, 0));
  ChunkCacheSize = static_cast<uint64_t>(std::max(chunkCacheSize, 0));
  // A new block must not count as full at once.
  MaxChunkCacheSize = std::max<uint64_t>(static_cast<uint64_t>(std::max(maxChunkCacheSize, 0)),
                                         kHeaderSize + 2ull * ChunkSize);
}

int32_t QXDataServerImpl::Disconnect() {
  try {
    // A transaction nobody committed is undone, never closed half-way.
    if (journal_.Active()) DiscardBlocks();
    if (open_) CloseBlock();
    readers_.clear();
    IndexingOpen = false;
    chain_offsets_.clear();
    chain_words_.clear();
    BlockList.clear();
    SaveErrors();
  } catch (const std::exception&) {
  }
  return 1;
}

void QXDataServerImpl::SaveErrors() {
  if (ErrorList.empty()) return;
  if (!ZoneFolder.empty()) {
    std::string text;
    for (const std::string& l : ErrorList) text += l + "\r\n";
    plat::fileio::WriteFileAtomic(plat::path::Join(ZoneFolder, kServerErrorsLog), text, 0600);
  }
  ErrorList.clear();
}

int32_t QXDataServerImpl::GetFlags() { return DS_PERSISTENT | (IndexMode ? DS_CACHED : 0) | DS_COMPLETE; }

int32_t QXDataServerImpl::Fetch(QXDataSet* set, int32_t) {
  if (set) set->Flags = GetFlags();
  return 1;
}

int32_t QXDataServerImpl::ReleaseData(QXDataSet* set) {
  if (!set) return 1;
  delete set->RData;
  set->RData = nullptr;
  delete set->IDs;
  set->IDs = nullptr;
  return 1;
}

int32_t QXDataServerImpl::Execute(QXDataSet* set) {
  if (!set) return 0;
  try {
    switch (set->Command) {
      case CMD_INFO:
        return Info(set);
      case CMD_SELECT:
        return Select(set);
      case CMD_INSERT:
        return Insert(set);
      case CMD_UPDATE:
        return set->Table == "tbJournal" ? JournalCommand(set) : 0;
      default:
        return 0;
    }
  } catch (const std::exception& e) {
    // Half a change may be in the block: it takes no more.
    if (open_ && !refused_) {
      Damage({"Execute : " + std::string(e.what())});
    }
    blk_ = nullptr;
    found_ = nullptr;
    return 0;
  }
}

int QXDataServerImpl::Info(QXDataSet* set) {
  set->FieldCount = 2;
  if (set->Name.empty()) {
    set->Flags = DS_PERSISTENT;
    auto* b = new QXRecBlock("Name,Type");
    b->AddFieldInfo("tbIndex", CMD_SELECT | CMD_INSERT);
    b->AddFieldInfo("tbJournal", CMD_UPDATE);
    set->RData = b;
  } else if (set->Name == "tbIndex") {
    auto* b = new QXRecBlock("Name,Type");
    b->AddFieldInfo("Index", FIELD_STRING);
    b->AddFieldInfo("Rec", FIELD_STRING);
    b->AddFieldInfo("Sign", FIELD_STRING);
    b->AddFieldInfo("IDD", FIELD_INT);
    set->RData = b;
  }
  set->Flags |= DS_COMPLETE;
  return 1;
}

// ---------------------------------------------------------------------------
// SELECT

int QXDataServerImpl::Select(QXDataSet* set) {
  QXSubjectArea* sa = set->SubjectArea;
  if (!sa || !sa->WordBreaker) return 0;
  if (!FieldNamed(set->Params, "IDD")) return QR_NEEDS_IDD;
  if (ZoneFolder.empty()) return QR_NOT_OPEN;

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
  if (text.empty()) return QR_NEEDS_IDD;
  if (reload_blocks_) {
    IniReadList(Alias, kServerSection, BlockList);
    reload_blocks_ = false;
  }
  // The breaker's own word limit stays as the dictionary sets it (document
  // signs are cut to it); the index keeps SizeWordDef bytes of a word, on
  // both sides alike.
  bool prefix = false;
  std::string word = sa->WordBreaker->NormalizeWord(text, prefix);
  if (word.size() > SizeWordDef) word.resize(SizeWordDef);
  if (word.empty()) return QR_WORD_NOT_FOUND;
  if (!set->IDs) set->IDs = new TIDList();
  call_damage_ = false;
  const uint16_t key = MakeKey(static_cast<uint32_t>(iid), static_cast<uint32_t>(rid));
  Find(key, word, prefix, set->IDs);
  // A prefix also names the words stored cut shorter than it (APPLES as
  // APPL for APPLE*): those few forms are looked up whole.
  if (prefix)
    for (const std::string& stem : sa->WordBreaker->PrefixStems(word)) Find(key, stem, false, set->IDs);
  set->FieldCount = 0;
  set->Flags |= DS_COMPLETE;
  return call_damage_ ? kStatusDamaged : 1;
}

int QXDataServerImpl::Find(uint16_t key, std::string_view word, bool prefix, TIDList* list) {
  if (!list || word.empty()) return 1;
  found_ = list;
  seen_ids_->Reset();
  for (uint32_t e : list->Entries()) seen_ids_->Insert(e & kIdMask);
  for (size_t i = 0; i < BlockList.size(); ++i) {
    // Every block is searched in list order; the block this connection
    // writes is searched through its caches.
    const bool own = open_ && open_->Base == BlockList[i];
    Block* b = own ? open_.get() : Reader(i);
    if (!b) continue;
    blk_ = b;
    walk_stopped_ = false;
    if (prefix) {
      if (GoToIndex(word, false)) {
        if (Depth < word.size()) ScanChain(key, word, static_cast<uint32_t>(word.size()));
        else ScanSubtree(key, word, CurNodeOffset);
      }
    } else if (GoToIndex(word, true)) {
      ScanChain(key, word, 0);
    }
    if (!own && (ServerFlags & 1) && i < readers_.size()) readers_[i].reset();
  }
  blk_ = nullptr;
  found_ = nullptr;
  if (DebugOn) Debug("Find : Word=" + Masked(word) + ". Count=" + std::to_string(list->Count()));
  return 1;
}

bool QXDataServerImpl::GoToIndex(std::string_view word, bool exact) {
  if (DebugOn) Debug("GoToIndex : Word=" + Masked(word) + ". Expand = " + (exact ? "1" : "0"));
  Depth = 0;
  if (word.empty() || !blk_) return false;
  uint32_t next = RootNodeOffset(static_cast<unsigned char>(word[0]));
  for (;;) {
    if (!GetIndexBlock(next)) return false;
    if (++Depth > kMaxDepth) {
      NodeDamage(next, "GoToIndex : too deep a descent");
      return false;
    }
    uint32_t e;
    if (Depth >= word.size()) {
      if (!exact) return true;
      e = kEndEntry;
    } else {
      e = static_cast<unsigned char>(word[Depth]);
    }
    const int32_t v = DecodeNodeEntry(cur_node_, e);
    if (v == 0) return false;
    if (v < 0) {
      // Nodes are only appended, so a child always lies after its parent.
      const int64_t child = -static_cast<int64_t>(v);
      if (child <= CurNodeOffset || child < kFirstChildNode) {
        NodeDamage(static_cast<uint32_t>(child), "GoToIndex : bad node link");
        return false;
      }
      next = static_cast<uint32_t>(child);
      continue;
    }
    return GetChunk(static_cast<uint32_t>(v));
  }
}

bool QXDataServerImpl::ScanChain(uint16_t key, std::string_view word, uint32_t n) {
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, ChunkSize, h)) {
      ChunkDamage(CurChunkOffset);
      return false;
    }
    const uint32_t head = CurChunkOffset;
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
  if (!DecodeHeadChunk(cur_chunk_, ChunkSize, h)) {
    ChunkDamage(CurChunkOffset);
    return false;
  }
  const uint32_t link_at = ChunkLinkOffset(ChunkSize);
  uint32_t at = CurChunkOffset;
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

// ---------------------------------------------------------------------------
// Nodes and chunks

bool QXDataServerImpl::GetIndexBlock(uint32_t offset) {
  if (!blk_->Index.Read(offset)) {
    // A page the cache had to write out first may have failed to go.
    if (blk_->Index.LastError()) WriteFailed("IND");
    else NodeDamage(offset, nullptr);
    return false;
  }
  cur_node_ = blk_->Index.Data();
  CurNodeOffset = offset;
  return true;
}

bool QXDataServerImpl::PostIndex(uint32_t entryByteOffset, int32_t value) {
  if (value != 0) {
    if (DebugOn)
      Debug("PostIndex : IndexBlock=" + Num(CurNodeOffset) + ", CharIndex=" + Num(entryByteOffset) +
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
    WriteFailed("IND");
    return 0;
  }
  cur_node_ = p;
  CurNodeOffset = blk_->Index.Offset();
  if (DebugOn) Debug("AddIndex " + Num(CurNodeOffset));
  return CurNodeOffset;
}

bool QXDataServerImpl::GetChunk(uint32_t offset) {
  if (!blk_->Chunks.Read(offset)) {
    if (blk_->Chunks.LastError()) WriteFailed("CNK");
    else ChunkDamage(offset);
    return false;
  }
  cur_chunk_ = blk_->Chunks.Data();
  CurChunkOffset = offset;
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
  if (st == IoStatus::Ok) st = b->Chunks.Open(base + ".CNK", mode, ChunkSize);
  if (st != IoStatus::Ok) {
    if (DebugOn) Debug("OpenFiles FAILED : " + base);
    // A listed block whose files are gone cannot be searched or written.
    if (st == IoStatus::NotFound) Damage(b.get(), {"OpenBlock : block files missing"});
    return nullptr;
  }
  if (DebugOn) Debug(write ? "Open files for indexing." : "Open files for searching.");
  if (write) {
    // One writer per block. Readers hold their shared lock only for a
    // moment, so a few tries get past them.
    bool locked = false;
    for (int i = 0; i < 50 && !(locked = b->Index.File().TryLock(plat::RandomFile::LockKind::Exclusive)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!locked) {
      if (DebugOn) Debug("OpenBlock : block is written by another connection : " + base);
      return nullptr;
    }
  }
  if (!CheckBlock(*b, true)) return nullptr;
  if (!write) {
    b->Index.MapForReading();
    b->Chunks.MapForReading();
  } else if (plat::path::Parent(base) == ZoneFolder) {
    const std::string name = plat::path::FileName(base);
    b->Index.SetJournal(&journal_, journal_.Slot(name + ".IND"));
    b->Chunks.SetJournal(&journal_, journal_.Slot(name + ".CNK"));
  } else if (journal_.Active()) {
    // Only the zone folder's files can be journaled.
    Damage(b.get(), {"OpenBlock : block lies outside the zone folder"});
    return nullptr;
  }
  return b;
}

bool QXDataServerImpl::CheckBlock(Block& b, bool fresh) {
  b.InFlux = false;
  if (b.Index.File().ReadAt(0, b.Header, kHeaderSize) != kHeaderSize) {
    Damage(&b, {"OpenBlock : index header missing"});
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
      (ce - kHeaderSize) % ChunkSize != 0 || ce > kFileLimit) {
    Damage(&b, {"OpenBlock : bad file sizes", "           IndexLen       : " + Num(ie),
                "           ChunkLen       : " + Num(ce), "           ChunkSize      : " + Num(ChunkSize)});
    return false;
  }
  if (fresh && DebugOn) Debug("OpenBlock : " + b.Base);
  return true;
}

QXDataServerImpl::Block* QXDataServerImpl::Reader(size_t i) {
  if (readers_.size() < BlockList.size()) readers_.resize(BlockList.size());
  std::unique_ptr<Block>& r = readers_[i];
  if (r && r->Base != BlockList[i]) r.reset();
  if (r) {
    // Kept open: take what writers have added since.
    if (!r->Index.RefreshEnd() || !r->Chunks.RefreshEnd() || !CheckBlock(*r, false)) {
      r.reset();
      return nullptr;
    }
    return r.get();
  }
  r = OpenBlockFiles(BlockList[i], false);
  return r.get();
}

bool QXDataServerImpl::CreateBlock(const std::string& base) {
  // Both files start over as new files, also where an older file of that
  // name is left (whoever still has that one open keeps it as it was).
  plat::RandomFile ind, cnk;
  if (journal_.Active()) {
    // A rollback removes the new files (or puts back older ones).
    const std::string name = plat::path::FileName(base);
    if (plat::path::Parent(base) != ZoneFolder || !journal_.BeforeCreate(name + ".IND") ||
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
  if (DebugOn) Debug("Create block : " + base);
  return true;
}

int QXDataServerImpl::OpenBlock(const std::string& base) {
  if (open_) return 1;
  std::unique_ptr<Block> b = OpenBlockFiles(base, IndexMode);
  if (!b) return 0;
  if (IndexMode) {
    if ((ServerFlags & 1) && b->Chunks.End() + ChunkSize >= MaxChunkCacheSize) {
      if (DebugOn) Debug("Chunk is full : " + base);
      return 2;
    }
    open_ = std::move(b);
    AllocCache();
  } else {
    open_ = std::move(b);
  }
  return 1;
}

void QXDataServerImpl::AllocCache() {
  if (IndexCacheSize) {
    if (DebugOn) Debug("AllocCache Index.");
    if (!open_->Index.StartCache(IndexCacheSize) && DebugOn) Debug("AllocCache Index failed.");
  }
  if (ChunkCacheSize) {
    if (DebugOn) Debug("AllocCache Chunk.");
    if (!open_->Chunks.StartCache(MaxChunkCacheSize) && DebugOn) Debug("AllocCache Chunk failed.");
  }
}

bool QXDataServerImpl::FreeCache() {
  if (DebugOn) Debug("FreeCache");
  bool ok = true;
  if (open_->Index.CacheOn()) {
    if (DebugOn) Debug("SaveCacheIndex");
    ok = open_->Index.Flush() && ok;
    open_->Index.DropCache();
  }
  if (open_->Chunks.CacheOn()) {
    if (DebugOn) Debug("SaveCacheChunk");
    ok = open_->Chunks.Flush() && ok;
    open_->Chunks.DropCache();
  }
  return ok;
}

bool QXDataServerImpl::MarkChanged() {
  Block* b = open_.get();
  if (!b || b != blk_) return false;
  if (b->Marked) return true;
  // The mark reaches the disk before any change does (through the journal
  // in a transaction, which the commit's clean header follows).
  EncodeDirtyMark(b->Header, true);
  // In a transaction a crash rolls the mark back with everything else; only
  // without one must it be on the disk first.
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
  if (DebugOn) Debug("CloseBlock");
  Block* b = open_.get();
  bool ok = FreeCache();
  if (b->Marked) {
    // Clean again only when everything reached the disk; a damaged block
    // keeps its mark, so the next opening reports it too.
    ok = ok && b->Index.File().Sync() && b->Chunks.File().Sync();
    if (ok && !b->Damaged) {
      EncodeDirtyMark(b->Header, false);
      ok = b->Index.WriteHeader(kDirtyMarkOffset, b->Header + kDirtyMarkOffset, 4);
    }
    if (!ok && !b->Damaged) {
      blk_ = b;
      WriteFailed("CloseBlock");
    }
  }
  if (DebugOn) Debug("Close files.");
  if (blk_ == b) blk_ = nullptr;
  open_.reset();
  heads_.Clear();
}

int QXDataServerImpl::ClearBlocks() {
  Status = 1;
  if (IndexingOpen) {
    Status = kServerIndexingOpen;
    return Status;
  }
  BlockList.clear();
  readers_.clear();
  if (!IniClearList(Alias, kServerSection)) Status = 0;
  return Status;
}

int QXDataServerImpl::AddBlock() {
  // Block_<n> with n the list's length, or the next number no listed block
  // uses (a list with gaps must not re-create a block in use).
  std::string base;
  for (size_t n = BlockList.size();; ++n) {
    base = plat::path::Join(ZoneFolder, "Block_" + std::to_string(n));
    if (std::find(BlockList.begin(), BlockList.end(), base) == BlockList.end()) break;
  }
  if (DebugOn) Debug("Add block : " + base);
  if (!CreateBlock(base)) return 0;
  errno = 0;
  if (IniAppendList(Alias, kServerSection, base) == 0) {
    if (journal_.Active()) refused_ = StatusFromWriteError(errno);
    return 0;
  }
  BlockList.push_back(base);
  return OpenBlock(base);
}

int QXDataServerImpl::OpenForWrite() {
  IndexingOpen = false;
  if (BlockList.empty()) {
    const int r = ClearBlocks();
    if (r != 1) return r;
  }
  int last = 0;
  for (const std::string& base : BlockList) {
    last = OpenBlock(base);
    if (last == 1) break;
  }
  if (BlockList.empty() || last == 2) {
    if (AddBlock() != 1) {
      Status = kServerNoBlock;
      return 0;
    }
  } else if (last == 0) {
    return 0;
  }
  IndexingOpen = true;
  return 1;
}

// ---------------------------------------------------------------------------
// INSERT

int QXDataServerImpl::Insert(QXDataSet* set) {
  QXSubjectArea* sa = set->SubjectArea;
  if (!sa || !sa->WordBreaker) return 0;
  if (ZoneFolder.empty()) return QR_NOT_OPEN;
  if (reload_blocks_) {
    IniReadList(Alias, kServerSection, BlockList);
    reload_blocks_ = false;
  }
  if (!IndexMode) {
    IndexMode = true;
    // A block that could not be made for want of space is no damage.
    if (OpenForWrite() == 0) return IsWriteFailure(refused_) ? refused_ : 0;
  } else if (!IndexingOpen) {
    return IsWriteFailure(refused_) ? refused_ : 0;
  }
  const QXRecString* idd = FieldNamed(set->Params, "IDD");
  if (!idd) return QR_NEEDS_IDD;
  // A block that met damage or its size limit takes nothing more.
  if (refused_) return refused_;
  const uint32_t id = static_cast<uint32_t>(idd->AsInteger());
  int r = 1;
  if (set->RData) r = IndexData(set->RData, id, sa->WordBreaker.get());
  if (r == 1) r = IndexData(set->Params, id, sa->WordBreaker.get());
  return r;
}

int QXDataServerImpl::IndexData(QXRecBlock* block, uint32_t id, QXWordsAdapter* breaker) {
  if (DebugOn) Debug("IndexData");
  if (!block || !breaker) return block ? 0 : 1;
  if ((ServerFlags & 1) && open_ && open_->Chunks.End() + ChunkSize >= MaxChunkCacheSize) {
    CloseBlock();
    if (AddBlock() != 1) {
      IndexingOpen = false;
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
      table_.Add(std::string_view(reduced).substr(0, SizeWordDef), raw_.UnsortedCount(i));
    }
    if (table_.Total() == 0) continue;
    table_.Sort();
    QXFieldWeights(table_, Weights, weights_);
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
  word = word.substr(0, SizeWordDef);
  return AddWordHashed(key, word, posting, QXHeadIndex::Hash(word, key));
}

int QXDataServerImpl::AddWordHashed(uint16_t key, std::string_view word, uint32_t posting, uint32_t hash) {
  if (DebugOn) Debug("AddWord : " + Masked(word));
  blk_ = open_.get();
  if (!blk_ || refused_ || word.empty()) return 0;
  // A word adds at most one chunk and one node: refuse it whole before a
  // file would pass what a signed 32-bit offset can address.
  if (blk_->Chunks.End() + ChunkSize > kFileLimit || blk_->Index.End() + kNodeSize > kFileLimit) {
    refused_ = kServerNoBlock;
    SetStatus(kServerNoBlock, "QXDataServerImpl: a block file has reached its limit of 2 GiB !");
    return 0;
  }
  // A word met before in this block goes straight to its head.
  const uint32_t known = heads_.Find(hash, [&](uint32_t offset) {
    HeadChunk h;
    return GetChunk(offset) && DecodeHeadChunk(cur_chunk_, ChunkSize, h) && h.Key == key && h.Word == word;
  });
  if (refused_) return 0;
  if (known) {
    AddFileID(posting);
    return 0;
  }
  if (GoToIndex(word, true)) {
    if (FindWordInChain(key, word)) {
      heads_.Learn(hash, CurChunkOffset);
      AddFileID(posting);
      return 0;
    }
    if (refused_) return 0;
    const uint32_t offset = AddWordChunk(key, word, posting);
    if (!offset) return 0;
    heads_.Learn(hash, offset);
    if (ChainPos > CircuitLen && Depth < word.size()) Reindex(word);
    return 1;
  }
  if (refused_) return 0;
  const uint32_t offset = CreateChunk(key, &word, posting);
  if (!offset) return 0;
  heads_.Learn(hash, offset);
  const uint32_t entry = Depth < word.size() ? static_cast<unsigned char>(word[Depth]) : kEndEntry;
  PostIndex(entry * 4, static_cast<int32_t>(offset));
  return 1;
}

bool QXDataServerImpl::FindWordInChain(uint16_t key, std::string_view word) {
  ChainPos = 1;
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, ChunkSize, h)) {
      ChunkDamage(CurChunkOffset);
      return false;
    }
    if (h.Word == word && KeyMatches(h.Key, key)) return true;
    if (h.Next == 0) return false;
    if (h.Next <= CurChunkOffset) {
      ChunkDamage(h.Next);
      return false;
    }
    if (!GetChunk(h.Next)) return false;
    ++ChainPos;
  }
}

uint32_t QXDataServerImpl::AddWordChunk(uint16_t key, std::string_view word, uint32_t posting) {
  if (DebugOn) Debug("AddWordChunk : " + Masked(word));
  // The chain's last head links to where the new head is made.
  EncodeFixed32(cur_chunk_ + kHeadNext, static_cast<uint32_t>(blk_->Chunks.End()));
  if (!PostChunk()) return 0;
  return CreateChunk(key, &word, posting);
}

uint32_t QXDataServerImpl::CreateChunk(uint16_t key, const std::string_view* word, uint32_t posting) {
  if (DebugOn) Debug("CreateChunk : " + (word ? Masked(*word) : std::string()));
  if (!MarkChanged()) return 0;
  char* p = blk_->Chunks.Append();
  if (!p) {
    WriteFailed("CNK");
    return 0;
  }
  if (word) EncodeHeadChunk(p, ChunkSize, key, *word, posting);
  else EncodeContinuationChunk(p, ChunkSize, posting);
  if (!blk_->Chunks.Write()) {
    WriteFailed("CNK");
    return 0;
  }
  cur_chunk_ = p;
  CurChunkOffset = blk_->Chunks.Offset();
  return CurChunkOffset;
}

bool QXDataServerImpl::AddFileID(uint32_t posting) {
  if (DebugOn) Debug("AddFileID " + std::to_string(static_cast<int32_t>(posting)));
  const uint32_t head = CurChunkOffset;
  const uint32_t link_at = ChunkLinkOffset(ChunkSize);
  HeadChunk h;
  if (!DecodeHeadChunk(cur_chunk_, ChunkSize, h)) {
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
  EncodeFixed32(cur_chunk_ + kHeadLast, c);
  return PostChunk();
}

uint32_t QXDataServerImpl::AddFileChunk(uint32_t posting) {
  if (DebugOn) Debug("AddFileChunk");
  EncodeFixed32(cur_chunk_ + ChunkLinkOffset(ChunkSize), static_cast<uint32_t>(blk_->Chunks.End()));
  if (!PostChunk()) return 0;
  return CreateChunk(0, nullptr, posting);
}

uint32_t QXDataServerImpl::CollectChain() {
  chain_offsets_.clear();
  chain_words_.clear();
  for (;;) {
    HeadChunk h;
    if (!DecodeHeadChunk(cur_chunk_, ChunkSize, h)) {
      ChunkDamage(CurChunkOffset);
      return 0;
    }
    chain_offsets_.push_back(CurChunkOffset);
    chain_words_.emplace_back(h.Word);
    if (h.Next == 0) break;
    if (h.Next <= CurChunkOffset) {
      ChunkDamage(h.Next);
      return 0;
    }
    if (!GetChunk(h.Next)) return 0;
  }
  return static_cast<uint32_t>(chain_offsets_.size());
}

void QXDataServerImpl::Reindex(std::string_view word) {
  if (!GoToIndex(word, true)) return;
  const uint32_t d = Depth;
  if (DebugOn)
    Debug("Reindex : Word=" + Masked(word) + ". IndexOffs=" + Num(CurNodeOffset) + ". CharNum=" + Num(d));
  if (d >= word.size()) return;
  const uint32_t node = CurNodeOffset;
  const uint32_t n = CollectChain();
  if (n == 0) return;  // a chain not read whole is left as it is
  if (!GetIndexBlock(node)) return;
  // The chain's entry now leads to a new node below this one.
  if (!PostIndex(static_cast<unsigned char>(word[d]) * 4u, -static_cast<int32_t>(blk_->Index.End()))) return;
  if (!AddIndex()) return;
  Depth = d + 1;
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
  const uint32_t m = CurNodeOffset;
  for (uint32_t g = 0; g < kNodeEntries; ++g) {
    if (first[g] < 0) continue;
    if (DebugOn)
      Debug("Reindex : for word=" + Masked(word) + ". IndexOffs=" + Num(m) + ". CharOffset=" + Num(g * 4) +
            ". Chunk=" + Num(chain_offsets_[static_cast<size_t>(first[g])]));
    EncodeNodeEntry(cur_node_, g, static_cast<int32_t>(chain_offsets_[static_cast<size_t>(first[g])]));
  }
  PostIndex(0, 0);
}

// ---------------------------------------------------------------------------
// Damage

void QXDataServerImpl::Damage(Block* b, std::vector<std::string> lines) {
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
    if (ErrorList.size() >= kMaxErrorLines) break;
    ErrorList.push_back(std::move(l));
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

// ---------------------------------------------------------------------------
// Transactions

void QXDataServerImpl::DiscardBlocks() {
  if (open_) {
    open_->Index.DropCache();
    open_->Chunks.DropCache();
    open_.reset();
  }
  readers_.clear();
  heads_.Clear();
  blk_ = nullptr;
  cur_node_ = cur_chunk_ = nullptr;
  IndexMode = false;
  IndexingOpen = false;
  refused_ = 0;
  journal_.Rollback();
  reload_blocks_ = true;
}

int QXDataServerImpl::JournalCommand(QXDataSet* set) {
  if (ZoneFolder.empty()) return QR_NOT_OPEN;
  const QXRecString* a = FieldNamed(set->Where, "Action");
  const QXRecString* t = FieldNamed(set->Where, "Tx");
  const std::string action = a ? a->Value : std::string();
  set->Flags |= DS_COMPLETE;
  if (action == "BEGIN") {
    uint64_t tx = 0;
    if (!t || !ParseTransactionText(t->Value, tx)) return QR_NEEDS_IDD;
    if (journal_.Active()) return QR_BUSY;
    if (refused_ && IsWriteFailure(refused_)) refused_ = 0;
    return journal_.Begin(kMasterJournal, tx) ? 1 : 0;
  }
  if (action == "PREPARE") {
    if (!journal_.Active()) return 1;
    if (refused_) return refused_;
    if (open_) {
      // The caches go to the files (their pages journaled first), the files
      // to the disk, and the clean header after them.
      blk_ = open_.get();
      if (!open_->Index.Flush()) WriteFailed("IND");
      else if (!open_->Chunks.Flush()) WriteFailed("CNK");
      if (refused_) return refused_;
      if (open_->Marked && !open_->Damaged) {
        if (!open_->Index.File().Sync() || !open_->Chunks.File().Sync()) {
          refused_ = StatusFromWriteError(open_->Index.File().LastError() ? open_->Index.File().LastError()
                                                                          : open_->Chunks.File().LastError());
          return refused_;
        }
        EncodeDirtyMark(open_->Header, false);
        if (!open_->Index.WriteHeader(kDirtyMarkOffset, open_->Header + kDirtyMarkOffset, 4)) {
          WriteFailed("IND");
          return refused_;
        }
        open_->Marked = false;
        // The chunk file is on the disk already; the index file goes again
        // with its header.
        journal_.NoteSynced(journal_.Slot(plat::path::FileName(open_->Base) + ".CNK"));
      }
      blk_ = nullptr;
    }
    // The folder is synced by the data module, once for both modules.
    if (!journal_.SyncFiles(false)) return StatusFromWriteError(journal_.Error());
    return 1;
  }
  if (action == "FINISH") {
    // After the commit point; a journal left behind is stale and goes at
    // the next opening.
    journal_.Finish();
    return 1;
  }
  if (action == "ABANDON") {
    journal_.Abandon();
    DiscardBlocks();
    return 1;
  }
  if (action == "ROLLBACK") {
    DiscardBlocks();
    return journal_.Error() ? StatusFromWriteError(journal_.Error()) : 1;
  }
  return QR_NOT_ALLOWED;
}

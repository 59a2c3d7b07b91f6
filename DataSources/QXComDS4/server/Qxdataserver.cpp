// The word index server as an object and a connection: the COM face,
// Connect (the zone from the alias, parameters from the registry, the block
// list from database.ini), the command switch, the error log written at
// Disconnect, and the transaction commands of the data module. The rule it
// keeps: a transaction nobody committed is rolled back (DiscardBlocks), never
// closed half-way; a connection that ends closes its block (CloseBlock) and
// saves its error list.
// Lookups are in Qxserverlookup.cpp, writes in Qxserverinsert.cpp, the block
// files in Qxserverblocks.cpp and damage in Qxserverdamage.cpp.
#include "DataSources/QXComDS4/server/Qxdataserver.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "DataSources/QXComDS4/server/Qxserverimpl.h"
#include "core/Qxfiles.h"
#include "core/Qxlog.h"
#include "core/Qxreg.h"
#include "core/Qxzonestatus.h"
#include "core/Storage.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

using namespace qxserver;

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
  if (debug_on_) AppendAppLog("QXDataServer: " + text);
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
    index_mode_ = false;
    indexing_open_ = false;
    writer_held_ = 0;
    refused_ = 0;
    chain_offsets_.clear();
    chain_words_.clear();
    block_list_.clear();
    reported_.clear();
    zone_folder_.clear();
    alias_.clear();

    std::string text = params ? params : "";
    while (!text.empty()) {
      std::string line = CutToken(text, "\n");
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (name == "Vendor") vendor_ = value;
      else if (name == "Name") product_ = value;
      else if (name == "Version") version_ = value;
      else if (name == "Alias") alias_ = value;
    }
    // The zone folder is the alias's folder; an alias without one (the
    // kernel's own connection) leaves the server without zone and blocks.
    if (!alias_.empty() && alias_.find('/') != std::string::npos) zone_folder_ = plat::path::Parent(alias_);
    if (zone_folder_.empty()) return 1;

    registry_key_ = "SOFTWARE\\" + vendor_ + "\\" + product_ + "\\" + version_ + "\\" + kServerParamsKey;
    ReadParameters();
    ReadBlockList();
    reload_blocks_ = false;
    store_outgrown_ = StoreOutgrewItsChecks(zone_folder_);
    journal_.Setup(zone_folder_, kServerJournal);
    return 1;
  } catch (const std::exception&) {
    return 1;  // Connect never fails; commands then find no zone.
  }
}

void QXDataServerImpl::ReadParameters() {
  // A missing key means the installation's defaults, like a missing value.
  const plat::reg::Result open = plat::reg::OpenKey(kHKLM, registry_key_);
  const bool have = open == plat::reg::Result::Ok;
  if (open == plat::reg::Result::AccessDenied) RegReadInt(kHKLM, registry_key_, "SizeWordDef");  // its box
  // The key is read once (each read of the registry checks its file): a
  // value that is missing or no DWORD reads as 0, as RegReadInt answers.
  std::vector<plat::reg::NamedValue> values;
  if (have && plat::reg::EnumValues(kHKLM, registry_key_, values) != plat::reg::Result::Ok) values.clear();
  auto read = [&](const char* name) {
    for (const auto& [n, v] : values)
      if (plat::EqualNoCase(n, name)) return v.type == plat::reg::Type::Dword ? static_cast<int>(v.AsDword()) : 0;
    return 0;
  };
  int sizeWord = read("SizeWordDef");
  int chunk = read("ChunkSize");
  int circuit = read("CircuitLen");
  int indexCache = read("IndexCacheSize");
  int chunkCache = read("ChunkCacheSize");
  int maxChunkCache = read("MaxChunkCacheSize");
  flags_ = static_cast<uint32_t>(read("Flags"));
  weight_params_.Kut = static_cast<uint32_t>(read("Kut"));
  weight_params_.Ktc = static_cast<uint32_t>(read("Ktc"));
  weight_params_.MinWeight = static_cast<uint32_t>(read("MinWeight"));
  if (weight_params_.Kut == 0) weight_params_.Kut = 1;
  if (weight_params_.Ktc == 0) weight_params_.Ktc = 1;
  if (weight_params_.MinWeight == 0) weight_params_.MinWeight = 1;
  const QXServerParams def;
  if (sizeWord <= 0) sizeWord = def.SizeWordDef;
  if (chunk <= 0) chunk = def.ChunkSize;
  if (circuit <= 0) circuit = def.CircuitLen;
  if (indexCache <= 0) indexCache = def.IndexCacheSize;
  if (chunkCache <= 0) chunkCache = def.ChunkCacheSize;
  if (maxChunkCache <= 0) maxChunkCache = def.MaxChunkCacheSize;
  debug_on_ = read("DebugFlag") != 0;
  if (debug_on_) unlink(DebugLogPath().c_str());
  error_list_.clear();
  SetParams(sizeWord, chunk, circuit, indexCache, chunkCache, maxChunkCache);
}

void QXDataServerImpl::SetParams(int sizeWordDef, int chunkSize, int circuitLen, int indexCacheSize,
                                 int chunkCacheSize, int maxChunkCacheSize) {
  if (debug_on_)
    Debug("SetParams : SZ_WORD=" + std::to_string(sizeWordDef) + " SZ_BCHUNK=" + std::to_string(chunkSize) +
          " MAX_CIRCUIT_LEN=" + std::to_string(circuitLen) + " CacheIndexSize=" + std::to_string(indexCacheSize));
  // Words are cut to SizeWordDef bytes, which the word buffer bounds; a head
  // chunk must hold the longest word, one posting and its links, so the
  // chunk grows to fit the word length rather than words overrunning it.
  size_word_ = static_cast<uint32_t>(std::clamp(sizeWordDef, 1, kMaxWordChars));
  uint32_t cs = static_cast<uint32_t>(std::max(chunkSize, static_cast<int>(kMinChunkSize)));
  cs = std::max(cs, ChunkSizeFor(size_word_));
  chunk_size_ = std::min(cs, kMaxChunkSize);
  ids_per_chunk_ = ContinuationSlots(chunk_size_);
  circuit_len_ = static_cast<uint32_t>(std::max(circuitLen, 1));
  index_cache_size_ = static_cast<uint64_t>(std::max(indexCacheSize, 0));
  chunk_cache_size_ = static_cast<uint64_t>(std::max(chunkCacheSize, 0));
  // A new block must not count as full at once.
  max_chunk_cache_size_ = std::max<uint64_t>(static_cast<uint64_t>(std::max(maxChunkCacheSize, 0)),
                                         kHeaderSize + 2ull * chunk_size_);
}

int32_t QXDataServerImpl::Disconnect() {
  try {
    // A transaction nobody committed is undone, never closed half-way.
    if (journal_.Active()) DiscardBlocks();
    if (open_) CloseBlock();
    readers_.clear();
    indexing_open_ = false;
    writer_held_ = 0;
    chain_offsets_.clear();
    chain_words_.clear();
    block_list_.clear();
    SaveErrors();
  } catch (const std::exception&) {
  }
  return 1;
}

void QXDataServerImpl::ReadBlockList() {
  IniReadList(alias_, kServerSection, block_list_);
  for (std::string& base : block_list_) {
    const std::string name = plat::path::FileName(base);
    if (plat::path::IsPlainName(name)) base = plat::path::Join(zone_folder_, name);
  }
}

void QXDataServerImpl::SaveErrors() {
  if (error_list_.empty()) return;
  if (!zone_folder_.empty()) {
    std::string text;
    for (const std::string& l : error_list_) text += l + "\r\n";
    // Under the file's lock, which a writer that tidies the zone folder
    // respects (RemoveInterruptedWrites): a search may write it while a
    // writer starts.
    plat::fileio::UpdateFile(
        plat::path::Join(zone_folder_, kServerErrorsLog),
        [&](std::string& data, bool) {
          data = text;
          return true;
        },
        0600);
  }
  error_list_.clear();
}

int32_t QXDataServerImpl::GetFlags() { return DS_PERSISTENT | (index_mode_ ? DS_CACHED : 0) | DS_COMPLETE; }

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
  index_mode_ = false;
  indexing_open_ = false;
  refused_ = 0;
  journal_.Rollback();
  reload_blocks_ = true;
}

int QXDataServerImpl::JournalCommand(QXDataSet* set) {
  if (zone_folder_.empty()) return QR_NOT_OPEN;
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
  if (action == "WRITER") {
    // From now on this process holds the zone's writer lock: readers take
    // their files' ends once more (another writer may have grown them before
    // the lock was had), then keep them.
    if (writer_held_++ == 0)
      for (std::unique_ptr<Block>& r : readers_)
        if (r) r->Current = false;
    return 1;
  }
  if (action == "RELEASE") {
    if (writer_held_ > 0) --writer_held_;
    return 1;
  }
  if (action == "PREPARE") {
    if (!journal_.Active()) return 1;
    if (refused_) return refused_;
    // A block an earlier version wrote last gets its checks in this commit:
    // the block this connection writes, and under the zone's writer lock
    // every other listed block too.
    if (open_ || writer_held_ > 0) {
      CheckListedBlocks();
      if (refused_) return refused_;
    }
    if (open_) {
      // The caches go to the files (the old bytes of the files' pages
      // journaled first, with one sync), then the clean header; the files
      // reach the disk together below, before the commit point. Until that
      // point a crash rolls the header back with everything else, so the
      // clean header needs no sync of its own.
      blk_ = open_.get();
      if (!open_->Index.JournalChanged()) WriteFailed("IND");
      else if (!open_->Chunks.JournalChanged()) WriteFailed("CNK");
      else if (!open_->Sums.JournalChanged()) WriteFailed("SUM");
      else if (!open_->Index.Flush()) WriteFailed("IND");
      else if (!open_->Chunks.Flush()) WriteFailed("CNK");
      else if (!open_->Sums.Flush()) WriteFailed("SUM");
      blk_ = nullptr;
      if (refused_) return refused_;
    }
    // A committed block carries no witness of the journal: it leaves the
    // header before the clean header (with the checks stamp) goes there.
    // The folder is synced by the data module, once for both modules.
    if (!journal_.ClearWitness()) return StatusFromWriteError(journal_.Error());
    const bool closed = open_ && open_->Marked && !open_->Damaged;
    if (closed && !WriteCleanHeader(open_.get())) {
      blk_ = open_.get();
      WriteFailed("IND");
      blk_ = nullptr;
      return refused_;
    }
    if (!journal_.SyncFiles(false)) return StatusFromWriteError(journal_.Error());
    // The block as this commit leaves it is whole (a rollback after this
    // point changes its files, and so the record no longer fits).
    if (closed && open_->Checked) NoteWhole(*open_);
    return 1;
  }
  if (action == "FINISH") {
    // After the commit point; a journal left behind is stale and goes at
    // the next opening. This process lets it go as well (the next
    // transaction makes the file anew) and tells why.
    if (!journal_.Finish()) {
      const int e = journal_.Error();
      journal_.Abandon();
      return StatusFromWriteError(e);
    }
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

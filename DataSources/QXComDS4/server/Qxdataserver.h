// QXDataServerImpl: the word index server, a zone's "Server" data source.
// It stores, for every indexed field of every document, which words occur
// with which weight, and answers a word (exact, prefix, per field) with the
// weighted list of documents that hold it.
//
// The index lives in blocks, each a pair of files Block_<n>.IND (a tree of
// 1024-byte nodes from a word's bytes to a chain of head chunks) and
// Block_<n>.CNK (words and posting lists in chunks), listed in database.ini
// section "Server" (layouts in Qxserverformat.h). A connection searches every
// block in list order; its first INSERT opens the last block for writing and
// holds it in memory (QXBlockFile caches) until Disconnect writes it back.
//
// A block being written carries a mark in its index header from its first
// change until a complete close; a block found marked with no writer alive is
// damaged. Damage found in a block (a bad offset, a short file, a mark left by
// a crash) goes to the error list, which Disconnect saves as
// "QXDataServerErrors.log" in the zone folder; the shell rebuilds such a zone.
//
// Inside a transaction of the data module (UPDATE Server.tbJournal, see
// JournalCommand) every write of a block goes through the server's rollback
// journal "server.jnl" first (Qxjournal.h), the mark included: a commit
// flushes the caches, syncs the block files and writes the clean header, so
// only damage that no journal explains leaves a block marked. A write that
// fails inside a transaction is no damage: the command answers the write
// failure (kStatusDiskFull, kStatusWriteFailed) and the rollback undoes it.
//
// A connection is told when its process holds the zone's writer lock
// (UPDATE Server.tbJournal ... Action=WRITER, until Action=RELEASE): no other
// process can grow a block file then, and this connection's own writer never
// writes a block one of its readers holds (opening a block for writing drops
// that reader). Its readers then keep the file ends they took once instead of
// asking the file system at every lookup; readers of connections that hold no
// such lock (searches, other processes) ask at every lookup as before.
//
// The class's code sits in one unit per section: Qxdataserver.cpp (object,
// connection, transactions), Qxserverlookup.cpp (SELECT and the walks),
// Qxserverinsert.cpp (INSERT), Qxserverblocks.cpp (blocks, nodes and chunks)
// and Qxserverdamage.cpp (damage and write failures); Qxserverimpl.h holds
// the types they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DataSources/QXComDS4/server/Qxblockfile.h"
#include "DataSources/QXComDS4/server/Qxheadindex.h"
#include "DataSources/QXComDS4/server/Qxwordtable.h"
#include "DataSources/framework/QXComServer.h"
#include "core/Qxdataset.h"
#include "core/Qxjournal.h"
#include "core/Qxtext.h"

class QXWordsAdapter;

// Statuses of the server besides QR_ values: kStatusDamaged,
// kServerIndexingOpen, kServerNoBlock (core/Qxstatus.h).

// The server's parameter key below the product key.
inline constexpr const char* kServerParamsKey = "DataSources\\QXDataServer46";
inline constexpr const char* kServerErrorsLog = "QXDataServerErrors.log";
inline constexpr const char* kServerSection = "Server";

// Parameters as the installation or a test gives them.
struct QXServerParams {
  int SizeWordDef = 19;
  int ChunkSize = 40;
  int CircuitLen = 10;
  int IndexCacheSize = 0x200000;
  int ChunkCacheSize = 0x400000;
  int MaxChunkCacheSize = 20000000;
};

// Bits of the server's "Flags" parameter.
enum QXServerFlags : uint32_t {
  // A block whose chunk file would reach MaxChunkCacheSize with one more
  // chunk takes no more words: the next INSERT closes it and adds a new
  // block. A lookup closes each
  // block it has read instead of keeping it open.
  kServerSizeLimitedBlocks = 1u << 0,
};

class QXDataServerImpl : public QXComObjectRoot, public IQXDataSource, public QXObject {
 public:
  QXDataServerImpl();
  ~QXDataServerImpl() override;
  QXDataServerImpl(const QXDataServerImpl&) = delete;
  QXDataServerImpl& operator=(const QXDataServerImpl&) = delete;

  // IUnknown
  plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override;
  uint32_t AddRef() override { return AddRefRoot(); }
  uint32_t Release() override { return ReleaseRoot(); }
  // IQXDataSource
  int32_t Disconnect() override;
  int32_t GetFlags() override;
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  int32_t Connect(const char* params) override;
  int32_t ReleaseData(QXDataSet* set) override;

  // Blocks.
  bool CreateBlock(const std::string& base);
  // 1 opened, 2 full, 0 failed.
  int OpenBlock(const std::string& base);
  void CloseBlock();
  int OpenForWrite();
  int AddBlock();
  int ClearBlocks();
  // Takes the sizes and makes them fit each other: words of 1 to 300 bytes,
  // a chunk that holds the longest word with one posting and its links.
  // A cache size of 0 turns that cache off.
  void SetParams(int sizeWordDef, int chunkSize, int circuitLen, int indexCacheSize, int chunkCacheSize,
                 int maxChunkCacheSize);
  void SetParams(const QXServerParams& p) {
    SetParams(p.SizeWordDef, p.ChunkSize, p.CircuitLen, p.IndexCacheSize, p.ChunkCacheSize, p.MaxChunkCacheSize);
  }

  // Indexing.
  int IndexData(QXRecBlock* block, uint32_t id, QXWordsAdapter* breaker);
  // 1 when a new head chunk was made, 0 when the word was known (or the
  // block could not take it: see BlockRefused).
  int AddWord(uint16_t key, std::string_view word, uint32_t posting);

  // Lookups: the documents of word (of a field key; RID 0 matches every
  // field of the IID), or of every word that begins with it.
  int Find(uint16_t key, std::string_view word, bool prefix, TIDList* list);

  // Set when the open block can take no more (damage, a write failure or
  // the 2 GiB limit): the status every later INSERT answers.
  int BlockRefused() const { return refused_; }

  // Connection settings, as Connect read them (tests and tools look at them;
  // the flags and weights may also be set after Connect).
  uint32_t ServerFlags() const { return flags_; }
  void SetServerFlags(uint32_t flags) { flags_ = flags; }
  const QXWeightParams& Weights() const { return weight_params_; }
  void SetWeights(const QXWeightParams& w) { weight_params_ = w; }
  uint32_t SizeWordDef() const { return size_word_; }
  uint32_t ChunkSize() const { return chunk_size_; }
  uint32_t CircuitLen() const { return circuit_len_; }
  bool DebugOn() const { return debug_on_; }
  // The damage lines Disconnect saves as kServerErrorsLog.
  const QXStrings& ErrorList() const { return error_list_; }

  // File of the debug log (only written while DebugOn).
  static std::string DebugLogPath();

 private:
  struct Block;
  class IdSet;

  // Commands.
  int Info(QXDataSet* set);
  // UPDATE Server.tbJournal SET Journal WHERE Action=BEGIN|PREPARE|FINISH|ROLLBACK|ABANDON AND Tx=<hex>,
  // or WHERE Action=WRITER|RELEASE (the writer's lock held by this process, or let go).
  int JournalCommand(QXDataSet* set);
  // Drops the open block, its caches and the readers without writing.
  void DiscardBlocks();
  int Select(QXDataSet* set);
  int Insert(QXDataSet* set);
  void ReadParameters();
  void SaveErrors();
  // The zone's block list ([Server] of its database.ini), each block found
  // in the zone folder by its file name: the list names blocks by whole
  // paths, and a zone folder copied or moved elsewhere keeps the paths of
  // the old place.
  void ReadBlockList();

  // Blocks.
  std::unique_ptr<Block> OpenBlockFiles(const std::string& base, bool write);
  Block* Reader(size_t index);
  bool CheckBlock(Block& b, bool fresh);
  // Opens (or refreshes) the checks file of a checked block; false (damage
  // reported) when it is missing or does not fit the chunk file.
  bool OpenSums(Block& b, bool was_checked);
  // Every node and chunk of a checked block against its check, read through
  // the files in large pieces; false (damage or a read error reported) at
  // the first that fails.
  bool VerifyBlock(Block& b);
  // Whether the files of a checked block are as Block_<n>.VFY says they were
  // when it was last known whole (else its nodes and chunks are read again),
  // and the record of them as they are now (written without a sync: a record
  // lost or cut only makes the next update read the block again).
  bool SeenWhole(const Block& b);
  void NoteWhole(const Block& b);
  // Makes the checks of every node and chunk of a block open for writing
  // (its nodes' entry 0 and a new checks file): a block an earlier version
  // wrote. false when a write failed (reported).
  bool MakeChecks(Block* b);
  // In a transaction under this process's writer lock: every listed block
  // that carries no checks gets them.
  bool CheckListedBlocks();
  // Writes the check of the current chunk of block b into its checks file.
  bool PutChunkSum(Block* b);
  // Whether the chunk just read from blk_ holds its check (a failure is
  // reported).
  bool ChunkSumHolds(uint32_t offset);
  void AllocCache();
  bool FreeCache();
  bool MarkChanged();
  bool MarkChanged(Block* b);

  // Nodes and chunks of the current block.
  bool GoToIndex(std::string_view word, bool exact);
  bool GetIndexBlock(uint32_t offset);
  bool PostIndex(uint32_t entryByteOffset, int32_t value);
  uint32_t AddIndex();
  bool GetChunk(uint32_t offset);
  bool PostChunk();
  bool SetNextChunk(uint32_t offset, uint32_t next);
  bool ScanChain(uint16_t key, std::string_view word, uint32_t n);
  void ScanSubtree(uint16_t key, std::string_view word, uint32_t node);
  bool ReadPostings();
  bool FindWordInChain(uint16_t key, std::string_view word);
  int AddWordHashed(uint16_t key, std::string_view word, uint32_t posting, uint32_t hash);
  void PrefetchWord(uint32_t hash, int stage);
  uint32_t AddWordChunk(uint16_t key, std::string_view word, uint32_t posting);
  bool AddFileID(uint32_t posting);
  uint32_t AddFileChunk(uint32_t posting);
  uint32_t CreateChunk(uint16_t key, const std::string_view* word, uint32_t posting);
  void Reindex(std::string_view word);
  uint32_t CollectChain();

  // Damage and logs.
  void Damage(Block* b, std::vector<std::string> lines);
  void Damage(const std::vector<std::string>& lines);
  void ChunkDamage(uint32_t offset);
  void NodeDamage(uint32_t offset, const char* what);
  void WriteFailed(const char* file);
  // A record that could not be appended to a block file: the page it goes
  // into could not be read (the disk's error), else it could not be written.
  void AppendFailed(QXBlockFile& f, const char* file);
  // A read of block b failed with an error of the disk (its file is noted
  // in plat::readfail): no damage, the call answers kStatusReadFailed.
  void ReadFailed(Block* b);
  // Writes a clean index header: no mark, the files' lengths.
  bool WriteCleanHeader(Block* b);
  // SELECT with the condition Check: every listed block opened and checked
  // as a lookup would; 1, kStatusDamaged or kStatusReadFailed.
  int CheckBlocks();
  void Debug(const std::string& text);
  void AppendAppLog(const std::string& text);

  bool SizeLimited() const { return (flags_ & kServerSizeLimitedBlocks) != 0; }

  // The connection.
  std::string zone_folder_;
  std::string alias_;         // database.ini of the zone
  std::string registry_key_;  // the parameters' key
  std::string vendor_, product_, version_;
  uint32_t flags_ = 0;            // "Flags": QXServerFlags bits
  bool index_mode_ = false;       // the connection writes (its first INSERT came)
  bool indexing_open_ = false;    // OpenForWrite succeeded
  int writer_held_ = 0;           // Action=WRITER not yet matched by Action=RELEASE
  QXStrings block_list_;          // the "Server" list of database.ini
  bool debug_on_ = false;
  QXStrings error_list_;
  QXWeightParams weight_params_;
  uint32_t ids_per_chunk_ = 9;
  uint32_t circuit_len_ = 10;
  uint32_t size_word_ = 19;
  uint32_t chunk_size_ = 40;
  uint64_t index_cache_size_ = 0x200000;
  uint64_t chunk_cache_size_ = 0x400000;
  uint64_t max_chunk_cache_size_ = 20000000;

  // The last descent.
  uint32_t node_offset_ = 0;   // of the node read last
  uint32_t chunk_offset_ = 0;  // of the chunk read last
  uint32_t chain_pos_ = 0;     // heads passed in FindWordInChain
  uint32_t depth_ = 0;         // nodes passed in GoToIndex

  std::unique_ptr<Block> open_;          // the block open for writing
  std::vector<std::unique_ptr<Block>> readers_;
  Block* blk_ = nullptr;                 // the block being walked
  char* cur_node_ = nullptr;
  char* cur_chunk_ = nullptr;
  TIDList* found_ = nullptr;             // the list a lookup fills
  std::unique_ptr<IdSet> seen_ids_;
  std::unique_ptr<IdSet> seen_nodes_;
  bool call_damage_ = false;             // damage met during this call
  bool call_read_failed_ = false;        // a read failed during this call
  bool walk_stopped_ = false;            // the current block's walk must end
  int refused_ = 0;
  std::vector<uint32_t> chain_offsets_;
  QXStrings chain_words_;
  struct SubtreeFrame;
  std::vector<SubtreeFrame> subtree_;
  QXHeadIndex heads_;  // heads of the open block's words, for known words
  QXWordTable raw_;    // a field's words as the breaker cuts them
  QXWordTable table_;  // and as the index keeps them
  std::vector<uint32_t> weights_;
  std::vector<uint32_t> hashes_;
  std::vector<std::string> reported_;    // blocks whose damage was reported
  QXJournal journal_;                    // "server.jnl" in the zone folder
  bool reload_blocks_ = false;           // the block list is read again (after a rollback)
  // An earlier version added documents to the zone since its last commit
  // that kept the checks (the record store tells, StoreOutgrewItsChecks):
  // it may have changed blocks without growing them, so none is checked
  // until the next commit makes their checks anew.
  bool store_outgrown_ = false;
};

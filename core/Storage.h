// The record store of a zone, the built-in data source "Storage": documents
// are numbered chains of stored records. The fixed-width "index" file maps a
// document id to its first record; the records live in the chunk files
// (Chunk.h) and feed the zone's sort indexes (Storageindex.h). Every store
// object on one zone folder in this process shares one set of open files,
// chunk list and sort indexes, so connections never overwrite each other.
//
// Write order: records are appended where no chain reaches them yet; only
// then does a new index entry, or the rewritten link of the document's last
// record, make them part of the document. A crash at any point leaves at most
// unreachable records behind, never two documents sharing records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Chunk.h"
#include "core/Qxdataset.h"
#include "core/Storageindex.h"

// One 8-byte entry of the index file (little-endian): 0 document flags u16
// (DF_ACTIVE, or DF_DELETED after deletion) whose low 14 bits hold the
// entry's check, 2 chunk number u16, 4 offset u32 of the document's first
// record. Entry of id at 256 + 8 * (id - 1).
struct QXStorageEntry {
  uint16_t Flags = 0;  // DF_ bits only
  uint16_t Chunk = 0;
  uint32_t Offset = 0;
};
inline constexpr size_t kIndexEntrySize = 8;
// The entry's check: bit 7 set, and 13 bits of the CRC-32C of the entry
// (check bits as 0) in bits 0-6 and 8-13; 0 in entries of earlier versions
// (and in entries they rewrote), which are read unchecked where the index
// header's stamp allows it (QXEntryChecks). Any one changed byte of an entry
// that carries a check is told (tests/store/storage_test.cpp tries them
// all), or leaves the document's flags, chunk and offset as they were.
inline constexpr uint16_t kEntryDocumentFlags = 0xC000;
inline constexpr uint16_t kEntryCheckBits = 0x3FFF;
uint16_t IndexEntryCheck(const char* raw);
// What the index header's stamp says of the entries: the first Checked
// (0-based index below it) were written with their check; Outgrown: an
// earlier version added entries past them since, and may have deleted some
// below (its deletion writes the flags DF_DELETED without a check).
// Elsewhere an entry without a check is an earlier version's, read as it
// stands when it is one such a version writes: the flags DF_ACTIVE or
// DF_DELETED alone and an offset inside a chunk (never an all-zero entry,
// what a page the disk lost reads as).
struct QXEntryChecks {
  uint32_t Checked = 0;
  bool Outgrown = false;
};
// The entries' checks as the header (kStoreHeaderSize bytes) of an index
// file of that many entries tells them.
QXEntryChecks EntryChecksOf(const char* header, uint64_t entries);
// Whether an entry as stored holds its check, or may be without one; index:
// its place in the file (id - 1).
bool IndexEntryHolds(const char* raw, uint32_t index = 0, const QXEntryChecks& checks = {});
// The same for n entries side by side from index first on: n when every
// one holds, else the first that does not.
uint32_t IndexEntriesHold(const char* raw, uint32_t n, uint32_t first = 0, const QXEntryChecks& checks = {});
void EncodeIndexEntry(const QXStorageEntry& e, char* dst);
QXStorageEntry DecodeIndexEntry(const char* src);

// The checks stamp of the index file's header, at 16-39 where the store
// journal's witness stands during a transaction: "FWCS", version 1, the
// number of entries that carry their check, eight zero bytes, FNV-1a of
// those 20 bytes. A writer of an earlier version clears it (its witness goes
// over it) or adds entries past it.
inline constexpr size_t kStoreStampOffset = 16;
inline constexpr size_t kStoreStampSize = 24;
void EncodeStoreStamp(char* header, uint32_t entries);
// None: no stamp; Garbled: its tag with a check that fails.
enum class StoreStamp { None, Valid, Garbled };
StoreStamp DecodeStoreStamp(const char* header, uint32_t& entries);

// The records' stamp of the index file's header, at 40-63 (no version
// writes there otherwise): "FWRS", version 1, the positions from and to
// which records carry their check (QXRecordChecks: from chunk u16, to chunk
// u16, from offset u32, to offset u32), FNV-1a of those 20 bytes. Written
// with the entries' stamp; every commit moves its end to the store's end,
// and its start there too when records were added since that it cannot
// vouch for (an earlier version's, or a store that had none). Garbled: any
// other bytes than zeros or a stamp that holds.
inline constexpr size_t kRecordStampOffset = 40;
inline constexpr size_t kRecordStampSize = 24;
void EncodeRecordStamp(char* header, const QXRecordChecks& checks);
StoreStamp DecodeRecordStamp(const char* header, QXRecordChecks& checks);

struct QXStorageZone;

class QXStorage : public IQXDataSource, public QXObject {
 public:
  QXStorage();
  ~QXStorage() override;
  QXStorage(const QXStorage&) = delete;
  QXStorage& operator=(const QXStorage&) = delete;

  // The host creates and deletes the object itself: no reference counting.
  plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override;
  int32_t GetFlags() override;
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  int32_t Connect(const char* params) override;
  int32_t ReleaseData(QXDataSet* set) override;

  int Open();
  // Makes a new, empty store; never replaces an existing index file.
  int Create();
  int Close();
  int CreateIndexFile();

  // Number of entries in the index file, the highest document id.
  uint32_t Count() const;
  QXStorageEntry ReadEntry(uint32_t id);
  int WriteEntry(uint32_t id, const QXStorageEntry& entry);
  // Appends an active entry; the new document's id, 0 on failure.
  uint32_t AppendEntry(uint16_t chunk, uint32_t offset);

  // A new document of one record; its id, or 0.
  uint32_t AddDocument(const QXRecString& record);
  // A new document of the block's stored (RF_STORE) fields; its id, or 0.
  uint32_t AddDocument(const QXRecBlock& block);
  // Appends one record at the end of document id; id, or 0.
  uint32_t AppendRecord(uint32_t id, const QXRecString& record);
  // Appends the stored fields of block to document id and gives every field
  // to the sort indexes; id, or 0.
  uint32_t Add(uint32_t id, const QXRecBlock& block);
  int ScanDocument(uint32_t id, int rid, int iid, int flags, const std::string& value, QXRecBlock* block, int mode);
  // The same with the document's index entry read already.
  int ScanEntry(uint32_t id, QXStorageEntry entry, int rid, int iid, int flags, const std::string& value,
                QXRecBlock* block, int mode);
  int Select(QXDataSet* set);
  // Hands fn the index entries of documents 1..Count() in blocks: the first
  // id of each block, how many it holds, and their bytes (null when the
  // block could not be read). Stops when fn returns false.
  void ReadIndexBlocks(const std::function<bool(uint32_t first, uint32_t n, const char* raw)>& fn);
  int DeleteDocument(QXDataSet* set);
  int DeleteRecords(QXDataSet* set);

  TChunk* GetWritableChunk();
  static uint64_t RecordSize(const QXRecString& field);
  // Appends field to chunk, or to the next writable chunk when it would pass
  // MaxChunkSize (chunk then becomes that one). prev, when not 0, is the
  // offset in chunk of the record written just before in the same run, whose
  // link must follow the record into the next chunk. The receiving chunk's
  // number and the record's offset, or -1.
  int PutRecord(const QXRecString& field, TChunk*& chunk, bool last, uint32_t prev, uint32_t& offset);

  // A chunk file is not let grow past this (tests lower it).
  static uint32_t MaxChunkSize;

  bool Opened = false;
  bool Busy = false;
  std::string AliasName;
  std::string Folder;
  std::string DefaultFolder;
  std::string IniPath;
  std::string IndexPath;
  std::string Header;
  QXStorageChunkAdapter* Chunks = nullptr;
  QXStorageIndexAdapter* SortIndexes = nullptr;

 private:
  int Insert(QXDataSet* set);
  // True when a file that belongs to a store lies in Folder.
  bool StoreFilesExist() const;
  TChunk* OpenChunk(int number);
  // Finds the last record of document id (last 0: the document has none yet).
  int FindChainEnd(uint32_t id, QXStorageEntry& entry, TChunk*& chunk, uint32_t& last);
  // Writes the records one after another where nothing reaches them yet.
  bool WriteRecords(const std::vector<const QXRecString*>& fields, uint16_t& first_chunk, uint32_t& first_offset);
  // Makes the records written by WriteRecords the new end of document id.
  bool LinkRecords(uint32_t id, const QXStorageEntry& entry, TChunk* chunk, uint32_t last, uint16_t first_chunk,
                   uint32_t first_offset);
  void AddKeys(uint32_t id, const QXRecBlock& block);
  void Damage(const std::string& text);
  // Whether the n entries from document first's as stored hold their checks
  // (damage, with Status, when one does not).
  bool EntriesHold(uint32_t first, const char* raw, uint32_t n);
  // Gives every entry past the stamp that has no check its check (in a
  // transaction journaled first, with one sync); false when a read or write
  // failed (Status, WriteError).
  bool SealEntries();
  // The header's stamp of the entries as they are now, where it is not so
  // already (after the journal's witness has left the header).
  bool WriteStamp();
  // The answer to a command whose reading failed (Status says why):
  // kStatusReadFailed, or kStatusZoneDamaged.
  int ReadFailure() const;
  // Writes the chunk list, the sort indexes and the count of ids that
  // changed (outside transactions, when the store is closed).
  void SaveLists();
  // The chunk files' lengths, in list order, comma-separated.
  std::string ChunkLengths() const;
  // UPDATE Storage.tbJournal SET Journal WHERE Action=BEGIN|PREPARE|FINISH|ROLLBACK AND Tx=<hex>.
  int JournalCommand(QXDataSet* set);

  std::shared_ptr<QXStorageZone> zone_;
};

// The key of section Storage (database.ini) that holds the chunk files'
// lengths as the last commit left them, comma-separated in list order (a
// zone of an earlier version has none).
inline constexpr const char* kChunkLengthsKey = "Lengths";

// Registers "Storage" in the host's factory of built-in sources.
void RegisterStorageSource();

// The zone's files changed under this process (a rollback, a swap): every
// store object on the folder opens them again before its next command.
void ReloadStoreZone(const std::string& folder);
// True when the store's index file holds fewer ids than were committed (a
// damaged store: its zone is rebuilt).
bool StoreIndexIsShort(const std::string& folder);
// Whether the zone's record store holds what its last commit left: QR_OK,
// kStatusZoneDamaged with why in words ("the record store's index file is
// missing", "the record store's Stor_0.CNK is cut short (...)"), or
// kStatusReadFailed with why the file the disk cannot read. Only a store
// that committed documents (database.ini's Storage Count) is looked at.
// Always: the index file and every listed chunk (there, a store file's
// header, no shorter than the commit left it), the ids committed, the
// journal's witness with no journal left (a rollback that could not be
// done whole); deep also: every active document's entry inside its chunk,
// and every sort index the commit recorded whole and as saved (reading
// them). Its folder must not be written meanwhile (the caller holds the
// writer's lock, or the readers' lock).
int StoreCheck(const std::string& folder, bool deep, std::string& why);
// The deep StoreCheck in words; empty when nothing is damaged.
std::string StoreDamage(const std::string& folder);

// How the record store's chunk files are taken up, as its last commit left
// them: the records of active documents (Live) and everything else past the
// chunks' headers (Dead: the records of deleted documents, among them the
// old copies of changed ones, which stay in the chunks for good). A
// document's records are written one after another at the end of the one
// chunk being filled, in the order of the ids, so they are what lies from
// its first record up to the next document's first record, across the
// chunks in list order: the index file and the chunks' lengths tell it,
// without reading a record. each_active, when given, gets every active
// document's id and bytes. QR_OK; kStatusReadFailed (the index file cannot
// be read); kStatusZoneDamaged when the files do not hold to that order
// (an entry outside its chunk, a document before the one written earlier).
// Its folder must not be written meanwhile (the caller holds the writer's
// lock with no transaction open, or the readers' lock).
struct QXStoreSpace {
  uint64_t Live = 0;
  uint64_t Dead = 0;
};
int StoreSpace(const std::string& folder, QXStoreSpace& space,
               const std::function<void(uint32_t id, uint64_t bytes)>& each_active = nullptr);
// True when a writer of an earlier version added documents since the last
// commit of a writer that keeps the checks (the index file holds more
// entries than its stamp names): the values it did not keep (the sort
// indexes' sums) are not held against its files until the next commit
// makes them anew.
bool StoreOutgrewItsChecks(const std::string& folder);

// Rollback journals of a zone's files. Inside a transaction, before a page of
// a zone file is overwritten for the first time its original bytes go to the
// journal, and the journal reaches the disk before the file changes; a
// file's length is noted when the transaction first touches it, a file the
// transaction makes is noted before it is made, and a whole file that is
// replaced or removed is first kept under a second name (a hard link).
// Rollback writes every page back, cuts every file to its old length,
// removes what was made and puts back what was kept.
//
// Two modules write a zone: the record store in the program and the word
// index in its plug-in (with its own copy of this code). Each keeps a
// journal of its own (kStoreJournal, kServerJournal) that names the data
// module's master journal (kMasterJournal) and its transaction. Commit: every
// zone file of both modules is synced, the master is deleted (the commit
// point), then the module journals. A module journal whose master is gone,
// or belongs to another transaction, is stale and only deleted; one whose
// master is there is rolled back (RecoverZoneJournals).
//
// File format (little-endian), written and read only here:
//   header, 64 bytes: "FWJRNL01" | salt u64 | transaction u64 | page size
//     u32 | master name length u16 | 0 u16 | master name (at most 24 bytes,
//     zero padded) | checksum u32 of the 56 bytes before it | 0 u32
//   record, 24 bytes and a payload: kind u8 | 0 u8 | file number u16 |
//     payload length u32 | value u64 | checksum u32 | 0 u32
// Kinds: 1 file (value: its length when first touched; payload: its name;
// files are numbered in record order), 2 page (value: offset; payload: the
// bytes it had), 3 made (payload: the name of a file the transaction makes),
// 4 kept (value: 1 when the file existed; payload: its name; the old file is
// kept as KeptName(name, salt)), 5 module (in the master: payload: the name
// of a module journal). A checksum covers the salt, the record's fields and
// its payload, so reading stops at a torn or stale tail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/randomfile.h"

inline constexpr const char* kMasterJournal = "master.jnl";
inline constexpr const char* kStoreJournal = "store.jnl";
inline constexpr const char* kServerJournal = "server.jnl";
// Journaled pages: fixed, aligned.
inline constexpr uint32_t kJournalPage = 4096;
inline constexpr size_t kJournalHeaderSize = 64;
inline constexpr size_t kJournalRecordSize = 24;

// The name under which a transaction keeps the old version of a whole file.
std::string KeptName(const std::string& name, uint64_t salt);
// True for a name KeptName can give.
bool IsKeptName(const std::string& name);

// The contents of a journal file as far as they are whole.
struct QXJournalContents {
  struct File {
    std::string Name;
    uint64_t Length = 0;
  };
  struct Page {
    uint16_t File = 0;
    uint64_t Offset = 0;
    uint64_t At = 0;  // where its bytes lie in the journal
    uint32_t Length = 0;
  };
  struct Kept {
    std::string Name;
    bool Existed = false;
  };
  bool Valid = false;  // the header is whole
  // The errno of a read of the journal that failed (then nothing more was
  // read): what the rest holds is not known.
  int ReadError = 0;
  // Where the whole records end.
  uint64_t End = 0;
  uint64_t Salt = 0;
  uint64_t Tx = 0;
  std::string Master;
  std::vector<File> Files;
  std::vector<Page> Pages;
  std::vector<std::string> Made;
  std::vector<Kept> Keeps;
  std::vector<std::string> Modules;
};
// Reads the journal at path; Valid false when it has no whole header.
QXJournalContents ReadJournal(const std::string& path);

class QXJournal {
 public:
  QXJournal() = default;
  QXJournal(const std::string& folder, const std::string& name) { Setup(folder, name); }
  ~QXJournal();
  QXJournal(const QXJournal&) = delete;
  QXJournal& operator=(const QXJournal&) = delete;

  // The folder of the files and the journal's own file name in it. Ends an
  // active transaction's bookkeeping without touching the disk.
  void Setup(const std::string& folder, const std::string& name);
  const std::string& Folder() const { return folder_; }
  std::string Path() const;

  // Starts a transaction under the master journal (its file name in the
  // folder, empty for the master itself) and transaction number. The
  // journal file is made with its first record. False while one is active.
  bool Begin(const std::string& master, uint64_t tx);
  bool Active() const { return active_; }
  uint64_t Tx() const { return tx_; }
  // The first error (errno) of this transaction, 0 when none: once set,
  // every later call fails and only Rollback is left.
  int Error() const { return error_; }

  // A number for a file of the folder, the same for the journal's life.
  int Slot(const std::string& name);
  // Before bytes [offset, offset + n) of the slot's file are written: notes
  // the file's length at its first touch and journals the pages below that
  // length that are not journaled yet; with sync the journal is on the disk
  // when the call returns. False (nothing may be written) on failure.
  // The sync is made only when this write relies on a record (the file's
  // length, a page's old bytes) that is not on the disk yet, so appends and
  // pages journaled before the last sync cost none.
  bool BeforeWrite(int slot, uint64_t offset, uint64_t n, bool sync = true);
  // True when bytes [offset, offset + n) of the slot's file may be written
  // without a sync first: every record the write relies on is on the disk
  // (or no transaction is active).
  bool Ready(int slot, uint64_t offset, uint64_t n) const;
  // Before a file of the folder is made; a file of that name that exists
  // already is kept instead (a rollback puts it back). Without sync, Sync
  // must be called before the file is made.
  bool BeforeCreate(const std::string& name, bool sync = true);
  // Before a whole file is replaced or removed: its present version is
  // kept, or its absence noted, for a rollback. Without sync, Sync must be
  // called before the file changes.
  bool Keep(const std::string& name, bool sync = true);
  // In the master: a module journal of the transaction.
  bool AddModule(const std::string& journal);
  // The zone file (of the folder) whose header keeps this journal's witness
  // (kJournalWitness...): while a transaction writes, after each sync of the
  // journal the witness says how long the journal is on the disk, so that
  // a journal found shorter (cut, zeroed, lost) is known not to roll back
  // whole. For every later transaction, until set again; "" for none. A
  // file that stops being the witness inside a transaction has its witness
  // cleared (false when that write fails).
  bool SetWitness(const std::string& name);
  // Clears the witness before the commit's files are synced (a committed
  // file carries none); false when the write fails.
  bool ClearWitness();
  // Makes everything journaled so far durable (the folder too when the
  // journal file is new).
  bool Sync();
  // Syncs of the journal file in this transaction (for tests and
  // measurements).
  uint64_t Syncs() const { return syncs_; }
  // Syncs every file the transaction wrote or made, and with dir the folder.
  bool SyncFiles(bool dir = true);
  // After the commit point: removes the journal and the kept files. For the
  // master, removing its file (and syncing the folder) is the commit point.
  // A module's journal is done afterwards even when its file could not be
  // removed (false, Error() says why): it is never active again, nor rolled
  // back.
  bool Finish();
  // Undoes the transaction on the disk and removes the journal.
  bool Rollback();
  // Lets go of the transaction without touching the disk: its journal stays
  // for whoever opens the zone next (after a failure that leaves the state
  // of the disk unknown).
  void Abandon();

 private:
  struct Tracked {
    std::string Name;
    bool Touched = false;
    bool Made = false;
    bool Written = false;
    bool Kept = false;
    uint64_t Length = 0;
    uint16_t Number = 0;  // of its file record
    uint64_t FileAt = 0;  // journal bytes up to the end of its file record
    // Journaled pages, each with the journal bytes up to the end of its
    // record: the page is safe to overwrite once those are synced.
    std::unordered_map<uint64_t, uint64_t> Pages;
    plat::RandomFile Reader;
  };
  bool Fail(int err);
  bool Append(uint8_t kind, uint16_t file, uint64_t value, const void* payload, size_t n);
  bool Flush();
  // Journal bytes written or gathered so far.
  uint64_t Position() const { return end_ + pending_.size(); }
  bool JournalPage(Tracked& t, uint64_t page);
  void Reset();

  std::string folder_;
  std::string name_;
  std::string master_;
  bool active_ = false;
  int error_ = 0;
  uint64_t tx_ = 0;
  uint64_t salt_ = 0;
  plat::RandomFile file_;
  bool file_made_ = false;
  bool new_file_ = false;   // the folder must be synced with the journal
  bool need_sync_ = false;
  uint64_t end_ = 0;
  uint64_t synced_ = 0;     // journal bytes on the disk
  uint64_t syncs_ = 0;
  std::string pending_;     // records not yet written
  uint16_t files_ = 0;      // file records written
  std::vector<std::unique_ptr<Tracked>> slots_;
  std::unordered_map<std::string, int> by_name_;
  std::vector<std::string> keeps_;
  int witness_slot_ = -1;
  bool witness_journaled_ = false;  // its page is in the journal
  bool witness_closed_ = false;     // cleared for the commit
  uint64_t witnessed_ = 0;          // the journal length the witness says
  plat::RandomFile witness_file_;
  bool WriteWitness(uint64_t length);
  bool JournalWitnessPage();
};

// The witness of a module journal in the header of a zone file the module
// writes (the record store's "index", the word index's Block_<n>.IND; bytes
// that are zero in both formats): "JWIT", 0, the transaction (u64), the
// journal's length on the disk (u64). All zero outside a transaction.
inline constexpr uint64_t kJournalWitnessOffset = 16;
inline constexpr size_t kJournalWitnessSize = 24;
struct QXJournalWitness {
  uint64_t Tx = 0;
  uint64_t Length = 0;
};
// The witness in a file's first bytes; false when there is none.
bool DecodeJournalWitness(const char* header, size_t n, QXJournalWitness& w);
// Whether module's journal j (empty when it is not there) holds what every
// witness of the transaction tx in the module's files says it synced;
// read_error gets ReadErrorCode of a witness the disk cannot read.
bool WitnessHolds(const std::string& folder, const std::string& module, uint64_t tx, const QXJournalContents& j,
                  int& read_error);

// A random 64-bit number for transactions and salts.
uint64_t NewJournalNumber();
// A transaction number as the journal commands carry it (16 hex digits),
// and back; false for a text that is none (or 0).
std::string TransactionText(uint64_t tx);
bool ParseTransactionText(const std::string& text, uint64_t& tx);

// Rolls back the journal file `name` in folder from what it holds, then
// removes it. 0, or the errno of the first failure (the journal then stays
// for the next try).
int RollbackJournalFile(const std::string& folder, const std::string& name);
// After a crash, with the zone's writer lock held: rolls back the module
// journals of an unfinished transaction and then its master, deletes stale
// journals and every kept file. 0 or the first errno (a journal that could
// not be read: ReadErrorCode, and it stays). A module journal that cannot
// roll back whole (shorter than its witness says, or not whole at all) is
// not rolled back but removed: the witness stays in its file's header,
// where the zone's check finds the damage (the zone must be rebuilt).
int RecoverZoneJournals(const std::string& folder);
// True when any journal of the zone is on the disk.
bool ZoneHasJournals(const std::string& folder);
// Removes the kept copies (KeptName) that a finished transaction could not
// remove (a removal that failed after its commit point): with no journal
// left they are no transaction's. For the holder of the zone's writer lock
// when the zone has no journals; a removal that fails again leaves the
// file for the next try.
void RemoveStaleKeptCopies(const std::string& folder);

// QXZoneWriter: one writer's hold on a zone. It keeps the zone's writer lock
// for a whole run (Qxzonelock.h) and makes the run's changes in transactions
// (Qxjournal.h). Before the first change of a transaction it takes the
// readers' lock exclusively, writes the master journal (which keeps
// database.ini) and tells "Storage" and "Server" to begin journaling; every
// CommitDocs documents or CommitMs milliseconds, after the document under
// way (stored, or fetched between two batches) when a search waits for the
// readers' lock, at the end of the index run's batch that brings the
// transaction's converted text to CommitBytes, and at the end of a run, it
// commits:
//   1. both modules prepare: caches flushed, whole files (sort indexes,
//      chunk and block lists, the ids committed) written, every file synced,
//      the word index's clean header written;
//   2. the master journal is removed and the folder synced: the commit point;
//   3. both modules remove their journals; the readers' lock is let go.
// A failed write rolls the transaction back in this process: both modules
// drop their caches and undo their files, then the master puts database.ini
// back. Where that cannot finish, the journals stay for the next opener.
//
// QXWriterScope gives an operation of the data module the writer of its
// zone: the one an enclosing operation holds, or its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/Qxjournal.h"
#include "core/Qxzonelock.h"

class QXDataModule;

class QXZoneWriter {
 public:
  QXZoneWriter(QXDataModule& dm, const std::string& folder);
  // Rolls back a transaction that was not committed, lets go of the locks.
  ~QXZoneWriter();
  QXZoneWriter(const QXZoneWriter&) = delete;
  QXZoneWriter& operator=(const QXZoneWriter&) = delete;

  // The writer's lock (a hot journal is rolled back first). 1 or a zone
  // status of Qxstatus.h.
  int Acquire();
  const std::string& Folder() const { return folder_; }
  // The store's chunks as the writer found them once it held the lock,
  // before it wrote (QXStoreView::ChunksStamp; 0 without a store): the
  // phrase filters' build at the end of a run takes its last build's word
  // on the store when the store was so (phrasefilter::Build).
  uint64_t StoreAtStart() const { return store_at_start_; }
  bool InTransaction() const { return master_.Active(); }
  // The zone connection of the open transaction.
  int Connection() const { return conn_; }

  // Starts a transaction on the zone connection when none is open.
  int Begin(int zone_conn);
  // Commits the open transaction (nothing to do without one).
  int Commit(int zone_conn);
  // Undoes the open transaction.
  int Rollback(int zone_conn);
  // The write failure a module of the open transaction met, or 0: a module
  // may answer the command whose write failed with a plain failure, and
  // tells the write failure at its prepare. For a transaction that is
  // rolled back in any case (a prepared module rolls back as well).
  int ModuleWriteFailure(int zone_conn);
  // One document (or deletion) done: commits when one is due, or at once
  // when a search waits for the readers' lock. Without may_commit it is
  // only counted (a message's documents before its last).
  int Step(int zone_conn, bool may_commit = true);
  // Between the stored batches of a transaction (a document fetched, a row
  // walked): commits when CommitMs has passed or a search waits, as Step
  // does, without counting a document.
  int Between(int zone_conn);
  // A batch of bytes of converted text stored: commits when the
  // transaction holds CommitBytes of it (a commit rewrites the word index's
  // busy pages and journals them first, so fewer commits write fewer bytes;
  // batches stay small for the memory they hold).
  int BatchStored(int zone_conn, int64_t bytes);
  // Replaces a whole file of the zone folder inside the open transaction:
  // the master journal keeps the old file (or notes there was none) first,
  // so a rollback puts it back. 1 or the status of the failed write.
  int ReplaceFile(const std::string& name, std::string_view data);

  // Replaces the zone's record store, word index and database.ini with the
  // ones built in folder `built` (its files are moved in), in one
  // transaction of the master journal; ini is the new database.ini. A
  // failure after the commit point (the folder's sync that makes it
  // durable) answers its status with committed set: the new files are in
  // place.
  int SwapIn(const std::string& built, const std::string& ini, bool* committed = nullptr);

  int CommitDocs = 5000;
  int CommitMs = 10000;
  int64_t CommitBytes = int64_t{32} << 20;
  // A transaction that a waiting search ends early has lasted this long:
  // at most one forced commit per interval, which every search that waits
  // meanwhile shares (they all get in at it, Qxzonelock.h). A commit and
  // the searches' turn after it cost 150-300 ms on a loaded machine; at
  // 50 ms an update of 3,000 changed texts beside four searchers one after
  // another took 8-11 x as long as beside the same searchers on another
  // zone, at 500 ms within 1.3 x (bench/HISTORY.md), while a search waits
  // about a second at most.
  static constexpr int kEarlyCommitMs = 500;

 private:
  int Modules(int kind, int zone_conn, int* first_failure);
  void Broken();

  QXDataModule& dm_;
  std::string folder_;
  QXZoneWriterLock lock_;
  QXJournal master_;
  int conn_ = 0;
  int docs_ = 0;
  int64_t bytes_ = 0;  // converted text stored in the open transaction
  bool server_journal_ = true;
  bool broken_ = false;
  uint64_t store_at_start_ = 0;
  std::chrono::steady_clock::time_point started_;
};

class QXWriterScope {
 public:
  QXWriterScope(QXDataModule& dm, const std::string& folder);
  ~QXWriterScope();
  QXWriterScope(const QXWriterScope&) = delete;
  QXWriterScope& operator=(const QXWriterScope&) = delete;

  // 1 when the zone's writer is held (by this scope or an enclosing one).
  int Acquire();
  QXZoneWriter* Writer() const { return writer_; }

 private:
  QXDataModule& dm_;
  std::string folder_;
  std::unique_ptr<QXZoneWriter> own_;
  QXZoneWriter* writer_ = nullptr;
};

// While it lives, the word index of a zone connection knows that this
// process holds the zone's writer lock (kKindWriterHeld, then
// kKindWriterReleased): no other process can grow its block files, so its
// readers keep the files' ends they took instead of asking the file system
// at each lookup (an update's walk looks a sign up per document). Made
// after the connection, while the data module holds the zone's writer
// (QXDataModule::WriterOfConnection; without one it does nothing); ended
// before the connection closes (End, or the destructor).
class QXWriterLookups {
 public:
  QXWriterLookups(QXDataModule& dm, int zone_conn);
  ~QXWriterLookups() { End(); }
  QXWriterLookups(const QXWriterLookups&) = delete;
  QXWriterLookups& operator=(const QXWriterLookups&) = delete;
  void End();

 private:
  QXDataModule& dm_;
  int conn_ = 0;
};

// Where a failed write left the zone's last transaction, as its journals
// show once the operation has ended: rolled back to the last commit; not
// rolled back (its master journal is there: the next run or search of the
// zone rolls it back); or failed at its commit point (module journals
// without their master: the next opener keeps or undoes it as the disk
// shows). Committed: the write failed after the update's last commit (a
// copy or tally written beside the zone), whose documents stay.
// None: the failure was no update's (a zone's settings written alone).
enum class QXUndo { RolledBack, NotYet, AtCommitPoint, Committed, None };
QXUndo ZoneUndoState(const std::string& folder);

// For kStatusReadFailed the file whose read failed (taken from
// plat::readfail), else empty: the detail DescribeZoneFailure names.
std::string ReadFailureDetail(int status);

// What the user is told about a failed zone operation (English; the
// program shows its own language's text by the status): detail names what
// failed or is damaged (a file, the damage found), undo where a failed
// write left the update.
std::string DescribeZoneFailure(int status, const std::string& zone, const std::string& detail = std::string(),
                                QXUndo undo = QXUndo::RolledBack);

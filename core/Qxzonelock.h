// The locks of a zone folder. The writer's lock ("writer.lock", exclusive)
// is held by every writer for its whole run (create, index, update, rebuild,
// drop): a second writer is refused at once. The readers' lock
// ("reader.lock") is shared by searches; a writer holds it exclusively from
// the first change of a transaction to its commit, so a search never sees a
// half-written zone. A writer waiting for it holds "pending.lock", behind
// which new searches wait, so that searches one after another cannot keep
// it out. A search that has to wait shares "wait.lock" until it gets in; a
// writer that sees it held commits its transaction early and, before its
// next one, lets the waiting searches in first (for at most kReaderTurnMs,
// so that searches cannot keep it out either). All are flock()s: the
// kernel drops them when a process ends, also on SIGKILL, and a journal
// that no holder of the writer's lock is working on is hot: whoever opens
// the zone next rolls it back while holding both locks (Qxjournal.h).
//
// Inside one process, one open of each lock file serves every user of a
// folder; an in-process writer and reader wait for each other as two
// processes would.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Qxzonestatus.h"

struct QXZoneLockState;

// How long a search waits for a commit, and a writer for searches to end.
// A writer that sees a search wait commits after the document under way,
// once its transaction has lasted the writer's forced-commit interval
// (QXZoneWriter::kEarlyCommitMs, 500 ms): a search waits for that, the rest
// of one document and a commit. The longest document is a converter's
// 64 MiB of text, stored in about 7 s (its conversion included) on a
// loaded machine, so a writer that makes progress lets a search in long
// before this limit; only one that stops working (stopped, hung, a disk
// that does not answer) makes the search give up. A search in the windows
// lets messages run while it waits and can be stopped (Acquire's wait).
inline constexpr int kReadLockWaitMs = 60000;
// After waiting this long a search says that the zone is being updated
// and that it waits for the next commit (the browser's status bar, a line
// of fwtool search on stderr).
inline constexpr int kReadLockNoticeMs = 1000;
inline constexpr int kWriteLockWaitMs = 60000;
// How long a writer lets searches that wait go first before it takes the
// readers' lock again.
inline constexpr int kReaderTurnMs = 1000;

class QXZoneWriterLock {
 public:
  explicit QXZoneWriterLock(const std::string& folder);
  ~QXZoneWriterLock();
  QXZoneWriterLock(const QXZoneWriterLock&) = delete;
  QXZoneWriterLock& operator=(const QXZoneWriterLock&) = delete;

  // Takes the writer's lock without waiting and rolls back what a crashed
  // writer left (its journals, and the temporary files of the atomic writes
  // it was in the middle of: RemoveInterruptedWrites). 1, kStatusZoneLocked,
  // kStatusZoneReadOnly, or a write failure of the rollback.
  int Acquire();
  bool Held() const { return held_; }
  // The readers' lock, exclusively, for one transaction: waits for the
  // searches under way. 1 or kStatusZoneBusy.
  // Searches that waited for the last commit go first.
  int LockReaders(int timeout_ms = kWriteLockWaitMs);
  void UnlockReaders();
  // True while a search (of this process or another) waits for the
  // readers' lock.
  bool ReadersWaiting();
  bool ReadersLocked() const { return readers_; }
  void Release();
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::shared_ptr<QXZoneLockState> state_;
  bool held_ = false;
  bool readers_ = false;
};

// What a search does while it waits for the readers' lock, called at each
// try (every 10 ms) with the milliseconds waited so far: 1 waits on; any
// other answer ends the wait with that answer (a search stopped by its
// user: QR_CANCELLED). The program's searches let window messages run
// there, so its windows stay alive and their Stop works.
using QXZoneWait = std::function<int(int waited_ms)>;

class QXZoneReadLock {
 public:
  explicit QXZoneReadLock(const std::string& folder);
  ~QXZoneReadLock();
  QXZoneReadLock(const QXZoneReadLock&) = delete;
  QXZoneReadLock& operator=(const QXZoneReadLock&) = delete;

  // Shares the readers' lock, waiting up to timeout_ms for a transaction to
  // be committed (calling wait, when given, at each try); first rolls back a
  // hot journal. 1, kStatusZoneBusy, kStatusZoneInterrupted (a hot journal
  // on a read-only file system), or the answer of wait that ended it.
  int Acquire(int timeout_ms = kReadLockWaitMs, const QXZoneWait& wait = QXZoneWait());
  void Release();

 private:
  std::string folder_;
  std::shared_ptr<QXZoneLockState> state_;
  bool held_ = false;
};

// Rolls back a hot journal of the zone; the writer's lock and the readers'
// lock must be held. Drops what this process keeps open of the zone's store.
int RecoverZone(const std::string& folder);

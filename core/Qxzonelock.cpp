#include "core/Qxzonelock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "core/Qxdatabase.h"
#include "core/Qxjournal.h"
#include "core/Storage.h"
#include "platform/fileio.h"
#include "platform/path.h"

struct QXZoneLockState {
  std::mutex Mu;
  plat::fileio::LockFile Writer;
  int Writers = 0;
  plat::fileio::LockFile Reader;
  int Shared = 0;
  bool Exclusive = false;
  // A writer waiting for the readers' lock holds this one exclusively, so
  // that new searches wait behind it instead of keeping it out for good.
  plat::fileio::LockFile Pending;
  bool PendingHeld = false;
  // Searches of this process that wait for the readers' lock; while there
  // are any, the process shares "wait.lock" for them.
  plat::fileio::LockFile Wait;
  int Waiting = 0;
  // A read-only folder without a lock file: no writer can be there.
  bool NoReaderFile = false;
};

int StatusFromWriteError(int err) {
  if (err & kReadErrorFlag) return kStatusReadFailed;
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? kStatusDiskFull : kStatusWriteFailed;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(10);

std::mutex g_mu;
std::map<std::string, std::weak_ptr<QXZoneLockState>> g_states;

std::shared_ptr<QXZoneLockState> StateOf(const std::string& folder) {
  const std::string key = plat::path::Normalize(folder);
  std::lock_guard<std::mutex> lock(g_mu);
  for (auto it = g_states.begin(); it != g_states.end();) {
    if (it->second.expired()) it = g_states.erase(it);
    else ++it;
  }
  std::shared_ptr<QXZoneLockState> s = g_states[key].lock();
  if (!s) {
    s = std::make_shared<QXZoneLockState>();
    g_states[key] = s;
  }
  return s;
}

std::string WriterFile(const std::string& folder) { return plat::path::Join(folder, "writer.lock"); }
std::string ReaderFile(const std::string& folder) { return plat::path::Join(folder, "reader.lock"); }
std::string PendingFile(const std::string& folder) { return plat::path::Join(folder, "pending.lock"); }
std::string WaitFile(const std::string& folder) { return plat::path::Join(folder, "wait.lock"); }

// A search that waits for the readers' lock says so in "wait.lock" (shared)
// from its first refusal until it has the lock, so that the writer lets it
// in at its next commit. Joining can fail for a moment while a writer looks
// (it takes the file exclusively for an instant): the search joins at its
// next try. A folder where the file cannot be made has no such writer.
class QXWaiting {
 public:
  QXWaiting(QXZoneLockState& s, const std::string& folder) : s_(s), folder_(folder) {}
  ~QXWaiting() { Leave(); }
  QXWaiting(const QXWaiting&) = delete;
  QXWaiting& operator=(const QXWaiting&) = delete;
  void Join() {
    if (joined_) return;
    std::lock_guard<std::mutex> lock(s_.Mu);
    if (s_.Waiting == 0) {
      if (!s_.Wait.IsOpen() && s_.Wait.Open(WaitFile(folder_)) != plat::fileio::IoStatus::Ok) return;
      if (!s_.Wait.TryLock(false)) return;
    }
    ++s_.Waiting;
    joined_ = true;
  }
  void Leave() {
    if (!joined_) return;
    std::lock_guard<std::mutex> lock(s_.Mu);
    if (--s_.Waiting == 0) s_.Wait.Unlock();
    joined_ = false;
  }

 private:
  QXZoneLockState& s_;
  std::string folder_;
  bool joined_ = false;
};

// Whether a search waits; state's mutex held. A search of this process
// counts at once; one of another process holds the file shared, which an
// exclusive try shows (and lets go of at once).
bool SearchesWait(QXZoneLockState& s, const std::string& folder) {
  if (s.Waiting > 0) return true;
  if (!s.Wait.IsOpen() && s.Wait.Open(WaitFile(folder)) != plat::fileio::IoStatus::Ok) return false;
  if (!s.Wait.TryLock(true)) return true;
  s.Wait.Unlock();
  return false;
}

// Opens the readers' lock file; false when it can neither be made nor
// found (the caller then goes without it only on a read-only folder).
bool OpenReader(QXZoneLockState& s, const std::string& folder) {
  if (s.Reader.IsOpen() || s.NoReaderFile) return true;
  if (s.Reader.Open(ReaderFile(folder)) == plat::fileio::IoStatus::Ok) return true;
  if (!plat::fileio::IsWritableFolder(folder)) {
    s.NoReaderFile = true;
    return true;
  }
  return false;
}

}  // namespace

int RecoverZone(const std::string& folder) {
  const int e = RecoverZoneJournals(folder);
  // What this process holds open of the store describes the files before
  // the rollback.
  ReloadStoreZone(folder);
  // A journal the disk cannot read stays for the next try, and is no write
  // that failed.
  return e ? StatusFromWriteError(e) : 1;
}

// ---------------------------------------------------------------------------
// Writer

QXZoneWriterLock::QXZoneWriterLock(const std::string& folder) : folder_(folder), state_(StateOf(folder)) {}

QXZoneWriterLock::~QXZoneWriterLock() { Release(); }

int QXZoneWriterLock::Acquire() {
  if (held_) return 1;
  {
    std::lock_guard<std::mutex> lock(state_->Mu);
    if (state_->Writers > 0) return kStatusZoneLocked;
    if (!state_->Writer.IsOpen() && state_->Writer.Open(WriterFile(folder_)) != plat::fileio::IoStatus::Ok) {
      const int err = errno;
      return plat::fileio::IsWritableFolder(folder_) ? StatusFromWriteError(err) : kStatusZoneReadOnly;
    }
    if (!state_->Writer.TryLock(true)) return kStatusZoneLocked;
    if (!plat::fileio::IsWritableFolder(folder_)) {
      state_->Writer.Unlock();
      return kStatusZoneReadOnly;
    }
    state_->Writers = 1;
  }
  held_ = true;
  if (ZoneHasJournals(folder_)) {
    // Left by a writer that died: no one else works on it while we hold
    // the writer's lock; searches are kept out while it is undone.
    int r = LockReaders();
    if (r == QR_OK) {
      r = RecoverZone(folder_);
      UnlockReaders();
    }
    if (r != QR_OK) {
      Release();
      return r;
    }
  } else {
    // Copies a committed transaction kept and could not remove (its
    // removals failed after the commit point) are no one's now.
    RemoveStaleKeptCopies(folder_);
  }
  // What atomic writes a killed run was in the middle of left behind.
  RemoveInterruptedWrites(folder_);
  return 1;
}

int QXZoneWriterLock::LockReaders(int timeout_ms) {
  if (!held_) return kStatusZoneLocked;
  if (readers_) return 1;
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Searches that waited for the last commit get in first: they hold the
  // readers' lock (shared) before they stop waiting. A stream of searches
  // cannot keep the writer out: after kReaderTurnMs it goes on, and the
  // searches that wait then get in at its next commit.
  const auto turn_until = std::min(until, Clock::now() + std::chrono::milliseconds(kReaderTurnMs));
  while (Clock::now() < turn_until) {
    {
      std::lock_guard<std::mutex> lock(state_->Mu);
      if (!SearchesWait(*state_, folder_)) break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // First the pending lock (searches take it shared only for a moment), so
  // that no new search starts; then the readers' lock once the searches
  // under way have ended.
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state_->Mu);
      if (!state_->Pending.IsOpen() && state_->Pending.Open(PendingFile(folder_)) != plat::fileio::IoStatus::Ok)
        return StatusFromWriteError(errno);
      if (state_->Pending.TryLock(true)) {
        state_->PendingHeld = true;
        break;
      }
    }
    if (Clock::now() >= until) return kStatusZoneBusy;
    std::this_thread::sleep_for(kPoll);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state_->Mu);
      if (state_->Shared == 0 && !state_->Exclusive) {
        if (!state_->Reader.IsOpen() && state_->Reader.Open(ReaderFile(folder_)) != plat::fileio::IoStatus::Ok) {
          state_->Pending.Unlock();
          state_->PendingHeld = false;
          return StatusFromWriteError(errno);
        }
        if (state_->Reader.TryLock(true)) {
          state_->Exclusive = true;
          readers_ = true;
          return 1;
        }
      }
    }
    if (Clock::now() >= until) {
      std::lock_guard<std::mutex> lock(state_->Mu);
      state_->Pending.Unlock();
      state_->PendingHeld = false;
      return kStatusZoneBusy;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void QXZoneWriterLock::UnlockReaders() {
  if (!readers_) return;
  std::lock_guard<std::mutex> lock(state_->Mu);
  state_->Exclusive = false;
  if (state_->Shared == 0) state_->Reader.Unlock();
  state_->Pending.Unlock();
  state_->PendingHeld = false;
  readers_ = false;
}

bool QXZoneWriterLock::ReadersWaiting() {
  std::lock_guard<std::mutex> lock(state_->Mu);
  return SearchesWait(*state_, folder_);
}

void QXZoneWriterLock::Release() {
  UnlockReaders();
  if (!held_) return;
  std::lock_guard<std::mutex> lock(state_->Mu);
  state_->Writers = 0;
  state_->Writer.Unlock();
  held_ = false;
}

// ---------------------------------------------------------------------------
// Readers

QXZoneReadLock::QXZoneReadLock(const std::string& folder) : folder_(folder), state_(StateOf(folder)) {}

QXZoneReadLock::~QXZoneReadLock() { Release(); }

int QXZoneReadLock::Acquire(int timeout_ms, const QXZoneWait& wait) {
  if (held_) return 1;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(timeout_ms);
  // Stops waiting (when it went out) once the lock is held.
  QXWaiting waiting(*state_, folder_);
  for (;;) {
    bool got = false;
    {
      std::lock_guard<std::mutex> lock(state_->Mu);
      if (!state_->Exclusive && !state_->PendingHeld) {
        if (state_->Shared > 0) {
          got = true;
        } else if (OpenReader(*state_, folder_)) {
          // Behind a writer that waits for the readers' lock (it holds the
          // pending lock): the search waits too.
          if (state_->NoReaderFile) {
            got = true;
          } else {
            if (!state_->Pending.IsOpen()) state_->Pending.Open(PendingFile(folder_));
            const bool no_pending = !state_->Pending.IsOpen();
            if (no_pending || state_->Pending.TryLock(false)) {
              got = state_->Reader.TryLock(false);
              if (!no_pending) state_->Pending.Unlock();
            }
          }
        } else {
          got = true;  // a folder that takes no lock file cannot lock out anyone either
        }
        if (got) ++state_->Shared;
      }
    }
    if (got) {
      held_ = true;
      if (!ZoneHasJournals(folder_)) return 1;
      // A journal: a writer that died left it, or one that holds the
      // writer's lock is about to undo it. It is undone before reading.
      Release();
      if (!plat::fileio::IsWritableFolder(folder_)) return kStatusZoneInterrupted;
      QXZoneWriterLock writer(folder_);
      const int r = writer.Acquire();
      writer.Release();
      if (r == kStatusZoneReadOnly) return kStatusZoneInterrupted;
      if (r != QR_OK && r != kStatusZoneLocked && r != kStatusZoneBusy) return r;
    }
    waiting.Join();
    const auto now = Clock::now();
    if (now >= until) return kStatusZoneBusy;
    if (wait) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
      if (const int r = wait(static_cast<int>(waited)); r != 1) return r;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

void QXZoneReadLock::Release() {
  if (!held_) return;
  std::lock_guard<std::mutex> lock(state_->Mu);
  if (--state_->Shared == 0 && !state_->Exclusive && state_->Reader.IsOpen()) state_->Reader.Unlock();
  held_ = false;
}

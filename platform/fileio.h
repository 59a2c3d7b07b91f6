// Whole-file reads, atomic replacement under a lock, private temporary files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat::fileio {

enum class IoStatus { Ok, NotFound, AccessDenied, Error };

IoStatus IoStatusFromErrno(int err);

// Reads a whole file; fails with Error when it is larger than max_bytes.
IoStatus ReadFile(const std::string& path, std::string& out, uint64_t max_bytes = UINT64_MAX);

// Replaces the file's contents at once: the data goes to a unique temporary
// file in the same folder, is flushed to disk, then renamed over path, so a
// reader sees the old or the new contents, never half of them.
IoStatus WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644);

// Writes a private file (mode 0600) in one go, never through a link; with
// exclusive the file must not exist yet, else an existing one is truncated.
// A file that could not be written whole is removed again.
bool WritePrivateFile(const std::string& path, std::string_view data, bool exclusive);

// An exclusive advisory lock on "<path>.lock" (created when missing), held
// for the object's life. Writers of one file serialise on it.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  IoStatus status() const { return status_; }

 private:
  int fd_ = -1;
  IoStatus status_ = IoStatus::Error;
};

// File operations that answer 0 or the errno of the failure (and that the
// test seam counts). RemoveFile answers 0 for a file that is not there.
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
int LinkFile(const std::string& from, const std::string& to);
// Makes the folder's entries (files made, renamed, removed) durable.
int SyncDir(const std::string& dir);

// The calls of RenameFile, RemoveFile, LinkFile, SyncDir, WriteFileAtomic
// and of plat::RandomFile's writes, syncs and truncations that failed, kept
// (the last few of the process, each with its thread; the program and every
// plug-in note in one record) so that a failure reported further up can
// name its file: the errno and the words ("/z/store.jnl could not be
// removed"). Serials count for the process from 1.
struct FailedCall {
  uint64_t Serial = 0;  // 0: none
  int Error = 0;
  std::string What;
};
// Notes a call of another unit that failed with err (0: none), in words
// that name its file; answers err.
int NoteFailedCall(int err, const std::string& what);
// The serial of the process's last failed call (0 when none): a mark.
uint64_t FailureMark();
// The first call that failed on this thread after mark (Serial 0 when none,
// or when it is no longer kept).
FailedCall FirstFailureSince(uint64_t mark);
// Forgets the calls that failed on this thread after mark: those of a write
// that is meant to fail silently (a record only kept to save work, a
// leftover removed on the way), so that a failure told later names its own
// file, not theirs.
void ForgetFailuresSince(uint64_t mark);
// False for a folder on a read-only file system or one this process may not
// write into.
bool IsWritableFolder(const std::string& dir);
// The size of a regular file; -1 when there is none.
int64_t FileSize(const std::string& path);

// A lock file held open for shared or exclusive advisory locks (flock: two
// opens conflict even inside one process; the kernel drops the lock when
// the process ends, also on SIGKILL). Where the file cannot be made (a
// read-only file system) an existing one is opened for reading.
class LockFile {
 public:
  enum class Held { None, Shared, Exclusive };
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  IoStatus Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Without waiting; false when another open holds a conflicting lock. A
  // held lock is converted.
  bool TryLock(bool exclusive);
  // Tries until timeout_ms have passed.
  bool Lock(bool exclusive, int timeout_ms);
  void Unlock();
  Held held() const { return held_; }

 private:
  int fd_ = -1;
  Held held_ = Held::None;
};

// Read-modify-write of one file under its lock. edit gets the current
// contents (empty and existed=false when the file is missing) and answers
// whether to write them back.
IoStatus UpdateFile(const std::string& path, const std::function<bool(std::string& data, bool existed)>& edit,
                    mode_t mode = 0644);

// Creates a folder and its missing parents.
IoStatus MakeDirs(const std::string& path, mode_t mode = 0755);

// What tells one state of a file from another: its identity, size and
// modification time.
struct FileStamp {
  uint64_t dev = 0, ino = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  // Any write moves it, whatever the modification time is set to after.
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when path is not a regular file (links followed).
bool StampOf(const std::string& path, FileStamp& stamp);
// True when the stamp's modification time lies over a second back: file
// times are kept in coarse steps, so a file written in place twice within
// one step can keep its stamp; only a settled stamp tells that what was read
// is what the file still holds.
bool StampSettled(const FileStamp& stamp);

// Reads of settings that belong together (the data module's start, a zone's
// opening): while a burst is open on a thread, the settings caches (the
// registry's roots, IniLoadCached) check a file's stamp at its first read in
// the burst and trust that check for the burst's other reads, instead of a
// stat at every read. A change this copy of the code makes through fileio
// (a whole-file write, rename, removal or link) ends that trust at once; a
// change by another process is seen by the next burst, or by the next read
// outside a burst (such reads check every time, as always). Bursts nest.
class SettingsBurst {
 public:
  SettingsBurst();
  ~SettingsBurst();
  SettingsBurst(const SettingsBurst&) = delete;
  SettingsBurst& operator=(const SettingsBurst&) = delete;
};
// When and under what a cache checked a file: kept beside what it checked.
struct CheckMark {
  uint64_t burst = 0;    // the burst open on the checking thread, 0 for none
  uint64_t changes = 0;  // changes made through fileio before the check
};
// The mark of a check about to be made (taken before the stat, so a change
// that falls between is never trusted away).
CheckMark MarkOfCheck();
// True when a check with this mark holds for a read now: it was made in the
// burst open on this thread and nothing changed through fileio since.
bool CheckHolds(const CheckMark& mark);

bool FileExists(const std::string& path);  // a regular file (links followed)
bool DirExists(const std::string& path);   // a folder (links followed)
// A regular file (links followed) that this user may run.
bool IsExecutableFile(const std::string& path);

// A new empty file with a unique name in the private temporary folder;
// returns its path (empty on failure).
std::string CreateTempFile(std::string_view prefix, std::string_view suffix = "");
// A new unique private folder (mode 0700) below the private temporary folder.
std::string CreateTempDir(std::string_view prefix);

// Files handed to another program to open (an attachment saved for the
// desktop, a message written out as a file) must outlive the process that
// made them: the other program may read them long after it starts. Each
// lives in a new private folder below "<private temporary folder>/opened",
// and the folders there older than kOpenedCopyAge are removed each time a
// new one is made. Answers the new folder; empty when it cannot be made.
inline constexpr int64_t kOpenedCopyAge = 24 * 60 * 60;  // seconds
std::string CreateOpenedCopyDir();

}  // namespace plat::fileio

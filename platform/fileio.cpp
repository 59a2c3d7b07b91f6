/*
 * File input and output for the platform layer: size-limited whole-file reads, private and atomic
 * writes, renames, removals, links, folder syncs, advisory lock files, file stamps, and private
 * temporary files and folders. Each function that changes files bumps a process-wide change count;
 * with the per-thread settings burst id, a caller can later check that nothing changed since a
 * mark. Failed calls are noted with their thread in a ring of 32 records shared by every copy of
 * this code in the process. A caller takes FailureMark before a step and asks FirstFailureSince
 * afterwards for the first failure its own thread met. Before each real system call, the seam
 * checks may answer an error that is then used in its place.
 */
#include "platform/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/procshared.h"
#include "platform/readfail.h"
#include "platform/seam.h"

namespace plat::fileio {

// Only three classes come out: ENOENT and ENOTDIR are NotFound; EACCES, EPERM and EROFS are
// AccessDenied; every other value, 0 included, is Error.
IoStatus IoStatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return IoStatus::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoStatus::AccessDenied;
    default:
      return IoStatus::Error;
  }
}

// out is cleared first; a failed read may leave part of the file in it. The size is checked twice,
// once from fstat and again as bytes arrive. With max_bytes 100 and st_size 80, a file that grows
// to 120 while it is read still ends in Error at the append.
IoStatus ReadFile(const std::string& path, std::string& out, uint64_t max_bytes) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoStatusFromErrno(errno);
  struct stat st;
  if (plat::seam::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return IoStatus::Error;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return IoStatus::Error;
  }
  // A failure chosen by the seam is noted with readfail as EIO, and errno is set so the caller
  // sees the same error a real read would give.
  if (seam::ReadFails(path)) {
    close(fd);
    readfail::Note(path, EIO);
    errno = EIO;
    return IoStatus::Error;
  }
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close and restored after the note, because either call may overwrite
      // it.
      const int e = errno;
      close(fd);
      readfail::Note(path, e);
      errno = e;
      return IoStatusFromErrno(e);
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      close(fd);
      return IoStatus::Error;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return IoStatus::Ok;
}

namespace {
// Loops over short writes and retries EINTR; any other error answers false, with errno left as
// write set it.
bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

namespace {
// Settings bursts: one id per outermost burst in the process, the open one
// per thread; and the count of changes made through this file's functions.
std::atomic<uint64_t> g_next_burst{0};
std::atomic<uint64_t> g_changes{0};
// t_burst_depth counts nested SettingsBurst objects on this thread. Only the outermost one takes
// an id, so nested bursts share it, and t_burst is 0 outside any burst.
thread_local uint64_t t_burst = 0;
thread_local int t_burst_depth = 0;

void NoteChange() { g_changes.fetch_add(1, std::memory_order_acq_rel); }
}  // namespace

SettingsBurst::SettingsBurst() {
  // fetch_add answers the old value, so ids start at 1 and 0 can mean no burst.
  if (t_burst_depth++ == 0) t_burst = g_next_burst.fetch_add(1, std::memory_order_relaxed) + 1;
}

SettingsBurst::~SettingsBurst() {
  if (--t_burst_depth == 0) t_burst = 0;
}

CheckMark MarkOfCheck() { return CheckMark{t_burst, g_changes.load(std::memory_order_acquire)}; }

// A mark holds only on the same thread, inside the same outermost burst, with no change since. For
// example, a mark of {burst 5, changes 12} fails once any thread's WriteFileAtomic raises the
// count to 13. A mark taken outside a burst has burst 0 and never holds.
bool CheckHolds(const CheckMark& mark) {
  return mark.burst != 0 && mark.burst == t_burst && mark.changes == g_changes.load(std::memory_order_acquire);
}

bool WritePrivateFile(const std::string& path, std::string_view data, bool exclusive) {
  NoteChange();
  // With exclusive, O_EXCL makes open fail when the path exists; without it an existing file is
  // truncated. O_NOFOLLOW makes open fail on a symbolic link as the last component. The change is
  // counted even when open fails.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (::close(fd) != 0) ok = false;
  // A failed write or close removes the file, even one that existed and was just truncated.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

namespace {

IoStatus WriteFileAtomicOnce(const std::string& path, std::string_view data, mode_t mode);
int SyncDirOnce(const std::string& dir);

// The last failed calls of the process, each with its thread, oldest
// overwritten first. One record serves the program and every plug-in's
// copy of this code (the first copy that starts publishes its address, with
// the process id, in the environment, as plat::readfail does), so a write
// of the word index that fails in its plug-in names its file in the
// program's message. Plain data under a mutex, the same in every copy.
struct FailedCallState {
  // A slot is chosen by serial % 32, so the 33rd call noted overwrites the slot of the 1st.
  static constexpr size_t kCalls = 32;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  uint64_t last = 0;  // the serial of the last call noted, of any thread
  struct Entry {
    uint64_t serial = 0;
    pthread_t thread{};
    int err = 0;
    char what[1024] = {};
  } calls[kCalls];
};

// The environment variable under which the shared record's address is published.
constexpr const char* kFailedCallsVar = "FW_FAILEDCALLS_STATE";
FailedCallState g_own_calls;

// The record this process notes in, found once per copy of the code.
FailedCallState* FindFailedCalls() {
  // This copy's own g_own_calls is offered for the case where no record has been published yet.
  return static_cast<FailedCallState*>(plat::procshared::Find(kFailedCallsVar, &g_own_calls));
}

FailedCallState* g_calls = nullptr;
// A forked child drops the cached pointer, so its next Calls() looks the record up again.
void ForgetCallsInChild() { g_calls = nullptr; }
[[maybe_unused]] const int g_calls_atfork = pthread_atfork(nullptr, nullptr, &ForgetCallsInChild);
// Found while the program (or a plug-in) starts, before threads read the
// environment.
[[maybe_unused]] FailedCallState* const g_calls_early = (g_calls = FindFailedCalls());

// The lookup is repeated here for calls that come before the early initializer or after a fork.
FailedCallState* Calls() {
  if (!g_calls) g_calls = FindFailedCalls();
  return g_calls;
}

// Notes a failed call (err 0: none) and answers err.
int Noted(int err, const std::function<std::string()>& what) {
  // Returns before calling what when err is 0, so a message is built only for a failure. Serials
  // start at 1, which leaves 0 to mark an empty or forgotten slot.
  if (err == 0) return 0;
  const std::string words = what();
  FailedCallState* s = Calls();
  pthread_mutex_lock(&s->lock);
  const uint64_t serial = ++s->last;
  FailedCallState::Entry& e = s->calls[serial % FailedCallState::kCalls];
  e.serial = serial;
  e.thread = pthread_self();
  e.err = err;
  // A longer text is cut to 1023 bytes so the terminating NUL still fits.
  const size_t n = std::min(words.size(), sizeof e.what - 1);
  std::memcpy(e.what, words.data(), n);
  e.what[n] = '\0';
  pthread_mutex_unlock(&s->lock);
  return err;
}

}  // namespace

int NoteFailedCall(int err, const std::string& what) {
  return Noted(err, [&] { return what; });
}

// Answers the serial of the last call noted by any thread; it is the mark to pass to
// FirstFailureSince or ForgetFailuresSince.
uint64_t FailureMark() {
  FailedCallState* s = Calls();
  pthread_mutex_lock(&s->lock);
  const uint64_t last = s->last;
  pthread_mutex_unlock(&s->lock);
  return last;
}

// Scans all 32 slots for the calling thread's entries newer than mark and keeps the lowest serial.
// For example, with mark 40, this thread's 41 and 44 and another thread's 42, the answer is 41. It
// answers Serial 0 when there is none, and a slot overwritten by 32 later calls is gone.
FailedCall FirstFailureSince(uint64_t mark) {
  FailedCallState* s = Calls();
  const pthread_t self = pthread_self();
  FailedCall first;
  pthread_mutex_lock(&s->lock);
  for (const FailedCallState::Entry& e : s->calls) {
    if (e.serial <= mark || !pthread_equal(e.thread, self)) continue;
    if (first.Serial == 0 || e.serial < first.Serial) first = FailedCall{e.serial, e.err, e.what};
  }
  pthread_mutex_unlock(&s->lock);
  return first;
}

// Cleared slots get serial 0, which no later FirstFailureSince counts, since 0 never exceeds a
// mark.
void ForgetFailuresSince(uint64_t mark) {
  FailedCallState* s = Calls();
  const pthread_t self = pthread_self();
  pthread_mutex_lock(&s->lock);
  for (FailedCallState::Entry& e : s->calls)
    if (e.serial > mark && pthread_equal(e.thread, self)) e.serial = 0;
  pthread_mutex_unlock(&s->lock);
}

IoStatus WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  NoteChange();
  const IoStatus r = WriteFileAtomicOnce(path, data, mode);
  if (r != IoStatus::Ok) {
    const int e = errno;
    // EIO is noted when the failing step left errno at 0; errno is restored afterwards because
    // building the message may change it.
    Noted(e ? e : EIO, [&] { return path + " could not be written"; });
    errno = e;
  }
  return r;
}

namespace {
// The data goes to a hidden ".name.XXXXXX" file in the same folder and is then renamed over path,
// so a reader sees either the whole old content or the whole new content. A path with no parent
// uses ".".
IoStatus WriteFileAtomicOnce(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = path::Parent(path);
  if (dir.empty()) dir = ".";
  if (const int e = seam::Check(seam::Op::Extend)) {
    errno = e;
    return IoStatusFromErrno(e);
  }
  std::string tmpl = path::Join(dir, "." + path::FileName(path) + ".XXXXXX");
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return IoStatusFromErrno(errno);
  // fchmod sets the wanted mode, since mkostemp creates the file with mode 0600.
  bool ok = WriteAll(fd, data) && fchmod(fd, mode) == 0;
  if (ok) {
    if (const int s = seam::Check(seam::Op::Sync)) {
      errno = s;
      ok = false;
    } else {
      ok = fsync(fd) == 0;
    }
  }
  // The error of the write, chmod or sync is saved here so that close cannot hide it.
  const int e = errno;
  ok = (close(fd) == 0) && ok;
  if (ok) {
    if (const int s = seam::Check(seam::Op::Meta)) {
      unlink(tmpl.c_str());
      errno = s;
      return IoStatusFromErrno(s);
    }
  }
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    // When an earlier step failed, its saved error is answered; when only the rename failed,
    // rename's errno is. In both cases the temporary file is removed.
    const int e2 = ok ? errno : e;
    unlink(tmpl.c_str());
    errno = e2;
    return IoStatusFromErrno(e2);
  }
  return IoStatus::Ok;
}
}  // namespace

int RenameFile(const std::string& from, const std::string& to) {
  NoteChange();
  int e = seam::Check(seam::Op::Meta);
  if (!e && ::rename(from.c_str(), to.c_str()) != 0) e = errno;
  return Noted(e, [&] { return from + " could not be renamed to " + to; });
}

int RemoveFile(const std::string& path) {
  NoteChange();
  int e = seam::Check(seam::Op::Meta);
  // A file that is already missing counts as removed.
  if (!e && ::unlink(path.c_str()) != 0 && errno != ENOENT) e = errno;
  return Noted(e, [&] { return path + " could not be removed"; });
}

int LinkFile(const std::string& from, const std::string& to) {
  NoteChange();
  int e = seam::Check(seam::Op::Allocate);
  if (!e && ::link(from.c_str(), to.c_str()) != 0) e = errno;
  return Noted(e, [&] { return to + " could not be made (a link to " + from + ")"; });
}

int SyncDir(const std::string& dir) {
  return Noted(SyncDirOnce(dir), [&] { return "the folder " + dir + " could not be synced"; });
}

namespace {
int SyncDirOnce(const std::string& dir) {
  if (const int e = seam::Check(seam::Op::Sync)) return e;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int r;
  // fsync is retried while it is interrupted.
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  const int e = r == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; nothing is lost by that.
  return e == EINVAL ? 0 : e;
}
}  // namespace

bool IsWritableFolder(const std::string& dir) {
  struct statvfs vfs;
  // A read-only mount answers false even where access would allow writing; when statvfs fails,
  // only access decides.
  if (::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return false;
  return ::access(dir.c_str(), W_OK) == 0;
}

// Answers -1 for a missing path or one that is not a regular file.
int64_t FileSize(const std::string& path) {
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ---------------------------------------------------------------------------
// LockFile

LockFile::~LockFile() { Close(); }

IoStatus LockFile::Open(const std::string& path) {
  // Close comes first, so reopening drops any lock held on the previous file.
  Close();
  // A lock file that cannot be made (a read-only file system) is still
  // locked where it exists already.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0 && (errno == EROFS || errno == EACCES || errno == EPERM))
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) return IoStatusFromErrno(errno);
  return IoStatus::Ok;
}

void LockFile::Close() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock too
  fd_ = -1;
  held_ = Held::None;
}

bool LockFile::TryLock(bool exclusive) {
  if (fd_ < 0) return false;
  int r;
  do {
    r = ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  held_ = exclusive ? Held::Exclusive : Held::Shared;
  return true;
}

// Polls TryLock every 10 ms until the deadline. A timeout of 0 or less still makes one try, and no
// open file stops at once.
bool LockFile::Lock(bool exclusive, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (TryLock(exclusive)) return true;
    if (fd_ < 0 || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void LockFile::Unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  held_ = Held::None;
}

// Waits without limit for an exclusive lock on "<path>.lock". On failure status_ keeps the reason
// and fd_ is -1, so the destructor does nothing.
FileLock::FileLock(const std::string& path) {
  const std::string lock = path + ".lock";
  fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    status_ = IoStatusFromErrno(errno);
    return;
  }
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    status_ = IoStatusFromErrno(errno);
    close(fd_);
    fd_ = -1;
    return;
  }
  status_ = IoStatus::Ok;
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

// The lock is held across read, edit and write, so updaters that all go through FileLock do not
// lose each other's edits. A missing file reaches edit as empty data with existed false. An edit
// that answers false leaves the file as it was and answers Ok.
IoStatus UpdateFile(const std::string& path, const std::function<bool(std::string& data, bool existed)>& edit,
                    mode_t mode) {
  FileLock lock(path);
  if (lock.status() != IoStatus::Ok) return lock.status();
  std::string data;
  const IoStatus r = ReadFile(path, data);
  if (r != IoStatus::Ok && r != IoStatus::NotFound) return r;
  if (!edit(data, r == IoStatus::Ok)) return IoStatus::Ok;
  return WriteFileAtomic(path, data, mode);
}

// Creates missing parents first, from the top down. EEXIST is accepted in case another process
// made the folder meanwhile; the last DirExists confirms that what exists is a folder.
IoStatus MakeDirs(const std::string& p, mode_t mode) {
  if (p.empty()) return IoStatus::Error;
  if (DirExists(p)) return IoStatus::Ok;
  const std::string parent = path::Parent(p);
  if (!parent.empty() && parent != p) {
    const IoStatus r = MakeDirs(parent, mode);
    if (r != IoStatus::Ok) return r;
  }
  if (mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return IoStatusFromErrno(errno);
  return DirExists(p) ? IoStatus::Ok : IoStatus::Error;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (plat::seam::Stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.dev = static_cast<uint64_t>(st.st_dev);
  stamp.ino = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  // Times become nanoseconds; for example, 2 s and 500 ns give 2000000500.
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool StampSettled(const FileStamp& stamp) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t now_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  // Settled means the last change is more than one second older than the real-time clock, so a
  // modification time in the future never settles.
  return now_ns - stamp.mtime_ns > 1000000000;
}

bool FileExists(const std::string& p) {
  struct stat st;
  return plat::seam::Stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& p) {
  struct stat st;
  return plat::seam::Stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CreateTempFile(std::string_view prefix, std::string_view suffix) {
  std::string tmpl = path::Join(path::PrivateTempDir(), std::string(prefix) + "XXXXXX" + std::string(suffix));
  // mkostemps keeps the suffix after the random part; the file is closed at once and only its path
  // is answered, or an empty string on failure.
  const int fd = mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::string();
  close(fd);
  return tmpl;
}

std::string CreateTempDir(std::string_view prefix) {
  std::string tmpl = path::Join(path::PrivateTempDir(), std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) return std::string();
  return tmpl;
}

namespace {

// Removes a folder below root and all it holds, never following a link.
void RemoveTree(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

// Uses the "opened" root only when lstat shows a real folder owned by this user, so a symbolic
// link is refused. Entries changed more than kOpenedCopyAge seconds ago are removed before a new
// folder is made. Their paths are gathered first and removed only after closedir, so the listing
// does not change while it is read.
std::string CreateOpenedCopyDir() {
  const std::string root = path::Join(path::PrivateTempDir(), "opened");
  if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat rs {};
  if (plat::seam::Lstat(root.c_str(), &rs) != 0 || !S_ISDIR(rs.st_mode) || rs.st_uid != getuid()) return std::string();
  const time_t now = time(nullptr);
  if (DIR* d = opendir(root.c_str())) {
    std::vector<std::string> old;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string p = path::Join(root, name);
      struct stat st {};
      if (plat::seam::Lstat(p.c_str(), &st) == 0 && now - st.st_mtime > kOpenedCopyAge) old.push_back(p);
    }
    closedir(d);
    for (const std::string& p : old) RemoveTree(p);
  }
  std::string tmpl = path::Join(root, "XXXXXX");
  if (!mkdtemp(tmpl.data())) return std::string();
  return tmpl;
}

// stat follows symbolic links, so a link to an executable regular file also counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && plat::seam::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace plat::fileio

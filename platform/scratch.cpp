#include "platform/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/seam.h"

namespace plat::scratch {

namespace {

constexpr const char* kLockName = ".lock";

// A folder of this user's that no one else may enter (no link).
bool OwnClosedDir(const std::string& d) {
  struct stat st;
  if (seam::Lstat(d.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Makes dir (mode 0700) and whichever of its parents are missing; what
// exists already is left as it is.
void MakeDirs(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) return;
  std::string at;
  for (const std::string& part : path::Split(dir)) {
    at += path::kSep + part;
    if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

std::string CacheHome() {
  if (const char* e = std::getenv("XDG_CACHE_HOME"); e && path::IsAbsolute(e)) return e;
  return path::Join(path::HomeDir(), ".cache");
}

// Where the per-process folders may be, first choice first: the user's
// cache folder, on the disk; else a private folder below the temporary
// folders (never the runtime folder, a small memory file system on a
// desktop).
std::vector<std::string> Candidates() {
  std::vector<std::string> roots{path::Join(CacheHome(), "fernwhistle/temp")};
  std::vector<std::string> bases;
  if (const char* t = std::getenv("TMPDIR"); t && path::IsAbsolute(t)) bases.push_back(t);
  bases.push_back("/var/tmp");
  bases.push_back("/tmp");
  for (const std::string& b : bases) roots.push_back(path::Join(b, "fernwhistle-" + std::to_string(getuid()) + "/temp"));
  return roots;
}

std::string MakeRoot() {
  for (const std::string& root : Candidates()) {
    // The folder above is made private when this makes it, and must be this
    // user's: below the temporary folders it is found by name.
    const std::string above = path::Parent(root);
    MakeDirs(above);
    struct stat st;
    if (seam::Lstat(above.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    if ((mkdir(root.c_str(), 0700) == 0 || errno == EEXIST) && OwnClosedDir(root)) return root;
  }
  return std::string();
}

// The pid a process folder's name starts with; 0 for another name.
int PidOfFolder(const std::string& name) {
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10) return 0;
  int64_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<int>(pid) : 0;
}

// Whether the folder's process is gone: its lock is free (or was never
// made) and its pid runs no more. The lock tells a process of another pid
// namespace that holds its folder; the pid, a process between making its
// folder and taking the lock. On success the lock stays held in *fd (-1
// when the folder has none) until the folder is removed.
bool Abandoned(const std::string& folder, int pid, int* fd) {
  *fd = -1;
  if (pid == 0 || process::IsRunning(pid)) return false;
  const std::string lock = path::Join(folder, kLockName);
  const int f = open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (f < 0) return errno == ENOENT;
  if (flock(f, LOCK_EX | LOCK_NB) != 0) {
    close(f);
    return false;
  }
  *fd = f;
  return true;
}

struct Own {
  std::mutex mu;
  std::string root;
  std::string folder;
  int pid = 0;      // whose folder it is (a forked child makes its own)
  int lock_fd = -1;
  ~Own() {
    // A process that ends normally takes its folder along; one that is
    // killed leaves it to the next.
    if (!folder.empty() && pid == process::CurrentId()) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  }
};

Own& TheOwn() {
  static Own own;
  return own;
}

std::string RootLocked(Own& own) {
  if (own.root.empty() || !OwnClosedDir(own.root)) own.root = MakeRoot();
  return own.root;
}

int RemoveLeftoversIn(const std::string& root, const std::string& keep) {
  if (root.empty()) return 0;
  std::vector<std::string> names;
  if (DIR* d = opendir(root.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  int removed = 0;
  for (const std::string& name : names) {
    const std::string folder = path::Join(root, name);
    if (folder == keep) continue;
    int fd = -1;
    if (!Abandoned(folder, PidOfFolder(name), &fd)) continue;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (fd >= 0) close(fd);
    if (!ec) ++removed;
  }
  return removed;
}

}  // namespace

std::string Root() {
  Own& own = TheOwn();
  std::lock_guard<std::mutex> lock(own.mu);
  return RootLocked(own);
}

std::string Folder() {
  Own& own = TheOwn();
  std::lock_guard<std::mutex> lock(own.mu);
  const int pid = process::CurrentId();
  // Re-checked each time: the folder may have been cleaned away meanwhile
  // (or this is a forked child, whose folder is not its parent's).
  if (!own.folder.empty() && own.pid == pid && OwnClosedDir(own.folder)) return own.folder;
  if (own.pid != pid) {
    // The parent's lock stays the parent's: the child's copy of the
    // descriptor is let go (the parent's holds the lock on).
    if (own.lock_fd >= 0) close(own.lock_fd);
    own.lock_fd = -1;
    own.folder.clear();
  }
  const std::string root = RootLocked(own);
  if (root.empty()) return std::string();
  RemoveLeftoversIn(root, std::string());
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string tmpl = path::Join(root, std::to_string(pid) + "-XXXXXX");
    if (!mkdtemp(tmpl.data())) return std::string();
    const int fd = open(path::Join(tmpl, kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (own.lock_fd >= 0) close(own.lock_fd);
      // A folder of this process that was cleaned away: whatever is left of
      // it goes.
      if (!own.folder.empty() && own.pid == pid) {
        std::error_code ec;
        std::filesystem::remove_all(own.folder, ec);
      }
      own.lock_fd = fd;
      own.folder = tmpl;
      own.pid = pid;
      return tmpl;
    }
    // Another process took it for a leftover in between: a new one.
    if (fd >= 0) close(fd);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
  }
  return std::string();
}

std::string MakeFolder(std::string_view prefix) {
  const std::string own = Folder();
  if (own.empty()) return own;
  std::string tmpl = path::Join(own, std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) return std::string();
  return tmpl;
}

int RemoveLeftovers() {
  Own& own = TheOwn();
  std::lock_guard<std::mutex> lock(own.mu);
  const std::string keep = own.pid == process::CurrentId() ? own.folder : std::string();
  // Wherever a process may have made its folder; nothing is made here.
  int removed = 0;
  for (const std::string& root : Candidates())
    if (OwnClosedDir(root)) removed += RemoveLeftoversIn(root, keep);
  return removed;
}

}  // namespace plat::scratch

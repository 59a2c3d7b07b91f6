#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/path.h"

namespace plat::fileio {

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

IoStatus ReadFile(const std::string& path, std::string& out, uint64_t max_bytes) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoStatusFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return IoStatus::Error;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    return IoStatus::Error;
  }
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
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

bool WritePrivateFile(const std::string& path, std::string_view data, bool exclusive) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

IoStatus WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  std::string dir = path::Parent(path);
  if (dir.empty()) dir = ".";
  std::string tmpl = path::Join(dir, "." + path::FileName(path) + ".XXXXXX");
  const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return IoStatusFromErrno(errno);
  bool ok = WriteAll(fd, data) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  const int e = errno;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(tmpl.c_str(), path.c_str()) != 0) {
    const int e2 = ok ? errno : e;
    unlink(tmpl.c_str());
    return IoStatusFromErrno(e2);
  }
  return IoStatus::Ok;
}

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
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.dev = static_cast<uint64_t>(st.st_dev);
  stamp.ino = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool FileExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CreateTempFile(std::string_view prefix, std::string_view suffix) {
  std::string tmpl = path::Join(path::PrivateTempDir(), std::string(prefix) + "XXXXXX" + std::string(suffix));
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

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace plat::fileio

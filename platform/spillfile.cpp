#include "platform/spillfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/path.h"
#include "platform/scratch.h"

namespace plat {

bool SpillFile::Open() {
  if (fd_ >= 0) return true;
  // On the disk: what waits here can be hundreds of megabytes.
  const std::string dir = scratch::Folder();
  if (dir.empty()) return false;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a unique name, removed at once.
    std::string name = path::Join(dir, "spill-XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) return false;
  fd_ = fd;
  size_ = mark_ = 0;
  return true;
}

void SpillFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = mark_ = 0;
}

bool SpillFile::Append(const void* data, size_t n) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(size_ + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      const int e = r == 0 ? ENOSPC : errno;
      // What the group wrote so far goes again.
      size_ = mark_;
      (void)!::ftruncate(fd_, static_cast<off_t>(size_));
      errno = e;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  size_ += n;
  return true;
}

bool SpillFile::ReadAt(uint64_t offset, void* out, size_t n) const {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  auto* p = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void SpillFile::Clear() {
  if (fd_ < 0) return;
  // Should the cut fail, the space stays until the file is closed; appends
  // go on from 0 in any case.
  (void)!::ftruncate(fd_, 0);
  size_ = mark_ = 0;
}

}  // namespace plat

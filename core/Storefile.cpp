#include "core/Storefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fileio.h"

std::string EncodeStoreHeader(uint32_t created) {
  std::string h(kStoreHeaderSize, '\0');
  h[0] = 'H';
  h[1] = 'Z';
  EncodeFixed32(&h[kHeaderTimeOffset], created);
  return h;
}

bool HeaderHasMagic(std::string_view header) {
  return header.size() >= kStoreHeaderSize && header[0] == 'H' && header[1] == 'Z';
}

bool StoreFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

void StoreFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool StoreFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    out += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool StoreFile::WriteAt(uint64_t offset, std::string_view data) {
  if (fd_ < 0) return false;
  const char* p = data.data();
  size_t n = data.size();
  bool ok = true;
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  // Whatever reached the file counts towards its length, even after a failure.
  if (offset > size_) size_ = offset;
  return ok;
}

bool CreateFileWhole(const std::string& path, std::string_view data) {
  if (plat::fileio::FileExists(path) || plat::fileio::DirExists(path)) return false;
  return plat::fileio::WriteFileAtomic(path, data) == plat::fileio::IoStatus::Ok;
}

#include "core/Storefile.h"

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
  file_ = std::fopen(path.c_str(), "r+be");
  if (!file_) return false;
  if (fseeko(file_, 0, SEEK_END) != 0) {
    Close();
    return false;
  }
  const off_t end = ftello(file_);
  if (end < 0) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  return true;
}

void StoreFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

bool StoreFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (!file_ || offset > size_ || n > size_ - offset) return false;
  if (n == 0) return true;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buf, 1, n, file_) == n;
}

bool StoreFile::WriteAt(uint64_t offset, std::string_view data) {
  if (!file_) return false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), file_) == data.size();
  const bool flushed = std::fflush(file_) == 0;
  // Whatever reached the file counts towards its length, even after a failure.
  const off_t pos = ftello(file_);
  if (pos > 0 && static_cast<uint64_t>(pos) > size_) size_ = static_cast<uint64_t>(pos);
  return ok && flushed;
}

bool CreateFileWhole(const std::string& path, std::string_view data) {
  if (plat::fileio::FileExists(path) || plat::fileio::DirExists(path)) return false;
  return plat::fileio::WriteFileAtomic(path, data) == plat::fileio::IoStatus::Ok;
}

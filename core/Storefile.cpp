/*
 * Implements the store header and StoreFile's bounded positioned I/O. Open records the file's
 * length, and ReadAt and ReadSome check every range against that cached length, which WriteAt
 * grows, so reads only cover bytes known to exist. When a journal is set, each write is offered to
 * it before the file changes. CreateFileWhole makes new files in one atomic step.
 */
#include "core/Storefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Qxjournal.h"
#include "platform/fileio.h"

std::string EncodeStoreHeader(uint32_t created) {
  // The string starts all zero, so bytes 2 to 5 and the full mark at 10 stay zero; only the time
  // at 6 is filled in.
  std::string h(kStoreHeaderSize, '\0');
  h[0] = 'H';
  h[1] = 'Z';
  EncodeFixed32(&h[kHeaderTimeOffset], created);
  return h;
}

bool HeaderHasMagic(std::string_view header) {
  return header.size() >= kStoreHeaderSize && header[0] == 'H' && header[1] == 'Z';
}

bool StoreFile::Open(const std::string& path, bool writable) {
  Close();
  const auto mode = writable ? plat::RandomFile::Mode::ReadWrite : plat::RandomFile::Mode::ReadOnly;
  if (file_.Open(path, mode) != plat::fileio::IoStatus::Ok) {
    error_ = file_.LastError() ? file_.LastError() : EIO;
    return false;
  }
  const int64_t size = file_.Size();
  if (size < 0) {
    error_ = EIO;
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(size);
  writable_ = writable;
  return true;
}

void StoreFile::Close() {
  file_.Close();
  size_ = 0;
  writable_ = false;
}

bool StoreFile::ReadAt(uint64_t offset, void* buf, size_t n) {
  read_error_ = 0;
  // The check is n > size_ - offset rather than offset + n > size_, and offset is checked first,
  // so neither side can wrap for a huge n.
  if (!file_.IsOpen() || offset > size_ || n > size_ - offset) return false;
  const int64_t got = file_.ReadAt(offset, buf, n);
  if (got < 0) read_error_ = errno ? errno : EIO;
  return got == static_cast<int64_t>(n);
}

int64_t StoreFile::ReadSome(uint64_t offset, void* buf, size_t n) {
  read_error_ = 0;
  if (!file_.IsOpen() || offset > size_) return 0;
  // The length is clipped to what remains; an offset equal to size_ reads zero bytes.
  const int64_t got = file_.ReadAt(offset, buf, std::min<uint64_t>(n, size_ - offset));
  if (got < 0) read_error_ = errno ? errno : EIO;
  return got;
}

bool StoreFile::WriteAt(uint64_t offset, std::string_view data) {
  if (!file_.IsOpen()) return false;
  if (!writable_) {
    error_ = EROFS;
    return false;
  }
  // The journal sees the range before the bytes change, so a journal failure leaves the file
  // untouched.
  if (journal_ && !journal_->BeforeWrite(slot_, offset, data.size())) {
    error_ = journal_->Error() ? journal_->Error() : EIO;
    return false;
  }
  const bool ok = file_.WriteAt(offset, data.data(), data.size());
  if (!ok) {
    error_ = file_.LastError() ? file_.LastError() : EIO;
    // Whatever reached the file counts towards its length, even after a
    // failure.
    const int64_t size = file_.Size();
    if (size > 0 && static_cast<uint64_t>(size) > size_) size_ = static_cast<uint64_t>(size);
    return false;
  }
  // A write ending inside the known length leaves size_ as it is.
  if (offset + data.size() > size_) size_ = offset + data.size();
  return true;
}

bool CreateFileWhole(const std::string& path, std::string_view data) {
  // A file or folder of that name is never replaced.
  if (plat::fileio::FileExists(path) || plat::fileio::DirExists(path)) return false;
  return plat::fileio::WriteFileAtomic(path, data) == plat::fileio::IoStatus::Ok;
}

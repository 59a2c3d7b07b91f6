// RandomFile: a file read and written at explicit offsets (pread/pwrite),
// kept open by its owner, with flush to disk, truncation and non-blocking
// advisory locks (flock, so two opens of one file conflict even inside one
// process). For stores that address their files by offset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fileio.h"

namespace plat {

class RandomFile {
 public:
  enum class Mode {
    ReadOnly,   // an existing file, read only
    ReadWrite,  // an existing file, read and written
    Create,     // read and written; created when missing, emptied when present
    Replace,    // read and written; always a new file (one of that name is
                // removed first, so whoever still has it open keeps it whole)
  };
  enum class LockKind { Shared, Exclusive };

  // One piece of a gathered write.
  struct Piece {
    const void* data;
    size_t size;
  };

  RandomFile() = default;
  ~RandomFile() { Close(); }
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;
  RandomFile(RandomFile&& o) noexcept : fd_(o.fd_), map_(o.map_), map_size_(o.map_size_), error_(o.error_) {
    o.fd_ = -1;
    o.map_ = nullptr;
    o.map_size_ = 0;
  }
  RandomFile& operator=(RandomFile&& o) noexcept;

  fileio::IoStatus Open(const std::string& path, Mode mode, mode_t perms = 0600);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The file's size now; -1 when it cannot be told.
  int64_t Size() const;
  // Reads up to n bytes at offset; answers how many came (-1 on error).
  // Fewer than n only at the end of the file.
  int64_t ReadAt(uint64_t offset, void* buf, size_t n) const;
  // Writes all n bytes at offset; false when that failed.
  bool WriteAt(uint64_t offset, const void* buf, size_t n);
  // Writes the pieces one after another from offset, in few system calls.
  bool WriteGather(uint64_t offset, const Piece* pieces, size_t count);
  // Flushes the file's data to the disk.
  bool Sync();
  bool Truncate(uint64_t size);
  // Tells the OS that access will be random (no read-ahead).
  void AdviseRandom();

  // Maps the file's first size bytes read-only (replacing an earlier
  // mapping); null when that fails or size is 0. The mapping stays valid
  // until Unmap, Close or the next Map; the caller reads only below the
  // file's size.
  const char* Map(uint64_t size);
  void Unmap();

  // Takes the lock without waiting; false when another open of the file
  // holds a conflicting one.
  bool TryLock(LockKind kind);
  void Unlock();

  // The error (errno) of the last open, write, sync or truncation that
  // failed; it stays until the next failure.
  int LastError() const { return error_; }

 private:
  bool Fail(int err) {
    error_ = err;
    return false;
  }
  int fd_ = -1;
  void* map_ = nullptr;
  size_t map_size_ = 0;
  int error_ = 0;
};

}  // namespace plat

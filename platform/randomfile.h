// RandomFile: a file read and written at explicit offsets (pread/pwrite),
// kept open by its owner, with flush to disk, truncation and non-blocking
// advisory locks (flock, so two opens of one file conflict even inside one
// process). For stores that address their files by offset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fileio.h"

namespace plat {

struct MapWindows;  // the counts of a mapping's windows (see ReadInPlace)
struct Mapping;     // a mapping of the file, registered with plat::mapguard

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

  RandomFile() = default;
  ~RandomFile() { Close(); }
  RandomFile(const RandomFile&) = delete;
  RandomFile& operator=(const RandomFile&) = delete;
  RandomFile(RandomFile&& o) noexcept
      : fd_(o.fd_), map_(o.map_), map_size_(o.map_size_), mapping_(std::move(o.mapping_)),
        windows_(std::move(o.windows_)), read_only_path_(std::move(o.read_only_path_)), path_(std::move(o.path_)),
        error_(o.error_) {
    o.fd_ = -1;
    o.map_ = nullptr;
    o.map_size_ = 0;
  }
  RandomFile& operator=(RandomFile&& o) noexcept;

  fileio::IoStatus Open(const std::string& path, Mode mode, mode_t perms = 0600);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The path the file was opened by.
  const std::string& Path() const { return path_; }

  // The file's size now; -1 when it cannot be told.
  int64_t Size() const;
  // Reads up to n bytes at offset; answers how many came (-1 on error, with
  // errno set and the failure noted in plat::readfail). Fewer than n only at
  // the end of the file.
  int64_t ReadAt(uint64_t offset, void* buf, size_t n) const;
  // Writes all n bytes at offset; false when that failed.
  bool WriteAt(uint64_t offset, const void* buf, size_t n);
  // Flushes the file's data to the disk.
  bool Sync();
  bool Truncate(uint64_t size);
  // Tells the OS that access will be random (no read-ahead).
  void AdviseRandom();

  // Maps the file's first size bytes read-only (replacing an earlier
  // mapping); null when that fails or size is 0. The mapping stays valid
  // until Unmap, Close or the next Map. The file may be cut under the
  // mapping at any time, and its disk may fail to read a page: such a read
  // then reads zeros instead of ending the process (plat::mapguard), and
  // MappingFault tells which it was, so that a reader asks it once it has
  // used what it read. A file opened ReadOnly shares its mapping with the other
  // read-only opens of the process: a mapping of the same file (device and
  // inode) and size is kept after Unmap and reused, which spares a search the
  // unmapping (a flush of every thread's address cache) and the page faults
  // of a new mapping. The mapping is shared with the file, so it shows the
  // file's present contents like a new one; a file that grew gets a new
  // one, and a kept mapping goes once its path names another file or none.
  const char* Map(uint64_t size);
  void Unmap();
  // Lets go of the kept read-only mapping of this file, if there is one (a
  // file the process is about to write: the pages its readers touched would
  // stay in the process beside the writer's own copy of them). Readers that
  // use the mapping now keep it until they unmap.
  void DropKeptMapping();
  // Whether the n bytes at offset of the mapping are worth reading in place
  // rather than with ReadAt. A process's first touch of a mapped page costs
  // more than the kernel's copy of it (on some virtual machines ~25
  // microseconds per 64 KiB window touched, against ~3 for a short read and
  // ~13 to copy the whole window), so a window answers no until the reads it
  // answered no have cost about as much as that first touch: a short read
  // or two, or one that copied 8 KiB or more of it. A process that reads a
  // place once (one search) so makes calls, a resident one soon reads what
  // it reads again in place. The counts go with the mapping: the read-only
  // opens sharing one share them. Safe to call from several threads at
  // once; false without a mapping.
  bool ReadInPlace(uint64_t offset, uint64_t n) const;
  // What a read of the mapping met, asked after the reads (what was read
  // from that page on may be zeros): told by the file's size now, since the
  // fault itself cannot tell. Cut: the file ends before the page that
  // faulted (it was cut under the mapping: damage). ReadError: the file
  // still reaches that page, so its disk could not read it (an
  // input/output error, noted in plat::readfail like a failed read by
  // call).
  enum class MapFault { None, Cut, ReadError };
  MapFault MappingFault() const;
  bool MappingCut() const { return MappingFault() == MapFault::Cut; }
  bool MappingReadFailed() const { return MappingFault() == MapFault::ReadError; }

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
  // Fail, the call noted with its file ("<path> could not be <what>").
  bool Failed(int err, const char* what);
  int fd_ = -1;
  void* map_ = nullptr;
  size_t map_size_ = 0;
  std::shared_ptr<Mapping> mapping_;  // holds map_
  std::shared_ptr<MapWindows> windows_;  // of map_ (see ReadInPlace)
  std::string read_only_path_;        // set by a ReadOnly open
  std::string path_;                  // of the open file
  int error_ = 0;
};

}  // namespace plat

// The byte-level ground of the record store's files (index, chunk files, sort
// indexes): fixed-width little-endian encode/decode helpers and StoreFile, a
// random-access file that reads and writes at explicit offsets and checks
// every range against the file's length before it reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Fixedint.h"

// The 256-byte header that the index file and every chunk file begin with:
// "HZ", four zero bytes, the creation time (seconds since 1970, UTC) at 6;
// a chunk file keeps its full mark at 10. The rest is zero.
inline constexpr size_t kStoreHeaderSize = 256;
inline constexpr size_t kHeaderTimeOffset = 6;
inline constexpr size_t kHeaderFullMarkOffset = 10;

std::string EncodeStoreHeader(uint32_t created);
// True when the header is complete and begins with "HZ".
bool HeaderHasMagic(std::string_view header);

// A file opened for reading and writing at explicit offsets. Reads never
// reach past the end the file had when it was opened or last written.
class StoreFile {
 public:
  StoreFile() = default;
  ~StoreFile() { Close(); }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Opens an existing file for reading and writing; false when it cannot be.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  uint64_t Size() const { return size_; }
  // Reads exactly n bytes at offset; false when the range passes the end or
  // the read fails.
  bool ReadAt(uint64_t offset, void* buf, size_t n);
  // Writes the bytes at offset (the end grows when it passes it) and flushes
  // them to the OS, so they survive the process.
  bool WriteAt(uint64_t offset, std::string_view data);

 private:
  // Positioned reads and writes on the descriptor: one system call each,
  // no stream buffer to seek and refill for every small read.
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Creates a file holding data when no file of that name exists; the file is
// written under a temporary name and renamed into place, so it is never seen
// half written. False when it exists or cannot be written.
bool CreateFileWhole(const std::string& path, std::string_view data);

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
#include "platform/randomfile.h"

class QXJournal;

// The 256-byte header that the index file and every chunk file begin with:
// "HZ", four zero bytes, the creation time (seconds since 1970, UTC) at 6;
// a chunk file keeps its full mark at 10. The rest is zero.
inline constexpr size_t kStoreHeaderSize = 256;
inline constexpr size_t kHeaderTimeOffset = 6;
inline constexpr size_t kHeaderFullMarkOffset = 10;

std::string EncodeStoreHeader(uint32_t created);
// True when the header is complete and begins with "HZ".
bool HeaderHasMagic(std::string_view header);

// A file read and written at explicit offsets (positioned reads and writes:
// one system call each). Reads never reach past the end the file had when
// it was opened or last written. With a journal in a transaction, every
// write is journaled first (Qxjournal.h).
class StoreFile {
 public:
  StoreFile() = default;
  ~StoreFile() { Close(); }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Opens an existing file, for reading and writing or for reading only;
  // false when it cannot be (LastError tells why).
  bool Open(const std::string& path, bool writable = true);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  bool Writable() const { return writable_; }
  // The journal that sees every write first, and the file's number in it.
  void SetJournal(QXJournal* journal, int slot) {
    journal_ = journal;
    slot_ = slot;
  }

  uint64_t Size() const { return size_; }
  // Reads exactly n bytes at offset; false when the range passes the end or
  // the read fails (ReadError then tells the errno).
  bool ReadAt(uint64_t offset, void* buf, size_t n);
  // Reads up to n bytes at offset, fewer at the end of the file; how many,
  // or -1 when the read fails (ReadError tells the errno).
  int64_t ReadSome(uint64_t offset, void* buf, size_t n);
  // The errno of the last read that failed with an error of the disk; 0
  // when the last read did not (a range past the end is damage, no read
  // error).
  int ReadError() const { return read_error_; }
  // Writes the bytes at offset (the end grows when it passes it) and hands
  // them to the OS, so they survive the process.
  bool WriteAt(uint64_t offset, std::string_view data);
  // The errno of the last failed open or write (EROFS for a write to a file
  // opened for reading only).
  int LastError() const { return error_; }

 private:
  plat::RandomFile file_;
  uint64_t size_ = 0;
  bool writable_ = false;
  int error_ = 0;
  int read_error_ = 0;
  QXJournal* journal_ = nullptr;
  int slot_ = -1;
};

// Creates a file holding data when no file of that name exists; the file is
// written under a temporary name and renamed into place, so it is never seen
// half written. False when it exists or cannot be written.
bool CreateFileWhole(const std::string& path, std::string_view data);

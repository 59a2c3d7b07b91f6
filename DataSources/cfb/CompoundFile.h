// Read-only reader of compound files (OLE structured storage), the container
// of Word 97 documents and Excel workbooks: header, sector allocation tables,
// directory tree and streams, every sector number, index and size checked
// against the file, so a damaged file fails with a status, never a crash or
// a hang.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cfb {

enum class Status {
  Ok,
  NotCompoundFile,  // no compound-file signature: the caller may read it as a plain file
  Damaged,          // a size, index or sector chain that does not hold together
  NotFound,         // no such element, or it is not a stream
  IoError,          // the file cannot be opened or read
};
const char* StatusText(Status s);

enum class EntryKind : uint8_t { Storage = 1, Stream = 2, Root = 5 };

// One element of the directory reached from the root.
struct Entry {
  EntryKind kind = EntryKind::Stream;
  std::string name;      // the stored UTF-16 name as UTF-8 (lone surrogates become U+FFFD)
  uint64_t size = 0;     // bytes of a stream (of the mini-stream for the root); 0 for a storage
  uint32_t start = 0;    // first sector (mini sector for small streams)
  size_t parent = 0;     // index in Entries() of the storage holding it
  std::vector<size_t> children;  // a storage's elements (indexes in Entries()), in directory order

  bool IsStream() const { return kind == EntryKind::Stream; }
  bool IsStorage() const { return kind != EntryKind::Stream; }
};

class CompoundFile;

// A stream opened for reading: its sector chain is walked and checked once,
// then any range reads straight from the file. Valid while its CompoundFile
// stays open.
class Stream {
 public:
  uint64_t size() const { return size_; }
  // Copies up to n bytes from offset into buf; *got is the count copied
  // (fewer than n only at the stream's end, 0 from its end on).
  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) const;
  Status ReadAll(std::string& out) const;

 private:
  friend class CompoundFile;
  const CompoundFile* file_ = nullptr;
  uint64_t size_ = 0;
  bool mini_ = false;
  std::vector<uint32_t> sectors_;
};

// Not safe for use from two threads at once: reads share one file position.
class CompoundFile {
 public:
  CompoundFile() = default;
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // True when head starts with the compound-file signature.
  static bool HasSignature(std::string_view head);
  // True when the file at path starts with the signature.
  static bool IsCompoundFile(const std::string& path);

  // Opens a file (read-only) or takes a memory image. Everything but the
  // streams' own chains is read and checked here.
  Status Open(const std::string& path);
  Status OpenBuffer(std::string data);
  void Close();
  bool IsOpen() const { return !entries_.empty(); }
  // What the last failure was, for the caller's log line.
  const std::string& Error() const { return error_; }

  // Every element reached from the root; the root comes first.
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry& Root() const { return entries_.front(); }
  // The element of a storage whose name is exactly name (UTF-8), or null.
  const Entry* Find(std::string_view name, const Entry& storage) const;
  const Entry* Find(std::string_view name) const { return Find(name, Root()); }

  Status OpenStream(const Entry& e, Stream& out) const;
  Status ReadStream(const Entry& e, std::string& out) const;

 private:
  friend class Stream;
  Status Load();
  Status LoadFat(const uint8_t* header);
  Status LoadDirectory(uint32_t first_sector);
  Status Fail(Status s, std::string what) const;
  Status ReadAt(uint64_t offset, void* buf, size_t n) const;
  uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift_; }
  // Follows a chain from start for at most want links; see the .cpp.
  Status WalkChain(const std::vector<uint32_t>& table, uint32_t start, uint64_t id_limit, uint64_t want,
                   std::vector<uint32_t>& out, const char* what) const;
  uint64_t RegularLimit() const;
  uint64_t MiniLimit() const;

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string data_;  // the image when opened from memory
  uint64_t file_size_ = 0;
  uint16_t major_ = 0;
  unsigned shift_ = 9;
  uint64_t sector_count_ = 0;  // sectors that start inside the file
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> minifat_;
  std::vector<uint32_t> ministream_;  // sectors of the mini-stream
  std::vector<Entry> entries_;
  mutable std::string error_;
};

}  // namespace cfb

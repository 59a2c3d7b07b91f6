// SpillFile: an unnamed private temporary file for data that waits on the
// disk rather than in memory (the converted parts of a message while the
// message is stored whole). It is made in the process's folder for large
// temporary data on the disk (plat::scratch; O_TMPFILE, where the file
// system has none a unique name that is removed at once), so it has no name
// and goes with the process, however it ends.
// Bytes are appended and read back by offset. No zone file: the fault seam
// neither counts nor fails its calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile() { Close(); }
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Makes the file; false when none can be made (the caller keeps its data
  // in memory then).
  bool Open();
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Bytes appended so far (since the last Clear).
  uint64_t Size() const { return size_; }
  // Appends n bytes; false when that failed (errno says why), and the bytes
  // appended since the last Mark are gone again.
  bool Append(const void* data, size_t n);
  // Where a group of appends starts: a failed Append cuts the file back here.
  void Mark() { mark_ = size_; }
  // Reads n bytes at offset; false when they are not all there.
  bool ReadAt(uint64_t offset, void* out, size_t n) const;
  // Empties the file, its space going back to the disk.
  void Clear();

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t mark_ = 0;
};

}  // namespace plat

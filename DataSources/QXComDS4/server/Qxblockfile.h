// QXBlockFile: one file of a word index block, seen as fixed-size records
// (1024-byte nodes or ChunkSize-byte chunks) after a 64-byte header, with the
// cache that holds it in memory while the block is indexed.
//
// One record is current at a time: Read, Append make a record current and
// answer its bytes; after changing them the caller calls Write. Without the
// cache each record moves through one buffer with a read or write at its
// offset. With the cache the file is kept in pages (whole records only, so a
// record never spans two pages) up to a byte budget; a page is read on first
// use, changed in memory, and written back when it must leave the cache or
// at Flush. Both ways give the same file byte for byte.
//
// With a journal in a transaction, every write of the file (a record, a
// page leaving the cache, the pages of a Flush, the header) is journaled
// first (Qxjournal.h). A changed page whose old bytes are not on the disk
// yet is not written back alone (that would cost a journal sync per page):
// the clock passes it by, and when only such pages are left the cache
// spills them all with one sync (Flush).
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/largemem.h"
#include "platform/randomfile.h"

class QXJournal;

class QXBlockFile {
 public:
  QXBlockFile() = default;
  QXBlockFile(const QXBlockFile&) = delete;
  QXBlockFile& operator=(const QXBlockFile&) = delete;
  // Drops the cache without writing: the owner flushes first.
  ~QXBlockFile() = default;

  plat::fileio::IoStatus Open(const std::string& path, plat::RandomFile::Mode mode, uint32_t record_size);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }
  plat::RandomFile& File() { return file_; }
  uint32_t RecordSize() const { return rec_; }
  // The journal that sees every write first, and the file's number in it.
  void SetJournal(QXJournal* journal, int slot) {
    journal_ = journal;
    slot_ = slot;
  }
  // Reads the header (the bytes below the first record): from the mapping
  // of a reader (no system call), else from the file. False when the file
  // is shorter.
  bool ReadHeader(char* out);
  // Writes n bytes of the header (below the first record) at offset.
  bool WriteHeader(uint32_t offset, const char* data, uint32_t n);
  // The errno of the last failed write (of the file or of its journal), 0
  // when none failed since the last TakeError.
  int LastError() const { return error_; }
  int TakeError() {
    const int e = error_;
    error_ = 0;
    return e;
  }
  // The errno of the last read that failed with an error of the disk, 0 when
  // none did since the last TakeReadError (a record outside the file, or a
  // file cut under a reader's mapping, is no read error: it is damage).
  int ReadError() const { return read_error_; }
  int TakeReadError() {
    const int e = read_error_;
    read_error_ = 0;
    return e;
  }

  // Bytes of the file as this object sees it (records appended in the cache
  // included).
  uint64_t End() const { return end_; }
  // Takes the file's present size as its end (a reader then sees what a
  // writer added since); false when the size cannot be told.
  bool RefreshEnd();
  // A reader maps the file and reads the records of its busy windows in
  // place (no system call per record); without a mapping, and in windows
  // read only a few times, records are read one by one.
  void MapForReading();
  // True once a read in place faulted (the file cut under the reader's
  // mapping, or a page its disk could not read): records read in place
  // since may be zeros. Asked after a walk; MapReadFailed tells the two
  // apart (a cut is damage, a read error is not).
  bool Faulted() const { return map_ && file_.MappingFault() != plat::RandomFile::MapFault::None; }
  bool MapReadFailed() const { return map_ && file_.MappingReadFailed(); }

  // Turns the cache on with room for budget bytes (0: off) and, when warm,
  // fills it with the file's first pages. False when the memory cannot be
  // had; the cache then stays off.
  bool StartCache(uint64_t budget, bool warm = true);
  bool CacheOn() const { return frames_ > 0; }
  uint64_t CacheBudget() const { return static_cast<uint64_t>(frames_) * page_bytes_; }
  // Writes every changed page, each in a call of its own (see Flush), after
  // one sync of the journal.
  bool Flush();
  // Journals the old bytes of every changed page and the file's length,
  // without a sync: a later Sync of the journal serves them together with
  // other files'.
  bool JournalChanged();
  // Spills: how often the cache had to write its changed pages to make
  // room (a journal sync each at most).
  uint64_t Spills() const { return spills_; }
  // Turns the cache off; changes not flushed are lost.
  void DropCache();

  // The record at offset (kHeaderSize + k * record size, wholly below End)
  // becomes current; null when it cannot be read.
  const char* Read(uint32_t offset) {
    // A cached page costs no call: the record number comes from a multiply
    // (no division), the page from a shift.
    if (offset < kHeader || static_cast<uint64_t>(offset) + rec_ > end_) return nullptr;
    const uint32_t rel = offset - kHeader;
    const uint32_t r = RecordIndex(rel);
    if (r * rec_ != rel) return nullptr;
    if (map_) {
      // In place where the mapping's window is worth it, else with a call
      // (see plat::RandomFile::ReadInPlace). A file cut under the mapping
      // reads as zeros past its end, and Cut tells.
      if (!file_.ReadInPlace(offset, rec_)) return ReadSlow(offset, r);
      cur_ = const_cast<char*>(map_) + offset;  // never written: readers do not write
      cur_off_ = offset;
      return cur_;
    }
    if (frames_) {
      const uint32_t page = r >> page_shift_;
      if (page < table_.size() && table_[page] >= 0) {
        const uint32_t f = static_cast<uint32_t>(table_[page]);
        assert(f < used_ && info_[f].page == page);  // the page table and the frames agree
        info_[f].ref = true;
        cur_frame_ = static_cast<int32_t>(f);
        cur_ = FrameData(f) + static_cast<size_t>(r & page_mask_) * rec_;
        cur_off_ = offset;
        return cur_;
      }
    }
    return ReadSlow(offset, r);
  }
  // The record at offset when it is in memory already (cached or mapped),
  // else null; the current record stays. For prefetching.
  const char* Peek(uint32_t offset) const {
    if (offset < kHeader || static_cast<uint64_t>(offset) + rec_ > end_) return nullptr;
    if (map_) return map_ + offset;
    if (!frames_) return nullptr;
    const uint32_t r = RecordIndex(offset - kHeader);
    const uint32_t page = r >> page_shift_;
    if (page >= table_.size() || table_[page] < 0) return nullptr;
    return arena_.data() + static_cast<size_t>(table_[page]) * page_bytes_ + static_cast<size_t>(r & page_mask_) * rec_;
  }

  // The current record's bytes, for changing them.
  char* Data() { return cur_; }
  uint32_t Offset() const { return cur_off_; }
  // The current record has changed.
  bool Write();
  // A new record of zeros at End becomes current and End grows; it reaches
  // the file even when it is not changed further. Null on a write failure.
  char* Append();

  // Counters for tests and measurements.
  uint64_t FileReads() const { return reads_; }
  uint64_t FileWrites() const { return writes_; }

 private:
  struct Frame {
    uint32_t page = 0;
    bool dirty = false;
    bool ref = false;
    // Changed, and writing it would need a journal sync first.
    bool held = false;
  };
  static constexpr uint32_t kHeader = 64;
  // rel / rec_ for any 32-bit rel, by a multiply with a precomputed inverse.
  uint32_t RecordIndex(uint32_t rel) const {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(inverse_) * rel) >> 64);
  }
  const char* ReadSlow(uint32_t offset, uint32_t record);
  uint64_t PageStart(uint32_t page) const;
  uint32_t PageBytesAt(uint32_t page) const;
  char* FrameData(uint32_t f) { return arena_.data() + static_cast<size_t>(f) * page_bytes_; }
  // The frame holding page, loaded on demand; -1 on failure.
  int32_t FrameFor(uint32_t page);
  bool LoadPage(uint32_t frame, uint32_t page);
  bool WritePage(uint32_t frame);
  // The frame to load the next page into; UINT32_MAX when a spill failed.
  uint32_t Victim();
  void MarkDirty(Frame& fr);

  plat::RandomFile file_;
  uint32_t rec_ = 0;
  uint64_t inverse_ = 0;
  uint64_t end_ = 0;
  // Bytes the file really holds (what has been written, or was there).
  uint64_t phys_end_ = 0;

  // A reader's mapping of the file's first end_ bytes.
  const char* map_ = nullptr;
  bool want_map_ = false;

  // Without cache: the current record's buffer.
  std::unique_ptr<char[]> buffer_;
  char* cur_ = nullptr;
  uint32_t cur_off_ = 0;
  int32_t cur_frame_ = -1;

  // Cache: frames of page_bytes_ (2^page_shift_ records) in one arena, a
  // page table and a clock.
  uint32_t page_bytes_ = 0;
  uint32_t page_shift_ = 0;
  uint32_t page_mask_ = 0;
  uint32_t frames_ = 0;
  uint32_t used_ = 0;
  uint32_t hand_ = 0;
  plat::LargeMemory arena_;
  std::vector<Frame> info_;
  std::vector<int32_t> table_;

  // Journals the bytes [offset, offset + n) before they are written.
  bool Journal(uint64_t offset, uint64_t n, bool sync = true);
  bool WriteFile(uint64_t offset, const void* data, size_t n);

  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
  uint64_t spills_ = 0;
  QXJournal* journal_ = nullptr;
  int slot_ = -1;
  int error_ = 0;
  int read_error_ = 0;
};

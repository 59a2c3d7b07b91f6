// QXStoreView: a read-only look at a zone's record store for a search that
// reads many stored texts (the phrase check, the printed fields). The index
// file and the chunk files are mapped (the process's shared read-only
// mappings, see plat::RandomFile::Map); a read is answered in place where
// the mapping's window has been read often enough to be worth its first
// touch, else with pread into a buffer the caller keeps (one per thread):
// a process's first touch of a mapped page costs more than the kernel's copy,
// and on some virtual machines those first touches are taken one at a time
// however many threads make them, where reads run side by side. Reads
// through one view may run on any number of threads at once.
//
// The owner holds the zone's readers' lock for as long as the view and the
// texts it handed out are used: no writer changes the files meanwhile, and
// every offset is checked against the sizes the files had when the view was
// made. A file cut under the view (by something else than the zone's
// writer) reads as zeros past its new end instead of ending the process
// (plat::mapguard), and Failure then says the store is damaged; a page the
// disk cannot read under the mapping reads as zeros too, and Failure then
// says the file cannot be read (what those zeros broke is no damage).
//
// A read that fails for damage (an entry or a chain that does not hold, a
// file shorter than what it should hold) or for an error of the disk is
// remembered: Failure tells the search, which then answers that status
// instead of results.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Chunk.h"
#include "core/Storage.h"
#include "platform/largemem.h"
#include "platform/randomfile.h"

class QXStoreView {
  struct File;

 public:
  // Opens the store of the zone folder; IsOpen tells whether it could.
  // Without map every read is a call (for a reading of each text once,
  // which would only fill the process's memory with the files' pages).
  explicit QXStoreView(const std::string& folder, bool map = true);
  ~QXStoreView();
  QXStoreView(const QXStoreView&) = delete;
  QXStoreView& operator=(const QXStoreView&) = delete;

  bool IsOpen() const { return index_ != nullptr; }
  // Why the first read that failed for other reasons than a missing field
  // did: kStatusZoneDamaged, or kStatusReadFailed (its file is noted in
  // plat::readfail); 0 when none did.
  int Failure() const { return failure_.load(std::memory_order_relaxed); }
  // Failure, asked once what was read has been used: a file cut under the
  // view counts too (what was read of it in place may be zeros).
  int Check() const;
  // The number of ids the index file holds.
  uint32_t Count() const { return count_; }

  // Where a field's text lies, for reading it on in pieces (ReadText), and
  // where its document's next record lies (NextFieldText). An empty text
  // has no chunk, only the next record.
  struct TextPlace {
    const File* chunk = nullptr;
    uint64_t at = 0;
    uint64_t length = 0;
    int next_chunk = -1;
    uint32_t next_offset = 0;  // 0: the record is its chain's last
    // The record's whole body (the text with its zero byte, the binary
    // data) when its block checks follow it: every read of the text checks
    // the blocks it reads.
    uint64_t body = 0;
    bool blocks = false;
  };

  // The text of the first record of document id's chain whose RID and IID
  // are rid and iid (0: any) and whose stored flags hold every bit of flags
  // (the record store's selection of one field), without its zero byte, in
  // place or read into buffer (which grows to the longest text it held):
  // text is valid until the buffer's next use. False when the document has no such
  // record, its entry or chain is damaged, or a read fails (the last two
  // also set Failure; nothing is logged: the store's own reading does that).
  bool FieldText(uint32_t id, int rid, int iid, uint32_t flags, plat::LargeMemory& buffer,
                 std::string_view& text) const;
  // The same for bytes [from, from + max) of that text (fewer at its end,
  // none from its end on; more, up to its end, where the rest can be read
  // in place as well); total is the whole text's length. With place, also
  // where the text lies.
  bool FieldText(uint32_t id, int rid, int iid, uint32_t flags, uint64_t from, uint64_t max,
                 plat::LargeMemory& buffer, std::string_view& text, uint64_t& total,
                 TextPlace* place = nullptr) const;
  // A document may hold several texts of one field (a message's body
  // parts): the next record of document id's chain after the one at `after`
  // (as FieldText or an earlier call placed it) that is that field's, by
  // the same rules. True with its place in next (no chunk for an empty
  // text); false when the chain holds none after it, or a read fails (then
  // Failure says so).
  bool NextFieldText(uint32_t id, const TextPlace& after, int rid, int iid, uint32_t flags, TextPlace& next) const;
  // The number of the chunk a text lies in (-1 for none).
  int ChunkNumber(const TextPlace& place) const { return place.chunk ? place.chunk->number : -1; }
  // The place of a text found earlier at (chunk, at, length) of a field
  // (rid, iid, flags), without walking its document's chain: true when the
  // record there is still one of that field holding that many bytes, its
  // header's check holding. A committed record never moves and a chain only
  // grows at its end, and a record's RID, IID and length never change, so
  // the first record of a document that was that field's stays it. False
  // (and nothing noted) for anything else: the caller then walks the chain.
  bool RecordText(int chunk, uint64_t at, uint64_t length, int rid, int iid, uint32_t flags,
                  TextPlace& place) const;
  // Bytes [from, from + max) of the text at place, as FieldText gives them
  // (of a text with block checks, up to the end of the last block read at
  // most, those blocks checked).
  bool ReadText(const TextPlace& place, uint64_t from, uint64_t max, plat::LargeMemory& buffer,
                std::string_view& text) const;

 private:
  struct File {
    plat::RandomFile file;
    const char* data = nullptr;  // the mapping
    uint64_t size = 0;
    int number = -1;
    // Why a listed chunk could not be opened (see OpenFile).
    int failure = 0;
  };
  // The file at path; null when it cannot be opened or holds no header
  // (failure tells why: 0 for a file that is missing).
  static std::unique_ptr<File> OpenFile(const std::string& path, bool map, int& failure);
  const File* Chunk(int number) const;
  // The walk of FieldText from the record at (chunk, offset) of document
  // id's chain on.
  bool FieldTextFrom(uint32_t id, int chunk, uint32_t offset, int rid, int iid, uint32_t flags, uint64_t from,
                     uint64_t max, plat::LargeMemory& buffer, std::string_view& text, uint64_t& total,
                     TextPlace* place) const;
  // The n bytes at offset of f: in place, or read into scratch; null (and
  // Failure set) when the read fails.
  const char* Bytes(const File& f, uint64_t offset, uint64_t n, char* scratch) const;
  // Notes why a read failed (the first failure stays, and damage goes to
  // the zone's damage report with why); answers false. Damage met while a
  // mapping of the view could not be read is that read error.
  bool Fail(int status, const std::string& why = std::string()) const;
  // True when a read in place of one of the view's files met a page its
  // disk could not read (plat::RandomFile::MappingFault).
  bool MappingReadFailed() const;
  // ReadText of a text with block checks: n > 0 bytes from from on.
  bool ReadCheckedText(const TextPlace& place, uint64_t from, uint64_t n, plat::LargeMemory& buffer,
                       std::string_view& text) const;

  std::unique_ptr<File> index_;
  uint32_t count_ = 0;
  // What the index header's stamps say of the entries' and records' checks.
  QXEntryChecks entry_checks_;
  QXRecordChecks record_checks_;
  std::vector<std::unique_ptr<File>> chunks_;  // in the zone's list order
  mutable std::atomic<int> failure_{0};
  std::string folder_;
};

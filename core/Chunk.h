// Chunk files of the record store: TChunk is one append-only Stor_<n>.CNK file
// of records whose links chain the records of one document, possibly across
// chunks; QXStorageChunkAdapter is a zone's list of chunks (section
// StorageChunks of database.ini), chunk n at index n. The record format has
// its one writer (EncodeRecord) and reader (DecodeRecordHeader) side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Recs.h"
#include "core/Storefile.h"

namespace plat::ini {
class Document;
}

// The record store and its chunks leave QR_OK, kStatusFileError,
// kStatusDamaged or a kStore... status of core/Qxstatus.h in Status.

// Bits of a stored record's flags besides the field's own low 12 bits.
inline constexpr uint32_t kStoredDescribedData = 0x100;  // binary data with a describing text
inline constexpr uint32_t kStoredBinaryData = 0x200;     // the record carries binary data
inline constexpr uint32_t kStoredFieldMask = 0xFFF;

// ScanDocument / TChunk::Scan modes.
inline constexpr int kScanSelect = 1;
inline constexpr int kScanDeleteDocument = 2;
inline constexpr int kScanDeleteRecords = 3;
inline constexpr int kScanTest = 4;

// The fixed part of a stored record (22 bytes, little-endian):
//   0 RID u16 | 2 IID u16 | 4 link chunk u16 | 6 link offset u32 |
//   10 stored flags u32 | 14 text length u32 | 18 binary length u32
// followed by the text with its zero byte (text length counts it; 0 for an
// empty text) and the binary data, and, where the stored flags have
// kStoredBodyChecks, the body's block checks. The stored flags use their
// low 15 bits; the high 16 bits hold the record's check (RecordCheck), 0 in
// a record of an earlier version, which is read unchecked where the store's
// stamp allows it (QXRecordChecks).
struct QXChunkRecordHeader {
  uint16_t RID = 0;
  uint16_t IID = 0;
  uint16_t LinkChunk = 0;
  uint32_t LinkOffset = 0;
  uint32_t Flags = 0;
  uint32_t TextLength = 0;
  uint32_t BinaryLength = 0;
};
inline constexpr size_t kRecordHeaderSize = 22;
inline constexpr size_t kRecordLinkOffset = 4;   // where the link (chunk u16, offset u32) stands
inline constexpr size_t kRecordFlagsOffset = 10;

void EncodeRecordHeader(const QXChunkRecordHeader& h, char* dst);
QXChunkRecordHeader DecodeRecordHeader(const char* src);

// The check in a record's stored flags: FNV-1a over its header (the check
// bits taken as 0) and, for a body (text and binary data) of at most
// kCheckedBody bytes, over the body too, folded to 16 bits (never 0). A
// longer body (a document's text) has checks of its own behind it, one for
// each kBodyCheckBlock bytes: a search reads such a text in pieces, stops at
// its first hit and passes over what cannot hold it, and checks the blocks
// it reads.
inline constexpr uint32_t kRecordCheckShift = 16;
inline constexpr uint32_t kStoredFlagsMask = 0xFFFF;
// A body read in one 4 KiB window with its header.
inline constexpr uint64_t kCheckedBody = 4096 - kRecordHeaderSize;
inline bool BodyIsChecked(const QXChunkRecordHeader& h) {
  return uint64_t{h.TextLength} + h.BinaryLength <= kCheckedBody;
}
uint16_t RecordCheck(const char* header, std::string_view body);
// Writes the check of the record at rec (its header followed by the body,
// when checked) into its header.
void SealRecord(char* header, std::string_view body);
// The record's check as stored (0: written by an earlier version).
inline uint32_t StoredCheck(const char* header) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(header[kRecordFlagsOffset + 2])) |
          static_cast<uint32_t>(static_cast<unsigned char>(header[kRecordFlagsOffset + 3])) << 8);
}
// Whether the record's check holds; body: the record's body when
// BodyIsChecked, else ignored. A record without a check holds unless
// required (the store's stamp says the record was written with one).
bool RecordCheckHolds(const char* header, std::string_view body, bool required = false);

// Stored-flags bit: the body (text and binary data) of more than
// kCheckedBody bytes is followed by its block checks, the CRC-32C of each
// kBodyCheckBlock bytes of it (the last block shorter), 4 bytes each,
// little-endian. The record's check covers the bit. A record without a
// check has none.
inline constexpr uint32_t kStoredBodyChecks = 0x4000;
inline constexpr uint64_t kBodyCheckBlock = 4096;
inline uint64_t BodyChecksSize(uint64_t body) { return 4 * ((body + kBodyCheckBlock - 1) / kBodyCheckBlock); }
inline bool HasBodyChecks(const QXChunkRecordHeader& h) { return (h.Flags & kStoredBodyChecks) != 0; }
// The bytes a record takes in its chunk: header, body and its block checks.
inline uint64_t RecordSpan(const QXChunkRecordHeader& h) {
  const uint64_t body = uint64_t{h.TextLength} + h.BinaryLength;
  return kRecordHeaderSize + body + (HasBodyChecks(h) ? BodyChecksSize(body) : 0);
}
// Appends the block checks of body to out.
void AppendBodyChecks(std::string_view body, std::string& out);
// Whether consecutive blocks of a body hold their checks: the blocks' bytes
// are a then b (b may be empty: a body's text and its binary data), each
// block kBodyCheckBlock bytes but the last, which may be shorter only where
// the body ends; checks holds one check per block.
bool BodyBlocksHold(std::string_view a, std::string_view b, const char* checks);

// Which records the store's stamp says carry their check: those from
// position (FromChunk, FromOffset) up to (ToChunk, ToOffset) in the order
// the store appends them (chunk number, then offset). Elsewhere a record
// without a check is one an earlier version wrote; without a stamp (a
// store no writer of these checks committed) every one may be.
struct QXRecordChecks {
  bool Valid = false;
  uint16_t FromChunk = 0, ToChunk = 0;
  uint32_t FromOffset = 0, ToOffset = 0;
  bool Required(int chunk, uint64_t offset) const {
    if (!Valid || chunk < 0) return false;
    const auto at = [&](uint16_t c, uint32_t o) {
      return static_cast<uint64_t>(chunk) < c || (static_cast<uint64_t>(chunk) == c && offset < o);
    };
    return !at(FromChunk, FromOffset) && at(ToChunk, ToOffset);
  }
};

// The stored flags of a field: its low 12 bits, RF_ACTIVE, and the data bits.
uint32_t StoredRecordFlags(const QXRecString& field);
// The whole stored form of a field (header, body and the body's checks)
// with the given link. False when the field is too large for the format.
bool EncodeRecord(const QXRecString& field, uint16_t link_chunk, uint32_t link_offset, std::string& out);

// Appends a line about damaged store data to the zone's log and to its
// damage report kStoreErrorsLog, whose existence makes the next update
// rebuild the zone (as the word index's QXDataServerErrors.log does).
inline constexpr const char* kStoreErrorsLog = "QXStorageErrors.log";
void LogStoreDamage(const std::string& folder, const std::string& text);

class TChunk : public QXObject {
 public:
  // ID from the file name; opens the file (creating a missing one when
  // writable) and keeps it open. Status 1, or why it cannot be used. With a
  // journal in a transaction, the file's making and every write of it are
  // journaled first.
  explicit TChunk(const std::string& path, QXJournal* journal = nullptr, bool writable = true);
  ~TChunk() override { Close(); }

  int Open();
  int Close();
  // Writes a new chunk holding only its header; never replaces a file.
  int CreateFile(const std::string& path);
  int MarkFull();
  bool IsFull() const;
  uint32_t FileLength() const { return static_cast<uint32_t>(file_.Size()); }

  int WriteLink(uint32_t record, uint16_t chunk, uint32_t offset);
  // Reads the header at offset and, with body, its text and binary data
  // (data only when the flags have the binary-data bit). Offsets and lengths
  // are checked against the file: a record that does not lie wholly inside
  // it is damage (status 80).
  int ReadRecord(uint32_t offset, QXChunkRecordHeader& header, std::string* value, std::unique_ptr<char[]>* data,
                 int32_t* length, bool body);
  // Rewrites the header of the record at offset (its check made anew).
  int WriteRecordHeader(uint32_t offset, const QXChunkRecordHeader& header);
  // ReadRecord without the body, served from a window of the file read ahead
  // (one read for the headers of neighbouring records); the window belongs to
  // one chain walk.
  struct ReadAhead {
    uint64_t offset = 0;
    std::string bytes;
  };
  int ReadHeaderAhead(ReadAhead& window, uint32_t offset, QXChunkRecordHeader& header);
  // ReadRecord's body (value, and the binary data when data is given) from
  // the window ReadHeaderAhead read the header through; false when the body
  // does not lie wholly in it.
  bool BodyFromWindow(const ReadAhead& window, uint32_t offset, const QXChunkRecordHeader& header, std::string& value,
                      std::unique_ptr<char[]>* data, int32_t& length);
  // Appends the field at the end with its link pointing at this chunk: offset
  // 0 when last, else the end of the record itself. The record's offset, 0
  // when it could not be written.
  uint32_t AppendRecord(const QXRecString& field, bool last);
  // Appends the fields one after another in one write, each linked to the
  // next, the last one to nothing: the same bytes as AppendRecord for each.
  // The first record's offset, 0 when they could not be written.
  uint32_t AppendRecords(const std::vector<const QXRecString*>& fields);
  // Walks one chain inside this chunk from offset (see the modes above).
  // 1 when the chain ended here, kStoreChainElsewhere when it goes on in the
  // chunk LastLinkChunk at LastLinkOffset, else the error status. A link
  // inside the chunk must point past the record that holds it, so a walk
  // always ends.
  int Scan(uint32_t offset, int rid, int iid, int flags, const std::string& value, QXRecBlock* block, int mode);

  bool Opened = false;
  std::string Header;
  uint32_t EndOffset = 0;
  uint32_t LastRecordOffset = 0;
  // The link of the record Scan read last.
  uint16_t LastLinkChunk = 0;
  uint32_t LastLinkOffset = 0;
  // The errno of the last failed write.
  int WriteError() const { return file_.LastError(); }
  // Which records of the store must carry their check (the store's stamp,
  // owned by the store); none: a record without one is read unchecked.
  void SetRecordChecks(const QXRecordChecks* checks) { checks_ = checks; }

 private:
  bool Required(uint32_t offset) const { return checks_ && checks_->Required(ID, offset); }
  // The record at offset: its header and, when its check covers it, its
  // body, checked; false (Status set) when it cannot be read or fails.
  bool ReadWhole(uint32_t offset, std::string& rec);
  // A record whose check fails: damage, in the zone's log.
  void CheckFailed(uint32_t offset);
  StoreFile file_;
  QXJournal* journal_ = nullptr;
  bool writable_ = true;
  const QXRecordChecks* checks_ = nullptr;
};

// The chunk number of a file name: the digits between the first "_" and the
// first "." of the name part; -1 when there are none or they pass 65535.
int ChunkNumberFromPath(const std::string& path);

class QXStorageChunkAdapter : public QXClassAdapter<TChunk> {
 public:
  explicit QXStorageChunkAdapter(const std::string& name = "StorageChunks") : QXClassAdapter<TChunk>(name) {}

  // Reads the list of the zone whose database.ini is ini_path. Chunk files
  // always lie in the zone folder: an item is taken by its file name there.
  int Load(const std::string& ini_path, QXJournal* journal = nullptr, bool writable = true);
  // Writes the list; the number of chunks written, 0 when the file could not
  // be written.
  int Save(const std::string& ini_path) const;
  // The list as Save writes it, into an INI document.
  void Describe(plat::ini::Document& doc) const;
  // Chunk n when the list holds it at index n, else null.
  TChunk* ChunkByNumber(int n) const;
};

/*
 * Reads and writes the fixed-position fields of the block files' 64-byte headers, the head and
 * continuation chunks, and the block's seen record. Each optional header field carries a tag and a
 * check, so a decoder can tell all-zero bytes (None), a whole field (Valid) and a broken one
 * (Garbled) apart. In the index header the stamp sits at 16, the lengths at 44 and the dirty mark
 * at 60. Header encoders write into a caller's buffer of kHeaderSize bytes in place.
 */
#include "DataSources/QXComDS4/server/Qxserverformat.h"

#include "core/Crc32c.h"
#include "core/Qxjournal.h"

namespace qxserver {

// Only the text is set, so the stamp, lengths and dirty mark of a new header all start as zeros.
std::string EncodeBlockHeader() {
  std::string h(kHeaderSize, '\0');
  h.replace(0, kHeaderText.size(), kHeaderText);
  return h;
}

// Clean is stored as zero, so DecodeDirtyMark counts any nonzero value as dirty, not only
// kDirtyMark.
void EncodeDirtyMark(char* header, bool dirty) { EncodeFixed32(header + kDirtyMarkOffset, dirty ? kDirtyMark : 0); }

bool DecodeDirtyMark(const char* header) { return DecodeFixed32(header + kDirtyMarkOffset) != 0; }

bool HeaderHasText(const char* header) { return std::memcmp(header, kHeaderText.data(), kHeaderText.size()) == 0; }

// The stamp stands where the journal's witness stands during a transaction.
static_assert(kStampOffset == kJournalWitnessOffset && kStampSize == kJournalWitnessSize);
// The stamp ends at byte 40, before the lengths at 44, so writing one never overwrites the other.
static_assert(kStampOffset + kStampSize <= kLengthsOffset);

namespace {
uint32_t Fnv(const char* field, int n) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(field[i])) * 16777619u;
  return h;
}
// Covers the tag and both lengths, the 12 bytes in front of the check word.
uint32_t LengthsCheck(const char* field) { return Fnv(field, 12); }
}  // namespace

// The check is written last and covers the tag, version and all three lengths (bytes 0 to 19 of
// the field).
void EncodeChecksStamp(char* header, const ChecksStamp& stamp) {
  char* f = header + kStampOffset;
  EncodeFixed32(f, kStampTag);
  EncodeFixed32(f + 4, kStampVersion);
  EncodeFixed32(f + 8, stamp.IndexLength);
  EncodeFixed32(f + 12, stamp.ChunkLength);
  EncodeFixed32(f + 16, stamp.ChunkSize);
  EncodeFixed32(f + 20, Fnv(f, 20));
}

void ClearChecksStamp(char* header) { std::memset(header + kStampOffset, 0, kStampSize); }

// The stamp is reset first, so a None or Garbled answer leaves zero lengths. A wrong tag, such as
// a journal witness, is None; only a stamp with the tag is judged by version and check.
StampState DecodeChecksStamp(const char* header, ChecksStamp& stamp) {
  const char* f = header + kStampOffset;
  stamp = ChecksStamp{};
  if (DecodeFixed32(f) != kStampTag) return StampState::None;
  if (DecodeFixed32(f + 4) != kStampVersion || DecodeFixed32(f + 20) != Fnv(f, 20)) return StampState::Garbled;
  stamp.IndexLength = DecodeFixed32(f + 8);
  stamp.ChunkLength = DecodeFixed32(f + 12);
  stamp.ChunkSize = DecodeFixed32(f + 16);
  return StampState::Valid;
}

// Entry 0 is skipped because it holds this check itself.
uint32_t NodeCheck(const char* node) { return Crc32c(node + 4, kNodeSize - 4); }

uint32_t ChunkCheck(const char* chunk, uint32_t chunk_size) { return Crc32c(chunk, chunk_size); }

namespace {
constexpr std::string_view kSumsText = "FWSUMS01";
}  // namespace

// The chunk size at byte 8 makes SumsHeaderHolds refuse a checks file made for another chunk size.
std::string EncodeSumsHeader(uint32_t chunk_size) {
  std::string h(kHeaderSize, '\0');
  h.replace(0, kSumsText.size(), kSumsText);
  EncodeFixed32(h.data() + 8, chunk_size);
  return h;
}

bool SumsHeaderHolds(const char* header, uint32_t chunk_size) {
  return std::memcmp(header, kSumsText.data(), kSumsText.size()) == 0 && DecodeFixed32(header + 8) == chunk_size;
}

void EncodeBlockLengths(char* header, uint32_t index_length, uint32_t chunk_length) {
  char* f = header + kLengthsOffset;
  EncodeFixed32(f, kLengthsTag);
  EncodeFixed32(f + 4, index_length);
  EncodeFixed32(f + 8, chunk_length);
  EncodeFixed32(f + 12, LengthsCheck(f));
}

BlockLengths DecodeBlockLengths(const char* header, uint32_t& index_length, uint32_t& chunk_length) {
  const char* f = header + kLengthsOffset;
  index_length = chunk_length = 0;
  bool zero = true;
  // All 16 bytes zero is a block of an earlier version, answered None rather than Garbled.
  for (int i = 0; i < 16; ++i) zero = zero && f[i] == 0;
  if (zero) return BlockLengths::None;
  if (DecodeFixed32(f) != kLengthsTag || DecodeFixed32(f + 12) != LengthsCheck(f)) return BlockLengths::Garbled;
  index_length = DecodeFixed32(f + 4);
  chunk_length = DecodeFixed32(f + 8);
  return BlockLengths::Valid;
}

void EncodeHeadChunk(char* chunk, uint32_t chunk_size, uint16_t key, std::string_view word, uint32_t posting) {
  // Zeroing first leaves the word's terminator, its padding, the unused slots and the continuation
  // link all zero. For the word "abc" (3 bytes) the posting goes to 12 + 4 * ((3 + 1 + 3) / 4) =
  // 16.
  std::memset(chunk, 0, chunk_size);
  EncodeFixed32(chunk + kHeadNext, 0);
  EncodeFixed32(chunk + kHeadLast, 0);
  EncodeFixed16(chunk + kHeadKey, key);
  EncodeFixed16(chunk + kHeadLength, static_cast<uint16_t>(word.size()));
  std::memcpy(chunk + kHeadWord, word.data(), word.size());
  EncodeFixed32(chunk + PostingStart(static_cast<uint32_t>(word.size())), posting);
}

void EncodeContinuationChunk(char* chunk, uint32_t chunk_size, uint32_t posting) {
  std::memset(chunk, 0, chunk_size);
  // The posting takes slot 0, and the zeroed last 4 bytes mean no next continuation.
  EncodeFixed32(chunk, posting);
}

}  // namespace qxserver

namespace qxserver {

namespace {
constexpr std::string_view kSeenText = "FWVFY001";
// 8 text bytes, 3 files times 5 fields of 8 bytes (120), and an 8-byte check: 136 bytes.
constexpr size_t kSeenSize = 8 + kSeenFiles * 5 * 8 + 8;
uint64_t Fnv64(std::string_view d) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : d) h = (h ^ c) * 1099511628211ull;
  return h;
}
// Little-endian, low byte first; Get64 reads back from p[7] down to p[0].
void Put64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
uint64_t Get64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
}  // namespace

std::string EncodeSeenRecord(const FileStamp (&files)[kSeenFiles]) {
  std::string out(kSeenText);
  for (const FileStamp& f : files)
    for (uint64_t v : {f.Device, f.Inode, f.Size, f.ModifiedNs, f.ChangedNs}) Put64(out, v);
  Put64(out, Fnv64(out));
  return out;
}

bool DecodeSeenRecord(std::string_view data, FileStamp (&files)[kSeenFiles]) {
  // The size is checked first, so every later read stays inside data; on false, files is left
  // untouched.
  if (data.size() != kSeenSize || data.substr(0, kSeenText.size()) != kSeenText ||
      Get64(data.data() + kSeenSize - 8) != Fnv64(data.substr(0, kSeenSize - 8)))
    return false;
  const char* p = data.data() + kSeenText.size();
  for (FileStamp& f : files) {
    f.Device = Get64(p);
    f.Inode = Get64(p + 8);
    f.Size = Get64(p + 16);
    f.ModifiedNs = Get64(p + 24);
    f.ChangedNs = Get64(p + 32);
    p += 40;
  }
  return true;
}

}  // namespace qxserver

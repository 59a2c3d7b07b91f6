// The word index's two block files byte for byte, with one reader and one
// writer per layout side by side:
//   Block_<n>.IND  64-byte header, then nodes of 256 signed 32-bit entries
//                  (0 empty, negative: minus a child node's offset, positive:
//                  the first head chunk of a chain); 256 root nodes first.
//   Block_<n>.CNK  64-byte header, then chunks of ChunkSize bytes.
//   Head chunk     next head of the chain (4), last continuation (4), key
//                  IID*256+RID (2), word length (2), the word with its zero
//                  padded to 4 bytes, posting slots, first continuation (4).
//   Continuation   posting slots, next continuation in the last 4 bytes.
//   Block_<n>.SUM  64-byte header, then the check (CRC-32C) of chunk k at
//                  64 + 4 * k, for every chunk of the chunk file.
// A node's entry 0 never holds a link (no word has a zero byte): in a block
// whose header carries the checks stamp it holds the node's check, the
// CRC-32C of its entries 1 to 255.
// Every field is little-endian and written one by one; offsets are signed
// 32-bit, so a block file stays below 2 GiB.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Fixedint.h"

namespace qxserver {

inline constexpr uint32_t kHeaderSize = 64;
inline constexpr uint32_t kNodeSize = 1024;
inline constexpr uint32_t kNodeEntries = 256;
inline constexpr uint32_t kRootNodes = 256;
// A new index file: the header and 256 empty root nodes.
inline constexpr uint32_t kNewIndexSize = kHeaderSize + kRootNodes * kNodeSize;
// The entry of the words that end at a node.
inline constexpr uint32_t kEndEntry = 32;
// Every record of a block file must end at or below this offset.
inline constexpr uint64_t kFileLimit = 0x80000000ull;

// The header text of both files, then zero bytes.
inline constexpr std::string_view kHeaderText = "++    V.4";
// The index header's last four bytes are nonzero while a writer has changed
// the block and not yet closed it completely; a clean block has the plain
// header.
inline constexpr uint32_t kDirtyMarkOffset = 60;
inline constexpr uint32_t kDirtyMark = 0x59545244;  // "DRTY"
// A clean index header also tells the lengths both files had when the block
// was last closed completely (blocks of earlier versions have zeros there):
// at 44 "LENS", the index file's length, the chunk file's length, and a
// check of those 12 bytes (FNV-1a). A clean block whose files have other
// lengths was cut, or grown by no writer of ours.
inline constexpr uint32_t kLengthsOffset = 44;
inline constexpr uint32_t kLengthsTag = 0x534E454C;  // "LENS"
// The checks stamp of a clean index header, where a writer's journal keeps
// its witness during a transaction (Qxjournal.h): "FWCK", its version (1),
// the index and chunk file lengths and the chunk size it was made for, and
// a check of those 20 bytes (FNV-1a). It says that every node carries its
// check in entry 0 and every chunk its check in Block_<n>.SUM, as of the
// lengths it names. A writer of an earlier version clears it (its witness
// goes over it) or leaves the files longer than it says: the block is then
// read unchecked until the next update makes its checks anew.
inline constexpr uint32_t kStampOffset = 16;
inline constexpr uint32_t kStampSize = 24;
inline constexpr uint32_t kStampTag = 0x4B435746;  // "FWCK"
inline constexpr uint32_t kStampVersion = 1;

// Head chunk fields.
inline constexpr uint32_t kHeadNext = 0;
inline constexpr uint32_t kHeadLast = 4;
inline constexpr uint32_t kHeadKey = 8;
inline constexpr uint32_t kHeadLength = 10;
inline constexpr uint32_t kHeadWord = 12;

// Chunk sizes: the smallest allowed, and the largest this code accepts.
inline constexpr uint32_t kMinChunkSize = 32;
inline constexpr uint32_t kMaxChunkSize = 0x10000;

using ::DecodeFixed16;
using ::DecodeFixed32;
using ::EncodeFixed16;
using ::EncodeFixed32;

// --- headers ---------------------------------------------------------------

// The 64 header bytes of a new block file (both files have the same).
std::string EncodeBlockHeader();
// Sets or clears the dirty mark in an index header of kHeaderSize bytes.
void EncodeDirtyMark(char* header, bool dirty);
bool DecodeDirtyMark(const char* header);
// True when a file's header begins with the header text.
bool HeaderHasText(const char* header);
// The lengths of a clean block's files into an index header.
void EncodeBlockLengths(char* header, uint32_t index_length, uint32_t chunk_length);
// What the lengths field of an index header says.
enum class BlockLengths { None, Valid, Garbled };
BlockLengths DecodeBlockLengths(const char* header, uint32_t& index_length, uint32_t& chunk_length);
// The checks stamp into an index header, and what a header says of it.
struct ChecksStamp {
  uint32_t IndexLength = 0;
  uint32_t ChunkLength = 0;
  uint32_t ChunkSize = 0;
};
void EncodeChecksStamp(char* header, const ChecksStamp& stamp);
void ClearChecksStamp(char* header);
// None: no stamp (zeros, or another writer's witness); Garbled: the tag
// with a check that fails or another version.
enum class StampState { None, Valid, Garbled };
StampState DecodeChecksStamp(const char* header, ChecksStamp& stamp);

// --- nodes -----------------------------------------------------------------

inline uint32_t RootNodeOffset(unsigned char first) { return kHeaderSize + kNodeSize * first; }
// The first node offset that is not a root node.
inline constexpr uint32_t kFirstChildNode = kNewIndexSize;

inline int32_t DecodeNodeEntry(const char* node, uint32_t entry) {
  return static_cast<int32_t>(DecodeFixed32(node + 4 * entry));
}
inline void EncodeNodeEntry(char* node, uint32_t entry, int32_t value) {
  EncodeFixed32(node + 4 * entry, static_cast<uint32_t>(value));
}

// A node's check (entry 0): the CRC-32C of entries 1 to 255.
uint32_t NodeCheck(const char* node);
inline bool NodeCheckHolds(const char* node) { return DecodeFixed32(node) == NodeCheck(node); }
inline void SealNode(char* node) { EncodeFixed32(node, NodeCheck(node)); }

// --- chunks ----------------------------------------------------------------

// Offset of the first posting slot of a head chunk holding a word of length
// bytes: the word and its zero rounded up to 4 bytes after 12 bytes.
inline uint32_t PostingStart(uint32_t length) { return kHeadWord + 4 * ((length + 1 + 3) / 4); }
// The smallest chunk that holds a word of length bytes, one posting and the
// link to the first continuation.
inline uint32_t ChunkSizeFor(uint32_t length) { return PostingStart(length) + 4 + 4; }
// Offset of a chunk's own link (first continuation of a head, next
// continuation of a continuation).
inline uint32_t ChunkLinkOffset(uint32_t chunk_size) { return chunk_size - 4; }
// Posting slots of a continuation chunk.
inline uint32_t ContinuationSlots(uint32_t chunk_size) { return (chunk_size - 4) / 4; }

// A head chunk as read; word points into the chunk.
struct HeadChunk {
  uint32_t Next = 0;
  uint32_t Last = 0;
  uint16_t Key = 0;
  uint16_t Length = 0;
  std::string_view Word;
  uint32_t Postings = 0;  // offset of the first posting slot
};

// Reads a head chunk; false when its word and one posting do not fit the
// chunk (a damaged chunk).
inline bool DecodeHeadChunk(const char* chunk, uint32_t chunk_size, HeadChunk& out) {
  out.Next = DecodeFixed32(chunk + kHeadNext);
  out.Last = DecodeFixed32(chunk + kHeadLast);
  out.Key = DecodeFixed16(chunk + kHeadKey);
  out.Length = DecodeFixed16(chunk + kHeadLength);
  if (ChunkSizeFor(out.Length) > chunk_size) return false;
  out.Word = std::string_view(chunk + kHeadWord, out.Length);
  out.Postings = PostingStart(out.Length);
  return true;
}
// Writes a whole new head chunk: no next head, no continuation, the word and
// one posting. The word must fit (ChunkSizeFor(word.size()) <= chunk_size).
void EncodeHeadChunk(char* chunk, uint32_t chunk_size, uint16_t key, std::string_view word, uint32_t posting);
// Writes a whole new continuation chunk holding one posting.
void EncodeContinuationChunk(char* chunk, uint32_t chunk_size, uint32_t posting);

// --- checks of chunks ------------------------------------------------------

// A chunk's check: the CRC-32C of its bytes.
uint32_t ChunkCheck(const char* chunk, uint32_t chunk_size);
// The checks file: a header of kHeaderSize bytes, "FWSUMS01" and the chunk
// size, then 4 bytes per chunk.
inline constexpr uint32_t kSumSize = 4;
std::string EncodeSumsHeader(uint32_t chunk_size);
bool SumsHeaderHolds(const char* header, uint32_t chunk_size);
// Where the check of the chunk at chunk_offset lies in the checks file.
inline uint32_t SumOffset(uint32_t chunk_offset, uint32_t chunk_size) {
  return kHeaderSize + kSumSize * ((chunk_offset - kHeaderSize) / chunk_size);
}
// The length of the checks file of a chunk file of chunk_length bytes.
inline uint64_t SumsLength(uint64_t chunk_length, uint32_t chunk_size) {
  return kHeaderSize + kSumSize * ((chunk_length - kHeaderSize) / chunk_size);
}

// --- the record of a block last known whole --------------------------------

// Block_<n>.VFY: what the three files of a checked block (IND, CNK, SUM) were
// as a file system tells them (device, inode, size, modification and change
// times in nanoseconds) when the block was last read whole against its checks
// or closed by a writer that keeps them. A file changed since (any write sets
// its change time) no longer fits it, and the update's start reads the block
// whole again. "FWVFY001", 3 x 5 unsigned 64-bit numbers, FNV-1a 64 of those.
struct FileStamp {
  uint64_t Device = 0, Inode = 0, Size = 0, ModifiedNs = 0, ChangedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
inline constexpr size_t kSeenFiles = 3;
std::string EncodeSeenRecord(const FileStamp (&files)[kSeenFiles]);
bool DecodeSeenRecord(std::string_view data, FileStamp (&files)[kSeenFiles]);

// The posting key of a field: IID * 256 + RID in 16 bits.
inline uint16_t MakeKey(uint32_t iid, uint32_t rid) { return static_cast<uint16_t>(iid * 256 + rid); }
// A stored key matches a searched one: the whole key when the searched RID
// is set, else the IID alone.
inline bool KeyMatches(uint16_t stored, uint16_t searched) {
  return (searched & 0xFF) ? stored == searched : (stored >> 8) == (searched >> 8);
}
// A posting: weight in the top byte, document id below.
inline uint32_t MakePosting(uint32_t weight, uint32_t id) { return ((weight & 0xFF) << 24) | (id & 0xFFFFFF); }

}  // namespace qxserver

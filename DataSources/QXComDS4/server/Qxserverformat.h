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

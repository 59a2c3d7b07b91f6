#include "DataSources/QXComDS4/server/Qxserverformat.h"

namespace qxserver {

std::string EncodeBlockHeader() {
  std::string h(kHeaderSize, '\0');
  h.replace(0, kHeaderText.size(), kHeaderText);
  return h;
}

void EncodeDirtyMark(char* header, bool dirty) { EncodeFixed32(header + kDirtyMarkOffset, dirty ? kDirtyMark : 0); }

bool DecodeDirtyMark(const char* header) { return DecodeFixed32(header + kDirtyMarkOffset) != 0; }

bool HeaderHasText(const char* header) { return std::memcmp(header, kHeaderText.data(), kHeaderText.size()) == 0; }

namespace {
uint32_t LengthsCheck(const char* field) {
  uint32_t h = 2166136261u;
  for (int i = 0; i < 12; ++i) h = (h ^ static_cast<unsigned char>(field[i])) * 16777619u;
  return h;
}
}  // namespace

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
  for (int i = 0; i < 16; ++i) zero = zero && f[i] == 0;
  if (zero) return BlockLengths::None;
  if (DecodeFixed32(f) != kLengthsTag || DecodeFixed32(f + 12) != LengthsCheck(f)) return BlockLengths::Garbled;
  index_length = DecodeFixed32(f + 4);
  chunk_length = DecodeFixed32(f + 8);
  return BlockLengths::Valid;
}

void EncodeHeadChunk(char* chunk, uint32_t chunk_size, uint16_t key, std::string_view word, uint32_t posting) {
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
  EncodeFixed32(chunk, posting);
}

}  // namespace qxserver

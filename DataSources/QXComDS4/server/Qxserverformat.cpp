#include "DataSources/QXComDS4/server/Qxserverformat.h"

namespace qxserver {

std::string EncodeBlockHeader() {
  std::string h(kHeaderSize, '\0');
  h.replace(0, kHeaderText.size(), kHeaderText);
  return h;
}

void EncodeDirtyMark(char* header, bool dirty) { EncodeFixed32(header + kDirtyMarkOffset, dirty ? kDirtyMark : 0); }

bool DecodeDirtyMark(const char* header) { return DecodeFixed32(header + kDirtyMarkOffset) != 0; }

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

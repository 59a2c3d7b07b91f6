// The universal word extractor reads files of any format: every reader kind
// must get through any bytes, and its words come from the input (each word at
// least one byte of it, plus its blank).
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXComDS4/Qxuniconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int chosen = ChooseReaderFor(bytes, ".HTM");
  if (chosen != rkHtml) __builtin_trap();
  ChooseReaderFor(bytes, "");
  for (int kind = rkDosText; kind <= rkHtml; ++kind) {
    QXByteStream in(bytes);
    const std::string text = ExtractWordsFrom(in, kind);
    if (text.size() > 2 * size || text.find('\0') != std::string::npos) __builtin_trap();
  }
  return 0;
}

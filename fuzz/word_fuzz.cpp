// Word-processor documents come from any file named .doc: a compound file,
// or a bare main stream (read alone and with itself as its table stream, so
// one input carries both the block and the piece table), must give a text or
// Damaged, never a crash or a hang. The text holds no zero byte and stays
// within a small multiple of the input, whatever the piece table claims.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXComDS4/QXMSWord.h"
#include "DataSources/QXComDS4/Qxworddoc.h"
#include "DataSources/cfb/CompoundFile.h"

namespace {

void Check(const std::string& text, size_t input) {
  if (text.find('\0') != std::string::npos || text.size() > 2 * input + 16) __builtin_trap();
  std::string blanked = text;
  QXMSWordImpl::BlankFieldCodes(blanked);
  if (blanked.size() != text.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (cfb::CompoundFile::HasSignature(bytes)) {
    cfb::CompoundFile f;
    if (f.OpenBuffer(bytes) != cfb::Status::Ok) return 0;
    std::string text, error;
    if (ReadWordDocumentText(f, text, error) == QXWordStatus::Damaged && error.empty()) __builtin_trap();
    Check(text, size);
    return 0;
  }
  for (bool with_table : {false, true}) {
    TSDoc doc(bytes);
    if (with_table) doc.SetTableStream(bytes);
    std::string text;
    if (doc.GetText(text) == QXWordStatus::Damaged && doc.Error().empty()) __builtin_trap();
    Check(text, size);
  }
  return 0;
}

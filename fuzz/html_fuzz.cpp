// The HTML converter sees any page: whatever the bytes, it must finish in
// linear time without a fault, and the squeeze never lengthens a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXComDS4/Qxhtml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  QXHtmlConverter c = QXHtmlConverter::FromText(page);
  c.Convert();
  if (SqueezeText(page).size() > size) __builtin_trap();
  MetaCharsetAttribute(page);
  return 0;
}

// The RTF reader sees any file named .rtf: whatever the bytes, it must read
// them once without a fault, and its text holds no zero byte and is never
// more than twice the input (a line end of a plain text becomes CR LF).
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXComDS4/Qxrtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string rtf(reinterpret_cast<const char*>(data), size);
  const std::string text = RtfToText(rtf);
  if (text.find('\0') != std::string::npos || text.size() > 2 * size + 2) __builtin_trap();
  // The same bytes behind an RTF header.
  const std::string framed = "{\\rtf1 " + rtf;
  const std::string t2 = RtfToText(framed);
  if (t2.find('\0') != std::string::npos || t2.size() > 2 * framed.size() + 2) __builtin_trap();
  return 0;
}

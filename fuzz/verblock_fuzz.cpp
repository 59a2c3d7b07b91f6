// Version blocks are read from any file the report is asked about (the
// default browser's and mailer's programs, registered plug-ins): any bytes
// must give a block or none, never a read outside the image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/verblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  plat::verblock::Entries entries;
  if (plat::verblock::ReadBlockFromImage(image, entries)) {
    if (entries.size() > plat::verblock::kMaxEntries) __builtin_trap();
    for (const auto& e : entries)
      if (e.first.empty() || e.first[0] != '\\') __builtin_trap();
  }
  plat::verblock::ParseBlock(image, entries);
  return 0;
}

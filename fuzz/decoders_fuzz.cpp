// Mail header and body decoders see whatever a message holds: any bytes must
// decode without a fault, within the size each encoding allows, and what the
// encoders write must decode back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/MimeChar.h"
#include "charset/MimeDecoders.h"

using namespace mime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (DecodeQuotedPrintable(text).size() > size) __builtin_trap();
  if (DecodeBase64(text).size() > (size + 3) / 4 * 3) __builtin_trap();
  if (DecodeBase64(EncodeBase64(text)) != text) __builtin_trap();
  DecodeUU(text);
  DecodeXX(text);

  GetParameter(text, "charset=");
  GetParameter(text, "name=");
  QXDateTime moment;
  DecodeRfcDateTime(text, moment);
  std::string rest = text.substr(0, 4096);
  while (!rest.empty()) Fetch(rest, ",");

  if (size >= 2) {
    const auto from = static_cast<TMimeChar>(data[0] % kMimeCharCount);
    const auto to = static_cast<TMimeChar>(data[1] % kMimeCharCount);
    CharsetConversion(text.substr(2), from, to);
  }
  // Every 16-bit text survives UTF-7 and UTF-8.
  const std::string ucs2 = text.substr(0, size & ~size_t{1});
  if (UTF7toUCS2(UCS2toUTF7(ucs2)) != ucs2) __builtin_trap();
  if (CharsetConversion(CharsetConversion(ucs2, UCS_2, UTF_8), UTF_8, UCS_2) != ucs2) __builtin_trap();
  return 0;
}

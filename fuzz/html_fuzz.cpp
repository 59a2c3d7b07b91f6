// The HTML converter sees any page: whatever the bytes, it must finish in
// linear time without a fault, the squeeze never lengthens a text, and
// character references decoded into a single-byte set never lengthen it
// either (into UTF-8 a reference grows by a third at most).
#include <cstddef>
#include <cstdint>
#include <string>

#include "DataSources/QXComDS4/Qxhtml.h"
#include "DataSources/QXEMail/mime/HtmlEntities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  QXHtmlConverter c = QXHtmlConverter::FromText(page);
  c.Convert();
  if (SqueezeText(page).size() > size) __builtin_trap();
  MetaCharsetAttribute(page);
  for (const mime::TMimeChar cs : {mime::CP1251, mime::KOI8_R, mime::CP1252, mime::ISO_8859_1})
    if (mime::DecodeHtmlEntities(page, cs).size() > size) __builtin_trap();
  if (mime::DecodeHtmlEntities(page, mime::UTF_8).size() > size + size / 3 + 1) __builtin_trap();
  if (mime::DecodeHtmlEntities(page, mime::UCS_2) != page) __builtin_trap();
  return 0;
}

// HTML character references in text: every named reference of HTML
// ("&eacute;", "&rsquo;" ...) and every numeric one ("&#233;", "&#xE9;"),
// decoded into the text's own character set where it has the character, so
// the reference reads as the character written out would; a reference the
// set lacks (or one that names no character) is kept as written. The table
// of names is generated (tools/gen/gen_html_entities.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/MimeChar.h"

namespace mime {

// The name is held in the entry itself, not pointed at, so the table is
// constant data that needs no relocation when a program or plug-in loads
// (2,125 pointers otherwise, fixed up in every process that maps it).
inline constexpr size_t kHtmlEntityNameMax = 31;  // "CounterClockwiseContourIntegral"

struct HtmlEntity {
  char Name[kHtmlEntityNameMax + 1];  // without "&" and ";", NUL-terminated
  char32_t First;
  char32_t Second;   // 0 for a name of one character
  bool Legacy;       // also read without its ";"
};
extern const HtmlEntity kHtmlEntities[];
extern const size_t kHtmlEntityCount;

// The entry of a name (case counts); null when HTML has no such name.
const HtmlEntity* FindHtmlEntity(std::string_view name);

// text, in charset, with its character references decoded, read left to
// right once (so "&amp;lt;" becomes "&lt;"). A named reference needs its
// ";" unless HTML reads it without (the old names: "&copy 2004"); a numeric
// one may lack it. A no-break space becomes a blank. UTF-8 and the
// single-byte sets are decoded into; a text in another form is returned as
// it is. Never longer than text in a single-byte set.
std::string DecodeHtmlEntities(std::string_view text, TMimeChar charset = CP1251);

}  // namespace mime

#include "search/Qxtexts.h"

namespace {
struct DefaultText {
  const char* key;
  const char* text;
};
// The zone hint: zone name, its places (one indented line each) and the
// time of its last update.
const DefaultText kDefaults[] = {
    {"MAIN_HintSearchZone", "Search zone: %s\nPlaces:\n%sLast update: %s"},
};
}  // namespace

std::string DefaultLookupText(const std::string& key) {
  for (const auto& d : kDefaults)
    if (key == d.key) return d.text;
  return std::string();
}

std::string FormatText(std::string_view text, const QXStrings& values) {
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char d = text[i + 1];
      if (d == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (d == 's' && next < values.size()) {
        out += values[next++];
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// fwtool ini: read and write INI files the way the engine does.
#include <cstdio>

#include "core/Qxreg.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunIni(const FwArgs& a) {
  // Each form checks only a minimum argument count and ignores extra arguments; a short or unknown
  // form falls through to the usage text.
  if (a.size() >= 4 && a[0] == "get") {
    const std::string v = IniReadString(a[1], a[2], a[3]);
    std::fwrite(v.data(), 1, v.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  // The exit code is 1 when IniWriteString reports that it could not write.
  if (a.size() >= 5 && a[0] == "set") return IniWriteString(a[1], a[2], a[3], a[4]) ? 0 : 1;
  if (a.size() >= 3 && a[0] == "list") {
    QXStrings items;
    IniReadList(a[1], a[2], items);
    // List items are written with fwrite, so every byte of an item reaches stdout, one item per
    // line.
    for (const auto& s : items) {
      std::fwrite(s.data(), 1, s.size(), stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }
  if (a.size() >= 3 && a[0] == "section") {
    QXStrings lines;
    IniReadSection(a[1], a[2], lines);
    for (const auto& s : lines) std::printf("%s\n", s.c_str());
    return 0;
  }
  return FwUsage("ini");
}

FWTOOL_COMMAND("ini", "ini get FILE SECTION KEY | ini set FILE SECTION KEY VALUE | ini list FILE SECTION | ini section FILE SECTION",
               RunIni);

}  // namespace

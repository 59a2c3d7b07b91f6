// fwtool text: the engine's text routines.
#include <cstdio>

#include "core/Qxtext.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunText(const FwArgs& a) {
  if (a.size() >= 2 && a[0] == "date") {
    QXDateTime moment = 0;
    // moment starts at 0 and the result of TextToDateTime is not checked, so the printed number is
    // whatever moment holds afterwards.
    TextToDateTime(a[1], moment);
    std::printf("%.6f\n", moment);
    return 0;
  }
  if (a.size() >= 2 && a[0] == "format") {
    int64_t t;
    // A non-integer UNIXTIME gives the usage text instead of a date.
    if (!TryParseInt(a[1], t)) return FwUsage("text");
    QX_FILEDATETIME rec;
    MakeFileDateTime(rec, UnixToDateTime(t));
    std::printf("%s %s\n", rec.Date.c_str(), rec.Time.c_str());
    return 0;
  }
  return FwUsage("text");
}

FWTOOL_COMMAND("text", "text date 'YYYY.MM.DD[ H:MM:SS]' | text format UNIXTIME", RunText);

}  // namespace

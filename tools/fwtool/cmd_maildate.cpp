// fwtool maildate: a mail Date value as local time, YYYY-MM-DD HH:MM:SS.
#include <cstdio>

#include "charset/MimeDecoders.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunMailDate(const FwArgs& a) {
  if (a.size() != 1) return FwUsage("maildate");
  // Starts at 0; the value is used only when DecodeRfcDateTime reports success.
  QXDateTime moment = 0;
  if (!mime::DecodeRfcDateTime(a[0], moment)) {
    std::fprintf(stderr, "fwtool: not a date: %s\n", a[0].c_str());
    return 1;
  }
  int y, mo, d, h, mi, s, ms;
  // Milliseconds are decoded but not printed; seconds are the last field of the output.
  DecodeDateTime(moment, y, mo, d, h, mi, s, ms);
  std::printf("%04d-%02d-%02d %02d:%02d:%02d\n", y, mo, d, h, mi, s);
  return 0;
}

FWTOOL_COMMAND("maildate", "maildate 'TEXT'  (a mail Date value as local time)", RunMailDate);

}  // namespace

// fwtool charset: converts stdin to stdout between two declared charset names.
#include <cstdio>

#include "charset/MimeChar.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunCharset(const FwArgs& a) {
  if (a.size() != 2) return FwUsage("charset");
  const std::string out = mime::CharsetConversion(FwReadStdin(), mime::GetCPFromID(a[0]), mime::GetCPFromID(a[1]));
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

FWTOOL_COMMAND("charset", "charset FROM TO  (stdin to stdout)", RunCharset);

}  // namespace

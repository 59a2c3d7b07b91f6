// fwtool xml: parses an XML file into the engine's element tree and writes
// the tree back to stdout.
#include <cstdio>

#include "core/Qxxml.h"
#include "platform/fileio.h"
#include "tools/fwtool/fwtool.h"

namespace {

constexpr uint64_t kMaxXmlBytes = 64u << 20;

int RunXml(const FwArgs& a) {
  if (a.size() != 1) return FwUsage("xml");
  std::string text;
  if (plat::fileio::ReadFile(a[0], text, kMaxXmlBytes) != plat::fileio::IoStatus::Ok) {
    std::fprintf(stderr, "fwtool xml: cannot read %s\n", a[0].c_str());
    return 1;
  }
  QXXmlNode root("");
  root.Parse(text);
  const std::string out = root.ToText();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

FWTOOL_COMMAND("xml", "xml FILE", RunXml);

}  // namespace

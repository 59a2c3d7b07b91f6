// fwtool template: expands a report template against an XML file's tree and
// prints the result (FORMAT html, txt or csv says how values are escaped).
#include <cstdio>

#include "core/Qxtemplate.h"
#include "platform/fileio.h"
#include "tools/fwtool/fwtool.h"

namespace {

constexpr uint64_t kMaxXmlBytes = 64u << 20;

int RunTemplate(const FwArgs& a) {
  if (a.size() != 3) return FwUsage("template");
  TDWPFormat format;
  if (a[0] == "html")
    format = TDWPFormat::Html;
  else if (a[0] == "txt")
    format = TDWPFormat::Txt;
  else if (a[0] == "csv")
    format = TDWPFormat::Csv;
  else
    return FwUsage("template");
  std::string text;
  if (plat::fileio::ReadFile(a[2], text, kMaxXmlBytes) != plat::fileio::IoStatus::Ok) {
    std::fprintf(stderr, "fwtool template: cannot read %s\n", a[2].c_str());
    return 1;
  }
  QXXmlNode root("");
  root.Parse(text);
  TDWP processor(nullptr, format);
  std::string out;
  const int rc = processor.Process(&root, a[1], out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (rc != 0) std::fprintf(stderr, "fwtool template: expansion failed (%d)\n", rc);
  return rc == 0 ? 0 : 1;
}

FWTOOL_COMMAND("template", "template html|txt|csv TEMPLATE XMLFILE", RunTemplate);

}  // namespace

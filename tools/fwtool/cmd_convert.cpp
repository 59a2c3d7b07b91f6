// fwtool convert: the record a document source answers for one file, in
// form B; fwtool descs: the rows a descriptor source answers for a place.
#include <cstdio>
#include <string>

#include "core/Qxdatasource.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Only QR_NO_SOURCE counts as a source that cannot be opened; any other status lets the caller go
// on, and a later problem then shows up as the answer of Execute.
bool OpenSource(QXDataSource& src, const std::string& name) {
  if (src.Status == QR_NO_SOURCE) {
    std::fprintf(stderr, "fwtool: no data source '%s' (not built in, not a registered ProgID)\n", name.c_str());
    return false;
  }
  return true;
}

// Prints the status twice, in decimal and as unsigned hex (a status of 255 prints "255 (0xff)"),
// and always returns exit code 1, so a caller can return its result directly.
int Failed(const char* what, int status) {
  std::fprintf(stderr, "fwtool: %s answered %d (0x%x)\n", what, status, static_cast<unsigned>(status));
  return 1;
}

int RunConvert(const FwArgs& a) {
  if (a.size() != 2) return FwUsage("convert");
  QXDataSource src(a[0], "Kernel");
  if (!OpenSource(src, a[0])) return 1;
  QXDataSet set("Kernel");
  // The request selects the RData field of the tbDoc row whose Desc equals the FILE argument.
  set.Command = CMD_SELECT;
  set.Table = "tbDoc";
  set.Params->AddField("RData", "");
  set.Where->AddField("Desc", a[1]);
  const int r = src.Execute(&set);
  // A QR_OK answer that carries no RData record still fails; the message then shows the QR_OK
  // value.
  if (r != QR_OK || !set.RData) return Failed("the conversion", r);
  const std::string text = set.RData->ToValueText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int RunDescs(const FwArgs& a) {
  if (a.size() < 2 || a.size() > 3) return FwUsage("descs");
  QXDataSource src(a[0], "Kernel");
  if (!OpenSource(src, a[0])) return 1;
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  set.Table = "tbDescs";
  // These five names are the columns fetched; the loop below prints the same list in the same
  // order, so both lists must change together.
  for (const char* f : {"Name", "Desc", "Type", "Data1", "Data2"}) set.Params->AddField(f, "");
  set.Where->AddField("Type", a[1]);
  // Without PLACE, an empty Name goes into the Where clause.
  set.Where->AddField("Name", a.size() > 2 ? a[2] : std::string());
  const int r = src.Execute(&set);
  if (r != QR_OK) return Failed("the listing", r);
  // A successful listing that returns no RData is an empty listing: exit code 0 and no output.
  if (!set.RData) return 0;
  for (; !set.Eof(); set.Next()) {
    std::string line;
    for (const char* f : {"Name", "Desc", "Type", "Data1", "Data2"}) {
      if (!line.empty()) line.push_back('\t');
      line += set.FieldText(f);
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

FWTOOL_COMMAND("convert", "convert PROGID FILE   (the document record in form B)", RunConvert);
FWTOOL_COMMAND("descs",
               "descs PROGID TYPE [PLACE]   (descriptor rows Name, Desc, Type, Data1, Data2, tab-separated; "
               "TYPE is ROOT, DIRECTORY or a list such as .TXT|.DOC|)",
               RunDescs);

}  // namespace

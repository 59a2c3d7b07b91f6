// fwtool ds: what a registered data source says about itself; fwtool sign:
// the document sign the indexing run compares.
#include <cstdio>

#include "core/Qxapp.h"
#include "core/Qxdatasource.h"
#include "core/Qxtext.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunDs(const FwArgs& a) {
  // Needs the word info and a PROGID; any arguments after TABLE are ignored.
  if (a.size() < 2 || a[0] != "info") return FwUsage("ds");
  QXDataSource src(a[1], "Kernel");
  if (src.Status == QR_NO_SOURCE) {
    std::fprintf(stderr, "fwtool: no data source '%s' (not built in, not a registered ProgID)\n", a[1].c_str());
    return 1;
  }
  QXDataSet set("Kernel");
  set.Command = CMD_SELECT;
  // With no TABLE the table name is empty, which asks for the source's tables rather than one
  // table's fields.
  set.Table = a.size() > 2 ? a[2] : std::string();
  set.Params->AddField("Info", "");
  // The status that Execute returns is not checked; only whether RData came back decides success.
  src.Execute(&set);
  if (!set.RData) {
    std::fprintf(stderr, "fwtool: %s has no table '%s'\n", a[1].c_str(), set.Table.c_str());
    return 1;
  }
  for (; !set.Eof(); set.Next()) std::printf("%s\t%s\n", set.FieldText("Name").c_str(), set.FieldText("Type").c_str());
  return 0;
}

int RunSign(const FwArgs& a) {
  if (a.size() != 4) return FwUsage("sign");
  int64_t len;
  // LENGTH must parse as an integer, or the usage text is shown; it is then narrowed to int for
  // MakeDocumentSign.
  if (!TryParseInt(a[3], len)) return FwUsage("sign");
  std::printf("%s\n", MakeDocumentSign(a[0], a[1], a[2], static_cast<int>(len)).c_str());
  return 0;
}

FWTOOL_COMMAND("ds", "ds info PROGID [TABLE]   (the tables of a source, or a table's fields, with their flags)", RunDs);
FWTOOL_COMMAND("sign", "sign DESCRIPTOR FIRST SECOND LENGTH", RunSign);

}  // namespace

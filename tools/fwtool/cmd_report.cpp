// fwtool report: runs a query in a zone as the results browser does (search,
// rank, cut, sort: search_steps.h, search/Qxresults.h) and writes the search report to a file,
// by its extension: .xml, or .html, .txt, .csv through the templates in the
// program's HtmlTemplates folder. Labels are the English language texts.
#include <cstdio>
#include <string>

#include "search/report/Qxreport.h"
#include "core/Qxkernel.h"
#include "core/Qxzonelock.h"
#include "search/Qxdatamodule.h"
#include "search/Qxresults.h"
#include "search/Qxzonewriter.h"
#include "tools/fwtool/fwtool.h"
#include "tools/fwtool/search_steps.h"
#include "tools/fwtool/status.h"

namespace {

// As many results as the browser keeps when the options name no limit.
constexpr int kDefaultLimit = 10000;

int RunReportCommand(const FwArgs& a) {
  if (a.size() < 3) return FwUsage("report");
  std::string sort_field;
  int limit = kDefaultLimit;
  for (size_t i = 3; i < a.size(); ++i) {
    if (a[i] == "--sort" && i + 1 < a.size()) sort_field = a[++i];
    else if (a[i] == "--limit" && i + 1 < a.size()) limit = StrToIntDef(a[++i], -1);
    else return FwUsage("report");
  }
  if (limit < 1) return FwUsage("report");
  const std::string& file = a[2];

  QXDataModule dm(DefaultKernelConfig());
  TheDataModule = &dm;
  struct Reset {
    ~Reset() { TheDataModule = nullptr; }
  } reset;
  FwZone zone;
  if (!FwFindZone(dm, a[0], "report", zone)) return 1;
  QXSearchResults results("QueryProxy");
  // The search and the records the report prints are read from one committed state.
  QXZoneReadLock read(zone.Zone->Folder);
  int status = FwShareZone(read, *zone.Zone, "report");
  if (status == QR_OK) status = FwRunSearch(dm, zone, a[1], sort_field, limit, ReportEnglishText("SORT_Relevancy"), results);
  QXReportContext context;
  context.DataModule = &dm;
  std::unique_ptr<QXXmlNode> tree;
  // A document listed that the zone cannot give ends the report as it ends
  // fwtool search: its words, and no file.
  if (status == QR_OK) tree = BuildSearchReport(context, results.Proxy(), &status);
  if (!tree) {
    std::fprintf(stderr, "fwtool report: %s\n", FwSearchFailureText(dm, *zone.Zone, status, results.Proxy()).c_str());
    return 1;
  }
  const int kept = results.Count();
  if (!SaveSearchReport(context, *tree, file, kept)) {
    std::fprintf(stderr,
                 "fwtool report: cannot write %s (a report is .xml, .html, .txt or .csv; the templates are in the "
                 "program's HtmlTemplates folder)\n",
                 file.c_str());
    return 1;
  }
  std::printf("%d of %d documents written to %s\n", kept, results.Total(), file.c_str());
  return 0;
}

FWTOOL_COMMAND("report",
               "report ZONE 'QUERY' FILE [--sort [-]FIELD] [--limit N]   (the search report of the N best results\n"
               "        (10000), sorted by relevance or FIELD, written by the extension of FILE: .xml, .html, .txt\n"
               "        or .csv)",
               RunReportCommand);

}  // namespace

// fwtool hits: the hits of a query in a text file, as the document view finds
// them, and the excerpt around the first one.
#include <cstdio>
#include <memory>
#include <string>

#include "core/Qxdefaults.h"
#include "core/Qxsubject.h"
#include "platform/fileio.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxtextproc.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Texts up to this size; the document view holds a document's text whole.
constexpr uint64_t kMaxText = uint64_t{1} << 30;

void PrintLine(const char* head, const std::string& text) {
  std::fputs(head, stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// hits DICTDIR QUERY FILE [--lines N]
int RunHits(const FwArgs& a) {
  if (a.size() != 3 && a.size() != 5) return FwUsage("hits");
  int lines = 2;
  if (a.size() == 5) {
    if (a[3] != "--lines") return FwUsage("hits");
    lines = StrToIntDef(a[4], 0);
    if (lines < 1) return FwUsage("hits");
  }
  std::string text;
  if (plat::fileio::ReadFile(a[2], text, kMaxText) != plat::fileio::IoStatus::Ok) {
    std::fprintf(stderr, "fwtool hits: cannot read %s\n", a[2].c_str());
    return 1;
  }
  // The default subject area with the dictionary of DICTDIR.
  QXSubjectArea area{std::string(kDefaultSubjectArea)};
  area.WordBreaker = std::make_unique<QXWordsAdapter>(a[0]);
  QXQueryProxy proxy("QueryProxy");
  const int status = proxy.ParseQuery(a[1], &area);
  if (status != QR_OK) {
    std::printf("status %d\n", status);
    return 1;
  }
  // As the search does: a word without a field searches the default field.
  const std::string field = area.DefaultRec.empty() ? std::string("TXT") : area.DefaultRec;
  for (QXQueryWord* w : proxy)
    if (w->Name.empty()) w->Name = field;

  QXTextProcessor finder(&area, &proxy);
  finder.SetText(text, field == "TXT" ? "TXT,EX" : "TXT,EX," + field);
  while (!finder.Done) finder.FindAllHits();
  for (const QXTextBlock* h : finder) std::printf("hit %d %d\n", h->Position, h->Length);
  // Without a hit the excerpt starts at the beginning, as in a search report.
  if (finder.Count() == 0) finder.AddHit(new QXTextBlock(std::string(), 0, 0));
  PrintLine("excerpt ", finder.GetExcerpt(0, lines));
  return 0;
}

FWTOOL_COMMAND("hits", "hits DICTDIR 'QUERY' FILE [--lines N]   (offset and length of each hit, then the excerpt)",
               RunHits);

}  // namespace

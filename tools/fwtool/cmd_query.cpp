// fwtool query: the query language. Each subcommand is one entry of the
// table at the end of this file.
#include <cstdio>
#include <memory>
#include <string>

#include "core/Qxdefaults.h"
#include "core/Qxsubject.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxquerytrans.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Status a query gets from its translation: QR_OK translated, QR_BAD_QUERY
// the query text is not valid.
int QueryStatus(const QLTranslator& t) { return t.Result == QLTranslator::kOk ? QR_OK : QR_BAD_QUERY; }

// query plan [--or] [--simple] TEXT
int RunPlan(const FwArgs& a) {
  QLTranslator tr;
  int mode = 0;
  const std::string* text = nullptr;
  for (const std::string& arg : a) {
    if (arg == "--or")
      tr.ImplicitOperator.assign(1, '|');
    else if (arg == "--simple")
      mode = 1;
    else if (!text)
      text = &arg;
    else
      return FwUsage("query");
  }
  if (!text) return FwUsage("query");
  QXStrings terms;
  tr.TranslateQuery(*text, mode, terms);
  std::printf("status %d\nresult %d\n", QueryStatus(tr), tr.Result);
  if (tr.Result != QLTranslator::kOk) return 1;
  std::printf("terms %zu\n", terms.size());
  for (size_t i = 0; i < terms.size(); ++i) std::printf("  %zu %s\n", i, terms[i].c_str());
  std::printf("expanded %s\nplan %s\n", tr.Expanded.c_str(), tr.IndexPlan.c_str());
  return 0;
}

// query words [--or] [--dict DICTDIR] TEXT: the query words of the default
// subject area (its word breaker, or the one of DICTDIR).
int RunWords(const FwArgs& a) {
  bool or_mode = false;
  const std::string* text = nullptr;
  const std::string* dict = nullptr;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--or")
      or_mode = true;
    else if (a[i] == "--dict" && i + 1 < a.size())
      dict = &a[++i];
    else if (!text)
      text = &a[i];
    else
      return FwUsage("query");
  }
  if (!text) return FwUsage("query");
  QXSubjectArea area{std::string(kDefaultSubjectArea)};
  if (dict) area.WordBreaker = std::make_unique<QXWordsAdapter>(*dict);
  QXQueryProxy proxy("QueryProxy");
  proxy.ImplicitOperator.assign(1, or_mode ? '|' : '&');
  const int status = proxy.ParseQuery(*text, &area);
  std::printf("status %d\n", status);
  if (status != QR_OK) return 1;
  std::printf("words %d\n", proxy.Count());
  for (int i = 0; i < proxy.Count(); ++i) {
    const QXQueryWord* w = proxy.Items(i);
    std::printf("  %d kind=%c ignored=%d field=%s value=%s\n", i, w->Kind, w->Ignored, w->Name.c_str(), w->Value.c_str());
  }
  std::printf("plan %s\n", proxy.Translator.IndexPlan.c_str());
  return 0;
}

struct Subcommand {
  const char* word;
  int (*fn)(const FwArgs&);
};
const Subcommand kSubcommands[] = {
    {"plan", RunPlan},
    {"words", RunWords},
};

int RunQuery(const FwArgs& a) {
  if (a.empty()) return FwUsage("query");
  for (const Subcommand& s : kSubcommands)
    if (a[0] == s.word) return s.fn(FwArgs(a.begin() + 1, a.end()));
  return FwUsage("query");
}

FWTOOL_COMMAND("query",
               "query plan [--or] [--simple] 'TEXT' | query words [--or] [--dict DICTDIR] 'TEXT'",
               RunQuery);

}  // namespace

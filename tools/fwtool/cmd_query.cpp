// fwtool query: the query language. Each subcommand is one entry of the
// table at the end of this file.
#include <cstdio>
#include <string>

#include "search/Qxquerytrans.h"
#include "tools/fwtool/fwtool.h"

namespace {

// Status a query gets from its translation: 1 translated, 147 the query
// text is not valid.
int QueryStatus(const QLTranslator& t) { return t.Result == QLTranslator::kOk ? 1 : 147; }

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

struct Subcommand {
  const char* word;
  int (*fn)(const FwArgs&);
};
const Subcommand kSubcommands[] = {
    {"plan", RunPlan},
};

int RunQuery(const FwArgs& a) {
  if (a.empty()) return FwUsage("query");
  for (const Subcommand& s : kSubcommands)
    if (a[0] == s.word) return s.fn(FwArgs(a.begin() + 1, a.end()));
  return FwUsage("query");
}

FWTOOL_COMMAND("query", "query plan [--or] [--simple] 'TEXT'", RunQuery);

}  // namespace

// Query texts are typed by users: any bytes must translate to a status or to
// a well-formed plan of bounded size, and any plan text must evaluate safely.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/Qxquerytrans.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every branch: indexes in range, positive terms before negated ones, the
// first term positive; at most kMaxPlanOperators occurrences in all.
void CheckPlan(const std::string& plan, size_t terms) {
  size_t occurrences = 0;
  size_t i = 0;
  char sign = '&';
  bool negated_seen = false;
  while (i < plan.size()) {
    size_t value = 0, digits = 0;
    while (i < plan.size() && plan[i] >= '0' && plan[i] <= '9') {
      value = value * 10 + static_cast<size_t>(plan[i++] - '0');
      Check(++digits < 10);
    }
    Check(digits > 0 && value < terms);
    ++occurrences;
    if (sign == '!') negated_seen = true;
    Check(sign == '!' || !negated_seen);
    if (i == plan.size()) break;
    sign = plan[i++];
    Check(sign == '&' || sign == '!' || sign == '|');
    if (sign == '|') {
      sign = '&';
      negated_seen = false;
    }
    Check(i < plan.size());
  }
  Check(occurrences > 0 && occurrences <= QLTranslator::kMaxPlanOperators);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  QLTranslator t;
  t.ImplicitOperator = (data[0] & 2) ? "|" : "&";
  QXStrings terms;
  t.TranslateQuery(text, mode, terms);
  Check(t.Result >= 0 && t.Result <= 2);

  // Small id lists, one per term, some of them skipped.
  std::vector<TIDList> lists(terms.size());
  std::vector<const TIDList*> by_term(terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    for (uint32_t id = 1; id <= 16; ++id)
      if ((id * 7 + i * 3) % 5 < 2) lists[i].Add(MakeIdEntry(static_cast<uint32_t>(i), id));
    by_term[i] = (i % 4 == 3) ? nullptr : &lists[i];
  }
  if (t.Result == QLTranslator::kOk) {
    Check(!terms.empty());
    CheckPlan(t.IndexPlan, terms.size());
    std::unordered_set<std::string> distinct(terms.begin(), terms.end());
    Check(distinct.size() == terms.size());

    TIDList out;
    t.EvaluatePlan(by_term, out);
    std::unordered_set<uint32_t> ids;
    for (uint32_t e : out.Entries()) Check(ids.insert(e & kIdMask).second);
    Check(ids.size() <= 16);
  } else {
    Check(terms.empty() && t.IndexPlan.empty());
  }

  // The same bytes read as a plan: damaged plans are read, never trusted.
  TIDList out;
  t.EvaluatePlan(by_term, out, text);
  return 0;
}

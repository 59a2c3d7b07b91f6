// Query texts are typed by users: any bytes must translate to a status or to
// a well-formed plan of bounded size, and any plan text must evaluate safely.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/Qxquerytrans.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Member(uint32_t id, size_t term) {
  uint32_t h = id * 0x9E3779B1u + static_cast<uint32_t>(term) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (h & 1) != 0;
}

struct Branch {
  std::vector<size_t> positive, negated;
};

// A plan's branches; every index in range, at least one positive term in
// each branch (a branch of negated terms alone would stand for everything
// else), at most kMaxPlanOperators occurrences in all. The order of the
// terms within a branch is free.
std::vector<Branch> ReadPlan(const std::string& plan, size_t terms) {
  std::vector<Branch> branches(1);
  size_t occurrences = 0;
  size_t i = 0;
  char sign = '&';
  while (i < plan.size()) {
    size_t value = 0, digits = 0;
    while (i < plan.size() && plan[i] >= '0' && plan[i] <= '9') {
      value = value * 10 + static_cast<size_t>(plan[i++] - '0');
      Check(++digits < 10);
    }
    Check(digits > 0 && value < terms);
    ++occurrences;
    (sign == '!' ? branches.back().negated : branches.back().positive).push_back(value);
    if (i == plan.size()) break;
    sign = plan[i++];
    Check(sign == '&' || sign == '!' || sign == '|');
    if (sign == '|') {
      sign = '&';
      branches.emplace_back();
    }
    Check(i < plan.size());
  }
  Check(occurrences > 0 && occurrences <= QLTranslator::kMaxPlanOperators);
  for (const Branch& b : branches) Check(!b.positive.empty());
  return branches;
}

// The ids a plan answers, worked out id by id: an id is found when in some
// branch every positive term with a list holds it, at least one does, and
// no negated term with a list holds it (a term without a list is skipped).
std::set<uint32_t> Expected(const std::vector<Branch>& branches, const std::vector<std::set<uint32_t>>& ids,
                            const std::vector<const TIDList*>& by_term) {
  std::set<uint32_t> found;
  for (uint32_t id = 1; id <= 16; ++id) {
    for (const Branch& b : branches) {
      bool any = false, all = true;
      for (size_t t : b.positive) {
        if (!by_term[t]) continue;
        any = true;
        all = all && ids[t].count(id) > 0;
      }
      bool excluded = false;
      for (size_t t : b.negated) excluded = excluded || (by_term[t] && ids[t].count(id) > 0);
      if (any && all && !excluded) {
        found.insert(id);
        break;
      }
    }
  }
  return found;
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

  // Small id lists, one per term, some of them skipped; each holds about
  // half of the ids 1-16, picked by a hash so that the lists overlap in
  // every way and a negated or missing term changes the answer.
  std::vector<TIDList> lists(terms.size());
  std::vector<std::set<uint32_t>> ids_of(terms.size());
  std::vector<const TIDList*> by_term(terms.size());
  for (size_t i = 0; i < terms.size(); ++i) {
    for (uint32_t id = 1; id <= 16; ++id)
      if (Member(id, i)) {
        lists[i].Add(MakeIdEntry(static_cast<uint32_t>(i), id));
        ids_of[i].insert(id);
      }
    by_term[i] = (i % 4 == 3) ? nullptr : &lists[i];
  }
  if (t.Result == QLTranslator::kOk) {
    Check(!terms.empty());
    const std::vector<Branch> branches = ReadPlan(t.IndexPlan, terms.size());
    std::unordered_set<std::string> distinct(terms.begin(), terms.end());
    Check(distinct.size() == terms.size());

    TIDList out;
    t.EvaluatePlan(by_term, out);
    std::set<uint32_t> ids;
    for (uint32_t e : out.Entries()) Check(ids.insert(e & kIdMask).second);
    Check(ids == Expected(branches, ids_of, by_term));
  } else {
    Check(terms.empty() && t.IndexPlan.empty());
  }

  // The same bytes read as a plan: damaged plans are read, never trusted.
  TIDList out;
  t.EvaluatePlan(by_term, out, text);
  return 0;
}

// The query language translator: translations, rejected texts, the rewriting
// steps, plan evaluation, and a randomized comparison of plan evaluation with
// a direct boolean evaluation of the same query.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/Qxstatus.h"
#include "search/Qxquerytrans.h"
#include "tests/support/TestEnv.h"

namespace {

struct Translation {
  int result;
  QXStrings terms;
  std::string plan;
};

Translation Translate(const std::string& text, int mode = 0, const std::string& implicit = "&") {
  QLTranslator t;
  t.ImplicitOperator = implicit;
  Translation r;
  r.terms = {"stale"};
  t.TranslateQuery(text, mode, r.terms);
  r.result = t.Result;
  r.plan = t.IndexPlan;
  return r;
}

TIDList Ids(std::initializer_list<uint32_t> ids, uint32_t weight = 0) {
  TIDList l;
  for (uint32_t id : ids) l.Add(MakeIdEntry(weight, id));
  return l;
}

std::vector<uint32_t> IdsOf(const TIDList& l) {
  std::vector<uint32_t> v;
  for (uint32_t e : l.Entries()) v.push_back(e & kIdMask);
  return v;
}

}  // namespace

TEST(QueryTranslator, WorkedTable) {
  struct Case {
    const char* query;
    int mode;
    const char* implicit;
    QXStrings terms;
    const char* plan;
  } cases[] = {
      {"a b", 0, "&", {"A", "B"}, "0&1"},
      {"a OR b", 0, "&", {"A", "B"}, "0|1"},
      {"a (b | c)", 0, "&", {"A", "B", "C"}, "0&1|0&2"},
      {"(a | b) c", 0, "&", {"A", "C", "B"}, "0&1|2&1"},
      {"a NOT b", 0, "&", {"A", "B"}, "0!1"},
      {"a AND NOT b", 0, "&", {"A", "B"}, "0!1"},
      {"a !! b", 0, "&", {"A", "B"}, "0!1"},
      {"NOT (a AND b) AND c", 0, "&", {"C", "A", "B"}, "0!1|0!2"},
      {"a & !(b | c)", 0, "&", {"A", "B", "C"}, "0!1!2"},
      {"(a | b) & (c | d) & e", 0, "&", {"A", "C", "E", "D", "B"}, "0&1&2|0&3&2|4&1&2|4&3&2"},
      {"a && b || c", 0, "&", {"A", "B", "C"}, "0&1|2"},
      {"((a | b))", 0, "&", {"A", "B"}, "0|1"},
      {"x NOT (a NOT b)", 0, "&", {"X", "A", "B"}, "0!1|2&0"},
      // Operator words in any case; the implicit operator "|".
      {"a and b Or c not d", 0, "&", {"A", "B", "C", "D"}, "0&1|2!3"},
      {"a b", 0, "|", {"A", "B"}, "0|1"},
      // A quoted phrase is one term and keeps its quotes.
      {"\"big^data\" x", 0, "&", {"\"BIG^DATA\"", "X"}, "0&1"},
      // An unbalanced quote makes the rest of the text one term.
      {"a \"b c", 0, "&", {"\"B C", "A"}, "0&1"},
      // The simple language: parentheses belong to the terms.
      {"(a b)", 1, "&", {"(A", "B)"}, "0&1"},
      {"a OR b NOT c", 1, "&", {"A", "B", "C"}, "0|1!2"},
      // Tokens that mix operators and words join their neighbours as operands.
      {"x a&b", 0, "&", {"A", "B", "X"}, "0&1&2"},
      {"x !c y", 0, "&", {"X", "Y", "C"}, "0&1!2"},
      {"a| b", 0, "&", {"A", "B"}, "0|1"},
      // Negated groups whose inside mixes AND and OR, or that open a group.
      {"x NOT (a b | c)", 0, "&", {"X", "A", "C", "B"}, "0!1!2|0!3!2"},
      {"x NOT (a | f NOT a)", 0, "&", {"X", "A", "F"}, "0!1!2|1&0!1"},
      {"x (NOT ((b) (c | d)))", 0, "&", {"X", "B", "C", "D"}, "0!1|0!2!3"},
      // A repeated term keeps one entry in the table.
      {"a (a | b)", 0, "&", {"A", "B"}, "0&0|0&1"},
  };
  for (const auto& c : cases) {
    const Translation r = Translate(c.query, c.mode, c.implicit);
    EXPECT_EQ(r.result, QLTranslator::kOk) << c.query;
    EXPECT_EQ(r.terms, c.terms) << c.query;
    EXPECT_EQ(r.plan, c.plan) << c.query;
  }
}

TEST(QueryTranslator, RejectedTexts) {
  struct Case {
    const char* query;
    int mode;
    int result;
  } cases[] = {
      {"", 0, 1},          {"   ", 0, 1},       {"!a", 0, 1},          {"a OR NOT b", 0, 1},
      {"a &", 0, 1},       {"| a", 0, 1},       {"(a", 0, 1},          {"a)", 0, 1},
      {"NOT (a", 0, 1},    {"NOT (a", 1, 1},    {"x NOT ((a", 0, 1},   {"a NOT (b NOT (c", 0, 1},
      {")a(", 0, 1},       {"a ()", 0, 1},      {"()", 0, 1},          {"a | ()", 0, 1},
      {"NOT", 0, 1},       {"OR", 1, 1},        {"& a", 1, 1},         {"a OR AND b", 1, 1},
      {"NOT (a b)", 1, 1}, {"a b", 7, 1},       {"NOT a NOT b", 0, 1},
      // Operators inside an unbalanced quote end up without operands.
      {"!(abc\"1B:B:| &  | | &  | )", 0, 1},
  };
  for (const auto& c : cases) {
    const Translation r = Translate(c.query, c.mode);
    EXPECT_EQ(r.result, c.result) << c.query << " mode " << c.mode;
    EXPECT_TRUE(r.terms.empty()) << c.query;
    EXPECT_TRUE(r.plan.empty()) << c.query;
  }
}

TEST(QueryTranslator, PlanSizeIsBounded) {
  auto groups = [](int n, int width) {
    std::string q;
    for (int i = 0; i < n; ++i) {
      q += " (";
      for (int j = 0; j < width; ++j) q += (j ? " | w" : "w") + std::to_string(i * width + j);
      q += ")";
    }
    return q;
  };
  // 2^7 branches of 7 terms fit; 2^12 branches of 12 terms do not.
  EXPECT_EQ(Translate(groups(7, 2)).result, QLTranslator::kOk);
  EXPECT_EQ(Translate(groups(12, 2)).result, QLTranslator::kExpansionFailed);
  EXPECT_EQ(Translate(groups(40, 8)).result, QLTranslator::kExpansionFailed);

  // A flat query: one occurrence per term, up to the limit, in both modes.
  auto flat = [](size_t n) {
    std::string q;
    for (size_t i = 0; i < n; ++i) q += " t" + std::to_string(i);
    return q;
  };
  for (int mode : {0, 1}) {
    const Translation fits = Translate(flat(QLTranslator::kMaxPlanOperators), mode);
    EXPECT_EQ(fits.result, QLTranslator::kOk);
    EXPECT_EQ(fits.terms.size(), QLTranslator::kMaxPlanOperators);
    EXPECT_EQ(Translate(flat(QLTranslator::kMaxPlanOperators + 1), mode).result, QLTranslator::kExpansionFailed);
  }

  // Deep nesting and many negated groups are translated.
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "x" + std::to_string(i) + " NOT (";
  deep += "y" + std::string(60, ')');
  EXPECT_EQ(Translate(deep).terms.size(), 61u);
  EXPECT_EQ(Translate(std::string(1000, '(') + "a | b" + std::string(1000, ')')).plan, "0|1");
  std::string negated;
  for (int i = 0; i < 301; ++i) negated += "NOT (";
  negated += "a | b" + std::string(301, ')') + " c";
  EXPECT_EQ(Translate(negated).plan, "0!1!2");
}

TEST(QueryTranslator, RewritingSteps) {
  struct Syntax {
    const char* text;
    int check;
  } syntax[] = {
      {"A&B", 2},   {"A&(B|C)", 1}, {"(A)", 1},   {"", 2},      {"&", 0},   {"!", 0},
      {"&A", 0},    {"A|", 0},      {"A&|B", 0},  {"(&A)", 0},  {"A(B)", 0}, {"(A)B", 0},
      {"(A|)", 0},  {"((A)", 0},    {"(A))", 0},  {")(", 0},    {"()", 0},   {"(A)!B", 1},
      {"A&\nB", 0}, {"A&B\n", 2},
  };
  for (const auto& s : syntax) EXPECT_EQ(QLTranslator::CheckSyntax(s.text), s.check) << s.text;

  struct Replace {
    const char* text;
    const char* find;
    const char* by;
    const char* out;
  } replace[] = {
      {"(&!(B", "&!", "!", "(!(B"},
      {"A&!B", "&!", "!", "A&!B"},  // not bounded: left alone
      {"(&!B", "&!", "!", "(&!B"},
      {"(&(!A))", "(&(", "((", "((!A))"},
      {"(A)(B)", ")(", ")&(", "(A)(B)"},
      {"((A))((B))", ")(", ")&(", "((A))&((B))"},
      {"a  &! b", "&!", "!", "a!b"},
  };
  for (const auto& r : replace) EXPECT_EQ(QLTranslator::ReplaceToken(r.text, r.find, r.by), r.out) << r.text;

  QLTranslator t;
  struct Push {
    const char* text;
    const char* out;
  } push[] = {
      {"X!(A!B)", "X&(!A|B)"},
      {"!(A&B)&C", "(!A|!B)&C"},
      {"!(A!(B&C))", "(!A|(B&C))"},
      {"!(!A&B)", "(A|!B)"},
      {"A&!(B|(C&D))", "A&(!B&(!C|!D))"},
  };
  for (const auto& p : push) {
    t.Text = p.text;
    EXPECT_TRUE(t.PushNegations()) << p.text;
    EXPECT_EQ(t.Text, p.out) << p.text;
  }
  t.Text = "X!(A";
  EXPECT_FALSE(t.PushNegations());

  ASSERT_TRUE(t.Expand("(A|B)&(C|D)&E"));
  EXPECT_EQ(t.Expanded, "A&C&E|A&D&E|B&C&E|B&D&E");
  EXPECT_EQ(QLTranslator::StripOuterParentheses("(A)&(B)"), "(A)&(B)");
  EXPECT_EQ(QLTranslator::StripOuterParentheses("((A)&(B))"), "(A)&(B)");

  std::string_view text = "(A|B)&C|D";
  std::string_view factor;
  EXPECT_FALSE(t.NextFactor(text, true, factor));
  EXPECT_EQ(factor, "(A|B)");
  EXPECT_EQ(t.LastOperator, '&');
  EXPECT_TRUE(t.NextFactor(text, true, factor));
  EXPECT_EQ(factor, "C");
  EXPECT_FALSE(t.NextFactor(text, true, factor));
  EXPECT_EQ(factor, "D");
  EXPECT_EQ(t.LastOperator, 0);
  EXPECT_TRUE(text.empty());

  QXStrings terms;
  t.Expanded = "A&C|A&D|B&C|B&D";
  ASSERT_EQ(t.BuildPlan(terms), QLTranslator::kOk);
  EXPECT_EQ(terms, (QXStrings{"A", "C", "D", "B"}));
  EXPECT_EQ(t.IndexPlan, "0&1|0&2|3&1|3&2");
  EXPECT_EQ(t.Occurrences.size(), 8u);
  EXPECT_EQ(t.Branches.size(), 4u);
  t.Expanded = "C&!A|C&!B";
  ASSERT_EQ(t.BuildPlan(terms), QLTranslator::kOk);
  EXPECT_EQ(terms, (QXStrings{"C", "A", "B"}));
  EXPECT_EQ(t.IndexPlan, "0!1|0!2");
  EXPECT_EQ(t.Expanded, "C!A|C!B");
  t.Expanded = "A|!B";  // a branch of negated terms only
  EXPECT_EQ(t.BuildPlan(terms), QLTranslator::kSyntaxError);
}

TEST(QueryTranslator, EvaluatePlan) {
  QLTranslator t;
  const TIDList a = Ids({1, 2, 3, 4, 5}, 10), b = Ids({2, 4, 6}, 20), c = Ids({3, 4, 7}, 30);

  struct Case {
    const char* plan;
    std::vector<const TIDList*> lists;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"0&1", {&a, &b}, {2, 4}},
      {"0|1", {&a, &b}, {1, 2, 3, 4, 5, 6}},
      {"0!1", {&a, &b}, {1, 3, 5}},
      {"0&1!2", {&a, nullptr, &c}, {1, 2, 5}},  // a skipped term drops out of its branch
      {"0!1", {nullptr, &b}, {}},               // no usable positive term: nothing
      {"0!1|2", {nullptr, &b, &c}, {3, 4, 7}},
      {"1&0|2!0", {&a, &b, &c}, {2, 4, 7}},
      {"5|0", {&a}, {1, 2, 3, 4, 5}},  // an index beyond the lists is skipped
      {"x&0||!", {&a}, {1, 2, 3, 4, 5}},  // damaged plans are read, never trusted
  };
  for (const auto& c : cases) {
    TIDList out;
    t.EvaluatePlan(c.lists, out, c.plan);
    EXPECT_EQ(IdsOf(out), c.ids) << c.plan;
  }

  // The first list of a branch gives the relevance bytes; the first branch
  // wins for an id in several branches; the output keeps what it had.
  TIDList out = Ids({9}, 99);
  t.EvaluatePlan({&b, &a}, out, "0|1");
  ASSERT_EQ(IdsOf(out), (std::vector<uint32_t>{9, 2, 4, 6, 1, 3, 5}));
  EXPECT_EQ(out.GetWeight(0), 99u);
  EXPECT_EQ(out.GetWeight(1), 20u);
  EXPECT_EQ(out.GetWeight(4), 10u);

  // No branch with a result: the output is left as it was.
  out = Ids({9}, 99);
  t.EvaluatePlan({nullptr}, out, "0");
  EXPECT_EQ(IdsOf(out), (std::vector<uint32_t>{9}));

  // An empty plan runs the translator's own plan.
  QXStrings terms;
  t.TranslateQuery("a NOT b", 0, terms);
  out.Clear();
  t.EvaluatePlan({&a, &b}, out);
  EXPECT_EQ(IdsOf(out), (std::vector<uint32_t>{1, 3, 5}));

  // Duplicate ids in a term list give one entry.
  const TIDList dup = Ids({1, 1, 2});
  out.Clear();
  t.EvaluatePlan({&dup}, out, "0");
  EXPECT_EQ(IdsOf(out), (std::vector<uint32_t>{1, 2}));

  // Out of order with repeats (a range's ids in key order): the lead list's
  // order, each id once with its first entry's relevance byte, in one
  // branch and in two.
  TIDList lead;
  for (const auto& [id, weight] : {std::pair{5u, 1u}, {3u, 2u}, {5u, 3u}, {1u, 4u}, {3u, 5u}, {8u, 6u}})
    lead.Add(MakeIdEntry(weight, id));
  // Out of order without repeats, alone: its entries as they are.
  TIDList range;
  for (const auto& [id, weight] : {std::pair{7u, 1u}, {2u, 2u}, {9u, 3u}}) range.Add(MakeIdEntry(weight, id));
  out.Clear();
  t.EvaluatePlan({&range}, out, "0");
  EXPECT_EQ(out.Entries(), range.Entries());
  const TIDList others = Ids({1, 3, 5, 9});
  for (const char* plan : {"0&1", "0&1|1"}) {
    out.Clear();
    t.EvaluatePlan({&lead, &others}, out, plan);
    const std::vector<uint32_t> want = std::string(plan) == "0&1" ? std::vector<uint32_t>{5, 3, 1}
                                                                   : std::vector<uint32_t>{5, 3, 1, 9};
    ASSERT_EQ(IdsOf(out), want) << plan;
    EXPECT_EQ(out.GetWeight(0), 1u) << plan;
    EXPECT_EQ(out.GetWeight(1), 2u) << plan;
    EXPECT_EQ(out.GetWeight(2), 4u) << plan;
  }
}

// The plan over long lists, sorted as the word index answers them or not
// (shuffled, with repeated ids), against the plain definition: the first
// positive list's entries in its order, first occurrence of an id, kept when
// every other positive list holds the id and no negated one does; branches
// united in order.
TEST(QueryTranslator, EvaluatePlanOnLongLists) {
  std::mt19937 rng(50);
  auto make = [&](size_t n, uint32_t span, bool sorted, uint32_t weight) {
    std::vector<uint32_t> ids(n);
    for (auto& id : ids) id = 1 + std::uniform_int_distribution<uint32_t>(0, span - 1)(rng);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!sorted) {
      std::shuffle(ids.begin(), ids.end(), rng);
      if (!ids.empty()) ids.push_back(ids.front());  // a repeated id keeps its first weight
    }
    TIDList l;
    for (size_t i = 0; i < ids.size(); ++i) l.Add(MakeIdEntry(static_cast<uint32_t>((weight + i) % 255 + 1), ids[i]));
    return l;
  };
  auto reference = [](const std::vector<const TIDList*>& lists, const std::string& plan) {
    std::vector<uint32_t> out;
    std::set<uint32_t> seen;
    size_t from = 0;
    for (;;) {
      const size_t bar = plan.find('|', from);
      const std::string branch = plan.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
      std::vector<const TIDList*> pos, neg;
      char sign = '&';
      size_t at = 0;
      while (at < branch.size()) {
        size_t e = branch.find_first_of("&!", at);
        if (e == std::string::npos) e = branch.size();
        (sign == '!' ? neg : pos).push_back(lists[static_cast<size_t>(std::stoi(branch.substr(at, e - at)))]);
        if (e < branch.size()) sign = branch[e];
        at = e + 1;
      }
      auto holds = [](const TIDList* l, uint32_t id) {
        return std::any_of(l->Entries().begin(), l->Entries().end(), [&](uint32_t x) { return (x & kIdMask) == id; });
      };
      std::set<uint32_t> branch_seen;
      for (uint32_t e : pos[0]->Entries()) {
        const uint32_t id = e & kIdMask;
        if (!branch_seen.insert(id).second) continue;
        bool keep = true;
        for (size_t k = 1; k < pos.size() && keep; ++k) keep = holds(pos[k], id);
        for (const TIDList* l : neg) keep = keep && !holds(l, id);
        if (keep && seen.insert(id).second) out.push_back(e);
      }
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    return out;
  };
  QLTranslator t;
  const char* plans[] = {"0&1", "1&0", "0!1", "0&1&2", "0&2!1", "2!0!1", "0&1|2!1", "1!2|0&2|2"};
  for (int round = 0; round < 40; ++round) {
    const uint32_t span = round % 2 ? 5000 : 200000;
    // One short list against long ones, and lists of like length.
    const TIDList a = make(round % 3 ? 40 : 3000, span, round % 4 != 3, 1);
    const TIDList b = make(3000, span, round % 5 != 4, 70);
    const TIDList c = make(round % 2 ? 12000 : 7, span, true, 140);
    const std::vector<const TIDList*> lists = {&a, &b, &c};
    for (const char* plan : plans) {
      TIDList out;
      t.EvaluatePlan(lists, out, plan);
      ASSERT_EQ(out.Entries(), reference(lists, plan)) << plan << " round " << round;
    }
  }
}

namespace {

// A random query: its tree, rendered as text in the many ways the language
// allows, and evaluated directly for one document.
struct Node {
  enum Kind { kTerm, kAnd, kOr, kNot } kind;
  int term = 0;
  std::vector<std::unique_ptr<Node>> kids;
};

class QueryMaker {
 public:
  explicit QueryMaker(uint32_t seed) : rng_(seed) {}

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // flat: an OR of ANDs of possibly negated terms, the simple language's
  // reach.
  std::unique_ptr<Node> Make(int depth, bool flat) {
    if (flat) {
      auto n = Or();
      const int branches = 1 + Pick(3);
      for (int i = 0; i < branches; ++i) {
        auto branch = MakeAnd(0, true);
        // "a OR NOT b" is not accepted: a later branch starts positive.
        if (i > 0 && branch->kind == Node::kAnd && branch->kids[0]->kind == Node::kNot) {
          auto pos = std::find_if(branch->kids.begin(), branch->kids.end(),
                                  [](const auto& k) { return k->kind != Node::kNot; });
          std::iter_swap(branch->kids.begin(), pos);
        }
        n->kids.push_back(std::move(branch));
      }
      return Collapse(std::move(n));
    }
    return Chance(50) ? MakeAnd(depth, false) : MakeOr(depth);
  }

  std::string Render(const Node& n, char implicit, bool flat) {
    std::string s;
    switch (n.kind) {
      case Node::kTerm:
        s = std::string(1, static_cast<char>((Chance(50) ? 'a' : 'A') + n.term));
        break;
      case Node::kOr:
        for (size_t i = 0; i < n.kids.size(); ++i) {
          if (i) s += implicit == '|' && Chance(40) ? " " : kOrs[Pick(4)];
          s += RenderChild(*n.kids[i], Node::kOr, implicit, flat);
        }
        break;
      case Node::kAnd:
        for (size_t i = 0; i < n.kids.size(); ++i) {
          const Node& k = *n.kids[i];
          if (k.kind == Node::kNot) {
            s += i ? kInfixNots[Pick(5)] : kPrefixNots[Pick(2)];
            s += RenderChild(*k.kids[0], Node::kNot, implicit, flat);
          } else {
            if (i) s += implicit == '&' && Chance(40) ? " " : kAnds[Pick(4)];
            s += RenderChild(k, Node::kAnd, implicit, flat);
          }
        }
        break;
      case Node::kNot:
        s = "NOT " + RenderChild(*n.kids[0], Node::kNot, implicit, flat);
        break;
    }
    return s;
  }

  static bool Eval(const Node& n, const std::function<bool(int)>& has) {
    switch (n.kind) {
      case Node::kTerm:
        return has(n.term);
      case Node::kNot:
        return !Eval(*n.kids[0], has);
      case Node::kAnd:
        return std::all_of(n.kids.begin(), n.kids.end(), [&](const auto& k) { return Eval(*k, has); });
      case Node::kOr:
        return std::any_of(n.kids.begin(), n.kids.end(), [&](const auto& k) { return Eval(*k, has); });
    }
    return false;
  }

  // Term occurrences of the query's full expansion into an OR of ANDs.
  static double Occurrences(const Node& n, bool negated = false) { return Dnf(n, negated).second; }

  std::mt19937& Rng() { return rng_; }

 private:
  static constexpr const char* kOrs[] = {" OR ", " | ", " || ", " or "};
  static constexpr const char* kAnds[] = {" AND ", " & ", " && ", " and "};
  static constexpr const char* kInfixNots[] = {" NOT ", " AND NOT ", " & !", " !! ", " not "};
  static constexpr const char* kPrefixNots[] = {"NOT ", "!"};

  std::mt19937 rng_;

  // (branches, occurrences) of the expansion.
  static std::pair<double, double> Dnf(const Node& n, bool negated) {
    if (n.kind == Node::kTerm) return {1, 1};
    if (n.kind == Node::kNot) return Dnf(*n.kids[0], !negated);
    const bool is_and = (n.kind == Node::kAnd) != negated;
    std::pair<double, double> r = is_and ? std::pair<double, double>{1, 0} : std::pair<double, double>{0, 0};
    for (const auto& k : n.kids) {
      const auto d = Dnf(*k, negated);
      if (is_and)
        r = {r.first * d.first, r.second * d.first + d.second * r.first};
      else
        r = {r.first + d.first, r.second + d.second};
    }
    return r;
  }

  static std::unique_ptr<Node> Or() { return std::unique_ptr<Node>(new Node{Node::kOr, 0, {}}); }
  static std::unique_ptr<Node> And() { return std::unique_ptr<Node>(new Node{Node::kAnd, 0, {}}); }
  std::unique_ptr<Node> Term() { return std::unique_ptr<Node>(new Node{Node::kTerm, Pick(6), {}}); }

  static std::unique_ptr<Node> Collapse(std::unique_ptr<Node> n) {
    if (n->kids.size() == 1) return std::move(n->kids[0]);
    return n;
  }

  std::unique_ptr<Node> Operand(int depth, bool flat) {
    if (flat || depth <= 0 || Chance(45)) return Term();
    return Chance(50) ? MakeAnd(depth - 1, false) : MakeOr(depth - 1);
  }

  std::unique_ptr<Node> MakeOr(int depth) {
    auto n = Or();
    const int k = 2 + Pick(2);
    for (int i = 0; i < k; ++i) n->kids.push_back(Operand(depth, false));
    return n;
  }

  // An AND always holds a positive operand, so that every branch of the
  // expansion keeps a positive term.
  std::unique_ptr<Node> MakeAnd(int depth, bool flat) {
    auto n = And();
    const int k = 1 + Pick(3);
    bool positive = false;
    for (int i = 0; i < k; ++i) {
      if (Chance(35)) {
        auto neg = std::unique_ptr<Node>(new Node{Node::kNot, 0, {}});
        neg->kids.push_back(Operand(depth, flat));
        n->kids.push_back(std::move(neg));
      } else {
        n->kids.push_back(Operand(depth, flat));
        positive = true;
      }
    }
    if (!positive) n->kids.push_back(Operand(depth, flat));
    if (n->kids.size() == 1) return std::move(n->kids[0]);
    return n;
  }

  std::string RenderChild(const Node& k, Node::Kind parent, char implicit, bool flat) {
    const std::string inner = Render(k, implicit, flat);
    if (flat) return inner;
    // "a OR NOT b" is not accepted, so an operand of OR that starts with a
    // negation goes in parentheses.
    const bool led_by_not = inner.rfind("NOT ", 0) == 0 || inner[0] == '!';
    const bool needs = k.kind != Node::kTerm && (parent == Node::kNot || (parent == Node::kAnd && k.kind == Node::kOr) ||
                                                 (parent == Node::kOr && led_by_not));
    return needs || (k.kind != Node::kNot && Chance(15)) ? "(" + inner + ")" : inner;
  }
};

}  // namespace

TEST(QueryTranslator, PlanEvaluationMatchesBooleanEvaluation) {
  QueryMaker maker(20240615);
  constexpr uint32_t kDocs = 64;
  int compared[2] = {0, 0};
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool flat = round % 4 == 0;
    const char implicit = maker.Chance(50) ? '&' : '|';
    auto tree = maker.Make(1 + maker.Pick(3), flat);
    const std::string query = maker.Render(*tree, implicit, flat);

    // One id set per term letter, with random relevance bytes.
    std::vector<std::set<uint32_t>> sets(6);
    std::vector<TIDList> lists(6);
    for (int term = 0; term < 6; ++term)
      for (uint32_t id = 1; id <= kDocs; ++id)
        if (maker.Pick(100) < 40) {
          sets[term].insert(id);
          lists[term].Add(MakeIdEntry(static_cast<uint32_t>(maker.Pick(256)), id));
        }

    std::set<uint32_t> expected;
    for (uint32_t id = 1; id <= kDocs; ++id)
      if (QueryMaker::Eval(*tree, [&](int term) { return sets[term].count(id) > 0; })) expected.insert(id);

    for (int mode : {0, 1}) {
      if (mode == 1 && !flat) continue;
      QLTranslator t;
      t.ImplicitOperator = std::string(1, implicit);
      QXStrings terms;
      t.TranslateQuery(query, mode, terms);
      // Exactly the queries whose expansion exceeds the plan's limit are
      // refused as too large.
      const bool too_large = QueryMaker::Occurrences(*tree) > QLTranslator::kMaxPlanOperators;
      ASSERT_EQ(t.Result, too_large ? QLTranslator::kExpansionFailed : QLTranslator::kOk) << query << " mode " << mode;
      if (too_large) {
        ++refused;
        continue;
      }
      std::vector<const TIDList*> by_term;
      for (const std::string& term : terms) {
        ASSERT_EQ(term.size(), 1u) << query;
        by_term.push_back(&lists[term[0] - 'A']);
      }
      TIDList out;
      t.EvaluatePlan(by_term, out);
      const std::vector<uint32_t> got = IdsOf(out);
      const std::set<uint32_t> got_set(got.begin(), got.end());
      EXPECT_EQ(got.size(), got_set.size()) << query;
      ASSERT_EQ(got_set, expected) << query << " mode " << mode << " plan " << t.IndexPlan;
      ++compared[mode];
    }
  }
  EXPECT_GT(compared[0], 3000);
  EXPECT_GT(compared[1], 500);
  EXPECT_GT(refused, 0);
}

TEST(QueryTranslator, FwtoolPlan) {
  std::string out;
  const std::string tool = fwtest::BuildDir() + "/fwtool";
  EXPECT_EQ(fwtest::RunProgram({tool, "query", "plan", "NOT (a"}, &out), 1);
  EXPECT_EQ(out, "status " + std::to_string(QR_BAD_QUERY) + "\nresult 1\n");
  ASSERT_EQ(fwtest::RunProgram({tool, "query", "plan", "(a | b) c"}, &out), 0);
  EXPECT_EQ(out, "status 1\nresult 0\nterms 3\n  0 A\n  1 C\n  2 B\nexpanded A&C|B&C\nplan 0&1|2&1\n");
  ASSERT_EQ(fwtest::RunProgram({tool, "query", "plan", "--or", "a b"}, &out), 0);
  EXPECT_NE(out.find("plan 0|1\n"), std::string::npos);
  EXPECT_EQ(fwtest::RunProgram({tool, "query", "nonsense"}, &out), 2);
}

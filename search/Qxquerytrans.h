// QLTranslator: turns a query text into a table of distinct terms and a plan
// (OR branches of AND / AND NOT terms over term indexes, such as 0&1!2|3), and
// evaluates such a plan over one id list per term.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Qxidlist.h"
#include "core/Qxtext.h"

class QLTranslator {
 public:
  // Values of Result.
  static constexpr int kOk = 0;
  static constexpr int kSyntaxError = 1;
  static constexpr int kExpansionFailed = 2;  // also: the expansion is too large

  // A plan keeps at most this many operator characters (one per term
  // occurrence after the first of its branch, one separator per branch),
  // that is at most this many term occurrences.
  static constexpr size_t kMaxPlanOperators = 2000;
  // Bounds of the expansion, so that a query whose expanded form explodes
  // is rejected quickly instead of growing without end.
  static constexpr size_t kMaxExpandedBytes = size_t{1} << 20;
  static constexpr size_t kMaxExpandWork = size_t{16} << 20;

  QLTranslator() = default;

  // mode 0: the full language with parentheses; mode 1: parentheses are
  // ordinary characters of the terms. terms receives the distinct terms in
  // the order of their first occurrence in the plan. Sets Result; on
  // success IndexPlan holds the plan.
  void TranslateQuery(std::string_view text, int mode, QXStrings& terms);

  // Runs a plan (IndexPlan when plan is empty) over one list per term, in
  // term-table order; a null list (or an index beyond the lists) is skipped.
  // Each branch starts from a copy of its first usable positive term (whose
  // relevance bytes it keeps), intersects with the other positive terms and
  // removes the negated ones; a branch whose positive terms are all skipped
  // contributes nothing. The branches are united in order (the first entry
  // of an id wins) and added to output; output is unchanged when no branch
  // gave a result.
  void EvaluatePlan(const std::vector<const TIDList*>& lists, TIDList& output, std::string_view plan = {}) const;

  // Where a query text that TranslateQuery rejects goes wrong, read from the
  // query as the user typed it (quotes, ranges in square brackets, field
  // groups such as NAME:(a b) as the query proxy prepares them): the first
  // token that the language cannot take where it stands. That is an
  // operator with nothing on one side (the operator at the end of a query,
  // what follows "OR" or "NOT" when it cannot), "NOT" after "OR", a "(" never
  // closed, a ")" that closes nothing, an empty group (named whole, "()"),
  // or the NOT that leaves an OR branch of excluded words alone. True with
  // that token as typed and its offset in query (0-based); false when the
  // tokens stand right (a query refused for the size of its expansion) or
  // there are none. implicit_operator is "&" or "|".
  static bool LocateSyntaxError(std::string_view query, int mode, char implicit_operator, std::string& token,
                                size_t& offset);

  // The steps of a translation, public for the tests and for fwtool.

  // On Text: collapses operator runs and rewrites the operator pairs that
  // normalisation removes; true when Text is then a lone operator.
  bool Normalize();
  // Replaces find where it stands between bounds (text ends, blank, "!",
  // "&", "(", ")", "|").
  static std::string ReplaceToken(std::string_view text, std::string_view find, std::string_view replacement);
  // 0 invalid, 1 valid with parentheses, 2 valid without any "(".
  static int CheckSyntax(std::string_view text);
  // On Text: De Morgan rewriting of every negated group. False when a group
  // is not closed.
  bool PushNegations();
  static std::string StripOuterParentheses(std::string_view text);
  // Takes the next factor off the front of text and sets LastOperator;
  // true when the factor was followed by "|".
  bool NextFactor(std::string_view& text, bool and_mode, std::string_view& factor);
  // Fills Expanded with text as an OR of AND-terms. False when a pass gives
  // an invalid text or the expansion exceeds the bounds above.
  bool Expand(std::string_view text);
  // The products of the OR-factors of a and c; false when they would exceed
  // kMaxExpandedBytes.
  bool Distribute(std::string_view a, std::string_view c, char op2, std::string& out);
  // Builds the terms and IndexPlan from Expanded; answers a Result value.
  int BuildPlan(QXStrings& terms);

  QXStrings Occurrences;  // every term occurrence, branch after branch
  QXStrings Branches;     // the OR branches of the expanded query
  char LastOperator = 0;  // operator after the last factor taken; 0 when none
  int Result = kOk;
  std::string Text;
  std::string Expanded;
  std::string ImplicitOperator = "&";
  std::string IndexPlan;

 private:
  int Fail(int result, QXStrings& terms);
  // The steps of TranslateQuery. On Text (upper-cased here): blanks
  // collapsed, OR / AND / NOT made operators, the implicit operator put
  // between operands (mode 0: parentheses kept as groups).
  void JoinTokens(int mode);
  // Mode 0: normalised, negations pushed into the groups, NOT made infix
  // and the whole expanded into Expanded. Mode 1 (RewriteFlat): the same
  // without groups; Text becomes Expanded as it is. Answer a Result value.
  int RewriteGrouped();
  int RewriteFlat();
};

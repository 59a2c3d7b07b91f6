#include "search/Qxquerytrans.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp1251.h"

namespace {

// Ids in increasing order, each once: a term list's own entries when they
// are so (entries: the relevance byte above each id), else a sorted copy.
struct IdRun {
  const uint32_t* data = nullptr;
  size_t size = 0;
  bool entries = false;
};

bool IsIdRun(const std::vector<uint32_t>& e) {
  for (size_t i = 1; i < e.size(); ++i)
    if ((e[i - 1] & kIdMask) >= (e[i] & kIdMask)) return false;
  return true;
}

// The first place at or after from whose id is not below id (size when
// none): steps of 1, 2, 4 ... from `from`, then a binary search inside the
// last step, so a run is crossed in about log(distance) steps.
size_t GallopTo(const IdRun& run, size_t from, uint32_t id) {
  auto below = [&](size_t i) { return (run.data[i] & kIdMask) < id; };
  if (from >= run.size || !below(from)) return from;
  size_t lo = from, step = 1;  // below(lo) holds
  size_t hi = from + step;
  while (hi < run.size && below(hi)) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  if (hi > run.size) hi = run.size;
  // below(lo), and hi is size or not below.
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (below(mid)) lo = mid;
    else hi = mid;
  }
  return hi;
}

// ids (increasing) that run holds, to out.
void IntersectRun(const std::vector<uint32_t>& ids, const IdRun& run, std::vector<uint32_t>& out) {
  out.clear();
  size_t at = 0;
  for (uint32_t id : ids) {
    at = GallopTo(run, at, id);
    if (at == run.size) break;
    if ((run.data[at] & kIdMask) == id) out.push_back(id);
  }
}

// ids (increasing) that run does not hold, to out.
void SubtractRun(const std::vector<uint32_t>& ids, const IdRun& run, std::vector<uint32_t>& out) {
  out.clear();
  size_t at = 0;
  for (uint32_t id : ids) {
    at = GallopTo(run, at, id);
    if (at == run.size || (run.data[at] & kIdMask) != id) out.push_back(id);
  }
}

bool IsOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// A character of a term (anything but the operators and parentheses).
bool IsOperandChar(char c) { return !IsOneOf(c, "&|!()"); }

std::string CollapseRuns(std::string_view s, char c) {
  std::string out;
  out.reserve(s.size());
  for (char x : s)
    if (x != c || out.empty() || out.back() != c) out += x;
  return out;
}

std::string ReplaceChars(std::string_view s, char c, std::string_view by) {
  std::string out;
  out.reserve(s.size());
  for (char x : s) {
    if (x == c)
      out.append(by);
    else
      out += x;
  }
  return out;
}

// Index of the ")" that closes the "(" at open, npos when none does.
size_t MatchingClose(std::string_view s, size_t open) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

bool IsTokenOperandChar(char c) { return !IsOneOf(c, "&|!{}"); }

// content is "!" followed by a group's inside. When that inside is an OR
// whose operands hold AND or AND NOT at their own level, each such operand
// is put in parentheses; answers the number of groups added.
size_t GroupAndTerms(std::string& content) {
  const std::string_view inner = std::string_view(content).substr(1);
  std::vector<std::pair<size_t, size_t>> operands;  // [begin, end) in inner
  std::vector<bool> needs;
  int depth = 0;
  size_t begin = 0;
  bool and_level = false, any_or = false;
  for (size_t i = 0; i <= inner.size(); ++i) {
    const char c = i < inner.size() ? inner[i] : '|';
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth != 0) continue;
    if (c == '|') {
      if (i < inner.size()) any_or = true;
      operands.emplace_back(begin, i);
      needs.push_back(and_level);
      begin = i + 1;
      and_level = false;
    } else if (c == '&' || (c == '!' && i > begin)) {
      and_level = true;
    }
  }
  if (!any_or) return 0;
  std::string out = "!";
  size_t added = 0;
  for (size_t k = 0; k < operands.size(); ++k) {
    if (k) out += '|';
    const std::string_view op = inner.substr(operands[k].first, operands[k].second - operands[k].first);
    if (needs[k]) {
      out += '(';
      out.append(op);
      out += ')';
      ++added;
    } else {
      out.append(op);
    }
  }
  content.swap(out);
  return added;
}

// Forms that the language rejects before any rewriting.
bool IsRejectedForm(std::string_view t) {
  if (t.empty()) return true;
  for (const char* pair : {"!&", "|!", "!|", "!)"})
    if (t.find(pair) != std::string_view::npos) return true;
  return IsOneOf(t.back(), "!&|") || t.front() == '|';
}

// Infix NOT: a "!" that does not start the text, a group or a branch becomes
// "&!", so that every "!" negates only what follows it.
std::string InfixNot(std::string_view t) {
  std::string out;
  out.reserve(t.size() + 8);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '!' && i > 0 && t[i - 1] != '(' && t[i - 1] != '|') out += '&';
    out += t[i];
  }
  return out;
}

// After the rewriting every "!" must negate the one term that follows it
// and stand where a term may start. Texts that break this (a trailing "!",
// ")!", "!" before a blank) come only from operators mixed into quoted
// tokens; expanding them would give no meaningful plan.
bool NegationsWellPlaced(std::string_view t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '!') continue;
    if (i > 0 && !IsOneOf(t[i - 1], "&(|")) return false;
    if (i + 1 == t.size() || !IsOperandChar(t[i + 1]) || t[i + 1] == ' ') return false;
  }
  return true;
}

// Term occurrences a text expands to at least: distribution only repeats
// terms, never drops them.
size_t CountOccurrences(std::string_view t) {
  return 1 + static_cast<size_t>(std::count_if(t.begin(), t.end(), [](char c) { return c == '&' || c == '|'; }));
}

// ------------------------------------------------------- locating an error

// One token of a query as typed: an operand ('w'), an operator ('&', '|',
// '!') or a parenthesis, and where it stands.
struct TypedToken {
  char kind;
  size_t at;
  size_t len;
};

// The operator words and signs that a field group leaves without its field.
bool IsOperatorItem(std::string_view item) {
  static constexpr std::string_view kOperators[] = {"&", "&&", "AND", "|", "||", "OR", "!", "!!", "NOT"};
  const std::string upper = plat::UpperCase(item);
  return std::find(std::begin(kOperators), std::end(kOperators), upper) != std::end(kOperators);
}

// Index of the ")" that closes the "(" at open, quotes passed over; npos
// when none does.
size_t MatchingCloseOutsideQuotes(std::string_view s, size_t open) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    if (quoted) continue;
    if (s[i] == '(') ++depth;
    if (s[i] == ')' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// The tokens of a query as the query proxy and JoinTokens cut it: blanks
// separate (not inside quotes or a range's brackets), and in the full
// language a parenthesis outside quotes is a token of its own; OR, AND and
// NOT standing alone are operators; signs outside quotes split a token into
// operators and operands; a run of one sign is one operator. A field group
// (NAME:(a b), before the first ordinary parenthesis) gives its field to
// each item that is no operator: the field is no token of its own, but an
// item that begins with a sign or "(" gets an operand (of no length) in
// front, as the field put there is one.
// In the full language a "{" or "}" standing alone is a parenthesis (the
// translator marks groups so); one inside a longer token also acts as one
// there, but joins its neighbours by rules of its own: such a query is not
// read (sure false).
std::vector<TypedToken> TypedTokens(std::string_view q, bool groups, bool& sure) {
  sure = true;
  std::vector<TypedToken> out;
  bool bracket = false;    // as the proxy's bracket pass, across tokens
  bool rewriting = groups;  // field groups are rewritten up to the first ordinary "("
  size_t group_open = std::string_view::npos, group_close = std::string_view::npos;
  size_t i = 0;
  while (i < q.size()) {
    if (group_close != std::string_view::npos && i > group_close) group_open = group_close = std::string_view::npos;
    const char c = q[i];
    if (c == ' ' && !bracket) {
      ++i;
      continue;
    }
    // An item of a field group that begins here.
    if (group_open != std::string_view::npos && i > group_open && i < group_close &&
        (i == group_open + 1 || q[i - 1] == ' ') && IsOneOf(c, "&|!(")) {
      size_t e = i;
      for (bool quoted = false; e < group_close && (quoted || q[e] != ' '); ++e)
        if (q[e] == '"') quoted = !quoted;
      if (!IsOperatorItem(q.substr(i, e - i))) out.push_back({'w', i, 0});
    }
    if (groups && (c == '(' || c == ')')) {
      if (c == '(' && i != group_open && group_open == std::string_view::npos) rewriting = false;
      out.push_back({c, i, 1});
      ++i;
      continue;
    }
    size_t j = i;
    bool quoted = false;
    for (; j < q.size(); ++j) {
      const char d = q[j];
      if (d == '"') quoted = !quoted;
      else if (quoted) continue;
      else if (d == '[') bracket = true;
      else if (d == ']') bracket = false;
      else if ((d == ' ' && !bracket) || (groups && (d == '(' || d == ')'))) break;
    }
    const std::string_view piece = q.substr(i, j - i);
    if (rewriting && group_open == std::string_view::npos && j < q.size() && q[j] == '(' && piece.back() == ':') {
      const size_t close = MatchingCloseOutsideQuotes(q, j);
      if (close != std::string_view::npos) {
        // The field of a group: no token.
        group_open = j;
        group_close = close;
        i = j;
        continue;
      }
      rewriting = false;  // an open group stays as typed
    }
    const std::string up = plat::UpperCase(piece);
    if (groups && (piece == "{" || piece == "}")) {
      out.push_back({piece == "{" ? '(' : ')', i, 1});
      if (piece == "{" && group_open == std::string_view::npos) rewriting = false;
    } else if (up == "AND" || up == "OR" || up == "NOT") {
      out.push_back({up == "AND" ? '&' : up == "OR" ? '|' : '!', i, j - i});
    } else {
      size_t start = i;
      bool in_quotes = false;
      for (size_t k = i; k < j;) {
        const char d = q[k];
        if (d == '"') in_quotes = !in_quotes;
        if (groups && !in_quotes && (d == '{' || d == '}')) sure = false;
        if (in_quotes || !IsOneOf(d, "&|!")) {
          ++k;
          continue;
        }
        if (k > start) out.push_back({'w', start, k - start});
        size_t e = k;
        while (e < j && q[e] == d) ++e;
        out.push_back({d, k, e - k});
        k = start = e;
      }
      if (j > start) out.push_back({'w', start, j - start});
    }
    i = j;
  }
  // As the translation normalises the joined text: operators of one kind
  // side by side collapse into one (the first of them is the one named),
  // "&!" between operators, parentheses or the ends becomes "!" (an AND NOT
  // that opens a query or a group negates), and runs collapse again.
  const auto collapse = [](const std::vector<TypedToken>& in) {
    std::vector<TypedToken> c;
    for (const TypedToken& t : in) {
      if (!c.empty() && IsOneOf(t.kind, "&|!") && c.back().kind == t.kind) continue;
      c.push_back(t);
    }
    return c;
  };
  const std::vector<TypedToken> collapsed = collapse(out);
  std::vector<TypedToken> joined;
  for (size_t k = 0; k < collapsed.size(); ++k) {
    const bool left = joined.empty() || joined.back().kind != 'w';
    if (collapsed[k].kind == '&' && left && k + 1 < collapsed.size() && collapsed[k + 1].kind == '!' &&
        (k + 2 == collapsed.size() || collapsed[k + 2].kind != 'w'))
      continue;
    joined.push_back(collapsed[k]);
  }
  return collapse(joined);
}

// A recursive-descent reading of the typed tokens by the rules the
// translation applies, which stops at the first token it cannot take; then
// the check that every OR branch of the expansion keeps a word that is not
// excluded.
class SyntaxLocator {
 public:
  SyntaxLocator(std::vector<TypedToken> tokens, bool implicit_or) : t_(std::move(tokens)), implicit_or_(implicit_or) {}

  // Indexes of the first and last token to name; false when the tokens
  // stand right.
  bool Locate(size_t& first, size_t& last) {
    if (t_.empty()) return false;
    const int root = Expr();
    if (root >= 0 && pos_ < t_.size()) Fail(pos_);  // a ")" that closes nothing
    if (root >= 0 && !failed_) {
      size_t blame = kNone;
      if (!Positive(root, false, kNone, blame) && blame != kNone) Fail(blame);
    }
    if (!failed_ || gave_up_) return false;
    first = first_;
    last = last_;
    return true;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Groups nested deeper are not read (the reading recurses per group).
  static constexpr int kMaxDepth = 200;

  struct Node {
    char kind;               // 'w' a word, '!' NOT, '&' AND, '|' OR
    std::vector<int> kids;
    size_t tok = kNone;      // of a NOT: its token
  };

  char Peek() const { return pos_ < t_.size() ? t_[pos_].kind : '\0'; }
  int Fail(size_t first, size_t last = kNone) {
    if (!failed_) {
      failed_ = true;
      first_ = first;
      last_ = last == kNone ? first : last;
    }
    return -1;
  }
  int Add(char kind, std::vector<int> kids, size_t tok = kNone) {
    if (kids.size() == 1 && kind != '!') return kids[0];
    nodes_.push_back(Node{kind, std::move(kids), tok});
    return static_cast<int>(nodes_.size()) - 1;
  }

  // Branches joined by OR ("|", or side by side when the implicit
  // operator is OR); "OR NOT" is refused.
  int Expr() {
    std::vector<int> branches{AndSeq(true)};
    while (branches.back() >= 0) {
      const char k = Peek();
      if (k == '|') {
        ++pos_;
        if (Peek() == '!') return Fail(pos_);
      } else if (!implicit_or_ || (k != 'w' && k != '(')) {
        return Add('|', std::move(branches));
      }
      branches.push_back(AndSeq(false));
    }
    return -1;
  }

  // Units joined by AND, AND NOT, infix NOT, or side by side; a NOT that
  // opens the query or a group negates the first unit.
  int AndSeq(bool first) {
    std::vector<int> units;
    size_t not_tok = kNone;
    if (first && Peek() == '!') not_tok = pos_++;
    for (;;) {
      int u = Primary();
      if (u < 0) return -1;
      if (not_tok != kNone) u = Add('!', {u}, not_tok);
      units.push_back(u);
      not_tok = kNone;
      const char k = Peek();
      if (k == '&') {
        ++pos_;
        if (Peek() == '!') not_tok = pos_++;
      } else if (k == '!') {
        not_tok = pos_++;
      } else if (implicit_or_ || (k != 'w' && k != '(')) {
        return Add('&', std::move(units));
      }
    }
  }

  // A word or a group.
  int Primary() {
    const char k = Peek();
    if (k == 'w') return Add('w', {}, pos_++);
    if (k == '(') {
      const size_t open = pos_++;
      if (Peek() == ')') return Fail(open, pos_);  // an empty group, named whole
      if (Peek() == '\0') return Fail(open);
      if (++depth_ > kMaxDepth) {
        gave_up_ = true;
        return Fail(open);
      }
      const int n = Expr();
      --depth_;
      if (n < 0) return -1;
      if (Peek() != ')') return Fail(open);  // never closed
      ++pos_;
      return n;
    }
    // The tokens ended where a word belongs: the operator before is left
    // without what it joins. Else an operator or ")" stands there.
    if (k == '\0') return Fail(pos_ > 0 ? pos_ - 1 : 0);
    return Fail(pos_);
  }

  // Whether every AND-term of the node's expansion (of its negation when
  // neg) holds a word that is not excluded; when not, blame is the NOT to
  // name.
  bool Positive(int n, bool neg, size_t not_tok, size_t& blame) const {
    const Node& x = nodes_[static_cast<size_t>(n)];
    if (x.kind == 'w') {
      if (neg) blame = not_tok;
      return !neg;
    }
    if (x.kind == '!') return Positive(x.kids[0], !neg, x.tok, blame);
    // An AND (or a negated OR) keeps such a word in every AND-term when one
    // of its sides does; an OR (or a negated AND) when all of them do.
    const bool any = (x.kind == '&') != neg;
    size_t first_blame = kNone;
    for (size_t i = 0; i < x.kids.size(); ++i) {
      size_t b = kNone;
      const bool p = Positive(x.kids[i], neg, not_tok, b);
      if (i == 0) first_blame = b;
      if (any && p) return true;
      if (!any && !p) {
        blame = b;
        return false;
      }
    }
    if (any) blame = first_blame;
    return !any;
  }

  std::vector<TypedToken> t_;
  bool implicit_or_;
  std::vector<Node> nodes_;
  size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  bool gave_up_ = false;
  size_t first_ = kNone, last_ = kNone;
};

}  // namespace

bool QLTranslator::LocateSyntaxError(std::string_view query, int mode, char implicit_operator, std::string& token,
                                     size_t& offset) {
  token.clear();
  offset = std::string_view::npos;
  bool sure = true;
  const std::vector<TypedToken> tokens = TypedTokens(query, mode == 0, sure);
  if (!sure) return false;
  SyntaxLocator locator(tokens, implicit_operator == '|');
  size_t first = 0, last = 0;
  if (!locator.Locate(first, last)) return false;
  offset = tokens[first].at;
  token = std::string(query.substr(offset, tokens[last].at + tokens[last].len - offset));
  return true;
}

int QLTranslator::Fail(int result, QXStrings& terms) {
  Result = result;
  terms.clear();
  IndexPlan.clear();
  return result;
}

void QLTranslator::TranslateQuery(std::string_view text, int mode, QXStrings& terms) {
  Result = kOk;
  Expanded.clear();
  IndexPlan.clear();
  Occurrences.clear();
  Branches.clear();
  LastOperator = 0;
  terms.clear();
  if (mode != 0 && mode != 1) {
    Fail(kSyntaxError, terms);
    return;
  }
  Text = TrimLeftText(text);
  if (Text.empty()) {
    Fail(kSyntaxError, terms);
    return;
  }
  JoinTokens(mode);
  const int rewritten = mode == 0 ? RewriteGrouped() : RewriteFlat();
  if (rewritten != kOk) {
    Fail(rewritten, terms);
    return;
  }
  const int r = BuildPlan(terms);
  if (r != kOk) Fail(r, terms);
}

void QLTranslator::JoinTokens(int mode) {
  plat::UpperCaseInPlace(Text);
  if (mode == 0) Text = ReplaceChars(ReplaceChars(Text, '(', " { "), ')', " } ");
  Text = CollapseRuns(Text, ' ');

  QXStrings tokens;
  SplitQuoted(TrimText(Text), tokens, " ");
  bool after_operand = false;
  std::string joined;
  for (std::string& tok : tokens) {
    if (tok == "OR") {
      tok = "|";
      after_operand = false;
    } else if (tok == "AND") {
      tok = "&";
      after_operand = false;
    } else if (tok == "NOT") {
      tok = "!";
      after_operand = false;
    }
    if (tok == "{" || tok == "}" || tok.find_first_of("|!&") != std::string::npos) {
      // A token that mixes operators with word characters (a&b, !c) is
      // joined to its neighbours like an operand on the sides where it has
      // word characters, so that x !c y means X!C&Y, not X!CY.
      const bool opens_operand = IsTokenOperandChar(tok.front());
      if ((tok == "{" || opens_operand) && after_operand) joined += ImplicitOperator;
      after_operand = tok == "}" || IsTokenOperandChar(tok.back());
    } else {
      if (after_operand) joined += ImplicitOperator;
      after_operand = true;
    }
    joined += tok;
  }
  Text = joined;
  if (mode == 0) Text = ReplaceChars(ReplaceChars(Text, '{', "("), '}', ")");
}

int QLTranslator::RewriteGrouped() {
  if (Normalize() || IsRejectedForm(Text)) return kSyntaxError;
  if (!PushNegations()) return kSyntaxError;
  Normalize();
  if (CheckSyntax(Text) == 0 || !PushNegations()) return kSyntaxError;
  Text = InfixNot(Text);
  if (Normalize() || CheckSyntax(Text) == 0 || !NegationsWellPlaced(Text)) return kSyntaxError;
  Expanded.clear();
  IndexPlan.clear();
  if (!Expand(Text)) return kExpansionFailed;
  return kOk;
}

int QLTranslator::RewriteFlat() {
  if (Normalize() || IsRejectedForm(Text)) return kSyntaxError;
  if (!PushNegations()) return kSyntaxError;
  Normalize();
  if (!PushNegations()) return kSyntaxError;
  Text = InfixNot(Text);
  if (Normalize()) return kSyntaxError;
  Expanded = Text;
  return kOk;
}

bool QLTranslator::Normalize() {
  auto collapse_all = [this] {
    Text = CollapseRuns(Text, '&');
    Text = CollapseRuns(Text, '|');
    Text = CollapseRuns(Text, '!');
  };
  collapse_all();
  Text = ReplaceToken(Text, "&!", "!");
  collapse_all();
  Text = ReplaceToken(Text, "(&(", "((");
  Text = ReplaceToken(Text, ")(", ")&(");
  return Text.size() == 1 && IsOneOf(Text[0], "&|!");
}

std::string QLTranslator::ReplaceToken(std::string_view text, std::string_view find, std::string_view replacement) {
  if (find.empty()) return std::string(text);
  auto is_bound = [](char c) { return IsOneOf(c, " !&()|"); };
  std::string out;
  std::string_view rest = text;
  size_t k;
  while ((k = rest.find(find)) != std::string_view::npos) {
    const size_t end = k + find.size();
    const bool left = k == 0 || is_bound(rest[k - 1]);
    const bool right = end == rest.size() || is_bound(rest[end]);
    if (left && right) {
      out += TrimText(rest.substr(0, k));
      out.append(replacement);
    } else {
      out.append(rest.substr(0, end));
    }
    rest.remove_prefix(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  out.append(rest);
  return out;
}

int QLTranslator::CheckSyntax(std::string_view t) {
  int depth = 0;
  for (char c : t) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return 0;
  }
  if (depth != 0) return 0;
  if (t.size() == 1 && IsOneOf(t[0], "&|!")) return 0;
  const size_t n = t.size();
  bool has_group = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = t[i];
    const char prev = i > 0 ? t[i - 1] : '\0';
    const char next = i + 1 < n ? t[i + 1] : '\0';
    if (c == '&' || c == '|') {
      if (i == 0 || IsOneOf(prev, "&|(")) return 0;
      if (i + 1 == n || IsOneOf(next, "|&)\n")) return 0;
    } else if (c == '(') {
      has_group = true;
      if (i > 0 && !IsOneOf(prev, "&|!(")) return 0;
      // An empty group "()" is rejected too: it would silently drop the
      // terms it is joined with.
      if (IsOneOf(next, "&|)")) return 0;
    } else if (c == ')') {
      if (i + 1 < n && !IsOneOf(next, "&|!)")) return 0;
      if (IsOneOf(prev, "&|")) return 0;
    }
  }
  return has_group ? 1 : 2;
}

bool QLTranslator::PushNegations() {
  // Every rewrite removes one "!(" and only ever negates groups nested in
  // the rewritten one, so each group is rewritten at most once; the bound
  // only guards against a text this reasoning missed.
  size_t budget = 2 * static_cast<size_t>(std::count(Text.begin(), Text.end(), '(')) + 2;
  for (;;) {
    const size_t k = Text.find("!(");
    if (k == std::string::npos) return true;
    if (budget-- == 0) return false;
    Text.erase(k, 2);
    size_t p;
    // At the start of a group as at the start of the text: an "&" put after
    // "(" here would have to be taken out again, which fails for nested
    // groups such as x (!((b) c)).
    if (k == 0 || IsOneOf(Text[k - 1], "!&|(")) {
      Text.insert(k, "(!");
      p = k;
    } else {
      // After an operand or ")": AND with the negated group.
      Text.insert(k, "&(!");
      p = k + 1;
    }
    const size_t close = MatchingClose(Text, p);
    if (close == std::string::npos) return false;
    std::string content = CollapseRuns(std::string_view(Text).substr(p + 1, close - p - 1), '&');
    // Swapping the operators flips their precedence, so the AND-terms of an
    // OR are put in groups of their own first: !(A|F!A) must become
    // (!A&!(F!A)), not (!A&!F|A).
    budget += GroupAndTerms(content);
    size_t i = 1;
    while (i + 1 < content.size()) {
      const char c = content[i];
      const char prev = i > 0 ? content[i - 1] : '\0';
      if (c == '(') {
        // A nested group is left for a later pass: the operator in front
        // of it now carries the "!".
        const size_t e = MatchingClose(content, i);
        if (e == std::string::npos) return false;
        i = e + 1;
      } else if (c == '!' && prev == '!') {
        content.erase(i - 1, 2);
        i -= 1;
      } else if (c == '!' && i > 0 && (IsOperandChar(prev) || prev == ')')) {
        content[i] = '|';
        ++i;
      } else if (c == '&') {
        content.replace(i, 1, "|!");
        i += 2;
      } else if (c == '|') {
        content.replace(i, 1, "&!");
        i += 2;
      } else {
        ++i;
      }
    }
    Text.replace(p + 1, close - p - 1, content);
  }
}

std::string QLTranslator::StripOuterParentheses(std::string_view t) {
  if (!t.empty() && t.front() == '(' && MatchingClose(t, 0) == t.size() - 1) return std::string(t.substr(1, t.size() - 2));
  return std::string(t);
}

bool QLTranslator::NextFactor(std::string_view& text, bool and_mode, std::string_view& factor) {
  LastOperator = 0;
  factor = {};
  if (text.empty()) return false;
  const size_t k = text.substr(0, text.size() - 1).find_first_of("(|");
  if (k == std::string_view::npos) {
    factor = text;
    text = {};
    return false;
  }
  if (text[k] == '|') {
    factor = text.substr(0, k);
    LastOperator = '|';
    text.remove_prefix(k + 1);
    return true;
  }
  if (and_mode && k > 0 && text[k - 1] == '&') {
    factor = text.substr(0, k - 1);
    LastOperator = '&';
    text.remove_prefix(k);
    return false;
  }
  int depth = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    const char next = text[i + 1];
    if (depth == 0 && (next == '|' || (and_mode && next == '&'))) {
      factor = text.substr(0, i + 1);
      LastOperator = next;
      text.remove_prefix(i + 2);
      return next == '|';
    }
  }
  factor = text;
  text = {};
  return false;
}

bool QLTranslator::Distribute(std::string_view a, std::string_view c, char op2, std::string& out) {
  out.clear();
  const bool grouped = op2 == '&';
  std::string sa = a.empty() || a.front() != '(' ? std::string(a) : StripOuterParentheses(a);
  std::string sc = c.empty() || c.front() != '(' ? std::string(c) : StripOuterParentheses(c);
  if (grouped) out += '(';
  bool first = true;
  std::string_view la = sa;
  std::string_view left, right;
  while (!la.empty()) {
    NextFactor(la, false, left);
    std::string_view rc = sc;
    while (!rc.empty()) {
      NextFactor(rc, false, right);
      if (!first) out += '|';
      first = false;
      out.append(left);
      out += '&';
      out.append(right);
      if (out.size() > kMaxExpandedBytes) return false;
    }
  }
  if (grouped) out += ')';
  return true;
}

bool QLTranslator::Expand(std::string_view input) {
  std::string text(input);
  std::string product;
  size_t work = 0;
  std::unordered_set<size_t> seen;  // hashes of the pass texts, to stop a cycle
  for (;;) {
    text = StripOuterParentheses(text);
    const int check = CheckSyntax(text);
    if (check == 0) return false;
    if (check == 2) {
      Expanded = text;
      return true;
    }
    std::string out;
    std::string_view rest = text;
    std::string_view a, c;
    while (NextFactor(rest, true, a)) {
      out += StripOuterParentheses(a);
      out += '|';
    }
    NextFactor(rest, true, c);
    const char op2 = LastOperator;
    if (!a.empty() && !c.empty()) {
      if (!Distribute(a, c, op2, product)) return false;
      out += product;
    } else if (c.empty() && rest.empty()) {
      out += StripOuterParentheses(a);
    } else {
      return false;  // a factor without its partner: not a text CheckSyntax lets through
    }
    if (op2 != 0) out += op2;
    out.append(rest);
    // Each pass distributes one product or removes a pair of parentheses;
    // a pass that gives a text seen before would repeat forever.
    if (out == text || !seen.insert(std::hash<std::string>{}(out)).second) return false;
    work += out.size();
    if (out.size() > kMaxExpandedBytes || work > kMaxExpandWork || CountOccurrences(out) > kMaxPlanOperators)
      return false;
    text.swap(out);
  }
}

int QLTranslator::BuildPlan(QXStrings& terms) {
  Occurrences.clear();
  Branches.clear();
  terms.clear();
  IndexPlan.clear();
  if (Expanded.empty()) return kSyntaxError;
  if (CountOccurrences(Expanded) > kMaxPlanOperators) return kExpansionFailed;

  std::string rest = Expanded;
  for (;;) {
    const size_t k = rest.find('|');
    Branches.push_back(plat::UpperCase(std::string_view(rest).substr(0, k)));
    if (k == std::string::npos) break;
    rest.erase(0, k + 1);
  }

  std::vector<char> op_after;  // operator written after each occurrence
  std::string rebuilt;
  QXStrings pieces;
  for (size_t b = 0; b < Branches.size(); ++b) {
    pieces.clear();
    std::string_view br = Branches[b];
    for (;;) {
      const size_t k = br.find('&');
      std::string piece(br.substr(0, k));
      if (piece.find('!') == std::string::npos) piece.insert(0, 1, ' ');
      pieces.push_back(std::move(piece));
      if (k == std::string_view::npos) break;
      br.remove_prefix(k + 1);
    }
    // Positive (blank-marked) terms first; the plan's evaluation relies on it.
    std::stable_sort(pieces.begin(), pieces.end(), [](const std::string& x, const std::string& y) {
      const bool px = x[0] == ' ', py = y[0] == ' ';
      if (px != py) return px;
      return plat::CompareSort(x, y) < 0;
    });
    std::string text;
    bool any_positive = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const char sign = pieces[i].find('!') != std::string::npos ? '!' : '&';
      std::string term = pieces[i].substr(1);
      // An empty term comes only from operators without an operand between
      // them (such as "|&" in the simple language): a malformed query.
      if (term.empty()) return kSyntaxError;
      if (sign == '&') any_positive = true;
      if (i > 0) op_after.back() = sign;
      if (i > 0 || sign == '!') text += sign;
      text += term;
      Occurrences.push_back(std::move(term));
      op_after.push_back(0);
    }
    if (!any_positive) return kSyntaxError;
    if (b + 1 < Branches.size()) {
      op_after.back() = '|';
      text += '|';
    }
    rebuilt += text;
  }
  Expanded = rebuilt;

  std::unordered_map<std::string, size_t> index;
  QXStrings table;
  std::string plan;
  for (size_t i = 0; i < Occurrences.size(); ++i) {
    auto [it, added] = index.emplace(Occurrences[i], table.size());
    if (added) table.push_back(Occurrences[i]);
    plan += std::to_string(it->second);
    if (op_after[i] != 0) plan += op_after[i];
  }
  terms.swap(table);
  IndexPlan.swap(plan);
  return kOk;
}

void QLTranslator::EvaluatePlan(const std::vector<const TIDList*>& lists, TIDList& output, std::string_view plan) const {
  if (plan.empty()) plan = IndexPlan;

  // Each term list as ids in increasing order, each once. A list that is so
  // already (as the word index answers them) is used in place; another is
  // copied and sorted once, however many branches use it.
  std::vector<std::vector<uint32_t>> copies(lists.size());
  std::vector<IdRun> runs(lists.size());
  std::vector<bool> have_run(lists.size(), false);
  auto run_of = [&](size_t t) -> const IdRun& {
    if (!have_run[t]) {
      const auto& e = lists[t]->Entries();
      if (IsIdRun(e)) {
        runs[t] = IdRun{e.data(), e.size(), true};
      } else {
        auto& v = copies[t];
        v.reserve(e.size());
        for (uint32_t x : e) v.push_back(x & kIdMask);
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        runs[t] = IdRun{v.data(), v.size(), false};
      }
      have_run[t] = true;
    }
    return runs[t];
  };

  TIDList united;
  // An id reached by an earlier branch is not added again. With one branch
  // only the lead list's own repeats can come twice: they are marked by
  // their place in ids instead (no set of every id).
  const bool one_branch = plan.find('|') == std::string_view::npos;
  // The ids reached so far, one bit each (ids are below 2^24, and a zone's
  // are dense: the bits of its largest id are few bytes against a hash set's
  // node per id, which an OR of many terms, as a word looked for in every
  // field, filled with every id it found).
  std::vector<uint64_t> seen;
  if (!one_branch) {
    uint32_t top = 0;
    for (const TIDList* l : lists)
      if (l)
        for (const uint32_t e : l->Entries()) top = std::max(top, e & kIdMask);
    seen.assign(top / 64 + 1, 0);
  }
  auto first_time = [&seen](uint32_t id) {
    uint64_t& word = seen[id / 64];
    const uint64_t bit = uint64_t{1} << (id % 64);
    if (word & bit) return false;
    word |= bit;
    return true;
  };
  std::vector<bool> taken;
  bool any_branch = false;
  std::vector<size_t> positive, negative;
  std::vector<uint32_t> ids, scratch;
  while (true) {
    const size_t bar = plan.find('|');
    std::string_view branch = plan.substr(0, bar);
    positive.clear();
    negative.clear();
    char sign = '&';  // the first term of a branch is positive
    while (true) {
      const size_t k = branch.find_first_of("&!");
      const std::string_view index_text = branch.substr(0, k);
      int64_t t = -1;
      const bool usable = !index_text.empty() &&
                          std::all_of(index_text.begin(), index_text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
                          index_text.size() < 10 && TryParseInt(index_text, t) && t >= 0 &&
                          static_cast<size_t>(t) < lists.size() && lists[static_cast<size_t>(t)] != nullptr;
      if (usable) (sign == '!' ? negative : positive).push_back(static_cast<size_t>(t));
      if (k == std::string_view::npos) break;
      sign = branch[k];
      branch.remove_prefix(k + 1);
    }
    if (!positive.empty()) {
      // The ids of the branch: the shortest positive list, intersected with
      // the longer ones and less the negated ones, each by skipping through
      // the other list (IntersectRun, SubtractRun), never walking it whole.
      std::vector<size_t> by_size(positive);
      std::stable_sort(by_size.begin(), by_size.end(),
                       [&](size_t x, size_t y) { return run_of(x).size < run_of(y).size; });
      const IdRun& first = run_of(by_size[0]);
      ids.resize(first.size);
      for (size_t i = 0; i < first.size; ++i) ids[i] = first.data[i] & kIdMask;
      for (size_t j = 1; j < by_size.size() && !ids.empty(); ++j) {
        IntersectRun(ids, run_of(by_size[j]), scratch);
        ids.swap(scratch);
      }
      for (size_t j = 0; j < negative.size() && !ids.empty(); ++j) {
        SubtractRun(ids, run_of(negative[j]), scratch);
        ids.swap(scratch);
      }
      // The entries (and relevance bytes) of the branch's first positive
      // list, in its order.
      const TIDList& lead = *lists[positive[0]];
      const IdRun& lead_run = run_of(positive[0]);
      if (lead_run.entries) {
        size_t at = 0;
        for (uint32_t id : ids) {
          at = GallopTo(lead_run, at, id);
          const uint32_t e = lead_run.data[at];
          // ids holds each id once, and the run each id once.
          if (one_branch || first_time(id)) united.Add(e);
        }
      } else if (one_branch && by_size.size() == 1 && negative.empty() && ids.size() == lead.Entries().size()) {
        // The lead list alone, without repeats (a range's ids in key
        // order): its entries as they are.
        united.AddList(lead);
      } else if (one_branch) {
        united.Reserve(ids.size());
        taken.assign(ids.size(), false);
        for (uint32_t e : lead.Entries()) {
          const uint32_t id = e & kIdMask;
          const auto it = std::lower_bound(ids.begin(), ids.end(), id);
          if (it == ids.end() || *it != id) continue;
          const size_t place = static_cast<size_t>(it - ids.begin());
          if (taken[place]) continue;
          taken[place] = true;
          united.Add(e);
        }
      } else {
        for (uint32_t e : lead.Entries()) {
          const uint32_t id = e & kIdMask;
          if (std::binary_search(ids.begin(), ids.end(), id) && first_time(id)) united.Add(e);
        }
      }
      any_branch = true;
    }
    if (bar == std::string_view::npos) break;
    plan.remove_prefix(bar + 1);
  }
  // united holds each id once: into an empty output it goes as it is.
  if (any_branch && output.Count() == 0) output.Entries().swap(united.Entries());
  else if (any_branch) output.AddList(united);
}

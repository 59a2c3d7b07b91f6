#include "tools/fwtool/status.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/Qxstatus.h"

namespace {

bool IsBinaryOperator(std::string_view t) { return t == "AND" || t == "OR" || t == "&" || t == "&&" || t == "|" || t == "||"; }
bool IsNotOperator(std::string_view t) { return t == "NOT" || t == "!" || t == "!!"; }

// The query from position at on, cut to a few words.
std::string Near(const std::string& q, size_t at) {
  std::string piece = q.substr(at, 30);
  if (at + 30 < q.size()) piece += "...";
  return "the query has a syntax error near \"" + piece + "\"";
}

}  // namespace

std::string FwStatusText(int status) {
  const QXStatusText* s = FindStatusText(status);
  return s && s->Words ? s->Words : "status " + std::to_string(status);
}

std::string FwQuerySyntaxError(const std::string& q) {
  // Quotes and parentheses: the first one that is never closed (or a ")"
  // that closes nothing).
  std::vector<size_t> open;
  size_t quote = std::string::npos;
  for (size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '"') {
      quote = quote == std::string::npos ? i : std::string::npos;
    } else if (quote != std::string::npos) {
      continue;
    } else if (c == '(') {
      if (i + 1 < q.size() && q.find_first_not_of(' ', i + 1) != std::string::npos &&
          q[q.find_first_not_of(' ', i + 1)] == ')')
        return Near(q, i);  // an empty group
      open.push_back(i);
    } else if (c == ')') {
      if (open.empty()) return Near(q, i);
      open.pop_back();
    }
  }
  if (quote != std::string::npos) return Near(q, quote);
  if (!open.empty()) return Near(q, open.front());
  // Operators with nothing on one side: the blank-separated tokens, with
  // the parentheses as tokens of their own.
  struct Token {
    std::string text;
    size_t at;
  };
  std::vector<Token> tokens;
  for (size_t i = 0; i < q.size();) {
    if (q[i] == ' ') {
      ++i;
    } else if (q[i] == '(' || q[i] == ')') {
      tokens.push_back({std::string(1, q[i]), i});
      ++i;
    } else {
      size_t e = i;
      bool quoted = false;
      while (e < q.size() && (quoted || (q[e] != ' ' && q[e] != '(' && q[e] != ')'))) {
        if (q[e] == '"') quoted = !quoted;
        ++e;
      }
      std::string t = q.substr(i, e - i);
      for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      tokens.push_back({t, i});
      i = e;
    }
  }
  for (size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k].text;
    const bool first = k == 0 || tokens[k - 1].text == "(";
    const bool last = k + 1 == tokens.size() || tokens[k + 1].text == ")";
    if (IsBinaryOperator(t) && (first || last || IsBinaryOperator(tokens[k + 1].text))) return Near(q, tokens[k].at);
    if (IsNotOperator(t) && (last || IsBinaryOperator(tokens[k + 1].text))) return Near(q, tokens[k].at);
  }
  return "the query has a syntax error";
}

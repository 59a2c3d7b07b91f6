#include "tools/fwtool/status.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/Qxdataset.h"

namespace {

struct StatusWords {
  int status;
  const char* words;
};

// Every status a search or a zone command can answer.
constexpr StatusWords kStatusWords[] = {
    {QR_OK, "done"},
    {QR_FAILED, "failed: the zone, its connection or its subject area is missing"},
    {QR_NO_SOURCE, "a data source could not be created"},
    {80, "the word index is damaged (fwtool zone index rebuilds the zone)"},
    {QR_EXCEPTION, "an error interrupted the command"},
    {QR_BAD_QUERY, "the query has a syntax error"},
    {QR_ALL_IGNORED, "every word of the query was ignored: only stop words, or words shorter than 2 characters"},
    {QR_CANCELLED, "stopped"},
    {258, "the zone's folder or its database.ini could not be created"},
    {259, "the zone could not be read or opened"},
    {4096, "the command text is not valid"},
    {4097, "the command names no open result"},
    {4099, "the connection has no zone"},
    {4100, "the zone's subject area is not known"},
    {4102, "the zone is not open"},
    {4103, "a data source of the zone (its word index server) is missing"},
    {QR_NOT_OPEN, "the data source is not open"},
    {QR_BUSY, "the data source is busy"},
    {QR_CONNECT_FAILED, "the data source could not connect"},
    {QR_EXECUTE_FAILED, "the data source failed or took too long"},
    {QR_WORD_NOT_FOUND, "nothing found"},
    {QR_NOT_ALLOWED, "the data source does not allow the command"},
    {QR_NEEDS_IDD, "the command needs a document id"},
};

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
  for (const StatusWords& s : kStatusWords)
    if (s.status == status) return s.words;
  return "status " + std::to_string(status);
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

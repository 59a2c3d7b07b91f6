/*
 * Turns engine statuses and query parse errors into fwtool's words; the syntax-error text quotes
 * part of the Windows-1251 query, converted to UTF-8 for the terminal.
 */
#include "tools/fwtool/status.h"

#include <string>

#include "core/Qxstatus.h"
#include "platform/cp1251.h"
#include "search/Qxqueryproxy.h"

std::string FwStatusText(int status) {
  const QXStatusText* s = FindStatusText(status);
  return s && s->Words ? s->Words : "status " + std::to_string(status);
}

std::string FwQuerySyntaxError(const QXQueryProxy& proxy) {
  // The query as parsed is Windows-1251: one byte a character.
  const std::string& q = proxy.Title;
  const size_t at = proxy.ErrorOffset;
  if (proxy.ErrorToken.empty() || at >= q.size()) return "the query has a syntax error";
  // Example: ErrorOffset 5 in a 50-byte query quotes bytes 5 to 34 with "..." since 35 < 50, and
  // reports character 6.
  std::string piece = q.substr(at, 30);
  if (at + 30 < q.size()) piece += "...";
  return "the query has a syntax error near \"" + plat::Cp1251ToUtf8(piece) + "\": it cannot take \"" +
         plat::Cp1251ToUtf8(proxy.ErrorToken) + "\" (character " + std::to_string(at + 1) + ")";
}

// The words fwtool prints for a status (the engine's status table,
// core/Qxstatus.h), and the hint that says where a query's syntax breaks.
#pragma once

#include <string>

// "every word of the query was ignored ..." for 148, "stopped" for 149 ...;
// "status N" for a status the table gives no words.
std::string FwStatusText(int status);

// "the query has a syntax error near ..." with the piece of query where the
// error shows (an unclosed parenthesis or quote, an operator with nothing on
// one side), or without "near" when none stands out.
std::string FwQuerySyntaxError(const std::string& query);

// The words fwtool prints for a status (the engine's status table,
// core/Qxstatus.h), and the words of a query's syntax error.
#pragma once

#include <string>

class QXQueryProxy;

// "every word of the query was ignored ..." for 148, "stopped" for 149 ...;
// "status N" for a status the table gives no words.
std::string FwStatusText(int status);

// For a parse that answered QR_BAD_QUERY: "the query has a syntax error
// near ...", with the piece of query from the token the language could not
// take, that token and its character (counted from 1); without them when
// the parse named none (a query refused for the size of its expansion).
std::string FwQuerySyntaxError(const QXQueryProxy& proxy);

// fwtool http get: one GET with the engine's HTTP client; the body goes to
// stdout as received. A status other than 2xx is named on stderr and ends
// with exit code 1, as does a failed request.
#include <cstdio>

#include "search/Qxhttp.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunHttp(const FwArgs& a) {
  if (a.size() != 2 || a[0] != "get") return FwUsage("http");
  THttpResponse http;
  if (!http.Get(a[1])) {
    std::fprintf(stderr, "fwtool http: %s\n", HttpErrorText(http.Error));
    return 1;
  }
  std::fwrite(http.Body.data(), 1, http.Body.size(), stdout);
  std::fflush(stdout);
  if (http.StatusCode < 200 || http.StatusCode > 299) {
    std::fprintf(stderr, "fwtool http: HTTP status %d\n", http.StatusCode);
    return 1;
  }
  return 0;
}

FWTOOL_COMMAND("http", "http get URL   (plain HTTP only; prints the body)", RunHttp);

}  // namespace

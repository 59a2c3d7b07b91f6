/*
 * Builds and takes apart chains of hops, each "source|path|", appended one after another;
 * CutChainHop takes the first hop off the front.
 */
#include "search/Qxchain.h"

#include "core/Qxtext.h"

std::string MakeChainHop(const std::string& source, const std::string& path) { return source + "|" + path + "|"; }

std::string AppendChainHop(const std::string& prefix, const std::string& source, const std::string& path) {
  return prefix + MakeChainHop(source, path);
}

bool CutChainHop(std::string& chain, std::string& source, std::string& path) {
  // Only an empty chain answers false.
  if (chain.empty()) return false;
  source = CutToken(chain, "|");
  path = CutToken(chain, "|");
  return true;
}

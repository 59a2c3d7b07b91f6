/*
 * Builds and takes apart source chains. EscapePart doubles each "|" inside a name, and ReadPart
 * reads a doubled "|" back as one. CutChainHop takes hops off the front one at a time.
 * ChainContainer and ChainShownFolder look at the first one or two hops to tell a part from a
 * document of its own. ChainShownFolderText converts the folder found into the form records hold.
 */
#include "core/Qxchain.h"

#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/path.h"

namespace {
// A "|" inside a name is written twice; a single "|" ends the name. Chains
// whose names hold no "|" are written exactly as before.
std::string EscapePart(const std::string& part) {
  if (part.find('|') == std::string::npos) return part;
  std::string r;
  r.reserve(part.size() + 4);
  for (char c : part) {
    r.push_back(c);
    if (c == '|') r.push_back('|');
  }
  return r;
}

// Reads one part from chain at pos up to its single "|" (which is consumed);
// the rest of chain when there is none.
std::string ReadPart(const std::string& chain, size_t& pos) {
  std::string r;
  while (pos < chain.size()) {
    const char c = chain[pos++];
    if (c != '|') {
      r.push_back(c);
      continue;
    }
    // A "|" followed by another is an escaped one, and a lone "|" ends the part. For example,
    // "a||b|c" reads "a|b" and leaves pos at the "c".
    if (pos < chain.size() && chain[pos] == '|') {
      r.push_back('|');
      ++pos;
      continue;
    }
    break;
  }
  return r;
}
}  // namespace

std::string MakeChainHop(const std::string& source, const std::string& path) {
  return EscapePart(source) + "|" + EscapePart(path) + "|";
}

bool FirstHopOf(const std::string& chain, const std::string& source, std::string& path) {
  std::string rest = chain, first;
  return CutChainHop(rest, first, path) && first == source;
}

std::string MakeOpenChainHop(const std::string& source, const std::string& path) {
  return EscapePart(source) + "|" + EscapePart(path);
}

std::string AppendChainHop(const std::string& prefix, const std::string& source, const std::string& path) {
  return prefix + MakeChainHop(source, path);
}

bool CutChainHop(std::string& chain, std::string& source, std::string& path) {
  if (chain.empty()) return false;
  size_t pos = 0;
  source = ReadPart(chain, pos);
  path = ReadPart(chain, pos);
  // Erases exactly what the two reads consumed, so the next hop starts at the front; a chain
  // without a second single "|" is consumed whole.
  chain.erase(0, pos);
  return true;
}

std::string RelativeHopPath(const std::string& path, const std::string& given_file) {
  // Strips given_file only when path is that file followed by "//" and more. For example, given
  // "/tmp/x.eml", the path "/tmp/x.eml//2" gives "//2"; any other path comes back unchanged.
  if (given_file.empty() || path.size() <= given_file.size() || path.compare(0, given_file.size(), given_file) != 0 ||
      path.compare(given_file.size(), 2, "//") != 0)
    return path;
  return path.substr(given_file.size());
}

std::string ResolveHopPath(const std::string& path, const std::string& given_file) {
  // The reverse of RelativeHopPath: "//2" read against "/tmp/y.eml" becomes "/tmp/y.eml//2".
  return !given_file.empty() && path.starts_with("//") ? given_file + path : path;
}

QXChainContainer ChainContainer(const std::string& chain) {
  QXChainContainer c;
  std::string rest = chain, source, path;
  // A URL (a desktop-search result) holds "//" of its own.
  if (!CutChainHop(rest, source, path) || path.empty() || plat::desktop::HasUrlScheme(path)) return c;
  // A "//" in the first hop's path marks a part of a file: "/m/a.eml//1" gives the container
  // "/m/a.eml" in the same source. A path that starts with "//" names no container.
  const size_t cut = path.find("//");
  if (cut != std::string::npos) {
    if (cut == 0) return c;
    c = {true, source, path.substr(0, cut)};
    return c;
  }
  std::string part_source, part;
  // Otherwise the first hop is a container only when the second hop's path is "//" plus at least
  // one more byte.
  if (CutChainHop(rest, part_source, part) && part.size() > 2 && part.starts_with("//")) c = {true, source, path};
  return c;
}

std::string ChainShownFolder(const std::string& chain) {
  const QXChainContainer part = ChainContainer(chain);
  // A part's folder is its container's path, and only when that path is absolute.
  if (part.IsPart) return plat::path::IsAbsolute(part.Path) ? part.Path : std::string();
  std::string rest = chain, source, path;
  // Only a chain of exactly one hop with an absolute path has a folder: that path's parent,
  // without a trailing separator.
  if (!CutChainHop(rest, source, path) || !rest.empty() || !plat::path::IsAbsolute(path)) return std::string();
  return plat::path::StripTrailingSep(plat::path::Parent(path));
}

std::string ChainShownFolderText(const std::string& chain) {
  const std::string folder = ChainShownFolder(chain);
  // A folder that is not valid UTF-8 keeps its own bytes.
  return plat::IsValidUtf8(folder) ? plat::Utf8ToCp1251(folder) : folder;
}

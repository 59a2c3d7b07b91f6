/*
 * Builds a browse tree from the network mounts the system reports. It goes from provider (the file
 * system family) to, for SMB, the domain or workgroup, then to the server written as //host, then
 * to the mount points that server serves. Each call to Enumerate or IsOnShare reads the mount list
 * afresh through mounts_. It drops mounts hidden by a later mount on the same point and turns the
 * rest into Share records with ShareOfMount. MountTable gives one shared browser over
 * path::Mounts.
 */
#include "platform/netbrowse.h"

#include <map>

#include "platform/cp1251.h"

namespace plat::netbrowse {

namespace {

// The family each network file system belongs to.
struct Family {
  // fstype is compared exactly with a mount's type; provider is the family name used in the tree.
  const char* fstype;
  const char* provider;
};
constexpr Family kFamilies[] = {
    {"cifs", "SMB"},      {"smb3", "SMB"},          {"smbfs", "SMB"},      {"nfs", "NFS"},
    {"nfs4", "NFS"},      {"afs", "AFS"},           {"9p", "9P"},          {"fuse.sshfs", "SSHFS"},
    {"ncpfs", "NCP"},     {"davfs", "WebDAV"},      {"fuse.davfs2", "WebDAV"}, {"ceph", "Ceph"},
    {"glusterfs", "GlusterFS"}, {"fuse.glusterfs", "GlusterFS"}, {"coda", "Coda"},
};

// SMB servers belong to a domain or workgroup; a mount that names none is in
// the workgroup every SMB host starts in.
constexpr const char* kDefaultWorkgroup = "WORKGROUP";

std::string ProviderOf(const std::string& fstype) {
  for (const Family& f : kFamilies)
    if (fstype == f.fstype) return f.provider;
  // A type missing from the table is its own provider, named by the type in upper case.
  return UpperCase(fstype);
}

bool IsSmb(const std::string& provider) { return provider == "SMB"; }

// The host part of a host text: without "user@" and without ":port"
// (a bracketed IPv6 address keeps its brackets).
std::string BareHost(std::string h) {
  // The last '@' counts. An unclosed bracket gives an empty host, which HostOfSource rejects.
  const size_t at = h.rfind('@');
  if (at != std::string::npos) h.erase(0, at + 1);
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    return close == std::string::npos ? std::string() : h.substr(0, close + 1);
  }
  const size_t colon = h.find(':');
  if (colon != std::string::npos) h.erase(colon);
  return h;
}

// The host a mount source names: "//host/share" (or with backslashes),
// "scheme://host/path", or "[user@]host:path"; empty when it names none.
std::string HostOfSource(std::string src) {
  std::string host;
  for (char& c : src)
    if (c == '\\') c = '/';
  const size_t scheme = src.find("://");
  // Backslashes are already turned into slashes, so "\\srv\share" matches here and gives srv.
  if (src.compare(0, 2, "//") == 0) {
    const size_t end = src.find('/', 2);
    host = src.substr(2, end == std::string::npos ? std::string::npos : end - 2);
  } else if (scheme != std::string::npos && src.find('/') > scheme) {
    const size_t start = scheme + 3;
    const size_t end = src.find('/', start);
    host = BareHost(src.substr(start, end == std::string::npos ? std::string::npos : end - start));
  } else {
    // host:path; a colon inside brackets is part of an IPv6 address.
    size_t colon = std::string::npos;
    bool bracket = false;
    for (size_t i = 0; i < src.size() && colon == std::string::npos; ++i) {
      if (src[i] == '[') bracket = true;
      else if (src[i] == ']') bracket = false;
      else if (src[i] == ':' && !bracket) colon = i;
    }
    // A local source such as /dev/sda1 has no colon before a slash, so it names no host.
    // "nas:/export" gives nas, and "[fe80::1]:/x" gives [fe80::1].
    if (colon == std::string::npos || src.substr(0, colon).find('/') != std::string::npos) return std::string();
    host = BareHost(src.substr(0, colon));
  }
  // A host with blanks, control bytes or a slash is refused, as is an empty one such as the one
  // "//" gives.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7F || c == '/') return std::string();
  return host;
}

std::string OptionValue(const std::string& options, const std::string& key) {
  size_t pos = 0;
  while (pos <= options.size()) {
    size_t end = options.find(',', pos);
    if (end == std::string::npos) end = options.size();
    // The length check keeps the match inside one option, and keys match case-sensitively. For
    // example, "rw,domain=CORP,vers=3" gives CORP.
    if (options.compare(pos, key.size() + 1, key + "=") == 0 && end >= pos + key.size() + 1)
      return options.substr(pos + key.size() + 1, end - pos - key.size() - 1);
    pos = end + 1;
  }
  return std::string();
}

void AddOnce(std::vector<std::string>& names, const std::string& name, bool no_case) {
  // Providers and mount points are compared exactly, domains and servers without regard to case.
  // The first spelling seen is kept.
  for (const std::string& n : names)
    if (no_case ? EqualNoCase(n, name) : n == name) return;
  names.push_back(name);
}

// The mounts that are visible on their points, in mount order.
std::vector<path::Mount> Visible(std::vector<path::Mount> all) {
  std::map<std::string, size_t> last;
  // Maps each point to the index of its last mount, which hides the earlier ones. Mounts at /mnt/a
  // with indexes 0 and 3 leave only index 3, in its place in mount order.
  for (size_t i = 0; i < all.size(); ++i) last[all[i].point] = i;
  std::vector<path::Mount> out;
  for (size_t i = 0; i < all.size(); ++i)
    if (last[all[i].point] == i) out.push_back(std::move(all[i]));
  return out;
}

std::vector<Share> Shares(const std::vector<path::Mount>& mounts) {
  std::vector<Share> out;
  // s is reused across mounts; ShareOfMount sets every field on success and clears domain for
  // other families.
  Share s;
  for (const path::Mount& m : mounts)
    if (ShareOfMount(m, s)) out.push_back(s);
  return out;
}

}  // namespace

bool ShareOfMount(const path::Mount& mount, Share& share) {
  if (!path::IsNetworkFsType(mount.fstype) || !path::IsAbsolute(mount.point)) return false;
  const std::string host = HostOfSource(mount.source);
  if (host.empty()) return false;
  share.provider = ProviderOf(mount.fstype);
  share.domain.clear();
  if (IsSmb(share.provider)) {
    share.domain = OptionValue(mount.options, "domain");
    // An SMB mount with no domain option, or an empty one, goes in the default workgroup.
    if (share.domain.empty()) share.domain = kDefaultWorkgroup;
  }
  share.server = "//" + host;
  share.point = mount.point;
  return true;
}

bool IsServerName(std::string_view name) {
  // "//srv" is a server name; "//srv/x" and "//" are not.
  return name.size() > 2 && name.compare(0, 2, "//") == 0 && name.find('/', 2) == std::string_view::npos;
}

bool MountListBrowser::Enumerate(const std::string& name, bool as_provider, std::vector<std::string>& names) {
  names.clear();
  const std::vector<Share> shares = Shares(Visible(mounts_()));
  bool known = false;
  if (name.empty()) {
    // An empty name lists the providers and returns true even when there are no shares.
    for (const Share& s : shares) AddOnce(names, s.provider, false);
    return true;
  }
  if (as_provider) {
    for (const Share& s : shares) {
      if (s.provider != name) continue;
      known = true;
      if (!s.domain.empty()) AddOnce(names, s.domain, true);
    }
    // True for any provider that has a share, even when none of its shares has a domain.
    return known;
  }
  if (IsServerName(name)) {
    for (const Share& s : shares)
      if (EqualNoCase(s.server, name)) AddOnce(names, s.point, false);
    // Lists the mount points that server serves; true only when there is at least one.
    return !names.empty();
  }
  for (const Share& s : shares) {
    // Any other name is a domain. For shares with no domain it is instead their provider, compared
    // exactly, so non-SMB servers sit directly under their provider.
    const bool member = s.domain.empty() ? s.provider == name : EqualNoCase(s.domain, name);
    if (!member) continue;
    known = true;
    AddOnce(names, s.server, true);
  }
  return known;
}

bool MountListBrowser::IsOnShare(const std::string& p) {
  if (!path::IsAbsolute(p)) return false;
  const std::string norm = path::Normalize(p);
  const std::vector<path::Mount> mounts = Visible(mounts_());
  const path::Mount* best = nullptr;
  for (const path::Mount& m : mounts)
    if (path::IsInside(norm, m.point) && (!best || m.point.size() > best->point.size())) best = &m;
  Share s;
  return best && ShareOfMount(*best, s);
}

Browser& MountTable() {
  // Built on the first call; each later use still reads the current mount list.
  static MountListBrowser table([] { return path::Mounts(); });
  return table;
}

}  // namespace plat::netbrowse

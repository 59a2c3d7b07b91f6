// Browsing the network places this machine can reach: the mounted network
// file systems, grouped in levels as a network neighbourhood shows them:
// providers (the file-system family: "SMB", "NFS", ...), their domains or
// workgroups, servers ("//host") and shares. A share is named by its mount
// point, the path that reaches it here. The levels come from the mount table
// alone: browsing never touches a server, so a slow or lost server cannot
// stall it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/path.h"

namespace plat::netbrowse {

// One mounted network file system as the levels place it.
struct Share {
  std::string provider;  // the file-system family
  std::string domain;    // SMB domain or workgroup; empty for families without one
  std::string server;    // "//" and the host
  std::string point;     // mount point
};

// The share a mount stands for; false for a mount that is no network file
// system or whose source names no host.
bool ShareOfMount(const path::Mount& mount, Share& share);

// True for a server's name: "//", a host, and no further "/".
bool IsServerName(std::string_view name);

class Browser {
 public:
  virtual ~Browser() = default;
  // The names one level below name, each once, in no particular order:
  //  - an empty name: the providers;
  //  - as_provider: the provider's domains or workgroups (none for a family
  //    that has none);
  //  - otherwise name is a remote name: a server answers its shares (their
  //    mount points), a domain its servers, and a provider its servers that
  //    belong to no domain.
  // False when the level cannot be listed now (a name that is no such place,
  // a server that cannot be reached); names is then empty.
  virtual bool Enumerate(const std::string& name, bool as_provider, std::vector<std::string>& names) = 0;
  // True when path lies on a share that can be reached now.
  virtual bool IsOnShare(const std::string& path) = 0;
};

// The levels over a list of mounts, read again for every question (a share
// mounted or unmounted meanwhile shows at once). Only the mount that is
// visible on its point counts (a later mount on the same point hides an
// earlier one).
class MountListBrowser : public Browser {
 public:
  using MountSource = std::function<std::vector<path::Mount>()>;
  explicit MountListBrowser(MountSource mounts) : mounts_(std::move(mounts)) {}
  bool Enumerate(const std::string& name, bool as_provider, std::vector<std::string>& names) override;
  bool IsOnShare(const std::string& path) override;

 private:
  MountSource mounts_;
};

// This machine's mount table.
Browser& MountTable();

}  // namespace plat::netbrowse

// The network levels over given mount tables: which mounts are shares, how
// they group into providers, domains or workgroups and servers, and which
// paths lie on a reachable share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/netbrowse.h"

namespace nb = plat::netbrowse;
using plat::path::Mount;

namespace {

Mount M(const char* source, const char* point, const char* fstype, const char* options = "rw") {
  Mount m;
  m.source = source;
  m.point = point;
  m.fstype = fstype;
  m.options = options;
  m.network = plat::path::IsNetworkFsType(fstype);
  return m;
}

// A machine with SMB shares in a domain and in the default workgroup, NFS
// exports, an sshfs and a WebDAV mount, mounts without a host, a share
// hidden by a later mount on its point, and a local disk mounted inside a
// share.
std::vector<Mount> Table() {
  return {
      M("/dev/sda1", "/", "ext4"),
      M("//FileSrv/docs", "/mnt/docs", "cifs", "rw,vers=3.0,cache=strict,domain=CORP,uid=1000"),
      M("//filesrv/pub", "/mnt/pub", "cifs", "rw,vers=3.0,uid=1000"),
      M("\\\\other\\share", "/mnt/other", "smb3", "rw,domain=corp"),
      M("nas.local:/export/home", "/home/nfs", "nfs4", "rw,vers=4.2,addr=10.0.0.5"),
      M("[fe80::1]:/srv", "/mnt/v6", "nfs", "rw"),
      M("user@box:/data", "/mnt/box", "fuse.sshfs", "rw"),
      M("https://dav.example.org:8443/remote.php/webdav", "/mnt/dav", "davfs", "rw"),
      M("hostshare", "/mnt/9p", "9p", "rw"),
      M("//old/x", "/mnt/stack", "cifs", "rw"),
      M("/dev/sdb1", "/mnt/stack", "ext4"),
      M("/dev/sdc1", "/mnt/docs/local", "ext4"),
  };
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(NetBrowse, LevelsGroupTheMountedNetworkFileSystems) {
  nb::MountListBrowser browser(Table);
  struct Case {
    const char* name;
    bool as_provider;
    bool ok;
    std::vector<std::string> names;
  } cases[] = {
      {"", true, true, {"NFS", "SMB", "SSHFS", "WebDAV"}},
      {"", false, true, {"NFS", "SMB", "SSHFS", "WebDAV"}},
      // SMB shares without a domain are in the default workgroup; domains
      // compare without regard to case and keep the first spelling.
      {"SMB", true, true, {"CORP", "WORKGROUP"}},
      {"CORP", false, true, {"//FileSrv", "//other"}},
      {"corp", false, true, {"//FileSrv", "//other"}},
      {"WORKGROUP", false, true, {"//filesrv"}},
      // Families without domains: the provider answers nothing as provider
      // and its servers as a remote name.
      {"NFS", true, true, {}},
      {"NFS", false, true, {"//[fe80::1]", "//nas.local"}},
      {"SSHFS", false, true, {"//box"}},
      {"WebDAV", false, true, {"//dav.example.org"}},
      // A server's shares are their mount points, whatever the provider.
      {"//FILESRV", false, true, {"/mnt/docs", "/mnt/pub"}},
      {"//nas.local", false, true, {"/home/nfs"}},
      // Hidden and host-less mounts are no shares; unknown names fail.
      {"//old", false, false, {}},
      {"//hostshare", false, false, {}},
      {"9P", true, false, {}},
      {"Nowhere", true, false, {}},
      {"Nowhere", false, false, {}},
      {"SMB", false, false, {}},  // every SMB share belongs to a domain
      {"//FileSrv/docs", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.as_provider ? " as provider" : " as remote name"));
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(browser.Enumerate(c.name, c.as_provider, names), c.ok);
    EXPECT_EQ(Sorted(names), c.names);
  }
}

TEST(NetBrowse, OnlyPathsOnAVisibleShareAreOnShares) {
  nb::MountListBrowser browser(Table);
  struct Case {
    const char* path;
    bool on_share;
  } cases[] = {
      {"/mnt/docs", true},         {"/mnt/docs/a/b", true},     {"/home/nfs/x/", true},
      {"/mnt/docs/local/a", false},  // a local disk inside a share
      {"/mnt/docs/../etc", false},   {"/mnt/stack/x", false},   {"/mnt/9p/x", false},
      {"/mnt/docsX", false},         {"/", false},              {"mnt/docs", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(browser.IsOnShare(c.path), c.on_share) << c.path;
}

TEST(NetBrowse, SharesFollowTheMountTableAsItChanges) {
  std::vector<Mount> mounts = {M("//srv/a", "/mnt/a", "cifs")};
  nb::MountListBrowser browser([&] { return mounts; });
  std::vector<std::string> names;
  EXPECT_TRUE(browser.Enumerate("//srv", false, names));
  EXPECT_TRUE(browser.IsOnShare("/mnt/a/x"));
  mounts.clear();  // unmounted: the server and its place are gone
  EXPECT_FALSE(browser.Enumerate("//srv", false, names));
  EXPECT_FALSE(browser.IsOnShare("/mnt/a/x"));
}

TEST(NetBrowse, ServerNames) {
  for (const char* yes : {"//a", "//host.example", "//[fe80::1]"}) EXPECT_TRUE(nb::IsServerName(yes)) << yes;
  for (const char* no : {"", "/", "//", "/a", "//a/b", "a//b", "\\\\a"}) EXPECT_FALSE(nb::IsServerName(no)) << no;
}

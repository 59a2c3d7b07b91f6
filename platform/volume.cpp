/*
 * Describes the file system under an absolute path. QueryVolume climbs to the nearest existing
 * folder and resolves its real path. It picks the holding mount from the mount table through
 * HoldingMount, asks sysfs whether the device is removable and statvfs for sizes. A field that
 * cannot be learned keeps its default, so callers check found and sizes_known.
 */
#include "platform/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace plat::volume {

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::string data;
  if (fileio::ReadFile(path, data, 4096) != fileio::IoStatus::Ok) return std::string();
  return data;
}

// The kernel's removable flag of the block device that holds the file
// system (the whole disk's flag for a partition). A file system without a
// block device (tmpfs, network, subvolumes) is not removable.
bool IsRemovableDevice(dev_t device) {
  // The link names the device's sysfs folder. Without a block device the link is missing, realpath
  // fails and the answer is false.
  const std::string link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char resolved[PATH_MAX];
  if (!realpath(link.c_str(), resolved)) return false;
  std::string dir = resolved;
  // A partition's folder holds a "partition" file; the removable flag sits on its parent, the
  // whole disk.
  if (fileio::FileExists(dir + "/partition")) dir = path::Parent(dir);
  const std::string flag = ReadSmallFile(dir + "/removable");
  return !flag.empty() && flag[0] == '1';
}

}  // namespace

int HoldingMount(std::string_view p, const std::vector<std::string>& points) {
  int best = -1;
  size_t best_len = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const std::string& m = points[i];
    if (m.empty() || !path::IsInside(p, m)) continue;
    const size_t len = path::StripTrailingSep(m).size();
    // With ">=", the later of equal lengths wins: for points "/", "/home", "/home" and path
    // "/home/a" the answer is 2.
    if (best < 0 || len >= best_len) {
      best = static_cast<int>(i);
      best_len = len;
    }
  }
  return best;
}

VolumeInfo QueryVolume(const std::string& p) {
  VolumeInfo info;
  info.mount_point = "/";
  // A relative path answers found false and mount point "/".
  if (!path::IsAbsolute(p)) return info;
  // The nearest folder that exists: a new index folder is made below it.
  std::string dir = path::Normalize(p);
  struct stat st;
  while (!(plat::seam::Stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    // Even the root is not a folder: the answer stays not found.
    if (path::IsRoot(dir)) return info;
    dir = path::Parent(dir);
  }
  info.found = true;
  info.existing = dir;
  char resolved[PATH_MAX];
  // Resolving links lets a linked folder match the mount that really holds it; a failed realpath
  // falls back to the lexical path.
  const std::string real = realpath(dir.c_str(), resolved) ? std::string(resolved) : dir;

  const std::vector<path::Mount> mounts = path::MountTable();
  std::vector<std::string> points;
  points.reserve(mounts.size());
  for (const path::Mount& m : mounts) points.push_back(m.point);
  const int i = HoldingMount(real, points);
  if (i >= 0) {
    info.mount_point = mounts[static_cast<size_t>(i)].point;
    info.fstype = mounts[static_cast<size_t>(i)].fstype;
    info.network = path::IsNetworkFsType(info.fstype);
  }
  // st comes from the last Stat in the loop, that of the existing folder.
  info.removable = IsRemovableDevice(st.st_dev);

  struct statvfs vfs;
  if (statvfs(dir.c_str(), &vfs) == 0) {
    info.sizes_known = true;
    // f_bavail counts the blocks an unprivileged user may take; times f_frsize it gives bytes,
    // computed in 64 bits.
    info.free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    info.total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  }
  return info;
}

}  // namespace plat::volume

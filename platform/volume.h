// The file system that holds a folder: its mount point, whether it is a
// network file system or lies on a removable device, and its free and total
// bytes. A folder that does not exist yet is answered for the nearest folder
// above it that exists (where it would be created).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::volume {

struct VolumeInfo {
  bool found = false;       // an existing folder above the path was found
  std::string existing;     // that folder
  std::string mount_point;  // the mount point of its file system ("/" when unknown)
  std::string fstype;
  bool network = false;
  bool removable = false;
  bool sizes_known = false;  // statvfs answered
  uint64_t free = 0;         // bytes the user may write
  uint64_t total = 0;
};

// The volume of an absolute path (not resolved through the shell; symbolic
// links are followed as the kernel follows them).
VolumeInfo QueryVolume(const std::string& path);

// The index of the mount point among points (in mount order) that holds
// path: the longest one that is path or lies above it, the later one of equal
// points (a mount over another hides it); -1 when none does. Lexical.
int HoldingMount(std::string_view path, const std::vector<std::string>& points);

}  // namespace plat::volume

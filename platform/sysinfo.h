// What the system-information report says about the machine: the operating
// system's name (os-release) and kernel version, and where a program named
// on the PATH lives.
#pragma once

#include <string>
#include <string_view>

namespace plat::sysinfo {

struct OsVersion {
  std::string name;     // PRETTY_NAME of os-release, UTF-8; empty when unknown
  std::string version;  // kernel major.minor ("6.1")
  std::string build;    // kernel patch level ("0")
  std::string release;  // the kernel's full release ("6.1.0-18-amd64")
};

// The running system: /etc/os-release (else /usr/lib/os-release) and uname.
OsVersion CurrentOsVersion();
// PRETTY_NAME of an os-release text, its quotes and escapes undone; empty
// when missing.
std::string PrettyName(std::string_view os_release);
// Major.minor and patch of a kernel release ("6.1.0-18-amd64": "6.1", "0");
// missing numbers are "0".
void SplitKernelRelease(std::string_view release, std::string& version, std::string& build);

// A program name as the desktop gives it: a path stays as it is; a bare name
// is looked for in the PATH folders (the first executable regular file);
// empty when none is found.
std::string FindProgram(const std::string& name);

}  // namespace plat::sysinfo

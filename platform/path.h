// Every path rule of the system: POSIX paths, "/" separator, case-sensitive.
// Paths are opaque bytes as the OS gave them (UTF-8 on Linux); nothing here
// converts them. A "drive" is a mounted file system; a network place is a
// mounted network file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::path {

constexpr char kSep = '/';

bool IsAbsolute(std::string_view p);
// "a" + "b" -> "a/b"; an absolute second part replaces the first.
std::string Join(std::string_view a, std::string_view b);
// Without trailing separators; "/" stays "/".
std::string StripTrailingSep(std::string_view p);
std::string WithTrailingSep(std::string_view p);
// "/a/b/c.txt" -> "/a/b"; "/a" -> "/"; "a" -> "".
std::string Parent(std::string_view p);
// Last component: "/a/b/c.txt" -> "c.txt"; "/" -> "".
std::string FileName(std::string_view p);
// Extension of the last component with its dot (".txt"), empty when none;
// a leading dot of a hidden file is not an extension.
std::string Extension(std::string_view p);
// Last component without its extension.
std::string BaseName(std::string_view p);
std::string ChangeExtension(std::string_view p, std::string_view ext);
// Non-empty components.
std::vector<std::string> Split(std::string_view p);
// Lexical clean-up: collapses "//", removes "." and resolves ".." (never
// above the root of an absolute path).
std::string Normalize(std::string_view p);
// True when child is parent or lies below it (lexically, after Normalize).
bool IsInside(std::string_view child, std::string_view parent);
bool IsRoot(std::string_view p);
// A single component that may name a file: not empty, not "." or "..", no
// "/" and no NUL.
bool IsPlainName(std::string_view name);
// Turns any text into a safe single file-name component (for names taken from
// documents: attachments, mailbox folders). Never empty, never "." or "..";
// at most 200 bytes, cut at a character's start (UTF-8 stays whole).
std::string CleanFileName(std::string_view name, std::string_view fallback = "file");

// Folders of this process and user.
std::string ExecutablePath();
// The installation folder: FERNWHISTLE_PROGRAM_DIR when set, else the folder
// of the running program.
std::string ProgramDir();
std::string PluginDir();  // ProgramDir()/plugins
std::string HomeDir();
std::string ConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::string DataHome();    // $XDG_DATA_HOME or ~/.local/share
std::string StateHome();   // $XDG_STATE_HOME or ~/.local/state
// The program's own state folder, StateHome()/fernwhistle: logs and
// diagnostic lists that would otherwise lie beside the program, whose folder
// may be read-only. Created (mode 0700) when missing.
std::string StateDir();
// The same folder's path, nothing made (for a reader or a removal).
std::string StateDirPath();
// The private per-user temporary folder (mode 0700, owned by this user),
// created on first use.
std::string PrivateTempDir();
// The user's runtime folder: $XDG_RUNTIME_DIR when it is a folder of this
// user closed to others, else PrivateTempDir().
std::string RuntimeDir();
// XDG user folder ("DOCUMENTS", "DESKTOP", ...) from user-dirs.dirs. Unset,
// the usual folder of the home folder ("Documents", "Desktop", ...) when it
// exists; empty when it does not, and when the settings set it to the home
// folder itself (switched off): never the whole home folder.
std::string UserDir(std::string_view which);

struct Mount {
  std::string source;  // device or remote name
  std::string point;   // mount point
  std::string fstype;
  std::string options;  // the file system's own options ("rw,vers=3.0,domain=X,...")
  bool network = false;
  uint64_t device = 0;  // the st_dev of its files (major:minor)
};
// Every mounted file system, in the order of /proc/self/mountinfo, names
// unescaped.
std::vector<Mount> MountTable();
// Mounted file systems that hold user files (pseudo file systems left out).
std::vector<Mount> Mounts();
bool IsNetworkFsType(std::string_view fstype);
// True when dev (a stat's st_dev) is that of a mounted file system on a local
// disk or in memory (ext4, xfs, btrfs, tmpfs, ...), whose calls cannot hang
// on a lost server or a user-space driver; false for network and FUSE file
// systems and for a device the mount table does not name. The table is read
// again when it is older than a second.
bool IsLocalDevice(uint64_t dev);

}  // namespace plat::path

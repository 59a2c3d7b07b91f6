/*
 * Splits, joins and cleans "/"-separated paths as plain strings, finds the per-user folders from
 * environment variables, the password entry and the user-dirs file, and parses the mount table
 * from /proc/self/mountinfo. The string helpers build on each other: Join and Parent rest on
 * StripTrailingSep, Extension and BaseName on FileName, and Normalize and IsInside on Split.
 * StateDir and PrivateTempDir also create the folder they name, and PrivateTempDir caches its
 * answer under a mutex. MountTable parses mountinfo; Mounts filters its list, and IsLocalDevice
 * keeps a one-second copy of it under its own mutex.
 */
#include "platform/path.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/fileio.h"
#include "platform/seam.h"

namespace plat::path {

bool IsAbsolute(std::string_view p) { return !p.empty() && p[0] == kSep; }

// The loop stops at one byte, so "///" becomes "/" while an empty input stays empty.
std::string StripTrailingSep(std::string_view p) {
  size_t n = p.size();
  while (n > 1 && p[n - 1] == kSep) --n;
  return std::string(p.substr(0, n));
}

std::string WithTrailingSep(std::string_view p) {
  std::string r(p);
  // An empty path becomes "/".
  if (r.empty() || r.back() != kSep) r.push_back(kSep);
  return r;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() || IsAbsolute(b)) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string r = StripTrailingSep(a);
  // After stripping, only "/" still ends in a separator, so this check avoids a doubled one:
  // Join("/", "y") gives "/y" and Join("/x//", "y") gives "/x/y".
  if (r.back() != kSep) r.push_back(kSep);
  size_t i = 0;
  while (i < b.size() && b[i] == kSep) ++i;
  r.append(b.substr(i));
  return r;
}

std::string Parent(std::string_view p) {
  std::string s = StripTrailingSep(p);
  const size_t k = s.rfind(kSep);
  if (k == std::string::npos) return std::string();
  // The only separator is at the front: "/a" gives "/", while "/" itself has no parent and gives
  // "".
  if (k == 0) return s.size() > 1 ? std::string(1, kSep) : std::string();
  size_t e = k;
  while (e > 1 && s[e - 1] == kSep) --e;
  return s.substr(0, e);
}

std::string FileName(std::string_view p) {
  std::string s = StripTrailingSep(p);
  if (s == "/") return std::string();
  const size_t k = s.rfind(kSep);
  return k == std::string::npos ? s : s.substr(k + 1);
}

std::string Extension(std::string_view p) {
  const std::string n = FileName(p);
  const size_t k = n.rfind('.');
  // k == 0 covers a hidden file, so ".bashrc" has no extension; only the last dot counts, so
  // "a.tar.gz" gives ".gz".
  if (k == std::string::npos || k == 0) return std::string();
  return n.substr(k);
}

std::string BaseName(std::string_view p) {
  const std::string n = FileName(p);
  const size_t k = n.rfind('.');
  if (k == std::string::npos || k == 0) return n;
  return n.substr(0, k);
}

std::string ChangeExtension(std::string_view p, std::string_view ext) {
  const std::string e = Extension(p);
  // The stripped path is cut because Extension measured the stripped last component: "/a/b.txt/"
  // with ".md" gives "/a/b.md". Without an extension, ext is simply appended.
  std::string s = StripTrailingSep(p);
  s.resize(s.size() - e.size());
  s.append(ext);
  return s;
}

std::vector<std::string> Split(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == kSep) ++i;
    size_t j = i;
    while (j < p.size() && p[j] != kSep) ++j;
    // Runs of separators yield no empty components: "/a//b/" gives {"a", "b"}.
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string Normalize(std::string_view p) {
  const bool abs = IsAbsolute(p);
  std::vector<std::string> parts;
  for (auto& c : Split(p)) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." removes a real component. With nothing to remove, it stays in a relative path and is
      // dropped at the root of an absolute one: "../a/../../b" gives "../../b", and "/../a" gives
      // "/a".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!abs) parts.push_back(c);
      continue;
    }
    parts.push_back(c);
  }
  std::string r = abs ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r.push_back(kSep);
    r += parts[i];
  }
  // When everything cancels out, "a/.." gives "." and "/.." gives "/".
  if (r.empty()) r = abs ? "/" : ".";
  return r;
}

bool IsInside(std::string_view child, std::string_view parent) {
  const std::string c = Normalize(child), p = Normalize(parent);
  if (c == p) return true;
  // Any absolute child lies under the root; the general prefix test below would wrongly demand a
  // second "/" here.
  if (p == "/") return IsAbsolute(c);
  // Requiring a separator right after the prefix keeps "/ab" from counting as inside "/a".
  return c.size() > p.size() && c.compare(0, p.size(), p) == 0 && c[p.size()] == kSep;
}

bool IsRoot(std::string_view p) { return !p.empty() && StripTrailingSep(p) == "/"; }

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == kSep || c == '\0') return false;
  return true;
}

std::string CleanFileName(std::string_view name, std::string_view fallback) {
  std::string r;
  r.reserve(name.size());
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      r.push_back('_');
    else
      r.push_back(c);
  }
  // No leading dots or blanks (hidden files, "..") and no trailing blanks or dots.
  size_t b = 0;
  while (b < r.size() && (r[b] == '.' || r[b] == ' ')) ++b;
  size_t e = r.size();
  while (e > b && (r[e - 1] == ' ' || r[e - 1] == '.')) --e;
  r = r.substr(b, e - b);
  // A name over 200 bytes keeps an extension shorter than 20 bytes and shortens its stem to make
  // room; a longer extension is cut away along with the rest. For example, a 300-byte name ending
  // in ".pdf" keeps at most 196 bytes of stem and then ".pdf".
  if (r.size() > 200) {
    // Cut at a character's start: a UTF-8 name stays UTF-8.
    const std::string ext = Extension(r);
    size_t cut = 200 - (ext.size() < 20 ? ext.size() : 0);
    while (cut > 0 && (static_cast<unsigned char>(r[cut]) & 0xC0) == 0x80) --cut;
    r = r.substr(0, cut) + (ext.size() < 20 ? ext : "");
  }
  // Trimming can empty names such as "..." or "  "; an empty fallback then gives "file".
  if (r.empty()) r = std::string(fallback.empty() ? "file" : fallback);
  return r;
}

std::string ExecutablePath() {
  // Read once per process: the program's file stays where it was started.
  static const std::string path = [] {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the byte count. On failure
    // the path is empty, and so is ProgramDir's Parent of it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n <= 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }();
  return path;
}

std::string ProgramDir() {
  // An empty value counts as unset; trailing separators are stripped so later Joins stay clean.
  if (const char* e = std::getenv("FERNWHISTLE_PROGRAM_DIR"); e && *e) return StripTrailingSep(e);
  return Parent(ExecutablePath());
}

std::string PluginDir() { return Join(ProgramDir(), "plugins"); }

std::string HomeDir() {
  // The order is $HOME, then the password entry of the real user id, then "/" as the last resort.
  if (const char* h = std::getenv("HOME"); h && *h) return StripTrailingSep(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ConfigHome() {
  // A relative value of the variable is ignored and the home-based default is used; DataHome and
  // StateHome follow the same rule.
  if (const char* e = std::getenv("XDG_CONFIG_HOME"); e && IsAbsolute(e)) return StripTrailingSep(e);
  return Join(HomeDir(), ".config");
}

std::string DataHome() {
  if (const char* e = std::getenv("XDG_DATA_HOME"); e && IsAbsolute(e)) return StripTrailingSep(e);
  return Join(HomeDir(), ".local/share");
}

std::string StateHome() {
  if (const char* e = std::getenv("XDG_STATE_HOME"); e && IsAbsolute(e)) return StripTrailingSep(e);
  return Join(HomeDir(), ".local/state");
}

std::string StateDirPath() { return Join(StateHome(), "fernwhistle"); }

std::string StateDir() {
  const std::string dir = StateDirPath();
  // The folder itself first: where it exists (or only it was missing) one
  // call does. Else each missing level is made in turn; what exists already
  // is left as it is.
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return dir;
  // at is rebuilt from the root one component at a time, for example "/home", then "/home/u" and
  // so on. The first failure other than EEXIST stops the loop, and dir is returned either way, so
  // a caller gets the path whether or not it now exists.
  std::string at;
  for (const std::string& part : Split(dir)) {
    at += kSep + part;
    if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) break;
  }
  return dir;
}

namespace {
bool PrivateDirOk(const std::string& d) {
  struct stat st;
  // A folder passes only when its status shows a directory owned by the real user id with no
  // permission bit for group or others (mode & 077 == 0).
  if (plat::seam::Lstat(d.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string MakePrivateTemp() {
  std::vector<std::string> bases;
  // The bases are tried in order: $XDG_RUNTIME_DIR, then $TMPDIR, then "/tmp", each given a
  // sub-folder named after the numeric user id.
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && IsAbsolute(r)) bases.push_back(r);
  if (const char* t = std::getenv("TMPDIR"); t && IsAbsolute(t)) bases.push_back(t);
  bases.push_back("/tmp");
  for (const auto& b : bases) {
    const std::string d = Join(b, "fernwhistle-" + std::to_string(getuid()));
    // An existing folder makes mkdir fail with EEXIST. That folder is still accepted, but only
    // when PrivateDirOk approves it; otherwise the next base is tried.
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) continue;
    if (PrivateDirOk(d)) return d;
  }
  // Someone else holds the usual name: a unique private folder instead.
  std::string tmpl = "/tmp/fernwhistle-XXXXXX";
  // mkdtemp replaces the X's in place and creates the folder with mode 0700. If that fails too,
  // ~/.cache is answered without being checked or created.
  if (mkdtemp(tmpl.data())) return tmpl;
  return Join(HomeDir(), ".cache");
}
}  // namespace

std::string PrivateTempDir() {
  // The mutex covers both the check and the creation, so threads asking at the same time neither
  // build two folders nor read the cached string while it is being written.
  static std::mutex mu;
  static std::string cached;
  std::lock_guard<std::mutex> lock(mu);
  // Re-checked each time: tests move HOME and TMPDIR, and the folder may be
  // cleaned away while the program runs.
  if (cached.empty() || !PrivateDirOk(cached)) cached = MakePrivateTemp();
  return cached;
}

std::string RuntimeDir() {
  // The variable must name an absolute folder that passes PrivateDirOk; anything else falls back
  // to the private temporary folder.
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && IsAbsolute(r) && PrivateDirOk(StripTrailingSep(r)))
    return StripTrailingSep(r);
  return PrivateTempDir();
}

namespace {
// The folder a desktop makes for an XDG user folder its settings leave unset.
const char* DefaultUserDirName(std::string_view which) {
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"DESKTOP", "Desktop"},   {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"}, {"MUSIC", "Music"},
      {"PICTURES", "Pictures"}, {"VIDEOS", "Videos"},       {"TEMPLATES", "Templates"}, {"PUBLICSHARE", "Public"}};
  for (const auto& [key, name] : kDefaults)
    if (which == key) return name;
  return nullptr;
}
}  // namespace

std::string UserDir(std::string_view which) {
  const std::string home = StripTrailingSep(HomeDir());
  std::ifstream in(Join(ConfigHome(), "user-dirs.dirs"));
  // For "DOCUMENTS" the key is "XDG_DOCUMENTS_DIR=". A line must begin with it exactly, so
  // indented or commented lines never match, and a missing file gives no lines at all.
  const std::string key = "XDG_" + std::string(which) + "_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // "$HOME/Documents" becomes the home folder followed by "/Documents"; any other variable is
    // left as it stands.
    if (v.compare(0, 5, "$HOME") == 0) v = home + v.substr(5);
    // A value that is still not absolute is skipped, and the search goes on to later lines.
    if (!IsAbsolute(v)) continue;
    v = StripTrailingSep(v);
    // The home folder itself is how the settings switch a user folder off.
    return v == home ? std::string() : v;
  }
  // Unset: the usual folder of that name in the home folder, when it exists.
  const char* name = DefaultUserDirName(which);
  // An unknown name has no default folder and gives "".
  if (!name) return std::string();
  const std::string folder = Join(home, name);
  return fileio::DirExists(folder) ? folder : std::string();
}

bool IsNetworkFsType(std::string_view t) {
  static const char* const kNet[] = {"cifs", "smb3", "smbfs", "nfs", "nfs4", "afs", "9p", "fuse.sshfs", "ncpfs",
                                     "davfs", "fuse.davfs2", "ceph", "glusterfs", "fuse.glusterfs", "coda"};
  for (const char* n : kNet)
    if (t == n) return true;
  return false;
}

namespace {
// mountinfo escapes blanks and backslashes as \ooo.
std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // i + 3 < size guarantees that three bytes follow the backslash. "\040" becomes a blank (octal
    // 40 is 32), and a backslash without three octal digits after it is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        r.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    r.push_back(s[i]);
  }
  return r;
}
bool IsPseudoFs(const std::string& t) {
  static const char* const kPseudo[] = {"proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "cgroup", "cgroup2",
                                        "securityfs", "pstore", "bpf", "debugfs", "tracefs", "mqueue", "hugetlbfs",
                                        "configfs", "fusectl", "autofs", "binfmt_misc", "rpc_pipefs", "nsfs",
                                        "efivarfs", "ramfs", "overlay", "squashfs", "fuse.gvfsd-fuse", "fuse.portal"};
  for (const char* n : kPseudo)
    if (t == n) return true;
  return false;
}
}  // namespace

std::vector<Mount> MountTable() {
  std::vector<Mount> out;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root point options [optional...] - fstype source superopts
    std::istringstream ls(line);
    std::string id, parent, dev, root, point, opts, tok;
    // A line with fewer than six leading fields is skipped.
    if (!(ls >> id >> parent >> dev >> root >> point >> opts)) continue;
    // The number of optional fields varies, so tokens are consumed up to the lone "-" that ends
    // them; fstype and source come after it.
    while (ls >> tok && tok != "-") {
    }
    std::string fstype, source, superopts;
    if (!(ls >> fstype >> source)) continue;
    // The super options may be absent, and options is then empty.
    ls >> superopts;
    Mount m;
    m.point = Unescape(point);
    m.source = Unescape(source);
    m.fstype = fstype;
    m.options = Unescape(superopts);
    m.network = IsNetworkFsType(fstype);
    unsigned major = 0, minor = 0;
    // makedev packs major and minor the way stat reports st_dev, so device can be compared
    // directly with a file's st_dev; a malformed field leaves it 0.
    if (std::sscanf(dev.c_str(), "%u:%u", &major, &minor) == 2) m.device = makedev(major, minor);
    out.push_back(std::move(m));
  }
  return out;
}

bool IsLocalDevice(uint64_t dev) {
  // File systems kept on a local disk or in memory; anything else (network,
  // FUSE, unknown) is not taken for local.
  static const char* const kLocal[] = {"ext2",  "ext3",  "ext4",    "xfs",     "btrfs",    "tmpfs", "ramfs", "f2fs",
                                       "jfs",   "reiserfs", "bcachefs", "zfs",  "nilfs2",   "vfat",  "msdos", "exfat",
                                       "ntfs3", "hfsplus", "overlay", "squashfs", "erofs", "iso9660", "udf"};
  static std::mutex mu;
  static std::vector<std::pair<uint64_t, bool>> table;  // device, local
  static std::chrono::steady_clock::time_point read_at;
  std::lock_guard<std::mutex> lock(mu);
  const auto now = std::chrono::steady_clock::now();
  // The table is reread when empty or older than one second, so an empty mount table is read again
  // on every call.
  if (table.empty() || now - read_at > std::chrono::seconds(1)) {
    table.clear();
    for (const Mount& m : MountTable()) {
      bool local = false;
      // Only an exact type name counts, so any FUSE type ("fuse.*") is never local.
      for (const char* t : kLocal) local = local || m.fstype == t;
      table.emplace_back(m.device, local);
    }
    read_at = now;
  }
  // A device mounted twice (a bind mount) is one file system, of one type.
  for (const auto& [device, local] : table)
    if (device == dev) return local;
  // A device that no mount names counts as not local.
  return false;
}

std::vector<Mount> Mounts() {
  std::vector<Mount> out;
  for (Mount& m : MountTable()) {
    if (IsPseudoFs(m.fstype)) continue;
    // These are byte prefixes, so any point beginning with these letters is dropped as well, such
    // as "/devel" or "/system".
    if (m.point.compare(0, 5, "/proc") == 0 || m.point.compare(0, 4, "/sys") == 0 || m.point.compare(0, 4, "/dev") == 0 ||
        m.point.compare(0, 4, "/run") == 0)
      continue;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace plat::path

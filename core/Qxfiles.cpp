/*
 * File and system helpers. Folders are walked through descriptors, either to sum the sizes of
 * entries that match a mask or to delete them. Folders are listed by kind, names are matched
 * against masks, long paths are fitted into labels, and environment references are expanded.
 * Default applications, special folders, in-process server files and shortcut targets are looked
 * up. Names on disk are UTF-8; they are converted to cp1251 before they are matched, upper-cased
 * or sorted.
 */
#include "core/Qxfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace {

// Deeper trees than this are not walked (and not deleted).
constexpr int kMaxDepth = 200;

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Names in an open folder, "." and ".." left out.
std::vector<std::string> ReadNames(int dirfd) {
  std::vector<std::string> names;
  // fdopendir takes the descriptor it is given and closedir closes it, so a duplicate is used,
  // which leaves dirfd open for the caller's later *at calls.
  const int fd = dup(dirfd);
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return names;
  }
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// Glob matching without regard to case: "*" any run, "?" one character.
bool Glob(std::string_view name, std::string_view mask) {
  // Remembers the last '*'; on a mismatch that star takes one more character and matching resumes
  // after it. For example, with name "ab.txt" and mask "*.TXT", the star grows until the '.' of
  // the name meets the '.' of the mask.
  size_t n = 0, m = 0, star_m = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || plat::UpperChar(static_cast<unsigned char>(mask[m])) ==
                                                  plat::UpperChar(static_cast<unsigned char>(name[n])))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star_m = m++;
      star_n = n;
    } else if (star_m != std::string_view::npos) {
      m = star_m + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The folder-search rule for a mask: "*" and "*.*" take every name, and a
// mask that ends in ".*" also takes names without an extension.
bool FindMatch(std::string_view name, std::string_view mask) {
  if (mask.empty() || mask == "*" || mask == "*.*") return true;
  // For example, "readme" fails "readme.*" through Glob, but it has no dot, so it is tried against
  // "readme".
  if (Glob(name, mask)) return true;
  return mask.size() > 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos &&
         Glob(name, mask.substr(0, mask.size() - 2));
}

// Answers -1 when a delete fails, the summed size of the regular files when kPfSize is set, and 1
// otherwise; depth is 0 for the folder that ProcessFiles opened.
int64_t Walk(int dirfd, std::string_view mask, int flags, int depth) {
  const bool del = flags & kPfDelete, sum = flags & kPfSize;
  int64_t total = 0;
  for (const std::string& name : ReadNames(dirfd)) {
    // The mask applies to folders too, so a folder whose name fails the mask is neither entered
    // nor deleted; names that start with '.' are always skipped.
    if (name[0] == '.' || !FindMatch(plat::Utf8ToCp1251(name), mask)) continue;
    struct stat st;
    if (plat::seam::FstatAt(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished in the meantime (ENOENT) is skipped, even while deleting.
      if (del && errno != ENOENT) return -1;
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      total += st.st_size;
      if (del && unlinkat(dirfd, name.c_str(), 0) != 0) return -1;
    } else if (S_ISDIR(st.st_mode)) {
      if (!(flags & kPfRecurse)) continue;
      // Folders are entered down to depth kMaxDepth - 1 (199); a deeper one is skipped, or, while
      // deleting, it ends the whole walk with -1.
      if (depth + 1 >= kMaxDepth) {
        if (del) return -1;
        continue;
      }
      // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
      Fd sub(openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st2;
      // The device and inode are compared with the lstat result, so that the folder opened is the
      // one that was examined.
      if (sub.get() < 0 || plat::seam::Fstat(sub.get(), &st2) != 0 || st2.st_dev != st.st_dev ||
          st2.st_ino != st.st_ino) {
        if (del) return -1;
        continue;
      }
      const int64_t r = Walk(sub.get(), mask, flags, depth + 1);
      if (r == -1) return -1;
      if (sum) total += r;
      // AT_REMOVEDIR needs an empty folder. Entries that the mask or the dot rule left inside make
      // this fail, and the whole call then answers -1.
      if (del && unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0) return -1;
    } else if (del) {
      // A link, FIFO, socket or device: the entry goes, nothing it points to.
      if (unlinkat(dirfd, name.c_str(), 0) != 0) return -1;
    }
  }
  return sum ? total : 1;
}

std::string Cp1251Upper(std::string_view s) { return plat::UpperCase(plat::Utf8ToCp1251(s)); }

}  // namespace

// A failure to remove the file is ignored.
void DeleteAppLog() { unlink(plat::path::Join(plat::path::StateDir(), AppName + ".log").c_str()); }

std::string QuoteIfSpaced(std::string_view text) {
  // Only the space character causes quoting.
  if (text.find(' ') == std::string_view::npos) return std::string(text);
  return "\"" + std::string(text) + "\"";
}

int TextToIntOrMinusOne(std::string_view text) { return StrToIntDef(text, -1); }

std::string GetTempFolder() {
  const std::string t = plat::path::PrivateTempDir();
  // Empty when there is no private temporary folder; otherwise it ends with a separator.
  return t.empty() ? t : plat::path::WithTrailingSep(t);
}

int64_t ProcessFiles(const std::string& folder, std::string_view mask, int flags) {
  const bool del = flags & kPfDelete, sum = flags & kPfSize;
  // An empty folder is treated like a missing one, except that a delete request fails.
  if (folder.empty()) return del ? -1 : (sum ? 0 : 1);
  // O_NOFOLLOW is used only when deleting, so that size sums and plain walks may start from a
  // link.
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (del ? O_NOFOLLOW : 0)));
  if (fd.get() < 0) {
    // A missing folder has nothing to match; a link given for deleting is
    // refused.
    if (del && errno != ENOENT) return -1;
    return sum ? 0 : 1;
  }
  return Walk(fd.get(), mask, flags, 0);
}

void ListFolder(const std::string& folder, std::string_view kind, QXStrings& list) {
  // An empty folder name lists the current directory.
  Fd fd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return;
  const bool dirs = kind == "DIRECTORY";
  // Any other kind is a list of upper-case extensions with their dots, each closed by '|'. For
  // example, "Note.txt" gives "|.TXT|", which is found in "|.TXT|.DOC|", and "Note" is added
  // without its extension.
  const std::string kinds = "|" + std::string(kind);
  QXStrings found;
  for (const std::string& name : ReadNames(fd.get())) {
    if (name[0] == '.') continue;
    struct stat st;
    // Links to folders are not followed, so they are not listed.
    if (dirs) {
      if (plat::seam::FstatAt(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        found.push_back(name);
      continue;
    }
    // A link to a regular file is a file here; FIFOs and devices are not.
    if (plat::seam::FstatAt(fd.get(), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string ext = plat::path::Extension(name);
    if (ext.empty() || kinds.find("|" + Cp1251Upper(ext) + "|") == std::string::npos) continue;
    found.push_back(name.substr(0, name.size() - ext.size()));
  }
  // Sorted by CompareSort on the cp1251 forms, then appended; entries already in list are kept.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return plat::CompareSort(plat::Utf8ToCp1251(a), plat::Utf8ToCp1251(b)) < 0;
  });
  list.insert(list.end(), found.begin(), found.end());
}

std::string MakeUniqueName(const QXStrings& list, std::string_view name) {
  auto taken = [&list](std::string_view n) {
    return std::any_of(list.begin(), list.end(), [n](const std::string& s) { return plat::EqualNoCase(s, n); });
  };
  // If "Report" is taken, ignoring case, "Report 1", "Report 2" and so on are tried in turn.
  if (!taken(name)) return std::string(name);
  for (size_t i = 1;; ++i) {
    const std::string candidate = std::string(name) + " " + std::to_string(i);
    if (!taken(candidate)) return candidate;
  }
}

void FitPathToControl(const std::string& path_bytes, QXPathLabel& control, int maxWidth, int maxHeight) {
  const std::string path = plat::Utf8ToCp1251(path_bytes);
  const std::string dots = std::string("..") + plat::path::kSep;
  control.SetWidth(maxWidth);
  control.SetText(path);
  // head keeps the text up to the second separator. For "/home/u/a/b", head is "/home/" and rest
  // is "u/a/b".
  const size_t first = path.find(plat::path::kSep);
  const size_t second = first == std::string::npos ? first : path.find(plat::path::kSep, first + 1);
  const std::string head = second == std::string::npos ? std::string() : path.substr(0, second + 1);
  std::string rest = second == std::string::npos ? path : path.substr(second + 1);
  bool shortened = false;
  // Each pass drops the first folder of rest and shows head + "../" + rest, for example
  // "/home/../a/b", until the label fits or rest has no separator left.
  while (control.Width() > maxWidth || control.Height() > maxHeight) {
    const size_t sep = rest.find(plat::path::kSep);
    if (second != std::string::npos && sep != std::string::npos) {
      rest.erase(0, sep + 1);
      shortened = true;
      control.SetAutoSize(false);
      control.SetWidth(maxWidth);
      control.SetText(head + dots + rest);
      control.SetAutoSize(true);
      continue;
    }
    const int h = control.LetterHeight();
    // Stops once the label is already about two letters high (at least LetterHeight + 5) or two
    // lines would not fit.
    if (control.Height() >= h + 5 || 2 * h > maxHeight) break;
    std::string t = shortened ? head + dots + rest : path;
    // Looks, starting from 30 characters, for the first prefix whose width reaches maxWidth; a
    // space inserted just before its last character lets the label wrap there.
    size_t m = 30;
    while (m + 1 < t.size() && control.TextWidth(t.substr(0, m)) < maxWidth) ++m;
    if (m + 1 < t.size()) {
      t.insert(m - 1, " ");
      control.SetText(t);
    }
    break;
  }
  // Whatever the text, the label is clamped to the given bounds.
  if (control.Width() > maxWidth) control.SetWidth(maxWidth);
  if (control.Height() > maxHeight) control.SetHeight(maxHeight);
  control.Repaint();
}

std::string ExpandEnvVars(std::string_view text) {
  std::string result;
  std::string t(text);
  // For example, "%HOME%/x" becomes the value of HOME followed by "/x". Each pass consumes one
  // reference, or one lone '%'.
  for (;;) {
    const size_t a = t.find('%');
    if (a == std::string::npos) break;
    result.append(t, 0, a);
    t.erase(0, a + 1);
    const size_t b = t.find('%');
    // A '%' with no closing partner is dropped and the text after it is kept, so "a%b" gives "ab".
    if (b == std::string::npos) continue;
    const std::string name = t.substr(0, b);
    t.erase(0, b + 1);
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    // Unset names, the empty name from "%%", and values of 300 characters or more expand to
    // nothing.
    if (v && std::string_view(v).size() < 300) result.append(v);
  }
  return result + t;
}

std::string GetSharedFolder() { return plat::path::PluginDir(); }

int MatchMask(std::string_view name_in, std::string_view mask_in) {
  if (name_in.empty()) return 0;
  if (mask_in.empty()) return 1;
  const std::string name = plat::UpperCase(name_in), mask = plat::UpperCase(mask_in);
  // Without wildcards the match is an exact comparison, ignoring case.
  if (mask.find_first_of("*?") == std::string::npos) return name == mask ? 1 : 0;
  // ok[i][j]: name from i matches mask from j. Filled from the ends, so the
  // time is bounded by the product of the lengths whatever the mask.
  const size_t n = name.size(), m = mask.size();
  std::vector<char> dot_after(n + 1, 0);  // name from i holds a "."
  for (size_t i = n; i-- > 0;) dot_after[i] = name[i] == '.' || dot_after[i + 1];
  std::vector<char> wild_after(m + 1, 1);  // mask from j is only "*" and "?"
  for (size_t j = m; j-- > 0;) wild_after[j] = (mask[j] == '*' || mask[j] == '?') && wild_after[j + 1];
  std::vector<char> next(m + 1), cur(m + 1);
  // Row i = n: the name is used up.
  for (size_t j = 0; j <= m; ++j) next[j] = wild_after[j];
  for (size_t i = n; i-- > 0;) {
    // The mask "A?" therefore matches "ABCD", because the rest "CD" has no dot, but not "AB.C".
    cur[m] = !dot_after[i];  // the mask is used up: the rest may not hold a dot
    for (size_t j = m; j-- > 0;) {
      // cur[j + 1] means the star takes nothing; next[j] means it takes name[i] and stays in
      // place.
      if (mask[j] == '*')
        cur[j] = cur[j + 1] || next[j];
      else if (mask[j] == '?')
        cur[j] = next[j + 1];
      else
        cur[j] = mask[j] == name[i] && next[j + 1];
    }
    std::swap(cur, next);
  }
  return next[0] ? 1 : 0;
}

std::string SizeToMbNumber(uint64_t bytes) {
  // 1572864 bytes gives "1.5", and 524288 bytes gives "0.500".
  const float mb = static_cast<float>(bytes) / 1048576.0f;
  char buf[64];
  std::snprintf(buf, sizeof buf, mb >= 1.0f ? "%.1f" : "%.3f", static_cast<double>(mb));
  return buf;
}

std::string SizeToMbText(uint64_t bytes) { return SizeToMbNumber(bytes) + " Mb"; }

std::string ExtractCommandFile(std::string_view cmd) {
  if (cmd.empty()) return std::string();
  // A quoted command yields the text inside the quotes, or nothing when the quote is unclosed; an
  // unquoted one yields the text up to the first space.
  if (cmd[0] == '"') {
    const size_t e = cmd.find('"', 1);
    return e == std::string_view::npos ? std::string() : std::string(cmd.substr(1, e - 1));
  }
  return std::string(cmd.substr(0, cmd.find(' ')));
}

std::string GetOpenCommand(std::string_view extension) {
  if (extension.empty()) return std::string();
  // A file name with this extension is used only for the MIME lookup. Only the program file of the
  // default application's command is returned.
  const std::string mime = plat::desktop::MimeTypeForFileName("x" + std::string(extension));
  if (mime.empty()) return std::string();
  return ExtractCommandFile(plat::desktop::DefaultApplicationExec(mime));
}

std::string GetMailClient() {
  return ExtractCommandFile(plat::desktop::DefaultApplicationExec("x-scheme-handler/mailto"));
}

std::string GetWebBrowser() {
  return ExtractCommandFile(plat::desktop::DefaultApplicationExec("x-scheme-handler/http"));
}

namespace {
struct Csidl {
  const char* name;
  int number;
  const char* xdg;  // the XDG user folder that stands for it, or null
};
// Names map to numbers and numbers map to XDG user folders; an entry without an XDG folder gives
// an empty path.
constexpr Csidl kCsidls[] = {
    {"CSIDL_PERSONAL", 5, "DOCUMENTS"}, {"CSIDL_FAVORITES", 6, nullptr},        {"CSIDL_DESKTOP", 0, "DESKTOP"},
    {"CSIDL_HISTORY", 34, nullptr},     {"CSIDL_INTERNET_CACHE", 32, nullptr},  {"CSIDL_COMMON_FAVORITES", 31, nullptr},
    {"CSIDL_MYMUSIC", 13, "MUSIC"},     {"CSIDL_RECENT", 8, nullptr},           {"CSIDL_TEMPLATES", 21, "TEMPLATES"},
};
}  // namespace

int CsidlFromName(std::string_view name) {
  for (const Csidl& c : kCsidls)
    if (name == c.name) return c.number;
  return -1;
}

std::string GetSpecialFolderPath(int csidl) {
  for (const Csidl& c : kCsidls)
    if (c.number == csidl) return c.xdg ? plat::path::UserDir(c.xdg) : std::string();
  return std::string();
}

std::string GetSpecialFolder(std::string_view name) {
  const int n = CsidlFromName(name);
  return n < 0 ? std::string() : GetSpecialFolderPath(n);
}

std::string GetInprocServerFile(std::string_view progid) {
  // A ProgID names one key; it never walks the key tree.
  if (progid.empty() || progid.find('\\') != std::string_view::npos) return std::string();
  const std::string clsid = RegReadString(kHKCR, std::string(progid) + "\\CLSID", "");
  // A CLSID that holds a backslash is refused for the same reason.
  if (clsid.empty() || clsid.find('\\') != std::string::npos) return std::string();
  return RegReadString(kHKCR, "CLSID\\" + clsid + "\\InprocServer32", "");
}

void ListRegisteredDataSources(QXStrings& list) {
  // The list is cleared first, so afterwards it holds only the registered sources.
  list.clear();
  QXStrings items;
  RegReadList(AppRootKey, AppRegistryPath() + "\\DataSources", items);
  for (std::string& item : items) list.push_back(CutToken(item, ","));
}

std::string ResolveShortcut(const std::string& file) {
  struct stat st;
  // Lstat examines the link itself rather than its target.
  if (plat::seam::Lstat(file.c_str(), &st) != 0) return std::string();
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(file.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may be cut short, so it is refused.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::string();
    target.resize(static_cast<size_t>(n));
    // The target is resolved against the link's own folder and normalized.
    return plat::path::Normalize(plat::path::Join(plat::path::Parent(file), target));
  }
  // Only ".desktop" entries of type Link are read.
  if (!S_ISREG(st.st_mode) || plat::path::Extension(file) != ".desktop") return std::string();
  if (plat::desktop::DesktopEntryValue(file, "Type") != "Link") return std::string();
  const std::string url = plat::desktop::DesktopEntryValue(file, "URL");
  if (url.compare(0, 7, "file://") != 0) return url;
  // file:///a%20b -> /a b
  std::string p;
  for (size_t i = 7; i < url.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    // A '%' not followed by two hex digits is kept as it stands.
    if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
      p.push_back(static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2])));
      i += 2;
    } else {
      p.push_back(url[i]);
    }
  }
  // A relative path, or a NUL decoded from "%00", gives an empty answer.
  return plat::path::IsAbsolute(p) && p.find('\0') == std::string::npos ? p : std::string();
}

bool IsUrl(std::string_view text) {
  static constexpr std::string_view kPrefixes[] = {"http://", "https://", "ftp://",  "file://", "gopher://",
                                                   "mailto:", "news:",    "nntp://", "wais://", "prospero://"};
  // The prefixes are compared with regard to case.
  for (std::string_view p : kPrefixes)
    if (text.substr(0, p.size()) == p) return true;
  return false;
}

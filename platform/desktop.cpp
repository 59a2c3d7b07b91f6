/*
 * Desktop integration through the desktop-entry and MIME database conventions: opening files,
 * folders and web or mail links with xdg-open, and looking up MIME types, their descriptions and
 * icons, and the applications registered for them. Opening spawns the opener without waiting for
 * it and watches it from a detached thread, passing failures to a replaceable callback guarded by
 * one lock. Lookups read small files under the data and configuration folders, in the order
 * DataDirs and ConfigDirs give them. Most lookups take the first folder or file that has an
 * answer. Desktop entries found by FindDesktopEntry supply names and Exec lines, which SplitExec
 * turns into arguments and InTerminal can wrap.
 */
#include "platform/desktop.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/sysinfo.h"

// Handed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace plat::desktop {

namespace {

// The files read here are small; anything larger is not one of them.
constexpr uint64_t kMaxFile = 4u << 20;

// Works on ASCII only and does not depend on the C locale; bytes of 128 and above are left as they
// are.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

bool StartsWithNoCase(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (AsciiLower(s[i]) != AsciiLower(p[i])) return false;
  return true;
}

// Strips carriage returns too, so files with CRLF line ends parse like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "", "b".
std::vector<std::string_view> Lines(std::string_view data) {
  std::vector<std::string_view> r;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t e = data.find('\n', pos);
    if (e == std::string_view::npos) e = data.size();
    r.push_back(data.substr(pos, e - pos));
    pos = e + 1;
  }
  return r;
}

bool ReadSmall(const std::string& path, std::string& out) {
  return fileio::ReadFile(path, out, kMaxFile) == fileio::IoStatus::Ok;
}

// Splits a colon-separated list, using fallback when the variable is unset or empty. Only absolute
// entries are kept, so "/a::rel:/b" yields the entries for "/a" and "/b". The loop runs while pos
// <= size, so the part after the last colon is examined too.
std::vector<std::string> PathList(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  std::string s = v && *v ? v : fallback;
  std::vector<std::string> r;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t e = s.find(':', pos);
    if (e == std::string::npos) e = s.size();
    const std::string d = s.substr(pos, e - pos);
    if (path::IsAbsolute(d)) r.push_back(path::StripTrailingSep(d));
    pos = e + 1;
  }
  return r;
}

// The value of key in group of a desktop-entry style file; found=false when
// it is missing.
std::string GroupValue(std::string_view data, std::string_view group, std::string_view key, bool& found) {
  // Only the first occurrence of key inside a group with exactly that name counts. Keys are
  // compared case-sensitively after trimming, so a localized "Name[de]" never matches "Name". A
  // later header with the same group name enters the group again, and lines starting with "#" are
  // skipped.
  found = false;
  bool in_group = false;
  for (std::string_view line : Lines(data)) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line.size() >= 2 && line.back() == ']' && line.substr(1, line.size() - 2) == group;
      continue;
    }
    if (!in_group) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != key) continue;
    found = true;
    return std::string(Trim(line.substr(eq + 1)));
  }
  return std::string();
}

// Never destroyed, like the report below, so a detached waiter can still lock it while the program
// exits.
std::mutex& g_report_lock = *new std::mutex;
OpenFailureReport& Report() {
  // Never destroyed: the thread that waits for an opener may report after
  // the program began to end.
  static OpenFailureReport& report = *new OpenFailureReport;
  return report;
}

// Starts args[0] (looked up on the PATH) to open target. A program that
// cannot be started, or that ends at once with a status other than 0, is
// reported.
bool Spawn(const std::vector<std::string>& args, const std::string& target) {
  // These pointers refer into args, which outlives the spawn call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The opener's standard input is /dev/null, so it never reads this program's input.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    // ENOENT means args[0] was not found on the PATH; any other error means it could not be
    // started.
    ReportOpenFailure({args[0], target, rc == ENOENT ? OpenFailure::kNoProgram : OpenFailure::kNotStarted, 0});
    return false;
  }
  // The opener is not waited for; its end is collected so that it leaves no
  // zombie behind, and an end at once that is no success is reported (no
  // program for the type, or a program that could not open the file).
  const auto started = std::chrono::steady_clock::now();
  // Program and target are captured by value, because args and the caller's string may be gone
  // once Spawn returns.
  std::thread([pid, program = args[0], target, started] {
    int status = 0;
    pid_t r;
    // Retried while a signal interrupts the wait; any other failure leaves r different from pid.
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // An opener that ends after kEndedAtOnceSeconds is not reported, whatever its status, and
    // neither is one whose wait failed.
    if (r != pid || std::chrono::steady_clock::now() - started > std::chrono::seconds(kEndedAtOnceSeconds)) return;
    // The exit status, or 128 plus the signal number as shells report it: an opener killed by
    // signal 9 gives 137, and any other kind of end gives 128.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (code != 0) ReportOpenFailure({program, target, OpenFailure::kEndedAtOnce, code});
  }).detach();
  return true;
}

// "mime:icon" lines of the database's icons and generic-icons files.
std::string IconFromList(std::string_view mime, const char* file) {
  // The mime type must match the text before the first colon exactly. The first data folder with a
  // matching line wins, and the text after its colon is the answer.
  for (const std::string& d : DataDirs()) {
    std::string data;
    if (!ReadSmall(d + "/mime/" + file, data)) continue;
    for (std::string_view line : Lines(data)) {
      line = Trim(line);
      const size_t c = line.find(':');
      if (c != std::string_view::npos && line.substr(0, c) == mime) return std::string(line.substr(c + 1));
    }
  }
  return std::string();
}

// Replaces only the five named entities, in a single pass: numeric references stay as text, and
// "&amp;lt;" becomes "&lt;", not "<".
std::string XmlUnescape(std::string_view s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& [text, c] : kEntities) {
        const std::string_view t(text);
        if (s.substr(i, t.size()) == t) {
          r.push_back(c);
          i += t.size() - 1;
          done = true;
          break;
        }
      }
    }
    if (!done) r.push_back(s[i]);
  }
  return r;
}

// Each line is a type followed by extensions. ext arrives lower-case without its dot, each listed
// extension is lower-cased before comparing, and the first line naming ext with a well-formed type
// wins.
std::string MimeFromMimeTypesFile(const std::string& file, std::string_view ext) {
  std::string data;
  if (!ReadSmall(file, data)) return std::string();
  for (std::string_view line : Lines(data)) {
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      size_t e = pos;
      while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
      if (e > pos) words.push_back(line.substr(pos, e - pos));
      pos = e;
    }
    for (size_t i = 1; i < words.size(); ++i)
      if (AsciiLower(words[i]) == ext && IsMimeTypeName(words[0])) return std::string(words[0]);
  }
  return std::string();
}

}  // namespace

bool HasUrlScheme(std::string_view text) {
  const size_t c = text.find(':');
  if (c == std::string_view::npos || c < 2) return false;
  if (!((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
  for (size_t i = 1; i < c; ++i) {
    const char ch = text[i];
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' ||
                    ch == '-' || ch == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {
// A mailto: link's header fields (after "?") are only the ones that fill in
// a new message: an "attach" or any other field a mail program might act on
// (a file of the user's added to the message) is refused.
bool MailtoFieldsAreSafe(std::string_view text) {
  // With no "?" there are no header fields to check. Names are compared case-insensitively and an
  // empty name passes: "mailto:a?Subject=x&body=y" is accepted, while
  // "mailto:a?subject=x&attach=/f" is refused.
  const size_t q = text.find('?');
  if (q == std::string_view::npos) return true;
  std::string_view rest = text.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    std::string name(field.substr(0, field.find('=')));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty() && name != "to" && name != "cc" && name != "bcc" && name != "subject" && name != "body")
      return false;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return true;
}
}  // namespace

// Only mailto, http and https links are opened; every other scheme, file: included, is refused.
bool IsOpenableUrl(std::string_view text) {
  if (StartsWithNoCase(text, "mailto:")) return MailtoFieldsAreSafe(text);
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// Swaps the callback under the lock and returns the previous one, so a caller can put it back
// later.
OpenFailureReport SetOpenFailureReport(OpenFailureReport report) {
  std::lock_guard<std::mutex> hold(g_report_lock);
  OpenFailureReport before = std::move(Report());
  Report() = std::move(report);
  return before;
}

// The callback is copied under the lock and called outside it, so it may call SetOpenFailureReport
// itself without deadlock; it can run on a waiter thread.
void ReportOpenFailure(const OpenFailureInfo& info) {
  OpenFailureReport report;
  {
    std::lock_guard<std::mutex> hold(g_report_lock);
    report = Report();
  }
  if (report) report(info);
}

// Absolute targets and targets starting with "." are always treated as paths. Anything else with a
// scheme must pass IsOpenableUrl, so a relative name such as "ab:c" counts as a URL and is
// refused. A refused URL returns false without any report.
bool Open(const std::string& target) {
  if (target.empty()) return false;
  std::string arg = target;
  if (!path::IsAbsolute(target) && target[0] != '.' && HasUrlScheme(target)) {
    if (!IsOpenableUrl(target)) return false;
  } else if (arg[0] == '-') {
    // For example, "-v.txt" is handed to the opener as "./-v.txt".
    arg = "./" + arg;  // never read as an option
  }
  return Spawn({"xdg-open", arg}, target);
}

bool Explore(const std::string& folder) {
  // A missing folder is reported as kMissing with an empty program name; an empty name fails
  // without a report.
  if (fileio::DirExists(folder)) return Open(folder);
  if (!folder.empty()) ReportOpenFailure({std::string(), folder, OpenFailure::kMissing, 0});
  return false;
}

// path::DataHome() comes first, then XDG_DATA_DIRS or its default, so callers that stop at the
// first hit let that folder's files win.
std::vector<std::string> DataDirs() {
  std::vector<std::string> r{path::DataHome()};
  for (std::string& d : PathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) r.push_back(std::move(d));
  return r;
}

// The same order applies to configuration: path::ConfigHome(), then XDG_CONFIG_DIRS or /etc/xdg.
std::vector<std::string> ConfigDirs() {
  std::vector<std::string> r{path::ConfigHome()};
  for (std::string& d : PathList("XDG_CONFIG_DIRS", "/etc/xdg")) r.push_back(std::move(d));
  return r;
}

// Requires exactly one slash with text on both sides, at most 255 characters from a small set, no
// "..", and neither part starting with "."; this keeps a type usable as a file name under mime/.
// "text/plain" passes, while "text/.x" and "../x" do not.
bool IsMimeTypeName(std::string_view mime) {
  const size_t slash = mime.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= mime.size() ||
      mime.find('/', slash + 1) != std::string_view::npos || mime.size() > 255)
    return false;
  for (char c : mime) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.' || c == '_' || c == '/';
    if (!ok) return false;
  }
  return mime.find("..") == std::string_view::npos && mime[0] != '.' && mime[slash + 1] != '.';
}

// Each data folder's globs2 is tried in turn, and the first folder with any match gives the
// answer. Within that folder the highest weight wins, and a tie goes to the longer glob.
std::string MimeTypeForFileName(std::string_view file_name) {
  const std::string name(path::FileName(file_name));
  if (name.empty()) return std::string();
  const std::string lower = AsciiLower(name);
  for (const std::string& d : DataDirs()) {
    std::string data;
    if (!ReadSmall(d + "/mime/globs2", data)) continue;
    std::string best;
    int best_weight = -1;
    size_t best_len = 0;
    for (std::string_view line : Lines(data)) {
      line = Trim(line);
      if (line.empty() || line.front() == '#') continue;
      // weight:type:glob[:flags...]
      const size_t c1 = line.find(':');
      const size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
      if (c2 == std::string_view::npos) continue;
      const size_t c3 = line.find(':', c2 + 1);
      const std::string type(line.substr(c1 + 1, c2 - c1 - 1));
      const std::string glob(line.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
      // Case matters only when the flags field contains "cs"; otherwise glob and name are both
      // lower-cased before matching.
      const bool cs = c3 != std::string_view::npos && line.substr(c3 + 1).find("cs") != std::string_view::npos;
      // A weight that is not a number counts as 0.
      const int weight = std::atoi(std::string(line.substr(0, c1)).c_str());
      if (glob.empty() || !IsMimeTypeName(type)) continue;
      // FNM_PERIOD keeps "*" from matching a leading dot, so "*.txt" does not match ".txt".
      const bool hit = cs ? fnmatch(glob.c_str(), name.c_str(), FNM_PERIOD) == 0
                          : fnmatch(AsciiLower(glob).c_str(), lower.c_str(), FNM_PERIOD) == 0;
      if (!hit) continue;
      // For example, "README.txt" against "50:text/plain:*.txt" and "50:text/x-readme:readme.txt":
      // both match at weight 50, and the ten-character glob beats the five-character one.
      if (weight > best_weight || (weight == best_weight && glob.size() > best_len)) {
        best = type;
        best_weight = weight;
        best_len = glob.size();
      }
    }
    if (!best.empty()) return best;
  }
  // Used when no globs2 matched. The extension's first character is dropped and the rest is looked
  // up in the program folder's mime.types, then in /etc/mime.types; an extension shorter than two
  // characters gives nothing.
  const std::string ext = AsciiLower(path::Extension(name));
  if (ext.size() < 2) return std::string();
  for (const std::string& f : {path::Join(path::ProgramDir(), "mime.types"), std::string("/etc/mime.types")}) {
    std::string t = MimeFromMimeTypesFile(f, ext.substr(1));
    if (!t.empty()) return t;
  }
  return std::string();
}

// Reads <type>.xml from each data folder and returns the text of the first plain "<comment>"
// element, unescaped. An element with attributes, such as a language, does not match the search
// text.
std::string MimeTypeComment(std::string_view mime) {
  if (!IsMimeTypeName(mime)) return std::string();
  for (const std::string& d : DataDirs()) {
    std::string data;
    if (!ReadSmall(d + "/mime/" + std::string(mime) + ".xml", data)) continue;
    const size_t a = data.find("<comment>");
    if (a == std::string::npos) continue;
    const size_t b = data.find("</comment>", a);
    if (b == std::string::npos) continue;
    // 9 is the length of "<comment>".
    return XmlUnescape(Trim(std::string_view(data).substr(a + 9, b - a - 9)));
  }
  return std::string();
}

// Without an icons entry, the name is the type with its slash turned into a dash: "text/plain"
// gives "text-plain". IsMimeTypeName guarantees the slash is there.
std::string MimeTypeIconName(std::string_view mime) {
  if (!IsMimeTypeName(mime)) return std::string();
  std::string icon = IconFromList(mime, "icons");
  if (!icon.empty()) return icon;
  icon = std::string(mime);
  icon[icon.find('/')] = '-';
  return icon;
}

std::string MimeTypeGenericIconName(std::string_view mime) {
  if (!IsMimeTypeName(mime)) return std::string();
  return IconFromList(mime, "generic-icons");
}

// Accepts only a plain name longer than its ".desktop" suffix. Each data folder is searched for
// the id as given, then with its first dash turned into a slash, so "vendor-app.desktop" also
// finds "vendor/app.desktop".
std::string FindDesktopEntry(std::string_view id) {
  if (!path::IsPlainName(id) || id.size() <= 8 || id.substr(id.size() - 8) != ".desktop") return std::string();
  std::vector<std::string> rels{std::string(id)};
  // "vendor-app.desktop" may stand in a vendor sub-folder.
  const size_t dash = id.find('-');
  if (dash != std::string_view::npos && dash > 0) {
    std::string r(id);
    r[dash] = '/';
    rels.push_back(r);
  }
  for (const std::string& d : DataDirs())
    for (const std::string& rel : rels) {
      const std::string p = d + "/applications/" + rel;
      if (fileio::FileExists(p)) return p;
    }
  return std::string();
}

// Reads key from the [Desktop Entry] group and resolves escapes: \s, \n, \t and \r become their
// characters, and any other escaped character stands for itself, so "\;" gives ";". A missing file
// or key gives an empty string.
std::string DesktopEntryValue(const std::string& file, std::string_view key) {
  std::string data;
  if (!ReadSmall(file, data)) return std::string();
  bool found;
  const std::string raw = GroupValue(data, "Desktop Entry", key, found);
  std::string r;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char n = raw[++i];
      r.push_back(n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n);
    } else {
      r.push_back(raw[i]);
    }
  }
  return r;
}

// Files are read in this order: each configuration folder's mimeapps.list, each data folder's
// applications/mimeapps.list, then each data folder's applications/defaults.list. The answer is
// the first ";"-separated id whose desktop entry exists.
std::string DefaultApplication(std::string_view mime) {
  if (mime.empty() || mime.size() > 255) return std::string();
  std::vector<std::string> files;
  for (const std::string& d : ConfigDirs()) files.push_back(d + "/mimeapps.list");
  const std::vector<std::string> data_dirs = DataDirs();
  for (const std::string& d : data_dirs) files.push_back(d + "/applications/mimeapps.list");
  for (const std::string& d : data_dirs) files.push_back(d + "/applications/defaults.list");
  for (const std::string& f : files) {
    std::string data;
    if (!ReadSmall(f, data)) continue;
    bool found;
    const std::string ids = GroupValue(data, "Default Applications", mime, found);
    size_t pos = 0;
    while (pos < ids.size()) {
      size_t e = ids.find(';', pos);
      if (e == std::string::npos) e = ids.size();
      const std::string id(Trim(std::string_view(ids).substr(pos, e - pos)));
      if (!FindDesktopEntry(id).empty()) return id;
      pos = e + 1;
    }
  }
  return std::string();
}

// Splits an Exec line into arguments. Double quotes group blanks and allow backslash escapes
// inside them. %f, %F, %u and %U insert File, %c inserts Name, %k inserts Entry and %% a percent
// sign; other codes vanish. An unclosed quote gives an empty list.
std::vector<std::string> SplitExec(std::string_view exec, const ExecFields& fields) {
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false, have = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      cur.push_back(exec[++i]);
    } else if (c == '"') {
      quoted = !quoted;
      // have records that an argument exists even when it is empty, so "" yields one empty
      // argument.
      have = true;
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      switch (code) {
        case '%':
          cur.push_back('%');
          have = true;
          break;
        case 'f':
        case 'F':
        case 'u':
        case 'U':
          // An empty file gives no argument of its own.
          cur += fields.File;
          have = have || !fields.File.empty();
          break;
        case 'c':
          cur += fields.Name;
          have = true;
          break;
        case 'k':
          cur += fields.Entry;
          have = true;
          break;
        case 'i': {
          // %i becomes two arguments, "--icon" and Icon, only when it stands alone and unquoted
          // and Icon is not empty. For example, app --open "%f" %i with File "a b.txt" and Icon
          // "x" gives app, --open, a b.txt, --icon, x.
          const bool alone = !have && !quoted && (i + 1 >= exec.size() || exec[i + 1] == ' ' || exec[i + 1] == '\t');
          if (alone && !fields.Icon.empty()) {
            args.push_back("--icon");
            args.push_back(fields.Icon);
          }
          break;
        }
        default:
          break;  // deprecated and unknown codes say nothing
      }
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur.push_back(c);
      have = true;
    }
  }
  if (quoted) return {};
  if (have) args.push_back(cur);
  return args;
}

// Collects candidate ids in order: the default application, then each mimeapps.list's Default
// Applications and Added Associations, then each data folder's mimeinfo.cache. An id named in
// Removed Associations of any list is dropped, as are repeats, hidden entries and entries without
// Exec.
std::vector<Application> ApplicationsForMimeType(std::string_view mime) {
  std::vector<Application> apps;
  if (!IsMimeTypeName(mime)) return apps;
  std::vector<std::string> ids, removed;
  auto add_ids = [](const std::string& list, std::vector<std::string>& to) {
    size_t pos = 0;
    while (pos < list.size()) {
      size_t e = list.find(';', pos);
      if (e == std::string::npos) e = list.size();
      const std::string id(Trim(std::string_view(list).substr(pos, e - pos)));
      if (!id.empty()) to.push_back(id);
      pos = e + 1;
    }
  };
  const std::string default_id = DefaultApplication(mime);
  if (!default_id.empty()) ids.push_back(default_id);
  std::vector<std::string> lists;
  for (const std::string& d : ConfigDirs()) lists.push_back(d + "/mimeapps.list");
  const std::vector<std::string> data_dirs = DataDirs();
  for (const std::string& d : data_dirs) lists.push_back(d + "/applications/mimeapps.list");
  for (const std::string& f : lists) {
    std::string data;
    if (!ReadSmall(f, data)) continue;
    bool found;
    add_ids(GroupValue(data, "Removed Associations", mime, found), removed);
    add_ids(GroupValue(data, "Default Applications", mime, found), ids);
    add_ids(GroupValue(data, "Added Associations", mime, found), ids);
  }
  for (const std::string& d : data_dirs) {
    std::string data;
    if (!ReadSmall(d + "/applications/mimeinfo.cache", data)) continue;
    bool found;
    add_ids(GroupValue(data, "MIME Cache", mime, found), ids);
  }
  for (const std::string& id : ids) {
    if (std::find(removed.begin(), removed.end(), id) != removed.end()) continue;
    if (std::any_of(apps.begin(), apps.end(), [&](const Application& a) { return a.Id == id; })) continue;
    const std::string path = FindDesktopEntry(id);
    if (path.empty() || DesktopEntryValue(path, "Hidden") == "true") continue;
    Application app{id, path, DesktopEntryValue(path, "Name"), DesktopEntryValue(path, "Exec"),
                    DesktopEntryValue(path, "Terminal") == "true"};
    if (app.Exec.empty()) continue;
    // FindDesktopEntry found the entry, so the id ends in ".desktop"; dropping those 8 characters
    // turns "viewer.desktop" into "viewer".
    if (app.Name.empty()) app.Name = id.substr(0, id.size() - 8);
    apps.push_back(std::move(app));
  }
  return apps;
}

// Returns the raw Exec line, not yet split by SplitExec; the result is empty when there is no
// default application.
std::string DefaultApplicationExec(std::string_view mime) {
  const std::string id = DefaultApplication(mime);
  if (id.empty()) return std::string();
  return DesktopEntryValue(FindDesktopEntry(id), "Exec");
}

bool DefaultApplicationTerminal(std::string_view mime) {
  const std::string id = DefaultApplication(mime);
  return !id.empty() && DesktopEntryValue(FindDesktopEntry(id), "Terminal") == "true";
}

std::string TerminalProgram() { return sysinfo::FindProgram("x-terminal-emulator"); }

// Returns the terminal, "-e" and argv, or an empty list when there is no terminal, argv is empty,
// or any argument is empty or contains one of the listed characters.
std::vector<std::string> InTerminal(const std::vector<std::string>& argv) {
  const std::string terminal = TerminalProgram();
  if (terminal.empty() || argv.empty()) return {};
  // "-e" takes the program and its arguments as separate arguments, passed
  // straight to exec (a name with blanks is one argument). A terminal that
  // wrongly joins them and reads them again through a shell would at worst
  // split such a name; an argument whose characters a shell would act on
  // (quotes, "$", "`", ";", redirections ...) is never handed to a terminal.
  for (const std::string& a : argv)
    if (a.empty() || a.find_first_of("\t\n\r\"'\\$`;&|<>()*?[]{}~#!") != std::string::npos) return {};
  std::vector<std::string> out{terminal, "-e"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace plat::desktop

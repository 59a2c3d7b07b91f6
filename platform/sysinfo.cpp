/*
 * Reads what the running system says about itself: the PRETTY_NAME value of an os-release text,
 * the kernel release from uname split into numbers, and where a bare program name lives among the
 * PATH folders. CurrentOsVersion joins the first two: it reads the first os-release file that
 * opens (at most 64 KiB), then splits uname's release. An unreadable file leaves only the name
 * empty; a failed uname leaves release empty, version "0.0" and build "0".
 */
#include "platform/sysinfo.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace plat::sysinfo {
namespace {

// The leading decimal digits of text (advanced past them and one "."), "0"
// when there are none.
std::string Number(std::string_view& text) {
  // At most nine digits are taken, so atol cannot overflow, and it drops leading zeros ("06" gives
  // "6"). Unless the digits end at a ".", the rest of text is dropped, so later calls answer "0":
  // for "6.1.0-18-amd64" the calls give "6", "1", then "0", which stops at "-" and empties text.
  size_t n = 0;
  while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') ++n;
  std::string r(text.substr(0, n));
  text.remove_prefix(n);
  if (!text.empty() && text[0] == '.' && n > 0) text.remove_prefix(1);
  else text = std::string_view();
  return r.empty() ? "0" : std::to_string(std::atol(r.c_str()));
}

}  // namespace

std::string PrettyName(std::string_view text) {
  // Lines are taken in order and the first PRETTY_NAME line wins, even with an empty value; the
  // key must start the line exactly.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.substr(0, 12) != "PRETTY_NAME=") continue;
    line.remove_prefix(12);
    // Drops the carriage return of a CRLF file, which would otherwise end up in the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string value;
    const char quote = !line.empty() && (line[0] == '"' || line[0] == '\'') ? line[0] : 0;
    for (size_t i = quote ? 1 : 0; i < line.size(); ++i) {
      const char c = line[i];
      // A closing quote ends the value and anything after it is dropped; an unclosed quote runs to
      // the end of the line.
      if (quote && c == quote) break;
      // A backslash takes the next character as it is, except inside single quotes; a backslash
      // that ends the line is kept.
      if (quote != '\'' && c == '\\' && i + 1 < line.size()) {
        value += line[++i];
        continue;
      }
      value += c;
    }
    return value;
  }
  return std::string();
}

void SplitKernelRelease(std::string_view release, std::string& version, std::string& build) {
  const std::string major = Number(release);
  const std::string minor = Number(release);
  version = major + "." + minor;
  build = Number(release);
}

OsVersion CurrentOsVersion() {
  OsVersion v;
  std::string text;
  if (fileio::ReadFile("/etc/os-release", text, 64 * 1024) == fileio::IoStatus::Ok ||
      fileio::ReadFile("/usr/lib/os-release", text, 64 * 1024) == fileio::IoStatus::Ok)
    v.name = PrettyName(text);
  struct utsname u;
  if (uname(&u) == 0) v.release = u.release;
  SplitKernelRelease(v.release, v.version, v.build);
  return v;
}

std::string FindProgram(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  // Only an unset PATH falls back to these folders; a set but empty PATH searches nothing.
  std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // Empty and relative entries are skipped, so the current folder is never searched.
    if (dir.empty() || !path::IsAbsolute(dir)) continue;
    const std::string file = path::Join(dir, name);
    struct stat st;
    if (plat::seam::Stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string();
}

}  // namespace plat::sysinfo

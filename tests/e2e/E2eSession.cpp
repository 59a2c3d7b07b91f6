/*
 * Sets up and drives the end-to-end test's world. Setup builds a fresh run folder holding a
 * private HOME, XDG folders, the fixture documents and a fake xdg-open that records its calls.
 * When the test runs as root, a throwaway uid owns all of it. Problems are stored in broken_
 * rather than thrown. Run spawns commands as that user, through setpriv when the uid differs, with
 * UserEnv's environment and output captured in numbered files. RunHere runs the test's own tools
 * with this process's environment. StartProgram, WaitProgram and KillProgram track one background
 * program through program_ and program_code_, and the X helpers wrap xdotool, xclip and import
 * through Run.
 */
#include "tests/e2e/E2eSession.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/cp1251.h"
#include "tests/e2e/E2eDocuments.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// An unopened file inserts nothing, so a missing path yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// With no line feed, npos makes substr take the whole text.
std::string FirstLine(const std::string& text) {
  const size_t nl = text.find('\n');
  return text.substr(0, nl);
}

// Starts argv with env (nullptr: this process's) in a process group of its
// own, stdin from in_file (or /dev/null), stdout to out_file and stderr to
// err_file (the same file when equal).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>* env, const std::string& in_file,
            const std::string& out_file, const std::string& err_file) {
  // The pointers point into the callers' strings, which stay alive through fork and exec.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (env) {
    for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  // The parent gets the child's pid, or -1 when fork failed; only the child goes on past this
  // line.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A group of its own lets WaitFor and KillProgram kill -pid, which also reaches children such as
  // the program setpriv starts.
  setpgid(0, 0);
  const int in = open(in_file.empty() ? "/dev/null" : in_file.c_str(), O_RDONLY);
  const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // One descriptor serves both streams when the names match, as StartProgram's log does.
  const int err = err_file == out_file ? out : open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // With an explicit environment execve does no PATH search, so argv[0] must be a path; AsUser
  // resolves bare names through Which.
  if (env) execve(args[0], args.data(), envp.data());
  else execvp(args[0], args.data());
  // This is reached only when exec failed; _exit keeps the child from running the parent's exit
  // handlers.
  _exit(127);
}

// The exit code of pid within timeout_ms; -1 (and the group killed) after.
int WaitFor(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // A signal death maps above 128, e.g. SIGKILL (9) gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      // The group is killed first, then pid itself, in case the child had not yet called setpgid;
      // waitpid then reaps it.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Which(const std::string& program) {
  // Only these three folders are tried; otherwise the bare name comes back unchanged.
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string p = std::string(dir) + "/" + program;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return program;
}

// An exact caption as an xdotool (extended) regular expression.
std::string CaptionPattern(const std::string& caption) {
  // Each regex metacharacter gets a backslash, e.g. "a.b" becomes "^a\.b$", so dots in captions
  // match only dots.
  std::string r = "^";
  for (char c : caption) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r.push_back('\\');
    r.push_back(c);
  }
  return r + "$";
}

// Starts at 61000 plus pid mod 2000 (pid 12345 gives 61345) and takes the first uid with no passwd
// entry.
uid_t ThrowawayUid() {
  for (uid_t u = 61000 + static_cast<uid_t>(getpid() % 2000);; ++u)
    if (!getpwuid(u)) return u;
}

void RemoveWriteBits(const std::string& root) {
  std::error_code ec;
  // The error_code forms end or skip on errors instead of throwing.
  for (auto i = fs::recursive_directory_iterator(root, ec); i != fs::recursive_directory_iterator(); i.increment(ec)) {
    // Symlinks are skipped so permissions are not changed on their targets.
    if (i->is_symlink(ec)) continue;
    fs::permissions(i->path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
  }
  // The iterator does not visit root itself, so its write bits are removed here.
  fs::permissions(root, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
}

}  // namespace

Session& Session::Get() {
  // Allocated on the first call and never freed, so no destructor runs at exit.
  static Session* s = new Session();
  return *s;
}

Session::Session() { Setup(); }

void Session::MakeUserFolder(const std::string& path, mode_t mode) const {
  fs::create_directories(path);
  chmod(path.c_str(), mode);
  // chown fails for an unprivileged test owning its own files, so a failure is reported only when
  // uid_ is another user.
  if (chown(path.c_str(), uid_, uid_) != 0 && uid_ != getuid()) std::perror(path.c_str());
}

void Session::WriteUserFile(const std::string& path, const std::string& data, mode_t mode) const {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
  chmod(path.c_str(), mode);
  if (chown(path.c_str(), uid_, uid_) != 0 && uid_ != getuid()) std::perror(path.c_str());
}

void Session::Setup() {
  const std::string build = fwtest::BuildDir();
  const char* install = std::getenv("FW_E2E_INSTALL");
  // An empty FW_E2E_INSTALL counts as unset.
  prefix_ = install && *install ? install : build + "/Testing/e2e/install";
  std::error_code ec;
  // canonical resolves symlinks, so appdir_ is the real folder that InstalledTree compares Bin
  // paths against.
  const fs::path fernix = fs::canonical(prefix_ + "/bin/Fernix", ec);
  if (ec) {
    broken_ = "no installed program at " + prefix_ + "/bin/Fernix (the install fixture e2e_install makes it)";
    return;
  }
  appdir_ = fernix.parent_path().string();
  display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (display_.empty()) {
    broken_ = "no X display: the test runs under xvfb-run -a";
    return;
  }
  run_ = build + "/Testing/e2e/run";
  out_ = build + "/Testing/e2e/out";
  // The previous session's folders go first, so every session starts empty; errors are ignored.
  fs::remove_all(run_, ec);
  fs::remove_all(out_, ec);
  // As root, the program runs as an unused uid; otherwise as the test's own user.
  uid_ = geteuid() == 0 ? ThrowawayUid() : getuid();
  if (geteuid() != 0) RemoveWriteBits(appdir_);  // the owner's own tree, made read-only as a system one is

  home_ = run_ + "/home";
  fs::create_directories(run_);
  // 0755 lets the other user pass through run_ to its home.
  chmod(run_.c_str(), 0755);
  MakeUserFolder(out_, 0755);
  MakeUserFolder(home_, 0700);
  for (const char* d : {".config", ".local/share", ".local/state", ".cache", "tmp"}) MakeUserFolder(home_ + "/" + d, 0700);
  // The loop above made .local as a side folder of .local/share; this call gives it the user's
  // mode and owner.
  MakeUserFolder(home_ + "/.local", 0700);
  MakeUserFolder(run_ + "/runtime", 0700);
  documents_ = home_ + "/Documents";
  MakeUserFolder(documents_, 0755);
  for (const Document& d : FixtureDocuments()) WriteUserFile(documents_ + "/" + d.name, d.Bytes());
  // No user-dirs.dirs (a desktop that never ran its user-folder tool): the
  // documents folder is ~/Documents by default. A text in the home folder
  // itself is no document of the first zone.
  WriteUserFile(home_ + "/" + kStrayName, kStrayText);
  // The user's desktop has a program for plain text, as any desktop does
  // (without one the program asks which program to use).
  // The fake opener, first in the user's PATH: each call's arguments, NUL
  // after each, a line feed after the call. It is the reader of plain text
  // too, for the system's xdg-open.
  fakebin_ = run_ + "/fakebin";
  MakeUserFolder(home_ + "/.local/share/applications", 0700);
  WriteUserFile(home_ + "/.local/share/applications/fw-e2e-reader.desktop",
                "[Desktop Entry]\nType=Application\nName=Reader\nExec=" + fakebin_ +
                    "/xdg-open %f\nMimeType=text/plain;\n");
  WriteUserFile(home_ + "/.config/mimeapps.list", "[Default Applications]\ntext/plain=fw-e2e-reader.desktop\n");
  MakeUserFolder(run_ + "/nobin", 0755);
  calls_ = out_ + "/xdg-open.calls";
  fs::create_directories(fakebin_);
  chmod(fakebin_.c_str(), 0755);
  // The log starts empty and owned by the user, so the fake opener, running as that user, can
  // append to it.
  WriteUserFile(calls_, "", 0644);
  {
    std::ofstream f(fakebin_ + "/xdg-open");
    // The path is put inside single quotes in the script, so calls_ must not contain one.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << calls_ << "'\nprintf '\\n' >> '" << calls_
      << "'\n";
  }
  chmod((fakebin_ + "/xdg-open").c_str(), 0755);

  // The X server's cookie for the user (xvfb-run keeps its own in a folder
  // only root reads).
  const char* xauth = std::getenv("XAUTHORITY");
  // Only another user needs a cookie copy; the test's own user reads XAUTHORITY directly (see
  // UserEnv).
  if (uid_ != getuid() && xauth && *xauth) {
    const std::string cookie = run_ + "/cookie";
    // RunHere runs as the test's user, who can read xvfb-run's cookie file.
    RunHere({Which("xauth"), "-f", xauth, "extract", cookie, display_});
    RunHere({Which("xauth"), "-f", home_ + "/.Xauthority", "merge", cookie});
    if (chown((home_ + "/.Xauthority").c_str(), uid_, uid_) != 0) std::perror("chown .Xauthority");
    fs::remove(cookie, ec);
  }

  // The user reaches the tree and may not change it.
  const RunResult reach = Run({"/bin/sh", "-c", "test -x \"$0\" && ! test -w \"$1\"", Bin("Fernix"), appdir_});
  if (reach.code != 0)
    broken_ = "the test user cannot run " + Bin("Fernix") + " or may write " + appdir_ +
              " (every folder above the build tree must be open to others)";
}

std::vector<std::string> Session::UserEnv(bool program) const {
  const char* xauth = std::getenv("XAUTHORITY");
  std::string path = fakebin_ + ":/usr/local/bin:/usr/bin:/bin";
  // These choices apply only to the program's start: kNone leaves an empty folder as PATH, and
  // kSystem drops fakebin. Run's commands always find the recorder first.
  if (program && opener_ == Opener::kNone) path = run_ + "/nobin";
  if (program && opener_ == Opener::kSystem) path = "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> env = {
      "HOME=" + home_,
      "USER=fernwhistle-e2e",
      "LOGNAME=fernwhistle-e2e",
      "PATH=" + path,
      "DISPLAY=" + display_,
      "XAUTHORITY=" + (uid_ != getuid() || !xauth ? home_ + "/.Xauthority" : std::string(xauth)),
      "XDG_CONFIG_HOME=" + home_ + "/.config",
      "XDG_DATA_HOME=" + home_ + "/.local/share",
      "XDG_STATE_HOME=" + home_ + "/.local/state",
      "XDG_CACHE_HOME=" + home_ + "/.cache",
      "XDG_RUNTIME_DIR=" + run_ + "/runtime",
      "XDG_DATA_DIRS=" + prefix_ + "/share:/usr/local/share:/usr/share",
      "XDG_CONFIG_DIRS=/etc/xdg",
      "TMPDIR=" + home_ + "/tmp",
      "LANG=C.UTF-8",
      "QT_QPA_PLATFORM=xcb",
  };
  return env;
}

std::vector<std::string> Session::AsUser(const std::vector<std::string>& argv) const {
  std::vector<std::string> r;
  if (uid_ != getuid()) {
    const std::string id = std::to_string(uid_);
    // Real and effective uid and gid all become the one id, and supplementary groups are dropped.
    r = {Which("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    // A bare name is resolved here because Spawn's execve does no PATH search.
    r.push_back(argv[0].find('/') == std::string::npos ? Which(argv[0]) : argv[0]);
  } else {
    r.push_back(argv[0].find('/') == std::string::npos ? Which(argv[0]) : argv[0]);
  }
  r.insert(r.end(), argv.begin() + 1, argv.end());
  return r;
}

RunResult Session::Run(const std::vector<std::string>& argv, int timeout_ms, const std::string& input) {
  // One counter for all calls gives each call its own files, e.g. the third writes cmd-3.out and
  // cmd-3.err; the files are kept.
  static int n = 0;
  const std::string base = run_ + "/cmd-" + std::to_string(++n);
  std::string in_file;
  // Empty input leaves in_file empty, so Spawn gives the command /dev/null as stdin.
  if (!input.empty()) {
    in_file = base + ".in";
    std::ofstream(in_file, std::ios::binary) << input;
  }
  const std::vector<std::string> env = UserEnv();
  const pid_t pid = Spawn(AsUser(argv), &env, in_file, base + ".out", base + ".err");
  RunResult r;
  r.code = WaitFor(pid, timeout_ms);
  r.out = ReadAll(base + ".out");
  r.err = ReadAll(base + ".err");
  return r;
}

RunResult Session::RunHere(const std::vector<std::string>& argv, int timeout_ms) {
  // mkstemp creates a unique name, and the descriptor is closed at once; Spawn reopens the file by
  // name, and the .err file sits beside it.
  char tmpl[] = "/tmp/fw-e2e-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  const std::string out = tmpl;
  const pid_t pid = Spawn(argv, nullptr, "", out, out + ".err");
  RunResult r;
  r.code = WaitFor(pid, timeout_ms);
  r.out = ReadAll(out);
  r.err = ReadAll(out + ".err");
  unlink(out.c_str());
  unlink((out + ".err").c_str());
  return r;
}

// ---------------------------------------------------------------------------
// The program

bool Session::StartProgram(const std::vector<std::string>& args) {
  if (ProgramRunning()) return false;
  // Each start gets its own log, e.g. fernix-2.log for the second.
  program_log_ = out_ + "/fernix-" + std::to_string(++program_runs_) + ".log";
  std::vector<std::string> argv{Bin("Fernix")};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> env = UserEnv(true);
  program_ = Spawn(AsUser(argv), &env, "", program_log_, program_log_);
  // Cleared so a code from an earlier run is not returned for this one.
  program_code_ = -1;
  // Only a failed fork gives false; a failed exec shows later as exit code 127.
  return program_ > 0;
}

// WaitProgram(0) polls once: -1 while alive, and a finished program is reaped and its code stored.
bool Session::ProgramRunning() { return program_ > 0 && WaitProgram(0) == -1; }

int Session::WaitProgram(int timeout_ms) {
  // After the end, repeated calls return the stored code.
  if (program_ <= 0) return program_code_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (waitpid(program_, &status, WNOHANG) == program_) {
      program_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      program_ = -1;
      return program_code_;
    }
    // A timeout of 0 makes exactly one check.
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Session::SignalProgram(int sig) {
  // setpriv runs the program in its own place: the signal reaches it.
  if (program_ > 0) kill(program_, sig);
}

void Session::KillProgram() {
  if (program_ <= 0) return;
  // Group first, then the pid, as in WaitFor; WaitProgram then reaps for up to 10 s.
  kill(-program_, SIGKILL);
  kill(program_, SIGKILL);
  WaitProgram(10000);
}

std::string Session::ProgramLog() const { return program_log_.empty() ? std::string() : ReadAll(program_log_); }

std::string Session::Text(const std::string& key) const {
  // The file is read again on every call.
  std::istringstream in(ReadAll(appdir_ + "/Language/English.lng"));
  std::string line, plain;
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Names compare case-insensitively. A KEY_TR line with a non-empty value wins wherever it
  // stands; otherwise the first plain KEY line with a non-empty value is used. E.g. "Foo=a" then
  // "FOO_TR=b" gives "b".
  const std::string k = lower(key), variant = lower(key + "_TR");
  while (std::getline(in, line)) {
    // Strips the CR of CRLF lines so values carry no trailing \r.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = lower(line.substr(0, eq));
    if (name == variant && eq + 1 < line.size()) return plat::Cp1251ToUtf8(line.substr(eq + 1));
    if (name == k && plain.empty()) plain = plat::Cp1251ToUtf8(line.substr(eq + 1));
  }
  return plain;
}

// ---------------------------------------------------------------------------
// X

std::string Session::FindWindow(const std::string& caption, int timeout_ms) {
  if (caption.empty()) return std::string();
  // xdotool's search can end with an X error while windows come and go
  // (a window it looks at is destroyed under it): it is asked again until
  // the time is up.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The time left becomes the xdotool run's timeout, so a --sync search cannot outlast the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::string();
    const RunResult r = Run({"xdotool", "search", "--sync", "--onlyvisible", "--name", CaptionPattern(caption)},
                            static_cast<int>(left.count()));
    // When several windows match, only the first id is used.
    if (r.code == 0 && !FirstLine(r.out).empty()) return FirstLine(r.out);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool Session::WaitWindowGone(const std::string& caption, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // Without --sync the search answers at once; a nonzero code means no match.
    const RunResult r = Run({"xdotool", "search", "--onlyvisible", "--name", CaptionPattern(caption)}, 5000);
    // A failed xdotool run also counts as gone.
    if (r.code != 0 || r.out.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

bool Session::Focus(const std::string& window) {
  if (window.empty()) return false;
  // --sync waits until the focus change has happened before the pointer moves in.
  if (Run({"xdotool", "windowfocus", "--sync", window}, 10000).code != 0) return false;
  return Run({"xdotool", "mousemove", "--window", window, "20", "20"}, 10000).code == 0;
}

bool Session::Key(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "60"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return Run(argv, 20000).code == 0;
}

bool Session::Type(const std::string& ascii) {
  return Run({"xdotool", "type", "--delay", "40", ascii}, 30000).code == 0;
}

bool Session::Paste(const std::string& utf8) {
  // xclip stays behind (in the background) as the clipboard's owner.
  if (Run({"xclip", "-selection", "clipboard", "-i"}, 10000, utf8).code != 0) return false;
  return Key({"ctrl+v"});
}

bool Session::HoldPrimary(const std::string& utf8) {
  return Run({"xclip", "-selection", "primary", "-i"}, 10000, utf8).code == 0;
}

bool Session::ClickAt(const std::string& window, int x, int y, int button) {
  return Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
              std::to_string(button)},
             10000)
             .code == 0;
}

std::string Session::Shot(const std::string& name) {
  char nn[16];
  // Two digits, e.g. the third shot is "03-name.png", so the pictures sort in step order.
  std::snprintf(nn, sizeof nn, "%02d", ++shots_);
  const std::string file = out_ + "/" + nn + "-" + name + ".png";
  // The result is ignored; the path comes back even if import wrote nothing.
  Run({"import", "-window", "root", file}, 30000);
  return file;
}

void Session::Fail(const std::string& step, const std::string& what) {
  const std::string shot = Shot("FAILED-" + step);
  // ADD_FAILURE records a non-fatal failure, so the test goes on.
  ADD_FAILURE() << step << ": " << what << "\n  screen: " << shot << "\n  program log: " << program_log_;
}

std::vector<std::vector<std::string>> Session::OpenCalls() const {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(ReadAll(calls_));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    size_t at = 0;
    // Each NUL ends one argument, and bytes after the last NUL are dropped. E.g. "a b\0--x\0"
    // gives {"a b", "--x"}; a call with no arguments gives an empty vector.
    for (size_t nul; (nul = line.find('\0', at)) != std::string::npos; at = nul + 1) args.push_back(line.substr(at, nul - at));
    calls.push_back(args);
  }
  return calls;
}

void Session::ClearOpenCalls() const {
  // Truncating keeps the file and its owner and mode, so the user can still append to it.
  std::ofstream(calls_, std::ios::trunc);
}

}  // namespace e2e

/*
 * Sets up and tears down a test's private temporary world, finds the build and source trees, and
 * runs programs with their output captured. TestEnv makes a fresh folder with mkdtemp and points
 * HOME, the XDG folders, TMPDIR and the program folder into it through SetEnv. SetEnv records each
 * old value so that the destructor can restore them. The registry cache is reset at both ends so
 * that it rereads from the current places. RunProgram forks, execs argv without a shell, and
 * collects stdout and stderr together.
 */
#include "tests/support/TestEnv.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace fwtest {

std::string BuildDir() {
  if (const char* b = std::getenv("FW_BUILD_DIR"); b && *b) return b;
  // Test programs live in <build>/tests.
  return plat::path::Parent(plat::path::Parent(plat::path::ExecutablePath()));
}

std::string SourceDir() {
  if (const char* s = std::getenv("FW_SOURCE_DIR"); s && *s) return s;
  return FW_SOURCE_DIR_DEFAULT;
}

std::string Fwtool() { return BuildDir() + "/fwtool"; }

}  // namespace fwtest

// Weak declarations: when no sanitizer runtime defines the symbol its address is null, which is
// how the two Under...Sanitizer checks answer at run time.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

namespace fwtest {

bool UnderAddressSanitizer() { return &__asan_init != nullptr; }

bool UnderThreadSanitizer() { return &__tsan_init != nullptr; }

std::string Fixture(const std::string& rel) { return plat::path::Join(SourceDir(), "tests/fixtures/" + rel); }

TestEnv::TestEnv(bool link_resources) {
  std::string tmpl = (fs::temp_directory_path() / "fwtest-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside tmpl's own buffer, so tmpl then holds the created path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  home_ = root_ + "/home";
  program_ = root_ + "/program";
  fs::create_directories(home_ + "/.config");
  fs::create_directories(root_ + "/tmp");
  fs::create_directories(program_ + "/registry");
  if (link_resources) {
    const std::string build = BuildDir();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(build, ec)) {
      const std::string name = entry.path().filename().string();
      // registry is copied below rather than linked, so writes to those files stay in the
      // temporary folder; tests and the CMake folders are not resources.
      if (name == "registry" || name == "tests" || name == "CMakeFiles" || name == "Testing") continue;
      // Only folders other than lib are linked, and plain files are not. Link errors go to ec and
      // are ignored, so a name that cannot be linked is simply absent.
      if (entry.is_directory() && name != "lib") fs::create_directory_symlink(entry.path(), program_ + "/" + name, ec);
    }
    for (const char* f : {"HKLM.reg", "HKCR.reg"}) {
      const fs::path src = fs::path(build) / "registry" / f;
      if (fs::exists(src)) fs::copy_file(src, fs::path(program_) / "registry" / f, ec);
    }
  }
  SetEnv("HOME", home_);
  SetEnv("XDG_CONFIG_HOME", home_ + "/.config");
  SetEnv("XDG_DATA_HOME", home_ + "/.local/share");
  SetEnv("XDG_STATE_HOME", home_ + "/.local/state");
  SetEnv("XDG_RUNTIME_DIR", root_ + "/tmp");
  SetEnv("TMPDIR", root_ + "/tmp");
  SetEnv("FERNWHISTLE_PROGRAM_DIR", program_);
  plat::reg::ResetCache();
}

void TestEnv::SetEnv(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // The saved value is '=' plus the old value, or empty when the variable was unset; the prefix
  // tells unset apart from set-to-empty. For example, HOME=/home/u is saved as "=/home/u" and
  // restored from offset 1.
  saved_env_.emplace_back(name, old ? std::string(1, '=') + old : std::string());
  setenv(name, value.c_str(), 1);
}

TestEnv::~TestEnv() {
  // Restored newest first, so a variable set twice ends with the value it had before the first
  // set.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second.empty()) unsetenv(it->first.c_str());
    else setenv(it->first.c_str(), it->second.c_str() + 1, 1);
  }
  plat::reg::ResetCache();
  std::error_code ec;
  // Folders a test made unreadable must still go.
  for (auto i = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       i != fs::recursive_directory_iterator(); i.increment(ec)) {
    // Permission is added before increment descends into the folder, so an unreadable folder
    // becomes walkable in time and remove_all can delete it. Symlinked folders are skipped so the
    // build tree they point to is left unchanged.
    if (i->is_directory(ec) && !i->is_symlink(ec)) fs::permissions(i->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

std::string TestEnv::Path(const std::string& rel) const { return root_ + "/" + rel; }

std::string TestEnv::MakeDir(const std::string& rel) const {
  fs::create_directories(Path(rel));
  return Path(rel);
}

std::string TestEnv::WriteFile(const std::string& rel, const std::string& data) const {
  const std::string p = Path(rel);
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream out(p, std::ios::binary);
  out << data;
  return p;
}

// The read's status is dropped; the caller gets whatever plat::fileio::ReadFile left in s.
std::string TestEnv::ReadFile(const std::string& path) {
  std::string s;
  plat::fileio::ReadFile(path, s);
  return s;
}

RecordingUi::RecordingUi() { previous_ = plat::ui::SetHost(this); }
RecordingUi::~RecordingUi() { plat::ui::SetHost(previous_); }

int RecordingUi::MessageBox(const std::string& text, const std::string& caption, int buttons, int) {
  boxes.push_back({text, caption, buttons});
  return reply;
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_data,
               std::string* err, const std::function<void(int pid, const std::string& err_so_far)>& watch) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return -1;
  const pid_t pid = fork();
  // In the child, the pipes become fds 0 to 2 and all six originals are closed. If the child kept
  // in_pipe[1], its own stdin would never reach end of file.
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // execv takes argv[0] as a path and does not search PATH; 127 marks a failed exec, and _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  close(in_pipe[0]);
  // The parent must drop the child's write ends, or read on out and err would never return 0 after
  // the child exits.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Small inputs only: written before reading.
  if (!stdin_data.empty()) {
    size_t done = 0;
    while (done < stdin_data.size()) {
      const ssize_t n = write(in_pipe[1], stdin_data.data() + done, stdin_data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // Closing gives the child end of file on stdin.
  close(in_pipe[1]);
  std::string o, e;
  char buf[65536];
  // Read both pipes until both close.
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    fd_set set;
    FD_ZERO(&set);
    if (out_open) FD_SET(out_pipe[0], &set);
    if (err_open) FD_SET(err_pipe[0], &set);
    // select waits until either pipe has data or has closed. Draining both in one loop keeps a
    // full stderr pipe from stalling the child while stdout is being read.
    if (select(std::max(out_pipe[0], err_pipe[0]) + 1, &set, nullptr, nullptr, nullptr) < 0) break;
    if (out_open && FD_ISSET(out_pipe[0], &set)) {
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n > 0) o.append(buf, static_cast<size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) out_open = false;
    }
    if (err_open && FD_ISSET(err_pipe[0], &set)) {
      const ssize_t n = read(err_pipe[0], buf, sizeof buf);
      if (n > 0) {
        e.append(buf, static_cast<size_t>(n));
        // watch receives the whole stderr so far each time, not just the new chunk.
        if (watch) watch(static_cast<int>(pid), e);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        err_open = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = o;
  if (err) *err = e;
  // A child killed by signal 9 gives 128 + 9 = 137; a normal exit gives its exit code, and
  // anything else gives -1.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fwtest

// A FUSE file system for the tests of places that stop answering, served by
// python3-fusepy: its root holds fast/a.txt and slow/b.txt, and each listing
// of slow/ blocks (as one on a network server that stopped answering) until
// Release or kHangSeconds. A test may give a server script of its own (run
// with the same arguments: the mount point, the listings' marker file and
// kHangSeconds), such as a disk whose reads fail. Where FUSE cannot be
// mounted (no python3-fusepy, no /dev/fuse, no right to mount) Mounted() is
// false and Why() says why; tests skip then.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/path.h"
#include "tests/support/TestEnv.h"

namespace fwtest {

class FuseFolder {
 public:
  static constexpr int kHangSeconds = 60;

  // Mounts at env's folder rel (made here); the server's own files go beside it.
  FuseFolder(const TestEnv& env, const std::string& rel, const char* server = kScript)
      : mount_(env.MakeDir(rel)), marker_(env.Path(rel + ".listing")), log_(env.Path(rel + ".log")) {
    const std::string script = env.WriteFile(rel + ".py", server);
    if (access(kPython, X_OK) != 0) {
      why_ = std::string(kPython) + " is missing";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "/dev/fuse cannot be opened";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      const std::string hang = std::to_string(kHangSeconds);
      execl(kPython, kPython, script.c_str(), mount_.c_str(), marker_.c_str(), hang.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Mounted once the root answers as the file system's.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (IsMounted()) {
        mounted_ = true;
        return;
      }
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "the FUSE server did not mount: " + TestEnv::ReadFile(log_);
  }
  ~FuseFolder() {
    if (pid_ <= 0) return;
    Release();
    kill(pid_, SIGTERM);  // the server unmounts as it ends
    int st = 0;
    waitpid(pid_, &st, 0);
    if (IsMounted()) RunProgram({"/bin/umount", "-l", mount_}, nullptr);
  }
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  // A server whose root holds f.bin, kFailingFileSize bytes of 'x', whose
  // reads fail with EIO (an error of the disk) wherever they reach its
  // second half; the file keeps its size.
  static constexpr size_t kFailingFileSize = 256 * 1024;
  static constexpr const char* kFailingReads = R"(import errno, stat, sys
from fusepy import FUSE, FuseOSError, Operations
SIZE = 256 * 1024
class Failing(Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_mtime=1000000000)
        if path == "/f.bin":
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=SIZE, st_mtime=1000000000)
        raise FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        return [".", "..", "f.bin"]
    def read(self, path, size, offset, fh):
        if offset + size > SIZE // 2:
            raise FuseOSError(errno.EIO)
        return b"x" * min(size, SIZE - offset)
FUSE(Failing(), sys.argv[1], foreground=True, nothreads=False)
)";

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return mount_; }
  // Listings of slow/ begun so far.
  int Listings() const {
    struct stat st;
    return ::stat(marker_.c_str(), &st) == 0 ? static_cast<int>(st.st_size) : 0;
  }
  // Ends the listings blocked now.
  void Release() {
    struct stat st;
    if (mounted_) ::stat((mount_ + "/release").c_str(), &st);
  }

 private:
  static constexpr const char* kPython = "/usr/bin/python3";
  static constexpr const char* kScript = R"(import errno, stat, sys, threading
from fusepy import FUSE, FuseOSError, Operations
marker, hang = sys.argv[2], float(sys.argv[3])
released = threading.Condition()
generation = [0]
TEXT = b"alpha beta gamma\n"
DIRS = {"/": ["fast", "slow"], "/fast": ["a.txt"], "/slow": ["b.txt"]}
FILES = ("/fast/a.txt", "/slow/b.txt")
class Hanging(Operations):
    def getattr(self, path, fh=None):
        if path == "/release":
            with released:
                generation[0] += 1
                released.notify_all()
            raise FuseOSError(errno.ENOENT)
        if path in DIRS:
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_mtime=1000000000)
        if path in FILES:
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=len(TEXT), st_mtime=1000000000)
        raise FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        if path not in DIRS:
            raise FuseOSError(errno.ENOENT)
        if path == "/slow":
            with released:
                with open(marker, "a") as f:
                    f.write("x")
                begun = generation[0]
                released.wait_for(lambda: generation[0] != begun, hang)
        return [".", ".."] + DIRS[path]
    def read(self, path, size, offset, fh):
        return TEXT[offset:offset + size]
FUSE(Hanging(), sys.argv[1], foreground=True, nothreads=False)
)";

  bool IsMounted() const {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line))
      if (line.find(" " + mount_ + " ") != std::string::npos && line.find(" - fuse") != std::string::npos) return true;
    return false;
  }

  std::string mount_, marker_, log_, why_;
  pid_t pid_ = -1;
  bool mounted_ = false;
};

}  // namespace fwtest

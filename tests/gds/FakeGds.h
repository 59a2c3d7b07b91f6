// Servers on 127.0.0.1 for the HTTP client and desktop-search bridge tests:
// FakeGdsService runs tests/gds/fake_gds.py (one fixed reply, a log of the
// request targets); SilentServer accepts connections and never answers;
// ClosedPort is a port nothing listens on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"

namespace fwtest {

class FakeGdsService {
 public:
  // args: the script's options after --log (see fake_gds.py).
  FakeGdsService(const TestEnv& env, const std::vector<std::string>& args) {
    log_ = env.Path("fake_gds_" + std::to_string(++Counter()) + ".log");
    std::vector<std::string> argv = {"python3", SourceDir() + "/tests/gds/fake_gds.py", "--log", log_};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // The first line is the port.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  ~FakeGdsService() {
    if (stdin_ >= 0) close(stdin_);  // the script ends when its stdin closes
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeGdsService(const FakeGdsService&) = delete;
  FakeGdsService& operator=(const FakeGdsService&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The logged request targets, one per line.
  std::string Log() const { return TestEnv::ReadFile(log_); }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

inline int BindLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    port = 0;
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Listens, so a connection is made (by the kernel's backlog), but never
// accepts or answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = BindLoopback(port_);
    if (fd_ >= 0) listen(fd_, 8);
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that was free a moment ago and has no listener.
inline int ClosedPort() {
  int port = 0;
  const int fd = BindLoopback(port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace fwtest

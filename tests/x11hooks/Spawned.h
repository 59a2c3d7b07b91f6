// A program a test starts and keeps running beside it: spawned with some of
// the test's descriptors at given numbers, waited for with a time limit,
// and ended with the object (by end_signal) unless it ended before.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace fwtest {

class Spawned {
 public:
  // dups: (descriptor of ours, its number in the program)
  explicit Spawned(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& dups = {},
                   int end_signal = SIGKILL)
      : end_signal_(end_signal) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (const auto& [from, to] : dups) posix_spawn_file_actions_adddup2(&fa, from, to);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Spawned() {
    if (pid_ > 0 && code_ < 0) {
      kill(pid_, end_signal_);
      waitpid(pid_, nullptr, 0);
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit code (128 + signal for a signal) once ended within ms; -1
  // while it runs.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (code_ < 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = WIFEXITED(status);
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }
  // It ended by exiting (with Wait's code), not by a signal.
  bool Exited() const { return exited_; }

 private:
  int end_signal_;
  pid_t pid_ = -1;
  int code_ = -1;
  bool exited_ = false;
};

}  // namespace fwtest

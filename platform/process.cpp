/*
 * Starts programs with posix_spawn, checks whether processes and named threads exist through kill
 * and /proc, and keeps a process-wide count of abandoned work. Start spawns the child and hands
 * its pid to a detached thread that reaps it. The abandoned-work functions share one heap object
 * under its mutex: AbandonWork and AbandonedWorkEnded move the count, WaitForAbandonedWork sleeps
 * on its condition variable until the count reaches zero, and EndMain reads the count to choose
 * between returning and _exit.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

extern char** environ;

namespace plat::process {

bool Start(const std::vector<std::string>& args, const std::string& dir) {
  if (args.empty() || args[0].empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return false;
  // Only descriptor 0 is reopened in the child, on /dev/null; descriptors 1 and 2 are inherited.
  int rc = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The child changes its own working folder before the program runs; this
  // process's stays as it is.
  if (rc == 0 && !dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  // argv[0] is used as a path without any PATH search, and the child gets this process's
  // environment. The result is an error number, not -1 with errno.
  if (rc == 0) rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  std::thread([pid] {
    int status;
    // The wait is retried after an interruption by a signal, so the child is always reaped; the
    // detached thread ends once the child has ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int CurrentId() { return static_cast<int>(getpid()); }

bool IsRunning(int pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks; EPERM means the process exists but belongs to
  // another user.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

std::string FirstLine(const std::string& path) {
  std::string line;
  // The "e" mode of glibc opens the file with close-on-exec, so a child spawned meanwhile does not
  // inherit the descriptor. At most 63 bytes are read.
  if (FILE* f = std::fopen(path.c_str(), "re")) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, f)) line = buf;
    std::fclose(f);
  }
  return line;
}

}  // namespace

int ThreadsNamed(const std::string& name) {
  // /proc gives a thread's name with a line end.
  const std::string wanted = name + "\n";
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.' && FirstLine(std::string("/proc/self/task/") + e->d_name + "/comm") == wanted) ++n;
    closedir(d);
  }
  return n;
}

void LetThreadsEnd(const std::string& name, int max_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
  // Polls every 5 ms until no such thread is left or the time is up.
  while (ThreadsNamed(name) > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

namespace {
// Never destroyed: abandoned work may end while the process exits.
struct Abandoned {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};
Abandoned& AbandonedState() {
  // The object is allocated once and never deleted, so static destruction cannot remove it from
  // under a late AbandonedWorkEnded.
  static Abandoned* state = new Abandoned;
  return *state;
}
}  // namespace

void AbandonWork() {
  Abandoned& a = AbandonedState();
  std::lock_guard<std::mutex> lock(a.mu);
  ++a.count;
}

void AbandonedWorkEnded() {
  Abandoned& a = AbandonedState();
  {
    std::lock_guard<std::mutex> lock(a.mu);
    --a.count;
  }
  a.cv.notify_all();
}

int AbandonedWork() {
  Abandoned& a = AbandonedState();
  std::lock_guard<std::mutex> lock(a.mu);
  return a.count;
}

bool WaitForAbandonedWork(int timeout_ms) {
  Abandoned& a = AbandonedState();
  std::unique_lock<std::mutex> lock(a.mu);
  // The predicate is checked under the lock before any sleep, so a notify that arrived earlier is
  // not missed.
  return a.cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&a] { return a.count <= 0; });
}

int EndMain(int code) {
  if (AbandonedWork() <= 0) return code;
  std::fflush(nullptr);
  // _exit runs neither atexit handlers nor static destructors, which is why the stdio buffers were
  // flushed just before.
  _exit(code);
}

}  // namespace plat::process

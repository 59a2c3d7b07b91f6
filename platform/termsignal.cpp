/*
 * Turns SIGTERM into a pipe an event loop can poll. Watch makes the pipe once and installs a
 * handler that writes a byte per signal. TakeRequest drains the read end. g_pipe is shared by all
 * three; TakeRequest answers false until Watch has succeeded.
 */
#include "platform/termsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace plat::termsignal {

namespace {

int g_pipe[2] = {-1, -1};

void OnTerm(int) {
  // write may change errno, which the interrupted code may be reading.
  const int saved = errno;
  const char byte = 'T';
  // A full pipe already holds a request: the byte is not needed.
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int Watch() {
  static std::once_flag once;
  std::call_once(once, [] {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_pipe[0] = fds[0];
    g_pipe[1] = fds[1];
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &sa, nullptr) != 0) {
      close(fds[0]);
      close(fds[1]);
      g_pipe[0] = g_pipe[1] = -1;
    }
  });
  return g_pipe[0];
}

bool TakeRequest() {
  if (g_pipe[0] < 0) return false;
  bool got = false;
  char buf[64];
  // Reads until the non-blocking pipe is empty, so several signals give one true.
  for (;;) {
    const ssize_t n = read(g_pipe[0], buf, sizeof buf);
    if (n > 0) {
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return got;
}

}  // namespace plat::termsignal

/*
 * Keeps one note of the last failed device read, shared by every copy of this code in the process
 * through plat::procshared, with g_own as this copy's own state. The state is looked up when the
 * copy starts and cached in g_state. Note overwrites the note under its mutex, Peek copies it out
 * and Take copies it out and clears it. An err of 0 means there is no note.
 */
#include "platform/readfail.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "platform/procshared.h"

namespace plat::readfail {

namespace {

struct State {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  int err = 0;
  char path[4096] = {};
};

constexpr const char* kStateVar = "FW_READFAIL_STATE";
State g_own;

// The state this process notes in, found once per copy of the code.
State* Find() { return static_cast<State*>(plat::procshared::Find(kStateVar, &g_own)); }

State* g_state = nullptr;

// A forked child drops the cached pointer, so its next call looks the state up again instead of
// reusing the parent's.
void ForgetInChild() { g_state = nullptr; }
[[maybe_unused]] const int g_atfork = pthread_atfork(nullptr, nullptr, &ForgetInChild);
// Found while the program (or a plug-in) starts, before threads read the
// environment.
[[maybe_unused]] State* const g_early = (g_state = Find());

State* Shared() {
  if (!g_state) g_state = Find();
  return g_state;
}

}  // namespace

void Note(const std::string& path, int err) {
  State* s = Shared();
  pthread_mutex_lock(&s->lock);
  // A zero err is stored as 5, so that a note is never taken for none by Peek and Take, which
  // treat 0 as empty.
  s->err = err ? err : 5;  // EIO
  // A longer path is cut to 4095 bytes so the terminator fits; a 5000-byte path keeps its first
  // 4095.
  const size_t n = std::min(path.size(), sizeof s->path - 1);
  std::memcpy(s->path, path.data(), n);
  s->path[n] = '\0';
  pthread_mutex_unlock(&s->lock);
}

bool Peek(std::string& path, int& err) {
  State* s = Shared();
  pthread_mutex_lock(&s->lock);
  const bool have = s->err != 0;
  path = have ? s->path : "";
  err = s->err;
  pthread_mutex_unlock(&s->lock);
  return have;
}

bool Take(std::string& path, int& err) {
  State* s = Shared();
  pthread_mutex_lock(&s->lock);
  const bool have = s->err != 0;
  path = have ? s->path : "";
  err = s->err;
  s->err = 0;
  s->path[0] = '\0';
  pthread_mutex_unlock(&s->lock);
  return have;
}

}  // namespace plat::readfail

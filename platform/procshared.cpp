/*
 * Keeps one address per process across separately linked copies of this code, stored in an
 * environment variable as "pid:hexaddress".
 */
#include "platform/procshared.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace plat::procshared {

void* Published(const char* var) {
  const char* v = std::getenv(var);
  if (!v) return nullptr;
  long long owner = 0;
  unsigned long long addr = 0;
  // A value written under another process id, one that does not parse, or a zero address counts as
  // unpublished.
  if (std::sscanf(v, "%lld:%llx", &owner, &addr) != 2 || owner != getpid() || addr == 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
}

void Publish(const char* var, void* own) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%llx", static_cast<long long>(getpid()),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(own)));
  // Any earlier value is overwritten, including one inherited from a parent.
  setenv(var, buf, 1);
}

void* Find(const char* var, void* own) {
  if (void* p = Published(var)) return p;
  Publish(var, own);
  return own;
}

}  // namespace plat::procshared

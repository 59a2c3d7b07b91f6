/*
 * Resolves the libpff functions once per process with dlopen and dlsym, and caches either the
 * whole table or the reason the load failed. Load hands out one or the other; Fn assumes an
 * earlier Load succeeded.
 */
#include "DataSources/QXEMail/mapi/PffLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace mapi::pff {
namespace {

struct Loaded {
  Functions fn;
  bool ok = false;
  std::string error;
};

Loaded& TheLibrary() {
  static Loaded loaded;
  static std::once_flag once;
  // call_once makes every first caller wait for the single attempt. A failed attempt is never
  // retried.
  std::call_once(once, [] {
    const std::string prefix = std::string("the personal-folder file reader (") + kLibraryName + ") cannot be loaded: ";
    // Kept loaded to the end of the process: the provider's objects may
    // live until then.
    void* lib = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      loaded.error = prefix + (why ? why : "unknown reason");
      return;
    }
    std::string missing;
// Each name that is not found joins a comma-separated list, so one message names every absent
// function.
#define FW_PFF_LOOK_UP(name)                                                                   \
  loaded.fn.name = reinterpret_cast<decltype(loaded.fn.name)>(dlsym(lib, "libpff_" #name)); \
  if (!loaded.fn.name) missing += (missing.empty() ? "" : ", ") + std::string("libpff_" #name);
    FW_PFF_FUNCTIONS(FW_PFF_LOOK_UP)
#undef FW_PFF_LOOK_UP
    if (!missing.empty()) {
      // The table is cleared so that no partly filled set survives a failure.
      loaded.fn = Functions();
      loaded.error = prefix + "it lacks " + missing;
      return;
    }
    loaded.ok = true;
  });
  return loaded;
}

}  // namespace

const Functions* Load(std::string* error) {
  Loaded& l = TheLibrary();
  if (!l.ok && error) *error = l.error;
  return l.ok ? &l.fn : nullptr;
}

const Functions& Fn() {
  Loaded& l = TheLibrary();
  if (!l.ok) std::abort();  // no object of the library can exist
  return l.fn;
}

}  // namespace mapi::pff

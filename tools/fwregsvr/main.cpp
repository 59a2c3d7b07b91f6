// fwregsvr [-u] LIBRARY: calls the plug-in library's DllRegisterServer (or,
// with -u, DllUnregisterServer), which writes (or removes) its classes in
// HKEY_CLASSES_ROOT. Only libraries in the program's plug-in folder are
// accepted: nothing else could ever be loaded by ProgID.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com.h"

int main(int argc, char** argv) {
  bool unregister = false;
  const char* lib = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-u")) unregister = true;
    else if (!lib) lib = argv[i];
    else lib = nullptr, i = argc;
  }
  if (!lib) {
    std::fprintf(stderr, "usage: fwregsvr [-u] LIBRARY\n");
    return 2;
  }
  std::string error;
  void* h = plat::com::LoadPluginLibrary(lib, &error, true);
  if (!h) {
    std::fprintf(stderr, "fwregsvr: %s\n", error.c_str());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<plat::com::DllRegisterServerFn>(plat::com::PluginSymbol(h, entry));
  if (!fn) {
    std::fprintf(stderr, "fwregsvr: %s has no %s\n", lib, entry);
    return 1;
  }
  const plat::com::HRESULT hr = fn();
  if (!plat::com::Succeeded(hr)) {
    std::fprintf(stderr, "fwregsvr: %s failed (0x%08X)\n", entry, static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}

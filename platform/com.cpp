/*
 * Provides a small COM-style layer on a POSIX platform: GUIDs are parsed from and printed as
 * braced hex text, classes are found through keys under the registry's classes root, and their
 * libraries are loaded with dlopen. CoCreateInstance chains these steps: it reads the
 * InprocServer32 path for a CLSID, loads that library from inside the plug-in folder, looks up
 * DllGetClassObject, gets a class factory and asks it for the object. Loaded handles are cached by
 * resolved path under a mutex, so repeated loads share one handle. RegisterClassKeys writes, and
 * UnregisterClassKeys removes, the ProgID and CLSID keys those lookups read.
 */
#include "platform/com.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/path.h"
#include "platform/registry.h"

namespace plat::com {

// MakeGuid aborts on a malformed constant, so a bad literal here stops the program during static
// initialization.
const GUID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
const GUID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

std::string GuidToString(const GUID& g) {
  // The format gives exactly 38 characters (braces, 32 hex digits, 4 dashes), so 40 leaves room
  // for the terminating zero.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// The length and the fixed dash positions 9, 14, 19 and 24 are checked first; the loop then skips
// dashes and reads hex pairs, so any non-hex character anywhere returns false.
bool GuidFromString(std::string_view t, GUID& g) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
    return false;
  uint8_t bytes[16];
  int n = 0;
  for (size_t i = 1; i < 37 && n < 16;) {
    if (t[i] == '-') {
      ++i;
      continue;
    }
    const int a = Hex(t[i]), b = Hex(t[i + 1]);
    if (a < 0 || b < 0) return false;
    bytes[n++] = static_cast<uint8_t>(a * 16 + b);
    i += 2;
  }
  if (n != 16) return false;
  // Data1 to Data3 take their bytes in text order, most significant first, so "{00000001-...}"
  // gives Data1 == 1 and GuidToString prints the same text back, in upper case.
  g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return true;
}

GUID MakeGuid(const char* text) {
  GUID g;
  if (!GuidFromString(text, g)) {
    std::fprintf(stderr, "bad GUID constant %s\n", text);
    std::abort();
  }
  return g;
}

HRESULT CLSIDFromProgID(std::string_view progid, GUID& clsid) {
  // A backslash would let the ProgID name a deeper key path, so such names are refused before any
  // registry read.
  if (progid.empty() || progid.find('\\') != std::string_view::npos) return CO_E_CLASSSTRING;
  reg::Value v;
  if (reg::Query(reg::Root::ClassesRoot, std::string(progid) + "\\CLSID", "", v) != reg::Result::Ok)
    return CO_E_CLASSSTRING;
  return GuidFromString(v.data, clsid) ? S_OK : CO_E_CLASSSTRING;
}

namespace {
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!realpath(p.c_str(), buf)) return std::string();
  return buf;
}

std::mutex g_lib_mu;
std::map<std::string, void*>& Libraries() {
  static std::map<std::string, void*> libs;
  return libs;
}
}  // namespace

// Both the library and the plug-in folder are compared as real paths, so symlinks and relative
// paths cannot place a file outside the folder, and the folder itself is refused. Cached handles
// are never closed.
void* LoadPluginLibrary(const std::string& path, std::string* error, bool require_plugin_dir) {
  const std::string real = RealPath(path);
  if (real.empty()) {
    if (error) *error = "no such library: " + path;
    return nullptr;
  }
  if (require_plugin_dir) {
    const std::string dir = RealPath(path::PluginDir());
    if (dir.empty() || !path::IsInside(real, dir) || real == dir) {
      if (error) *error = "not in the plug-in folder: " + path;
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(g_lib_mu);
  auto it = Libraries().find(real);
  if (it != Libraries().end()) return it->second;
  // RTLD_NOW makes unresolved symbols fail here rather than at first call; RTLD_LOCAL keeps the
  // plug-in's symbols out of later lookups.
  void* h = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) *error = dlerror();
    return nullptr;
  }
  Libraries()[real] = h;
  return h;
}

void* PluginSymbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  reg::Value v;
  if (reg::Query(reg::Root::ClassesRoot, "CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "", v) !=
          reg::Result::Ok ||
      v.data.empty())
    return REGDB_E_CLASSNOTREG;
  void* lib = LoadPluginLibrary(v.data, nullptr, true);
  if (!lib) return CO_E_DLLNOTFOUND;
  auto get = reinterpret_cast<DllGetClassObjectFn>(PluginSymbol(lib, "DllGetClassObject"));
  if (!get) return CO_E_DLLNOTFOUND;
  void* f = nullptr;
  HRESULT hr = get(clsid, IID_IClassFactory, &f);
  // A success code with a null factory becomes E_FAIL; a failure code is passed on unchanged.
  if (!Succeeded(hr) || !f) return Succeeded(hr) ? E_FAIL : hr;
  auto* factory = static_cast<IClassFactory*>(f);
  hr = factory->CreateInstance(nullptr, iid, out);
  // The factory reference from DllGetClassObject is dropped whether or not CreateInstance
  // succeeded.
  factory->Release();
  return hr;
}

HRESULT RegisterClassKeys(const GUID& clsid, const std::string& progid, const std::string& description,
                          const std::string& library, const std::string& threading_model) {
  const std::string ckey = "CLSID\\" + GuidToString(clsid);
  using reg::Value;
  // All five writes run before any result is checked; the first failing one in this order decides
  // the code, and keys already written stay in place.
  const reg::Result results[] = {
      reg::Set(reg::Root::ClassesRoot, progid, "", Value::String(description)),
      reg::Set(reg::Root::ClassesRoot, progid + "\\CLSID", "", Value::String(GuidToString(clsid))),
      reg::Set(reg::Root::ClassesRoot, ckey, "", Value::String(description)),
      reg::Set(reg::Root::ClassesRoot, ckey + "\\ProgID", "", Value::String(progid)),
      reg::SetMany(reg::Root::ClassesRoot, ckey + "\\InprocServer32",
                   {{"", Value::String(library)}, {"ThreadingModel", Value::String(threading_model)}}),
  };
  for (reg::Result r : results) {
    if (r == reg::Result::AccessDenied) return E_ACCESSDENIED;
    if (r != reg::Result::Ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT UnregisterClassKeys(const GUID& clsid, const std::string& progid) {
  // Deletion results are ignored, so unregistering reports S_OK even when the keys were absent.
  reg::DeleteKey(reg::Root::ClassesRoot, progid);
  reg::DeleteKey(reg::Root::ClassesRoot, "CLSID\\" + GuidToString(clsid));
  return S_OK;
}

std::string ModulePathOf(const void* address) {
  Dl_info info;
  // When realpath fails, the name reported by dladdr is returned unresolved.
  if (!dladdr(address, &info) || !info.dli_fname) return std::string();
  const std::string real = RealPath(info.dli_fname);
  return real.empty() ? info.dli_fname : real;
}

}  // namespace plat::com

// Stand-in for the component object model the plug-in libraries are built on:
// GUIDs, IUnknown and IClassFactory as abstract classes with the operation
// order of the interfaces they stand for, ProgID and class lookup in
// HKEY_CLASSES_ROOT of the registry stand-in, and loading of plug-in
// libraries with dlopen. Only libraries inside the program's plug-in folder
// are ever loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::com {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004019Fu);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
constexpr uint32_t CLSCTX_LOCAL_SERVER = 4;

inline bool Succeeded(HRESULT hr) { return hr >= 0; }

struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// "{3267C1D0-033F-11D5-970E-000102B8DE0E}".
std::string GuidToString(const GUID& g);
bool GuidFromString(std::string_view text, GUID& g);
// A GUID from its text form; aborts the build-time constant on a typo.
GUID MakeGuid(const char* text);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
  virtual HRESULT LockServer(int lock) = 0;

 protected:
  ~IClassFactory() = default;
};

extern const GUID IID_IUnknown;
extern const GUID IID_IClassFactory;

// Entry points every plug-in library exports (with C linkage).
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

// HKCR\<progid>\CLSID's default value.
HRESULT CLSIDFromProgID(std::string_view progid, GUID& clsid);
// Looks up HKCR\CLSID\{clsid}\InprocServer32, loads that library (only from
// the plug-in folder) and asks its class factory for the interface.
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid, void** out);

// Loads a plug-in library by path and answers the handle (null on failure,
// with the reason in error). Libraries stay loaded until the process ends.
void* LoadPluginLibrary(const std::string& path, std::string* error, bool require_plugin_dir);
void* PluginSymbol(void* handle, const char* name);

// Writes a class's keys in HKEY_CLASSES_ROOT: <progid>\CLSID, and
// CLSID\{clsid} with its description, InprocServer32 (the library path and
// ThreadingModel) and ProgID.
HRESULT RegisterClassKeys(const GUID& clsid, const std::string& progid, const std::string& description,
                          const std::string& library, const std::string& threading_model = "Apartment");
HRESULT UnregisterClassKeys(const GUID& clsid, const std::string& progid);

// The path of the shared object that holds the given address (a plug-in uses
// it to register itself).
std::string ModulePathOf(const void* address);

}  // namespace plat::com

// Marks a plug-in library's entry points for export (everything else in a
// plug-in is hidden).
#define FW_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

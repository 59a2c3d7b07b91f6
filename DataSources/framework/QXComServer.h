// The in-process COM server frame every plug-in library is built on: its
// class table (ProgID, CLSID, description and how to make an object), one
// class factory per class, the library's count of live objects and locks,
// and the four entry points DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer (QXCOM_SERVER_ENTRY_POINTS).
// Each plug-in links its own copy, so the counts are per library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/com.h"

// Makes one new object (reference count 1) and answers its IUnknown.
using QXComCreator = plat::com::IUnknown* (*)();

template <class T>
plat::com::IUnknown* QXComCreate() {
  return static_cast<plat::com::IUnknown*>(new T());
}

// One row of a library's class table. A class whose object is not built yet
// has no creator: it is neither registered nor handed out.
struct QXComClass {
  const char* ProgID;
  const char* CLSID;
  const char* Description;
  QXComCreator Create;
};

// Objects and server locks alive in this library.
class QXComModule {
 public:
  static void Lock() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Unlock() { count_.fetch_sub(1, std::memory_order_relaxed); }
  static long LockCount() { return count_.load(std::memory_order_relaxed); }

 private:
  static std::atomic<long> count_;
};

// Reference counting and the library's object count for a COM object.
class QXComObjectRoot {
 public:
  QXComObjectRoot() { QXComModule::Lock(); }
  QXComObjectRoot(const QXComObjectRoot&) = delete;
  QXComObjectRoot& operator=(const QXComObjectRoot&) = delete;
  virtual ~QXComObjectRoot() { QXComModule::Unlock(); }

 protected:
  uint32_t AddRefRoot() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t ReleaseRoot() {
    const uint32_t r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

class QXComServer {
 public:
  // libid and version name the library's type information in each class's
  // Typelib and Version keys; a null libid writes neither.
  QXComServer(const QXComClass* classes, size_t count, const char* libid, const char* version);
  template <size_t N>
  QXComServer(const QXComClass (&classes)[N], const char* libid, const char* version = "1.0")
      : QXComServer(classes, N, libid, version) {}
  ~QXComServer();
  QXComServer(const QXComServer&) = delete;
  QXComServer& operator=(const QXComServer&) = delete;

  plat::com::HRESULT GetClassObject(const plat::com::GUID& clsid, const plat::com::GUID& iid, void** out);
  plat::com::HRESULT CanUnloadNow() const;
  // Writes the keys of every class that has a creator, naming library as
  // the server; a library without such classes writes nothing.
  plat::com::HRESULT RegisterServer(const std::string& library) const;
  plat::com::HRESULT UnregisterServer() const;

 private:
  class Factory;
  struct Entry {
    const QXComClass* info;
    plat::com::GUID clsid;
    std::unique_ptr<Factory> factory;
  };
  std::vector<Entry> entries_;
  std::string libid_;
  std::string version_;
};

// Defines a plug-in library's four exported entry points on a QXComServer
// (an expression naming one that lives as long as the library).
#define QXCOM_SERVER_ENTRY_POINTS(server)                                                                 \
  FW_PLUGIN_EXPORT plat::com::HRESULT DllGetClassObject(const plat::com::GUID& clsid,                     \
                                                        const plat::com::GUID& iid, void** out) {         \
    return (server).GetClassObject(clsid, iid, out);                                                      \
  }                                                                                                       \
  FW_PLUGIN_EXPORT plat::com::HRESULT DllCanUnloadNow() { return (server).CanUnloadNow(); }               \
  FW_PLUGIN_EXPORT plat::com::HRESULT DllRegisterServer() {                                               \
    return (server).RegisterServer(plat::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer))); \
  }                                                                                                       \
  FW_PLUGIN_EXPORT plat::com::HRESULT DllUnregisterServer() { return (server).UnregisterServer(); }

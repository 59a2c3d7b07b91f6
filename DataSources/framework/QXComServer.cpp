/*
 * Builds a per-library COM server from a class table. The constructor parses each row's CLSID, and
 * the libid, into GUIDs and gives each row that has a creator its own Factory. GetClassObject
 * hands out those factories by CLSID, and Factory::CreateInstance makes objects through the row's
 * creator. Live objects and LockServer calls both raise the one static counter in QXComModule, and
 * CanUnloadNow answers S_OK only when that counter is zero. RegisterServer and UnregisterServer
 * walk the same rows and skip those without a creator.
 */
#include "DataSources/framework/QXComServer.h"

#include <exception>

#include "platform/registry.h"

using namespace plat::com;

// Starts at zero. It is raised by every QXComObjectRoot and by each LockServer(1), and lowered by
// their counterparts.
std::atomic<long> QXComModule::count_{0};

// The class object of one class. It lives as long as the library, so its own
// references are not counted.
class QXComServer::Factory final : public IClassFactory {
 public:
  explicit Factory(QXComCreator create) : create_(create) {}

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory belongs to its Entry's unique_ptr, so COM references never free it; the numbers
  // returned are not a real count.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With an outer object the call fails here, and *out is already null.
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* object = nullptr;
    try {
      object = create_();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
    // A creator that returns null counts as out of memory.
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(iid, out);
    // The creator's object starts at count 1, and a successful QueryInterface takes it to 2. This
    // Release drops it back to 1, held by the caller. If QueryInterface fails, the count falls to
    // 0 and the object is freed.
    object->Release();
    return hr;
  }

  HRESULT LockServer(int lock) override {
    if (lock) QXComModule::Lock();
    else QXComModule::Unlock();
    return S_OK;
  }

 private:
  QXComCreator create_;
};

QXComServer::QXComServer(const QXComClass* classes, size_t count, const char* libid, const char* version)
    : libid_(libid ? libid : ""), version_(version ? version : "") {
  for (size_t i = 0; i < count; ++i) {
    Entry e;
    // info points into the caller's table, so that table must outlive the server.
    e.info = &classes[i];
    // A typo in a table aborts when the library loads, not at some later call.
    e.clsid = MakeGuid(classes[i].CLSID);
    if (classes[i].Create) e.factory = std::make_unique<Factory>(classes[i].Create);
    entries_.push_back(std::move(e));
  }
  // The libid goes through GuidToString, so the registry gets the same text form as the CLSID
  // keys.
  if (!libid_.empty()) libid_ = GuidToString(MakeGuid(libid_.c_str()));
}

QXComServer::~QXComServer() = default;

HRESULT QXComServer::GetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const Entry& e : entries_)
    if (e.factory && e.clsid == clsid) return e.factory->QueryInterface(iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT QXComServer::CanUnloadNow() const { return QXComModule::LockCount() == 0 ? S_OK : S_FALSE; }

HRESULT QXComServer::RegisterServer(const std::string& library) const {
  if (library.empty()) return SELFREG_E_CLASS;
  namespace reg = plat::reg;
  for (const Entry& e : entries_) {
    if (!e.factory) continue;
    HRESULT hr = RegisterClassKeys(e.clsid, e.info->ProgID, e.info->Description, library, "Apartment");
    // Registration stops at the first failing class, and keys already written for earlier classes
    // stay.
    if (hr != S_OK) return hr;
    if (libid_.empty()) continue;
    const std::string key = "CLSID\\" + GuidToString(e.clsid);
    // Both Set calls run while the list is built, before any result is checked, so Typelib is
    // written even when Version failed.
    for (const reg::Result r : {reg::Set(reg::Root::ClassesRoot, key + "\\Version", "", reg::Value::String(version_)),
                                reg::Set(reg::Root::ClassesRoot, key + "\\Typelib", "", reg::Value::String(libid_))}) {
      if (r == reg::Result::AccessDenied) return E_ACCESSDENIED;
      if (r != reg::Result::Ok) return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT QXComServer::UnregisterServer() const {
  for (const Entry& e : entries_)
    if (e.factory) UnregisterClassKeys(e.clsid, e.info->ProgID);
  return S_OK;
}

// A data source for the host's tests. Its class decides its answers to table
// discovery; its Connect text ("TestExecute=...", "TestRows=N",
// "TestPortion=N", "TestConnect=fail") decides how Execute behaves; a SELECT
// whose condition Name is "stuck:FILE" blocks, deaf to its cancel flag (as a
// call inside the kernel), until FILE exists.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/Qxdataset.h"
#include "core/Qxtext.h"
#include "platform/com.h"

using namespace plat::com;

namespace {

enum class Kind { Normal, NoComplete, NoInfoBlock, Persistent, Cached };

struct ClassInfo {
  const char* progid;
  const char* clsid;
  Kind kind;
};
// The position of each class here must match its position in the factories array inside
// DllGetClassObject, which is found by the same index.
const ClassInfo kClasses[] = {
    {"QXTest.Normal", "{6E1A8F10-1111-4C3A-9F00-00000000A001}", Kind::Normal},
    {"QXTest.NoComplete", "{6E1A8F10-1111-4C3A-9F00-00000000A002}", Kind::NoComplete},
    {"QXTest.NoInfoBlock", "{6E1A8F10-1111-4C3A-9F00-00000000A003}", Kind::NoInfoBlock},
    {"QXTest.Persistent", "{6E1A8F10-1111-4C3A-9F00-00000000A004}", Kind::Persistent},
    {"QXTest.Cached", "{6E1A8F10-1111-4C3A-9F00-00000000A005}", Kind::Cached},
};

// Counts live TestSource objects, so DllCanUnloadNow refuses while any exist.
std::atomic<int> g_objects{0};

// Returns the text after "key=" on the first line that starts with it, and an empty string if no
// line does. For example, "TestRows=7\nTestPortion=3" with key TestRows gives "7". Because the "="
// is part of the match, a key that is only a prefix of another, longer key never matches.
std::string Param(const std::string& text, const std::string& key) {
  QXStrings lines;
  SplitQuoted(text, lines, "\n");
  for (const auto& l : lines)
    if (l.compare(0, key.size() + 1, key + "=") == 0) return l.substr(key.size() + 1);
  return std::string();
}

class TestSource final : public IQXDataSource {
 public:
  explicit TestSource(Kind kind) : kind_(kind) { ++g_objects; }
  ~TestSource() { --g_objects; }

  // A successful lookup adds a reference that the caller must release.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IQXDataSource) {
      *out = static_cast<IQXDataSource*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t r = --refs_;
    if (r == 0) delete this;
    return r;
  }

  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return OwnFlags(); }
  int32_t Connect(const char* params) override {
    // A null text is stored as empty, so every mode falls back to its default.
    params_ = params ? params : "";
    return Param(params_, "TestConnect") == "fail" ? 0 : 1;
  }

  int32_t Execute(QXDataSet* set) override {
    // Discovery is answered before any test mode is checked, so even fail, throw and hang sources
    // still discover normally.
    if (set->Command == CMD_INFO) return Info(set);
    if (const QXRecString* n = set->Where ? set->Where->Find("Name") : nullptr; n && n->Value.rfind("stuck:", 0) == 0) {
      while (access(n->Value.c_str() + 6, F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      set->RData = new QXRecBlock();  // an answer nobody will read
      return 1;
    }
    const std::string mode = Param(params_, "TestExecute");
    // A non-success code that the host is expected to report as an execute failure.
    if (mode == "fail") return QR_WORD_NOT_FOUND;
    if (mode == "throw") throw std::runtime_error("test source failure");
    if (mode == "hang") {
      while (!set->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      set->RData = new QXRecBlock();  // an answer nobody will read
      return 1;
    }
    if (mode.compare(0, 6, "delay:") == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(StrToIntDef(mode.substr(6), 0)));
    if (set->Command == CMD_SELECT) {
      set->RData = new QXRecBlock();
      AddRows(set);
      return 1;
    }
    set->Result = 42;
    return 1;
  }

  int32_t Fetch(QXDataSet* set, int32_t) override {
    // Creates the block if the host has none yet, then adds the next portion.
    if (!set->RData) set->RData = new QXRecBlock();
    AddRows(set);
    return 1;
  }

  int32_t ReleaseData(QXDataSet* set) override {
    delete set->RData;
    set->RData = nullptr;
    delete set->IDs;
    set->IDs = nullptr;
    return 1;
  }

 private:
  int OwnFlags() const {
    if (kind_ == Kind::Persistent) return DS_PERSISTENT;
    if (kind_ == Kind::Cached) return DS_CACHED;
    return 0;
  }

  int32_t Info(QXDataSet* set) {
    // NoComplete leaves out DS_COMPLETE. NoInfoBlock returns before creating a block, so the host
    // finds no tables.
    set->Flags = OwnFlags() | (kind_ == Kind::NoComplete ? 0 : DS_COMPLETE);
    if (kind_ == Kind::NoInfoBlock) return 1;
    set->RData = new QXRecBlock();
    set->FieldCount = 2;
    // An empty Name asks for the table list; any other Name asks for the fields of that table.
    if (set->Name.empty()) {
      set->RData->AddFieldInfo("tbDoc", CMD_INFO | CMD_SELECT | CMD_INSERT);
      set->RData->AddFieldInfo("tbReadOnly", CMD_INFO | CMD_SELECT);
    } else {
      set->RData->AddFieldInfo("NAME", FIELD_STRING);
      set->RData->AddFieldInfo("SIZE", FIELD_INT);
    }
    return 1;
  }

  // Rows "row0", "row1" ... in portions; the last portion completes the set.
  void AddRows(QXDataSet* set) {
    const int total = StrToIntDef(Param(params_, "TestRows"), 3);
    int portion = StrToIntDef(Param(params_, "TestPortion"), 0);
    if (portion <= 0) portion = total;
    int have = set->RData->Count();
    for (int i = 0; i < portion && have < total; ++i, ++have) set->RData->AddField("NAME", "row" + std::to_string(have));
    set->FieldCount = 1;
    if (have >= total) set->Flags |= DS_COMPLETE;
    else set->Flags &= ~DS_COMPLETE;
  }

  // Starts at 1 for the creator's reference.
  std::atomic<uint32_t> refs_{1};
  Kind kind_;
  std::string params_;
};

// The factories are static and are not counted in g_objects, so their reference calls do nothing.
class Factory final : public IClassFactory {
 public:
  explicit Factory(Kind kind) : kind_(kind) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* s = new TestSource(kind_);
    // On success QueryInterface adds the caller's reference and the Release below drops the
    // creation reference. On an unknown interface the count falls to 0 and the object deletes
    // itself.
    const HRESULT hr = s->QueryInterface(iid, out);
    s->Release();
    return hr;
  }
  HRESULT LockServer(int) override { return S_OK; }

 private:
  Kind kind_;
};

}  // namespace

FW_PLUGIN_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  static Factory factories[] = {Factory(Kind::Normal), Factory(Kind::NoComplete), Factory(Kind::NoInfoBlock),
                                Factory(Kind::Persistent), Factory(Kind::Cached)};
  // Searches the classes linearly for a matching CLSID and hands out the factory at the same
  // index.
  for (size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i)
    if (MakeGuid(kClasses[i].clsid) == clsid) return factories[i].QueryInterface(iid, out);
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

FW_PLUGIN_EXPORT HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

FW_PLUGIN_EXPORT HRESULT DllRegisterServer() {
  // The library path is found from the address of this function.
  const std::string lib = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  for (const auto& c : kClasses) {
    // Stops at the first failure, which leaves any classes already registered in place.
    const HRESULT hr = RegisterClassKeys(MakeGuid(c.clsid), c.progid, "Test data source", lib);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

FW_PLUGIN_EXPORT HRESULT DllUnregisterServer() {
  // Every class is removed, and the results are ignored.
  for (const auto& c : kClasses) UnregisterClassKeys(MakeGuid(c.clsid), c.progid);
  return S_OK;
}

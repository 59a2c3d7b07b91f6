// Stand-ins for the record store, the word index server and one plug-in
// source, registered as built-in sources: each answers every table and
// records the data sets that reach it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Qxdatasource.h"
#include "core/Recflags.h"

namespace fwtest {

// What the last command (not an Info request) brought to a fake source.
struct SeenSet {
  std::string source;  // the source object that ran it
  int command = 0;
  std::string table;
  QXStrings params, where;  // "Name=Value" per field
};

struct FakeLog {
  SeenSet last;
  int calls = 0;
  std::vector<int> released;  // ids of the sets released, in order
  // Called with each command before it is answered (tests hook in here).
  std::function<void(QXDataSet*)> on_execute;
};
inline FakeLog& Fakes() {
  static FakeLog log;
  return log;
}

inline QXStrings DescribeFields(const QXRecBlock* b) {
  QXStrings out;
  if (b)
    for (const QXRecString* f : *b) out.push_back(f->Name + "=" + f->Value);
  return out;
}

class FakeSource : public IQXDataSource {
 public:
  explicit FakeSource(std::string name) : name_(std::move(name)) {}
  virtual ~FakeSource() = default;
  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return plat::com::E_NOINTERFACE; }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return 1; }
  int32_t GetFlags() override { return DS_PERSISTENT; }
  int32_t Connect(const char*) override { return 1; }
  int32_t Fetch(QXDataSet*, int32_t) override { return 1; }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_INFO) {
      set->Flags = DS_PERSISTENT | DS_COMPLETE;
      set->RData = new QXRecBlock();
      set->FieldCount = 2;
      if (set->Name.empty()) {
        const int all = CMD_INFO | CMD_SELECT | CMD_INSERT | CMD_DELETE | CMD_UPDATE | CMD_CREATE | CMD_DROP;
        for (const char* t : {"tbMain", "tbDoc", "tbDescs", "tbDDExtraInfo", "tbStorage", "tbWords", "tbJournal"})
          set->RData->AddFieldInfo(t, all);
      }
      return 1;
    }
    FakeLog& log = Fakes();
    ++log.calls;
    log.last.source = name_;
    log.last.command = set->Command;
    log.last.table = set->Table;
    log.last.params = DescribeFields(set->Params);
    log.last.where = DescribeFields(set->Where);
    if (log.on_execute) log.on_execute(set);
    if (set->Command == CMD_SELECT) {
      set->RData = new QXRecBlock("RData");
      set->RData->AddField("Desc", "answer");
      set->FieldCount = 1;
      set->Flags |= DS_COMPLETE;
    }
    return 1;
  }
  int32_t ReleaseData(QXDataSet* set) override {
    Fakes().released.push_back(set->ID);
    delete set->IDs;
    set->IDs = nullptr;
    delete set->RData;
    set->RData = nullptr;
    return 1;
  }

 private:
  std::string name_;
};

// "Storage", "QXDataServer46" and the plug-in stand-in "QXFake".
inline void RegisterFakeSources() {
  RegisterBuiltinSource("Storage", [] { return static_cast<IQXDataSource*>(new FakeSource("Storage")); },
                        [](IQXDataSource* o) { delete static_cast<FakeSource*>(o); });
  RegisterBuiltinSource("QXDataServer46",
                        [] { return static_cast<IQXDataSource*>(new FakeSource("QXDataServer46")); },
                        [](IQXDataSource* o) { delete static_cast<FakeSource*>(o); });
  RegisterBuiltinSource("QXFake", [] { return static_cast<IQXDataSource*>(new FakeSource("QXFake")); },
                        [](IQXDataSource* o) { delete static_cast<FakeSource*>(o); });
  Fakes() = FakeLog();
}

}  // namespace fwtest

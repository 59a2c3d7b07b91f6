// The text converter made slow for a test: registered as a built-in source
// under the converter's own name, it makes the real converter's object and
// answers through it, after a pause of its own for every document it
// converts. A run whose documents take time to fetch, as a run over a slow
// disk or large files does, with the answers of the real converter. Only
// the process that registers it (a forked child) converts slowly; the
// built-in source runs on the calling thread, so the host never polls it.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/Qxdatasource.h"
#include "core/Recflags.h"

namespace zonetest {

inline constexpr const char* kTextConverter = "QXText";

inline std::atomic<int>& SlowConverterMs() {
  static std::atomic<int> ms{0};
  return ms;
}

class SlowConverter final : public IQXDataSource {
 public:
  SlowConverter() { CreateComSource(kTextConverter, &inner_); }
  ~SlowConverter() {
    if (inner_) inner_->Release();
  }
  SlowConverter(const SlowConverter&) = delete;
  SlowConverter& operator=(const SlowConverter&) = delete;
  bool Made() const { return inner_ != nullptr; }

  plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override {
    return inner_->QueryInterface(iid, out);
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  int32_t Disconnect() override { return inner_->Disconnect(); }
  int32_t GetFlags() override { return inner_->GetFlags(); }
  int32_t Connect(const char* params) override { return inner_->Connect(params); }
  int32_t Fetch(QXDataSet* set, int32_t row) override { return inner_->Fetch(set, row); }
  int32_t ReleaseData(QXDataSet* set) override { return inner_->ReleaseData(set); }
  int32_t Execute(QXDataSet* set) override {
    if (set->Command == CMD_SELECT)
      std::this_thread::sleep_for(std::chrono::milliseconds(SlowConverterMs().load()));
    return inner_->Execute(set);
  }

 private:
  IQXDataSource* inner_ = nullptr;
};

// From now on every document the text converter converts in this process
// takes ms more. False when the real converter cannot be made.
inline bool MakeTheTextConverterSlow(int ms) {
  SlowConverterMs() = ms;
  if (!SlowConverter().Made()) return false;
  RegisterBuiltinSource(
      kTextConverter, [] { return static_cast<IQXDataSource*>(new SlowConverter); },
      [](IQXDataSource* o) { delete static_cast<SlowConverter*>(o); });
  return true;
}

}  // namespace zonetest

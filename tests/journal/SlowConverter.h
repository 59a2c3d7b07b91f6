// The text converter as a slow plug-in call looks to a run, for a test:
// registered as a built-in source under the converter's own name, it makes
// the real converter's object and answers through it, after what a long
// call brings first: a pause of its own for every document it converts
// (MakeTheTextConverterSlow), or the host's poll of a call under way
// (PollEveryTextConversion: the run's progress callback, which lets
// messages run and so commits the open transaction, once per document and
// before the converter reads it, so that every run makes the same writes).
// A run whose documents take time to fetch, or whose commits come at the
// plug-in's polls, with the answers of the real converter. Only the process
// that registers it (a forked child) converts this way; the built-in source
// runs on the calling thread, where the host never polls it itself.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/Qxdatasource.h"
#include "core/Qxkernel.h"
#include "core/Recflags.h"
#include "search/Qxdatamodule.h"

namespace zonetest {

inline constexpr const char* kTextConverter = "QXText";

struct ConverterSeam {
  std::atomic<int> pause_ms{0};
  // The thread whose conversions are polled (the run's own, where the host
  // polls); none: no poll.
  std::thread::id polled;
};
inline ConverterSeam& TheConverterSeam() {
  static ConverterSeam seam;
  return seam;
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
    if (set->Command == CMD_SELECT) {
      ConverterSeam& seam = TheConverterSeam();
      if (seam.polled == std::this_thread::get_id() && TheKernel && TheKernel->Progress)
        TheKernel->Progress(TickCount(), kProgressPoll, 1, TickCount());
      if (const int ms = seam.pause_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return inner_->Execute(set);
  }

 private:
  IQXDataSource* inner_ = nullptr;
};

inline bool RegisterSlowConverter() {
  if (!SlowConverter().Made()) return false;
  RegisterBuiltinSource(
      kTextConverter, [] { return static_cast<IQXDataSource*>(new SlowConverter); },
      [](IQXDataSource* o) { delete static_cast<SlowConverter*>(o); });
  return true;
}

// From now on every document the text converter converts in this process
// takes ms more. False when the real converter cannot be made.
inline bool MakeTheTextConverterSlow(int ms) {
  TheConverterSeam().pause_ms = ms;
  return RegisterSlowConverter();
}

// From now on every document the text converter converts on this thread is
// polled once before it is read, as the host polls a call that outlasts its
// poll interval. False when the real converter cannot be made.
inline bool PollEveryTextConversion() {
  TheConverterSeam().polled = std::this_thread::get_id();
  return RegisterSlowConverter();
}

}  // namespace zonetest

// The data-source protocol: the interface IQXDataSource that every source of
// records implements (built-in sources and plug-ins alike), the QXDataSet
// that carries one command and its answer between the host and a source (the
// statuses sources answer with are those of core/Qxstatus.h). Host and plug-ins compile this same
// header, so the data set has one layout on both sides of the interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/Qxidlist.h"
#include "core/Qxobject.h"
#include "core/Qxstatus.h"
#include "core/Recs.h"
#include "platform/com.h"

class QXDataSet;
class QXDataSourceThread;
class QXSubjectArea;

// Statuses (QR_OK ...): core/Qxstatus.h.

// {3267C1D0-033F-11D5-970E-000102B8DE0E}
extern const plat::com::GUID IID_IQXDataSource;
// {3267C1CF-033F-11D5-970E-000102B8DE0E}
extern const plat::com::GUID LIBID_qxDataSource;

class IQXDataSource : public plat::com::IUnknown {
 public:
  virtual int32_t Disconnect() = 0;
  virtual int32_t GetFlags() = 0;
  virtual int32_t Execute(QXDataSet* set) = 0;
  virtual int32_t Fetch(QXDataSet* set, int32_t row) = 0;
  virtual int32_t Connect(const char* params) = 0;
  virtual int32_t ReleaseData(QXDataSet* set) = 0;

 protected:
  ~IQXDataSource() = default;
};

// (start tick, code, counter, current tick) -> answer; QR_IDLE_STOP asks to
// end the running call. Codes: 102 on every poll of a worker call, 110 when a
// wrapper with a callback is destroyed.
using QXProgressCallback = std::function<int(int32_t start, int32_t code, int32_t counter, int32_t now)>;
inline constexpr int kProgressPoll = 102;
inline constexpr int kProgressWrapperGone = 110;

// Milliseconds of a monotonic tick counter (wraps at 32 bits).
int32_t TickCount();

class QXDataSet : public QXObject {
 public:
  explicit QXDataSet(const std::string& name = std::string());
  QXDataSet(const QXDataSet&) = delete;
  QXDataSet& operator=(const QXDataSet&) = delete;
  ~QXDataSet() override;

  void Init();
  void SetFieldCount(int n) { FieldCount = n; }
  // Attaches the wrapper that produced a SELECT answer; with owned, the set
  // deletes it on release whatever flags it reports.
  void SetSource(QXDataSourceThread* wrapper, bool owned = false) {
    Source = wrapper;
    SourceOwned = owned;
  }
  int RowCount() const;
  int GetRow() const;
  bool Eof() const;
  bool Next();
  uint32_t GetID(int i) const;
  QXRecString* FieldByName(const std::string& name) const;
  std::string FieldText(const std::string& name) const;
  void UpdateFieldCount();
  void ReleaseSource();
  // True once the host gave up waiting for this call: long loops of a source
  // test it and return.
  bool IsCancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }

  int32_t FieldCount = 1;
  int32_t Row = 0;
  QXDataSourceThread* Source = nullptr;
  QXObject* Extra = nullptr;
  int32_t Connection = 0;
  QXSubjectArea* SubjectArea = nullptr;
  TIDList* IDs = nullptr;
  QXRecBlock* RData = nullptr;
  QXRecBlock* Params = nullptr;
  QXRecBlock* Where = nullptr;
  std::string SourceName;
  std::string Table;
  int32_t Command = 0;
  int32_t Result = 0;
  // Set by the host for a call that runs on a worker thread.
  const std::atomic<bool>* Cancel = nullptr;
  bool SourceOwned = false;
};

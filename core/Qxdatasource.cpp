#include "core/Qxdatasource.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <exception>
#include <map>
#include <memory>

#include "core/Qxapp.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "platform/process.h"

// ---------------------------------------------------------------------------
// Source objects

namespace {
struct Builtin {
  QXSourceFactory make;
  QXSourceDestroyer destroy;
};
std::mutex g_builtin_mu;
std::map<std::string, Builtin>& Builtins() {
  static std::map<std::string, Builtin> m;
  return m;
}
}  // namespace

void RegisterBuiltinSource(const std::string& name, QXSourceFactory make, QXSourceDestroyer destroy) {
  std::lock_guard<std::mutex> lock(g_builtin_mu);
  Builtins()[name] = {make, destroy};
}

bool IsBuiltinSource(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_builtin_mu);
  return Builtins().count(name) != 0;
}

bool CreateComSource(const std::string& progid, IQXDataSource** out) {
  *out = nullptr;
  plat::com::GUID clsid;
  if (plat::com::CLSIDFromProgID(progid, clsid) != plat::com::S_OK) return false;
  void* obj = nullptr;
  if (plat::com::CoCreateInstance(clsid, nullptr, plat::com::CLSCTX_INPROC_SERVER | plat::com::CLSCTX_LOCAL_SERVER,
                                  IID_IQXDataSource, &obj) != plat::com::S_OK ||
      !obj)
    return false;
  *out = static_cast<IQXDataSource*>(obj);
  return true;
}

IQXDataSource* CreateSourceObject(const std::string& name) {
  QXSourceFactory make = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_builtin_mu);
    auto it = Builtins().find(name);
    if (it != Builtins().end()) make = it->second.make;
  }
  if (make) return make();
  IQXDataSource* obj = nullptr;
  try {
    CreateComSource(name, &obj);
  } catch (...) {
    obj = nullptr;
  }
  return obj;
}

void DestroySourceObject(const std::string& name, IQXDataSource* object) {
  if (!object) return;
  QXSourceDestroyer destroy = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_builtin_mu);
    auto it = Builtins().find(name);
    if (it != Builtins().end()) destroy = it->second.destroy;
  }
  if (destroy) destroy(object);
  else object->Release();
}

// ---------------------------------------------------------------------------
// Worker calls

namespace {

// Everything one worker call shares with the waiting side. The worker owns a
// private copy of the data set, so a call the host gave up on never touches
// the caller's memory; it cleans up after itself when it finally returns.
struct WorkerCall {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;
  int32_t result = 0;
  std::atomic<bool> cancel{false};
  IQXDataSource* object = nullptr;
  std::unique_ptr<QXDataSet> copy;
  QXRecBlock* cloned_rdata = nullptr;
};

// Worker threads are kept for the next call instead of being made for each
// one. A thread busy with a call the host gave up on is simply not idle, so
// the next call gets another thread; a few idle threads stay, the rest end.
class WorkerPool {
 public:
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mu_);
    if (idle_ > 0) {
      jobs_.push_back(std::move(job));
      --idle_;
      cv_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this, first = std::move(job)]() mutable { Loop(std::move(first)); }).detach();
  }

 private:
  static constexpr int kMaxIdle = 2;
  static constexpr auto kIdleTime = std::chrono::seconds(30);

  void Loop(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock<std::mutex> lock(mu_);
      if (idle_ >= kMaxIdle) return;
      ++idle_;
      if (!cv_.wait_for(lock, kIdleTime, [this] { return !jobs_.empty(); })) {
        --idle_;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;
};

void RunOnPoolThread(std::function<void()> job) {
  // Never destroyed: detached workers may still use it while the process ends.
  static WorkerPool* pool = new WorkerPool;
  pool->Run(std::move(job));
}

int32_t GuardedExecute(IQXDataSource* object, QXDataSet* set) {
  try {
    return object->Execute(set);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "data source call failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "data source call failed with an unknown exception\n");
  }
  return QR_EXECUTE_FAILED;
}

std::unique_ptr<QXDataSet> CopyForCall(const QXDataSet& s, QXRecBlock*& cloned_rdata) {
  auto c = std::make_unique<QXDataSet>(s.Name);
  c->ID = s.ID;
  c->Title = s.Title;
  c->Flags = s.Flags;
  c->Status = s.Status;
  c->FieldCount = s.FieldCount;
  c->Row = s.Row;
  c->Connection = s.Connection;
  c->SubjectArea = s.SubjectArea;
  c->Params->Assign(*s.Params);
  c->Where->Assign(*s.Where);
  c->SourceName = s.SourceName;
  c->Table = s.Table;
  c->Command = s.Command;
  c->Result = s.Result;
  cloned_rdata = s.RData ? new QXRecBlock(*s.RData) : nullptr;
  c->RData = cloned_rdata;
  if (s.IDs) c->IDs = new TIDList(*s.IDs);
  return c;
}

// Moves the answer of a finished call back into the caller's set.
void TakeAnswer(QXDataSet& set, WorkerCall& call) {
  QXDataSet& c = *call.copy;
  set.Name = c.Name;
  set.Title = c.Title;
  set.Flags = c.Flags;
  set.Status = c.Status;
  set.FieldCount = c.FieldCount;
  set.Row = c.Row;
  set.Result = c.Result;
  if (c.RData == call.cloned_rdata) {
    // The records the caller lent (INSERT, UPDATE) stay the caller's.
    delete c.RData;
  } else {
    set.RData = c.RData;  // attached by the source, released by it
  }
  c.RData = nullptr;
  if (c.IDs != set.IDs) {
    set.IDs = c.IDs;
    c.IDs = nullptr;
  }
  if (c.Extra) {
    delete set.Extra;
    set.Extra = c.Extra;
    c.Extra = nullptr;
  }
}

}  // namespace

std::atomic<int> QXDataSourceThread::PollMs{400};

bool QXDataSourceThread::RunsOnCallingThread(const std::string& name) {
  return name == "GdsServer" || name == "GdsStorage" || name == "Storage" ||
         name.find("QXDataServer") != std::string::npos || IsBuiltinSource(name);
}

int QXDataSourceThread::PollLimit(int speed_factor, bool has_callback) {
  if (speed_factor < 1) speed_factor = 1;
  const int limit = static_cast<int>(12500u / static_cast<unsigned>(speed_factor)) + 375;
  return has_callback ? limit : limit * kNoCallbackLimitFactor;
}

bool QXDataSourceThread::WaitForAbandonedCalls(int timeout_ms) {
  return plat::process::WaitForAbandonedWork(timeout_ms);
}

QXDataSourceThread::QXDataSourceThread(const std::string& name) : QXObject(name) {
  IQXDataSource* obj = CreateSourceObject(name);
  if (obj) {
    SourceObject = obj;
    ID = TickCount();
    if (ID == 0) ID = 1;  // 0 means "no object"
  }
}

QXDataSourceThread::~QXDataSourceThread() {
  // After a given-up call only the wrapper's reference goes; the worker
  // holds its own until the call returns.
  if (SourceObject) DestroySourceObject(Name, SourceObject);
  SourceObject = nullptr;
  if (Progress) Progress(ID, kProgressWrapperGone, 0, TickCount());
}

// After a given-up call the object is still busy on the worker: nothing more
// reaches it through this wrapper.
int32_t QXDataSourceThread::Disconnect() { return SourceObject && !Abandoned ? SourceObject->Disconnect() : 0; }
int32_t QXDataSourceThread::GetFlags() { return SourceObject && !Abandoned ? SourceObject->GetFlags() : 0; }
int32_t QXDataSourceThread::Fetch(QXDataSet* set, int32_t row) {
  return SourceObject && !Abandoned ? SourceObject->Fetch(set, row) : 0;
}
int32_t QXDataSourceThread::Connect(const char* params) {
  return SourceObject && !Abandoned ? SourceObject->Connect(params) : 0;
}
int32_t QXDataSourceThread::ReleaseData(QXDataSet* set) {
  return SourceObject && !Abandoned ? SourceObject->ReleaseData(set) : 0;
}

int32_t QXDataSourceThread::Execute(QXDataSet* set) {
  if (!SourceObject || !set || Abandoned) return 0;
  if (RunsOnCallingThread(Name) || QXLocalListing::Covers(Name, *set)) return GuardedExecute(SourceObject, set);
  return RunOnWorker(set);
}

namespace {
thread_local const std::string* t_local_folder = nullptr;
}  // namespace

QXLocalListing::QXLocalListing(const std::string& folder) : before_(t_local_folder) { t_local_folder = &folder; }

QXLocalListing::~QXLocalListing() { t_local_folder = before_; }

bool QXLocalListing::Covers(const std::string& source, const QXDataSet& set) {
  if (!t_local_folder || source != "QXFiles" || !set.Where) return false;
  const QXRecString* name = set.Where->Find("Name");
  return name && name->Value == *t_local_folder;
}

int32_t QXDataSourceThread::RunOnWorker(QXDataSet* set) {
  auto call = std::make_shared<WorkerCall>();
  call->object = SourceObject;
  call->copy = CopyForCall(*set, call->cloned_rdata);
  call->copy->Cancel = &call->cancel;
  // The worker holds its own reference: an abandoned call may outlive this
  // wrapper, and the object must live until the call returns.
  SourceObject->AddRef();
  try {
    RunOnPoolThread([call] {
      const int32_t r = GuardedExecute(call->object, call->copy.get());
      bool abandoned;
      {
        std::lock_guard<std::mutex> lock(call->mu);
        call->result = r;
        call->done = true;
        abandoned = call->abandoned;
      }
      if (!abandoned) {
        call->cv.notify_all();
        return;
      }
      try {
        call->object->ReleaseData(call->copy.get());
      } catch (...) {
      }
      call->copy.reset();
      call->object->Release();
      plat::process::AbandonedWorkEnded();
    });
  } catch (const std::exception&) {
    SourceObject->Release();
    return QR_EXECUTE_FAILED;
  }

  // The limit is first needed after one whole poll interval: calls that end
  // sooner never measure the CPU speed.
  int limit = -1;
  int counter = 0;
  int32_t status = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(call->mu);
      if (call->cv.wait_for(lock, std::chrono::milliseconds(PollMs.load()), [&] { return call->done; })) break;
    }
    if (limit < 0) limit = PollLimit(CurrentCpuSpeedFactor(), static_cast<bool>(Progress));
    const bool exceeded = counter > limit;
    ++counter;
    if (exceeded) {
      status = QR_EXECUTE_FAILED;
    } else if (Progress) {
      ++counter;
      if (Progress(ID, kProgressPoll, counter, TickCount()) == QR_IDLE_STOP) status = QR_CANCELLED;
    }
    if (status == 0) continue;
    // Give the call up: it gets its cancel flag, finishes on its own copy of
    // the set and releases it; the caller's set is left without an answer.
    std::lock_guard<std::mutex> lock(call->mu);
    if (call->done) break;  // it finished just now after all
    call->abandoned = true;
    call->cancel = true;
    Abandoned = true;
    plat::process::AbandonWork();
    return status;
  }
  TakeAnswer(*set, *call);
  SourceObject->Release();
  return call->result;
}

// ---------------------------------------------------------------------------
// QXDataSource

QXDataSource::QXDataSource(const std::string& name, const std::string& alias) : QXRecBlockAdapter(name) {
  if (!alias.empty()) Open(name, alias);
}

QXDataSource::~QXDataSource() {
  Close();
  retired_.clear();
}

std::string QXDataSource::ConnectText() const { return AppParams + "\nAlias=" + Alias; }

QXRecBlock* QXDataSource::FindTable(const std::string& name) const { return Find(name); }

int QXDataSource::Open(const std::string& name, const std::string& alias) {
  Alias = alias;
  if (Discovered) return 1;
  PersistentConnection = nullptr;
  auto* w = new QXDataSourceThread(name);
  Status = 1;
  if (!w->HasObject()) {
    delete w;
    Status = QR_NO_SOURCE;
    return QR_NO_SOURCE;
  }
  {
    QXDataSet first("");
    first.Command = CMD_INFO;
    w->Execute(&first);
    Name = name;
    Flags = first.Flags;
    // Walk the table rows by count: a source that never marks its answer
    // complete still ends the loop.
    const int tables = first.RowCount();
    for (first.Row = 0; first.Row < tables; ++first.Row) {
      QXRecString* tname = first.FieldByName("Name");
      if (!tname) continue;
      QXDataSet info(tname->Value);
      info.Command = CMD_INFO;
      w->Execute(&info);
      auto* block = info.RData ? new QXRecBlock(*info.RData) : new QXRecBlock();
      block->Name = tname->Value;
      block->Flags = tname->Flags;
      Add(block);
      w->ReleaseData(&info);
    }
    w->ReleaseData(&first);
  }
  if (Flags & DS_PERSISTENT) {
    const std::string text = ConnectText();
    Status = w->Connect(text.c_str());
    if (Status == 1) PersistentConnection = w;
    else delete w;
  } else {
    delete w;
  }
  Discovered = true;
  return Status;
}

int QXDataSource::DescribeTables(QXDataSet* set) {
  set->Flags |= DS_COMPLETE;
  if (!set->Table.empty()) {
    QXRecBlock* t = FindTable(set->Table);
    if (!t) return 1;
    set->RData = new QXRecBlock(*t);
    set->RData->Name = "Name,Type";
    set->FieldCount = 2;
    return 1;
  }
  set->RData = new QXRecBlock("Name,Type");
  set->FieldCount = 2;
  set->Name = Name;
  set->Title = Title;
  set->Flags = Flags | DS_COMPLETE;
  for (QXRecBlock* t : *this) set->RData->AddFieldInfo(t->Name, t->Flags);
  return 1;
}

int QXDataSource::Execute(QXDataSet* set) {
  Status = 1;
  if (!set || !Discovered) return 0;
  if (set->Command == CMD_SELECT && set->Params && set->Params->Count() > 0 &&
      set->Params->Items(0)->Name == "Info")
    return DescribeTables(set);

  QXRecBlock* table = set->Table.empty() ? Items(0) : FindTable(set->Table);
  const int caps = table ? table->Flags : 0;
  if (!(caps & set->Command)) {
    Status = QR_NOT_ALLOWED;
    return QR_NOT_ALLOWED;
  }
  set->Flags = Flags;

  if (PersistentConnection) {
    // A pumped message that reaches this source again while it runs a
    // command on this thread is refused rather than nested.
    if (lock_owner_.load() == std::this_thread::get_id()) return QR_BUSY;
    std::lock_guard<std::mutex> lock(lock_);
    lock_owner_ = std::this_thread::get_id();
    PersistentConnection->Progress = Progress;
    if (set->Command == CMD_SELECT) set->SetSource(PersistentConnection);
    const int r = PersistentConnection->Execute(set);
    if (PersistentConnection->Abandoned) {
      // The given-up call still runs on that object: the next command gets a
      // fresh one. Answers of earlier commands (the listing of the folder
      // around this one) may still hold the wrapper: it stays until the
      // source goes, after every answer (the kernel closes answers first).
      if (set->Source == PersistentConnection) set->SetSource(nullptr);
      retired_.emplace_back(PersistentConnection);
      PersistentConnection = nullptr;
      Status = r;
    }
    lock_owner_ = std::thread::id();
    return r;
  }

  const std::string text = ConnectText();
  auto* w = new QXDataSourceThread(Name);
  w->Progress = Progress;
  if (!w->HasObject()) {
    delete w;
    Status = QR_NO_SOURCE;
    return QR_NO_SOURCE;
  }
  if (w->Connect(text.c_str()) != 1) {
    delete w;
    Status = QR_CONNECT_FAILED;
    return QR_CONNECT_FAILED;
  }
  const int r = w->Execute(set);
  if (w->Abandoned) {
    delete w;
    Status = r;
    return r;
  }
  if (r != QR_OK) {
    w->Disconnect();
    delete w;
    Status = QR_EXECUTE_FAILED;
    return QR_EXECUTE_FAILED;
  }
  if (set->Command == CMD_SELECT) {
    set->SetSource(w, true);
    return 1;
  }
  if (w->GetFlags() & DS_CACHED) {
    set->Flags = Flags | DS_CACHED;
    PersistentConnection = w;
  } else {
    w->Disconnect();
    delete w;
  }
  return 1;
}

int QXDataSource::Close() {
  if (PersistentConnection) {
    PersistentConnection->Disconnect();
    delete PersistentConnection;
    PersistentConnection = nullptr;
  }
  return 1;
}

// ---------------------------------------------------------------------------

std::string MakeDocumentSign(const std::string& descriptor, const std::string& first, const std::string& second,
                             int length) {
  const uint32_t n = static_cast<uint32_t>(descriptor.size());
  uint32_t h = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t d = static_cast<unsigned char>(descriptor[i]);
    h += (d + n - i) * i * (2 * i + n) * (n / 3 + 3 * i);
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", h);
  std::string all = plat::UpperCase(first + second) + hex;
  if (length < 0) length = 0;
  if (all.size() > static_cast<size_t>(length)) all.resize(static_cast<size_t>(length));
  return all;
}

std::string ExtractFolder(const std::string& path) {
  if (path.empty()) return std::string();
  return plat::path::Parent(path);
}

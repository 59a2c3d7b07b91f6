// The host side of the data-source protocol: creating a source object by name
// (built-in sources from a small factory registry, anything else a plug-in
// class by ProgID), the wrapper that runs a plug-in's Execute on a worker
// thread with a time-out, and QXDataSource, one source with its discovered
// tables, capability check and persistent connection. Also the document sign.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Qxdataset.h"

// Built-in sources ("Storage", "GdsServer", "GdsStorage") register how to make
// and destroy their objects, so the core does not depend on the units that
// define them.
using QXSourceFactory = IQXDataSource* (*)();
using QXSourceDestroyer = void (*)(IQXDataSource*);
void RegisterBuiltinSource(const std::string& name, QXSourceFactory make, QXSourceDestroyer destroy);
bool IsBuiltinSource(const std::string& name);

IQXDataSource* CreateSourceObject(const std::string& name);
bool CreateComSource(const std::string& progid, IQXDataSource** out);
void DestroySourceObject(const std::string& name, IQXDataSource* object);

// The wrapper of one source object.
class QXDataSourceThread : public QXObject, public IQXDataSource {
 public:
  explicit QXDataSourceThread(const std::string& name);
  ~QXDataSourceThread() override;

  plat::com::HRESULT QueryInterface(const plat::com::GUID&, void**) override { return 0; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  int32_t Disconnect() override;
  int32_t GetFlags() override;
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  int32_t Connect(const char* params) override;
  int32_t ReleaseData(QXDataSet* set) override;

  bool HasObject() const { return SourceObject != nullptr; }
  // Sources that run on the calling thread.
  static bool RunsOnCallingThread(const std::string& name);

  // Milliseconds between two polls of a worker call (tests shorten it).
  static std::atomic<int> PollMs;
  // Without a progress callback a call may run this many times longer than
  // with one before it is given up.
  static constexpr int kNoCallbackLimitFactor = 3;
  // Polls after which a worker call is given up.
  static int PollLimit(int speed_factor, bool has_callback);
  // Waits until every given-up worker call (and any other work the process
  // gave up, plat::process::AbandonWork) has returned (tests); answers false
  // when some are still running after timeout_ms.
  static bool WaitForAbandonedCalls(int timeout_ms);

  QXProgressCallback Progress;
  IQXDataSource* SourceObject = nullptr;
  // True when the host gave up waiting for the last Execute: the call still
  // runs, so nothing else may be called on this object (the wrapper answers
  // 0 for it), and a set that holds the wrapper leaves it to its owner.
  bool Abandoned = false;

 private:
  int32_t RunOnWorker(QXDataSet* set);
};

// A folder listing that may run on the calling thread. A call to a source
// runs on a worker so that the host can give it up when it hangs; a listing
// by the file system source ("QXFiles") of a folder that the calling thread
// has just found on a local file system (plat::path::IsLocalDevice) cannot
// hang, and the hand-over to a worker and back costs more than the listing.
// Marks that folder (the string must outlive the mark) for the calls made
// on this thread while it lives.
class QXLocalListing {
 public:
  explicit QXLocalListing(const std::string& folder);
  ~QXLocalListing();
  QXLocalListing(const QXLocalListing&) = delete;
  QXLocalListing& operator=(const QXLocalListing&) = delete;

  // True for a listing by the source `source` of the folder marked on this
  // thread.
  static bool Covers(const std::string& source, const QXDataSet& set);

 private:
  const std::string* before_;
};

class QXDataSource : public QXRecBlockAdapter {
 public:
  explicit QXDataSource(const std::string& name, const std::string& alias = std::string());
  ~QXDataSource() override;

  int Open(const std::string& name, const std::string& alias);
  int Execute(QXDataSet* set);
  QXRecBlock* FindTable(const std::string& name) const;
  int DescribeTables(QXDataSet* set);
  int Close();
  // The parameter text handed to Connect.
  std::string ConnectText() const;

  QXDataSourceThread* PersistentConnection = nullptr;
  std::string Alias;
  bool Discovered = false;
  QXProgressCallback Progress;

 private:
  std::mutex lock_;
  std::atomic<std::thread::id> lock_owner_{};
  // Persistent connections whose call was given up: answers of earlier
  // commands may still hold them, so they go with the source.
  std::vector<std::unique_ptr<QXDataSourceThread>> retired_;
};

using QXDataSourceAdapter = QXClassAdapter<QXDataSource>;

std::string MakeDocumentSign(const std::string& descriptor, const std::string& first, const std::string& second,
                             int length);
std::string ExtractFolder(const std::string& path);

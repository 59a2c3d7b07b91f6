// Owners of what a run takes from the kernel: a data set answered by a
// SELECT (closed through QXDataModule::FreeResult), the list of sets a
// window keeps across calls, and a kernel connection (disconnected). Each
// frees what it holds when it goes out of scope, so no path frees by hand
// and an early return or an exception leaks nothing.
//
// A zone connection's sets go with the connection: declare the connection's
// holder before the holders of its sets, so the sets are freed first.
#pragma once

#include <utility>

#include "core/Qxkernel.h"
#include "search/Qxdatamodule.h"

// One data set; empty when it holds null.
class QXSetHolder {
 public:
  explicit QXSetHolder(QXDataModule& dm, QXDataSet* set = nullptr) : dm_(&dm), set_(set) {}
  // A set of another kernel than the data module's, closed through it.
  QXSetHolder(QXKernel& kernel, QXDataSet* set) : kernel_(&kernel), set_(set) {}
  ~QXSetHolder() { reset(); }
  QXSetHolder(const QXSetHolder&) = delete;
  QXSetHolder& operator=(const QXSetHolder&) = delete;
  QXSetHolder(QXSetHolder&& o) noexcept : dm_(o.dm_), kernel_(o.kernel_), set_(std::exchange(o.set_, nullptr)) {}
  QXSetHolder& operator=(QXSetHolder&& o) noexcept {
    if (this != &o) {
      reset(std::exchange(o.set_, nullptr));
      dm_ = o.dm_;
      kernel_ = o.kernel_;
    }
    return *this;
  }

  QXDataSet* get() const { return set_; }
  QXDataSet* operator->() const { return set_; }
  explicit operator bool() const { return set_ != nullptr; }
  // Frees the set held (if any) and holds set instead.
  void reset(QXDataSet* set = nullptr) {
    QXDataSet* old = std::exchange(set_, set);
    if (!old) return;
    if (kernel_) kernel_->CloseHandle(old->ID);
    else dm_->FreeResult(old);
  }
  // Gives the set up without freeing it.
  QXDataSet* release() { return std::exchange(set_, nullptr); }

 private:
  QXDataModule* dm_ = nullptr;
  QXKernel* kernel_ = nullptr;
  QXDataSet* set_;
};

// The data sets a window keeps while it shows a document (GetDocumentFile
// adds the answers the document's file rests on), freed last first. They are
// freed through the data module of that moment (TheDataModule): a window
// that outlives the data module frees nothing, as the sets went with its
// kernel.
class QXSetListHolder {
 public:
  QXSetListHolder() = default;
  ~QXSetListHolder() { reset(); }
  QXSetListHolder(const QXSetListHolder&) = delete;
  QXSetListHolder& operator=(const QXSetListHolder&) = delete;

  // The list to add sets to.
  QXDataSetList& list() { return sets_; }
  bool empty() const { return sets_.empty(); }
  // Frees every set held and empties the list.
  void reset() {
    if (!sets_.empty() && TheDataModule) TheDataModule->FreeResults(sets_);
    sets_.clear();
  }

 private:
  QXDataSetList sets_;
};

// One kernel connection handle; 0 means none.
class QXConnectionHolder {
 public:
  explicit QXConnectionHolder(QXKernel& kernel, int handle = 0) : kernel_(&kernel), handle_(handle) {}
  ~QXConnectionHolder() { reset(); }
  QXConnectionHolder(const QXConnectionHolder&) = delete;
  QXConnectionHolder& operator=(const QXConnectionHolder&) = delete;

  int get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }
  void reset(int handle = 0) {
    const int old = std::exchange(handle_, handle);
    if (old) kernel_->Disconnect(old);
  }
  int release() { return std::exchange(handle_, 0); }

 private:
  QXKernel* kernel_;
  int handle_;
};

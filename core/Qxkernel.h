// The kernel: the engine object everything above the core talks to. It loads
// the subject areas, data sources and zones named in the registry, hands out
// connections (to a zone, or to "Kernel"), runs command texts on them and
// keeps SELECT answers under result handles until they are closed.
//
// Outside values never go into a command text: the caller writes "?" where a
// value belongs and passes the values separately. The text is split and
// parsed first, with each "?" standing as an opaque token; the values are put
// in its place afterwards, so a value can never add a keyword, a condition, a
// field or a target.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Qxdatabase.h"
#include "core/Qxdatasource.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"

class QXConnect : public QXObject {
 public:
  QXConnect(int handle, const std::string& name) : QXObject(handle, name) {}
  std::unique_ptr<QXDataBase> DataBase;
};

class QXConnections : public QXClassAdapter<QXConnect> {
 public:
  QXConnections() : QXClassAdapter<QXConnect>("Connections") {}
};

class QXDataSetAdapter : public QXClassAdapter<QXDataSet> {
 public:
  QXDataSetAdapter() : QXClassAdapter<QXDataSet>("Handles") {}
};

class QXKernelDataSources : public QXClassAdapter<QXDataSource> {
 public:
  QXKernelDataSources() : QXClassAdapter<QXDataSource>("DataSources") {}
};

// The configuration text of this installation (Vendor, Name, Version,
// UserRegKey=HKCU).
std::string DefaultKernelConfig();

class QXKernel : public QXObject {
 public:
  explicit QXKernel(const std::string& config);
  ~QXKernel() override;
  QXKernel(const QXKernel&) = delete;
  QXKernel& operator=(const QXKernel&) = delete;

  void SetProgressCallback(QXProgressCallback cb) { Progress = std::move(cb); }
  int Connect(const std::string& name);
  bool Disconnect(int handle);
  int Kill(int handle);
  bool CloseHandle(int handle);
  bool Fetch(int handle, QXDataSet** out);
  // The result handle of a SELECT, 1 for another command that succeeded, 0
  // on failure (GetConnectionStatus tells why). With bound, every "?" of
  // the text stands for the next value.
  int ExecSQL(int handle, const std::string& text, const QXStrings* bound = nullptr);
  int ExecSQL(int handle, const std::string& text, const QXStrings& bound) { return ExecSQL(handle, text, &bound); }
  // Takes the answer of handle out of this kernel as a set of the caller's
  // own: its records move with it, the source that made it lets go of it
  // (so the set no longer needs this kernel or its sources). Null when no
  // answer has that handle.
  QXDataSet* DetachAnswer(int handle);
  // Gives a set of the caller's own (DetachAnswer's, of this or another
  // kernel) a handle of this kernel, which owns it from then on; the handle.
  int AdoptAnswer(QXDataSet* set);
  int GetConnectionStatus(int handle);
  int GetConnectionResult(int handle);
  QXDataSource* GetDataSource(QXDataBase* zone, QXDataSet* set);
  QXSubjectArea* FindSubjectArea(const std::string& name) const { return SubjectAreas.Find(name); }
  QXDataBase* FindDataBase(const std::string& name) const { return DataBases.Find(name); }

  int ExecSelect(const std::string& text, QXDataBase* zone, QXDataSet* set);
  int ExecInsert(const std::string& text, QXDataBase* zone, QXDataSet* set);
  int ExecDelete(const std::string& text, QXDataBase* zone, QXDataSet* set);
  int ExecUpdate(const std::string& text, QXDataBase* zone, QXDataSet* set);
  int CreateBase(const std::string& text, QXDataBase* zone, QXDataSet* set);
  int DropBase(const std::string& text, QXDataBase* zone, QXDataSet* set);
  // Lists the zone whose folder holds ini_path (its database.ini, damaged or
  // not) under name, as it is: 1; 0 when that folder holds no zone of that
  // name whose settings are known, or one of that name is listed already;
  // kStatusWriteFailed when the registry's list could not be written.
  int AdoptBase(const std::string& name, const std::string& ini_path);
  // True when the kernel was given its installation's names: it then reads
  // the registry's lists and changes the zone list.
  bool KeepsZoneList() const;
  // Brings the zone list up to what the registry's list holds now: zones
  // another process made are added, zones it dropped (off the list, or their
  // database.ini gone) are removed unless open here. Answers how many
  // changed.
  int ReloadZoneList();
  // The registry's zone list as the kernel last read it.
  QXStrings SeenZoneList;

  static int SplitClauses(const std::string& text, const std::string& keywords, QXStrings& out);
  static int ParseFieldList(std::string text, QXRecBlock* block);
  static int ParseConditions(const std::string& text, QXRecBlock* block, const std::string& separator);
  void PrepareDataSet(QXDataSet* set, int command);
  int SelectInfo(QXDataSet* set);

  QXProgressCallback Progress;
  std::recursive_mutex Lock;
  int HandleCounter = 1000;
  int ConnectionCounter = 0;
  QXConnections Connections;
  QXSubjectAreaAdapter SubjectAreas;
  QXDataBases DataBases;
  QXDataSetAdapter Handles;
  QXKernelDataSources DataSources;
  // The five collections in the order Info commands know them.
  std::vector<QXObject*> Collections;

 private:
  // Values bound to the running command, and their substitution.
  const QXStrings* bound_ = nullptr;
  std::string Bind(const std::string& s) const;
  void BindBlock(QXRecBlock* block) const;
  void BindTarget(QXDataSet* set) const;
  // A condition or value item that is one bound record item as a whole.
  bool IsWholePlaceholder(const std::string& s) const;
  // Appends the record item of an RData condition or value: the bound
  // value itself when the item is one placeholder, else the item's text.
  void AddRecordItem(QXRecBlock* block, std::string& text) const;
  // ParseConditions, then the bound values put in.
  int ParseBoundConditions(const std::string& text, QXRecBlock* block) const;
};

// The registry's zone list (one database.ini path per item) is changed one
// item at a time, read, changed and written back under the registry file's
// lock, so zones other processes created or dropped meanwhile stay as they
// are. 1 when done, 0 when the list could not be written.
int AddToDataBaseList(const std::string& ini_path, RegRoot root);
int RemoveFromDataBaseList(const std::string& ini_path, RegRoot root);
// Whether the registry's zone list holds that database.ini path now.
bool DataBaseListHolds(const std::string& ini_path, RegRoot root);
int LoadSubjectAreas(QXSubjectAreaAdapter& list, RegRoot root);
int LoadDataSources(QXKernelDataSources& list, RegRoot root);
int LoadDataBases(QXDataBases& list, RegRoot root);

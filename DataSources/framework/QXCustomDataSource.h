// The plug-in side of the data-source protocol: the framework object a
// plug-in's COM object holds and forwards IQXDataSource to. It answers the
// discovery questions, turns a SELECT's conditions into request texts,
// creates the answer block and hands the real work to the plug-in's select
// handler. QXDocDataSource answers one document (table tbDoc) with one record
// "RData"; QXDescDataSource answers the items of a place (table tbDescs) as
// rows of Name, Desc, Type, Data1 and Data2.
#pragma once

#include <cstdint>
#include <string>

#include "core/Qxdataset.h"

// A handler is an object and a plain function called with it; it counts as
// set when the function is present.
template <class Fn>
struct QXHandler {
  void* Object = nullptr;
  Fn Function = nullptr;
  bool IsSet() const { return Function != nullptr; }
};
using QXInfoFunc = void (*)(void* object, QXDataSet* set);
using QXSelectFunc = int32_t (*)(void* object, QXDataSet* set);
using QXFetchFunc = void (*)(void* object, QXDataSet* set);

class QXCustomDataSource {
 public:
  explicit QXCustomDataSource(int32_t flags);
  QXCustomDataSource(const QXCustomDataSource&) = delete;
  QXCustomDataSource& operator=(const QXCustomDataSource&) = delete;

  virtual int32_t Connect(const std::string& params, const std::string& requirement) = 0;
  virtual int32_t Disconnect() = 0;
  virtual int32_t GetFlags() = 0;
  virtual int32_t Execute(QXDataSet* set) = 0;
  virtual int32_t Fetch(QXDataSet* set, int32_t row) = 0;
  virtual int32_t ReleaseData(QXDataSet* set) = 0;

  // A member function of the owning object as handler:
  //   Source.SetSelectHandler<QXHtmlImpl, &QXHtmlImpl::Convert>(this);
  template <class T, int32_t (T::*M)(QXDataSet*)>
  void SetSelectHandler(T* object) {
    SelectHandler = {object, [](void* o, QXDataSet* s) -> int32_t { return (static_cast<T*>(o)->*M)(s); }};
  }
  template <class T, void (T::*M)(QXDataSet*)>
  void SetInfoHandler(T* object) {
    InfoHandler = {object, [](void* o, QXDataSet* s) { (static_cast<T*>(o)->*M)(s); }};
  }
  template <class T, void (T::*M)(QXDataSet*)>
  void SetFetchHandler(T* object) {
    FetchHandler = {object, [](void* o, QXDataSet* s) { (static_cast<T*>(o)->*M)(s); }};
  }

  // True when params meet the requirement: an empty requirement always; else
  // the params' Name followed by "|" must occur in the requirement's Name
  // followed by "|" (which may list several names), and the params' Version
  // must not sort below the requirement's (byte-wise text order).
  static bool CheckConnectParams(const std::string& params, const std::string& requirement);

  QXHandler<QXInfoFunc> InfoHandler;
  QXHandler<QXSelectFunc> SelectHandler;
  QXHandler<QXFetchFunc> FetchHandler;
  // While set, GetFlags reports DS_COMPLETE. A worker that has delivered its
  // whole answer sets it.
  bool Done = false;
  // What the current request is about: a document's path, or the place a
  // descriptor source is asked for. Kept until the next SELECT.
  std::string RequestText;
  // A document's condition Shown: what the host calls a document whose
  // file is a copy (a part a container gave out: the message and the
  // part's name); empty when RequestText names it.
  std::string RequestShown;
  // The name a converter's own lines give the document.
  const std::string& ShownName() const { return RequestShown.empty() ? RequestText : RequestShown; }
  // The DS_ bits the owning object gave.
  int32_t SourceFlags = 0;

 protected:
  // Never destroyed through the base: the owner destroys the concrete class
  // it embedded.
  ~QXCustomDataSource() = default;

  int32_t ConnectCommon(const std::string& params, const std::string& requirement);
  int32_t FlagsCommon() const { return Done ? (SourceFlags | DS_COMPLETE) : SourceFlags; }
  static int32_t ReleaseAnswer(QXDataSet* set);
  // The handlers, with anything they throw turned into a failure.
  int32_t CallSelect(QXDataSet* set);
  void CallInfo(QXDataSet* set);
  void CallFetch(QXDataSet* set);
};

// A document converter: table tbDoc, one record "RData" per SELECT.
class QXDocDataSource final : public QXCustomDataSource {
 public:
  explicit QXDocDataSource(int32_t flags) : QXCustomDataSource(flags) {}
  ~QXDocDataSource() = default;

  int32_t Connect(const std::string& params, const std::string& requirement) override {
    return ConnectCommon(params, requirement);
  }
  int32_t Disconnect() override;
  int32_t GetFlags() override { return FlagsCommon(); }
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  int32_t ReleaseData(QXDataSet* set) override { return ReleaseAnswer(set); }
};

// A descriptor source: table tbDescs, one row per item of the place asked for.
class QXDescDataSource final : public QXCustomDataSource {
 public:
  explicit QXDescDataSource(int32_t flags) : QXCustomDataSource(flags) {}
  ~QXDescDataSource() = default;

  int32_t Connect(const std::string& params, const std::string& requirement) override {
    return ConnectCommon(params, requirement);
  }
  int32_t Disconnect() override;
  int32_t GetFlags() override { return FlagsCommon(); }
  int32_t Execute(QXDataSet* set) override;
  int32_t Fetch(QXDataSet* set, int32_t row) override;
  int32_t ReleaseData(QXDataSet* set) override { return ReleaseAnswer(set); }

  // Appends name = value to the answer being built when the request asked
  // for that column (or for "*"); ignored outside a handler call. A worker
  // writes each row as Name, Desc, Type, Data1, Data2 in that order.
  void AddRowField(const std::string& name, const std::string& value);

  // The data set being answered, only while a handler runs.
  QXDataSet* CurrentSet = nullptr;
  // The SELECT's conditions Type, Desc, Data1 and Data2 (Name is RequestText).
  std::string RequestType;
  std::string RequestDesc;
  std::string RequestData1;
  std::string RequestData2;
  int32_t FetchRow = 0;
};

// Table and field names of the two kinds of source.
inline constexpr const char* kDocTable = "tbDoc";
inline constexpr const char* kDescTable = "tbDescs";
// What a source tells about an item it was asked for ("Error": why it
// failed); a converter's select handler answers it when its info handler
// names the table.
inline constexpr const char* kExtraInfoTable = "tbDDExtraInfo";

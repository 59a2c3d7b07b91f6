// TQXOutlookExpress4Impl, the data source "QXOutlookExpress": a descriptor
// source over the user's mailbox store. It shows the store as a tree (the
// store, its folders, their messages), lists every message twice (".EML"
// for the message converter, ".EMA" for the container source), copies a
// message into a temporary message file on request (deleted when its answer
// is released), and answers tbDDExtraInfo so that a found message can be
// opened with the desktop's program for message files.
#pragma once

#include <memory>
#include <string>

#include "DataSources/QXOutlookExpress/reader/Qxoe.h"
#include "DataSources/framework/QXComDataSource.h"

class TQXOutlookExpress4Impl final : public QXComDataSource<QXDescDataSource> {
 public:
  TQXOutlookExpress4Impl();

  // Logs "-- Open --", then forwards.
  int32_t Connect(const char* params) override;
  // Drops the cached store, then forwards.
  int32_t Disconnect() override;
  // Releases the message file of an extraction answer, then forwards.
  int32_t ReleaseData(QXDataSet* set) override;

  // The info and select handlers.
  void AnswerInfo(QXDataSet* set);
  int32_t AnswerSelect(QXDataSet* set);

  static constexpr const char* kSourceName = "QXOutlookExpress";
  static constexpr const char* kStoreName = "Outlook Express";
  static constexpr const char* kExtraInfoTable = "tbDDExtraInfo";

  // The folder below which messages are extracted: the private temporary
  // folder + "/OutlookExpress".
  static std::string TempFolder();
  // Copies of messages made for opening live below the private temporary
  // folder in <prefix><process id>, removed when that process ends (or, if
  // it did not end cleanly, when the next process starts).
  static constexpr const char* kOpenFolderPrefix = "QXOutlookExpress_open_";

 private:
  QXOE* Store(QXDataSet* set);
  void ListMessages(QXOEFolder* folder, const std::string& types, QXDataSet* set);
  int32_t Extract(const std::string& name, QXDataSet* set);
  int32_t AnswerExtraInfo(QXDataSet* set);
  std::string ExtractForOpening(const std::string& item, QXDataSet* set);

  std::unique_ptr<QXOE> store_;
  // The current request asks for folders only.
  bool folders_only_ = false;
};

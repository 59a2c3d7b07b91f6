// TQXEMailImpl, the data source "QXEMail": a document converter that turns
// one mail message (a message file, or a mail-store item named by its item
// path) into one document record: NAME, FOLDER, DATE, TIME, DT, FROM, TO,
// CC, BCC (items only), SUBJ, ORG, SCHEMA, then SIZE and TXT per body.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXEMail/sources/MailParts.h"
#include "DataSources/framework/QXComDataSource.h"

class TQXEMailImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  TQXEMailImpl();

  // Drops the cached store list, then forwards.
  int32_t Disconnect() override;

  // The select handler: 1 with the fields added (or none), 0 on failure.
  // tbDDExtraInfo answers "Error" for the Desc "QXEMail|<path>|": why the
  // last conversion of that message failed.
  int32_t ConvertDocument(QXDataSet* set);
  void AnswerInfo(QXDataSet* set);

  static constexpr const char* kSchema = "FOLDER/L|SUBJ/B|FROM|TO|DATE";

  // A message file's headers are always converted, its bodies' text up to
  // Limits.Text (one line on stderr says when more was left out), its
  // parts within Limits.Read (tests make them small).
  mail::TMessageLimits Limits;

 private:
  int32_t ConvertFile(const std::string& path, QXRecBlock& rec);
  int32_t ConvertStoreItem(const std::string& path, QXRecBlock& rec);
  // Notes why the message at path could not be converted; answers 0.
  int32_t Failed(const std::string& path, const std::string& reason);
  int32_t AnswerExtraInfo(QXRecBlock& rec);

  std::unique_ptr<QXMapiStores> stores_;
  // A call given up by the host may still run beside the next one.
  std::mutex failure_mu_;
  std::string failed_path_, failure_;
};

// The FOLDER of a message file: the last two levels of its folder
// ("/home/u/Mail/Inbox/m.eml" gives "/Mail/Inbox"), as shown text.
std::string MessageFileFolder(const std::string& path);

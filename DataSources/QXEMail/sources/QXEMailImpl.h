// TQXEMailImpl, the data source "QXEMail": a document converter that turns
// one mail message (a message file, or a mail-store item named by its item
// path) into one document record: NAME, FOLDER, DATE, TIME, DT, FROM, TO,
// CC, BCC (items only), SUBJ, ORG, SCHEMA, then SIZE and TXT per body.
#pragma once

#include <memory>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXEMail/sources/MailParts.h"
#include "DataSources/framework/QXComDataSource.h"

class TQXEMailImpl final : public QXComDataSource<QXDocDataSource> {
 public:
  TQXEMailImpl();

  // Drops the cached store list, then forwards.
  int32_t Disconnect() override;

  // The select handler: 1 with the fields added (or none), 0 on failure.
  int32_t ConvertDocument(QXDataSet* set);

  static constexpr const char* kSchema = "FOLDER/L|SUBJ/B|FROM|TO|DATE";

  // A message file up to Limits.Whole is read whole; of a longer one its
  // headers and text in the first Limits.Head bytes are converted, and one
  // line on stderr says so (tests make them small).
  mail::TMessageLimits Limits;

 private:
  int32_t ConvertFile(const std::string& path, QXRecBlock& rec);
  int32_t ConvertStoreItem(const std::string& path, QXRecBlock& rec);

  std::unique_ptr<QXMapiStores> stores_;
};

// The FOLDER of a message file: the last two levels of its folder
// ("/home/u/Mail/Inbox/m.eml" gives "/Mail/Inbox"), as shown text.
std::string MessageFileFolder(const std::string& path);

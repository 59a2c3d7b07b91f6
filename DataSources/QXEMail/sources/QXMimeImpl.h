// TQXMimeImpl, the data source "QXMime": a descriptor source that treats a
// mail message (a message file or a mail-store item) as a container. A
// listing answers one row per part or attachment (Name = the message,
// Desc = message + "//" + part name, Type = the part's extension, Data1 =
// its size); a request of Type "DESCREPTOR" for such an item writes the part
// into a private folder of its own and answers Desc = the file's path and
// Type. ReleaseData deletes that file and its folder.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXEMail/sources/MailParts.h"
#include "DataSources/framework/QXComDataSource.h"

class TQXMimeImpl final : public QXComDataSource<QXDescDataSource> {
 public:
  // The extension table comes loaded ("mime.types" beside the library).
  explicit TQXMimeImpl(mail::TMimeTypes types);

  // The COM creator: fails (throws, so the class factory answers a failure)
  // when "mime.types" is missing beside the library.
  static plat::com::IUnknown* Create();

  // Drops the cached store list, then forwards.
  int32_t Disconnect() override;
  // Deletes the file of an extraction answer, then forwards.
  int32_t ReleaseData(QXDataSet* set) override;

  // The select handler.
  int32_t ListParts(QXDataSet* set);

  static constexpr const char* kExtract = "DESCREPTOR";
  // The prefix of every private extraction folder.
  static constexpr const char* kFolderPrefix = "QXMime_";

  // Removes an extraction's file and folder when path is the file of an
  // extraction folder this library made and has not released yet.
  static void RemoveExtraction(const std::string& path);
  // Extraction folders made and not released yet (tests).
  static size_t LiveExtractions();

 private:
  struct Request;
  int32_t ListFile(const Request& r);
  int32_t ListStoreItem(const Request& r);
  // Answers Desc and Type for an extracted file; a file the answer cannot
  // carry is removed at once.
  void AnswerExtraction(const std::string& file, const std::string& type);

  mail::TMimeTypes types_;
  std::unique_ptr<QXMapiStores> stores_;
};

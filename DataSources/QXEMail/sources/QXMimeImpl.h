// TQXMimeImpl, the data source "QXMime": a descriptor source that treats a
// mail message (a message file or a mail-store item) as a container. A
// listing answers one row per part or attachment (Name = the message,
// Desc = message + "//" + part name, Type = the part's extension, Data1 =
// its size, Data2 = a hash of its decoded bytes); a listing of "<message>//"
// (or of a message named .EMA) leaves
// out the body parts, which the message's own record holds. A request of
// Type "DESCREPTOR" for such an item writes the part into a private folder
// of its own and answers Desc = the file's path and Type. ReleaseData
// deletes that file and its folder.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/QXEMail/sources/MailParts.h"
#include "DataSources/framework/QXComDataSource.h"
#include "platform/fileio.h"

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
  void AnswerInfo(QXDataSet* set);

  static constexpr const char* kExtract = "DESCREPTOR";
  // Answers "Error": why the listing its Desc names failed last.
  static constexpr const char* kExtraInfoTable = "tbDDExtraInfo";
  // The prefix of every private extraction folder.
  static constexpr const char* kFolderPrefix = "QXMime_";

  // How much of a message file is read (tests make the limits small).
  mail::TMessageLimits Limits;

  // Data2 of a listed part: the top 48 bits of the hash of its decoded
  // bytes, 12 hex digits (with its size and the chain's own hex digits the
  // sign stays within the 32 characters a word of the index keeps).
  static std::string PartSign(uint64_t hash);

  // Removes an extraction's file and folder when path is the file of an
  // extraction folder this library made and has not released yet.
  static void RemoveExtraction(const std::string& path);
  // Extraction folders made and not released yet (tests).
  static size_t LiveExtractions();

 private:
  struct Request;
  int32_t ListFile(const Request& r);
  int32_t ListStoreItem(const Request& r);
  int32_t AnswerExtraInfo();
  // Notes why the listing of place failed; answers 0.
  int32_t Failed(const std::string& place, const std::string& reason);
  // Answers Desc and Type for an extracted file; a file the answer cannot
  // carry is removed at once.
  void AnswerExtraction(const std::string& file, const std::string& type);

  // The message of a file, decoded once while the file keeps its size and
  // time: a listing and the extraction of each of its parts share one
  // decoding. Calls run on worker threads and a call given up may still
  // run, hence the lock; a call keeps the message it got alive.
  std::shared_ptr<const mail::TMailMessage> OpenMessage(const std::string& path, std::string& error);
  void ForgetMessage();

  mail::TMimeTypes types_;
  std::unique_ptr<QXMapiStores> stores_;
  std::mutex cache_mu_;
  std::shared_ptr<const mail::TMailMessage> cached_;
  std::string cached_path_;
  plat::fileio::FileStamp cached_stamp_;
  std::mutex failure_mu_;
  std::string failed_place_;
  std::string failure_;
};

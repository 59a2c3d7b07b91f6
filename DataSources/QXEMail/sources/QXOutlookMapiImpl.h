// TQXOutlookMapiImpl, the data source "QXOutlookMapi": a descriptor source
// over the mail stores of the mail layer. It shows them as a tree ("Microsoft
// Outlook", each store, its folders from the top of its personal folders),
// lists every message twice (kMessageType for the message converter
// "QXEMail", ".EMA" for the container source "QXMime"), answers an item asked
// for with the request type "DESCREPTOR" with the item path itself (the
// converters read store items by their paths, no file is made), and answers
// tbDDExtraInfo with the command that shows a message in the message viewer.
//
// Item paths: "Microsoft Outlook\<store>\<folder path>\<entry text><ext>",
// the folder path starting with the top folder's name; folder names are
// cleaned and made unique among their siblings, so every path names one
// folder. A store that cannot be read as it was opened answers a failure,
// so an indexing run keeps its documents.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DataSources/QXEMail/mapi/Qxmapi.h"
#include "DataSources/framework/QXComDataSource.h"

class TQXOutlookMapiImpl final : public QXComDataSource<QXDescDataSource> {
 public:
  TQXOutlookMapiImpl();

  // Drops the cached store list, then forwards.
  int32_t Disconnect() override;

  void AnswerInfo(QXDataSet* set);
  int32_t AnswerSelect(QXDataSet* set);

  static constexpr const char* kSourceName = "QXOutlookMapi";
  static constexpr const char* kExtraInfoTable = "tbDDExtraInfo";
  // The item type of a message for the message converter; ".EMA" is the
  // same message for the container source.
  static constexpr const char* kMessageType = ".MAPIMSG";
  static constexpr const char* kContainerType = ".EMA";
  // The message viewer in the program folder.
  static constexpr const char* kViewerName = "Mailpane";

  // The command line that shows the message of an item path in the viewer:
  // the viewer's path and "<store>\<entry text>" (UTF-8), each quoted for an
  // Exec line of a desktop entry. Empty when the path names no message.
  static std::string OpenCommand(const std::string& item);
  // One argument quoted for an Exec line: in double quotes, with the double
  // quote, backquote, dollar sign and backslash escaped by a backslash, and
  // "%" doubled.
  static std::string QuoteExecArgument(const std::string& arg);

 private:
  struct Place;
  QXMapi* Store(const std::string& name);
  bool ResolvePlace(const std::string& name, Place& place);
  int32_t ListPlace(const std::string& name, const std::string& types, bool folders_only, QXDataSet* set);
  int32_t AnswerExtraInfo(QXDataSet* set);
  // The folder an attachment of item shows: the message's folder path and
  // subject.
  std::string MessageFolder(const std::string& item);
  // The message of item written out as an Internet message ("<subject>.eml"
  // in a folder of the opened copies); empty when it cannot be.
  std::string WriteMessageFile(const std::string& item);
  // Notes why the listing of place failed (tbDDExtraInfo answers it as
  // "Error"); answers false.
  bool Failed(const std::string& place, const std::string& reason);
  // The store's own reason for its last failure, else what.
  static std::string StoreError(QXMapi* store, const std::string& what);

  std::unique_ptr<QXMapiStores> stores_;
  std::string failed_place_;
  std::string failure_;
};

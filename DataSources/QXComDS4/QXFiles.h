// "QXFiles": the descriptor source of the local file system. Its top level is
// the user's documents folder followed by the mounted file systems; a folder
// answers its sub-folders and the files whose types the request lists, one row
// of Name, Desc, Type, Data1, Data2 each. Desc and Name are paths in the OS's
// bytes (what reaches the item again); Type is Windows-1251. The folder
// listing (QXListFolder) serves the network source as well.
#pragma once

#include <cstdint>
#include <string>

#include "DataSources/framework/QXComDataSource.h"

// How a folder listing writes the rows of its files.
enum class QXFileRows {
  Local,    // a name without extension has the type "."; Data2 = FileChangeStamp
  Network,  // a name without extension is not listed; Data2 = FileDateTimeText
};

// Lists folder into the answer that source is building: its sub-folders
// (bare names with the folder icon when folders_only, else full paths with
// empty Data1 and Data2) and, unless folders_only, the files whose type
// followed by "|" occurs in type. Hidden entries, FIFOs, sockets, devices and
// links that lead to folders are never listed. 1 when listed (possibly with
// no rows), QR_EXECUTE_FAILED when the folder cannot be listed now,
// QR_CANCELLED when the host gave up set's call.
int32_t QXListFolder(QXDescDataSource& source, const QXDataSet* set, const std::string& folder,
                     const std::string& type, bool folders_only, QXFileRows rows);

class QXFilesImpl final : public QXComDataSource<QXDescDataSource> {
 public:
  QXFilesImpl();
  ~QXFilesImpl() override;

  // The select handler: 1 when the place was listed (possibly with no rows),
  // 0 for a request it does not serve (empty Type or Name), QR_EXECUTE_FAILED
  // when the folder cannot be listed now (missing, unreadable, not a folder,
  // a read error, or a name that is not below the documents folder), so that
  // a walk takes the place as unreachable rather than empty, and QR_CANCELLED
  // when the host gave the call up.
  int32_t Select(QXDataSet* set);

  // The Desc of item name inside folder: the one place where a row's path is
  // made.
  static std::string ItemPath(const std::string& folder, const std::string& name);

  // True for "DIRECTORY" and "ROOT" requests: only sub-folders, by bare name.
  bool FoldersOnly = false;

 private:
  void ListRoots();
  void AddPersonalRow();
  int32_t ListDirectory(const std::string& folder, const std::string& type);
  int32_t ListUnderPersonal(const std::string& name, const std::string& type);

  QXDataSet* set_ = nullptr;  // the call in progress, for its cancel flag
};

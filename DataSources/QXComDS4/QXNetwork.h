// "QXNetwork": the descriptor source of the network places this machine can
// reach. Its levels are the providers (file-system families), their domains
// or workgroups, the servers ("//host") and their shares; a share is named by
// its mount point, and a share or a folder on it lists its sub-folders and
// wanted files as the file-system source does, except that files without an
// extension are never listed and a file's time stamp is its date and time
// text. The levels come from a plat::netbrowse::Browser (the mount table
// unless a test gives another).
#pragma once

#include <cstdint>
#include <string>

#include "DataSources/framework/QXComDataSource.h"
#include "core/Qxtext.h"

namespace plat::netbrowse {
class Browser;
}

// The names one level below name (see plat::netbrowse::Browser::Enumerate),
// sorted; answers their count, or -1 when the level cannot be listed now.
int NetEnumNames(plat::netbrowse::Browser& browser, const std::string& name, bool as_provider, QXStrings& list);

class QXNetworkImpl final : public QXComDataSource<QXDescDataSource> {
 public:
  QXNetworkImpl();
  explicit QXNetworkImpl(plat::netbrowse::Browser& browser);
  ~QXNetworkImpl() override;

  // The select handler: 1 when the level or folder was listed (possibly with
  // no rows), 0 for a share or folder request with an empty Type,
  // QR_EXECUTE_FAILED when the place cannot be listed now (a level that
  // cannot be enumerated, such as a server that cannot be reached; a folder
  // that is not on a reachable share or cannot be read), so that a walk
  // takes it as unreachable rather than empty, and QR_CANCELLED when the host
  // gave the call up.
  int32_t Select(QXDataSet* set);

  // True for "DIRECTORY" and "ROOT" requests on a share: only sub-folders,
  // by bare name.
  bool FoldersOnly = false;

 private:
  int32_t ListProviders();
  int32_t ListLevel(const std::string& name);
  int32_t ListDirectory(const std::string& folder, const std::string& type);

  plat::netbrowse::Browser& browser_;
  QXDataSet* set_ = nullptr;  // the call in progress, for its cancel flag
};

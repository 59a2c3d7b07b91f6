#include "DataSources/QXComDS4/QXNetwork.h"

#include <algorithm>

#include "DataSources/QXComDS4/QXFiles.h"
#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/netbrowse.h"
#include "platform/path.h"

namespace {

constexpr const char* kDirectory = "DIRECTORY";
constexpr const char* kRoot = "ROOT";

// Stock icons of the levels.
constexpr int kIconProvider = 13;
constexpr int kIconDomain = 15;
constexpr int kIconServer = 18;
constexpr int kIconShare = 3;

// A share or a folder on one: an absolute path (a server's name starts with
// "//" instead).
bool IsFolderName(const std::string& name) {
  return plat::path::IsAbsolute(name) && name.compare(0, 2, "//") != 0;
}

}  // namespace

int NetEnumNames(plat::netbrowse::Browser& browser, const std::string& name, bool as_provider, QXStrings& list) {
  list.clear();
  if (!browser.Enumerate(name, as_provider, list)) {
    list.clear();
    return -1;
  }
  std::sort(list.begin(), list.end(),
            [](const std::string& a, const std::string& b) { return plat::CompareSort(a, b) < 0; });
  return static_cast<int>(list.size());
}

QXNetworkImpl::QXNetworkImpl() : QXNetworkImpl(plat::netbrowse::MountTable()) {}

QXNetworkImpl::QXNetworkImpl(plat::netbrowse::Browser& browser)
    : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT), browser_(browser) {
  Source.SetSelectHandler<QXNetworkImpl, &QXNetworkImpl::Select>(this);
}

QXNetworkImpl::~QXNetworkImpl() {
  Source.RequestText.clear();
  Source.RequestType.clear();
  Source.RequestDesc.clear();
  Source.RequestData1.clear();
  Source.RequestData2.clear();
}

int32_t QXNetworkImpl::Select(QXDataSet* set) {
  const std::string name = Source.RequestText;
  const std::string type = Source.RequestType;
  int32_t r;
  if (type == kRoot && name.empty()) {
    r = ListProviders();
  } else if (IsFolderName(name)) {
    if (type.empty()) return 0;
    FoldersOnly = type == kDirectory || type == kRoot;
    set_ = set;
    r = ListDirectory(name, type);
    set_ = nullptr;
  } else {
    r = ListLevel(name);
  }
  Source.Done = true;
  return r;
}

int32_t QXNetworkImpl::ListProviders() {
  QXStrings names;
  if (NetEnumNames(browser_, std::string(), true, names) < 0) return QR_EXECUTE_FAILED;
  for (const std::string& n : names) {
    Source.AddRowField("Desc", n);
    Source.AddRowField("Type", kRoot);
    Source.AddRowField("Data1", Shell32IconLocation(kIconProvider));
  }
  return 1;
}

int32_t QXNetworkImpl::ListLevel(const std::string& name) {
  enum class Level { Shares, Servers, Domains } level;
  QXStrings names;
  int n;
  const size_t k = name.find(plat::path::kSep);
  if (k != std::string::npos) {
    // Only a server's name ("//host") holds a separator here.
    if (k + 1 >= name.size() || name[k + 1] != plat::path::kSep) return 1;
    n = NetEnumNames(browser_, name.substr(k), false, names);
    level = Level::Shares;
  } else {
    // A name that no provider answers for is a domain (or a provider whose
    // servers belong to no domain).
    n = NetEnumNames(browser_, name, true, names);
    level = Level::Domains;
    if (n <= 0) {
      n = NetEnumNames(browser_, name, false, names);
      level = Level::Servers;
    }
  }
  // A level that cannot be listed now is not an empty one.
  if (n < 0) return QR_EXECUTE_FAILED;
  for (const std::string& item : names) {
    switch (level) {
      case Level::Shares:
        // A share is named by its mount point: the path that reaches it,
        // which joined to its server's name stays itself.
        Source.AddRowField("Desc", item);
        Source.AddRowField("Type", kDirectory);
        Source.AddRowField("Data1", Shell32IconLocation(kIconShare));
        break;
      case Level::Servers:
        Source.AddRowField("Desc", item);
        Source.AddRowField("Type", kRoot);
        Source.AddRowField("Data1", Shell32IconLocation(kIconServer));
        break;
      case Level::Domains:
        Source.AddRowField("Desc", item);
        Source.AddRowField("Type", kRoot);
        Source.AddRowField("Data1", Shell32IconLocation(kIconDomain));
        break;
    }
  }
  return 1;
}

int32_t QXNetworkImpl::ListDirectory(const std::string& folder, const std::string& type) {
  // Only folders on a share that is reachable now: an unmounted share's
  // mount point is an empty local folder, not an empty share.
  if (!browser_.IsOnShare(folder)) return QR_EXECUTE_FAILED;
  return QXListFolder(Source, set_, folder, type, FoldersOnly, QXFileRows::Network);
}

#include "DataSources/QXOutlookExpress/QXOutlookExpress4Impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "core/Qxapp.h"
#include "core/Qxchain.h"
#include "core/Qxfiles.h"
#include "core/Qxlog.h"
#include "core/Qxreg.h"
#include "platform/com.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/seam.h"

namespace {

constexpr const char* kLogName = "QXOutlookExpress.log";
constexpr const char* kIconKey = "SOFTWARE\\Clients\\Mail\\Outlook Express\\Protocols\\mailto\\DefaultIcon";
constexpr const char* kProgramKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msimn.exe";

// The plug-in's log lies in the private temporary folder, not in whatever
// folder the host runs in.
QXLog PluginLog() { return QXLog(plat::path::Join(plat::path::PrivateTempDir(), kLogName), 0); }
void LogLine(const std::string& line) { PluginLog().Write(line); }

// A folder of ours: created when missing, and a real folder of this user.
bool EnsureFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return plat::seam::Lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool SameFile(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st;
  return plat::seam::Lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return plat::seam::Lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A message item: "<folder>\<n>.EML" or "<folder>\<n>.EMA".
struct MessageItem {
  std::string Folder;
  uint32_t Number = 0;
  std::string Extension;  // ".EML"
  std::string Rest;       // "EML"
};

// The number and the extension are checked here, so an item never names
// anything but "<n>.EML" or "<n>.EMA" once it becomes a file name.
bool ParseItem(const std::string& name, MessageItem& item) {
  const size_t sep = name.rfind('\\');
  if (sep == std::string::npos) return false;
  item.Folder = name.substr(0, sep);
  const std::string file = name.substr(sep + 1);
  const size_t dot = file.find('.');
  if (!ParseDecimal32(file.substr(0, dot), item.Number) || item.Number > 0x7FFFFFFF) return false;
  item.Rest = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  if (item.Rest != "EML" && item.Rest != "EMA") return false;
  item.Extension = "." + item.Rest;
  return true;
}


// The host's cancel flag reaches a folder's reading for one call only.
class CancelScope {
 public:
  CancelScope(QXOEFolder* folder, QXDataSet* set) : folder_(folder) { folder_->Cancel = set ? set->Cancel : nullptr; }
  ~CancelScope() { folder_->Cancel = nullptr; }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  QXOEFolder* folder_;
};

// Message files handed out in answers. A message always goes to the same
// path (the chains that the host stores lead through it), so answers that
// name one path share its file: it is written once, counted per answer, and
// deleted with the last answer released. A file that is no longer the one
// written here (replaced by another process) is never deleted.
class Extractions {
 public:
  std::string Acquire(QXOEFolder& folder, uint32_t number, const std::string& extension) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string root = TQXOutlookExpress4Impl::TempFolder();
    const std::string dir = plat::path::Join(root, folder.Component);
    if (!EnsureFolder(root) || !EnsureFolder(dir)) return std::string();
    const std::string path = plat::path::Join(dir, std::to_string(number) + extension);
    const std::string key = folder.Path + "\n" + folder.Messages[number];
    auto it = live_.find(path);
    if (it != live_.end() && it->second.key == key && SameFile(path, it->second.dev, it->second.ino)) {
      ++it->second.refs;
      return path;
    }
    // Written under a unique name and moved into place whole, so a reader
    // of the path never sees half a message.
    std::string tmp = plat::path::Join(dir, "." + std::to_string(number) + extension + ".XXXXXX");
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return std::string();
    close(fd);
    const bool ok = folder.ExtractMessage(static_cast<int>(number), tmp);
    struct stat st;
    // A copy that broke off keeps the text read so far; no text, no file.
    if ((!ok && FileSize(tmp) == 0) || plat::seam::Lstat(tmp.c_str(), &st) != 0 ||
        rename(tmp.c_str(), path.c_str()) != 0) {
      unlink(tmp.c_str());
      return std::string();
    }
    const int refs = it != live_.end() ? it->second.refs + 1 : 1;
    live_[path] = Live{st.st_dev, st.st_ino, refs, key};
    return path;
  }

  void Release(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = live_.find(path);
    if (it == live_.end() || --it->second.refs > 0) return;
    if (SameFile(path, it->second.dev, it->second.ino)) unlink(path.c_str());
    live_.erase(it);
  }

 private:
  struct Live {
    dev_t dev;
    ino_t ino;
    int refs;
    std::string key;  // mailbox file and text position of the message
  };
  std::mutex mu_;
  std::map<std::string, Live> live_;
};

Extractions& TheExtractions() {
  static Extractions e;
  return e;
}

// Copies made for opening a message go to one private folder of this
// process, since the program the file is handed to may still read it after
// the answer is gone: the folder goes when the process ends, and one left by
// a process that ended without removing it goes at the next start.
class OpenCopies {
 public:
  ~OpenCopies() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!folder_.empty()) RemoveFolder(folder_);
  }

  // A new unique folder for one copy inside this process's folder; empty
  // when it cannot be made.
  std::string NewFolder() {
    std::lock_guard<std::mutex> lock(mu_);
    if (folder_.empty() || !EnsureFolder(folder_)) {
      folder_ = ProcessFolder(plat::process::CurrentId());
      if (!EnsureFolder(folder_)) {
        folder_.clear();
        return std::string();
      }
    }
    std::string dir = plat::path::Join(folder_, "XXXXXX");
    if (!mkdtemp(dir.data())) return std::string();
    return dir;
  }

  // Removes the folders of processes that no longer run.
  static void RemoveLeftovers() {
    const std::string tmp = plat::path::PrivateTempDir();
    const size_t n = std::string_view(TQXOutlookExpress4Impl::kOpenFolderPrefix).size();
    QXStrings folders;
    ListFolder(tmp, "DIRECTORY", folders);
    for (const std::string& name : folders) {
      if (!name.starts_with(TQXOutlookExpress4Impl::kOpenFolderPrefix)) continue;
      uint32_t pid = 0;
      if (!ParseDecimal32(name.substr(n), pid) || pid == 0 || pid > 0x7FFFFFFF) continue;
      if (!plat::process::IsRunning(static_cast<int>(pid))) RemoveFolder(plat::path::Join(tmp, name));
    }
  }

  static std::string ProcessFolder(int pid) {
    return plat::path::Join(plat::path::PrivateTempDir(),
                            std::string(TQXOutlookExpress4Impl::kOpenFolderPrefix) + std::to_string(pid));
  }

 private:
  static void RemoveFolder(const std::string& folder) {
    ProcessFiles(folder, "*", kPfDelete | kPfRecurse);
    rmdir(folder.c_str());
  }
  std::mutex mu_;
  std::string folder_;
};

OpenCopies& TheOpenCopies() {
  static OpenCopies c;
  return c;
}

}  // namespace

TQXOutlookExpress4Impl::TQXOutlookExpress4Impl() : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT) {
  Source.SetSelectHandler<TQXOutlookExpress4Impl, &TQXOutlookExpress4Impl::AnswerSelect>(this);
  Source.SetInfoHandler<TQXOutlookExpress4Impl, &TQXOutlookExpress4Impl::AnswerInfo>(this);
  EnsureFolder(TempFolder());
  // Once per process, not per object: each kernel of an index run makes
  // objects of its own, on the thread that first calls it, while the
  // others' objects run. Copies for opening left by a process that did not
  // end cleanly go; the library's own copies of the application values (the
  // host keeps its) are set; the log starts afresh.
  static std::once_flag once;
  std::call_once(once, [] {
    OpenCopies::RemoveLeftovers();
    AppPath = plat::path::Parent(plat::com::ModulePathOf(reinterpret_cast<const void*>(&LogLine)));
    AppName = kSourceName;
    PluginLog().Clear();
  });
}

std::string TQXOutlookExpress4Impl::TempFolder() {
  return plat::path::Join(plat::path::PrivateTempDir(), "OutlookExpress");
}

int32_t TQXOutlookExpress4Impl::Connect(const char* params) {
  return Guard([&] {
    LogLine("-- Open --");
    return Source.Connect(params ? params : "", std::string());
  });
}

int32_t TQXOutlookExpress4Impl::Disconnect() {
  return Guard([&] {
    store_.reset();
    return Source.Disconnect();
  });
}

int32_t TQXOutlookExpress4Impl::ReleaseData(QXDataSet* set) {
  return Guard([&] {
    // Only a file this library handed out and has not released is deleted,
    // whatever path the answer names.
    if (set && set->RData)
      if (const QXRecString* name = set->RData->Find("Name"))
        if (plat::path::IsInside(name->Value, TempFolder())) TheExtractions().Release(name->Value);
    return Source.ReleaseData(set);
  });
}

void TQXOutlookExpress4Impl::AnswerInfo(QXDataSet* set) {
  if (set->Name.empty()) {
    if (set->RData) set->RData->AddFieldInfo(kExtraInfoTable, CMD_SELECT);
  } else if (set->Name == kExtraInfoTable) {
    delete set->RData;
    set->RData = new QXRecBlock("Name,Type");
    for (const char* f : {"Desc", "ViewFolder", "ExploreFolder", "ExploreApplication", "OpenCommand"})
      set->RData->AddFieldInfo(f, FIELD_STRING);
  }
}

QXOE* TQXOutlookExpress4Impl::Store(QXDataSet* set) {
  if (!store_) {
    store_ = std::make_unique<QXOE>(kStoreName, set ? set->Cancel : nullptr, &LogLine);
    // A folder list cut short is not kept.
    if (store_->Cancelled) store_.reset();
  }
  return store_.get();
}

int32_t TQXOutlookExpress4Impl::AnswerSelect(QXDataSet* set) {
  if (set->Table == kExtraInfoTable) return AnswerExtraInfo(set);
  const std::string name = Source.RequestText;
  const std::string type = Source.RequestType;
  if (type == "ROOT" && name.empty()) {
    Source.AddRowField("Desc", kStoreName);
    Source.AddRowField("Type", "DIRECTORY");
    Source.AddRowField("Data1", RegReadString(kHKLM, kIconKey, ""));
    Source.Done = true;
    return 1;
  }
  if (type.empty() || name.empty()) return 0;
  folders_only_ = type == "DIRECTORY" || type == "ROOT";
  int32_t result = 1;
  if (QXOE* store = Store(set)) {
    const std::string prefix = std::string(kStoreName) + "\\";
    if (folders_only_) {
      if (name == kStoreName)
        for (QXOEFolder* f : *store) {
          Source.AddRowField("Name", f->Name);
          Source.AddRowField("Desc", f->Name);
          Source.AddRowField("Type", "DIRECTORY");
          Source.AddRowField("Data1", "3");
        }
    } else if (name.find(".EMA") != std::string::npos || name.find(".EML") != std::string::npos) {
      result = Extract(name, set);
    } else if (name.find(prefix) != std::string::npos) {
      ListMessages(store->FindFolder(name.substr(name.find('\\') + 1)), type, set);
    } else if (QXOEFolder* f = name != kStoreName ? store->FindFolder(name) : nullptr) {
      // A folder row's own Desc (a place the user picked in the tree).
      ListMessages(f, type, set);
    } else {
      for (QXOEFolder* each : *store) ListMessages(each, type, set);
    }
  }
  Source.Done = true;
  return result;
}

void TQXOutlookExpress4Impl::ListMessages(QXOEFolder* folder, const std::string& types, QXDataSet* set) {
  if (!folder) return;
  if (folder->Messages.empty()) {
    CancelScope scope(folder, set);
    folder->Index();
  }
  const bool eml = types.find(".EML|") != std::string::npos;
  const bool ema = types.find(".EMA|") != std::string::npos;
  for (size_t n = 0; n < folder->Messages.size(); ++n) {
    const std::string item = folder->Name + "\\" + std::to_string(n);
    if (eml) {
      Source.AddRowField("Name", item + ".EML");
      Source.AddRowField("Desc", item + ".EML");
      Source.AddRowField("Type", ".EML");
      Source.AddRowField("Data1", std::to_string(folder->Sizes.GetID(static_cast<int>(n))));
      Source.AddRowField("Data2", std::string());
    }
    if (ema) {
      Source.AddRowField("Name", item + ".EMA");
      Source.AddRowField("Desc", item + ".EMA");
      Source.AddRowField("Type", ".EMA");
      Source.AddRowField("Data1", "0");
      Source.AddRowField("Data2", std::string());
    }
  }
}

int32_t TQXOutlookExpress4Impl::Extract(const std::string& name, QXDataSet* set) {
  const int32_t t0 = TickCount();
  MessageItem item;
  if (!ParseItem(name, item)) return 0;
  QXOEFolder* folder = store_ ? store_->FindFolder(item.Folder) : nullptr;
  if (!folder) return 1;
  std::string path;
  {
    CancelScope scope(folder, set);
    if (folder->Messages.empty()) folder->Index();
    // No such message: no file, so no row that names one.
    if (item.Number >= folder->Messages.size()) return 1;
    path = TheExtractions().Acquire(*folder, item.Number, item.Extension);
  }
  if (path.empty()) return 1;
  Source.AddRowField("Name", path);
  Source.AddRowField("Desc", path);
  Source.AddRowField("Type", plat::UpperCase(plat::path::Extension(path)));
  Source.AddRowField("Data1", "1000");
  Source.AddRowField("Data2", std::string());
  // An answer that does not carry the path could never release the file.
  if (!set->RData || !set->RData->Find("Name")) TheExtractions().Release(path);
  LogLine(std::to_string(TickCount() - t0) + " : " + item.Rest);
  return 1;
}

int32_t TQXOutlookExpress4Impl::AnswerExtraInfo(QXDataSet* set) {
  Source.Done = true;
  std::string item;
  if (!FirstHopOf(Source.RequestDesc, kSourceName, item)) return 1;
  Source.AddRowField("Desc", MakeOpenChainHop(kSourceName, item));
  Source.AddRowField("ViewFolder", std::string());
  Source.AddRowField("ExploreApplication", ExpandEnvVars(RegReadString(kHKLM, kProgramKey, "")));
  Source.AddRowField("ExploreFolder", std::string());
  // Opening names a message file of its own, which stays for the program
  // that opens it; asked only by name, since it copies the message.
  if (set->Params && set->Params->Find("OpenCommand") && plat::path::Extension(item) == ".EML") {
    const std::string path = ExtractForOpening(item, set);
    if (!path.empty()) Source.AddRowField("OpenCommand", path);
  }
  return 1;
}

std::string TQXOutlookExpress4Impl::ExtractForOpening(const std::string& text, QXDataSet* set) {
  MessageItem item;
  if (!ParseItem(text, item) || item.Extension != ".EML") return std::string();
  QXOE* store = Store(set);
  QXOEFolder* folder = store ? store->FindFolder(item.Folder) : nullptr;
  if (!folder) return std::string();
  CancelScope scope(folder, set);
  if (folder->Messages.empty()) folder->Index();
  if (item.Number >= folder->Messages.size()) return std::string();
  // A unique folder in this process's folder of copies, with the same last
  // two levels as an indexed message: <folder>/OutlookExpress/<mail
  // folder>/<n>.EML.
  const std::string top = TheOpenCopies().NewFolder();
  if (top.empty()) return std::string();
  const std::string mid = plat::path::Join(top, "OutlookExpress");
  const std::string dir = plat::path::Join(mid, folder->Component);
  const std::string path = plat::path::Join(dir, std::to_string(item.Number) + ".EML");
  if (EnsureFolder(mid) && EnsureFolder(dir)) {
    const bool ok = folder->ExtractMessage(static_cast<int>(item.Number), path);
    if (ok || FileSize(path) > 0) return path;
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
  rmdir(mid.c_str());
  rmdir(top.c_str());
  return std::string();
}

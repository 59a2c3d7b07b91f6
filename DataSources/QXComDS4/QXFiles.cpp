#include "DataSources/QXComDS4/QXFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "DataSources/QXComDS4/Qxconvert.h"
#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "platform/seam.h"

namespace {

constexpr const char* kDirectory = "DIRECTORY";

// Stock icons of the rows.
constexpr int kIconDocuments = 20;
constexpr int kIconFolder = 3;
constexpr int kIconDisk = 8;
constexpr int kIconNetwork = 9;
constexpr int kIconOptical = 11;

int MountIcon(const plat::path::Mount& m) {
  if (m.network) return kIconNetwork;
  if (m.fstype == "iso9660" || m.fstype == "udf") return kIconOptical;
  return kIconDisk;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return plat::seam::Stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Type of a file row: the extension of the name in upper case (Windows-1251)
// with its dot, "." when the name has none.
std::string FileType(const char* name) {
  const std::string ext = plat::path::Extension(name);
  return ext.empty() ? std::string(1, '.') : plat::UpperCase(ShownName(ext));
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

QXFilesImpl::QXFilesImpl() : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT) {
  Source.SetSelectHandler<QXFilesImpl, &QXFilesImpl::Select>(this);
}

QXFilesImpl::~QXFilesImpl() {
  Source.RequestText.clear();
  Source.RequestType.clear();
  Source.RequestDesc.clear();
  Source.RequestData1.clear();
  Source.RequestData2.clear();
}

std::string QXFilesImpl::ItemPath(const std::string& folder, const std::string& name) {
  return plat::path::Join(folder, name);
}

int32_t QXFilesImpl::Select(QXDataSet* set) {
  const std::string name = Source.RequestText;
  const std::string type = Source.RequestType;
  if (type == "ROOT" && name.empty()) {
    ListRoots();
    Source.Done = true;
    return 1;
  }
  if (type.empty() || name.empty()) return 0;
  FoldersOnly = type == kDirectory || type == "ROOT";
  set_ = set;
  const int32_t r = plat::path::IsAbsolute(name) ? ListDirectory(name, type) : ListUnderPersonal(name, type);
  set_ = nullptr;
  Source.Done = true;
  return r;
}

void QXFilesImpl::ListRoots() {
  AddPersonalRow();
  // The mounted file systems stand for drives, each once (a later mount on
  // the same point hides the earlier one); mounts of single files are not
  // places.
  std::set<std::string> seen;
  for (const plat::path::Mount& m : plat::path::Mounts()) {
    if (!seen.insert(m.point).second || !IsFolder(m.point)) continue;
    Source.AddRowField("Desc", "(" + m.point + ")");
    Source.AddRowField("Type", kDirectory);
    Source.AddRowField("Data1", Shell32IconLocation(MountIcon(m)));
  }
}

void QXFilesImpl::AddPersonalRow() {
  // Without a documents folder there is no such root.
  const std::string own = plat::path::FileName(plat::path::UserDir("DOCUMENTS"));
  if (own.empty()) return;
  Source.AddRowField("Desc", own);
  Source.AddRowField("Type", kDirectory);
  Source.AddRowField("Data1", Shell32IconLocation(kIconDocuments));
}

namespace {

void AddFolderRow(QXDescDataSource& source, const std::string& folder, const std::string& name, bool folders_only) {
  source.AddRowField("Name", folder);
  if (folders_only) {
    source.AddRowField("Desc", name);
    source.AddRowField("Type", kDirectory);
    source.AddRowField("Data1", Shell32IconLocation(kIconFolder));
    return;
  }
  source.AddRowField("Desc", QXFilesImpl::ItemPath(folder, name));
  source.AddRowField("Type", kDirectory);
  source.AddRowField("Data1", "");
  source.AddRowField("Data2", "");
}

}  // namespace

int32_t QXListFolder(QXDescDataSource& source, const QXDataSet* set, const std::string& folder,
                     const std::string& type, bool folders_only, QXFileRows rows) {
  // The place asked for is opened as named (a link the user chose as a place
  // is followed); links among its entries never lead into folders.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return QR_EXECUTE_FAILED;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return QR_EXECUTE_FAILED;
  }
  // A test's stand-in for a folder whose file system stopped answering.
  plat::seam::HangIfAsked(folder);
  const std::string wanted = "|" + type;
  for (unsigned n = 1;; ++n) {
    if ((n & 255) == 0 && set && set->IsCancelled()) return QR_CANCELLED;
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) {
      if (errno != 0) return QR_EXECUTE_FAILED;  // a listing cut short is no listing
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.') continue;  // hidden entries, "." and ".."
    unsigned char kind = e->d_type;
    struct stat st;
    bool have_stat = false;
    if (kind == DT_UNKNOWN) {
      if (plat::seam::FstatAt(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = IFTODT(st.st_mode);
      have_stat = true;
    }
    if (kind == DT_DIR) {
      AddFolderRow(source, folder, name, folders_only);
      continue;
    }
    if (folders_only || (kind != DT_REG && kind != DT_LNK)) continue;  // FIFOs, sockets, devices
    if (rows == QXFileRows::Network && plat::path::Extension(name).empty()) continue;
    const std::string ext = FileType(name);
    if (ext.find('|') != std::string::npos || wanted.find("|" + ext + "|") == std::string::npos) continue;
    // A link counts as the file it leads to; a link to anything else
    // (a folder, a FIFO, nothing) is not listed.
    if (!have_stat || kind == DT_LNK) {
      if (plat::seam::FstatAt(fd, name, &st, kind == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0) continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const std::string full = QXFilesImpl::ItemPath(folder, name);
    std::string stamp;
    if (rows == QXFileRows::Network) {
      stamp = FileDateTimeText(full);
    } else {
      // Finer than a DOS date and time (two-second steps), which misses a
      // file rewritten at the same size within one step.
      stamp = FileChangeStamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                              static_cast<uint64_t>(st.st_ino));
    }
    source.AddRowField("Name", folder);
    source.AddRowField("Desc", full);
    source.AddRowField("Type", ext);
    source.AddRowField("Data1", std::to_string(static_cast<uint64_t>(st.st_size)));
    source.AddRowField("Data2", stamp);
  }
  return 1;
}

int32_t QXFilesImpl::ListDirectory(const std::string& folder, const std::string& type) {
  return QXListFolder(Source, set_, folder, type, FoldersOnly, QXFileRows::Local);
}

int32_t QXFilesImpl::ListUnderPersonal(const std::string& name, const std::string& type) {
  // A relative place starts with the documents folder's own name (the Desc
  // of its top-level row) and lies below that folder's parent.
  const std::string personal = plat::path::UserDir("DOCUMENTS");
  const std::string own = plat::path::FileName(personal);
  if (own.empty()) return QR_EXECUTE_FAILED;
  if (name != own && name.compare(0, own.size() + 1, own + plat::path::kSep) != 0) return QR_EXECUTE_FAILED;
  return ListDirectory(plat::path::Join(plat::path::Parent(personal), name), type);
}

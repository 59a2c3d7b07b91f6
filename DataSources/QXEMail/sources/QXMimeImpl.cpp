#include "DataSources/QXEMail/sources/QXMimeImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "core/Qxfiles.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/scratch.h"

namespace {

// Folders of extractions whose answers are not released yet. Only these are
// ever deleted, whatever path an answer names.
std::mutex g_live_mu;
std::set<std::string> g_live;

std::string NewExtractionFolder() {
  // On the disk, not in the runtime folder: an attachment can be large.
  const std::string folder = plat::scratch::MakeFolder(TQXMimeImpl::kFolderPrefix);
  if (folder.empty()) return folder;
  std::lock_guard<std::mutex> lock(g_live_mu);
  g_live.insert(folder);
  return folder;
}

// The file's last-write time; a file that cannot take it keeps the time of
// writing.
void SetFileTime(const std::string& path, QXDateTime when) {
  const int64_t t = DateTimeToUnix(when, true);
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(t);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

struct TQXMimeImpl::Request {
  std::string Name;         // as asked
  std::string Extension;    // of the whole Name, upper case
  std::string MessagePath;  // before the first "//"
  std::string PartName;     // after it
  std::string Types;        // the Type condition
  bool Extract = false;
  bool AttachmentsOnly = false;  // a listing of "<message>//"

  bool Wanted(const std::string& ext) const { return !ext.empty() && Types.find(ext + "|") != std::string::npos; }
};

TQXMimeImpl::TQXMimeImpl(mail::TMimeTypes types) : QXComDataSource(DS_COMPLEX | DS_PERSISTENT), types_(std::move(types)) {
  Source.SetSelectHandler<TQXMimeImpl, &TQXMimeImpl::ListParts>(this);
  Source.SetInfoHandler<TQXMimeImpl, &TQXMimeImpl::AnswerInfo>(this);
  plat::scratch::Folder();
}

plat::com::IUnknown* TQXMimeImpl::Create() {
  mail::TMimeTypes types;
  const std::string file = mail::GetModuleFolder() + "mime.types";
  if (!types.Load(file)) {
    std::fprintf(stderr, "QXMime: cannot read %s\n", file.c_str());
    throw std::runtime_error("mime.types missing");
  }
  return static_cast<IQXDataSource*>(new TQXMimeImpl(std::move(types)));
}

int32_t TQXMimeImpl::Disconnect() {
  return Guard([&] {
    stores_.reset();
    ForgetMessage();
    return Source.Disconnect();
  });
}

int32_t TQXMimeImpl::ReleaseData(QXDataSet* set) {
  return Guard([&] {
    if (set && set->RData && !set->RData->Find("Name")) {
      if (const QXRecString* desc = set->RData->Find("Desc")) RemoveExtraction(desc->Value);
    }
    return Source.ReleaseData(set);
  });
}

void TQXMimeImpl::RemoveExtraction(const std::string& path) {
  const std::string folder = plat::path::Parent(path);
  {
    std::lock_guard<std::mutex> lock(g_live_mu);
    if (!g_live.erase(folder)) return;
  }
  unlink(path.c_str());
  ProcessFiles(folder, "*", kPfDelete | kPfRecurse);
  rmdir(folder.c_str());
}

size_t TQXMimeImpl::LiveExtractions() {
  std::lock_guard<std::mutex> lock(g_live_mu);
  return g_live.size();
}

void TQXMimeImpl::AnswerExtraction(const std::string& file, const std::string& type) {
  Source.AddRowField("Desc", file);
  Source.AddRowField("Type", type);
  // An answer without Desc could never be released: nothing stays behind.
  QXDataSet* set = Source.CurrentSet;
  if (!set || !set->RData || !set->RData->Find("Desc")) RemoveExtraction(file);
}

void TQXMimeImpl::AnswerInfo(QXDataSet* set) {
  if (set->Name.empty()) {
    if (set->RData) set->RData->AddFieldInfo(kExtraInfoTable, CMD_SELECT);
  } else if (set->Name == kExtraInfoTable) {
    delete set->RData;
    set->RData = new QXRecBlock("Name,Type");
    for (const char* f : {"Desc", "Error"}) set->RData->AddFieldInfo(f, FIELD_STRING);
  }
}

int32_t TQXMimeImpl::AnswerExtraInfo() {
  // Desc is "QXMime|<listing>": why that listing failed last, when it did.
  const std::string desc = Source.RequestDesc;
  if (desc.find('|') == std::string::npos) return 1;
  const std::string place = mail::DescField(desc);
  Source.AddRowField("Desc", desc);
  std::lock_guard<std::mutex> lock(failure_mu_);
  if (!failure_.empty() && place == failed_place_) Source.AddRowField("Error", failure_);
  return 1;
}

int32_t TQXMimeImpl::Failed(const std::string& place, const std::string& reason) {
  std::lock_guard<std::mutex> lock(failure_mu_);
  failed_place_ = place;
  failure_ = reason;
  return 0;
}

int32_t TQXMimeImpl::ListParts(QXDataSet* set) {
  Source.Done = true;
  if (set && set->Table == kExtraInfoTable) return AnswerExtraInfo();
  {
    // A reason stands until the next request.
    std::lock_guard<std::mutex> lock(failure_mu_);
    failed_place_.clear();
    failure_.clear();
  }
  Request r;
  r.Name = Source.RequestText;
  r.Extension = mail::UpperExtension(r.Name);
  const size_t sep = r.Name.find("//");
  r.MessagePath = r.Name.substr(0, sep);
  if (sep != std::string::npos) r.PartName = r.Name.substr(sep + 2);
  r.Types = Source.RequestType;
  r.Extract = r.Types == kExtract;
  r.AttachmentsOnly = !r.Extract && sep != std::string::npos && r.PartName.empty();
  if (IsMailStoreItem(r.Name)) return ListStoreItem(r);
  return ListFile(r);
}

std::shared_ptr<const mail::TMailMessage> TQXMimeImpl::OpenMessage(const std::string& path, std::string& error) {
  plat::fileio::FileStamp stamp;
  if (!plat::fileio::StampOf(path, stamp)) {
    error = "the message file is gone or not a regular file";
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(cache_mu_);
    if (cached_ && cached_path_ == path && cached_stamp_ == stamp) return cached_;
  }
  auto m = std::make_shared<mail::TMailMessage>();
  if (!m->Load(path, &types_, Limits)) {
    error = m->Error;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(cache_mu_);
  cached_ = m;
  cached_path_ = path;
  cached_stamp_ = stamp;
  return m;
}

void TQXMimeImpl::ForgetMessage() {
  std::lock_guard<std::mutex> lock(cache_mu_);
  cached_.reset();
  cached_path_.clear();
}

int32_t TQXMimeImpl::ListFile(const Request& r) {
  if (r.MessagePath.empty()) return 1;
  std::shared_ptr<const mail::TMailMessage> m;
  std::string error;
  try {
    m = OpenMessage(r.MessagePath, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!m) {
    // An extraction fails without a status; either way the reason stays.
    Failed(r.Name, "the message cannot be read: " + error);
    return r.Extract ? 1 : 0;
  }
  if (r.Extract) {
    const mail::TMailPart* part = m->FindItem(r.PartName);
    if (!part) return 1;
    const std::string folder = NewExtractionFolder();
    if (folder.empty()) {
      Failed(r.Name, "no folder for temporary files could be made (" + plat::scratch::Root() + ")");
      return 1;
    }
    const std::string file = plat::path::Join(folder, mail::ClampFileName(part->Item));
    if (!mail::WritePartFile(*part, file, error)) {
      RemoveExtraction(file);
      Failed(r.Name, "the part could not be written out: " + error);
      return 1;
    }
    if (m->Message.Header.Date != 0) SetFileTime(file, m->Message.Header.Date);
    AnswerExtraction(file, part->Type);
    return 1;
  }
  // The twin of a converted message (".EMA"), or a listing of the message's
  // attachments alone (its path followed by "//"): the body parts are in the
  // message record already.
  const bool attachments_only = r.AttachmentsOnly || r.Extension == ".EMA";
  for (const mail::TMailPart& part : m->Parts) {
    if (attachments_only && part.Body) continue;
    if (!r.Wanted(part.Type)) continue;
    // A call the host gave up ends at the next part.
    if (Source.CurrentSet && Source.CurrentSet->IsCancelled()) return 0;
    // Data1 the decoded size and Data2 a hash of the decoded bytes: a part
    // edited to the same size is still another document.
    uint64_t size = 0, hash = 0;
    if (!mail::MeasurePart(part, size, hash))
      return Failed(r.Name, "the message cannot be read again (it changed or the disk failed)");
    Source.AddRowField("Name", r.MessagePath);
    Source.AddRowField("Desc", r.MessagePath + "//" + part.Item);
    Source.AddRowField("Type", part.Type);
    Source.AddRowField("Data1", std::to_string(size));
    Source.AddRowField("Data2", PartSign(hash));
  }
  return 1;
}

std::string TQXMimeImpl::PartSign(uint64_t hash) {
  char text[24];
  std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(hash >> 16));
  return text;
}

int32_t TQXMimeImpl::ListStoreItem(const Request& r) {
  const QXMapiItemPath item = SplitMailStoreItem(r.MessagePath);
  QXMapi* store = nullptr;
  QXMapiEntry entry;
  std::unique_ptr<QXMapiMessage> msg;
  // A message that cannot be read whole is a failed listing, never one of
  // fewer attachments: what is stored of it stays.
  const int read = ReadStoreItem(stores_, item, store, entry, msg);
  if (read < 0) return Failed(r.Name, StoreNotFoundReason(stores_, item.Store));
  if (read == 0 || (msg->ReadFailed && !r.Extract)) {
    const std::string why = store ? store->LastError() : std::string();
    return Failed(r.Name, why.empty() ? "the message cannot be read" : why);
  }

  mail::TUniqueNames used;
  for (const QXMapiAttachment* a : msg->Attachments) {
    const std::string n = used.Make(mail::CleanPartName(a->Name));
    const std::string file_name = mail::ClampFileName(plat::Cp1251ToUtf8(n));
    const std::string x = mail::UpperExtension(file_name);
    if (r.Extract) {
      if (r.PartName != n) continue;
      if (a->Flags != QXMapiAttachment::kByValue) return 1;
      const std::string folder = NewExtractionFolder();
      if (folder.empty()) return 1;
      const std::string file = plat::path::Join(folder, file_name);
      if (!store->SaveAttachment(entry, a->ID, file)) {
        RemoveExtraction(file);
        return 1;
      }
      QXDateTime received = 0;
      if (MapiTimeFromText(msg->Received, received)) SetFileTime(file, received);
      AnswerExtraction(file, x);
      return 1;
    }
    if (!r.Wanted(x)) continue;
    Source.AddRowField("Name", item.Rest);
    Source.AddRowField("Desc", r.Name + "//" + n);
    Source.AddRowField("Type", x);
    Source.AddRowField("Data1", std::to_string(a->Size));
    Source.AddRowField("Data2", std::string());
  }
  return 1;
}

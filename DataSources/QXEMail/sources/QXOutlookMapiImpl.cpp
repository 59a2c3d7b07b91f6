/*
 * Serves the mail-store tree: AnswerSelect routes a request to the single root row, to an echo of
 * a message item's own path, to the extra-info answer, or to ListPlace. ListPlace walks a
 * backslash path through ResolvePlace to a store and a folder, then emits folder rows and, when
 * the request types ask for them, one or two rows per message. The store list in stores_ is opened
 * lazily by a store-level listing and dropped on Disconnect or when any store fails to open.
 * failed_place_ and failure_ carry the last listing failure to AnswerExtraInfo, which reports it
 * as "Error" only for that same place.
 */
#include "DataSources/QXEMail/sources/QXOutlookMapiImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "DataSources/QXEMail/sources/MailParts.h"
#include "core/Qxchain.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// Type of every folder row; as a request type it also asks for folders only.
constexpr const char* kDirectory = "DIRECTORY";
// Folder levels a place may name.
constexpr size_t kMaxDepth = 256;

// Splits on every backslash and keeps empty components: "R\S\" gives {"R", "S", ""}, and an empty
// path gives one empty part, so the result is never empty.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    const size_t sep = path.find('\\', from);
    parts.push_back(path.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
    if (sep == std::string::npos) break;
    from = sep + 1;
  }
  return parts;
}

// Bytes of the first value with that tag, or empty when the row lacks it; a row with no entry id
// therefore reads as empty and is skipped by the listing.
std::string RowText(const mapi::Row& row, uint32_t tag) {
  for (const mapi::PropValue& v : row)
    if (v.Tag == tag) return v.Bytes;
  return std::string();
}

// The pointer points into row and is valid only while row lives.
const mapi::PropValue* RowValue(const mapi::Row& row, uint32_t tag) {
  for (const mapi::PropValue& v : row)
    if (v.Tag == tag) return &v;
  return nullptr;
}

// A folder's name as a path component: cleaned, never empty.
std::string ComponentName(const std::string& display) {
  std::string n = mail::CleanPartName(display);
  // "_" stands in for an empty cleaned name, so a path component is never empty.
  return n.empty() ? std::string("_") : n;
}

// The components of a folder's subfolders, in table order, unique among
// them.
std::vector<std::string> SubfolderNames(const std::vector<mapi::Row>& rows) {
  mail::TUniqueNames used;
  std::vector<std::string> names;
  // Names stay in row order, one per row; ResolvePlace relies on names[j] matching rows[j].
  for (const mapi::Row& r : rows) names.push_back(used.Make(ComponentName(RowText(r, mapi::PR_DISPLAY_NAME))));
  return names;
}

// Stops the store's long reads when the host gives the call up, for the
// length of one request.
class CancelScope {
 public:
  // The store polls the data set's cancel flag during long reads; the destructor clears it so the
  // store never keeps a flag past the request.
  CancelScope(mapi::MsgStore* store, QXDataSet* set) : store_(store) {
    if (store_) store_->SetCancelFlag(set ? set->Cancel : nullptr);
  }
  ~CancelScope() {
    if (store_) store_->SetCancelFlag(nullptr);
  }
  // Not copyable, so the flag is cleared exactly once.
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  mapi::MsgStore* store_;
};

}  // namespace

// Parts[0] is the root, Parts[1] the store, Parts[2] the top folder's name, and later entries the
// subfolders below it.
struct TQXOutlookMapiImpl::Place {
  QXMapi* Store = nullptr;
  std::string Path;  // as listed: the request without a trailing "\"
  std::vector<std::string> Parts;
  std::unique_ptr<mapi::Folder> Folder;  // null for the root and a store
};

TQXOutlookMapiImpl::TQXOutlookMapiImpl() : QXComDataSource(DS_TREEVIEW | DS_PERSISTENT) {
  Source.SetSelectHandler<TQXOutlookMapiImpl, &TQXOutlookMapiImpl::AnswerSelect>(this);
  Source.SetInfoHandler<TQXOutlookMapiImpl, &TQXOutlookMapiImpl::AnswerInfo>(this);
}

// Dropping the list makes the next store-level listing reopen every store.
int32_t TQXOutlookMapiImpl::Disconnect() {
  return Guard([&] {
    stores_.reset();
    return Source.Disconnect();
  });
}

void TQXOutlookMapiImpl::AnswerInfo(QXDataSet* set) {
  // An unnamed info request announces the extra table as selectable; a request naming it gets that
  // table's schema.
  if (set->Name.empty()) {
    if (set->RData) set->RData->AddFieldInfo(kExtraInfoTable, CMD_SELECT);
  } else if (set->Name == kExtraInfoTable) {
    delete set->RData;
    set->RData = new QXRecBlock("Name,Type");
    for (const char* f :
         {"Desc", "ViewFolder", "ExploreFolder", "ExploreApplication", "OpenCommand", "TemporyFile", "Error"})
      set->RData->AddFieldInfo(f, FIELD_STRING);
  }
}

QXMapi* TQXOutlookMapiImpl::Store(const std::string& name) { return FindStore(stores_, name); }

int32_t TQXOutlookMapiImpl::AnswerSelect(QXDataSet* set) {
  Source.Done = true;
  if (set->Table == kExtraInfoTable) return AnswerExtraInfo(set);
  // A reason stands until the next listing.
  failed_place_.clear();
  failure_.clear();
  const std::string name = Source.RequestText;
  const std::string type = Source.RequestType;
  if (type == "ROOT" && name.empty()) {
    Source.AddRowField("Desc", kMailStoreRoot);
    Source.AddRowField("Type", kDirectory);
    Source.AddRowField("Data1", std::string());
    return 1;
  }
  // A request lacking a type or a name answers 0 and adds no rows.
  if (type.empty() || name.empty()) return 0;
  if (type == "DESCREPTOR") {
    // A message item is read by its path: the answer names the item itself.
    const std::string ext = mail::UpperExtension(name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\')));
    if (IsMailStoreItem(name) && (ext == kMessageType || ext == kContainerType) &&
        QXMapiEntry(SplitMailStoreItem(name).EntryText).Valid) {
      Source.AddRowField("Desc", name);
      Source.AddRowField("Type", ext);
    }
    // Answers 1 even when the path names no valid message and no row was added.
    return 1;
  }
  // A DIRECTORY or ROOT request lists folders only.
  return ListPlace(name, type, type == kDirectory || type == "ROOT", set);
}

bool TQXOutlookMapiImpl::ResolvePlace(const std::string& name, Place& place) {
  place.Path = name;
  while (!place.Path.empty() && place.Path.back() == '\\') place.Path.pop_back();
  place.Parts = SplitPath(place.Path);
  if (place.Parts.size() < 2) return true;
  place.Store = Store(place.Parts[1]);
  if (!place.Store) return Failed(name, StoreNotFoundReason(stores_, place.Parts[1]));
  // A bare store resolves with no folder; ListPlace opens its top folder itself.
  if (place.Parts.size() == 2) return true;
  // The top of the personal folders, then one subfolder per component. A
  // folder its parent's table lists but that cannot be opened is damage,
  // not a folder that is gone.
  if (!place.Store->Root) return Failed(name, "the store names no top folder");
  place.Folder = place.Store->Store->OpenFolder(place.Store->Root->Identifier);
  if (!place.Folder) return Failed(name, StoreError(place.Store, "the top folder cannot be opened"));
  // A top folder whose cleaned name differs from the path resolves to no folder and succeeds, so
  // the place lists nothing.
  if (ComponentName(QXMapi::PropertyText(place.Folder.get(), mapi::PR_DISPLAY_NAME)) != place.Parts[2]) {
    place.Folder.reset();
    return true;
  }
  // The loop stops once a component matches no subfolder; the null folder then means the place is
  // gone, not a failure.
  for (size_t i = 3; i < place.Parts.size() && place.Folder; ++i) {
    std::vector<mapi::Row> rows;
    if (!place.Folder->HierarchyTable(rows)) return Failed(name, StoreError(place.Store, "a folder table cannot be read"));
    const std::vector<std::string> names = SubfolderNames(rows);
    std::unique_ptr<mapi::Folder> next;
    for (size_t j = 0; j < rows.size(); ++j)
      if (names[j] == place.Parts[i]) {
        next = place.Store->Store->OpenFolder(RowText(rows[j], mapi::PR_ENTRYID));
        if (!next) return Failed(name, StoreError(place.Store, "folder \"" + place.Parts[i] + "\" cannot be opened"));
        break;
      }
    place.Folder = std::move(next);
  }
  return true;
}

int32_t TQXOutlookMapiImpl::ListPlace(const std::string& name, const std::string& types, bool folders_only,
                                      QXDataSet* set) {
  const size_t root = std::strlen(kMailStoreRoot);
  // The name must be the root itself or the root followed by a backslash; anything else, such as
  // the root name with extra letters, answers 1 with no rows.
  if (!IsMailStoreItem(name) || (name.size() > root && name[root] != '\\')) return 1;
  // Depth is the count of backslashes; a path deeper than kMaxDepth answers an empty success.
  const size_t depth = static_cast<size_t>(std::count(name.begin(), name.end(), '\\'));
  if (depth > kMaxDepth) return 1;
  auto directory = [&](const std::string& path) {
    Source.AddRowField("Name", path);
    Source.AddRowField("Desc", path);
    Source.AddRowField("Type", kDirectory);
    // Data1 of every folder row is "3".
    Source.AddRowField("Data1", "3");
    Source.AddRowField("Data2", std::string());
  };

  Place place;
  const std::vector<std::string> parts = SplitPath(name);
  // The root, or the root with one trailing backslash ({"R", ""}), lists the stores.
  if (parts.size() < 2 || (parts.size() == 2 && parts[1].empty())) {
    // Every store. Without any, or with a store of the profile that cannot
    // be opened, the place keeps its documents.
    if (!stores_) {
      stores_ = std::make_unique<QXMapiStores>();
      if (!stores_->Ok) {
        stores_.reset();
        // Failed answers false, so the listing answers 0.
        return Failed(name, StoreNotFoundReason(stores_, std::string()));
      }
    }
    if (const std::string failures = stores_->OpenFailures(); !failures.empty()) {
      // The list is dropped so the next listing retries the stores; answering a failure keeps an
      // indexing run's documents.
      stores_.reset();
      return Failed(name, failures);
    }
    for (QXMapi* s : *stores_)
      if (s->Store) directory(std::string(kMailStoreRoot) + "\\" + s->Name);
    return 1;
  }
  if (!ResolvePlace(name, place)) return 0;
  // The flag is set only after ResolvePlace, so resolving the path cannot be cancelled.
  CancelScope cancel(place.Store && place.Store->Store ? place.Store->Store.get() : nullptr, set);
  if (!place.Folder) {
    // A bare store: its top folder. A folder that is no longer there: nothing.
    if (place.Parts.size() == 2) {
      if (!place.Store->Root) return Failed(name, "the store names no top folder");
      auto top = place.Store->Store->OpenFolder(place.Store->Root->Identifier);
      if (!top) return Failed(name, StoreError(place.Store, "the top folder cannot be opened"));
      directory(place.Path + "\\" + ComponentName(QXMapi::PropertyText(top.get(), mapi::PR_DISPLAY_NAME)));
    }
    // A bare store whose row was added still answers a failure when the store is not available.
    return place.Store->Available() ? 1 : Failed(name, StoreError(place.Store, "the store cannot be read"));
  }

  std::vector<mapi::Row> rows;
  if (!place.Folder->HierarchyTable(rows)) return Failed(name, StoreError(place.Store, "the folder's subfolders cannot be read"));
  for (const std::string& sub : SubfolderNames(rows)) directory(place.Path + "\\" + sub);
  if (folders_only) return 1;

  // The request types hold entries followed by "|", e.g. ".MAPIMSG|.EMA|" asks for both kinds of
  // row.
  const bool converter = types.find(std::string(kMessageType) + "|") != std::string::npos;
  const bool container = types.find(std::string(kContainerType) + "|") != std::string::npos;
  if (!converter && !container) return 1;
  if (!place.Folder->ContentsTable(rows)) return Failed(name, StoreError(place.Store, "the folder's messages cannot be read"));
  for (const mapi::Row& r : rows) {
    // A cancelled call answers 0 and keeps the rows already added.
    if (set && set->IsCancelled()) return 0;
    const std::string id = RowText(r, mapi::PR_ENTRYID);
    if (id.empty()) continue;
    const QXMapiEntry entry(id.size(), id.data());
    const std::string item = place.Path + "\\" + entry.Text;
    const mapi::PropValue* size = RowValue(r, mapi::PR_MESSAGE_SIZE);
    const mapi::PropValue* when = RowValue(r, mapi::PR_LAST_MODIFICATION_TIME);
    const std::string size_text = size ? std::to_string(size->Long) : "0";
    char stamp[24] = "";
    // FileTime counts 100-nanosecond units, so dividing by 10^7 gives whole seconds, written in
    // hex: 2550000000 units gives 255 seconds, "FF". 24 bytes hold the 16 hex digits of any 64-bit
    // value.
    if (when) std::snprintf(stamp, sizeof stamp, "%llX", static_cast<unsigned long long>(when->FileTime / 10000000ull));
    // Each message gives up to two rows, one per requested type, sharing size and stamp.
    for (const char* ext : {kMessageType, kContainerType}) {
      if (ext == kMessageType ? !converter : !container) continue;
      Source.AddRowField("Name", item + ext);
      Source.AddRowField("Desc", item + ext);
      Source.AddRowField("Type", ext);
      Source.AddRowField("Data1", size_text);
      Source.AddRowField("Data2", stamp);
    }
  }
  return 1;
}

bool TQXOutlookMapiImpl::Failed(const std::string& place, const std::string& reason) {
  failed_place_ = place;
  while (!failed_place_.empty() && failed_place_.back() == '\\') failed_place_.pop_back();
  failure_ = reason;
  return false;
}

std::string TQXOutlookMapiImpl::StoreError(QXMapi* store, const std::string& what) {
  const std::string reason = store ? store->LastError() : std::string();
  // The store's own reason wins over the generic text.
  return reason.empty() ? what : reason;
}

int32_t TQXOutlookMapiImpl::AnswerExtraInfo(QXDataSet* set) {
  std::string rest = Source.RequestDesc, source, item;
  // Only a chain hop naming this source is answered; rest keeps whatever follows the item, i.e. a
  // part within the message.
  if (!CutChainHop(rest, source, item) || source != kSourceName) return 1;
  Source.AddRowField("Desc", MakeOpenChainHop(kSourceName, item));
  // Why the listing of this place failed last, when it did.
  std::string place = item;
  while (!place.empty() && place.back() == '\\') place.pop_back();
  // The reason is answered only for the place whose listing failed, and only until the next
  // listing clears it.
  if (!failure_.empty() && place == failed_place_) Source.AddRowField("Error", failure_);
  Source.AddRowField("ExploreApplication", std::string());
  Source.AddRowField("ExploreFolder", std::string());
  const bool asked = set && set->Params;
  if (!rest.empty()) {
    // A part of the message (an attachment): shown in the message, its
    // folder and subject; it opens as its own file, not in the viewer.
    Source.AddRowField("ViewFolder", asked && set->Params->Find("ViewFolder") ? MessageFolder(item) : std::string());
    return 1;
  }
  Source.AddRowField("ViewFolder", std::string());
  const std::string command = OpenCommand(item);
  if (!command.empty()) Source.AddRowField("OpenCommand", command);
  // Written out only when asked for by name: it reads the whole message.
  if (asked && set->Params->Find("TemporyFile")) {
    const std::string file = WriteMessageFile(item);
    if (!file.empty()) Source.AddRowField("TemporyFile", file);
  }
  return 1;
}

std::string TQXOutlookMapiImpl::MessageFolder(const std::string& item) {
  if (!IsMailStoreItem(item)) return std::string();
  const QXMapiItemPath p = SplitMailStoreItem(item);
  QXMapi* store = nullptr;
  QXMapiEntry entry;
  std::unique_ptr<QXMapiMessage> msg;
  // When the item cannot be read, the folder path alone is answered.
  if (ReadStoreItem(stores_, p, store, entry, msg) <= 0) return p.Folder;
  // A missing subject counts as empty, so the result is then the folder path with a trailing
  // backslash.
  const std::string subject = msg->Subject == kPropMissing ? std::string() : msg->Subject;
  return p.Folder.empty() ? subject : p.Folder + "\\" + subject;
}

std::string TQXOutlookMapiImpl::WriteMessageFile(const std::string& item) {
  if (!IsMailStoreItem(item)) return std::string();
  const QXMapiItemPath p = SplitMailStoreItem(item);
  QXMapi* store = FindStore(stores_, p.Store);
  QXMapiEntry entry;
  std::string text;
  if (!store || !entry.SetText(p.EntryText) || !store->MessageText(entry, text)) return std::string();
  // Named after its subject; it outlives this call, for the program that
  // opens it (the opened copies' age).
  std::string subject;
  if (std::unique_ptr<QXMapiMessage> m = store->ReadMessage(entry); m && m->Subject != kPropMissing) subject = m->Subject;
  // The folder is created only after the message text was read; a failed write removes it again.
  const std::string folder = plat::fileio::CreateOpenedCopyDir();
  if (folder.empty()) return std::string();
  // The subject is converted from CP1251 to UTF-8 and cleaned into a file name, with "message" as
  // the fallback.
  const std::string name = plat::path::CleanFileName(plat::Cp1251ToUtf8(subject), "message");
  const std::string file = plat::path::Join(folder, name + ".eml");
  if (!plat::fileio::WritePrivateFile(file, text, true)) {
    rmdir(folder.c_str());
    return std::string();
  }
  return file;
}

std::string TQXOutlookMapiImpl::QuoteExecArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    // Example: a"b%c becomes "a\"b%%c", quotes included.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string TQXOutlookMapiImpl::OpenCommand(const std::string& item) {
  if (!IsMailStoreItem(item)) return std::string();
  const QXMapiItemPath p = SplitMailStoreItem(item);
  // Only a path with a store and a valid entry text gets a command.
  if (p.Store.empty() || p.EntryText.empty() || !QXMapiEntry(p.EntryText).Valid) return std::string();
  const std::string viewer = plat::path::Join(plat::path::ProgramDir(), kViewerName);
  // The argument reaches the viewer as the OS's bytes.
  return QuoteExecArgument(viewer) + " " + QuoteExecArgument(plat::Cp1251ToUtf8(p.Store) + "\\" + p.EntryText);
}

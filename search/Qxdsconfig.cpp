/*
 * Reads, writes and answers questions about the data-source configuration. The store holds a main
 * list of sources (name, title, flags), and each source has five lists kept under keys derived
 * from its name. Loading reads the main list, then every configuration's lists from the same
 * store, then merges lines that repeat a name. Saving writes the main list and each list, and
 * reports failure if any list saved fewer entries than it holds. Selection holds a zone's chosen
 * types, and copying builds one configuration per chosen entry. A type cache, the union of all
 * sources' Types, answers type lookups; it is built lazily and cleared whenever the types change.
 */
#include "search/Qxdsconfig.h"

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {
// Both the main list's name and the prefix of every source's list keys; source "Zip" gives
// "DataSources\Zip" and "DataSources\Zip\Inside".
constexpr const char* kMainList = "DataSources";
// Description files are a few lines; anything larger is not one.
constexpr uint64_t kMaxDescriptionBytes = 1 << 20;

// A list counts as saved only when the reported count equals its entry count, so an empty list
// that reports 0 counts as saved.
bool SaveList(const QXObjects& list, plat::reg::Root root) {
  return list.SaveToRegistry(root) == list.Count();
}
bool SaveList(const QXObjects& list, const std::string& path) { return list.SaveToIni(path) == list.Count(); }

// Tolerates null and tests only the container bit.
bool IsContainer(const QXObject* o) { return o && (o->Flags & kDsContainer) != 0; }
}  // namespace

// ---------------------------------------------------------------------------
// One source

QXDatasourceConfig::QXDatasourceConfig(const std::string& name) : QXObject(name) { SetName(name); }

// The list names follow the source name, so each list loads and saves under its own key; a rename
// that skipped this would leave the lists reading the old source's keys.
void QXDatasourceConfig::SetName(const std::string& name) {
  Name = name;
  const std::string base = std::string(kMainList) + "\\" + name;
  Types.Name = base;
  Inside.Name = base + "\\Inside";
  Default.Name = base + "\\Default";
  MasksInclude.Name = base + "\\MasksInclude";
  MasksExclude.Name = base + "\\MasksExclude";
}

// Null or self does nothing. SetName runs after the base copy so the five list names follow the
// copied Name, and the container test reads Flags as the base copy left them.
void QXDatasourceConfig::Assign(const QXDatasourceConfig* other) {
  if (!other || other == this) return;
  QXObject::Assign(*other);
  SetName(other->Name);
  Types.Assign(other->Types);
  MasksInclude.Assign(other->MasksInclude);
  MasksExclude.Assign(other->MasksExclude);
  Inside.Assign(other->Inside);
  if (Flags & kDsContainer) Default.Assign(other->Default);
}

// Linear scan that skips null entries; answers the first index whose Name and Title both match, or
// -1.
int IndexOfNameValue(const QXObjects& list, const std::string& name, const std::string& title) {
  for (int i = 0; i < list.Count(); ++i) {
    const QXObject* e = list.Items(i);
    if (e && e->Name == name && e->Title == title) return i;
  }
  return -1;
}

// Removes only the first match; answers 1 when something was removed, 0 when nothing matched.
int DeleteNameValue(QXObjects& list, const std::string& name, const std::string& title) {
  const int i = IndexOfNameValue(list, name, title);
  if (i < 0) return 0;
  list.Delete(i);
  return 1;
}

// ---------------------------------------------------------------------------
// Storage

QXDataSources::QXDataSources(const std::string& source)
    : QXClassAdapter<QXDatasourceConfig>(kMainList), Source(source) {
  if (source.empty()) {
    // The installation's defaults become the user's settings on first use.
    if (LoadFromRegistry(AppRootKey) == 0) {
      // Loading resets first, so the machine's entries replace the empty user set; saving them
      // under AppRootKey lets later runs find them there.
      LoadFromRegistry(plat::reg::Root::LocalMachine);
      SaveToRegistry(AppRootKey);
    }
  } else if (plat::UpperCase(source).find(".INI") != std::string::npos) {
    LoadFromIni(source);
  } else {
    LoadFromIni(plat::path::Join(source, "database.ini"));
  }
  PluginFolder = GetSharedFolder();
}

// Each load starts here, so loading replaces the configurations instead of appending to them.
void QXDataSources::Reset() {
  Clear();
  ClearTypeCache();
  Selection.Clear();
}

// Each main-list entry becomes a configuration whose five lists stay empty until the caller loads
// them; a repeated name gives a second configuration, which MergeDuplicates folds in later.
void QXDataSources::AddConfigs(const QXObjects& main) {
  for (const QXObject* e : main) {
    if (!e) continue;
    auto* c = new QXDatasourceConfig(e->Name);
    c->Flags = e->Flags;
    c->Title = e->Title;
    Add(c);
  }
}

// The inverse of AddConfigs: one line per configuration with Name, Title and Flags, without the
// five lists.
void QXDataSources::FillMainList(QXObjects& main) const {
  main.Clear();
  main.Name = kMainList;
  for (const QXDatasourceConfig* c : *this) {
    QXObject* e = main.Add(c->Name, c->Title);
    e->Flags = c->Flags;
  }
}

// In a zone's copy each configuration's Title is a chosen type, so each configuration becomes one
// Selection entry.
void QXDataSources::CopySelectionFromConfigs() {
  Selection.Clear();
  for (const QXDatasourceConfig* c : *this) Selection.AddCopy(*c);
}

// Answers the total count afterwards, not the number added, since loading appends.
int QXDataSources::LoadConfigsFromRegistry(plat::reg::Root root) {
  QXObjects main(kMainList);
  main.LoadFromRegistry(root);
  AddConfigs(main);
  return Count();
}

int QXDataSources::LoadConfigsFromIni(const std::string& path) {
  QXObjects main(kMainList);
  main.LoadFromIni(path);
  AddConfigs(main);
  return Count();
}

int QXDataSources::SaveConfigsToRegistry(plat::reg::Root root) const {
  QXObjects main(kMainList);
  FillMainList(main);
  return SaveList(main, root) ? 1 : 0;
}

int QXDataSources::SaveConfigsToIni(const std::string& path) const {
  QXObjects main(kMainList);
  FillMainList(main);
  return SaveList(main, path) ? 1 : 0;
}

// Lists load after the main list because their keys come from the names it supplies.
int QXDataSources::LoadFromRegistry(plat::reg::Root root) {
  Reset();
  LoadConfigsFromRegistry(root);
  for (QXDatasourceConfig* c : *this) {
    c->Types.LoadFromRegistry(root);
    c->Inside.LoadFromRegistry(root);
    c->Default.LoadFromRegistry(root);
    c->MasksInclude.LoadFromRegistry(root);
    c->MasksExclude.LoadFromRegistry(root);
  }
  // Selection is copied before merging, while every line of a name still exists; merging deletes
  // the later lines, and their chosen types would drop out of Selection.
  if (!Source.empty()) CopySelectionFromConfigs();
  MergeDuplicates();
  return Count();
}

int QXDataSources::LoadFromIni(const std::string& path) {
  Reset();
  LoadConfigsFromIni(path);
  for (QXDatasourceConfig* c : *this) {
    c->Types.LoadFromIni(path);
    c->Inside.LoadFromIni(path);
    c->Default.LoadFromIni(path);
    c->MasksInclude.LoadFromIni(path);
    c->MasksExclude.LoadFromIni(path);
  }
  CopySelectionFromConfigs();
  MergeDuplicates();
  return Count();
}

int QXDataSources::SaveToRegistry(plat::reg::Root root) const {
  bool ok = SaveConfigsToRegistry(root) == 1;
  for (const QXDatasourceConfig* c : *this) {
    // An emptied list is written too: otherwise the values stored earlier
    // under its key would be read again.
    ok = SaveList(c->Types, root) && ok;
    // The save runs before "&& ok", so a failed list does not stop the remaining lists from being
    // written.
    ok = SaveList(c->Inside, root) && ok;
    ok = SaveList(c->Default, root) && ok;
    ok = SaveList(c->MasksInclude, root) && ok;
    ok = SaveList(c->MasksExclude, root) && ok;
  }
  return ok ? 1 : 0;
}

// Unlike the registry form, a zone file holds Inside and Default only for container sources.
int QXDataSources::SaveToIni(const std::string& path) const {
  bool ok = SaveConfigsToIni(path) == 1;
  for (const QXDatasourceConfig* c : *this) {
    ok = SaveList(c->Types, path) && ok;
    ok = SaveList(c->MasksInclude, path) && ok;
    ok = SaveList(c->MasksExclude, path) && ok;
    if (IsContainer(c)) {
      ok = SaveList(c->Inside, path) && ok;
      ok = SaveList(c->Default, path) && ok;
    }
  }
  return ok ? 1 : 0;
}

int QXDataSources::SaveToZone(const std::string& folder) const {
  return SaveToIni(plat::path::Join(folder, "database.ini"));
}

int QXDataSources::SaveSelectionToZone(const std::string& folder) const {
  // One configuration per chosen type, each with its source's lists.
  QXDataSources chosen{Empty{}};
  // The private constructor loads nothing; Assign then builds one configuration per Selection
  // entry, so a source with two chosen types is written as two lines of the same name.
  chosen.Assign(*this);
  return chosen.SaveToIni(plat::path::Join(folder, "database.ini"));
}

// ---------------------------------------------------------------------------
// Copying

void QXDataSources::AppendFrom(const QXDataSources& other) {
  // Selection entries are appended only when no entry already has the same source and type.
  if (&other == this) return;
  Name = other.Name;
  // An entry is new when no entry has its source and type: a type that two
  // sources take (a message file: its converter reads the message, the
  // container source its attachments) keeps both, so the container's
  // configuration, with its Inside list, is copied too.
  for (const QXObject* e : other.Selection)
    if (e && IndexOfNameValue(Selection, e->Name, e->Title) < 0) Selection.AddCopy(*e);
  // Each chosen entry gets its own configuration. Title is set after Assign because Assign copies
  // the source's own title over it; an unknown source leaves Assign with null, which does nothing.
  for (const QXObject* e : other.Selection) {
    if (!e) continue;
    auto* c = new QXDatasourceConfig(e->Name);
    c->Flags = e->Flags;
    Add(c);
    c->Assign(other.Find(e->Name));
    c->Title = e->Title;
  }
}

// Empties configurations, cache and selection first, so afterwards only other's chosen
// configurations remain.
void QXDataSources::Assign(const QXDataSources& other) {
  if (&other == this) return;
  Name = other.Name;
  Clear();
  ClearTypeCache();
  Selection.Clear();
  AppendFrom(other);
}

// Configurations with no namesake in other are left unchanged, and other's extra sources are not
// added. The cache is cleared because Types may have changed.
void QXDataSources::UpdateConfigsFrom(const QXDataSources& other) {
  for (QXDatasourceConfig* c : *this)
    if (const QXDatasourceConfig* o = other.Find(c->Name)) c->Assign(o);
  ClearTypeCache();
}

// Example: lines Mail ".EML" then Mail ".MSG". At i=0, Find returns that line, which adds ".EML"
// to its own Types. At i=1, Find returns the first line again, which takes ".MSG", and the second
// line is deleted. Titles not starting with '.' add nothing.
void QXDataSources::MergeDuplicates() {
  int i = 0;
  while (i < Count()) {
    QXDatasourceConfig* q = Items(i);
    QXDatasourceConfig* r = Find(q->Name);
    if (!q->Title.empty() && q->Title[0] == '.' && IndexOfNameValue(r->Types, q->Name, q->Title) < 0)
      r->Types.AddCopy(*q);
    // i advances only past the line Find answers; a deleted line shifts the next one into i.
    if (q == r) ++i;
    else Delete(i);
  }
}

// ---------------------------------------------------------------------------
// Questions

int QXDataSources::GetSourceKind(const std::string& name) const {
  // Unknown names give 3. The places bit wins, so Flags 0x3 gives 2; otherwise the container bit
  // alone gives 1 or 0, which are kSourceContainer and kSourceConverter.
  const QXDatasourceConfig* c = Find(name);
  if (!c) return kSourceUnknown;
  if (c->Flags & kDsPlaces) return kSourcePlaces;
  return c->Flags & kDsContainer;
}

// The pointer is into the configuration and stays usable only while the configuration does; any
// load or Assign replaces the configurations.
QXObjects* QXDataSources::GetTypes(const std::string& name) const {
  QXDatasourceConfig* c = Find(name);
  return c ? &c->Types : nullptr;
}

QXObjects* QXDataSources::GetInsideTypes(const std::string& name) const {
  QXDatasourceConfig* c = Find(name);
  return c ? &c->Inside : nullptr;
}

QXObjects* QXDataSources::GetDefaultTypes(const std::string& name) const {
  QXDatasourceConfig* c = Find(name);
  return c ? &c->Default : nullptr;
}

// Lookups are marked unready before clearing. Only the first source's entry for a type is kept: if
// two sources list ".MSG", the earlier one owns it in the cache.
const QXObjects& QXDataSources::BuildTypeCache() {
  type_cache_ready_.store(false, std::memory_order_relaxed);
  type_cache_.Clear();
  for (const QXDatasourceConfig* c : *this)
    for (const QXObject* t : c->Types)
      if (t && !type_cache_.FindByValue(t->Title)) type_cache_.AddCopy(*t);
  // An empty cache is built again by the next lookup.
  type_cache_ready_.store(type_cache_.Count() > 0, std::memory_order_release);
  return type_cache_;
}

void QXDataSources::ClearTypeCache() {
  type_cache_ready_.store(false, std::memory_order_relaxed);
  type_cache_.Clear();
}

// Once ready, reads take no lock. An empty cache never becomes ready, so with no types at all
// every lookup locks and rebuilds.
QXObject* QXDataSources::FindSourceForType(const std::string& type) {
  // The converting threads of an index run look types up in the settings
  // at once, the first of them in a cache not built yet: one builds it, the
  // others wait for it, and a built cache is read without the lock.
  if (type_cache_ready_.load(std::memory_order_acquire)) return type_cache_.FindByValue(type);
  std::lock_guard<std::mutex> lock(type_cache_mu_);
  // Checked again under the lock, so only the first waiting thread builds and the rest find the
  // cache ready.
  if (!type_cache_ready_.load(std::memory_order_relaxed)) BuildTypeCache();
  return type_cache_.FindByValue(type);
}

// Only titles that start with '.' count, each followed by '|' including the last; an empty string
// means none.
std::string QXDataSources::GetSelectedTypesText() const {
  std::string text;
  for (const QXObject* e : Selection)
    if (e && !e->Title.empty() && e->Title[0] == '.') text += e->Title + "|";
  return text;
}

// Unknown source gives an empty string; here every entry counts, whether or not it starts with
// '.'.
std::string QXDataSources::GetInsideTypesText(const std::string& name) const {
  std::string text;
  if (const QXObjects* inside = GetInsideTypes(name))
    for (const QXObject* e : *inside)
      if (e) text += e->Title + "|";
  return text;
}

// An unknown source accepts everything. Masks are matched against the bare file name, without its
// folder.
int QXDataSources::MatchMasks(const std::string& name, const std::string& file_name) const {
  const QXDatasourceConfig* c = Find(name);
  if (!c) return 1;
  const std::string bare = plat::path::FileName(file_name);
  auto any = [&](const QXObjects& masks) {
    for (const QXObject* m : masks)
      if (m && MatchMask(bare, m->Name)) return true;
    return false;
  };
  // A non-empty include list requires a match, and the exclude list overrides it: a name matching
  // both lists is rejected, and so is one matching neither.
  if (c->MasksInclude.Count() > 0 && !any(c->MasksInclude)) return 0;
  if (any(c->MasksExclude)) return 0;
  return 1;
}

// Rebuilt on every call, so the lookup sees the current types. An existing type is not moved: the
// answer is the entry of whichever source holds it.
QXObject* QXDataSources::AddType(const std::string& name, const std::string& type) {
  BuildTypeCache();
  // The cache copy is answered only when its owner's list lacks the entry.
  if (QXObject* held = type_cache_.FindByValue(type)) {
    // The entry in its owner's own list, which stays valid when the cache
    // is rebuilt.
    if (QXObjects* owner = GetTypes(held->Name)) {
      const int i = IndexOfNameValue(*owner, held->Name, type);
      if (i >= 0) return owner->Items(i);
    }
    return held;
  }
  // Reached only when no source holds the type. The new entry takes the source's flags, and the
  // cache is cleared afterwards so lookups see it.
  QXDatasourceConfig* c = Find(name);
  if (!c) return nullptr;
  const int i = IndexOfNameValue(c->Types, c->Name, type);
  if (i >= 0) return c->Types.Items(i);
  QXObject* e = c->Types.Add(c->Name, type);
  e->Flags = c->Flags;
  // The next lookup sees the new type.
  ClearTypeCache();
  return e;
}

// Answers 1 whenever the source exists, whether or not it held the type.
int QXDataSources::DeleteType(const std::string& name, const std::string& type) {
  QXDatasourceConfig* c = Find(name);
  if (!c) return 0;
  DeleteNameValue(c->Types, name, type);
  return 1;
}

// ---------------------------------------------------------------------------
// Description files

std::string QXDataSources::GetDescriptionValue(const std::string& name, const std::string& key) const {
  std::string file;
  // Only a plain name can name a file of the plug-in folder.
  if (plat::path::IsPlainName(name)) file = plat::path::Join(PluginFolder, name + ".txt");
  // Falls back to the application's shared description file when the name is not plain or the
  // plug-in file is missing.
  if (file.empty() || !plat::fileio::FileExists(file)) file = plat::path::Join(AppPath, "qxdatasource.txt");
  std::string data;
  // At most 1 MiB (1 << 20 bytes) is asked for; any read status other than Ok gives an empty
  // answer.
  if (plat::fileio::ReadFile(file, data, kMaxDescriptionBytes) != plat::fileio::IoStatus::Ok) return std::string();
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    // Drops the '\r' of CRLF files. pos passes the newline, and a last line without one ends the
    // loop because pos then exceeds the size.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The key is the text before the first '=' and is compared case-insensitively; the value is
    // the rest, untrimmed. For "Title=Mail Reader", key "title" gives "Mail Reader". The first
    // matching line wins.
    if (plat::EqualNoCase(line.substr(0, eq), key)) return line.substr(eq + 1);
  }
  return std::string();
}

std::string QXDataSources::GetHelpFile(const std::string& name) const {
  // The help of a plug-in is an HTML document beside it; only a plain name
  // can name a file of the plug-in folder.
  if (!plat::path::IsPlainName(name)) return std::string();
  return plat::path::Join(PluginFolder, name + ".html");
}

// Not const, because FindSourceForType may build the cache.
std::string QXDataSources::GetIconFile(const std::string& text) {
  std::string icon;
  // Tries the file-type icon for texts starting with '.', then the handling source's icon, then
  // the application's own icon.
  if (!text.empty() && text[0] == '.') icon = GetFileIconLocation("1" + text);
  if (icon.empty())
    if (const QXObject* e = FindSourceForType(text)) icon = GetProgIdIconLocation(e->Name);
  if (icon.empty()) icon = plat::path::Join(AppPath, "qxdatasource.ico");
  return icon;
}

// Empty gives empty; texts without a leading '.' come back unchanged.
std::string QXDataSources::GetTypeName(const std::string& text) const {
  if (text.empty()) return std::string();
  if (text[0] == '.') return GetFileTypeName(text);
  return text;
}

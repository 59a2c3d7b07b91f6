/*
 * Keeps the registry lists of subject areas, data sources and zones, the open connections and the
 * answer sets (handles), and runs a small command language of SELECT, INSERT, DELETE, UPDATE,
 * CREATE BASE, DROP BASE and KILL. ExecSQL checks the connection, turns each "?" into a marked
 * index token and picks a command by the first word. Each Exec method cuts the text into keyword
 * clauses, binds the values back into the parsed pieces, fills a QXDataSet and hands it to a data
 * source's Execute. Connections, Handles, DataBases and both counters are guarded by the recursive
 * Lock, while bound_ is set only for the length of one ExecSQL call. Zone list changes go to the
 * registry as they are made, and ReloadZoneList reads back what other processes changed.
 */
#include "core/Qxkernel.h"

#include <stdexcept>
#include <utility>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxreg.h"
#include "core/Qxstatus.h"
#include "core/Storage.h"
#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// Brackets the index of a bound value: a byte that no trimming, quoting or
// splitting step treats as special.
constexpr char kMark = '\x7F';

// The key under which every list this file reads or edits sits.
std::string KeyPath() { return AppRegistryPath(); }

// "name" or "name,flags,title" as the registry lists hold them; an absolute
// path is one name as a whole (it may hold commas).
bool ParseListItem(const std::string& item, std::string& name, int& flags, std::string& title) {
  // Reset first, so a bare "name" item gives flags 0 and an empty title.
  flags = 0;
  title.clear();
  if (plat::path::IsAbsolute(item)) {
    name = item;
    return true;
  }
  std::string rest = item;
  name = CutToken(rest, ",");
  // An empty item, or one that starts with a comma, has no name; every caller skips it.
  if (name.empty()) return false;
  // Example: "Books,3,My, title" gives flags 3 and title "My, title" (everything after the second
  // comma). A text flag such as "x" gives 0, and an empty flags field ("Books,,T") leaves the
  // title empty as well.
  const std::string f = CutToken(rest, ",");
  if (!f.empty()) {
    flags = StrToIntDef(f, 0);
    title = rest;
  }
  return true;
}

// Clears a borrowed RData pointer however the command ends.
struct BorrowGuard {
  // RData may point at a block the set does not own (another answer's records, or its own Params),
  // so it is cleared on every way out, return or throw, and the set keeps no pointer to it.
  QXDataSet* set;
  ~BorrowGuard() { set->RData = nullptr; }
};

// Clauses are "KEY=value" texts from SplitClauses: the part before the first '=' must equal key
// exactly. Empty both for a missing clause and for an empty one.
std::string ClauseValue(const QXStrings& clauses, const std::string& key) {
  for (const auto& c : clauses) {
    const size_t eq = c.find('=');
    if (eq != std::string::npos && c.compare(0, eq, key) == 0) return c.substr(eq + 1);
  }
  return std::string();
}

// Tells a clause that is there but empty from one that is missing, which ClauseValue cannot.
bool HasClause(const QXStrings& clauses, const std::string& key) {
  for (const auto& c : clauses)
    if (c.compare(0, key.size() + 1, key + "=") == 0) return true;
  return false;
}

// Cut at the first point only: "Src.T.Sub" gives source "Src" and table "T.Sub"; with no point the
// whole text is the source.
void SplitTarget(const std::string& target, std::string& source, std::string& table) {
  const size_t dot = target.find('.');
  if (dot == std::string::npos) {
    source = target;
    table.clear();
  } else {
    source = target.substr(0, dot);
    table = target.substr(dot + 1);
  }
}

}  // namespace

// One "key=value" line per setting, in the form the constructor's value() looks up.
std::string DefaultKernelConfig() {
  return "Vendor=" + std::string(kDefaultVendor) + "\nName=" + std::string(kDefaultProductName) +
         "\nVersion=" + std::string(kDefaultVersion) + "\nUserRegKey=HKCU";
}

// ---------------------------------------------------------------------------
// Registry lists

namespace {
// The zone list's key under root.
std::string DataBaseListKey() { return KeyPath() + "\\DataBases"; }

// Compares normalized forms, so two spellings of one path count as the same zone.
bool SamePath(const std::string& a, const std::string& b) {
  return plat::path::Normalize(a) == plat::path::Normalize(b);
}
}  // namespace

// The editor returns false, leaving the list as it is, when the path is listed already under any
// spelling. Callers treat any result other than 1 as a failed write.
int AddToDataBaseList(const std::string& ini_path, RegRoot root) {
  return RegEditList(root, DataBaseListKey(), [&](QXStrings& items) {
    for (const std::string& item : items)
      if (SamePath(item, ini_path)) return false;
    items.push_back(ini_path);
    return true;
  });
}

// Erases every entry naming the path under any spelling, and reports a change only when at least
// one went.
int RemoveFromDataBaseList(const std::string& ini_path, RegRoot root) {
  return RegEditList(root, DataBaseListKey(), [&](QXStrings& items) {
    const size_t before = items.size();
    std::erase_if(items, [&](const std::string& item) { return SamePath(item, ini_path); });
    return items.size() != before;
  });
}

// A plain read with no edit lock: true when any entry names the same path.
bool DataBaseListHolds(const std::string& ini_path, RegRoot root) {
  QXStrings items;
  RegReadList(root, DataBaseListKey(), items);
  for (const std::string& item : items)
    if (SamePath(item, ini_path)) return true;
  return false;
}

// Appends to the list without clearing it, so the returned count includes items that were there
// before. An empty title leaves the area's default title alone.
int LoadSubjectAreas(QXSubjectAreaAdapter& list, RegRoot root) {
  QXStrings items;
  RegReadList(root, KeyPath() + "\\" + list.Name, items);
  for (const auto& item : items) {
    std::string name, title;
    int flags;
    if (!ParseListItem(item, name, flags, title)) continue;
    auto* sa = new QXSubjectArea(name);
    sa->Flags = flags;
    if (!title.empty()) sa->Title = title;
    list.Add(sa);
  }
  return list.Count();
}

// The title is set even when empty; the parsed flags are not stored on the source.
int LoadDataSources(QXKernelDataSources& list, RegRoot root) {
  QXStrings items;
  RegReadList(root, KeyPath() + "\\" + list.Name, items);
  for (const auto& item : items) {
    std::string name, title;
    int flags;
    if (!ParseListItem(item, name, flags, title)) continue;
    auto* ds = new QXDataSource(name);
    ds->Title = title;
    list.Add(ds);
  }
  return list.Count();
}

// The unique_ptr frees a zone that is skipped.
int LoadDataBases(QXDataBases& list, RegRoot root) {
  QXStrings items;
  RegReadList(root, KeyPath() + "\\" + list.Name, items);
  for (const auto& item : items) {
    std::string name, title;
    int flags;
    if (!ParseListItem(item, name, flags, title)) continue;
    auto zone = std::make_unique<QXDataBase>();
    zone->Load(name);
    // A zone whose folder is gone (dropped by another process, or deleted
    // by hand) is not listed; nor a path or a name listed twice.
    if (zone->Name.empty()) continue;
    bool twice = false;
    // Checked against every zone in the list, including those this same call added a moment ago.
    for (const QXDataBase* z : list) twice = twice || z->Name == zone->Name || SamePath(z->IniPath, zone->IniPath);
    if (!twice) list.Add(zone.release());
  }
  return list.Count();
}

// ---------------------------------------------------------------------------
// Kernel

QXKernel::QXKernel(const std::string& config) {
  // The record store is the one built-in source the core itself defines.
  if (!IsBuiltinSource("Storage")) RegisterStorageSource();
  // value() returns the trimmed text after the first line starting with "key="; it is empty when
  // no such line exists.
  QXStrings lines;
  SplitQuoted(config, lines, "\n");
  auto value = [&](const std::string& key) {
    for (const auto& l : lines)
      if (l.compare(0, key.size() + 1, key + "=") == 0) return TrimText(l.substr(key.size() + 1));
    return std::string();
  };
  // The process's names are set once; a further kernel (an index run's
  // fetching ones) finds them set and leaves them alone, as other threads
  // may read them.
  auto keep = [](std::string& name, std::string v) {
    // Assigns only on a difference, so a second kernel with the same config writes nothing that
    // other threads may be reading.
    if (name != v) name = std::move(v);
  };
  keep(AppParams, config);
  keep(AppVendor, value("Vendor"));
  keep(AppName, value("Name"));
  keep(AppVersion, value("Version"));
  SetAppRootKey(value("UserRegKey"));
  ApplyInstallPath();
  // Lists are kept only when vendor, name and version are all set. Areas and sources come from
  // kHKLM and zones from the user's root. SeenZoneList is seeded so that the first ReloadZoneList
  // on an unchanged list reads nothing.
  if (KeepsZoneList()) {
    LoadSubjectAreas(SubjectAreas, kHKLM);
    LoadDataSources(DataSources, kHKLM);
    LoadDataBases(DataBases, AppRootKey);
    RegReadList(AppRootKey, DataBaseListKey(), SeenZoneList);
  }
  // SelectInfo finds a list by matching a set's source name against these objects' Names.
  Collections = {&Connections, &Handles, &SubjectAreas, &DataSources, &DataBases};
}

QXKernel::~QXKernel() {
  // The zone list was written by each change as it was made (read, changed
  // and written back under the registry file's lock): writing the list as
  // this process knows it would undo what other processes changed meanwhile.
  // Answers first: they may hold connections of the sources below.
  Handles.Clear();
  Connections.Clear();
  DataSources.Clear();
  DataBases.Clear();
  SubjectAreas.Clear();
  Collections.clear();
}

// "Kernel" connects without a zone. An unlisted zone name gives 0 and opens no connection. Handles
// start at 1 because of the pre-increment.
int QXKernel::Connect(const std::string& name) {
  QXDataBase* zone = nullptr;
  if (name != "Kernel") {
    zone = DataBases.Find(name);
    if (!zone) return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(Lock);
  const int handle = ++ConnectionCounter;
  auto* c = new QXConnect(handle, name);
  if (zone) {
    // The zone's settings as of one moment: each file checked once.
    plat::fileio::SettingsBurst settings;
    // Each connection opens its own QXDataBase from the listed zone's ini path. The connection is
    // added even when Open fails, and its result is left in Status for GetConnectionStatus.
    c->DataBase = std::make_unique<QXDataBase>(zone->IniPath, false);
    c->Status = c->DataBase->Open();
  }
  Connections.Add(c);
  return handle;
}

bool QXKernel::Disconnect(int handle) {
  // 0 is never a connection handle; it also marks adopted answers.
  if (handle == 0) return false;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  QXConnect* c = Connections.FindByID(handle);
  if (!c) return false;
  // Answers of a zone connection hold that zone's sources, which go with the
  // connection: they are closed first.
  if (c->DataBase) {
    // Walked backwards so a deletion never shifts an index not yet visited.
    for (int i = Handles.Count() - 1; i >= 0; --i)
      if (Handles.Items(i)->Connection == handle) Handles.Delete(i);
  }
  Connections.Delete(Connections.IndexOf(c));
  return true;
}

// Answers are closed first. CloseHandle takes Lock again, which the recursive mutex allows.
// Returns 1 even when the handle names no connection.
int QXKernel::Kill(int handle) {
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    for (int i = Handles.Count() - 1; i >= 0; --i)
      if (Handles.Items(i)->Connection == handle) CloseHandle(Handles.Items(i)->ID);
  }
  // Outside the lock block; Disconnect takes Lock itself.
  Disconnect(handle);
  return 1;
}

bool QXKernel::CloseHandle(int handle) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  QXDataSet* s = Handles.FindByID(handle);
  if (!s) return false;
  Handles.Delete(Handles.IndexOf(s));
  return true;
}

// Moves the answer out of Handles and gives the caller a sourceless copy to own, or nullptr for an
// unknown handle.
QXDataSet* QXKernel::DetachAnswer(int handle) {
  QXDataSet* s;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    s = Handles.FindByID(handle);
    if (!s) return nullptr;
    Handles.Remove(s);
  }
  auto plain = std::make_unique<QXDataSet>(s->Name);
  plain->Title = s->Title;
  plain->Flags = s->Flags;
  plain->Status = s->Status;
  plain->FieldCount = s->FieldCount;
  plain->Row = s->Row;
  plain->Result = s->Result;
  plain->Command = s->Command;
  plain->SourceName = s->SourceName;
  plain->Table = s->Table;
  // A source releases the records it attached (a document's converter
  // deletes them): taken away, they are the plain set's to delete. Ids a
  // source attached stay with it.
  plain->RData = std::exchange(s->RData, nullptr);
  if (!s->Source) plain->IDs = std::exchange(s->IDs, nullptr);
  plain->Extra = std::exchange(s->Extra, nullptr);
  delete s;
  return plain.release();
}

// Gives an outside set a fresh handle. Connection 0 ties it to no connection, so Disconnect never
// deletes it. A null set gives 0.
int QXKernel::AdoptAnswer(QXDataSet* set) {
  if (!set) return 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  set->ID = ++HandleCounter;
  set->Connection = 0;
  set->SubjectArea = nullptr;
  Handles.Add(set);
  return set->ID;
}

bool QXKernel::Fetch(int handle, QXDataSet** out) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  QXDataSet* s = Handles.FindByID(handle);
  // out may be null when only the test is wanted. The pointer stays owned by Handles after the
  // lock is released.
  if (out) *out = s;
  return s != nullptr;
}

int QXKernel::GetConnectionStatus(int handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  QXConnect* c = Connections.FindByID(handle);
  return c ? c->Status : 0;
}

// Flags is where ExecSQL leaves the Result of the last command that succeeded without returning an
// answer.
int QXKernel::GetConnectionResult(int handle) {
  if (handle == 0) return 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  QXConnect* c = Connections.FindByID(handle);
  return c ? c->Flags : 0;
}

// A zone connection uses the zone's own sources. The kernel looks in its own list and adds an
// unknown name as a new source owned by "Kernel".
QXDataSource* QXKernel::GetDataSource(QXDataBase* zone, QXDataSet* set) {
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (zone) return zone->GetSource(set->SourceName);
  QXDataSource* ds = DataSources.Find(set->SourceName);
  if (!ds) {
    ds = new QXDataSource(set->SourceName, "Kernel");
    ds->Progress = Progress;
    DataSources.Add(ds);
  } else if (!ds->Discovered) {
    ds->Progress = Progress;
    ds->Open(ds->Name, "");
  }
  return ds;
}

// ---------------------------------------------------------------------------
// Bound values

std::string QXKernel::Bind(const std::string& s) const {
  // Without bound values, or with no mark in s, s comes back unchanged. Example: with bound
  // {"a","b"}, "x" kMark "1" kMark gives "xb".
  if (!bound_ || s.find(kMark) == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kMark) {
      const size_t e = s.find(kMark, i + 1);
      int64_t k;
      // An index that does not parse or is out of range (5 with two values) is copied as plain
      // text, and the scan goes on from the next byte.
      if (e != std::string::npos && TryParseInt(s.substr(i + 1, e - i - 1), k) && k >= 0 &&
          k < static_cast<int64_t>(bound_->size())) {
        out += (*bound_)[static_cast<size_t>(k)];
        // Skips past the closing mark, so a bound value is inserted as it is and never scanned for
        // tokens itself.
        i = e;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

void QXKernel::BindTarget(QXDataSet* set) const {
  // The target is split at its point first: a bound source name can never
  // add a table.
  set->SourceName = Bind(set->SourceName);
  set->Table = Bind(set->Table);
}

void QXKernel::BindBlock(QXRecBlock* block) const {
  // Binds the block's name and every field's name and value.
  if (!bound_ || !block) return;
  block->Name = Bind(block->Name);
  for (QXRecString* f : *block) {
    f->Name = Bind(f->Name);
    f->Value = Bind(f->Value);
  }
}

// True only when the trimmed text is one token: a mark at each end and no other mark. The length
// check needs at least one byte between the two marks. Example: mark "0" mark is true; mark "0"
// mark "x" is false.
bool QXKernel::IsWholePlaceholder(const std::string& s) const {
  const std::string t = TrimText(s);
  return bound_ && t.size() >= 3 && t.front() == kMark && t.back() == kMark &&
         t.find(kMark, 1) == t.size() - 1;
}

// ---------------------------------------------------------------------------
// Command language

int QXKernel::SplitClauses(const std::string& text, const std::string& keywords, QXStrings& out) {
  // Keywords are searched in the given order with a plain, case-sensitive find, so their first
  // occurrence counts, even inside a value.
  out.clear();
  QXStrings keys;
  SplitQuoted(keywords, keys, ",");
  std::string t = text;  // the text and its search copy are cut in step
  for (size_t ki = 0; ki < keys.size(); ++ki) {
    const std::string& k = keys[ki];
    const size_t a = t.find(k);
    if (a == std::string::npos) continue;
    const size_t from = a + k.size();
    // A keyword with at most one byte after it is skipped as if absent.
    if (t.size() <= from + 1) continue;
    // A keyword must follow a space, a ')' or the start of the text, and be followed by a space or
    // '('; otherwise the whole text is rejected.
    if ((a > 0 && t[a - 1] != ' ' && t[a - 1] != ')') || (t[from] != ' ' && t[from] != '(')) return QR_BAD_QUERY;
    size_t b = std::string::npos;
    // The value ends one byte before the first later keyword found. Example: "SELECT a,b FROM
    // Src.T WHERE x=1" gives SELECT=a,b, FROM=Src.T and WHERE=x=1. If a later keyword is found
    // before this one, the value comes out empty.
    for (size_t kj = ki + 1; kj < keys.size() && b == std::string::npos; ++kj) b = t.find(keys[kj]);
    // Without a later keyword the clause runs to the end of the text,
    // however long it is.
    const size_t end = b == std::string::npos ? t.size() : (b >= 1 ? b - 1 : 0);
    const std::string value = end > from ? t.substr(from, end - from) : std::string();
    out.push_back(k + "=" + TrimText(value));
    // The text is cut to begin at the next keyword, so that keyword is found at position 0.
    if (b == std::string::npos) t.clear();
    else t.erase(0, b);
  }
  return 1;
}

int QXKernel::ParseFieldList(std::string text, QXRecBlock* block) {
  do {
    // A do-while loop, so even an empty text adds one field with an empty name. Quotes are taken
    // off each name, and every value is empty.
    block->AddField(UnquoteText(CutToken(text, ",")), std::string());
  } while (!text.empty());
  return 1;
}

// Like ParseBoundConditions, but nothing is bound. An "RData=..." item passes its rest to
// AddNextItem; every other item becomes a field with its name and value unquoted.
int QXKernel::ParseConditions(const std::string& text, QXRecBlock* block, const std::string& separator) {
  QXStrings items;
  SplitQuoted(text, items, separator);
  for (std::string item : items) {
    item = TrimText(item);
    const std::string name = CutToken(item, "=");
    if (name == "RData") {
      block->AddNextItem(item);
    } else {
      block->AddField(UnquoteText(name), UnquoteText(item));
    }
  }
  return 1;
}

void QXKernel::PrepareDataSet(QXDataSet* set, int command) {
  // A target such as "DataSources.Src.T" is redirected: source "Src", table "T", and the set is
  // named after Src.
  if (set->SourceName == "DataSources" && !set->Table.empty()) {
    std::string rest = set->Table;
    set->SourceName = CutToken(rest, ".");
    set->Table = rest;
    set->Name = set->SourceName;
  }
  set->Command = command;
  // The subject area maps the WHERE names for every command; Params and RData are mapped only for
  // INSERT and UPDATE.
  if (set->SubjectArea) {
    set->SubjectArea->MapFieldsByName(set->Where);
    if (command == CMD_INSERT || command == CMD_UPDATE) {
      set->SubjectArea->MapFieldsByName(set->Params);
      if (set->RData) set->SubjectArea->MapFieldsByName(set->RData);
    }
  }
}

int QXKernel::ExecSelect(const std::string& text, QXDataBase* zone, QXDataSet* set) {
  QXStrings clauses;
  if (SplitClauses(text, "SELECT,FROM,WHERE", clauses) != 1 || !HasClause(clauses, "SELECT"))
    return kStatusBadText;
  SplitTarget(ClauseValue(clauses, "FROM"), set->SourceName, set->Table);
  BindTarget(set);
  const std::string fields = ClauseValue(clauses, "SELECT");
  if (fields.empty()) return 0;
  // The field list is bound only after it is parsed, so a bound value can never add a comma or a
  // field.
  ParseFieldList(fields, set->Params);
  BindBlock(set->Params);
  if (!ParseBoundConditions(ClauseValue(clauses, "WHERE"), set->Where)) return kStatusBadText;
  const std::string first = set->Params->Count() ? set->Params->Items(0)->Name : std::string();
  // With no WHERE conditions only an "Info" or "Count" first field runs; anything else gives 0.
  // Example: "SELECT Name FROM S" gives 0, while "SELECT Count FROM S" runs.
  if (set->Where->Count() == 0 && first != "Info" && first != "Count") return 0;
  // On a kernel connection, Info is answered from the kernel's own lists first. When SelectInfo
  // does not answer, the source gets the query.
  if (!zone && first == "Info") {
    set->Command = CMD_SELECT;
    if (SelectInfo(set) == 1) return 1;
  }
  QXDataSource* src = GetDataSource(zone, set);
  if (!src || !src->Discovered) return QR_SOURCE_MISSING;
  PrepareDataSet(set, CMD_SELECT);
  return src->Execute(set);
}

// text is the rest of an "RData=" item or of a VALUES list. When its first list item is exactly
// one token, the bound value becomes the name of a single FIELD_RDATA field, and that item is
// consumed from text.
void QXKernel::AddRecordItem(QXRecBlock* block, std::string& text) const {
  std::string item = text;
  std::string rest = text;
  const std::string first = CutListItem(rest);
  if (IsWholePlaceholder(first)) {
    auto* f = new QXRecString(Bind(TrimText(first)));
    f->Flags |= FIELD_RDATA;
    block->AddString(f);
    text = rest;
    return;
  }
  // Otherwise AddNextItem parses the text, and only the field it appended last has its name and
  // value bound.
  block->AddNextItem(text);
  QXRecString* f = block->Items(block->Count() - 1);
  if (f) {
    f->Name = Bind(f->Name);
    f->Value = Bind(f->Value);
  }
}

int QXKernel::ParseBoundConditions(const std::string& text, QXRecBlock* block) const {
  QXStrings items;
  // Items are split at " AND " with spaces, upper case only.
  SplitQuoted(text, items, " AND ");
  for (std::string item : items) {
    item = TrimText(item);
    const std::string name = CutToken(item, "=");
    if (name == "RData") {
      AddRecordItem(block, item);
    } else {
      // UnquoteText runs on the token before Bind, so quotes inside a bound value are kept as they
      // are.
      block->AddField(Bind(UnquoteText(name)), Bind(UnquoteText(item)));
    }
  }
  return 1;
}

// Form: "INSERT Src.T a,b VALUES (1,2)". The first word of the INSERT clause is the target, and
// the rest is the list of field names.
int QXKernel::ExecInsert(const std::string& text, QXDataBase* zone, QXDataSet* set) {
  QXStrings clauses;
  if (SplitClauses(text, "INSERT,VALUES", clauses) != 1 || !HasClause(clauses, "INSERT")) return 0;
  std::string head = ClauseValue(clauses, "INSERT");
  SplitTarget(CutToken(head, " "), set->SourceName, set->Table);
  BindTarget(set);
  // Only a zone's sources take inserts. A kernel connection gets QR_SOURCE_MISSING before the
  // values are read.
  QXDataSource* src = zone ? zone->GetSource(set->SourceName) : nullptr;
  if (!src || !src->Discovered) return QR_SOURCE_MISSING;
  std::string values = ExtractBracketed(ClauseValue(clauses, "VALUES"), '(', ')');
  QXRecBlock names;
  ParseFieldList(TrimText(head), &names);
  std::string list;
  BorrowGuard guard{set};
  // Each name takes the next comma-separated value in order, except RData, which takes as much as
  // AddRecordItem parses.
  for (QXRecString* n : names) {
    const std::string name = Bind(n->Name);
    list = list.empty() ? name : list + "," + name;
    // The value is the handle of an answer whose records are borrowed as this set's RData. A
    // handle of 0, one that does not parse, or an unknown one gives kStatusNoResult; the guard
    // clears RData on that return too.
    if (name == "DATASET") {
      int64_t h = 0;
      QXDataSet* other = nullptr;
      if (!TryParseInt(Bind(UnquoteText(CutToken(values, ","))), h) || h == 0 ||
          !Fetch(static_cast<int>(h), &other) || !other)
        return kStatusNoResult;
      set->RData = other->RData;
    } else if (name == "RData") {
      AddRecordItem(set->Params, values);
    } else {
      set->Params->AddField(name, Bind(UnquoteText(CutToken(values, ","))));
    }
  }
  // The bound names joined by commas, e.g. "a,b".
  set->Params->Name = list;
  PrepareDataSet(set, CMD_INSERT);
  return src->Execute(set);
}

int QXKernel::ExecDelete(const std::string& text, QXDataBase* zone, QXDataSet* set) {
  QXStrings clauses;
  if (SplitClauses(text, "DELETE,FROM,WHERE", clauses) != 1 || !HasClause(clauses, "DELETE")) return kStatusBadText;
  SplitTarget(ClauseValue(clauses, "FROM"), set->SourceName, set->Table);
  BindTarget(set);
  ParseBoundConditions(ClauseValue(clauses, "WHERE"), set->Where);
  // Without a condition nothing is deleted: 0 comes back before any source is looked up.
  if (set->Where->Count() == 0) return 0;
  QXDataSource* src = GetDataSource(zone, set);
  if (!src || !src->Discovered) return QR_SOURCE_MISSING;
  PrepareDataSet(set, CMD_DELETE);
  return src->Execute(set);
}

int QXKernel::ExecUpdate(const std::string& text, QXDataBase* zone, QXDataSet* set) {
  QXStrings clauses;
  if (SplitClauses(text, "UPDATE,SET,WHERE", clauses) != 1 || !HasClause(clauses, "UPDATE")) return kStatusBadText;
  SplitTarget(ClauseValue(clauses, "UPDATE"), set->SourceName, set->Table);
  BindTarget(set);
  const std::string fields = ClauseValue(clauses, "SET");
  if (fields.empty()) return 0;
  // The SET items are parsed as a field list, like SELECT's, and bound afterwards.
  ParseFieldList(fields, set->Params);
  BindBlock(set->Params);
  ParseBoundConditions(ClauseValue(clauses, "WHERE"), set->Where);
  if (set->Params->Count() == 0 || set->Where->Count() == 0) return 0;
  QXDataSource* src = GetDataSource(zone, set);
  if (!src || !src->Discovered) return QR_SOURCE_MISSING;
  PrepareDataSet(set, CMD_UPDATE);
  BorrowGuard guard{set};
  // Execute reads the new values from RData. The guard above clears it afterwards, so the set does
  // not hold its own Params twice.
  set->RData = set->Params;
  return src->Execute(set);
}

bool QXKernel::KeepsZoneList() const { return !AppVendor.empty() && !AppName.empty() && !AppVersion.empty(); }

// Returns the number of zones removed plus added, or 0 when nothing changed or no list is kept.
int QXKernel::ReloadZoneList() {
  if (!KeepsZoneList()) return 0;
  // The list first (the registry file is read again only when it changed),
  // then its paths: the zones' files are read only when those differ.
  QXStrings items;
  RegReadList(AppRootKey, DataBaseListKey(), items);
  // The same list as last time: nothing to read (a listed zone whose files
  // cannot be read is not read again every time).
  if (items == SeenZoneList) return 0;
  SeenZoneList = items;
  std::vector<std::string> paths;
  for (const std::string& item : items) {
    std::string name, title;
    int flags;
    if (ParseListItem(item, name, flags, title)) paths.push_back(name);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    // The same set of paths in another order counts as the same, and no zone files are read.
    bool same = static_cast<int>(paths.size()) == DataBases.Count();
    for (size_t i = 0; same && i < paths.size(); ++i) {
      bool found = false;
      for (const QXDataBase* z : DataBases) found = found || SamePath(z->IniPath, paths[i]);
      same = found;
    }
    if (same) return 0;
  }
  QXDataBases listed;
  // The zones' files are read outside Lock; only the merge below holds it.
  LoadDataBases(listed, AppRootKey);
  std::lock_guard<std::recursive_mutex> lock(Lock);
  int changed = 0;
  // Gone: neither listed nor open here (a search or a run holding it keeps
  // it until it lets go; the next reload takes it).
  for (int i = DataBases.Count() - 1; i >= 0; --i) {
    QXDataBase* zone = DataBases.Items(i);
    bool still = false;
    // A zone stays when the list holds the same name at the same path.
    for (const QXDataBase* z : listed) still = still || (z->Name == zone->Name && SamePath(z->IniPath, zone->IniPath));
    if (still) continue;
    // A zone open here, or held by a connection of its name, stays for now.
    bool held = zone->Opened;
    for (const QXConnect* c : Connections) held = held || (c && c->Name == zone->Name);
    if (held) {
      // Looked at again at the next reload.
      SeenZoneList.clear();
      continue;
    }
    DataBases.Delete(i);
    ++changed;
  }
  // New: listed, and neither its name nor its folder known here.
  while (listed.Count() > 0) {
    QXDataBase* zone = listed.Items(0);
    listed.Remove(zone);
    bool known = false;
    // A listed zone whose name or folder is known here already is freed, not added.
    for (const QXDataBase* z : DataBases) known = known || z->Name == zone->Name || SamePath(z->IniPath, zone->IniPath);
    if (known) {
      delete zone;
      continue;
    }
    DataBases.Add(zone);
    ++changed;
  }
  return changed;
}

// Form: "CREATE BASE name ON folder WHERE TITLE=... AND SERVER=... AND SA=...". It gives 0 for an
// empty or invalid name, an unknown subject area, or a name that is listed already.
int QXKernel::CreateBase(const std::string& text, QXDataBase*, QXDataSet* set) {
  QXStrings clauses;
  if (SplitClauses(text, "CREATE,BASE,ON,WHERE", clauses) != 1) return kStatusBadText;
  const std::string name = Bind(ClauseValue(clauses, "BASE"));
  const std::string folder = Bind(ClauseValue(clauses, "ON"));
  ParseBoundConditions(ClauseValue(clauses, "WHERE"), set->Where);
  set->Command = CMD_CREATE;
  set->FieldCount = 1;
  auto cond = [&](const char* key) {
    QXRecString* f = set->Where->Find(key);
    return f ? f->Value : std::string();
  };
  const std::string title = cond("TITLE"), server = cond("SERVER"), sa = cond("SA");
  if (name.empty() || !IsValidZoneName(name) || !SubjectAreas.Find(sa) || DataBases.Find(name)) return 0;
  auto zone = std::make_unique<QXDataBase>();
  // A failed Create returns its own status, or 0 when that status says 1.
  if (!zone->Create(name, folder, title, server, sa)) return zone->Status != 1 ? zone->Status : 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (KeepsZoneList() && AddToDataBaseList(zone->IniPath, AppRootKey) != 1) {
    // Not listed, the zone would be lost to every other process: it goes.
    zone->Drop();
    return kStatusWriteFailed;
  }
  // Read back from the ini file just written, so the listed zone holds what is on the disk.
  zone->Load(zone->IniPath);
  // A listed zone of that folder (one that had lost its database.ini) is
  // the one just made anew.
  for (int i = DataBases.Count() - 1; i >= 0; --i)
    if (SamePath(DataBases.Items(i)->IniPath, zone->IniPath)) DataBases.Delete(i);
  DataBases.Add(zone.release());
  return 1;
}

// Takes an existing zone by its ini file. It gives 0 when the name read differs from the one asked
// for, when the subject area is empty or unknown, or when the name is listed already.
int QXKernel::AdoptBase(const std::string& name, const std::string& ini_path) {
  auto zone = std::make_unique<QXDataBase>();
  zone->Load(ini_path);
  // Only a zone that knows its settings, by the name asked for.
  if (zone->Name != name || zone->SubjectAreaName.empty() || !SubjectAreas.Find(zone->SubjectAreaName)) return 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  if (DataBases.Find(name)) return 0;
  // Unlike CreateBase, nothing is removed when the list write fails; the zone's files stay as they
  // were.
  if (KeepsZoneList() && AddToDataBaseList(zone->IniPath, AppRootKey) != 1) return kStatusWriteFailed;
  DataBases.Add(zone.release());
  return 1;
}

int QXKernel::DropBase(const std::string& text, QXDataBase*, QXDataSet*) {
  QXStrings clauses;
  if (SplitClauses(text, "DROP,BASE", clauses) != 1) return kStatusBadText;
  const std::string name = Bind(ClauseValue(clauses, "BASE"));
  if (name.empty()) return kStatusBadText;
  QXDataBase* zone = DataBases.Find(name);
  if (!zone) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    // Off the list first: a zone listed without its files is found again as
    // a damaged one, files without a listing never are.
    if (KeepsZoneList() && RemoveFromDataBaseList(zone->IniPath, AppRootKey) != 1) return kStatusWriteFailed;
    // Removed from the kernel's list under Lock. The files are dropped after the lock is released.
    DataBases.Remove(zone);
  }
  zone->Drop();
  delete zone;
  return 1;
}

// Answers from the kernel's own lists: the collection whose Name matches the source, the last one
// when several match.
int QXKernel::SelectInfo(QXDataSet* set) {
  QXObject* coll = nullptr;
  for (QXObject* c : Collections)
    if (c->Name == set->SourceName) coll = c;
  if (!coll) return 0;
  std::lock_guard<std::recursive_mutex> lock(Lock);
  // With no table, one block lists every item, with FieldCount fields per item one after another.
  // Example: two zones give 10 fields with FieldCount 5.
  if (set->Table.empty()) {
    auto* b = new QXRecBlock();
    if (coll == &DataBases) {
      b->Name = "Name,Path,Title,ServerName,SubjectAreaName";
      for (QXDataBase* z : DataBases) {
        b->AddField("Name", z->Name);
        b->AddField("Path", z->Folder);
        b->AddField("Title", z->Title);
        b->AddField("ServerName", z->ServerName);
        b->AddField("SubjectAreaName", z->SubjectAreaName);
      }
      set->FieldCount = 5;
    } else if (coll == &Connections || coll == &Handles) {
      b->Name = "Handle,DBName";
      if (coll == &Connections) {
        for (QXConnect* c : Connections) {
          b->AddField("Handle", std::to_string(c->ID));
          b->AddField("Name", c->Name);
        }
      } else {
        for (QXDataSet* h : Handles) {
          b->AddField("Handle", std::to_string(h->ID));
          b->AddField("Name", h->Name);
        }
      }
      set->FieldCount = 2;
    } else {
      b->Name = "Name,Title";
      auto* list = static_cast<QXObjAdapter*>(coll);
      for (int i = 0; i < list->Count(); ++i) {
        b->AddField("Name", list->Items(i)->Name);
        b->AddField("Title", list->Items(i)->Title);
      }
      set->FieldCount = 2;
    }
    set->RData = b;
    set->Flags |= DS_COMPLETE;
    return 1;
  }
  // A table is only understood under SubjectAreas, in the form "area.Indexes", "area.Recs" or
  // "area.ExtraInfo".
  if (coll != &SubjectAreas) return 0;
  std::string rest = set->Table;
  const std::string sa_name = CutToken(rest, ".");
  QXSubjectArea* sa = SubjectAreas.Find(sa_name);
  if (!sa) return 0;
  auto* b = new QXRecBlock();
  if (rest == "Indexes") {
    b->AppendCopies(sa->Indexes);
    b->Name = "RData";
  } else if (rest == "Recs") {
    b->AppendCopies(sa->Recs);
    sa->MapFieldsByName(b);
    b->Name = "RData";
  } else if (rest == "ExtraInfo") {
    b->AppendCopies(sa->Indexes);
    for (const auto& line : sa->ExtraInfo) b->AddField(line, std::string());
    b->Name = "Data";
  } else {
    b->Name = "SubjectArea";
  }
  set->RData = b;
  set->FieldCount = 1;
  set->Flags |= DS_COMPLETE;
  return 1;
}

// Returns an answer handle for a SELECT that succeeds, 1 for any other success, and 0 otherwise,
// with the reason left in the connection's Status.
int QXKernel::ExecSQL(int handle, const std::string& text_in, const QXStrings* bound) {
  Status = 1;
  if (handle == 0) return 0;
  QXConnect* conn;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    conn = Connections.FindByID(handle);
  }
  if (!conn) return 0;
  conn->Status = 1;
  QXDataBase* zone = nullptr;
  QXSubjectArea* sa = nullptr;
  if (conn->Name != "Kernel") {
    zone = conn->DataBase.get();
    // A zone connection runs commands only when its zone was made, is open and has a known subject
    // area.
    if (!zone) conn->Status = kStatusNoZone;
    else if (!zone->Opened) conn->Status = kStatusZoneNotOpen;
    else if (!(sa = SubjectAreas.Find(zone->SubjectAreaName))) conn->Status = kStatusNoSubjectAreaKnown;
    if (conn->Status != 1) return 0;
  }

  // Each "?" becomes an opaque token that no split or parse step can see
  // into; the values replace the tokens once the command is parsed.
  std::string text = text_in;
  if (bound) {
    std::string t;
    size_t k = 0;
    // Every '?' counts, even one inside quotes. Example: "WHERE x=? AND y=?" with {"1","2"}
    // becomes tokens 0 and 1; one value more or less is bad text.
    for (char c : text_in) {
      if (c == '?') {
        t += kMark + std::to_string(k++) + kMark;
      } else {
        t.push_back(c);
      }
    }
    if (k != bound->size()) {
      conn->Status = kStatusBadText;
      return 0;
    }
    text = t;
  }
  // Resets bound_ on every way out, throws included, so Bind does nothing outside this call.
  struct BoundScope {
    const QXStrings*& slot;
    ~BoundScope() { slot = nullptr; }
  } scope{bound_};
  bound_ = bound;

  const std::string trimmed = TrimText(text);
  std::string rest = trimmed;
  const std::string first = CutToken(rest, " ");

  QXDataSet* set;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    set = new QXDataSet(conn->Name);
    // The handle number is taken for each command, kept or not.
    set->ID = ++HandleCounter;
  }
  std::unique_ptr<QXDataSet> owner(set);
  set->Connection = handle;
  set->SubjectArea = sa;
  set->Status = 1;
  try {
    if (first == "KILL") {
      int64_t h;
      // The handle may be a bound value. An unparsable one becomes QR_EXCEPTION through the catch
      // below.
      if (!TryParseInt(Bind(CutToken(rest, ",")), h)) throw std::invalid_argument("KILL needs a connection handle");
      Kill(static_cast<int>(h));
      // Returns 1 at once, leaving the connection's Status as it was set above, since the
      // connection may be the one killed.
      return 1;
    }
    int r;
    if (first == "SELECT") r = ExecSelect(text, zone, set);
    else if (first == "INSERT") r = ExecInsert(text, zone, set);
    else if (first == "DELETE") r = ExecDelete(text, zone, set);
    else if (first == "UPDATE") r = ExecUpdate(text, zone, set);
    else if (first == "CREATE") r = CreateBase(text, zone, set);
    else if (first == "DROP") r = DropBase(text, zone, set);
    else r = kStatusBadText;  // unknown or lower-case command: nothing ran
    // The first word is matched exactly, so a lower-case command is bad text.
    conn->Status = r;
  } catch (...) {
    conn->Status = QR_EXCEPTION;
  }
  // The connection may be gone (a KILL of itself is handled above).
  if (conn->Status == 1 && set->Command == CMD_SELECT) {
    std::lock_guard<std::recursive_mutex> lock(Lock);
    // Only a successful SELECT becomes a kept answer; in every other case the unique_ptr frees the
    // set on return.
    Handles.Add(owner.release());
    return set->ID;
  }
  if (conn->Status == 1) {
    conn->Flags = set->Result;
    return 1;
  }
  return 0;
}

/*
 * Implements the owning lists and the entry list QXObjects, whose entries are stored as
 * Name,Flags,Title strings under the list's Name. AddEntries splits stored strings on load and
 * EntryText joins them on save, so the two must keep one format. Delete and Clear destroy items;
 * Remove only unlinks one, leaving the caller owning it.
 */
#include "core/Qxobject.h"

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "core/Qxtext.h"
#include "platform/path.h"
#include "platform/ui.h"

void QXObject::SetStatus(int status, const char* message) {
  Status = status;
  if (message) plat::ui::MessageBox(message, "Error", plat::ui::kOk, plat::ui::kIconError);
}

void QXObjAdapter::Insert(int i, QXObject* item) {
  // With clamping, Insert(-5, o) puts o at the front and any index past Count appends it, so an
  // item is never dropped.
  if (i < 0) i = 0;
  if (i > Count()) i = Count();
  items_.insert(items_.begin() + i, item);
}

QXObject* QXObjAdapter::Find(const std::string& name) const {
  for (QXObject* o : items_)
    if (o && o->Name == name) return o;
  return nullptr;
}

QXObject* QXObjAdapter::FindByID(int id) const {
  for (QXObject* o : items_)
    if (o && o->ID == id) return o;
  return nullptr;
}

int QXObjAdapter::IndexOf(const QXObject* item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) return static_cast<int>(i);
  return -1;
}

void QXObjAdapter::Delete(int i) {
  // Items answers null for an index out of range, so a bad index deletes nothing; a null pointer
  // stored in the list also stays.
  QXObject* o = Items(i);
  if (!o) return;
  items_.erase(items_.begin() + i);
  delete o;
}

void QXObjAdapter::Remove(QXObject* item) {
  const int i = IndexOf(item);
  if (i >= 0) items_.erase(items_.begin() + i);
}

void QXObjAdapter::Clear() {
  // Items are destroyed in order, each after it has left the list.
  std::vector<QXObject*> items;
  items.swap(items_);
  for (QXObject* o : items) delete o;
}

void QXObjAdapter::Move(int from, int to) {
  // Erasing first means to counts positions without the moved item: Move(0, 2) on A,B,C gives
  // B,C,A.
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  QXObject* o = items_[static_cast<size_t>(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, o);
}

QXObject* QXObjects::Add(const std::string& name, const std::string& title) {
  auto* o = new QXObject(name);
  o->Title = title;
  QXObjAdapter::Add(o);
  return o;
}

QXObject* QXObjects::AddCopy(const QXObject& entry) {
  auto* o = new QXObject(entry);
  QXObjAdapter::Add(o);
  return o;
}

QXObject* QXObjects::FindByValue(const std::string& title) const {
  for (QXObject* o : items_)
    if (o && o->Title == title) return o;
  return nullptr;
}

void QXObjects::AddMissing(const QXObjects& other) {
  for (int i = 0; i < other.Count(); ++i) {
    const QXObject* e = other.Items(i);
    // Entries are matched by Title, not Name, so an entry whose value is already held under
    // another name is skipped.
    if (e && !FindByValue(e->Title)) AddCopy(*e);
  }
}

void QXObjects::Assign(const QXObjects& other) {
  // Without this check Clear would destroy the entries before they are copied.
  if (&other == this) return;
  Clear();
  for (int i = 0; i < other.Count(); ++i)
    if (const QXObject* e = other.Items(i)) AddCopy(*e);
}

void QXObjects::AddEntries(const std::vector<std::string>& items) {
  for (std::string text : items) {
    // A path may hold commas: it is the whole entry.
    if (plat::path::IsAbsolute(text)) {
      Add(text, std::string());
      continue;
    }
    // For "name,3,a,b" the two cuts give Name "name" and Flags 3, and what is left, "a,b", becomes
    // the Title with its commas.
    const std::string name = CutToken(text, ",");
    if (name.empty()) continue;
    auto* e = new QXObject(name);
    const std::string flags = CutToken(text, ",");
    // An entry with no second field keeps Flags 0 and an empty Title.
    if (!flags.empty()) {
      e->Flags = StrToIntDef(flags, 0);
      e->Title = text;
    }
    QXObjAdapter::Add(e);
  }
}

namespace {
// A path is read back whole as the Name, so it is written alone: anything
// after it would become part of the path.
std::string EntryText(const QXObject& e) {
  if (plat::path::IsAbsolute(e.Name)) return e.Name;
  return e.Name + "," + std::to_string(e.Flags) + "," + e.Title;
}
std::string RegistryKey(const std::string& name) { return AppRegistryPath() + "\\" + name; }
}  // namespace

int QXObjects::LoadFromIni(const std::string& path) {
  QXStrings items;
  // Loading appends to the entries already held; Clear first to replace them.
  IniReadList(path, Name, items);
  AddEntries(items);
  return Count();
}

int QXObjects::SaveToIni(const std::string& path) const {
  QXStrings items;
  for (const QXObject* e : *this) {
    if (!e) continue;
    // The bare Name when nothing else needs keeping.
    items.push_back(e->Title.empty() && e->Flags == 0 ? e->Name : EntryText(*e));
  }
  return IniWriteList(path, Name, items);
}

int QXObjects::LoadFromRegistry(plat::reg::Root root) {
  QXStrings items;
  RegReadList(root, RegistryKey(Name), items);
  AddEntries(items);
  return Count();
}

int QXObjects::SaveToRegistry(plat::reg::Root root) const {
  QXStrings items;
  for (const QXObject* e : *this)
    if (e) items.push_back(EntryText(*e));
  return RegWriteList(root, RegistryKey(Name), items);
}

/*
 * Builds and keeps a tree of places for one zone: a top node, the roots each places-capable data
 * source reports, and folders loaded two levels ahead of what is shown, each marked on or off from
 * an Include and an Exclude record list. Load builds the roots once (anew if a stop cut them
 * short), then walks every record's path down through MarkPath, expanding on the way, and adds a
 * top-level "missing" node for a path it cannot reach. Click flips a node's mark by editing those
 * lists, never touching the leading records locked at load time. Every structural change is
 * wrapped in the observer's Begin/End calls, and the running_ counter held by Hold turns away a
 * second public operation started while messages are pumped. StopRequested is checked throughout
 * and cuts work short.
 */
#include "dsui/Qxdirtree.h"

#include <algorithm>
#include <functional>

#include "core/Qxapp.h"
#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "platform/netbrowse.h"
#include "platform/path.h"
#include "platform/ui.h"
#include "search/Qxdatamodule.h"

namespace {

// Place types passed to ListPlaces; a row whose type equals kRootType becomes a root node
// (kNodeRoot), any other row an ordinary folder.
constexpr const char* kRootType = "ROOT";
constexpr const char* kDirectoryType = "DIRECTORY";
// Icon indexes handed to Shell32IconLocation when a row carries no icon of its own, and for server
// and top nodes.
constexpr int kIconFolder = 3;
constexpr int kIconOpenFolder = 4;
constexpr int kIconServer = 15;
constexpr int kIconZone = 45;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// True when prefix is path or a leading part of it, component by component.
bool IsLeadingPart(const std::string& prefix, const std::string& path, bool os_path) {
  // An empty prefix leads nothing, so a node whose path is empty never matches a record.
  if (prefix.empty()) return false;
  if (prefix == path) return true;
  // OS-path sources split on the platform separator, all other sources on a backslash.
  const char sep = os_path ? plat::path::kSep : '\\';
  // A prefix that already ends in the separator needs only a longer path: "/mnt/" leads "/mnt/a".
  if (prefix.back() == sep) return path.size() > prefix.size() && StartsWith(path, prefix);
  // Otherwise the next character must be the separator: "/mnt/a" leads "/mnt/a/b" but not
  // "/mnt/ab".
  return path.size() > prefix.size() && StartsWith(path, prefix) && path[prefix.size()] == sep;
}

// The order of the tree: by the text shown, ignoring case.
std::string SortKey(const QXDirNode& n) {
  // Names of OS-path sources are converted from UTF-8 to cp1251 before plat::CompareSort sees
  // them; other sources compare their names as they are.
  return IsOsPathSource(n.source) ? plat::Utf8ToCp1251(n.name) : n.name;
}

// A flag held while a public operation runs.
class Hold {
 public:
  // running_ is raised for exactly the enclosing scope, early returns included, which is what lets
  // every public operation refuse to start while another is pumping messages.
  explicit Hold(int& n) : n_(n) { ++n_; }
  ~Hold() { --n_; }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  int& n_;
};

}  // namespace

// The files and network sources name places by OS paths; every other source uses backslash-joined
// names.
bool IsOsPathSource(const std::string& source) { return source == kFilesSource || source == kNetworkSource; }

// Index in the parent's children, found by a linear search; 0 for a parentless node.
int QXDirNode::Row() const {
  if (!parent) return 0;
  for (size_t i = 0; i < parent->children.size(); ++i)
    if (parent->children[i].get() == this) return static_cast<int>(i);
  return 0;
}

// Number of ancestors: the top node is at 0, its roots at 1.
int QXDirNode::Level() const {
  int level = 0;
  for (const QXDirNode* p = parent; p; p = p->parent) ++level;
  return level;
}

// ---------------------------------------------------------------------------

QXDirTree::QXDirTree(QXDataModule* data_module) : dm_(data_module) {}

QXDirTree::~QXDirTree() = default;

// The Pump callback wins when set; otherwise the data module pumps, and without one the platform's
// own message loop runs.
void QXDirTree::DoPump() {
  if (Pump) Pump();
  else if (dm_) dm_->PumpMessages();
  else plat::ui::ProcessMessages();
}

// A stop is forgotten only when no search is running, so a stop asked during a search still cuts
// the tree's work short.
void QXDirTree::ClearStopWhenIdle() {
  if (!dm_ || dm_->Mode == kModeIdle) StopRequested = false;
}

bool QXDirTree::Stopped() const { return StopRequested.load(); }

std::vector<QXDirTree::PlaceRow> QXDirTree::Query(const std::string& source, const char* type,
                                                   const std::string& path) {
  // Copies the data module's rows into the tree's own row type; with no data module every query
  // yields nothing.
  std::vector<PlaceRow> rows;
  if (!dm_) return rows;
  for (QXDataModule::PlaceRow& r : dm_->ListPlaces(source, type, path))
    rows.push_back({std::move(r.Desc), std::move(r.Type), std::move(r.Data1), std::move(r.Data2)});
  return rows;
}

QXDirNode* QXDirTree::Insert(QXDirNode* parent, std::unique_ptr<QXDirNode> node) {
  node->parent = parent;
  auto& list = parent->children;
  // Children stay sorted by SortKey; upper_bound puts a new node after any with an equal key, e.g.
  // "b" into "a","c" lands at row 1.
  const std::string key = SortKey(*node);
  auto at = std::upper_bound(list.begin(), list.end(), key, [](const std::string& k, const auto& n) {
    return plat::CompareSort(k, SortKey(*n)) < 0;
  });
  const int row = static_cast<int>(at - list.begin());
  // The observer learns the row before the vector changes, as a Qt-style model's begin/end insert
  // pair needs.
  if (observer_) observer_->BeginInsert(parent, row);
  QXDirNode* added = list.insert(at, std::move(node))->get();
  if (observer_) observer_->EndInsert();
  return added;
}

void QXDirTree::RemoveChild(QXDirNode* parent, int row) {
  // Walks up from first_place_: if the child being removed is first_place_ or one of its
  // ancestors, the pointer is dropped before the erase would leave it dangling.
  for (const QXDirNode* n = first_place_; n; n = n->parent)
    if (n == parent->children[static_cast<size_t>(row)].get()) first_place_ = nullptr;
  if (observer_) observer_->BeginRemove(parent, row);
  parent->children.erase(parent->children.begin() + row);
  if (observer_) observer_->EndRemove();
}

// ---------------------------------------------------------------------------
// Paths

std::string QXDirTree::NodeName(const QXDirNode* node) const {
  const std::string& t = node->name;
  if (IsOsPathSource(node->source)) {
    // "(X)" names the mount point X.
    if (t.size() > 2 && t.front() == '(' && t.back() == ')' && plat::path::IsAbsolute(t.substr(1, t.size() - 2)))
      return t.substr(1, t.size() - 2);
    return t;
  }
  // "(C:)" names the drive C:.
  if (t.size() >= 3 && t[0] == '(' && t[2] == ':') {
    const size_t close = t.find(')');
    return close == std::string::npos ? t.substr(1) : t.substr(1, close - 1);
  }
  return t;
}

std::string QXDirTree::GetNodePath(const QXDirNode* node) const {
  // The top node, null and parentless nodes have an empty path.
  if (!node || node == top_.get() || !node->parent) return std::string();
  // A missing node's name already holds its whole path.
  if (node->missing) return node->name;
  std::vector<const QXDirNode*> chain;
  // The chain stops at the first root node met, since a root's own name starts the path; nodes
  // above it add nothing.
  for (const QXDirNode* n = node; n && n != top_.get(); n = n->parent) {
    chain.push_back(n);
    if (n->state == kNodeRoot) break;
  }
  const bool os_path = IsOsPathSource(node->source);
  std::string path;
  // Joined from the outermost node down: for a non-OS source "Store" then "Inbox" gives
  // "Store\Inbox".
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string name = NodeName(*it);
    if (path.empty()) path = name;
    else if (os_path) path = plat::path::Join(path, name);
    // A source that names its folders by their whole paths (the mail
    // stores: "Microsoft Outlook\<store>") gives the path itself.
    else if (name.starts_with(path + "\\")) path = name;
    else path += "\\" + name;
  }
  return path;
}

// ---------------------------------------------------------------------------
// Loading

bool QXDirTree::AddRoots(QXDatasourceConfig* source, QXDirNode* node, const std::string& path) {
  // No source means nothing to add, which is not a failure.
  if (!source) return true;
  for (const PlaceRow& row : Query(source->Name, kRootType, path)) {
    // False tells BuildRoots to stop, and Load then records the roots as incomplete.
    if (Stopped()) return false;
    auto child = std::make_unique<QXDirNode>();
    child->name = row.desc;
    child->source = source->Name;
    child->config = source;
    child->icon = row.data1.empty() ? Shell32IconLocation(kIconFolder) : row.data1;
    child->selected_icon = row.data2.empty() ? child->icon : row.data2;
    // A ROOT-type row becomes a root that fetches its own roots when expanded; any other row
    // becomes an unticked folder.
    child->state = row.type == kRootType ? kNodeRoot : kNodeOff;
    // Roots show an expander before anything below them is loaded.
    child->has_button = true;
    Insert(node, std::move(child));
    DoPump();
  }
  return !Stopped();
}

void QXDirTree::AddFolders(QXDirNode* node, int depth) {
  // depth 0 loads the node's children and grandchildren, depth 1 only its children, so expanders
  // are known one level before they are opened; missing nodes and sources without a configuration
  // are never queried.
  if (depth >= 2 || !node->config || node->missing) return;
  QXDirNode* added_to = node;
  for (const PlaceRow& row : Query(node->source, kDirectoryType, GetNodePath(node))) {
    if (Stopped()) break;
    auto child = std::make_unique<QXDirNode>();
    child->name = row.desc;
    child->source = node->source;
    child->config = node->config;
    child->icon = row.data1.empty() ? Shell32IconLocation(kIconFolder) : row.data1;
    child->selected_icon = row.data2.empty() ? Shell32IconLocation(kIconOpenFolder) : row.data2;
    child->state = row.type == kRootType ? kNodeRoot : kNodeOff;
    QXDirNode* c = Insert(added_to, std::move(child));
    AddFolders(c, depth + 1);
  }
  // New children take their marks from the node's state and their own records.
  SetMarks(node, node->state == kNodeOn);
  if (observer_) observer_->NodeChanged(node, true);
}

void QXDirTree::Expand(QXDirNode* node) {
  // The top node and missing nodes are never expanded.
  if (!node || node == top_.get() || node->missing) return;
  // An unloaded root asks its source for the roots under its path.
  if (node->state == kNodeRoot && node->children.empty()) {
    AddRoots(node->config, node, GetNodePath(node));
  } else if (!node->children.empty()) {
    // A node already loaded fetches the next level for each leaf child, so those children show
    // whether they can open.
    for (size_t i = 0; i < node->children.size() && !Stopped(); ++i)
      if (node->children[i]->children.empty()) AddFolders(node->children[i].get(), 1);
  } else {
    AddFolders(node, 0);
  }
}

void QXDirTree::ShowExpanded(QXDirNode* node) {
  node->expanded = true;
  if (observer_) observer_->ExpandNode(node);
}

// Example: included=true on a folder listed in Exclude turns it and all its descendants off,
// unless a descendant is listed in Include.
void QXDirTree::SetMarks(QXDirNode* node, bool included) {
  // A folder with a record of its own keeps that record's mark, and passes
  // it down, whatever its parent's mark becomes: a sub-folder included by
  // itself stays in the zone when its parent is unticked (and shows so), one
  // excluded by itself stays out when its parent is ticked.
  bool own = included;
  // The top node, roots and missing nodes keep their state; the inherited mark passes through them
  // unchanged.
  if (node != top_.get() && node->state != kNodeRoot && !node->missing) {
    const std::string path = GetNodePath(node);
    if (!included && Include && FindDescriptor(*Include, node->source, path) >= 0) own = true;
    else if (included && Exclude && FindDescriptor(*Exclude, node->source, path) >= 0) own = false;
    node->state = own ? kNodeOn : kNodeOff;
  }
  for (auto& c : node->children) SetMarks(c.get(), own);
}

// Collapses every node and unticks all but the top node and roots, before Load applies the new
// lists.
void QXDirTree::ResetMarks(QXDirNode* node) {
  node->expanded = false;
  if (node != top_.get() && node->state != kNodeRoot) node->state = kNodeOff;
  for (auto& c : node->children) ResetMarks(c.get());
}

QXDirNode* QXDirTree::ShareFor(QXDirNode* server, const std::string& path) {
  // Answers the server itself, not the share, when one of its loaded children leads the path.
  for (auto& c : server->children)
    if (IsLeadingPart(GetNodePath(c.get()), path, true)) return server;
  return nullptr;
}

// The server node ("//host", under the top node) whose share holds path;
// added with its shares when it is not there yet. Null when no server has
// such a share.
QXDirNode* QXDirTree::ServerFor(const std::string& path) {
  QXDirNode* top = top_.get();
  // A server node already under the top node is used first, with no network query.
  for (auto& c : top->children)
    if (c->source == kNetworkSource && c->state == kNodeRoot && plat::netbrowse::IsServerName(c->name))
      if (QXDirNode* s = ShareFor(c.get(), path)) return s;
  // Which server: the levels of the network down to the shares (the mount
  // table's, so no server is asked anything).
  std::string server;
  // The share whose name is the longest leading part of the path picks the server.
  size_t best = 0;
  auto check = [&](const std::string& name) {
    for (const PlaceRow& share : Query(kNetworkSource, kRootType, name))
      if (IsLeadingPart(share.desc, path, true) && share.desc.size() > best) {
        best = share.desc.size();
        server = name;
      }
  };
  // Providers, then their levels: a level that is a server is checked at once, any other level is
  // searched one step deeper for servers.
  for (const PlaceRow& provider : Query(kNetworkSource, kRootType, std::string())) {
    for (const PlaceRow& level : Query(kNetworkSource, kRootType, provider.desc)) {
      if (Stopped()) return nullptr;
      if (plat::netbrowse::IsServerName(level.desc)) {
        check(level.desc);
        continue;
      }
      for (const PlaceRow& s : Query(kNetworkSource, kRootType, level.desc))
        if (plat::netbrowse::IsServerName(s.desc)) check(s.desc);
    }
  }
  if (server.empty() || Stopped()) return nullptr;
  QXDirNode* node = nullptr;
  for (auto& c : top->children)
    if (c->source == kNetworkSource && c->state == kNodeRoot && c->name == server) node = c.get();
  // The chosen server is added under the top node when not shown yet, and its shares are loaded
  // only when it has none.
  if (!node) {
    auto n = std::make_unique<QXDirNode>();
    n->name = server;
    n->source = kNetworkSource;
    n->config = Configuration.Find(kNetworkSource);
    n->icon = n->selected_icon = Shell32IconLocation(kIconServer);
    n->state = kNodeRoot;
    n->has_button = true;
    node = Insert(top, std::move(n));
  }
  if (node->children.empty() && node->config) AddRoots(node->config, node, server);
  return node;
}

// Descends from the top node, at each level choosing the child of the same source whose path is
// the longest leading part of path, expanding as it goes, until a node's path equals path; that
// node and its subtree take the mark.
QXDirTree::MarkResult QXDirTree::MarkPath(const std::string& source, const std::string& path, bool included,
                                           QXDirNode** reached) {
  QXDirNode* top = top_.get();
  if (!top || path.empty()) return MarkResult::kNotFound;
  const bool os_path = IsOsPathSource(source);
  QXDirNode* node = top;
  bool asked_network = false;
  for (;;) {
    if (Stopped()) return MarkResult::kStopped;
    // The child whose path is the longest leading part of the record's.
    QXDirNode* found = nullptr;
    size_t found_length = 0;
    for (auto& c : node->children) {
      // Missing nodes and other sources' nodes are never followed.
      if (c->missing || c->source != source) continue;
      const std::string p = GetNodePath(c.get());
      if (IsLeadingPart(p, path, os_path) && (!found || p.size() > found_length)) {
        found = c.get();
        found_length = p.size();
      }
    }
    if (!found) {
      // A folder on a share that no root shows: through its server.
      if (node == top && !asked_network && source == kNetworkSource && plat::path::IsAbsolute(path)) {
        asked_network = true;
        if (QXDirNode* server = ServerFor(path)) {
          node = server;
          continue;
        }
        if (Stopped()) return MarkResult::kStopped;
      }
      return MarkResult::kNotFound;
    }
    // The parent is expanded and shown open first, so the way to the record stays visible in the
    // view.
    if (!node->expanded) {
      Expand(node);
      ShowExpanded(node);
      DoPump();
      if (Stopped()) return MarkResult::kStopped;
    }
    // Loads the found node's children so the next round can search them.
    Expand(found);
    if (Stopped()) return MarkResult::kStopped;
    // Only an exact match marks; a partial match becomes the next level to search.
    if (GetNodePath(found) == path) {
      SetMarks(found, included);
      if (observer_) observer_->NodeChanged(found, true);
      if (reached) *reached = found;
      return MarkResult::kFound;
    }
    node = found;
  }
}

QXDirNode* QXDirTree::AddMissing(const std::string& source, const std::string& path, bool included) {
  QXDirNode* top = top_.get();
  // A missing node of the same source and path is reused and only takes the new mark, so one
  // record never adds two nodes.
  for (auto& c : top->children)
    if (c->missing && c->source == source && c->name == path) {
      c->state = included ? kNodeOn : kNodeOff;
      if (observer_) observer_->NodeChanged(c.get(), false);
      return c.get();
    }
  auto n = std::make_unique<QXDirNode>();
  n->name = path;
  n->source = source;
  n->config = Configuration.Find(source);
  n->icon = n->selected_icon = Shell32IconLocation(kIconFolder);
  n->state = included ? kNodeOn : kNodeOff;
  n->missing = true;
  // Missing nodes go straight under the top node; Expand and AddFolders never load anything below
  // them.
  return Insert(top, std::move(n));
}

bool QXDirTree::BuildRoots() {
  auto top = std::make_unique<QXDirNode>();
  top->name = ZoneName;
  top->state = kNodeTop;
  top->icon = top->selected_icon = Shell32IconLocation(kIconZone);
  // The top node is announced as row 0 under no parent.
  if (observer_) observer_->BeginInsert(nullptr, 0);
  top_ = std::move(top);
  if (observer_) observer_->EndInsert();
  for (int i = 0; i < Configuration.Count(); ++i) {
    QXDatasourceConfig* c = Configuration.Items(i);
    // Only sources with the places flag appear; NetworkOnly shows only the network source,
    // otherwise every source but it.
    if (!c || !(c->Flags & kDsPlaces)) continue;
    if ((c->Name == kNetworkSource) != NetworkOnly) continue;
    if (!AddRoots(c, top_.get(), std::string())) return false;
  }
  // False when a stop cut the roots short; Load keeps this in roots_complete_.
  return !Stopped();
}

// ---------------------------------------------------------------------------
// Operations

bool QXDirTree::Clear() {
  // Refused while another operation runs, since that operation still holds pointers into the tree.
  if (running_) return false;
  if (observer_) observer_->BeginReset();
  first_place_ = nullptr;
  top_.reset();
  if (observer_) observer_->EndReset();
  Loaded = false;
  return true;
}

bool QXDirTree::Load(const std::string& zone, QXRecBlock* include, bool network_only, int mode, QXRecBlock* exclude) {
  if (running_) return false;
  Hold hold(running_);
  ClearStopWhenIdle();
  NetworkOnly = network_only;
  // Mode 0 on the zone already loaded keeps the tree and its marks as they are.
  if (mode == 0 && zone == ZoneName && Loaded) return true;
  LockedInclude = LockedExclude = 0;
  if (Configuration.Count() == 0) Configuration.LoadFromRegistry(AppRootKey);
  Mode = mode;
  ZoneName = zone;
  Include = include;
  Exclude = exclude;
  // With kTreeLockRecords the records already in each list are locked: Click never deletes an
  // index below these counts.
  if (mode & kTreeLockRecords) {
    LockedInclude = include ? include->Count() : 0;
    LockedExclude = exclude ? exclude->Count() : 0;
  }
  if (observer_) observer_->WaitCursor(true);
  DoPump();
  first_place_ = nullptr;

  // Roots cut short by a stop are built anew rather than reused.
  if (top_ && !roots_complete_) {
    // A stop cut the roots short: they are built anew.
    if (observer_) observer_->BeginReset();
    top_.reset();
    if (observer_) observer_->EndReset();
  }
  if (!top_) {
    roots_complete_ = BuildRoots();
  } else {
    if (observer_) observer_->CollapseAll();
    top_->name = ZoneName;
    // Places of the last lists that could not be reached go; these lists
    // show their own.
    for (int i = static_cast<int>(top_->children.size()) - 1; i >= 0; --i)
      if (top_->children[static_cast<size_t>(i)]->missing) RemoveChild(top_.get(), i);
    ResetMarks(top_.get());
    if (observer_) observer_->NodeChanged(top_.get(), true);
  }

  // Marks from the lists. A record whose place cannot be reached now (an
  // unmounted disk, a share offline, a hidden folder) stays in its list.
  for (int pass = 0; pass < 2 && !Stopped() && top_; ++pass) {
    QXRecBlock* list = pass == 0 ? Include : Exclude;
    for (int i = 0; list && i < list->Count() && !Stopped(); ++i) {
      const QXRecString* r = list->Items(i);
      if (!r) continue;
      const std::string source = r->Name, path = r->Title;
      QXDirNode* reached = nullptr;
      const MarkResult m = MarkPath(source, path, pass == 0, &reached);
      // A stopped walk adds no missing node; only a path that cannot be reached does.
      if (m == MarkResult::kNotFound) reached = AddMissing(source, path, pass == 0);
      // first_place_ is the first include record that reached a node, shown when loading ends.
      if (pass == 0 && !first_place_) first_place_ = reached;
      // The documents folder shows twice (its own root, and on its way
      // from "/"): both nodes are the one place and show its mark.
      if (m != MarkResult::kStopped)
        if (const std::string other = OtherPlaceForm(source, path); !other.empty()) MarkPath(source, other, pass == 0);
    }
  }

  // The tree opens on the zone's places, not at the first root.
  if (observer_ && first_place_ && !Stopped()) observer_->ShowNode(first_place_);
  if (observer_) observer_->WaitCursor(false);
  DoPump();
  // After a stop Loaded stays false, so the next mode-0 Load of the same zone rebuilds; a stop
  // still returns true, and false means only that another operation was running.
  Loaded = !Stopped();
  Busy = false;
  Changed = false;
  return true;
}

bool QXDirTree::ExpandNode(QXDirNode* node) {
  if (running_ || !node) return false;
  Hold hold(running_);
  ClearStopWhenIdle();
  // The node counts as expanded even if a stop leaves it partly loaded; Loaded is then cleared.
  node->expanded = true;
  if (observer_) {
    observer_->SelectNode(node);
    observer_->WaitCursor(true);
  }
  Expand(node);
  if (observer_) observer_->WaitCursor(false);
  if (Stopped()) Loaded = false;
  return true;
}

bool QXDirTree::DoubleClick(QXDirNode* node) {
  if (running_ || !node) return false;
  Hold hold(running_);
  ClearStopWhenIdle();
  if (observer_) observer_->WaitCursor(true);
  Expand(node);
  if (observer_) observer_->WaitCursor(false);
  if (Stopped()) Loaded = false;
  return true;
}

bool QXDirTree::Click(QXDirNode* node) {
  // Clicks are ignored while busy, when the mode lacks kTreeClicks, and on the top node and roots.
  if (running_ || Busy || !(Mode & kTreeClicks) || !node || node == top_.get() || node->state == kNodeRoot)
    return false;
  Hold hold(running_);
  ClearStopWhenIdle();
  Busy = true;
  const std::string s = node->source, p = GetNodePath(node);
  const int before = node->state;
  bool removed = false;
  auto holds = [&](QXRecBlock* list) { return list ? FindDescriptor(*list, s, p) : -1; };
  if (node->missing) {
    // Its record goes, and the place with it.
    QXRecBlock* list = node->state == kNodeOn ? Include : Exclude;
    const int locked = node->state == kNodeOn ? LockedInclude : LockedExclude;
    const int i = holds(list);
    if (i < 0 || i >= locked) {
      if (i >= 0) list->Delete(i);
      RemoveChild(node->parent, node->Row());
      removed = true;
      Changed = true;
    }
  } else if (node->state == kNodeOff) {
    // An unticked node with its own unlocked Exclude record loses it; one with no record gets an
    // Include record; a locked record changes nothing.
    const int e = holds(Exclude);
    if (e >= 0) {
      if (e >= LockedExclude) {
        Exclude->Delete(e);
        SetMarks(node, true);
        Changed = true;
      }
    } else if (Include && holds(Include) < 0) {
      Include->AddDefinition(0, 0, 0, s, p);
      SetMarks(node, true);
      Changed = true;
    }
  } else {
    // A ticked node is handled the other way round: its unlocked Include record goes, or an
    // Exclude record is added.
    const int i = holds(Include);
    if (i >= 0) {
      if (i >= LockedInclude) {
        Include->Delete(i);
        SetMarks(node, false);
        Changed = true;
      }
    } else if (Exclude && holds(Exclude) < 0) {
      Exclude->AddDefinition(0, 0, 0, s, p);
      SetMarks(node, false);
      Changed = true;
    }
  }
  // The same folder in its other form (the documents root, or the path
  // to it from "/") shows the new mark too.
  if (!removed && node->state != before) {
    if (const std::string other = OtherPlaceForm(s, p); !other.empty()) {
      // Only a node that is loaded: the click expands nothing.
      std::function<QXDirNode*(QXDirNode*)> find = [&](QXDirNode* from) -> QXDirNode* {
        for (auto& c : from->children) {
          if (c->source == s && !c->missing && GetNodePath(c.get()) == other) return c.get();
          if (QXDirNode* n = find(c.get())) return n;
        }
        return nullptr;
      };
      if (QXDirNode* twin = find(top_.get())) {
        SetMarks(twin, node->state == kNodeOn);
        if (observer_) observer_->NodeChanged(twin, true);
      }
    }
  }
  // A removed node is gone, so only a kept one is redrawn.
  if (observer_ && !removed) observer_->NodeChanged(node, true);
  Busy = false;
  return true;
}

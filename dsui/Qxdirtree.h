// The rules of the folder tree of zone places (QXDirTreeView draws them):
// the roots of the places sources, folders loaded two levels at a time
// through the kernel, the marks that the zone's include and exclude lists
// give them, and what a click on a mark does to those lists. No Qt here, so
// tests drive the rules without a window.
//
// Paths: the file system ("QXFiles") and the network ("QXNetwork") name
// places by OS paths. A root "(X)" stands for the mount point X, names join
// with plat::path::Join (a share named by its mount point stands for
// itself), and a server is "//host". Every other places source keeps its
// own paths joined with "\". Node names are the source's bytes; only the
// text shown is decoded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Recs.h"
#include "search/Qxdsconfig.h"

class QXDataModule;

// State images.
inline constexpr int kNodeTop = 0;    // the zone's node: no mark
inline constexpr int kNodeRoot = -1;  // a root of a source: no mark
inline constexpr int kNodeOff = 1;    // unmarked
inline constexpr int kNodeOn = 2;     // marked (included)

// Bits of the mode of Load.
inline constexpr int kTreeLockRecords = 1;  // records present at load cannot be removed by a click
inline constexpr int kTreeClicks = 2;       // clicks change the marks

inline constexpr const char* kFilesSource = "QXFiles";
inline constexpr const char* kNetworkSource = "QXNetwork";

// True for the sources whose paths are OS paths.
bool IsOsPathSource(const std::string& source);

struct QXDirNode {
  std::string name;    // the source's bytes ("Desc"); a missing place's whole path
  std::string source;  // the data source that supplied it (empty for the top node)
  QXDatasourceConfig* config = nullptr;  // that source's configuration (the tree's own)
  std::string icon, selected_icon;       // icon locations
  int state = kNodeOff;
  bool has_button = false;  // shows an expand button before its children are loaded
  bool expanded = false;
  bool missing = false;  // a list record whose place could not be reached
  QXDirNode* parent = nullptr;
  std::vector<std::unique_ptr<QXDirNode>> children;

  int Row() const;
  int Level() const;
};

// What the view is told of (all optional).
class QXDirTreeObserver {
 public:
  virtual ~QXDirTreeObserver() = default;
  // parent null: the top node.
  virtual void BeginInsert(QXDirNode* parent, int row) = 0;
  virtual void EndInsert() = 0;
  virtual void BeginRemove(QXDirNode* parent, int row) = 0;
  virtual void EndRemove() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  // The node's text or mark changed (with subtree: its descendants' too).
  virtual void NodeChanged(QXDirNode* node, bool subtree) = 0;
  // Show the node expanded, or every node collapsed.
  virtual void ExpandNode(QXDirNode* node) = 0;
  virtual void CollapseAll() = 0;
  virtual void SelectNode(QXDirNode* node) = 0;
  virtual void WaitCursor(bool on) = 0;
  // Select the node and bring it into sight (a load's first place).
  virtual void ShowNode(QXDirNode* node) { SelectNode(node); }
};

class QXDirTree {
 public:
  explicit QXDirTree(QXDataModule* data_module);
  ~QXDirTree();
  QXDirTree(const QXDirTree&) = delete;
  QXDirTree& operator=(const QXDirTree&) = delete;

  void SetObserver(QXDirTreeObserver* observer) { observer_ = observer; }

  // Every public operation below is refused (false) while one of them runs:
  // their loops let pending events run, and an event must not change the
  // nodes a loop walks.

  // Removes every node; clears loaded.
  bool Clear();
  // Fills the tree (roots when empty, else collapsed and unmarked) and marks
  // the places of both lists, which the tree then edits in place. mode:
  // kTreeLockRecords | kTreeClicks bits. A record whose place cannot be
  // reached stays in its list and shows under the top node as its path.
  // The tree opens on the places: expanded down to each, the first include
  // place selected and in sight (FirstPlace).
  bool Load(const std::string& zone, QXRecBlock* include, bool network_only, int mode, QXRecBlock* exclude);
  // The view expanded a node: loads two levels below it.
  bool ExpandNode(QXDirNode* node);
  // A double click: expands the node this way.
  bool DoubleClick(QXDirNode* node);
  // A click on a node's mark: includes or excludes it (see Click rules).
  bool Click(QXDirNode* node);

  // The node's path as its source names it (empty for the top node).
  std::string GetNodePath(const QXDirNode* node) const;
  // The node's own part of a path.
  std::string NodeName(const QXDirNode* node) const;
  QXDirNode* Top() const { return top_.get(); }
  // The node of the first include place the last load marked (or showed
  // as missing); null when it had none.
  QXDirNode* FirstPlace() const { return first_place_; }
  bool Running() const { return running_ > 0; }

  // Counts of records present at load that a click cannot remove (mode bit
  // 0), else 0.
  int LockedInclude = 0;
  int LockedExclude = 0;
  std::string ZoneName;
  bool Busy = false;
  bool Changed = false;
  bool Loaded = false;
  bool NetworkOnly = false;
  int Mode = 0;
  QXRecBlock* Include = nullptr;
  QXRecBlock* Exclude = nullptr;
  // The settings' configuration; node data points into it.
  QXDataSources Configuration{std::string()};
  // Lets pending events run (the data module's pump by default).
  std::function<void()> Pump;

 private:
  struct PlaceRow {
    std::string desc, type, data1, data2;
  };
  enum class MarkResult { kFound, kNotFound, kStopped };

  std::vector<PlaceRow> Query(const std::string& source, const char* type, const std::string& path);
  QXDirNode* Insert(QXDirNode* parent, std::unique_ptr<QXDirNode> node);
  void RemoveChild(QXDirNode* parent, int row);
  bool AddRoots(QXDatasourceConfig* source, QXDirNode* node, const std::string& path);
  void AddFolders(QXDirNode* node, int depth);
  void Expand(QXDirNode* node);
  void ShowExpanded(QXDirNode* node);
  void SetMarks(QXDirNode* node, bool included);
  void ResetMarks(QXDirNode* node);
  MarkResult MarkPath(const std::string& source, const std::string& path, bool included,
                      QXDirNode** reached = nullptr);
  QXDirNode* ServerFor(const std::string& path);
  QXDirNode* ShareFor(QXDirNode* server, const std::string& path);
  QXDirNode* AddMissing(const std::string& source, const std::string& path, bool included);
  bool BuildRoots();
  void DoPump();
  void ClearStopWhenIdle();
  bool Stopped() const;

  QXDataModule* dm_;
  QXDirTreeObserver* observer_ = nullptr;
  std::unique_ptr<QXDirNode> top_;
  QXDirNode* first_place_ = nullptr;
  int running_ = 0;
  bool roots_complete_ = false;
};

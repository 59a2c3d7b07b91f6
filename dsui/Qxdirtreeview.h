// QXDirTreeView: binds a tree view to the places of a zone being created or
// changed (the zone wizard's folders page). Roots of every places source
// (or of the network only), folders loaded two levels at a time as nodes
// expand, marks drawn as check boxes from the zone's include and exclude
// lists, and a click on a mark that includes or excludes the folder under
// the pointer. The rules are QXDirTree's; this class is the model, the
// view's handlers, the icons and the wait cursor.
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <string>

#include "dsui/Qxdirtree.h"
#include "winbase/Qxicons.h"

class QXDirTreeView;
class QXStateImageDelegate;

class QXDirTreeModel : public QAbstractItemModel, public QXDirTreeObserver {
  Q_OBJECT

 public:
  QXDirTreeModel(QXDirTreeView* binding, QXDirTree* rules);
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  QModelIndex IndexOf(const QXDirNode* node) const;
  static QXDirNode* NodeOf(const QModelIndex& index);
  // The text a node shows.
  QString Text(const QXDirNode* node) const;

  // QXDirTreeObserver
  void BeginInsert(QXDirNode* parent, int row) override;
  void EndInsert() override;
  void BeginRemove(QXDirNode* parent, int row) override;
  void EndRemove() override;
  void BeginReset() override;
  void EndReset() override;
  void NodeChanged(QXDirNode* node, bool subtree) override;
  void ExpandNode(QXDirNode* node) override;
  void CollapseAll() override;
  void SelectNode(QXDirNode* node) override;
  void ShowNode(QXDirNode* node) override;
  void WaitCursor(bool on) override;

 private:
  void SubtreeChanged(QXDirNode* node);
  QXDirTreeView* binding_;
  QXDirTree* rules_;
  int cursor_ = 0;
};

class QXDirTreeView : public QObject {
  Q_OBJECT

 public:
  // Installs the model, the marks and the handlers on tree (not owned).
  QXDirTreeView(QTreeView* tree, QXDataModule* data_module);
  ~QXDirTreeView() override;
  QXDirTreeView(const QXDirTreeView&) = delete;
  QXDirTreeView& operator=(const QXDirTreeView&) = delete;

  // Removes every node; false (nothing done) while a load or an expansion
  // runs.
  bool Clear();
  // Fills the tree and marks the lists' places; the tree then edits include
  // and exclude in place. network_only: the network's roots only, else every
  // other places source's. mode: 2 for a new zone, 3 for an existing one
  // (bit 0: the records present now cannot be removed; bit 1: clicks change
  // marks). False when refused (another load or expansion runs).
  bool Load(const std::string& zone, QXRecBlock* include, bool network_only, int mode, QXRecBlock* exclude);
  bool IsLoaded() const { return rules_.Loaded; }
  bool IsChanged() const { return rules_.Changed; }

  QXDirTree& Rules() { return rules_; }
  QTreeView* View() const { return view_; }
  QXDirTreeModel* Model() const { return model_; }
  TImageList& Images() { return images_; }
  // A node's picture in the image list (a folder when its own cannot be
  // drawn).
  int ImageOf(const std::string& location);
  // Where a node's mark lies in the viewport (empty when it shows none).
  QRect StateImageRect(const QXDirNode* node) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QTreeView> view_;
  QXDirTree rules_;
  QXDirTreeModel* model_;
  QXStateImageDelegate* delegate_;
  TImageList images_;
  QXStrings icon_cache_;
};

/*
 * Adapts the Qt-free QXDirTree rules to a QTreeView. QXDirTreeModel shows the rules' nodes as a
 * one-column item model whose internal pointers are the QXDirNode objects themselves. It is also
 * the rules' observer, turning their insert, remove and reset notices into the model's begin and
 * end calls, and node changes into dataChanged. QXDirTreeView owns the rules, makes the model and
 * the state-image delegate, and wires the view's expand, collapse and double-click signals to the
 * rules. Its event filter sends Space and left presses on a mark to QXDirTree::Click, because the
 * model's flags never let the view change a mark.
 */
#include "dsui/Qxdirtreeview.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTreeView>

#include "core/Qxfiletypes.h"
#include "dsui/Qxstateimages.h"
#include "winbase/Qttext.h"

// ---------------------------------------------------------------------------
// Model

QXDirTreeModel::QXDirTreeModel(QXDirTreeView* binding, QXDirTree* rules)
    : QAbstractItemModel(binding), binding_(binding), rules_(rules) {}

// index() and IndexOf store the node as the index's internal pointer; an invalid index, which is
// the invisible root, gives null.
QXDirNode* QXDirTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<QXDirNode*>(index.internalPointer()) : nullptr;
}

// A null node maps to the invisible root, which is how the top node's parent index is formed;
// Row() gives the node's position among its parent's children.
QModelIndex QXDirTreeModel::IndexOf(const QXDirNode* node) const {
  if (!node) return QModelIndex();
  return createIndex(node->Row(), 0, const_cast<QXDirNode*>(node));
}

// The invisible root has exactly one child, the top node at row 0, and only while the rules have
// one. Below it rows index the children vector directly, and rows out of range or any column but 0
// give an invalid index.
QModelIndex QXDirTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return QModelIndex();
  if (!parent.isValid()) return row == 0 && rules_->Top() ? createIndex(0, 0, rules_->Top()) : QModelIndex();
  const QXDirNode* p = NodeOf(parent);
  if (static_cast<size_t>(row) >= p->children.size()) return QModelIndex();
  return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

// The top node's parent pointer is null, so its parent is the invisible root.
QModelIndex QXDirTreeModel::parent(const QModelIndex& child) const {
  const QXDirNode* n = NodeOf(child);
  return n ? IndexOf(n->parent) : QModelIndex();
}

int QXDirTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return rules_->Top() ? 1 : 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int QXDirTreeModel::columnCount(const QModelIndex&) const { return 1; }

// has_button lets the view draw an expand arrow before any children are loaded, so expanding such
// a node makes the rules load the levels below it.
bool QXDirTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return rules_->Top() != nullptr;
  const QXDirNode* n = NodeOf(parent);
  return !n->children.empty() || n->has_button;
}

// The top node's name is converted as plain text, without the path decoding used for OS-path
// sources.
QString QXDirTreeModel::Text(const QXDirNode* node) const {
  if (node == rules_->Top()) return ToQString(node->name);
  // Names keep their bytes; only the text shown is decoded.
  if (IsOsPathSource(node->source)) return PathToQString(node->name);
  // A folder named by its whole path shows its own name below its parent.
  const std::string parent = node->parent && node->state != kNodeRoot ? rules_->GetNodePath(node->parent) : std::string();
  // A root is never trimmed, because its parent's path is not asked for. Example: parent path
  // "C\Docs" and name "C\Docs\Old" show "Old"; a name not starting with the parent's path plus "\"
  // shows whole.
  if (!parent.empty() && node->name.starts_with(parent + "\\")) return ToQString(node->name.substr(parent.size() + 1));
  return ToQString(node->name);
}

QVariant QXDirTreeModel::data(const QModelIndex& index, int role) const {
  const QXDirNode* n = NodeOf(index);
  if (!n) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return Text(n);
    case Qt::DecorationRole: {
      QIcon icon;
      const int normal = binding_->ImageOf(n->icon);
      // A node without a selected icon uses its normal icon for both states; an image index below
      // 0 (an empty location) leaves that state without a pixmap.
      const int selected = binding_->ImageOf(n->selected_icon.empty() ? n->icon : n->selected_icon);
      if (normal >= 0) icon.addPixmap(binding_->Images().Image(normal), QIcon::Normal);
      if (selected >= 0) icon.addPixmap(binding_->Images().Image(selected), QIcon::Selected);
      return icon;
    }
    case Qt::CheckStateRole:
      // The check state comes from CheckStateOf, while kStateImageRole hands over the raw state
      // number itself.
      return CheckStateOf(n->state);
    case kStateImageRole:
      return n->state;
    case Qt::ForegroundRole:
      // A missing place is drawn in the disabled text colour and in italics.
      if (n->missing) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return QVariant();
    case Qt::FontRole:
      if (n->missing) {
        QFont f = QApplication::font();
        f.setItalic(true);
        return f;
      }
      return QVariant();
    default:
      return QVariant();
  }
}

Qt::ItemFlags QXDirTreeModel::flags(const QModelIndex& index) const {
  // Marks change through the binding's click rules only.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Each notice covers a single row, so the rules insert and remove one node at a time; a null
// parent maps to the invisible root.
void QXDirTreeModel::BeginInsert(QXDirNode* parent, int row) { beginInsertRows(IndexOf(parent), row, row); }
void QXDirTreeModel::EndInsert() { endInsertRows(); }
void QXDirTreeModel::BeginRemove(QXDirNode* parent, int row) { beginRemoveRows(IndexOf(parent), row, row); }
void QXDirTreeModel::EndRemove() { endRemoveRows(); }
void QXDirTreeModel::BeginReset() { beginResetModel(); }
void QXDirTreeModel::EndReset() { endResetModel(); }

// Depth-first: one dataChanged per child range at each level, so the cost grows with the size of
// the subtree.
void QXDirTreeModel::SubtreeChanged(QXDirNode* node) {
  if (node->children.empty()) return;
  const QModelIndex first = IndexOf(node->children.front().get());
  const QModelIndex last = IndexOf(node->children.back().get());
  emit dataChanged(first, last);
  for (auto& c : node->children) SubtreeChanged(c.get());
}

void QXDirTreeModel::NodeChanged(QXDirNode* node, bool subtree) {
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i);
  if (subtree) SubtreeChanged(node);
}

void QXDirTreeModel::ExpandNode(QXDirNode* node) {
  // These act only while the view exists: view_ is a QPointer and reads null once the view is
  // gone.
  if (QTreeView* v = binding_->View()) v->expand(IndexOf(node));
}

void QXDirTreeModel::CollapseAll() {
  if (QTreeView* v = binding_->View()) v->collapseAll();
}

void QXDirTreeModel::SelectNode(QXDirNode* node) {
  if (QTreeView* v = binding_->View()) v->setCurrentIndex(IndexOf(node));
}

// Every ancestor is expanded before selecting, so the node is visible before it is scrolled to the
// centre.
void QXDirTreeModel::ShowNode(QXDirNode* node) {
  QTreeView* v = binding_->View();
  if (!v || !node) return;
  const QModelIndex i = IndexOf(node);
  // Its folders shown open down to it.
  for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) v->expand(p);
  v->setCurrentIndex(i);
  v->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

// cursor_ counts the overrides pushed here, so an extra "off" never pops an override cursor that
// other code set.
void QXDirTreeModel::WaitCursor(bool on) {
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++cursor_;
  } else if (cursor_ > 0) {
    QApplication::restoreOverrideCursor();
    --cursor_;
  }
}

// ---------------------------------------------------------------------------
// Binding

QXDirTreeView::QXDirTreeView(QTreeView* tree, QXDataModule* data_module)
    : QObject(nullptr), view_(tree), rules_(data_module) {
  // The model is parented to this binding and dies with it. The observer is set before the view
  // checks, so the rules report to the model even without a view.
  model_ = new QXDirTreeModel(this, &rules_);
  delegate_ = new QXStateImageDelegate(this);
  rules_.SetObserver(model_);
  if (!view_) return;
  view_->setHeaderHidden(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSortingEnabled(false);  // the rules keep every level sorted by text
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  view_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The image list takes the view's icon size, or 16x16 when that size is invalid.
  images_ = TImageList(view_->iconSize().isValid() ? view_->iconSize() : QSize(16, 16));
  // Expanding asks the rules to load below the node; collapsing only clears the flag and keeps the
  // loaded children.
  connect(view_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
    rules_.ExpandNode(QXDirTreeModel::NodeOf(i));
  });
  connect(view_, &QTreeView::collapsed, this, [](const QModelIndex& i) {
    if (QXDirNode* n = QXDirTreeModel::NodeOf(i)) n->expanded = false;
  });
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    // The double-clicked node is the selected one.
    rules_.DoubleClick(QXDirTreeModel::NodeOf(i));
  });
  // Mouse events arrive at the viewport and key events at the view itself, so both need the
  // filter.
  view_->viewport()->installEventFilter(this);
  view_->installEventFilter(this);
}

QXDirTreeView::~QXDirTreeView() {
  // The observer is dropped first so the rules never call into a model being torn down; the model
  // and delegate are unset only if the view still uses ours.
  rules_.SetObserver(nullptr);
  if (!view_) return;
  view_->viewport()->removeEventFilter(this);
  view_->removeEventFilter(this);
  disconnect(view_, nullptr, this, nullptr);
  if (view_->model() == model_) view_->setModel(nullptr);
  if (view_->itemDelegate() == delegate_) view_->setItemDelegate(nullptr);
}

bool QXDirTreeView::Clear() { return rules_.Clear(); }

bool QXDirTreeView::Load(const std::string& zone, QXRecBlock* include, bool network_only, int mode,
                         QXRecBlock* exclude) {
  return rules_.Load(zone, include, network_only, mode, exclude);
}

// An empty location gives -1 and no picture; a location that cannot be looked up falls back to a
// fixed shell icon location.
int QXDirTreeView::ImageOf(const std::string& location) {
  if (location.empty()) return -1;
  const int i = GetCachedIconIndex(images_, icon_cache_, location);
  return i >= 0 ? i : GetCachedIconIndex(images_, icon_cache_, Shell32IconLocation(3));
}

QRect QXDirTreeView::StateImageRect(const QXDirNode* node) const {
  return view_ ? delegate_->StateImageRect(view_, model_->IndexOf(node)) : QRect();
}

bool QXDirTreeView::eventFilter(QObject* watched, QEvent* event) {
  // Only mouse and key events, which never reach a view being destroyed: the
  // view pointer is not touched for the events its destruction sends.
  const QEvent::Type t = event->type();
  if (t == QEvent::KeyPress) {
    // Space ticks or unticks the selected place, as a click on its mark.
    auto* ke = static_cast<QKeyEvent*>(event);
    // Only an unmodified Space on the view itself is taken; every other key goes on to the view.
    if (!view_ || watched != view_ || ke->key() != Qt::Key_Space || ke->modifiers() != Qt::NoModifier) return false;
    QXDirNode* node = QXDirTreeModel::NodeOf(view_->currentIndex());
    // Nodes without a valid check state, such as the top node and roots, leave Space to the view.
    if (!node || !CheckStateOf(node->state).isValid()) return false;
    rules_.Click(node);
    return true;
  }
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonRelease)
    return false;
  if (!view_ || watched != view_->viewport()) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (me->button() != Qt::LeftButton) return false;
  const QPoint pos = me->position().toPoint();
  const QModelIndex index = view_->indexAt(pos);
  // Presses outside a mark fall through, so normal selection and expansion still work.
  if (!index.isValid() || !delegate_->StateImageRect(view_, index).contains(pos)) return false;
  // A click on a mark acts on the node under the pointer and selects
  // nothing.
  if (t != QEvent::MouseButtonRelease) rules_.Click(QXDirTreeModel::NodeOf(index));
  return true;
}

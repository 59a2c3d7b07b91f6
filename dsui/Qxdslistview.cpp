/*
 * Binds a QTreeView to the rules in QXDSList. QXDSListModel exposes the rules' rows and columns to
 * the view through Qt roles and reads everything back through the binding. QXDSListView installs
 * that model, the state-image delegate and event filters on the view, then turns releases, double
 * clicks, the space key and header clicks into calls on the rules. Any change to the set or order
 * of rows runs inside QXDSListModel::Reset, while changes to marks only emit dataChanged. The view
 * is held by QPointer, so every handler checks it first and the binding still works on its rules
 * without a view.
 */
#include "dsui/Qxdslistview.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>

#include "search/Qxdsconfig.h"
#include "dsui/Qxstateimages.h"
#include "winbase/Qttext.h"
#include "winbase/Qxpump.h"

namespace {
// Placeholder slots at the start of images_ and icon_cache_, added together so an icon's index is
// the same in both.
constexpr int kCheckImages = 4;
}

// ---------------------------------------------------------------------------
// Model

QXDSListModel::QXDSListModel(QXDSListView* binding) : QAbstractTableModel(binding), binding_(binding) {}

int QXDSListModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has children, so the tree view never shows branches.
  return parent.isValid() ? 0 : binding_->Rules().RowCount();
}

int QXDSListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(binding_->Rules().Columns().size());
}

QVariant QXDSListModel::data(const QModelIndex& index, int role) const {
  const QXDSList& rules = binding_->Rules();
  // An index past the rules' rows answers an empty value instead of reading Row out of range.
  if (!index.isValid() || index.row() >= rules.RowCount()) return QVariant();
  const QXDSListRow& row = rules.Row(index.row());
  const size_t column = static_cast<size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      // A row may carry fewer texts than there are columns; the missing cells show nothing.
      return column < row.texts.size() ? ToQString(row.texts[column]) : QVariant();
    case Qt::DecorationRole:
      // The icon shows in column 1 only, and only once ResolveIcons has given the row a
      // non-negative image index.
      if (column == 1 && row.image >= 0) return binding_->Images().Image(row.image);
      return QVariant();
    case Qt::CheckStateRole:
      // The check box comes from the state image: for example 3 (marked, read-only) shows Checked,
      // while 0 answers an invalid value, so no box is drawn.
      return column == 0 ? CheckStateOf(row.check_image) : QVariant();
    case kStateImageRole:
      // The raw state image, which the delegate reads to draw value 3 disabled.
      return column == 0 ? row.check_image : 0;
    case Qt::ToolTipRole: {
      const std::string tip = rules.InfoTip(index.row());
      return tip.empty() ? QVariant() : QVariant(ToQString(tip));
    }
    default:
      return QVariant();
  }
}

QVariant QXDSListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const auto& columns = binding_->Rules().Columns();
  // Only horizontal display captions are answered, and the section is bounds-checked against the
  // rules' columns.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= static_cast<int>(columns.size()))
    return QVariant();
  return ToQString(columns[static_cast<size_t>(section)].caption);
}

Qt::ItemFlags QXDSListModel::flags(const QModelIndex& index) const {
  // Marks change through the binding's click rules only.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// The change runs between begin and end so the view drops every cached index; changes to the
// rules' rows must go through here.
void QXDSListModel::Reset(const std::function<void()>& change) {
  beginResetModel();
  change();
  endResetModel();
}

void QXDSListModel::RowChanged(int row) {
  // Repaints the whole row, from column 0 to the last column.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---------------------------------------------------------------------------
// Binding

QXDSListView::QXDSListView(QTreeView* list_view) : QObject(nullptr), view_(list_view) {
  // Both are children of the binding and are deleted with it; the destructor first detaches them
  // from the view.
  model_ = new QXDSListModel(this);
  delegate_ = new QXStateImageDelegate(this);
  for (int i = 0; i < kCheckImages; ++i) {
    images_.Add(QPixmap());
    icon_cache_.push_back(std::string());
  }
  // Without a view, only the rules, model and images are set up.
  if (!view_) return;
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  view_->header()->setSectionsClickable(true);
  // The check and icon columns are 20 pixels wide.
  view_->header()->setMinimumSectionSize(16);
  view_->header()->setSortIndicatorShown(false);
  // Header clicks re-sort through the rules instead of the view's own sorting, which is why the
  // sort indicator stays hidden.
  connect(view_->header(), &QHeaderView::sectionClicked, this, &QXDSListView::SortByColumn);
  // Key presses reach the view itself and mouse events reach its viewport, so both are filtered.
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
}

// The view may outlive the binding: filters and header connections are removed, and the model and
// delegate are unset only while they are still this binding's.
QXDSListView::~QXDSListView() {
  if (!view_) return;
  view_->removeEventFilter(this);
  view_->viewport()->removeEventFilter(this);
  disconnect(view_->header(), nullptr, this, nullptr);
  if (view_->model() == model_) view_->setModel(nullptr);
  if (view_->itemDelegate() == delegate_) view_->setItemDelegate(nullptr);
}

void QXDSListView::ResolveIcons() {
  // Each row's image is the first one found among its own icon, the rules' fallback for that row,
  // and kCommonSourceIcon; a negative index means not found.
  for (int i = 0; i < rules_.RowCount(); ++i) {
    QXDSListRow& row = rules_.Row(i);
    row.image = GetCachedIconIndex(images_, icon_cache_, row.icon);
    if (row.image < 0) {
      const std::string fallback = rules_.FallbackIcon(i);
      if (!fallback.empty()) row.image = GetCachedIconIndex(images_, icon_cache_, fallback);
    }
    if (row.image < 0) row.image = GetCachedIconIndex(images_, icon_cache_, kCommonSourceIcon);
  }
}

void QXDSListView::Fill(const std::string& name, QXDataSources* config, int mode) {
  if (!config) return;
  // Filling and icon resolution both happen inside one reset, so the view never sees rows without
  // images.
  model_->Reset([&] {
    rules_.Fill(name, config, mode);
    ResolveIcons();
  });
  if (!view_) return;
  const auto& columns = rules_.Columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    const int column = static_cast<int>(c);
    // Column width encoding: 0 hides the column, a positive value is the width in pixels, and a
    // negative value sizes the column to its contents.
    view_->setColumnHidden(column, columns[c].width == 0);
    if (columns[c].width > 0) view_->setColumnWidth(column, columns[c].width);
    else if (columns[c].width < 0) view_->resizeColumnToContents(column);
  }
  // Making row 0 current with ClearAndSelect | Rows also selects it, so SelectedRow then answers
  // 0.
  if (rules_.RowCount() > 0)
    view_->selectionModel()->setCurrentIndex(model_->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  PumpWindowMessages();
}

void QXDSListView::Clear() {
  model_->Reset([&] { rules_.Clear(); });
}

void QXDSListView::SetChecked(const QXObjects& list) {
  rules_.SetChecked(list);
  // The marks change, not the rows.
  for (int row = 0; row < rules_.RowCount(); ++row) model_->RowChanged(row);
  // Repaints the viewport so the marks show at once.
  if (view_) view_->viewport()->update();
  PumpWindowMessages();
}

QXObjects& QXDSListView::GetChecked() { return rules_.GetChecked(); }

int QXDSListView::SelectedRow() const {
  // Answers -1 when there is no view, no selection model or no selection; under single selection
  // the first selected row is the only one.
  if (!view_ || !view_->selectionModel()) return -1;
  const QModelIndexList rows = view_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Entry receives -1 when no row is selected.
QXObject* QXDSListView::GetSelectedData() const { return rules_.Entry(SelectedRow()); }

int QXDSListView::CheckColumnEdge() const {
  if (!view_ || view_->isColumnHidden(0)) return 0;
  // The section's position in the viewport already accounts for horizontal scrolling: unscrolled
  // with a 20-pixel column 0 this gives 20, so x from 0 to 19 falls in the check column.
  return view_->header()->sectionViewportPosition(0) + view_->columnWidth(0);
}

void QXDSListView::ClickAt(int row, int x) {
  const bool in_check_column = x >= 0 && x < CheckColumnEdge();
  // The row is repainted only when the rules report that the click changed something.
  if (rules_.Click(row, in_check_column)) model_->RowChanged(row);
}

void QXDSListView::SortByColumn(int column) {
  // The selected entry stays selected wherever it moves.
  const QXObject* selected = GetSelectedData();
  model_->Reset([&] { rules_.SortByColumn(column); });
  if (!view_) return;
  // The reset has dropped the selection, so the loop looks up the remembered entry by pointer;
  // with nothing selected before, nothing is selected after.
  for (int i = 0; i < rules_.RowCount(); ++i)
    if (rules_.Entry(i) == selected && selected)
      view_->selectionModel()->setCurrentIndex(model_->index(i, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool QXDSListView::eventFilter(QObject* watched, QEvent* event) {
  // Only input events, which never reach a view being destroyed: the view
  // pointer is not touched for the events its destruction sends.
  const QEvent::Type t = event->type();
  // Every other event type passes through untouched, before the view pointer is read.
  if (t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick && t != QEvent::KeyPress) return false;
  if (!view_) return false;
  if (watched == view_->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton) {
        // The press has selected the row under the pointer.
        const QPoint pos = me->position().toPoint();
        const QModelIndex index = view_->indexAt(pos);
        // The click reaches the rules only when the release lands on the selected row, not on some
        // other row.
        if (index.isValid() && index.row() == SelectedRow()) ClickAt(index.row(), pos.x());
      }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      auto* me = static_cast<QMouseEvent*>(event);
      const QList<QAction*> actions = view_->actions();
      // Only a left double click with an enabled first action is consumed; any other double click
      // goes on to the view.
      if (me->button() == Qt::LeftButton && !actions.isEmpty() && actions.first()->isEnabled()) {
        actions.first()->trigger();
        return true;
      }
    }
  } else if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    // Only a plain space is handled; space with a modifier goes on to the view.
    if (ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier) {
      // Space is a click at the pointer's place, on the selected row.
      const QPoint pos = view_->viewport()->mapFromGlobal(QCursor::pos());
      const int row = SelectedRow();
      if (row >= 0) ClickAt(row, pos.x());
      // Space is consumed even with no row selected, so the view never handles it.
      return true;
    }
  }
  return false;
}

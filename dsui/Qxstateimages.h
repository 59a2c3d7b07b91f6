// The check marks ("state images") of the data-source list and the folder
// tree: drawn as the style's check boxes from a model role, never toggled by
// the view itself (the bindings decide what a click does), and the
// rectangle a click must hit.
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// The item's state image: 0 none, 1 unmarked, 2 marked, 3 marked in a
// read-only list (drawn disabled).
inline constexpr int kStateImageRole = Qt::UserRole + 1;

class QXStateImageDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The mark's rectangle of index in view's viewport; empty when the item
  // shows none.
  QRect StateImageRect(const QAbstractItemView* view, const QModelIndex& index) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Qt::CheckStateRole for a state image (an invalid value for none).
QVariant CheckStateOf(int state_image);

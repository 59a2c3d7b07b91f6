/*
 * Draws state images as the style's check boxes through a model role. StateImageRect rebuilds the
 * same style option that painting uses, so the rectangle it answers for hit tests matches what is
 * drawn. CheckStateOf maps a state image to Qt::CheckStateRole.
 */
#include "dsui/Qxstateimages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>

QRect QXStateImageDelegate::StateImageRect(const QAbstractItemView* view, const QModelIndex& index) const {
  // An empty rectangle is answered when the state image maps to no check state, such as 0.
  if (!view || !index.isValid() || !CheckStateOf(index.data(kStateImageRole).toInt()).isValid()) return QRect();
  QStyleOptionViewItem opt;
  opt.initFrom(view->viewport());
  opt.widget = view;
  opt.rect = view->visualRect(index);
  const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
  // The view's icon size is used when set, else the style's small icon size.
  opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
  // Goes through this class's override so the disabled state matches what painting uses.
  initStyleOption(&opt, index);
  return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
}

void QXStateImageDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // State image 3 clears State_Enabled, so the mark is drawn greyed.
  if (index.data(kStateImageRole).toInt() == 3) option->state &= ~QStyle::State_Enabled;
}

QVariant CheckStateOf(int state_image) {
  // 1 is unchecked, 2 and 3 are checked, and any other value gives an invalid variant, so no box
  // is drawn.
  switch (state_image) {
    case 1: return static_cast<int>(Qt::Unchecked);
    case 2:
    case 3: return static_cast<int>(Qt::Checked);
    default: return QVariant();
  }
}

// QXDSListView: binds a report-style list (a QTreeView without branches) to
// a data-source configuration and fills it in one of three modes (sources,
// every offered type with check marks, one source's types). The rules live
// in QXDSList; this class is the model, the view's handlers and the icons.
//
// The view's popup menu is its actions (Qt::ActionsContextMenu): a double
// click runs the first one (under a QXDSManager: the dialog opened for
// information).
#pragma once

#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <functional>
#include <string>

#include "dsui/Qxdslist.h"
#include "winbase/Qxicons.h"

class QXDSListView;
class QXStateImageDelegate;

class QXDSListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit QXDSListModel(QXDSListView* binding);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void Reset(const std::function<void()>& change);
  void RowChanged(int row);

 private:
  QXDSListView* binding_;
};

class QXDSListView : public QObject {
  Q_OBJECT

 public:
  // Installs its model, mark drawing and handlers on list_view (not owned).
  explicit QXDSListView(QTreeView* list_view);
  ~QXDSListView() override;
  QXDSListView(const QXDSListView&) = delete;
  QXDSListView& operator=(const QXDSListView&) = delete;

  // Refills the list: name is the source whose types are listed (empty for
  // all), mode 609, 1329 or 1313 (Qxdslist.h). Selects the first row.
  void Fill(const std::string& name, QXDataSources* config, int mode);
  // Empties the list (no configuration).
  void Clear();
  // Checks exactly the rows whose entry's Name and Title are in list.
  void SetChecked(const QXObjects& list);
  // Copies of the checked rows' entries (owned by the binding); clears the
  // changed flag.
  QXObjects& GetChecked();
  // The selected row's entry, or null.
  QXObject* GetSelectedData() const;
  int SelectedRow() const;

  bool IsChanged() const { return rules_.Changed; }
  bool IsReadOnly() const { return rules_.ReadOnly; }
  // Read-only: clicks do not toggle, checked rows show a disabled mark.
  void SetReadOnly(bool read_only) { rules_.ReadOnly = read_only; }
  // Called after the user flipped a mark.
  void SetChangeNotification(std::function<void()> fn) { rules_.OnChange = std::move(fn); }

  QTreeView* View() const { return view_; }
  QXDSList& Rules() { return rules_; }
  const QXDSList& Rules() const { return rules_; }
  TImageList& Images() { return images_; }
  // The right edge of the check column in the viewport (0 without one).
  int CheckColumnEdge() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ResolveIcons();
  void ClickAt(int row, int x);
  void SortByColumn(int column);
  QPointer<QTreeView> view_;
  QXDSListModel* model_;
  QXStateImageDelegate* delegate_;
  QXDSList rules_;
  // The view's small images: four for the check images (drawn by the style),
  // then the icons this binding added; icon_cache_ names them in order.
  TImageList images_;
  QXStrings icon_cache_;
};

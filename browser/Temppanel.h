// TFrameTempPanel: the browser's selected-documents panel. Results dropped
// on its list are kept, each by a hidden TQXDocFrame of its own loaded from
// the zone, so they survive page changes and new searches and keep their
// document commands. The list shows name, size, type and modification time,
// sorts by any column, and copies its documents into a chosen folder. The
// list rules are in Templist.h.
#pragma once

#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "browser/Templist.h"
#include "winbase/Browsermsg.h"

class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TPanelHead;
class TQXDocFrame;

class TFrameTempPanel : public QFrame, public QXBrowserReceiver {
  Q_OBJECT

 public:
  explicit TFrameTempPanel(QWidget* parent = nullptr);
  ~TFrameTempPanel() override;

  // The three messages do nothing here.
  void BrowserMessage(int, const QXBrowserWParam&, stBROWSERPARAMS*) override {}

  // Keeps the result of zone and id (relevance as the browser had it); asks
  // "SD_StrAddFrame" first when a kept one has the same file. False when
  // nothing was added.
  bool AddDocument(const std::string& zone, uint32_t id, uint32_t relevance);
  // Removes the selected row and frees its frame.
  void RemoveSelected();
  // Frees every kept frame.
  void tbClearTempClick();
  // Copies the kept documents into a folder the user chooses.
  void tbSaveClick();
  // Sorts by column; each click on a column turns its direction.
  void SortByColumn(int column);
  // Rows from the kept frames, in list order.
  void RefreshList();
  // Opens the selected row's document (its frame's Open1).
  void OpenSelected();
  // The selected row's frame menu at pos; nothing without a selected row.
  void PopupMenu(const QPoint& global);

  const std::vector<TQXDocFrame*>& Kept() const { return kept_; }
  TQXDocFrame* SelectedFrame() const;
  // A row's texts as the list shows them.
  static QXTempRow RowOf(const TQXDocFrame& frame);
  QTreeWidget* List() const { return lvListTemp; }

  // The file a kept document is copied from; default: the source's
  // temporary file or the resolved document file (the data module).
  std::function<std::string(TQXDocFrame&)> DocumentPath;
  // The chosen folder; empty: cancelled. Default: the folder chooser.
  std::function<std::string()> ChooseFolder;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitColumns();

  std::vector<TQXDocFrame*> kept_;
  int counter_ = 0;
  int directions_[4] = {-1, -1, -1, -1};

  TPanelHead* Panel2;
  QToolButton *tbSave, *tbClearTemp, *tbMenu;
  QTreeWidget* lvListTemp;
  QWidget* plTempFrames;
};

/*
 * Builds and runs the selected-documents panel: a header with save, clear and menu buttons over a
 * four-column list that accepts result drags. Each accepted drop creates a hidden TQXDocFrame
 * under plTempFrames, loads the document into it and appends it to kept_; RefreshList rebuilds
 * every row from kept_ and stores the frame pointer in each item, which SelectedFrame checks
 * against kept_ before use. Sorting reorders the items only, not kept_, so the next refresh
 * returns rows to drop order. Saving gathers each frame's file through DocumentPath and copies
 * them into the folder ChooseFolder returns.
 */
#include "browser/Temppanel.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/Docframe.h"
#include "browser/Panelhead.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "shell/Qxuinterface.h"
#include "winbase/Linklabel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxfolderdlg.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxtranslate.h"

namespace {

// Item data role holding the row's frame pointer, apart from the display and tooltip roles.
constexpr int kFrameRole = Qt::UserRole + 1;

// A dragged result: the zone and the document id the frame put into the drag.
bool ReadDrag(const QMimeData* data, std::string& zone, uint32_t& id) {
  // The payload is the zone, a newline, then the decimal id; rfind takes the last newline, so
  // "Z1\n42" gives zone "Z1" and id 42.
  if (!data || !data->hasFormat(TQXDocFrame::kDragMimeType)) return false;
  const std::string text = data->data(TQXDocFrame::kDragMimeType).toStdString();
  const size_t nl = text.rfind('\n');
  if (nl == std::string::npos) return false;
  zone = text.substr(0, nl);
  try {
    // stoul throws on text without leading digits or out of range; that rejects the drag.
    id = static_cast<uint32_t>(std::stoul(text.substr(nl + 1)));
  } catch (...) {
    return false;
  }
  // An empty zone or id 0 is refused.
  return !zone.empty() && id != 0;
}

std::string DefaultDocumentPath(TQXDocFrame& frame) {
  std::string path;
  // Without the interface or its data module the path stays empty, and CopyDocumentsInto skips
  // empty sources.
  if (UInterface && UInterface->DataModule())
    UInterface->DataModule()->GetDocumentFile(frame.Zone(), static_cast<int>(frame.DocumentId()), path,
                                              frame.ResultSets());
  return path;
}

}  // namespace

TFrameTempPanel::TFrameTempPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("FrameTempPanel");
  setMaximumWidth(500);
  resize(244, 459);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  ApplyFontCharset(this);
  // Both hooks are replaceable members; tbSaveClick calls them and treats an unset one as empty.
  DocumentPath = DefaultDocumentPath;
  ChooseFolder = [this] {
    TFolderDialog dialog;
    dialog.Title = LookupText("SD_DialogSaveCaption");
    dialog.Flags = 0x60;
    // A cancelled dialog gives an empty text, which tbSaveClick takes as no folder.
    if (!dialog.Execute(window())) return std::string();
    return dialog.Directory;
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel2 = new TPanelHead(this, "Panel2", "Panel3", "tbPanel", style()->standardIcon(QStyle::SP_FileDialogListView));
  Panel2->Caption()->setText(QLookupText("SD_Caption"));
  Panel2->HelpLink()->setText(QLookupText("SD_lbHelp"));
  tbSave = Panel2->AddButton("tbSave", style()->standardIcon(QStyle::SP_DialogSaveButton), QLookupText("SD_tbSaveHint"));
  tbClearTemp = Panel2->AddButton("tbClearTemp", style()->standardIcon(QStyle::SP_TrashIcon),
                                  QLookupText("SD_tbClearTempHint"));
  tbMenu = Panel2->AddButton("tbMenu", style()->standardIcon(QStyle::SP_TitleBarUnshadeButton),
                             QLookupText("SD_tbMenuHint"));
  layout->addWidget(Panel2);

  lvListTemp = new QTreeWidget(this);
  lvListTemp->setObjectName("lvListTemp");
  lvListTemp->setFrameShape(QFrame::NoFrame);
  lvListTemp->setRootIsDecorated(false);
  lvListTemp->setColumnCount(4);
  lvListTemp->setHeaderLabels({QLookupText("SD_ListColName"), QLookupText("SD_ListColSize"),
                               QLookupText("SD_ListColType"), QLookupText("SD_ListColModified")});
  lvListTemp->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvListTemp->setSelectionMode(QAbstractItemView::SingleSelection);
  lvListTemp->setAcceptDrops(true);
  lvListTemp->viewport()->setAcceptDrops(true);
  lvListTemp->setDropIndicatorShown(false);
  lvListTemp->setContextMenuPolicy(Qt::CustomContextMenu);
  lvListTemp->header()->setSectionsClickable(true);
  lvListTemp->header()->setStretchLastSection(false);
  // Drag and resize events arrive at the viewport, and eventFilter acts only on viewport events;
  // the list's own events pass straight to the base filter.
  lvListTemp->viewport()->installEventFilter(this);
  lvListTemp->installEventFilter(this);
  layout->addWidget(lvListTemp, 1);

  // The kept frames' parent: never shown.
  plTempFrames = new QWidget(this);
  plTempFrames->setObjectName("plTempFrames");
  plTempFrames->hide();

  connect(tbSave, &QToolButton::clicked, this, [this] { tbSaveClick(); });
  connect(tbClearTemp, &QToolButton::clicked, this, [this] { tbClearTempClick(); });
  connect(tbMenu, &QToolButton::clicked, this, [this] {
    PopupMenu(tbMenu->mapToGlobal(QPoint(tbMenu->width(), tbMenu->height())));
  });
  connect(lvListTemp->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
  connect(lvListTemp, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
  connect(lvListTemp, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu(lvListTemp->viewport()->mapToGlobal(p)); });
  // Sizes the columns while the list is still empty.
  RefreshList();
}

TFrameTempPanel::~TFrameTempPanel() {
  // The frames are children of plTempFrames and go with it.
  kept_.clear();
}

QXTempRow TFrameTempPanel::RowOf(const TQXDocFrame& frame) {
  QXTempRow row;
  row.Name = plat::path::FileName(frame.FilePath());
  row.Size = frame.Field("SIZE");
  // The type text is the frame icon's tooltip.
  row.Type = FromQString(frame.IconLabel()->toolTip());
  row.Modified = frame.Field("DATE") + " " + frame.Field("TIME");
  return row;
}

bool TFrameTempPanel::AddDocument(const std::string& zone, uint32_t id, uint32_t relevance) {
  // The frame is loaded before the duplicate check because the check compares file paths the
  // loaded frame supplies; a refused duplicate is deleted at once and nothing else changes.
  auto* frame = new TQXDocFrame(plTempFrames);
  frame->hide();
  frame->LoadDocument(zone, id, nullptr, relevance);
  // The first kept frame with the same file decides.
  const auto same = std::find_if(kept_.begin(), kept_.end(),
                                 [&](const TQXDocFrame* k) { return k->FilePath() == frame->FilePath(); });
  if (same != kept_.end() && !ConfirmBox(window(), LookupText("SD_StrAddFrame"))) {
    delete frame;
    return false;
  }
  // counter_ only grows, so object names stay distinct after removals.
  frame->setObjectName("fr" + QString::number(counter_++));
  frame->FileMenu()->addSeparator();
  QAction* remove = frame->FileMenu()->addAction(QLookupText("SD_pmFileDelete"));
  remove->setObjectName("SD_pmFileDelete");
  // The added item removes whichever row is selected at the time it runs.
  connect(remove, &QAction::triggered, this, [this] { RemoveSelected(); });
  kept_.push_back(frame);
  RefreshList();
  return true;
}

TQXDocFrame* TFrameTempPanel::SelectedFrame() const {
  const QTreeWidgetItem* item = lvListTemp->currentItem();
  if (!item || !item->isSelected()) return nullptr;
  // The stored pointer is returned only while kept_ still holds it, so a row whose frame was
  // removed yields nullptr.
  auto* frame = static_cast<TQXDocFrame*>(item->data(0, kFrameRole).value<void*>());
  return std::find(kept_.begin(), kept_.end(), frame) != kept_.end() ? frame : nullptr;
}

void TFrameTempPanel::RemoveSelected() {
  TQXDocFrame* frame = SelectedFrame();
  if (!frame) return;
  // SelectedFrame returns only pointers found in kept_, so this find never yields end.
  kept_.erase(std::find(kept_.begin(), kept_.end(), frame));
  // Its own menu may be what runs this.
  frame->deleteLater();
  RefreshList();
}

void TFrameTempPanel::tbClearTempClick() {
  // deleteLater defers each deletion until control returns to the event loop.
  for (TQXDocFrame* f : kept_) f->deleteLater();
  kept_.clear();
  RefreshList();
}

void TFrameTempPanel::RefreshList() {
  // clear deletes every item and any sort order; rows come back in kept_ order.
  lvListTemp->clear();
  for (TQXDocFrame* frame : kept_) {
    const QXTempRow row = RowOf(*frame);
    auto* item = new QTreeWidgetItem(lvListTemp);
    item->setText(0, ToQString(row.Name));
    item->setText(1, ToQString(row.Size));
    item->setText(2, ToQString(row.Type));
    item->setText(3, ToQString(row.Modified));
    // The narrow panel cuts texts: each shows whole as a tip.
    for (int c = 0; c < 4; ++c) item->setToolTip(c, item->text(c));
    if (const QPixmap icon = frame->IconLabel()->pixmap(); !icon.isNull()) item->setIcon(0, QIcon(icon));
    item->setData(0, kFrameRole, QVariant::fromValue(static_cast<void*>(frame)));
  }
  FitColumns();
}

void TFrameTempPanel::FitColumns() {
  const int w = lvListTemp->viewport()->width();
  int sum = 0;
  for (int c = 0; c < 4; ++c) sum += lvListTemp->columnWidth(c);
  // Columns are refit only for an empty list or when their total is narrower than the viewport, so
  // widths the user set on a filled, wide-enough list stay.
  if (!kept_.empty() && sum >= w) return;
  int widths[4];
  TempColumnWidths(w, widths);
  for (int c = 0; c < 4; ++c) lvListTemp->setColumnWidth(c, widths[c]);
}

void TFrameTempPanel::SortByColumn(int column) {
  if (column < 0 || column > 3) return;
  const int direction = directions_[column];
  std::vector<QTreeWidgetItem*> items;
  while (lvListTemp->topLevelItemCount() > 0) items.push_back(lvListTemp->takeTopLevelItem(0));
  auto row = [](const QTreeWidgetItem* i) {
    return QXTempRow{FromQString(i->text(0)), FromQString(i->text(1)), FromQString(i->text(2)),
                     FromQString(i->text(3))};
  };
  // Texts are read back from the items, so the sort sees what the list shows; stable_sort keeps
  // equal rows in their current order.
  std::stable_sort(items.begin(), items.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return CompareTempRows(row(a), row(b), column, direction) < 0;
  });
  for (QTreeWidgetItem* i : items) lvListTemp->addTopLevelItem(i);
  // Each column starts at -1, so its first click sorts ascending and the next descending; only
  // that column's direction flips.
  directions_[column] = -direction;
}

void TFrameTempPanel::OpenSelected() {
  if (TQXDocFrame* frame = SelectedFrame()) frame->OpenAction()->trigger();
}

void TFrameTempPanel::PopupMenu(const QPoint& global) {
  if (TQXDocFrame* frame = SelectedFrame()) frame->FileMenu()->popup(global);
}

void TFrameTempPanel::tbSaveClick() {
  if (kept_.empty()) return;
  // An unset ChooseFolder counts as cancelled.
  const std::string folder = ChooseFolder ? ChooseFolder() : std::string();
  // An empty answer is no folder: nothing is copied (never into "/").
  if (folder.empty()) return;
  std::vector<std::string> sources;
  // Sources follow kept_ order; an unset DocumentPath gives empty paths, which the copy skips.
  for (TQXDocFrame* f : kept_) sources.push_back(DocumentPath ? DocumentPath(*f) : std::string());
  std::string failed;
  for (const QXCopyResult& r : CopyDocumentsInto(folder, sources))
    if (!r.Copied && !r.Skipped) failed += "\n" + plat::Utf8ToCp1251(r.Source) + ": " + r.Error;
  if (!failed.empty()) ShowWarning(window(), LookupText("SD_CopyFailed") + failed);
}

bool TFrameTempPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvListTemp->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        std::string zone;
        uint32_t id = 0;
        // Accepting on DragMove as well keeps the drop allowed while the cursor moves; data
        // without the frame's format is refused.
        if (ReadDrag(e->mimeData(), zone, id)) e->acceptProposedAction();
        else e->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        std::string zone;
        uint32_t id = 0;
        if (ReadDrag(e->mimeData(), zone, id)) {
          // The relevance comes from the source frame when the drag started in a TQXDocFrame of
          // this process, otherwise 0.
          const auto* source = qobject_cast<const TQXDocFrame*>(e->source());
          e->acceptProposedAction();
          AddDocument(zone, id, source ? source->Relevance() : 0);
        }
        // Drag events are consumed here, so the tree widget's own drop handling never runs.
        return true;
      }
      case QEvent::Resize:
        // Resize refits the columns but still reaches the base filter.
        FitColumns();
        break;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

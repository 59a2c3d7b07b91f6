/*
 * Builds the favorites side panel: a head with three buttons, a tree that mirrors the favorites
 * folder on disk, and a popup menu whose actions run the click handlers. Every change goes through
 * store_ first. FillTree then rebuilds the whole tree from disk, and SelectPath restores the
 * selection by path. Because of this, handlers work with the paths kept in item data rather than
 * with item pointers, which do not survive a rebuild. Menu states are recomputed when the menu
 * shows, when the current item changes and before a key runs an action.
 */
#include "browser/Favorites.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "browser/Favorite.h"
#include "browser/Panelhead.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "winbase/Linklabel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxtranslate.h"

namespace {

// Adds one menu action with its translated caption and object name. A shortcut is set only when
// keys are given, so actions without keys show none.
QAction* Item(QMenu* menu, const char* name, const char* key, const QKeySequence& keys = {}) {
  QAction* a = menu->addAction(QLookupText(key));
  a->setObjectName(name);
  a->setProperty("tag", -1);
  if (!keys.isEmpty()) {
    a->setShortcut(keys);
    // Shown in the menu; the tree's key handler runs the item.
    a->setShortcutContext(Qt::WidgetShortcut);
  }
  return a;
}

// A null item gives an empty path. The path is kept as raw bytes under kPathRole and comes back
// byte for byte.
std::string PathOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, TFrameFavorites::kPathRole).toByteArray().toStdString() : std::string();
}

// A null item counts as no folder, so a double-click that hits no item still reaches RunFavorite,
// which drops the empty path.
bool IsFolder(const QTreeWidgetItem* item) { return item && item->data(0, TFrameFavorites::kFolderRole).toBool(); }

}  // namespace

// The tree stays empty here and is first filled by WM_BROWSER_SEARCH or a page-show message. The
// final pmFavoritesPopup sets the menu for "no selection", where at most Paste is enabled.
TFrameFavorites::TFrameFavorites(QWidget* parent, const std::string& root) : QFrame(parent), store_(root) {
  setObjectName("FrameFavorites");
  setMaximumWidth(500);
  resize(200, 329);
  // Without auto-fill the white Window colour set below would not be painted behind the panel.
  setAutoFillBackground(true);
  QPalette bg = palette();
  bg.setColor(QPalette::Window, Qt::white);
  setPalette(bg);
  ApplyFontCharset(this);

  // Parts are made in the order of the keyboard's focus chain.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildHead());
  layout->addWidget(BuildTree(), 1);
  BuildMenu();
  ConnectHandlers();
  pmFavoritesPopup();
}

QWidget* TFrameFavorites::BuildHead() {
  // The three buttons are kept in members so ConnectHandlers can wire their clicks.
  Panel1 = new TPanelHead(this, "Panel1", "Panel4", "ToolBar1", style()->standardIcon(QStyle::SP_DirLinkIcon));
  Panel1->Caption()->setText(QLookupText("FV_Caption"));
  Panel1->HelpLink()->setText(QLookupText("FV_lbHelp"));
  tbAddFavorite = Panel1->AddButton("tbAddFavorite", style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                    QLookupText("FV_AddFavoriteHint"));
  tbAddFavorite->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  tbNewFolder = Panel1->AddButton("tbNewFolder", style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                  QLookupText("FV_NewFolder"));
  tbMenu = Panel1->AddButton("tbMenu", style()->standardIcon(QStyle::SP_TitleBarUnshadeButton),
                             QLookupText("FV_Menu"));
  return Panel1;
}

// The tree is wrapped in sbTree with zero margins. Sorting stays off because order comes from the
// store's listing, folders first. F2 or a click on a selected item opens the in-place editor,
// whose commit becomes a rename through itemChanged.
QWidget* TFrameFavorites::BuildTree() {
  sbTree = new QWidget(this);
  sbTree->setObjectName("sbTree");
  auto* tree_layout = new QVBoxLayout(sbTree);
  tree_layout->setContentsMargins(0, 0, 0, 0);
  tvFavorites = new QTreeWidget(sbTree);
  tvFavorites->setObjectName("tvFavorites");
  tvFavorites->setFrameShape(QFrame::NoFrame);
  tvFavorites->setHeaderHidden(true);
  tvFavorites->setColumnCount(1);
  tvFavorites->setIndentation(19);
  tvFavorites->setContextMenuPolicy(Qt::CustomContextMenu);
  tvFavorites->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  tvFavorites->setSortingEnabled(false);
  tvFavorites->header()->setStretchLastSection(true);
  tree_layout->addWidget(tvFavorites);
  return sbTree;
}

// Creates the actions used by the menu button, the context menu and the key filter. Their
// shortcuts only label the items; eventFilter does the running.
void TFrameFavorites::BuildMenu() {
  pmFavorites = new QMenu(this);
  pmFavorites->setObjectName("pmFavorites");
  RunQuery1 = Item(pmFavorites, "RunQuery1", "FV_MENU_RUN");
  ToSearchBar1 = Item(pmFavorites, "ToSearchBar1", "FV_MENU_Q2SB");
  pmFavorites->addSeparator()->setObjectName("N1");
  AddCurrentSearchQuery1 = Item(pmFavorites, "AddCurrentSearchQuery1", "FV_MENU_ADD_CURRENT");
  pmFavorites->addSeparator()->setObjectName("N2");
  Cut1 = Item(pmFavorites, "Cut1", "MENU_CUT", QKeySequence(Qt::CTRL | Qt::Key_X));
  Copy1 = Item(pmFavorites, "Copy1", "MENU_COPY", QKeySequence(Qt::CTRL | Qt::Key_C));
  Paste1 = Item(pmFavorites, "Paste1", "MENU_PASTE", QKeySequence(Qt::CTRL | Qt::Key_V));
  Delete1 = Item(pmFavorites, "Delete1", "MENU_DELETE", QKeySequence(Qt::Key_Delete));
  pmFavorites->addSeparator()->setObjectName("N3");
  NewSearch1 = Item(pmFavorites, "NewSearch1", "FV_MENU_NEW_SEARCH", QKeySequence(Qt::Key_Insert));
  NewFolder1 = Item(pmFavorites, "NewFolder1", "FV_MENU_NEW_FOLDER", QKeySequence(Qt::CTRL | Qt::Key_Insert));
  pmFavorites->addSeparator()->setObjectName("N4");
  Properties1 = Item(pmFavorites, "Properties1", "FV_MENU_PROPERTIES");
  // The keys act only on the tree: it takes them before any shortcut of the
  // window (the browser's Ctrl+V opens this panel).
  tvFavorites->installEventFilter(this);
}

// RunFavorite mode 1 runs the search and mode 2 fills the search bar. AddCurrentSearchQuery1 and
// NewSearch1 both go to tbAddFavoriteClick.
void TFrameFavorites::ConnectHandlers() {
  connect(RunQuery1, &QAction::triggered, this, [this] { RunFavorite(SelectedPath(), 1); });
  connect(ToSearchBar1, &QAction::triggered, this, [this] { RunFavorite(SelectedPath(), 2); });
  connect(AddCurrentSearchQuery1, &QAction::triggered, this, [this] { tbAddFavoriteClick(); });
  connect(NewSearch1, &QAction::triggered, this, [this] { tbAddFavoriteClick(); });
  connect(Cut1, &QAction::triggered, this, [this] { Cut1Click(); });
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(Paste1, &QAction::triggered, this, [this] { Paste1Click(); });
  connect(Delete1, &QAction::triggered, this, [this] { Delete1Click(); });
  connect(NewFolder1, &QAction::triggered, this, [this] { tbNewFolderClick(); });
  connect(Properties1, &QAction::triggered, this, [this] {
    if (Selection() == QXFavoriteSelection::kFavorite) EditFavorite(SelectedPath());
  });
  connect(pmFavorites, &QMenu::aboutToShow, this, [this] { pmFavoritesPopup(); });
  connect(tbAddFavorite, &QToolButton::clicked, this, [this] { tbAddFavoriteClick(); });
  connect(tbNewFolder, &QToolButton::clicked, this, [this] { tbNewFolderClick(); });
  connect(tbMenu, &QToolButton::clicked, this, [this] {
    // The menu opens at the button's bottom-right corner.
    pmFavorites->popup(tbMenu->mapToGlobal(QPoint(tbMenu->width(), tbMenu->height())));
  });
  connect(tvFavorites, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // A right-click on an item makes it current first, so the menu states and the handlers act on
    // that item. A click on empty space keeps the old selection.
    if (QTreeWidgetItem* item = tvFavorites->itemAt(p)) tvFavorites->setCurrentItem(item);
    pmFavorites->popup(tvFavorites->viewport()->mapToGlobal(p));
  });
  connect(tvFavorites, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!IsFolder(item)) RunFavorite(PathOf(item), 1);
  });
  // The rename runs after the edit has ended: it reads the tree again,
  // which must not happen below the item's own change.
  connect(tvFavorites, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
    // filling_ is set during FillTree, so the setText calls on freshly built items are not taken
    // for user renames.
    if (filling_ || !item) return;
    const std::string path = PathOf(item);
    const bool folder = IsFolder(item);
    const bool root = !item->parent();
    const std::string name = FromQString(item->text(0));
    // Everything RenameEntry needs is copied now, because the FillTree it calls deletes this item.
    QMetaObject::invokeMethod(
        this, [this, path, folder, root, name] { RenameEntry(path, folder, root, name); }, Qt::QueuedConnection);
  });
  // Menu states also for the keys, which act without the menu.
  connect(tvFavorites, &QTreeWidget::currentItemChanged, this, [this] { pmFavoritesPopup(); });
}

TFrameFavorites::~TFrameFavorites() = default;

// Works in two steps. Accepting ShortcutOverride makes Qt deliver the key to the tree as a
// KeyPress instead of firing a window shortcut. On that KeyPress the states are refreshed and an
// enabled action runs. Both events are swallowed even when the action is disabled: Ctrl+V with an
// empty clipboard does nothing and never reaches the browser. Keys of no listed action, such as
// F2, pass on.
bool TFrameFavorites::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tvFavorites || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
    return QFrame::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const QKeySequence pressed(k->keyCombination());
  for (QAction* a : {Cut1, Copy1, Paste1, Delete1, NewSearch1, NewFolder1}) {
    if (a->shortcut() != pressed) continue;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
    } else {
      pmFavoritesPopup();
      if (a->isEnabled()) a->trigger();
    }
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

// Only WM_BROWSER_SEARCH sets the partner, and it does so even when params is null. RunFavorite
// sends its messages to that partner.
void TFrameFavorites::BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  if (message == WM_BROWSER_SEARCH) {
    partner_ = wparam;
    if (!params) return;
    // The tree is built only while it has no items, so later searches keep the current tree, its
    // expansion and its selection.
    if (tvFavorites->topLevelItemCount() == 0) {
      FillTree();
      SelectPath(std::string());
      tvFavorites->setFocus();
    }
    // The query and zone are kept so tbAddFavoriteClick can save the current search.
    params_.Query = params->Query;
    params_.Zone = params->Zone;
  } else if (message == WM_BROWSER_PAGE) {
    if (wparam.Code() == kPageShow) {
      FillTree();
      if (isVisible()) tvFavorites->setFocus();
    } else if (wparam.Code() == kPageZones && params) {
      ZoneList = params->Zone;
    } else if (wparam.Code() == kPageQuery && params) {
      params_.Query = params->Query;
      params_.Zone = params->Zone;
    }
  }
}

// Recurses into each folder, so the whole subtree is built at once. Items are appended in List
// order, which puts folders first.
void TFrameFavorites::FillFolder(QTreeWidgetItem* node, const std::string& folder) {
  for (const QXFavoriteEntry& e : store_.List(folder)) {
    auto* item = new QTreeWidgetItem(node);
    item->setText(0, ToQString(e.Caption));
    item->setData(0, kPathRole, QByteArray::fromStdString(e.Path));
    item->setData(0, kFolderRole, e.Folder);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(0, style()->standardIcon(e.Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    // The cut mark is set by exact path equality with the store's cut file.
    if (!e.Folder && e.Path == store_.CutFile()) {
      // A cut favorite stays in place until it is pasted.
      item->setForeground(0, QBrush(Qt::gray));
      QFont f = item->font(0);
      f.setItalic(true);
      item->setFont(0, f);
    }
    if (e.Folder) FillFolder(item, e.Path);
  }
}

// Items are destroyed by clear, so the expanded folders and the selection are recorded first by
// path and reapplied to the new items by path.
void TFrameFavorites::FillTree() {
  std::set<std::string> expanded;
  const std::string selected = SelectedPath();
  for (QTreeWidgetItemIterator it(tvFavorites); *it; ++it)
    if ((*it)->isExpanded()) expanded.insert(PathOf(*it));
  filling_ = true;
  tvFavorites->clear();
  auto* root = new QTreeWidgetItem(tvFavorites);
  root->setText(0, QLookupText("FV_TreeRoot"));
  root->setData(0, kPathRole, QByteArray::fromStdString(store_.Root()));
  root->setData(0, kFolderRole, true);
  root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
  FillFolder(root, store_.Root());
  for (QTreeWidgetItemIterator it(tvFavorites); *it; ++it)
    if (expanded.count(PathOf(*it))) (*it)->setExpanded(true);
  root->setExpanded(true);
  filling_ = false;
  // If the selected entry is gone (deleted, or renamed on disk) the root is selected. If nothing
  // was selected, nothing is selected afterwards.
  if (!selected.empty() && !SelectPath(selected)) SelectPath(std::string());
  pmFavoritesPopup();
}

// Walks every item in tree order and returns the first match. An empty path looks for the root.
QTreeWidgetItem* TFrameFavorites::ItemOf(const std::string& path) const {
  const std::string want = path.empty() ? store_.Root() : path;
  for (QTreeWidgetItemIterator it(tvFavorites); *it; ++it)
    if (PathOf(*it) == want) return *it;
  return nullptr;
}

bool TFrameFavorites::SelectPath(const std::string& path) {
  QTreeWidgetItem* item = ItemOf(path);
  if (!item) return false;
  // Expands every ancestor so the selected item is visible.
  for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
  tvFavorites->setCurrentItem(item);
  return true;
}

std::string TFrameFavorites::SelectedPath() const { return PathOf(tvFavorites->currentItem()); }

QXFavoriteSelection TFrameFavorites::Selection() const {
  const QTreeWidgetItem* item = tvFavorites->currentItem();
  if (!item) return QXFavoriteSelection::kNone;
  // A top-level item is the root, the only one FillTree creates.
  if (!item->parent()) return QXFavoriteSelection::kRoot;
  return IsFolder(item) ? QXFavoriteSelection::kFolder : QXFavoriteSelection::kFavorite;
}

// Example: a favorite selected in folder F gives F. With no selection the root is used.
std::string TFrameFavorites::SelectedFolder() const {
  const QTreeWidgetItem* item = tvFavorites->currentItem();
  if (!item) return store_.Root();
  if (IsFolder(item)) return PathOf(item);
  return PathOf(item->parent());
}

// The name is cut to its first 50 bytes. The store sanitizes it, makes it unique in the folder and
// uses the FV_NewFavorite caption when the result is empty.
std::string TFrameFavorites::AddFavorite(const std::string& name, const std::string& query,
                                         const std::string& zone) {
  QXFavorite values;
  values.Query = query;
  values.Zone = zone;
  const std::string file = store_.Add(SelectedFolder(), name.substr(0, 50), values, LookupText("FV_NewFavorite"));
  if (file.empty()) {
    ShowWarning(window(), LookupText("FV_NotSaved"));
    return {};
  }
  FillTree();
  SelectPath(file);
  return file;
}

void TFrameFavorites::tbAddFavoriteClick() {
  // The current query serves as both name and query.
  const std::string file = AddFavorite(params_.Query, params_.Query, params_.Zone);
  if (file.empty()) return;
  std::string edited = file;
  // When the properties dialog is cancelled, or the file is already gone, the new favorite is
  // deleted and the selection moves to its folder.
  if (!EditFavorite(edited)) {
    store_.DeleteFavorite(file);
    FillTree();
    SelectPath(plat::path::Parent(file));
  }
}

bool TFrameFavorites::AskDefault(QXFavorite& values) {
  // The dialog is created once, parented to the window, and reused for every later edit.
  if (!FFavorite) FFavorite = new TFFavorite(window());
  return FFavorite->Ask(values, ZoneList);
}

bool TFrameFavorites::EditFavorite(const std::string& file) {
  if (file.empty() || !plat::fileio::FileExists(file)) return false;
  std::string path = file;
  QXFavoriteStore::EditHooks hooks;
  // A set AskProperties replaces the dialog.
  hooks.ask = [this](QXFavorite& v) { return AskProperties ? AskProperties(v) : AskDefault(v); };
  hooks.confirm_overwrite = [this] { return ConfirmBox(window(), LookupText("MSG_OVERWRITE_FAVORITE")); };
  hooks.failed = [this] { ShowWarning(window(), LookupText("FV_NotSaved")); };
  // Edit keeps asking until the user accepts or cancels. It updates path to the new file when the
  // name changed, so the selection follows the renamed favorite.
  const bool accepted = store_.Edit(path, hooks);
  if (accepted) {
    FillTree();
    SelectPath(path);
  }
  return accepted;
}

// params_ is overwritten from the file before sending. A mode other than 1 or 2 changes params_
// but sends nothing.
void TFrameFavorites::RunFavorite(const std::string& file, int mode) {
  if (file.empty() || !plat::fileio::FileExists(file)) return;
  const QXFavorite values = QXFavoriteStore::Read(file);
  params_.Query = values.Query;
  params_.Zone = values.Zone;
  QXBrowserReceiver* partner = partner_.Window();
  if (mode == 1) SendBrowserMessage(partner, WM_BROWSER_SEARCH, this, &params_);
  else if (mode == 2) SendBrowserMessage(partner, WM_BROWSER_PAGE, kPageQuery, &params_);
}

void TFrameFavorites::tbNewFolderClick() {
  // The folder is created in the selected folder with a unique name. It is then selected and
  // opened for in-place editing, and committing the editor renames it through itemChanged.
  const std::string path = store_.AddFolder(SelectedFolder(), LookupText("FV_NewFolder"));
  if (path.empty()) {
    ShowWarning(window(), LookupText("FV_NotSaved"));
    return;
  }
  FillTree();
  SelectPath(path);
  PumpWindowMessages();
  if (QTreeWidgetItem* item = ItemOf(path)) tvFavorites->editItem(item, 0);
  PumpWindowMessages();
}

void TFrameFavorites::RenameEntry(const std::string& path, bool folder, bool root, const std::string& name) {
  // The root cannot be renamed: the rebuild puts the FV_TreeRoot caption back.
  if (root) {
    FillTree();
    return;
  }
  std::string renamed;
  // The store sets renamed to the old path before trying, so after a refusal the old entry is
  // selected again.
  QXFavoriteStore::Result r = folder ? store_.RenameFolder(path, name, renamed) : store_.RenameFavorite(path, name, renamed);
  // The tree shows what is on disk again (the old caption after a refusal).
  FillTree();
  SelectPath(renamed);
  switch (r) {
    case QXFavoriteStore::Result::kDone:
      break;
    case QXFavoriteStore::Result::kExists:
      ShowWarning(window(), folder ? std::string("Folder with same name already exist !") : LookupText("MSG_QUERY_EXISTS"));
      break;
    case QXFavoriteStore::Result::kBadName:
      ShowWarning(window(), LookupText("FV_BadName"));
      break;
    case QXFavoriteStore::Result::kFailed:
      ShowWarning(window(), LookupText("FV_NotSaved"));
      break;
  }
}

void TFrameFavorites::Delete1Click() {
  const QXFavoriteSelection s = Selection();
  const std::string path = SelectedPath();
  // A favorite is deleted without asking. A folder needs confirmation because its whole contents
  // go with it. The root and an empty selection do nothing.
  if (s == QXFavoriteSelection::kFavorite) {
    store_.DeleteFavorite(path);
  } else if (s == QXFavoriteSelection::kFolder) {
    if (!ConfirmBox(window(), LookupText("MSG_DELETE_FAVORITE"))) return;
    store_.DeleteFolder(path);
  } else {
    return;
  }
  // The parent is taken before the rebuild, so the selection moves to the deleted entry's folder.
  const std::string parent = plat::path::Parent(path);
  FillTree();
  SelectPath(parent);
}

void TFrameFavorites::Copy1Click() {
  if (Selection() != QXFavoriteSelection::kFavorite) return;
  store_.Copy(SelectedPath());
  // Copy clears any cut mark, and the rebuild removes the grey display.
  FillTree();
}

void TFrameFavorites::Cut1Click() {
  if (Selection() != QXFavoriteSelection::kFavorite) return;
  store_.Cut(SelectedPath());
  FillTree();
}

void TFrameFavorites::Paste1Click() {
  if (!store_.ClipboardFull()) return;
  // The paste goes into the selected folder. An empty result, such as a cut pasted into its own
  // folder, still rebuilds so the cut mark disappears.
  const std::string file = store_.Paste(SelectedFolder());
  FillTree();
  if (!file.empty()) SelectPath(file);
}

void TFrameFavorites::pmFavoritesPopup() {
  // AddCurrentSearchQuery1, NewSearch1 and NewFolder1 are never changed here and stay enabled.
  // Paste follows the clipboard whatever is selected.
  const QXFavoriteMenuStates s = FavoriteMenuStates(Selection(), store_.ClipboardFull());
  RunQuery1->setEnabled(s.Run);
  ToSearchBar1->setEnabled(s.ToSearchBar);
  Properties1->setEnabled(s.Properties);
  Cut1->setEnabled(s.Cut);
  Copy1->setEnabled(s.Copy);
  Paste1->setEnabled(s.Paste);
  Delete1->setEnabled(s.Delete);
}

void TFrameFavorites::ApplyEditFont(const QFont& font) { tvFavorites->setFont(font); }

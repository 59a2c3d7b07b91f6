// TFrameFavorites: the favorite searches as a tree (folders, then favorites)
// in one of the browser's side panels, and inside the add-favorite dialog.
// It runs a favorite, puts its query into the browser's search bar, and
// adds, edits, renames, cuts, copies, pastes and deletes favorites and
// folders; every change goes to disk first (QXFavoriteStore) and the tree
// is read again from there.
#pragma once

#include <QFrame>
#include <functional>
#include <string>

#include "browser/Favoritestore.h"
#include "winbase/Browsermsg.h"

class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TPanelHead;

class TFrameFavorites : public QFrame, public QXBrowserReceiver {
  Q_OBJECT

 public:
  // root: the Favorites folder.
  explicit TFrameFavorites(QWidget* parent = nullptr, const std::string& root = QXFavoriteStore::DefaultRoot());
  ~TFrameFavorites() override;

  // WM_BROWSER_SEARCH: the sender becomes the partner, the tree is built on
  // first use, the query and zone taken. WM_BROWSER_PAGE 2: the tree read
  // again; 3: the zone list; 4: the query and zone.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;

  // The tree read again from disk; expanded folders, the selection and the
  // cut mark stay. The root expanded when nothing was.
  void FillTree();
  // The folder new entries go to: the selected folder, or the selected
  // favorite's folder, or the root.
  std::string SelectedFolder() const;
  // The selected entry's path (empty: none) and kind.
  std::string SelectedPath() const;
  QXFavoriteSelection Selection() const;
  // Selects the entry of path (the root for an empty path); false when the
  // tree has none.
  bool SelectPath(const std::string& path);
  QTreeWidgetItem* ItemOf(const std::string& path) const;

  // Adds a favorite in the selected folder; answers its file (empty: failed).
  std::string AddFavorite(const std::string& name, const std::string& query, const std::string& zone);
  // Add the current search: a new favorite, then its properties; Cancel
  // there deletes it again.
  void tbAddFavoriteClick();
  // The properties of the selected favorite; true when accepted.
  bool EditFavorite(const std::string& file);
  // mode 1: run the favorite's search in the partner; 2: its query into the
  // partner's search bar. A path that is no file does nothing.
  void RunFavorite(const std::string& file, int mode);
  void tbNewFolderClick();
  // A caption the user edited (the entry at path, a folder or not, the root
  // or not): renames it on disk, or puts the old caption back with the
  // reason. Runs from the event loop after the edit.
  void RenameEntry(const std::string& path, bool folder, bool root, const std::string& name);
  void Delete1Click();
  void Copy1Click();
  void Cut1Click();
  void Paste1Click();
  // The menu's item states for the selection.
  void pmFavoritesPopup();

  QXFavoriteStore& Store() { return store_; }
  stBROWSERPARAMS& Params() { return params_; }
  QXBrowserReceiver* Partner() const { return partner_.Window(); }
  // Zone names, one per line, for the properties dialog.
  std::string ZoneList;
  // Shows the properties; default: FFavorite (made on first use).
  std::function<bool(QXFavorite&)> AskProperties;
  void ApplyEditFont(const QFont& font);
  // The tree and the menu's commands the tests use.
  QTreeWidget* Tree() const { return tvFavorites; }
  QAction* DeleteAction() const { return Delete1; }
  QAction* RunQueryAction() const { return RunQuery1; }
  QAction* ToSearchBarAction() const { return ToSearchBar1; }

  // Item data roles: the entry's path (OS bytes) and whether it is a folder.
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kFolderRole = Qt::UserRole + 2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The builders, in the order the constructor calls them: the head with
  // its buttons, the tree, the menu, the handlers.
  QWidget* BuildHead();
  QWidget* BuildTree();
  void BuildMenu();
  void ConnectHandlers();
  void FillFolder(QTreeWidgetItem* node, const std::string& folder);
  bool AskDefault(QXFavorite& values);

  QXFavoriteStore store_;
  stBROWSERPARAMS params_;
  QXBrowserWParam partner_;
  bool filling_ = false;

  TPanelHead* Panel1;
  QToolButton *tbAddFavorite, *tbNewFolder, *tbMenu;
  QWidget* sbTree;
  QTreeWidget* tvFavorites;
  QMenu* pmFavorites;
  QAction *RunQuery1, *ToSearchBar1, *AddCurrentSearchQuery1, *Cut1, *Copy1, *Paste1, *Delete1, *NewSearch1,
      *NewFolder1, *Properties1;
};

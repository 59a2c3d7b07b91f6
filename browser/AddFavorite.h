// TFAddFavorite: adds the browser's current search to the favorites (not
// modal), with a favorites tree of its own to pick the folder.
#pragma once

#include <QDialog>
#include <string>

#include "browser/Favoritestore.h"
#include "winbase/Browsermsg.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TFrameFavorites;

class TFAddFavorite : public QDialog, public QXBrowserReceiver {
  Q_OBJECT

 public:
  // root: the Favorites folder of the embedded tree.
  explicit TFAddFavorite(QWidget* parent = nullptr, const std::string& root = QXFavoriteStore::DefaultRoot());

  // WM_BROWSER_SEARCH: shown (not modal) for the sender's query and zone;
  // WM_BROWSER_PAGE 3: the zone list.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;
  // Adds the favorite in the folder chosen in the tree, has the browser's
  // favorites panel read its tree again, closes.
  void bbOkClick();

  // Where the browser's favorites panel is (told to read its tree again).
  QXBrowserReceiver* FavoritesPanel = nullptr;
  std::string ZoneList;
  const stBROWSERPARAMS& Params() const { return params_; }
  QLineEdit* NameEdit() const { return edName; }
  // The embedded favorites tree (null until the dialog first shows).
  TFrameFavorites* FavoritesFrame() const { return Favorites; }

 private:
  std::string root_;
  stBROWSERPARAMS params_;
  QXBrowserWParam sender_;

  QLabel* Image1;
  QLabel *lbText, *lbName, *lbCreateIn;
  QLineEdit* edName;
  QWidget* sbFavorites;
  TFrameFavorites* Favorites = nullptr;  // made on first use
  QPushButton *bbOk, *bbCancel;
};

// The add-favorite dialog while it exists.
extern TFAddFavorite* FAddFavorite;

/*
 * Builds the browser's three side panels and wires them to the browser and the add-favorite
 * dialog. A private event filter, owned by the browser, applies the "EditFont" to the panels and
 * dialogs each time the browser is shown. AddToFavorites gathers the current search and sends it
 * to the dialog as a browser search message.
 */
#include "browser/Browserpanels.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "browser/AddFavorite.h"
#include "browser/Advsearch.h"
#include "browser/Browser4.h"
#include "browser/Browserfonts.h"
#include "browser/Favorite.h"
#include "browser/Favorites.h"
#include "browser/Temppanel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

// Gives the panels and dialogs the edit font whenever the browser shows.
class EditFontOnShow : public QObject {
 public:
  // Parenting the filter to the browser ties its life to the browser; panels_ holds the same panel
  // pointers the caller receives.
  EditFontOnShow(TFBrowser* browser, QXBrowserPanels panels) : QObject(browser), panels_(panels) {
    browser->installEventFilter(this);
  }
  void Apply() {
    const QFont font = BrowserItemFont("EditFont").Font;
    panels_.AdvSearch->ApplyEditFont(font);
    panels_.Favorites->ApplyEditFont(font);
    // The dialogs are globals that may not exist, so each is checked before use.
    if (FAddFavorite) FAddFavorite->NameEdit()->setFont(font);
    if (FFavorite) FFavorite->ApplyEditFont(font);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == parent()) Apply();
    // Returning false lets the Show event reach the browser as usual.
    return false;
  }

 private:
  QXBrowserPanels panels_;
};

}  // namespace

QXBrowserPanels ConnectBrowserPanels(TFBrowser* browser) {
  QXBrowserPanels p;
  p.AdvSearch = new TFrameAdvSearch(browser);
  p.Favorites = new TFrameFavorites(browser);
  p.TempPanel = new TFrameTempPanel(browser);
  browser->SetSidePanel(TFBrowser::kAdvancedPanel, p.AdvSearch, p.AdvSearch,
                        [] { return LookupText("AS_lbCaption"); });
  browser->SetSidePanel(TFBrowser::kFavoritesPanel, p.Favorites, p.Favorites,
                        [] { return LookupText("FV_Caption"); });
  browser->SetSidePanel(TFBrowser::kTempPanel, p.TempPanel, p.TempPanel, [] { return LookupText("SD_Caption"); });
  if (FAddFavorite) {
    browser->AddFavoriteReceiver = FAddFavorite;
    FAddFavorite->FavoritesPanel = p.Favorites;
    // The dialog may go first at the end of the program.
    QObject::connect(FAddFavorite, &QObject::destroyed, browser, [browser] {
      browser->AddFavoriteReceiver = nullptr;
    });
  }
  auto* fonts = new EditFontOnShow(browser, p);
  // Applied once here as well, so the fonts are set before the first Show arrives.
  fonts->Apply();
  QObject::connect(browser->AddToFavoritesAction(), &QAction::triggered, browser,
                   [browser] { AddToFavorites(browser); });
  browser->AddToFavoritesAction()->setEnabled(true);
  return p;
}

void AddToFavorites(TFBrowser* browser) {
  if (!FAddFavorite || !browser) return;
  // The search on show, else what the search bar holds.
  stBROWSERPARAMS record;
  CopyBrowserInfo(record, browser->Record());
  // Each empty field of the shown search is filled from the search bar on its own, so a non-empty
  // field is kept.
  if (record.Query.empty()) record.Query = QueryFromQString(browser->QueryBox()->currentText());
  if (record.Zone.empty()) record.Zone = FromQString(browser->ZoneBox()->currentText());
  SendBrowserMessage(FAddFavorite, WM_BROWSER_SEARCH, browser, &record);
}

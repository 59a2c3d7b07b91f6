/*
 * A non-modal dialog that saves the browser's current search as a favorite, in a folder the user
 * picks in a favorites tree of its own. The constructor places every widget at fixed coordinates.
 * BrowserMessage keeps the zone list from page messages. On a search message it shows the dialog,
 * copies the query and zone, builds the tree the first time, and proposes a name taken from the
 * query. bbOkClick adds the favorite through that tree, sends FavoritesPanel a kPageShow message
 * and closes, so it does something only after a search message has arrived.
 */
#include "browser/AddFavorite.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "browser/Favorites.h"
#include "browser/Panelhead.h"
#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

// Starts null, and nothing in this file assigns it.
TFAddFavorite* FAddFavorite = nullptr;

TFAddFavorite::TFAddFavorite(QWidget* parent, const std::string& root) : QDialog(parent), root_(root) {
  setObjectName("FAddFavorite");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setModal(false);
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("AFV_Caption"));
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(style()->standardIcon(QStyle::SP_DirLinkIcon).pixmap(32, 32));
  Image1->setGeometry(8, 8, 32, 32);
  lbText = new QLabel(QLookupText("AFV_lbText"), this);
  lbText->setObjectName("lbText");
  lbText->setWordWrap(true);
  lbText->setGeometry(48, 8, 291, 44);
  lbText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbName = new QLabel(QLookupText("AFV_lbName"), this);
  lbName->setObjectName("lbName");
  lbName->move(8, 59);
  lbName->adjustSize();
  lbCreateIn = new QLabel(QLookupText("AFV_lbCreateIn"), this);
  lbCreateIn->setObjectName("lbCreateIn");
  lbCreateIn->move(8, 88);
  lbCreateIn->adjustSize();
  // The edits start right of the wider label plus a 14 px gap, and never left of 64. With label
  // widths 40 and 70 this gives max(64, 54, 84) = 84, so the name edit spans 84 to 337 and is 253
  // px wide.
  const int left = std::max({64, lbName->width() + 14, lbCreateIn->width() + 14});
  const int right = 337;
  edName = new QLineEdit(this);
  edName->setObjectName("edName");
  edName->setGeometry(left, 56, right - left, 21);
  sbFavorites = new QWidget(this);
  sbFavorites->setObjectName("sbFavorites");
  sbFavorites->setGeometry(left, 88, right - left, 169);
  auto* box = new QVBoxLayout(sbFavorites);
  box->setContentsMargins(2, 2, 2, 2);
  bbOk = new QPushButton(QLookupText("AFV_OK"), this);
  bbOk->setObjectName("bbOk");
  bbOk->setGeometry(168, 264, 83, 25);
  bbOk->setDefault(true);
  bbCancel = new QPushButton(QLookupText("AFV_CANCEL"), this);
  bbCancel->setObjectName("bbCancel");
  bbCancel->setGeometry(256, 264, 83, 25);
  setFixedSize(347, 292);
  connect(bbOk, &QPushButton::clicked, this, [this] { bbOkClick(); });
  // Cancel only closes the dialog; nothing is stored.
  connect(bbCancel, &QPushButton::clicked, this, [this] { close(); });
}

void TFAddFavorite::BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  if (message == WM_BROWSER_PAGE) {
    // Other page codes are ignored. The kept list goes to the tree on each later search message.
    if (wparam.Code() == kPageZones && params) ZoneList = params->Zone;
    return;
  }
  // A search message without params leaves the dialog untouched.
  if (message != WM_BROWSER_SEARCH || !params) return;
  show();
  raise();
  activateWindow();
  sender_ = wparam;
  params_.Query = params->Query;
  params_.Zone = params->Zone;
  // The tree is made once, under root_. Only this first time is the search message forwarded to
  // it, with params_ already holding the query and zone; later messages only refresh its ZoneList
  // and Params.
  if (!Favorites) {
    Favorites = new TFrameFavorites(sbFavorites, root_);
    sbFavorites->layout()->addWidget(Favorites);
    Favorites->show();
    SendBrowserMessage(Favorites, WM_BROWSER_SEARCH, this, &params_);
  }
  // substr counts bytes: a query shorter than 50 bytes is taken whole, a longer one is cut to its
  // first 50 bytes.
  edName->setText(ToQString(SanitizeFavoriteName(params_.Query.substr(0, 50))));
  Favorites->ZoneList = ZoneList;
  Favorites->Params().Query = params_.Query;
  Favorites->Params().Zone = params_.Zone;
  // Selecting all lets typing replace the proposed name at once.
  edName->setFocus();
  edName->selectAll();
}

void TFAddFavorite::bbOkClick() {
  // With no tree yet (no search message so far), OK only closes the dialog.
  if (Favorites) {
    Favorites->AddFavorite(FromQString(edName->text()), params_.Query, params_.Zone);
    SendBrowserMessage(FavoritesPanel, WM_BROWSER_PAGE, kPageShow, &params_);
  }
  close();
}

// The commands of the results window: what its menus, tool buttons and
// search bar do. A menu item or button that no command here is bound to
// stays disabled; a command added here enables its item.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "browser/Browser4.h"
#include "browser/Browserflags.h"
#include "browser/ListControl.h"
#include "shell/Qttext.h"
#include "shell/Qxuinterface.h"

void TFBrowser::ConnectCommands() {
  connect(sbSearch, &QToolButton::clicked, this, [this] { sbSearchClick(); });
  connect(bbFindHelper, &QPushButton::clicked, this, [this] { sbSearchClick(); });
  connect(cbQuery->lineEdit(), &QLineEdit::returnPressed, this, [this] { sbSearchClick(); });

  for (QToolButton* b : {tbPrev, tbNext, tbFirst, tbLast})
    connect(b, &QToolButton::clicked, this, [this, b] { tbPrevClick(b->objectName()); });
  const std::pair<QAction*, const char*> moves[] = {
      {PrevPage1, "tbPrev"}, {NextPage1, "tbNext"}, {FirstPage1, "tbFirst"}, {LastPage1, "tbLast"}};
  for (const auto& [item, button] : moves) {
    const QString name = button;
    connect(item, &QAction::triggered, this, [this, name] { tbPrevClick(name); });
  }

  // Stop works at the press of the button already.
  connect(tbStop, &QToolButton::pressed, this, [this] { tbStopClick(); });
  connect(tbStop, &QToolButton::clicked, this, [this] { tbStopClick(); });
  connect(Stop1, &QAction::triggered, this, [this] { tbStopClick(); });
  connect(Close1, &QAction::triggered, this, [this] { close(); });

  connect(tbCloseLeft, &QToolButton::clicked, this, [this] { CloseSidePanel(); });
  const std::pair<QToolButton*, SidePanel> panels[] = {
      {tbAdvSearch, kAdvancedPanel}, {tbFavorites, kFavoritesPanel}, {tbTempPanel, kTempPanel}};
  for (const auto& [button, which] : panels) {
    const SidePanel panel = which;
    QToolButton* b = button;
    connect(b, &QToolButton::clicked, this, [this, b, panel] {
      if (b->isChecked()) OpenSidePanel(panel);
      else CloseSidePanel();
    });
  }

  // Not bound yet: report, favorites, options, help and the view switches.
  for (QAction* a : {SaveAs1, Toolbar1, Searchbar1, Statusbar1, Report1, Advancedsearch1, Favorites2, TemporyPanel1,
                     Options2, Addtofavorites1, Showfavorites1, Help2, FeedBack1, TakeaTour1, Homepage1, About1})
    a->setEnabled(false);
}

void TFBrowser::sbSearchClick() {
  const std::string query = FromQString(cbQuery->currentText());
  if (query.empty()) return;
  sbSearch->setEnabled(false);
  if (UInterface) {
    UInterface->AddToHistory(query);
    QXStrings history;
    UInterface->FillHistory(history);
    cbQuery->clear();
    for (const std::string& h : history) cbQuery->addItem(ToQString(h));
    cbQuery->setCurrentIndex(-1);
    cbQuery->setEditText(ToQString(query));
  }
  stBROWSERPARAMS local;
  local.Query = query;
  local.Zone = FromQString(cbZone->currentText());
  SendBrowserMessage(this, WM_BROWSER_SEARCH, this, &local);
  // The search ran (or was refused) before the send returned.
  sbSearch->setEnabled(true);
}

void TFBrowser::tbPrevClick(const QString& name) {
  if (name == "tbPrev") own_.Page -= 1;
  else if (name == "tbNext") own_.Page += 1;
  else if (name == "tbFirst") own_.Page = 0;
  else if (name == "tbLast") own_.Page = own_.PageCount - 1;
  else return;
  SendBrowserMessage(ListControl, WM_BROWSER_PAGE, kPageShow, &own_);
}

void TFBrowser::tbStopClick() { BrowserStop = true; }

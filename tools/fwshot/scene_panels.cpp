// Scenes of the browser's side panels and the favorite dialogs: the
// favorites tree, the add-favorite and favorite dialogs, the advanced search
// with both groups open, and the browser with the selected-documents panel
// holding two results.
#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QTreeWidget>

#include "browser/AddFavorite.h"
#include "browser/Advsearch.h"
#include "browser/Browser4.h"
#include "browser/Browserpanels.h"
#include "browser/Docframe.h"
#include "browser/Favorite.h"
#include "browser/Favorites.h"
#include "browser/Temppanel.h"
#include "core/Qxdatabase.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "shell/Qxuinterface.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qttext.h"

namespace {

// Favorites on disk: two folders, one with two searches, and two searches
// at the top.
std::string MakeFavorites(FwShotEnv& env) {
  // The favorites are written to a fresh folder under the scene's environment, and its path is
  // returned so callers can find the tree's root item.
  const std::string root = env.Path("favorites");
  QXFavoriteStore store(root);
  // AddFolder returns the new folder's path, which is the parent of the next two searches; the
  // Mail folder's path is not kept, so that folder stays empty.
  const std::string reports = store.AddFolder(root, env.Sample("Reports", "Отчёты"));
  store.AddFolder(root, env.Sample("Mail", "Почта"));
  // One QXFavorite is reused for all four entries, so every favorite keeps the zone set here and
  // only its query is changed before each Add.
  QXFavorite f;
  f.Zone = env.Sample("Documents", "Документы");
  f.Query = env.Sample("budget AND DATE:2024", "бюджет AND DATE:2024");
  store.Add(reports, env.Sample("Budget 2024", "Бюджет 2024"), f, "x");
  f.Query = env.Sample("\"annual report\"", "\"годовой отчёт\"");
  store.Add(reports, env.Sample("Annual report", "Годовой отчёт"), f, "x");
  f.Query = env.Sample("travel plan", "план поездок");
  store.Add(root, env.Sample("Travel plan", "План поездок"), f, "x");
  f.Query = env.Sample("FROM:smith", "FROM:smith");
  store.Add(root, env.Sample("Letters from Smith", "Письма от Смита"), f, "x");
  return root;
}

// The folder that holds searches (its place depends on the language's order).
QTreeWidgetItem* FolderWithSearches(QTreeWidgetItem* root) {
  // Reports is the only folder with more than one child: it has two searches, Mail is empty and
  // the top-level searches have none. So the folder is found wherever the sorting puts it, and a
  // null root skips the loop.
  for (int i = 0; root && i < root->childCount(); ++i)
    if (root->child(i)->childCount() > 1) return root->child(i);
  // Both callers leave the tree as it is when no such folder is found.
  return nullptr;
}

// The frame is sized, given a search for "budget" through the browser message, and only then is
// its tree opened and a favorite picked.
QWidget* FavoritesScene(FwShotEnv& env) {
  const std::string root = MakeFavorites(env);
  auto* frame = new TFrameFavorites(nullptr, root);
  frame->resize(240, 360);
  stBROWSERPARAMS params;
  params.Query = "budget";
  SendBrowserMessage(frame, WM_BROWSER_SEARCH, kSearchRun, &params);
  QTreeWidgetItem* reports = FolderWithSearches(frame->ItemOf(root));
  if (reports) {
    reports->setExpanded(true);
    // The folder is known to hold two searches, so child(1) exists and the second one is made
    // current.
    frame->Tree()->setCurrentItem(reports->child(1));
  }
  return frame;
}

QWidget* AddFavoriteScene(FwShotEnv& env) {
  const std::string root = MakeFavorites(env);
  auto* dialog = new TFAddFavorite(nullptr, root);
  stBROWSERPARAMS params;
  params.Query = env.Sample("\"annual report\" AND NAME:budget*", "\"годовой отчёт\" AND NAME:бюджет*");
  params.Zone = env.Sample("Documents", "Документы");
  // The dialog receives the query and the zone through the same search message the browser sends
  // to its panels.
  SendBrowserMessage(dialog, WM_BROWSER_SEARCH, kSearchRun, &params);
  if (QTreeWidgetItem* reports = FolderWithSearches(dialog->FavoritesFrame()->ItemOf(root))) {
    reports->setExpanded(true);
    // Unlike the favorites scene, the folder itself is made current here, not one of its searches.
    dialog->FavoritesFrame()->Tree()->setCurrentItem(reports);
  }
  return dialog;
}

// This scene needs no store on disk; the dialog is filled straight from one favorite.
QWidget* FavoriteScene(FwShotEnv& env) {
  auto* dialog = new TFFavorite();
  QXFavorite f;
  f.Name = env.Sample("Budget 2024", "Бюджет 2024");
  f.Query = env.Sample("budget AND DATE:[2024.01.01-2024.12.31]", "бюджет AND DATE:[2024.01.01-2024.12.31]");
  f.Zone = env.Sample("Documents", "Документы");
  f.Desc = env.Sample("The costs of every department,\r\nwith the travel costs.",
                      "Расходы каждого отдела,\r\nвключая поездки.");
  // The second argument lists the zones one per line, each ending in CRLF, the same form the zones
  // message takes elsewhere in this file.
  dialog->Fill(f, env.Sample("Documents\r\nMail\r\nReports\r\n", "Документы\r\nПочта\r\nОтчёты\r\n"));
  return dialog;
}

QWidget* AdvSearchScene(FwShotEnv& env) {
  auto* frame = new TFrameAdvSearch();
  // Both callbacks get fixed answers: an e-mail source is always present, and every zone has no
  // flags.
  frame->EmailSourcePresent = [] { return true; };
  frame->ZoneFlags = [](const std::string&) { return 0; };
  frame->resize(240, 960);
  stBROWSERPARAMS zones;
  zones.Zone = env.Sample("Documents\r\nMail\r\n", "Документы\r\nПочта\r\n");
  // The zone list is sent as a page message before the search, and the search then names one of
  // those zones.
  SendBrowserMessage(frame, WM_BROWSER_PAGE, kPageZones, &zones);
  stBROWSERPARAMS params;
  params.Query = "budget";
  params.Zone = env.Sample("Documents", "Документы");
  SendBrowserMessage(frame, WM_BROWSER_SEARCH, kSearchRun, &params);
  // Each group is clicked only while it is closed, so both groups end up open whatever state they
  // started in.
  if (!frame->AdvOpen()) frame->gbAdvClick();
  if (!frame->EmailOpen()) frame->gbEmailClick();
  frame->QueryEdit()->setText(ToQString(env.Sample("annual report", "годовой отчёт")));
  frame->DateBox()->setChecked(true);
  frame->NameBox()->setChecked(true);
  frame->NameEdit()->setText("budget*.doc");
  frame->EmailBox(0)->setChecked(true);
  frame->EmailEdit(0)->setText("smith");
  return frame;
}

// Ends the facade when the scene's window goes.
class FacadeHolder : public QObject {
 public:
  FacadeHolder(QXUInterface* ui, QObject* parent) : QObject(parent), ui_(ui) {}
  // The global is cleared only while it still points at this facade, so a facade set later is left
  // in place; the facade itself is always deleted.
  ~FacadeHolder() override {
    if (UInterface == ui_) UInterface = nullptr;
    delete ui_;
  }

 private:
  QXUInterface* ui_;
};

// Each step returns false on failure and skips the rest. The steps are: create the base, include
// the folder, choose the .TXT source, save that choice into the zone's folder, and update the
// zone.
bool MakeZone(QXDataModule& dm, const std::string& zone, const std::string& folder, const std::string& zones) {
  if (!dm.CreateBase(zone, zones, "", "QXDataServer46", "Documents")) return false;
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", folder);
  if (!dm.SetZoneDescriptors(zone, include, exclude, "")) return false;
  // The selection is cleared first, so the .TXT source added below is the only one saved to the
  // zone.
  QXDataSources settings{std::string()};
  settings.Selection.Clear();
  const QXObject* text = settings.FindSourceForType(".TXT");
  // Without a source for .TXT files the sample documents cannot be read, so no zone is made.
  if (!text) return false;
  settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
  if (!settings.SaveSelectionToZone(dm.GetZoneInfo(zone)->Path)) return false;
  return dm.UpdateZone(zone);
}

QWidget* SelectedDocsScene(FwShotEnv& env) {
  auto* ui = new QXUInterface(nullptr, 1);
  UInterface = ui;
  const std::string zone = env.Sample("Reports", "Отчёты");
  const bool russian = plat::EqualNoCase(env.language, "Russian");
  // All three texts contain the word used as the query below.
  env.WriteFile("docs/budget-2024.txt", russian ? "Отчёт о бюджете за 2024 год.\n" : "Budget report for 2024.\n");
  env.WriteFile("docs/meeting-notes.txt", russian ? "Заметки с совещания: годовой отчёт в марте.\n"
                                                  : "Notes of the meeting: the yearly report is due in March.\n");
  env.WriteFile("docs/travel.txt", russian ? "План поездок; отчёт о поездке позже.\n"
                                           : "Travel plan; the trip report follows.\n");
  // On failure the global is cleared before the facade is deleted, and the scene yields no window.
  if (!ui->DataModule() || !MakeZone(*ui->DataModule(), zone, env.Path("docs"), env.Path("zones"))) {
    UInterface = nullptr;
    delete ui;
    return nullptr;
  }
  auto* browser = new TFBrowser();
  // The holder is a child of the browser, so the facade lives exactly as long as the browser
  // window.
  new FacadeHolder(ui, browser);
  const QXBrowserPanels panels = ConnectBrowserPanels(browser);
  browser->resize(1000, 560);
  stBROWSERPARAMS zones;
  zones.Zone = zone + "\r\n";
  SendBrowserMessage(browser, WM_BROWSER_PAGE, kPageZones, &zones);
  stBROWSERPARAMS search;
  search.Query = env.Sample("report", "отчёт");
  search.Zone = zone;
  SendBrowserMessage(browser, WM_BROWSER_SEARCH, kSearchRun, &search);
  // At most the first two result frames are added; one hit gives one entry, and no hits leave the
  // panel empty.
  for (size_t i = 0; i < browser->Frames().size() && i < 2; ++i) {
    const TQXDocFrame* f = browser->Frames()[i];
    panels.TempPanel->AddDocument(f->Zone(), f->DocumentId(), f->Relevance());
  }
  browser->show();
  // The side panel is opened only after the window is shown.
  browser->OpenSidePanel(TFBrowser::kTempPanel);
  return browser;
}

}  // namespace

FWSHOT_SCENE("favorites", "favorites panel: two folders, one open, a favorite selected", FavoritesScene);
FWSHOT_SCENE("addfavorite", "add-favorite dialog for a query, its tree with the folders", AddFavoriteScene);
FWSHOT_SCENE("favorite", "properties of one favorite with a two-line description", FavoriteScene);
FWSHOT_SCENE("advsearch", "advanced search with both groups open and some fields ticked", AdvSearchScene);
FWSHOT_SCENE("seldocs", "browser with the selected-documents panel holding two results", SelectedDocsScene);

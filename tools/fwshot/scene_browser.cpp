// Scenes of the results browser: the window after a search over a small
// zone of fixture texts, the second result in preview; the same with a side
// panel open; a search waiting for a zone being updated; the open-with
// chooser of a result.
#include <QLabel>
#include <QListWidget>
#include <QObject>
#include <QVBoxLayout>

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "browser/Advsearch.h"
#include "browser/Browser4.h"
#include "browser/Browserlayout.h"
#include "browser/Browserpanels.h"
#include "browser/Savedialog.h"
#include "browser/Desktopcalls.h"
#include "browser/Docframe.h"
#include "browser/Openwith.h"
#include "core/Qxdatabase.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "shell/Qxuinterface.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

// Ends the facade when the scene's window goes (after the window's own
// parts, which still use the engine while they go).
class FacadeHolder : public QObject {
 public:
  FacadeHolder(QXUInterface* ui, QObject* parent) : QObject(parent), ui_(ui) {}
  ~FacadeHolder() override {
    if (UInterface == ui_) UInterface = nullptr;
    delete ui_;
  }

 private:
  QXUInterface* ui_;
};

// A zone over the texts in folder, indexed; false when that fails.
bool MakeZone(QXDataModule& dm, const std::string& zone, const std::string& folder, const std::string& zones) {
  if (!dm.CreateBase(zone, zones, "", "QXDataServer46", "Documents")) return false;
  QXRecBlock include("DescInclude"), exclude("DescExclude");
  include.AddDefinition(0, 0, 0, "QXFiles", folder);
  if (!dm.SetZoneDescriptors(zone, include, exclude, "")) return false;
  QXDataSources settings{std::string()};
  settings.Selection.Clear();
  const QXObject* text = settings.FindSourceForType(".TXT");
  if (!text) return false;
  settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
  if (!settings.SaveSelectionToZone(dm.GetZoneInfo(zone)->Path)) return false;
  return dm.UpdateZone(zone);
}

QWidget* BrowserScene(FwShotEnv& env) {
  auto* ui = new QXUInterface(nullptr, 1);
  UInterface = ui;
  const std::string zone = env.Sample("Reports", "Отчёты");
  struct Doc {
    const char* name;
    const char* english;
    const char* russian;
  } docs[] = {
      {"budget-2024.txt",
       "Budget report for 2024.\nThe report lists the costs of every department. Travel costs grew by a tenth; "
       "the report explains why. Office costs stayed as they were.\n",
       "Отчёт о бюджете за 2024 год.\nВ отчёте перечислены расходы каждого отдела. Расходы на поездки выросли на "
       "десятую часть; отчёт объясняет почему. Расходы на офис не изменились.\n"},
      {"meeting-notes.txt",
       "Notes of the planning meeting.\nThe team agreed on the schedule. The yearly report is due in March; "
       "each report of a department goes to the board first. The next meeting is on Friday.\n"
       "Open questions: the printing of the report, the list of readers, the report's cover.\n",
       "Заметки с совещания по планированию.\nКоманда согласовала график. Годовой отчёт нужно сдать в марте; "
       "каждый отчёт отдела сначала идёт в правление. Следующее совещание в пятницу.\n"
       "Открытые вопросы: печать отчёта, список читателей, обложка отчёта.\n"},
      {"travel.txt",
       "Travel plan for the spring.\nFlights are booked; the trip report follows after the journey.\n",
       "План поездок на весну.\nБилеты куплены; отчёт о поездке будет после возвращения.\n"},
  };
  // The files are UTF-8, as the desktop writes them.
  const bool russian = plat::EqualNoCase(env.language, "Russian");
  for (const Doc& d : docs) env.WriteFile("docs/" + std::string(d.name), russian ? d.russian : d.english);
  if (!ui->DataModule() || !MakeZone(*ui->DataModule(), zone, env.Path("docs"), env.Path("zones"))) {
    UInterface = nullptr;
    delete ui;
    return nullptr;
  }

  auto* browser = new TFBrowser();
  new FacadeHolder(ui, browser);
  browser->resize(900, 640);
  stBROWSERPARAMS zones;
  zones.Zone = zone + "\r\n";
  SendBrowserMessage(browser, WM_BROWSER_PAGE, kPageZones, &zones);
  stBROWSERPARAMS search;
  search.Query = env.Sample("report", "отчёт");
  search.Zone = zone;
  SendBrowserMessage(browser, WM_BROWSER_SEARCH, kSearchRun, &search);
  if (browser->Frames().size() > 1) browser->Frames()[1]->PreviewClick();
  return browser;
}

// The band of a search under way: its query and zone, the counts line left
// for what the search says (as OnSearchRequest leaves it).
void SearchUnderWay(TFBrowser* browser, FwShotEnv& env) {
  browser->ClearResults();
  browser->QueryLabel()->setText(ToQString(env.Sample("report", "отчёт")));
  browser->ZoneLabel()->setText(ToQString(env.Sample("Reports", "Отчёты")));
  browser->ShowSearchNotice(std::string());
}

// The browser while its search waits for the zone, which another process
// is updating: busy, and after a second the band where the results come and
// the status bar say why it waits.
QWidget* BrowserWaitingScene(FwShotEnv& env) {
  auto* browser = static_cast<TFBrowser*>(BrowserScene(env));
  if (!browser) return nullptr;
  SearchUnderWay(browser, env);
  browser->BusyOn();
  SearchProgress(2400, kSearchWaitsForZone);
  return browser;
}

// The browser after Stop ended a search: the band says it was stopped.
QWidget* BrowserStoppedScene(FwShotEnv& env) {
  auto* browser = static_cast<TFBrowser*>(BrowserScene(env));
  if (!browser) return nullptr;
  SearchUnderWay(browser, env);
  browser->ShowSearchNotice(LookupText("BROWS_SearchStopped"));
  return browser;
}

// A side panel in the host: a stand-in list under the panel's title, as a
// panel hooked in through SetSidePanel shows.
class ScenePanel : public QWidget, public QXBrowserReceiver {
 public:
  ScenePanel() {
    setObjectName("ScenePanel");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    auto* list = new QListWidget(this);
    list->setObjectName("lvScenePanel");
    v->addWidget(list);
    resize(220, 300);
  }
  void BrowserMessage(int, const QXBrowserWParam&, stBROWSERPARAMS* params) override {
    if (!params || params->Query.empty()) return;
    auto* list = findChild<QListWidget*>("lvScenePanel");
    list->clear();
    list->addItem(ToQString(params->Query));
  }
};

QWidget* BrowserPanelScene(FwShotEnv& env) {
  auto* browser = static_cast<TFBrowser*>(BrowserScene(env));
  if (!browser) return nullptr;
  auto* panel = new ScenePanel();
  browser->SetSidePanel(TFBrowser::kFavoritesPanel, panel, panel,
                        [] { return FromQString(QLookupText("BROWS_Mview_favorites").remove('&')); });
  browser->ShowSidePanel(TFBrowser::kFavoritesPanel);
  return browser;
}

// The applications a desktop might offer for text files.
class SceneDesktop : public QXDesktopCalls {
 public:
  std::string MimeType(const std::string&) override { return "text/plain"; }
  std::vector<plat::desktop::Application> Applications(const std::string&) override {
    return {{"org.example.TextEditor.desktop", "", "Text Editor", "texteditor %U"},
            {"org.example.Viewer.desktop", "", "Document Viewer", "viewer %f"},
            {"org.example.Writer.desktop", "", "Word Processor", "writer %U"}};
  }
};

QWidget* OpenWithScene(FwShotEnv& env) {
  SceneDesktop desktop;
  QXDesktopCalls* before = SetDesktopCalls(&desktop);
  auto* chooser = new TFOpenWith(env.Path(plat::EqualNoCase(env.language, "Russian") ? "docs/заметки.txt" : "docs/meeting notes.txt"));
  SetDesktopCalls(before);
  return chooser;
}

// The hit buttons on and off: a text with its hits far apart, stepped to
// its second hit (both buttons on), and a text with one hit, past it (both
// off).
QWidget* BrowserHitButtonsScene(FwShotEnv& env) {
  auto* ui = new QXUInterface(nullptr, 1);
  UInterface = ui;
  const bool russian = plat::EqualNoCase(env.language, "Russian");
  const std::string zone = env.Sample("Reports", "Отчёты");
  std::string many;
  for (int i = 1; i <= 6; ++i)
    many += russian ? "Раздел " + std::to_string(i) +
                          ": длинное вступление без особого смысла тянется строка за строкой, и только потом "
                          "в нём появляется отчёт, а после него снова идут долгие и скучные слова.\n"
                    : "Section " + std::to_string(i) +
                          ": a long introduction without much meaning goes on line after line, and only then "
                          "the report appears, followed again by long and dull words.\n";
  env.WriteFile("hits/sections.txt", many);
  env.WriteFile("hits/note.txt", russian ? "Короткая заметка: отчёт готов.\n" : "A short note: the report is ready.\n");
  if (!ui->DataModule() || !MakeZone(*ui->DataModule(), zone, env.Path("hits"), env.Path("zones"))) {
    UInterface = nullptr;
    delete ui;
    return nullptr;
  }
  auto* browser = new TFBrowser();
  new FacadeHolder(ui, browser);
  browser->resize(900, 640);
  stBROWSERPARAMS zones;
  zones.Zone = zone + "\r\n";
  SendBrowserMessage(browser, WM_BROWSER_PAGE, kPageZones, &zones);
  stBROWSERPARAMS search;
  search.Query = env.Sample("report", "отчёт");
  search.Zone = zone;
  SendBrowserMessage(browser, WM_BROWSER_SEARCH, kSearchRun, &search);
  for (TQXDocFrame* frame : browser->Frames()) frame->DownClick();
  return browser;
}

}  // namespace

// The dialogs of Save results and Print results as the browser opens them:
// Qt's own texts in the session's language.
QWidget* SaveResultsDialogScene(FwShotEnv&) {
  auto* dialog = new QFileDialog();
  PrepareSaveDialog(*dialog, QLookupText("BROWS_SaveResultsCaption"), std::string(),
                    DialogFilters(LookupText("BROWS_SaveResultsAs")), 2);
  dialog->resize(720, 460);
  return dialog;
}

QWidget* PrintDialogScene(FwShotEnv&) {
  static QPrinter printer(QPrinter::HighResolution);
  auto* dialog = new QPrintDialog(&printer);
  dialog->setObjectName("PrintDialog");
  return dialog;
}

// The browser with a side panel open at the narrowest the window goes,
// with a long query: the band's texts keep clear of its links.
QWidget* BrowserNarrowestScene(FwShotEnv& env) {
  auto* browser = static_cast<TFBrowser*>(BrowserPanelScene(env));
  if (!browser) return nullptr;
  browser->QueryLabel()->setText(ToQString(env.Sample("budget report costs travel department office year plan",
                                                      "бюджет отчёт расходы поездки отдел офис год план")));
  browser->resize(100, 600);
  return browser;
}

// The advanced search at 1,024 x 768 (the window 738 high, as its first
// place on that screen), both field groups open: the Search button in sight.
QWidget* BrowserAdvancedScene(FwShotEnv& env) {
  auto* browser = static_cast<TFBrowser*>(BrowserScene(env));
  if (!browser) return nullptr;
  const QXBrowserPanels panels = ConnectBrowserPanels(browser);
  panels.AdvSearch->EmailSourcePresent = [] { return true; };
  browser->resize(1024, 738);
  browser->show();
  browser->OpenSidePanel(TFBrowser::kAdvancedPanel);
  if (!panels.AdvSearch->AdvOpen()) panels.AdvSearch->gbAdvClick();
  if (!panels.AdvSearch->EmailOpen()) panels.AdvSearch->gbEmailClick();
  return browser;
}

FWSHOT_SCENE("SaveResults.Dialog", "the save dialog of the results (Qt's texts in the session's language)",
             SaveResultsDialogScene);
FWSHOT_SCENE("PrintResults.Dialog", "the print dialog of the results", PrintDialogScene);
FWSHOT_SCENE("FBrowser.PanelNarrowest", "results browser with a side panel open at its narrowest, a long query",
             BrowserNarrowestScene);
FWSHOT_SCENE("FBrowser.Advanced1024", "results browser at 1,024 x 768 with the advanced search, both groups open",
             BrowserAdvancedScene);
FWSHOT_SCENE("FBrowser.HitButtons",
             "results browser: the hit buttons on (a text at its second hit) and off (a text past its one hit)",
             BrowserHitButtonsScene);
FWSHOT_SCENE("FBrowser.Panel", "results browser with a side panel open in its host", BrowserPanelScene);
FWSHOT_SCENE("FBrowser.Waiting", "results browser whose search waits for a zone that another process updates",
             BrowserWaitingScene);
FWSHOT_SCENE("FBrowser.Stopped", "results browser after Stop ended its search", BrowserStoppedScene);
FWSHOT_SCENE("FOpenWith", "the open-with chooser for a text file", OpenWithScene);
FWSHOT_SCENE("FBrowser", "results browser after a search over three texts, the second result in preview",
             BrowserScene);

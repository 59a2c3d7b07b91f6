// The main window (TFMain) over fakes of its parts: creation by command line
// and options, the zone folder, the desktop-search zone, the zone boxes, the
// commands, the keys, the hooks, the zone events, the tray hint and the web
// addresses it opens.
#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdsconfig.h"
#include "search/Qxgds.h"
#include "tests/shell/MainWindowKit.h"
#include "tests/support/Mnemonics.h"
#include "winbase/Linklabel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxclickables.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxmsgbox.h"

namespace fs = std::filesystem;

namespace {

using mainkit::FakeOptions;

class MainWindow : public mainkit::MainFixture {
 protected:
  // The user's options flag word before the window is made (a first run
  // copies the installation's defaults otherwise).
  void SetOptionBits(uint32_t set, uint32_t clear = 0) {
    QXOptions o;
    o.Options = (o.Options | set) & ~clear;
    o.Saved = false;
  }
  QStringList Items(const QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
    return l;
  }
  // What a status panel draws of its text (the panel's own fitting) and
  // the tool tip it shows.
  static QString Drawn(QLabel* panel, const std::string& part) {
    return TFMain::FitStatusText(panel->fontMetrics(), panel->text(), ToQString(part),
                                 panel->contentsRect().width() - 5);
  }
  static QString ToolTip(QLabel* panel) {
    QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(panel, &e);
    return panel->toolTip();
  }
};

TEST_F(MainWindow, CreationFollowsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool tray;
    uint32_t bits;
    bool shown, minimized, tray_active, schedule, terminated;
  } cases[] = {
      {{}, true, 0, true, false, false, true, false},
      {{"/S"}, true, 0, false, false, true, true, false},
      {{"/s"}, true, 0, false, false, true, true, false},
      {{"/S"}, false, 0, true, true, false, true, false},  // no tray: shown minimized
      {{"/R"}, true, 0, false, false, false, false, true},
      {{"/r", "anything"}, true, 0, false, false, false, false, true},
      {{}, true, QXOptions::kStartMinimized, true, true, false, true, false},
      {{"/x"}, false, QXOptions::kStartMinimized, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    SetOptionBits(c.bits, c.bits ? 0 : QXOptions::kStartMinimized);
    args = c.args;
    tray = c.tray;
    terminated = 0;
    TFMain& w = Make();
    EXPECT_EQ(w.objectName(), "FMain");
    EXPECT_EQ(UInterface, w.Facade());
    EXPECT_EQ(w.ShowMainForm, c.shown) << what;
    EXPECT_EQ(w.windowState().testFlag(Qt::WindowMinimized), c.minimized) << what;
    EXPECT_EQ(w.TrayActive(), c.tray_active) << what;
    EXPECT_EQ(w.ScheduleTimer()->isActive(), c.schedule) << what;
    EXPECT_EQ(w.ScheduleRunning(), c.schedule) << what;
    EXPECT_EQ(terminated, c.terminated ? 1 : 0) << what;
    EXPECT_FALSE(RegReadString(kHKCU, QXOptions::CommonKey(), "DefaultLanguage").empty())
        << what << ": the settings exist after creation";
    EXPECT_FALSE(w.ZonePanel()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "the main window's close ends the program";
    Drop();
    EXPECT_EQ(UInterface, nullptr);
  }
}

TEST_F(MainWindow, LayoutTextsAndPlace) {
  TFMain& w = Make();
  EXPECT_EQ(w.windowTitle(), QLookupText("MAIN_Fcaption"));
  EXPECT_EQ(w.SearchLabel()->text(), QLookupText("MAIN_Fsearch"));
  EXPECT_EQ(w.ScheduleButton()->text(), QLookupText("MAIN_TBShedule"));
  EXPECT_EQ(w.ExitAction()->text(), QLookupText("MAIN_Mexit"));
  EXPECT_EQ(w.FindButton()->toolTip(), QLookupText("MAIN_Ffindhint"));
  EXPECT_EQ(w.width(), 325);
  EXPECT_EQ(w.height(), CollapsedHeight + w.statusBar()->height());
  EXPECT_EQ(CollapsedHeight, 248 + w.menuBar()->sizeHint().height()) << "the design's height below the menu bar";
  EXPECT_EQ(w.QueryBox()->geometry().topLeft(), QPoint(72, 181));
  EXPECT_EQ(w.WhereBox()->geometry().topLeft(), QPoint(72, 207));
  EXPECT_EQ(w.FindButton()->geometry().topLeft(), QPoint(262, 207));
  EXPECT_GE(w.FindHelperButton()->y(), w.height()) << "below the visible part";
  // The links end 14 pixels from the right edge; the five of the column
  // share their left edge.
  EXPECT_EQ(w.HelpLink()->geometry().right() + 1, w.width() - 14);
  for (TLinkLabel* l : {w.AreaLink(), w.FavoritesLink(), w.OptionsLink(), w.AboutLink()}) EXPECT_EQ(l->x(), w.AdvSearchLink()->x());
  EXPECT_TRUE(w.AreaLink()->font().underline() && w.AreaLink()->font().bold());
  EXPECT_EQ(w.AreaLink()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(w.AreaLink(), &enter);
  EXPECT_EQ(w.AreaLink()->palette().color(QPalette::WindowText), QColor(0, 0, 255)) << "blue under the mouse";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w.AreaLink(), &leave);
  EXPECT_EQ(w.AreaLink()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_FALSE(w.Gauge()->isVisible());
  EXPECT_EQ(w.StatusPanel(0)->text(), QLookupText("PRC_NOTHING"));
  // The first start goes to the top right corner; the next one where the
  // window was closed.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(w.pos(), QPoint(screen.width() - w.frameGeometry().width() - 22, 22));
  w.show();
  w.move(40, 50);
  w.Exit1Click();
  Drop();
  TFMain& again = Make();
  EXPECT_EQ(again.pos(), QPoint(40, 50));
}

// One folder for new zones, the program's and fwtool's: a first start
// makes the one fwtool uses and stores it; a folder of that name that is
// not the stored one gets the next name.
TEST_F(MainWindow, ZoneFolder) {
  const std::string zones = plat::path::DataHome() + "/fernwhistle/zones";
  // fwtool: the data module alone, no settings naming a folder.
  {
    QXDataModule fwtool(DefaultKernelConfig());
    EXPECT_EQ(AppDBPath, zones);
  }
  AppDBPath.clear();
  Make();
  EXPECT_EQ(AppDBPath, zones);
  EXPECT_TRUE(plat::fileio::DirExists(AppDBPath));
  EXPECT_EQ(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath"), AppDBPath);
  ASSERT_TRUE(CreateZone("Docs"));
  EXPECT_EQ(UInterface->GetZoneInfo("Docs")->Path, zones + "/Docs");
  EXPECT_TRUE(messages.boxes.empty());
  Drop();
  // The folder of the settings exists: kept, and fwtool takes it too.
  AppDBPath.clear();
  {
    QXDataModule fwtool(DefaultKernelConfig());
    EXPECT_EQ(AppDBPath, zones);
  }
  AppDBPath.clear();
  Make();
  EXPECT_EQ(AppDBPath, zones);
  Drop();
  // The stored folder is gone and one of the default name is there.
  AppDBPath.clear();
  RegWriteString(kHKCU, QXOptions::BaseKey(), "DBPath", env_.Path("gone"));
  Make();
  EXPECT_EQ(AppDBPath, zones + " 1");
  EXPECT_TRUE(plat::fileio::DirExists(AppDBPath));
  EXPECT_EQ(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath"), AppDBPath);
  Drop();
}

TEST_F(MainWindow, ZoneFolderKeepsTheOneZonesAlreadyUse) {
  env_.MakeDir("home/.local/share/fernwhistle/zones");
  Make();
  EXPECT_EQ(AppDBPath, plat::path::DataHome() + "/fernwhistle/zones");
  EXPECT_TRUE(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath").empty());
}

TEST_F(MainWindow, ZoneFolderThatCannotBeMade) {
  // The data folder is a file: nothing can be made below it.
  const std::string blocked = env_.WriteFile("blocked", "x");
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  TFMain& w = Make();
  EXPECT_TRUE(AppDBPath.empty());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].kind, fwtest::RecordingMessages::Box::kWarning);
  EXPECT_EQ(messages.boxes[0].owner, &w);
  EXPECT_EQ(messages.boxes[0].text, LookupText("MSG_CANT_CREATE_DB") + blocked + "/fernwhistle/zones");
  EXPECT_TRUE(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath").empty());
  setenv("XDG_DATA_HOME", env_.Path("home/.local/share").c_str(), 1);
}

// The desktop-search zone is the zone whose server is "GdsServer", whatever
// its name; the service is asked only while the option asks for the zone.
TEST_F(MainWindow, DesktopSearchZone) {
  struct Case {
    const char* what;
    bool bit, service;
    std::vector<std::pair<std::string, std::string>> before;  // zone, server
    std::vector<std::pair<std::string, std::string>> after;
    int probes;
  } cases[] = {
      {"option off", false, true, {}, {}, 0},
      {"no service", true, false, {}, {}, 1},
      {"made", true, true, {}, {{"Desktop search", "GdsServer"}}, 1},
      {"kept under another name", true, true, {{"Other name", "GdsServer"}}, {{"Other name", "GdsServer"}}, 1},
      {"dropped, any name", false, false, {{"Other name", "GdsServer"}}, {}, 0},
      {"user zone of the name kept",
       false,
       false,
       {{"Desktop search", "QXDataServer46"}},
       {{"Desktop search", "QXDataServer46"}},
       0},
      {"user zone of the name kept, desktop zone beside it",
       true,
       true,
       {{"Desktop search", "QXDataServer46"}},
       {{"Desktop search", "QXDataServer46"}, {"Desktop search 1", "GdsServer"}},
       1},
  };
  for (const Case& c : cases) {
    fwtest::TestEnv own;
    InitProgramValues();
    AppDBPath.clear();
    RegWriteString(kHKCU, std::string(kGdsRegKey), std::string(kGdsSearchUrlValue), "http://127.0.0.1:9/?q=");
    SetOptionBits(c.bit ? QXOptions::kDesktopSearchZone : 0, c.bit ? 0 : QXOptions::kDesktopSearchZone);
    if (!c.before.empty()) {
      SetOptionBits(0, QXOptions::kDesktopSearchZone);
      Make();
      for (const auto& [name, server] : c.before) ASSERT_TRUE(CreateZone(name, server)) << c.what << " " << name;
      Drop();
      SetOptionBits(c.bit ? QXOptions::kDesktopSearchZone : 0, c.bit ? 0 : QXOptions::kDesktopSearchZone);
    }
    desktop_search = c.service;
    probes = 0;
    TFMain& w = Make();
    browser.events.clear();
    EXPECT_EQ(probes, c.probes) << c.what;
    std::vector<std::pair<std::string, std::string>> zones;
    for (const QXDataBase* z : *w.Facade()->DataModule()->Zones) zones.emplace_back(z->Name, z->ServerName);
    std::sort(zones.begin(), zones.end());
    EXPECT_EQ(zones, c.after) << c.what;
    QXStrings names;
    for (const auto& z : c.after) names.push_back(z.first);
    EXPECT_EQ(w.ZoneNames, names) << c.what;
    Drop();
  }
}

// The boxes are refilled when the names differ: a zone dropped and another
// made keep the count.
TEST_F(MainWindow, ZoneBoxesAfterDropAndCreate) {
  TFMain& w = Make();
  ASSERT_TRUE(CreateZone("Beta"));
  ASSERT_TRUE(CreateZone("alpha"));
  EXPECT_EQ(Items(w.ZoneBox()), QStringList({"alpha", "Beta"})) << "sorted";
  EXPECT_EQ(Items(w.WhereBox()), QStringList({"alpha", "Beta"}));
  EXPECT_EQ(CurrentBase, "Beta") << "the first zone made stays the current one";
  browser.messages.clear();
  ASSERT_EQ(UInterface->DataModule()->DropBase("Beta"), 1);
  ASSERT_TRUE(CreateZone("Gamma"));
  w.ZonesChanged(std::string());
  EXPECT_EQ(Items(w.ZoneBox()), QStringList({"alpha", "Gamma"}));
  EXPECT_EQ(Items(w.WhereBox()), QStringList({"alpha", "Gamma"}));
  EXPECT_EQ(CurrentBase, "alpha") << "the current zone is gone: the first one";
  // The browser got the zone list.
  ASSERT_FALSE(browser.messages.empty());
  const auto& m = browser.messages.back();
  EXPECT_EQ(m.message, WM_BROWSER_PAGE);
  EXPECT_EQ(m.code, kPageZones);
  EXPECT_EQ(m.zone, "alpha\r\nGamma\r\n");
  // The zone manager's box sets the current zone; the "Where" box picks the
  // zone to search only.
  w.ZoneBox()->setCurrentIndex(1);
  emit w.ZoneBox()->activated(1);
  EXPECT_EQ(CurrentBase, "Gamma");
  w.WhereBox()->setCurrentIndex(0);
  emit w.WhereBox()->activated(0);
  EXPECT_EQ(CurrentBase, "Gamma");
  // Opening the zone manager takes the "Where" zone.
  w.lbAreaClick();
  EXPECT_EQ(w.ZoneBox()->currentText(), "alpha");
  EXPECT_EQ(CurrentBase, "alpha");
  // A new zone gets the default schedule (the installation's: every hour).
  EXPECT_EQ(UInterface->GetZoneInfo("Gamma")->TimeShedule, "Every 1 1");
}

// The "Where" box keeps the zone the user picked through everything that
// refreshes the zone lists; only that zone's going away changes it.
TEST_F(MainWindow, WhereBoxKeepsTheUsersZone) {
  TFMain& w = Make();
  w.show();
  for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(CreateZone(name));
  w.ZonesChanged(std::string());
  w.ZoneBox()->setCurrentIndex(1);
  emit w.ZoneBox()->activated(1);
  ASSERT_EQ(CurrentBase, "B");
  w.WhereBox()->setCurrentIndex(0);
  emit w.WhereBox()->activated(0);
  ASSERT_EQ(w.WhereBox()->currentText(), "A");
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"an index run of another zone ends", [&] {
         QXDbStat* c = UInterface->GetZoneInfo("C");
         w.Notify(kEventRunStart, c);
         w.Notify(kEventRunEnd, c);
       }},
      {"the window is shown again", [&] {
         w.hide();
         w.show();
       }},
      {"a zone list opens", [&] { w.cbTrainsDropDown(); }},
      {"a zone is made", [&] {
         ASSERT_TRUE(CreateZone("D"));
         w.Notify(kEventZoneCreated, UInterface->GetZoneInfo("D"));
       }},
      {"another zone is deleted", [&] {
         ASSERT_EQ(UInterface->DataModule()->DropBase("B"), 1);
         w.ZonesChanged(std::string());
       }},
  };
  for (const auto& [what, step] : steps) {
    step();
    EXPECT_EQ(w.WhereBox()->currentText(), "A") << what;
  }
  browser.messages.clear();
  w.QueryBox()->setEditText("report");
  w.bbFindClick();
  fwtest::Pump(20);
  ASSERT_EQ(browser.messages.size(), 1u);
  EXPECT_EQ(browser.messages[0].zone, "A");
  // Its zone gone, the box takes the zone manager's.
  ASSERT_EQ(UInterface->DataModule()->DropBase("A"), 1);
  w.ZonesChanged(std::string());
  EXPECT_EQ(w.WhereBox()->currentText().toStdString(), CurrentBase);
  EXPECT_FALSE(CurrentBase.empty());
}

TEST_F(MainWindow, SearchAndBrowserCommands) {
  TFMain& w = Make();
  w.show();
  // No zone: a warning, nothing sent.
  w.QueryBox()->setEditText("report");
  w.bbFindClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, LookupText("MSG_FMAREA_SELECT"));
  ASSERT_TRUE(CreateZone("Docs"));
  ASSERT_TRUE(CreateZone("Mail"));
  w.WhereBox()->setCurrentIndex(0);
  emit w.WhereBox()->activated(0);
  browser.messages.clear();
  // Empty query: nothing.
  w.QueryBox()->setEditText("");
  w.bbFindClick();
  fwtest::Pump(20);
  EXPECT_TRUE(browser.messages.empty());
  // A search is posted with the "Where" zone and goes into the history.
  w.QueryBox()->setEditText("annual report");
  w.bbFindClick();
  EXPECT_TRUE(browser.messages.empty()) << "posted, not sent";
  fwtest::Pump(20);
  ASSERT_EQ(browser.messages.size(), 1u);
  EXPECT_EQ(browser.messages[0].message, WM_BROWSER_SEARCH);
  EXPECT_EQ(browser.messages[0].code, kSearchRun);
  EXPECT_EQ(browser.messages[0].query, "annual report");
  EXPECT_EQ(browser.messages[0].zone, "Docs");
  EXPECT_EQ(w.QueryBox()->itemText(0), "annual report");
  EXPECT_EQ(w.QueryBox()->itemText(1), QLookupText("CMD_CLEARLIST"));
  EXPECT_EQ(w.QueryBox()->currentText(), "annual report") << "the typed text stays";
  // Advanced search and favorites are sent at once.
  browser.messages.clear();
  w.lbAdvSearchClick();
  w.lbFavoritesClick();
  ASSERT_EQ(browser.messages.size(), 2u);
  EXPECT_EQ(browser.messages[0].code, kSearchAdvanced);
  EXPECT_EQ(browser.messages[0].zone, "Docs");
  EXPECT_EQ(browser.messages[1].code, kSearchFavorites);
  // The clearing item empties the history.
  w.cbQuestClick(1);
  EXPECT_TRUE(UInterface->History().empty());
  EXPECT_EQ(w.QueryBox()->count(), 1);
  EXPECT_EQ(w.QueryBox()->currentText(), "");
  // Without a browser nothing is sent, and nothing fails.
  BrowserWindow = nullptr;
  w.QueryBox()->setEditText("x");
  w.bbFindClick();
  w.lbAdvSearchClick();
  fwtest::Pump(20);
  EXPECT_EQ(browser.messages.size(), 2u);
}

TEST_F(MainWindow, KeysOfTheWindow) {
  TFMain& w = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.QueryBox()->setFocus();
  QLineEdit* edit = w.QueryBox()->lineEdit();
  ASSERT_TRUE(fwtest::WaitFor([&] { return edit->hasFocus(); }));
  // Enter in the query box runs the search.
  QTest::keyClicks(edit, "budget");
  browser.messages.clear();
  QTest::keyClick(edit, Qt::Key_Return);
  fwtest::Pump(20);
  ASSERT_EQ(browser.messages.size(), 1u);
  EXPECT_EQ(browser.messages[0].query, "budget");
  // Ctrl+A in the query box selects its text, as in any text box; out of
  // it, Ctrl+A opens advanced search. Ctrl+R and Ctrl+M while the query box
  // has the focus.
  browser.messages.clear();
  edit->deselect();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->selectedText(), "budget");
  EXPECT_TRUE(browser.messages.empty());
  QTest::keyClick(edit, Qt::Key_R, Qt::ControlModifier);
  w.WhereBox()->setFocus();
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.WhereBox()->hasFocus(); }));
  QTest::keyClick(w.WhereBox(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(browser.messages.size(), 2u);
  EXPECT_EQ(browser.messages[0].code, kSearchFavorites);
  EXPECT_EQ(browser.messages[1].code, kSearchAdvanced);
  w.QueryBox()->setFocus();
  ASSERT_TRUE(fwtest::WaitFor([&] { return edit->hasFocus(); }));
  QTest::keyClick(edit, Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(w.ZonePanel()->isVisible());
  EXPECT_EQ(w.height(), w.menuBar()->height() + w.BackgroundPicture()->height() + w.statusBar()->height() + 6);
  QTest::keyClick(edit, Qt::Key_M, Qt::ControlModifier);
  EXPECT_FALSE(w.ZonePanel()->isVisible());
  EXPECT_EQ(w.height(), CollapsedHeight + w.statusBar()->height());
  // The Down key never selects the clearing item.
  UInterface->AddToHistory("older");
  UInterface->AddToHistory("newer");
  w.cbQuestDropDown();
  w.QueryBox()->hidePopup();
  ASSERT_EQ(w.QueryBox()->count(), 4);  // newer, older, budget, clear
  w.QueryBox()->setCurrentIndex(1);
  QTest::keyClick(w.QueryBox(), Qt::Key_Down);
  EXPECT_EQ(w.QueryBox()->currentIndex(), 2);
  QTest::keyClick(w.QueryBox(), Qt::Key_Down);
  EXPECT_EQ(w.QueryBox()->currentIndex(), 2) << "stays on the last query";
}

// The history offers what starts with the typed text in a list; it never
// completes the text: Enter searches what was typed, unless an offer was
// chosen with the Down key. The clearing item is never offered.
TEST_F(MainWindow, TheQueryBoxSearchesWhatWasTyped) {
  TFMain& w = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  UInterface->AddToHistory("library NOT xslt");
  UInterface->AddToHistory("apple pie");
  w.cbQuestDropDown();
  w.QueryBox()->hidePopup();
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  struct Case {
    QString typed;
    bool down;
    std::string searched;
  } cases[] = {
      {"lib", false, "lib"},
      {"LIB", false, "LIB"},
      {"apple", false, "apple"},
      {"libr", true, "library NOT xslt"},
      {QLookupText("CMD_CLEARLIST").left(3), false, FromQString(QLookupText("CMD_CLEARLIST").left(3))},
  };
  QLineEdit* edit = w.QueryBox()->lineEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    w.QueryBox()->setEditText(QString());
    w.QueryBox()->setFocus();
    ASSERT_TRUE(fwtest::WaitFor([&] { return edit->hasFocus(); }));
    QTest::keyClicks(edit, c.typed);
    fwtest::Pump(10);
    // The keys go where the session sends them: to the list of offers
    // while it shows, else to the box.
    QWidget* offers = QApplication::activePopupWidget();
    const bool offered = c.typed.compare(QLookupText("CMD_CLEARLIST").left(3), Qt::CaseInsensitive) != 0;
    EXPECT_EQ(offers != nullptr, offered);
    EXPECT_EQ(edit->text(), c.typed) << "typing changes nothing of the text";
    browser.messages.clear();
    if (c.down) QTest::keyClick(offers, Qt::Key_Down);
    QTest::keyClick(offers ? offers : static_cast<QWidget*>(edit), Qt::Key_Return);
    fwtest::Pump(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(browser.messages.size(), 1u);
    EXPECT_EQ(browser.messages[0].query, c.searched);
  }
}

// Quitting needs no tray: the window's File menu holds Exit, and the
// window's pictures and boxes keep their room below the menu bar. A later
// start by the user brings the window back.
TEST_F(MainWindow, FileMenuExitAndASecondStart) {
  TFMain& w = Make();
  w.show();
  ASSERT_TRUE(fwtest::WaitFor([&] { return w.isVisible(); }));
  const QList<QAction*> menus = w.menuBar()->actions();
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(menus[0]->text(), QLookupText("MAIN_Mfile"));
  QMenu* file = menus[0]->menu();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->actions().contains(w.ExitAction()));
  EXPECT_TRUE(file->actions().contains(w.OptionsAction()));
  EXPECT_TRUE(file->actions().contains(w.AboutAction()));
  EXPECT_GT(w.menuBar()->height(), 0);
  EXPECT_EQ(w.centralWidget()->y(), w.menuBar()->height());
  EXPECT_EQ(w.centralWidget()->height(), CollapsedHeight - w.menuBar()->height()) << "nothing cut off";
  w.lbAreaClick();
  EXPECT_EQ(w.centralWidget()->height(), w.BackgroundPicture()->height() + 6);
  w.lbAreaClick();

  // A later start: "/S" and "/R" leave the window; any other shows it.
  struct Case {
    QStringList args;
    bool shows;
  } cases[] = {{{"Fernix", "/s"}, false}, {{"Fernix", "/R"}, false}, {{"Fernix"}, true}, {{"Fernix", "x.txt"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    w.showMinimized();
    ASSERT_TRUE(fwtest::WaitFor([&] { return w.isMinimized(); }));
    w.SecondStart(c.args);
    fwtest::Pump(20);
    EXPECT_EQ(!w.isMinimized() && w.isVisible(), c.shows);
  }

  file->popup(w.mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(fwtest::WaitFor([&] { return file->isVisible(); }));
  w.ExitAction()->trigger();
  // The open menu closes first; the window closes once it has.
  EXPECT_TRUE(fwtest::WaitFor([&] { return terminated == 1; }));
  EXPECT_EQ(terminated, 1);
  // A timer of the window may hold the facade while the close runs (the
  // zone check pumps events): it goes once that call has returned.
  EXPECT_TRUE(fwtest::WaitFor([&] { return w.Facade() == nullptr; }));
}

TEST_F(MainWindow, ZoneCommands) {
  TFMain& w = Make();
  w.show();
  // Without a zone the zone commands ask for one; New works.
  w.ToolButtonChangeClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, LookupText("MSG_FMAREA_SELECT"));
  w.ToolButtonNewClick();
  w.Train1Click();
  EXPECT_EQ(wizard.starts, std::vector<std::string>({"", ""}));
  ASSERT_TRUE(CreateZone("Docs"));
  w.ToolButtonChangeClick();
  EXPECT_EQ(wizard.starts.back(), "Docs");
  // The schedule editor runs with the schedule timer paused.
  bool paused = false;
  fwtest::WhenShown("FShedule", [&](QWidget* f) {
    paused = !w.ScheduleRunning() && w.SchedulePauses() == 1;
    static_cast<QDialog*>(f)->reject();
  });
  w.ToolButtonSheduleClick();
  EXPECT_TRUE(paused);
  EXPECT_TRUE(w.ScheduleRunning());
  // While an operation runs the facade refuses.
  UInterface->DataModule()->Mode = kModeUpdate;
  messages.boxes.clear();
  w.ToolButtonUpdateClick();
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, LookupText("MSG_FMAREA_PROCESS"));
  // Update when idle: the check mark follows the bit; switching it either
  // way never stops the update that runs.
  const bool idle = UInterface->Options()->IsUpdateWhenIdle();
  w.Updatewhenidle1Click();
  EXPECT_NE(UInterface->Options()->IsUpdateWhenIdle(), idle);
  EXPECT_EQ(w.UpdateWhenIdleAction()->isChecked(), !idle);
  EXPECT_FALSE(StopRequested);
  w.Updatewhenidle1Click();
  EXPECT_EQ(UInterface->Options()->IsUpdateWhenIdle(), idle);
  EXPECT_FALSE(StopRequested);
  UInterface->DataModule()->Mode = kModeIdle;
  StopRequested = false;
  // Delete asks, then the boxes follow.
  messages.confirm_reply = true;
  w.ToolButtonDeleteClick();
  EXPECT_TRUE(w.ZoneNames.empty());
  EXPECT_EQ(w.ZoneBox()->count(), 0);
  EXPECT_TRUE(CurrentBase.empty());
  // Start with the session.
  w.AddStartup1Click();
  EXPECT_TRUE(fs::exists(AutostartEntryPath()));
  w.RemoveStartup1Click();
  EXPECT_FALSE(fs::exists(AutostartEntryPath()));
}

TEST_F(MainWindow, ReadOnlyZoneLeavesNewAndStop) {
  RegWriteString(kHKCU, std::string(kGdsRegKey), std::string(kGdsSearchUrlValue), "http://127.0.0.1:9/?q=");
  SetOptionBits(QXOptions::kDesktopSearchZone);
  desktop_search = true;
  TFMain& w = Make();
  w.show();
  ASSERT_EQ(w.ZoneNames.size(), 1u);
  EXPECT_EQ(CurrentBase, "Desktop search");
  EXPECT_TRUE(w.NewButton()->isEnabled());
  EXPECT_FALSE(w.StopButton()->isEnabled()) << "nothing runs";
  for (QToolButton* b : {w.ChangeButton(), w.UpdateButton(), w.DeleteButton(), w.ScheduleButton()})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  // A wizard opening disables the zone commands.
  w.Notify(kEventWizardOpened, nullptr);
  EXPECT_FALSE(w.NewButton()->isEnabled());
  EXPECT_FALSE(w.StopButton()->isEnabled()) << "nothing runs";
  w.Notify(kEventWizardClosed, nullptr);
  EXPECT_TRUE(w.NewButton()->isEnabled());
}

TEST_F(MainWindow, OptionsAboutHelpAndWebAddresses) {
  TFMain& w = Make();
  w.show();
  // Missing forms: nothing happens.
  w.lbOptionsClick();
  w.lbAboutClick();
  EXPECT_TRUE(w.ScheduleRunning());
  FakeOptions options;
  options.while_shown = [&] {
    EXPECT_FALSE(w.ScheduleRunning());
    UInterface->Options()->SetStayOnTop(true);
    UInterface->Options()->SetOpenZoneManager(true);
  };
  w.SetOptionsForm(&options);
  w.lbOptionsClick();
  EXPECT_EQ(options.shown, 1);
  EXPECT_TRUE(w.ScheduleRunning());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint) << "applied after the dialog";
  EXPECT_TRUE(w.ZonePanel()->isVisible());
  TFAbout about(&w);
  FAbout = &about;
  w.lbAboutClick();
  EXPECT_TRUE(about.isVisible());
  EXPECT_FALSE(w.ScheduleRunning());
  about.btOKClick();
  EXPECT_TRUE(w.ScheduleRunning());
  // Help and the home pages.
  w.lbHelpClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], AppPath + "/Help/index.html");
  EXPECT_TRUE(fs::exists(opened[0]));
  w.lbHomeClick();
  w.FindinInternet1Click();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[1], LookupText("QX_HOMEPAGE"));
  EXPECT_EQ(opened[2], LookupText("VZ_HOMEPAGE"));
  // Only http and https addresses open.
  for (const char* text : {"file:///etc/passwd", "/etc/passwd", "mailto:x@example.org", "javascript:alert(1)",
                           "ftp://example.org/", "", "http://"})
    EXPECT_FALSE(OpenWebAddress(text)) << text;
  EXPECT_TRUE(OpenWebAddress(" HTTPS://example.org/x "));
  EXPECT_EQ(opened.back(), "HTTPS://example.org/x");
}

TEST_F(MainWindow, HomePageFromALanguageFileThatIsNoWebAddress) {
  env_.WriteFile("own/Test.lng", "QX_HOMEPAGE=file:///etc/passwd\r\nVZ_HOMEPAGE=/usr/bin/xterm\r\n");
  fs::remove(env_.ProgramDir() + "/Language");
  fs::create_directories(env_.ProgramDir() + "/Language");
  fs::copy_file(env_.Path("own/Test.lng"), env_.ProgramDir() + "/Language/Test.lng");
  fs::copy_file(fwtest::BuildDir() + "/Language/English.lng", env_.ProgramDir() + "/Language/English.lng");
  LanguageFilePath = LanguageFileFor("Test");
  TFMain& w = Make();
  w.lbHomeClick();
  w.FindinInternet1Click();
  EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindow, MnemonicsInBothLanguages) {
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    Drop();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFMain& w = Make();
    EXPECT_EQ(fwtest::MnemonicReport(&w), "");
  }
}

TEST_F(MainWindow, HooksStartAndNotify) {
  TFMain& w = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  EXPECT_EQ(hooks.calls, std::vector<std::string>({"KeyHookStart 0", "IdleHookStart 60"}));
  hooks.calls.clear();
  UInterface->Options()->FastSearchHotKey = "Disabled";
  UInterface->Options()->IdleInterval = "300";
  w.ApplyOptions();
  EXPECT_EQ(hooks.calls, std::vector<std::string>({"KeyHookStop", "IdleHookStop", "IdleHookStart 300"}));
  EXPECT_FALSE(w.Hooks()->Started("KeyHook"));
  UInterface->Options()->FastSearchHotKey = "CtrlInsIns";
  w.StartHooks();
  // The hot key searches the selection, in quotes when it holds a blank:
  // the watcher's notification comes as an event through the manager.
  auto searches = [&] {
    std::vector<std::string> q;
    for (const auto& m : browser.messages)
      if (m.message == WM_BROWSER_SEARCH) q.push_back(m.query);
    return q;
  };
  hooks.key(plat::hooks::kKeyHook, "ActiveWnd=1234\r\nSelectedText= a b\n");
  fwtest::Pump(20);
  EXPECT_TRUE(w.isVisible()) << "the window comes up";
  w.HookNotification("KeyHook", {"SelectedText=word"});
  fwtest::Pump(20);
  EXPECT_EQ(searches(), std::vector<std::string>({"\"a b\"", "word"}));
  // Idle.
  hooks.idle(plat::hooks::kIdleHook, "Idle=1\r\n");
  fwtest::Pump(20);
  EXPECT_TRUE(SystemIdle);
  w.HookNotification("IdleHook", {"Idle=0"});
  EXPECT_FALSE(SystemIdle);
  w.HookNotification("IdleHook", {"Idle=x"});
  EXPECT_FALSE(SystemIdle);
  // Folder changes and unknown hooks do nothing.
  w.HookNotification("FileHook", {"/home/x"});
  w.HookNotification("Other", {"SelectedText=z"});
  fwtest::Pump(20);
  EXPECT_EQ(searches().size(), 2u);
  // The window's end stops the hooks.
  hooks.calls.clear();
  Drop();
  EXPECT_EQ(hooks.calls, std::vector<std::string>({"KeyHookStop", "IdleHookStop"}));
}

TEST_F(MainWindow, ZoneEventsAndTrayHint) {
  TFMain& w = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  browser.events.clear();
  QXDbStat other;
  other.Name = "Elsewhere";
  w.StatusPanel(1)->setText("before");
  for (int code : {kEventPreviewStart, kEventRunStart, kEventRunProgress, kEventRunEnd}) w.Notify(code, &other);
  w.Notify(kEventRunProgress, nullptr);
  EXPECT_TRUE(browser.events.empty()) << "a zone not in the list is not forwarded";
  EXPECT_EQ(w.StatusPanel(1)->text(), "before");
  // Indexing a zone: the gauge, the state and the hint.
  QXDataModule* dm = UInterface->DataModule();
  QXDbStat docs;
  docs.Name = "Docs";
  docs.ChangedDocsCount = 100;
  dm->Mode = kModeCreate;
  w.Notify(kEventRunStart, &docs);
  EXPECT_FALSE(w.UpdateButton()->isEnabled());
  EXPECT_TRUE(w.Gauge()->isVisibleTo(&w));
  EXPECT_EQ(w.Gauge()->maximum(), 100);
  docs.Processed = 45;
  w.Notify(kEventRunProgress, &docs);
  EXPECT_EQ(w.Gauge()->value(), 45);
  EXPECT_EQ(w.StatusPanel(0)->text(), QLookupText("PRC_INDEX"));
  EXPECT_EQ(w.StatusPanel(1)->text(), "Docs");
  const QString hint = w.TrayIcon()->toolTip();
  EXPECT_TRUE(hint.startsWith(w.windowTitle() + " - " + QLookupText("PRC_INDEX") + " Docs")) << hint.toStdString();
  EXPECT_TRUE(hint.endsWith("45%")) << hint.toStdString();
  dm->Mode = kModeIdle;
  dm->LastRun = {3, 1, 2, 4};
  dm->FailedListings = {"/d/x.eml//"};
  w.Notify(kEventRunEnd, &docs);
  EXPECT_FALSE(w.Gauge()->isVisibleTo(&w));
  EXPECT_TRUE(w.UpdateButton()->isEnabled());
  // The end of the run says how it went, whole, in one panel as wide as the
  // status bar, and in the hint: what could not be read counts too.
  const QString ended = "Docs: 3 added, 1 changed, 2 deleted, 4 failed, 1 not read";
  EXPECT_EQ(w.StatusPanel(0)->text(), ended);
  EXPECT_FALSE(w.StatusPanel(1)->isVisibleTo(&w));
  EXPECT_EQ(w.StatusPanel(0)->width(), w.width() - 2);
  EXPECT_EQ(Drawn(w.StatusPanel(0), "Docs"), ended);
  EXPECT_EQ(ToolTip(w.StatusPanel(0)), ended);
  EXPECT_EQ(w.TrayIcon()->toolTip(), w.windowTitle() + " - " + QLookupText("PRC_NOTHING") + "\n" + ended);
  EXPECT_EQ(browser.events, (std::vector<std::pair<int, std::string>>{
                                {kEventRunStart, "Docs"}, {kEventRunProgress, "Docs"}, {kEventRunEnd, "Docs"}}));
  // The next run's start shows its zone again, in the three panels.
  dm->Mode = kModeUpdate;
  w.Notify(kEventRunStart, &docs);
  EXPECT_EQ(w.StatusPanel(1)->text(), "Docs");
  EXPECT_TRUE(w.StatusPanel(1)->isVisibleTo(&w));
  EXPECT_EQ(w.StatusPanel(0)->text(), QLookupText("PRC_UPDATE"));
  dm->Mode = kModeIdle;
  dm->LastRun = {0, 0, 0, 0};
  dm->FailedListings.clear();
  w.Notify(kEventRunEnd, &docs);
  EXPECT_EQ(w.StatusPanel(0)->text(), "Docs: nothing changed");
  // The preview animation.
  w.Notify(kEventPreviewStart, &docs);
  EXPECT_TRUE(w.PreviewAnimation()->isVisibleTo(&w));
  w.Notify(kEventPreviewEnd, &docs);
  EXPECT_FALSE(w.PreviewAnimation()->isVisibleTo(&w));
}

// The end of a run the user stopped, of a run whose total is unknown (the
// first zone's: its gauge counts documents, not a share), and of a zone
// with a long name: the counts stay whole, the name gives way. A zone that
// is deleted takes its run's end with it.
TEST_F(MainWindow, RunEndsInTheStatusBar) {
  TFMain& w = Make();
  w.show();
  const std::string long_name = "MyDocuments+Desktop+MyMusic+Archive+Projects";
  ASSERT_TRUE(CreateZone(long_name));
  ASSERT_TRUE(CreateZone("Docs"));
  w.ZonesChanged(std::string());
  QXDataModule* dm = UInterface->DataModule();
  QXDbStat docs;
  docs.Name = "Docs";
  // A walk that stores as it goes: no total.
  dm->Mode = kModeCreate;
  w.Notify(kEventRunStart, &docs);
  docs.Processed = 164;
  w.Notify(kEventRunProgress, &docs);
  EXPECT_TRUE(w.Gauge()->isTextVisible());
  EXPECT_EQ(w.Gauge()->text(), "164");
  EXPECT_TRUE(w.TrayIcon()->toolTip().endsWith(" Docs 164 documents")) << w.TrayIcon()->toolTip().toStdString();
  // Stopped after 164.
  StopRequested = true;
  dm->Mode = kModeIdle;
  dm->LastRun = {164, 0, 0, 0};
  w.Notify(kEventRunEnd, &docs);
  StopRequested = false;
  EXPECT_EQ(w.StatusPanel(0)->text(), "Docs: stopped, 164 added");
  EXPECT_FALSE(w.Gauge()->isTextVisible());
  // A long name: the counts whole, the name cut in its middle.
  QXDbStat big;
  big.Name = long_name;
  dm->Mode = kModeUpdate;
  w.Notify(kEventRunStart, &big);
  dm->Mode = kModeIdle;
  dm->LastRun = {406, 12, 3, 1};
  dm->FailedListings = {"a", "b"};
  w.Notify(kEventRunEnd, &big);
  const QString shown = Drawn(w.StatusPanel(0), long_name);
  EXPECT_TRUE(shown.endsWith(": 406 added, 12 changed, 3 deleted, 1 failed, 2 not read")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(w.StatusPanel(0)->fontMetrics().horizontalAdvance(shown), w.StatusPanel(0)->contentsRect().width() - 5);
  EXPECT_EQ(ToolTip(w.StatusPanel(0)).toStdString(),
            long_name + ": 406 added, 12 changed, 3 deleted, 1 failed, 2 not read");
  // The zone goes: so does its run's end.
  messages.confirm_reply = true;
  SelectComboItem(w.ZoneBox(), ToQString(long_name));
  w.cbTrainsChange();
  w.ToolButtonDeleteClick();
  ASSERT_EQ(dm->Zones->Find(long_name), nullptr);
  EXPECT_EQ(w.StatusPanel(0)->text(), QLookupText("PRC_NOTHING"));
  EXPECT_TRUE(w.StatusPanel(1)->isVisibleTo(&w));
  EXPECT_FALSE(w.TrayIcon()->toolTip().contains("406"));
  dm->FailedListings.clear();
}

// What a zone manager button shows: the darkest grey of its icon's pixels
// and whether any of them is red.
struct ButtonLook {
  int darkest = 255;
  bool red = false;
  int drawn = 0;
};
ButtonLook LookOf(QToolButton* b) {
  const QImage img = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb ground = img.pixel(1, 1);
  ButtonLook look;
  // The icon stands above the caption.
  const QRect icon(0, 0, img.width(), b->iconSize().height() + 6);
  for (int y = icon.top(); y < std::min(icon.bottom(), img.height()); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (c == ground) continue;
      ++look.drawn;
      look.darkest = std::min(look.darkest, qGray(c));
      look.red |= qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90;
    }
  return look;
}

// The zone manager's buttons look on when they are on and off when they
// are off, in both icon set-ups the program meets (offscreen: the theme
// Adwaita; an X session under openbox: "hicolor" with Adwaita behind it),
// idle and during an update: Change and Update dark while they work, Stop
// red only while a run goes on.
TEST_F(MainWindow, ZoneManagerButtonsLookAsTheyAre) {
  const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
  const std::string docs = env_.MakeDir("docs");
  for (const char* setup : {"Adwaita", "hicolor"}) {
    SCOPED_TRACE(setup);
    // New documents for the update of this pass.
    for (int i = 0; i < 30; ++i)
      env_.WriteFile("docs/" + std::string(setup) + std::to_string(i) + ".txt", "walnut " + std::to_string(i));
    QIcon::setThemeName(setup);
    QIcon::setFallbackThemeName(std::string(setup) == "hicolor" ? "" : "hicolor");
    SetUpIconTheme();
    TFMain& w = Make();
    w.show();
    w.lbAreaClick();
    if (!UInterface->GetZoneInfo("Docs")) {
      ASSERT_TRUE(CreateZone("Docs"));
      QXRecBlock include("DescInclude"), exclude("DescExclude");
      include.AddDefinition(0, 0, 0, "QXFiles", docs);
      ASSERT_TRUE(UInterface->DataModule()->SetZoneDescriptors("Docs", include, exclude, std::string()));
      QXDataSources settings{std::string()};
      settings.Selection.Clear();
      const QXObject* text = settings.FindSourceForType(".TXT");
      ASSERT_NE(text, nullptr);
      settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
      ASSERT_TRUE(settings.SaveSelectionToZone(UInterface->GetZoneInfo("Docs")->Path));
    }
    w.ZonesChanged(std::string());
    SelectComboItem(w.ZoneBox(), "Docs");
    w.cbTrainsChange();
    const std::vector<QToolButton*> zone_buttons = {w.NewButton(), w.ChangeButton(), w.DeleteButton(),
                                                    w.UpdateButton(), w.ScheduleButton()};
    // Each button's look on and off, whatever its state now.
    for (QToolButton* b : zone_buttons) {
      const std::string name = b->objectName().toStdString();
      const bool was = b->isEnabled();
      b->setEnabled(true);
      const ButtonLook on = LookOf(b);
      b->setEnabled(false);
      const ButtonLook off = LookOf(b);
      b->setEnabled(was);
      ASSERT_GT(on.drawn, 20) << name << ": no icon drawn";
      EXPECT_LE(on.darkest, 90) << name << ": on, its darkest pixel is only " << on.darkest;
      EXPECT_GE(off.darkest - on.darkest, 60) << name << ": off " << off.darkest << ", on " << on.darkest;
    }
    // Idle: the zone commands on, Stop off and not red.
    for (QToolButton* b : zone_buttons) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(w.StopButton()->isEnabled());
    const ButtonLook stop_idle = LookOf(w.StopButton());
    EXPECT_FALSE(stop_idle.red) << "Stop red while nothing runs";
    EXPECT_GE(stop_idle.darkest, 140) << "Stop dark while nothing runs";

    // During an update: the zone commands off and pale, Stop on and red.
    int seen = 0;
    browser.on_notify = [&](int code, QXDbStat*) {
      if (code != kEventRunProgress || seen++) return;
      for (QToolButton* b : zone_buttons) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_GE(LookOf(b).darkest, 140) << b->objectName().toStdString() << " dark while off";
      }
      EXPECT_TRUE(w.StopButton()->isEnabled());
      const ButtonLook stop = LookOf(w.StopButton());
      EXPECT_TRUE(stop.red) << "Stop not red while a run goes on";
    };
    w.ToolButtonUpdateClick();
    browser.on_notify = nullptr;
    EXPECT_GT(seen, 0) << "the update reported no progress";
    for (QToolButton* b : zone_buttons) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(w.StopButton()->isEnabled());
    EXPECT_FALSE(LookOf(w.StopButton()).red);
    Drop();
    AppDBPath.clear();
  }
  QIcon::setThemeName(theme);
  QIcon::setFallbackThemeName(fallback);
}

// While a wizard is open the zone commands stay off, whatever its pages'
// previews and runs report; a zone cannot be deleted under it.
TEST_F(MainWindow, AnOpenWizardHoldsTheZoneButtons) {
  TFMain& w = Make();
  w.show();
  ASSERT_TRUE(CreateZone("Docs"));
  w.ZonesChanged(std::string());
  ASSERT_TRUE(w.DeleteButton()->isEnabled());
  wizard.open = true;
  w.Notify(kEventWizardOpened, nullptr);
  QXDataModule* dm = UInterface->DataModule();
  QXDbStat docs;
  docs.Name = "Docs";
  const std::vector<QToolButton*> held = {w.NewButton(), w.ChangeButton(), w.UpdateButton(),
                                          w.DeleteButton(), w.ScheduleButton()};
  for (int code : {kEventPreviewStart, kEventPreviewEnd, kEventRunStart, kEventRunEnd, kEventZoneCreated}) {
    dm->Mode = code == kEventPreviewStart ? kModePreviewNew : code == kEventRunStart ? kModeCreate : kModeIdle;
    w.Notify(code, &docs);
    for (QToolButton* b : held) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString() << " after " << code;
    // Stop while the wizard's preview or run goes on.
    EXPECT_EQ(w.StopButton()->isEnabled(), dm->Mode != kModeIdle) << "after " << code;
  }
  w.cbTrainsChange();
  for (QToolButton* b : held) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_FALSE(w.StopButton()->isEnabled());
  // The facade refuses a deletion while the wizard is open.
  messages.boxes.clear();
  messages.confirm_reply = true;
  EXPECT_FALSE(UInterface->DeleteZone("Docs", false));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, LookupText("MSG_FMAREA_WIZARD"));
  EXPECT_NE(dm->Zones->Find("Docs"), nullptr);
  wizard.open = false;
  w.Notify(kEventWizardClosed, nullptr);
  for (QToolButton* b : held) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  // A run that goes on after the wizard closed keeps them off until it ends.
  w.Notify(kEventWizardOpened, nullptr);
  dm->Mode = kModeCreate;
  w.Notify(kEventRunStart, &docs);
  w.Notify(kEventWizardClosed, nullptr);
  EXPECT_FALSE(w.UpdateButton()->isEnabled());
  dm->Mode = kModeIdle;
  w.Notify(kEventRunEnd, &docs);
  EXPECT_TRUE(w.UpdateButton()->isEnabled());
}

// Zones another process makes or drops (fwtool zone create, drop) reach the
// zone boxes within a tick of the status timer, without a new start.
TEST_F(MainWindow, ZonesOfAnotherProcessReachTheBoxes) {
  TFMain& w = Make();
  w.show();
  ASSERT_TRUE(CreateZone("Docs"));
  w.ZonesChanged(std::string());
  EXPECT_EQ(w.StatusTimer()->interval(), 2000);
  EXPECT_TRUE(w.StatusTimer()->isActive());
  // Another process over the same registry: fwtool.
  const std::string place = env_.MakeDir("home/Mail");
  auto fwtool = [&](const std::vector<std::string>& a) {
    std::vector<std::string> argv{fwtest::BuildDir() + "/fwtool"};
    argv.insert(argv.end(), a.begin(), a.end());
    std::string out, err;
    const int rc = fwtest::RunProgram(argv, &out, "", &err);
    return rc == 0 ? std::string() : out + err + " (exit " + std::to_string(rc) + ")";
  };
  ASSERT_EQ(fwtool({"zone", "create", "Mail", "--place", place}), "");
  w.TimerStatusTimer();
  EXPECT_EQ(Items(w.ZoneBox()), (QStringList{"Docs", "Mail"}));
  EXPECT_EQ(Items(w.WhereBox()), (QStringList{"Docs", "Mail"}));
  // Nothing changed: nothing is read again.
  w.TimerStatusTimer();
  EXPECT_EQ(Items(w.ZoneBox()), (QStringList{"Docs", "Mail"}));
  ASSERT_EQ(fwtool({"zone", "drop", "Docs"}), "");
  w.TimerStatusTimer();
  EXPECT_EQ(Items(w.ZoneBox()), (QStringList{"Mail"}));
  EXPECT_EQ(CurrentBase, "Mail");
  // While a run goes on, the list waits.
  ASSERT_EQ(fwtool({"zone", "create", "Late", "--place", place}), "");
  UInterface->DataModule()->Mode = kModeUpdate;
  w.TimerStatusTimer();
  EXPECT_EQ(Items(w.ZoneBox()), (QStringList{"Mail"}));
  UInterface->DataModule()->Mode = kModeIdle;
  w.TimerStatusTimer();
  EXPECT_EQ(Items(w.ZoneBox()), (QStringList{"Late", "Mail"}));
}

TEST_F(MainWindow, TrayAndMinimizing) {
  args = {"/S"};
  tray = true;
  SetOptionBits(QXOptions::kMinimizeToTray);
  TFMain& w = Make();
  EXPECT_FALSE(w.isVisible());
  // A click on the tray icon shows the window with the focus in the query
  // box.
  emit w.TrayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.ShowMainForm);
  // Minimizing leaves only the tray icon.
  w.Close1Click();
  ASSERT_TRUE(fwtest::WaitFor([&] { return !w.isVisible(); }, 2000));
  w.FindIt1Click();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());
  // The close box minimizes too; the program goes on.
  w.close();
  ASSERT_TRUE(fwtest::WaitFor([&] { return !w.isVisible(); }, 2000));
  EXPECT_NE(w.Facade(), nullptr);
  EXPECT_EQ(terminated, 0);
  // The menu on a right click of the decoration and of the zone panel.
  w.FindIt1Click();
  for (QWidget* target : {static_cast<QWidget*>(w.RulePicture()), static_cast<QWidget*>(w.ZonePanel())}) {
    if (target == w.ZonePanel()) w.ShowZonePanel();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(target, &menu);
    EXPECT_TRUE(w.TrayMenu()->isVisible()) << target->objectName().toStdString();
    w.TrayMenu()->hide();
  }
}

TEST_F(MainWindow, NoTrayMeansMinimizingNeverHides) {
  tray = false;
  SetOptionBits(QXOptions::kMinimizeToTray);
  TFMain& w = Make();
  w.show();
  w.Close1Click();
  fwtest::Pump(50);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.isMinimized());
}

}  // namespace

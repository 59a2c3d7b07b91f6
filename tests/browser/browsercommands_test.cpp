// The results window's commands over a zone of generated texts: the save
// names and filters (with a fake report writer), page keys past either end,
// the side panels' host, the search bar's widths, the query history, the
// seven keys against a text field's own keys, the web pages, and the report
// shown and printed through the session's desktop (a fake xdg-open) and a
// PDF printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/Browser4.h"
#include "browser/Browserlayout.h"
#include "browser/Docframe.h"
#include "browser/Savedialog.h"
#include "core/Chunk.h"
#include "core/Qxfiles.h"
#include "core/Qxstatus.h"
#include "search/Qxdatamodule.h"
#include "search/Qxdsconfig.h"
#include "search/Qxtexts.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/browser/NoMain.h"
#include "tests/browser/RecordingDesktop.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

using fwtest::NoMain;

constexpr int kCommandDocs = 12;

// Records what a report writer is asked.
class FakeWriter : public QXReportWriter {
 public:
  std::unique_ptr<QXXmlNode> Build(QXQueryProxy& proxy, int& status) override {
    status = QR_OK;
    ++built;
    return std::make_unique<QXXmlNode>("DOC:" + proxy.Title);
  }
  bool Save(QXXmlNode&, const std::string& file, int count) override {
    saved.push_back(file + " " + std::to_string(count));
    return save_answer;
  }
  int built = 0;
  std::vector<std::string> saved;
  bool save_answer = true;
};

// A side panel: a widget that records the messages it gets.
class FakePanel : public QWidget, public QXBrowserReceiver {
 public:
  explicit FakePanel(int width) { resize(width, 300); }
  void BrowserMessage(int message, const QXBrowserWParam&, stBROWSERPARAMS* params) override {
    messages.push_back(message == WM_BROWSER_SEARCH ? "search " + (params ? params->Query : std::string())
                       : message == WM_BROWSER_RESET ? "reset"
                                                     : "page");
  }
  std::vector<std::string> messages;
};

// xdg-open first on PATH: a script that writes its arguments, one a line,
// then "end", to a file of its own run.
class FakeOpener {
 public:
  explicit FakeOpener(const fwtest::TestEnv& env) : runs_(env.MakeDir("runs")) {
    const std::string script = env.WriteFile(
        "bin/xdg-open", "#!/bin/sh\nf=$(mktemp '" + runs_ +
                            "/run.XXXXXX')\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$f.part\"\n"
                            "echo end >> \"$f.part\"\nmv \"$f.part\" \"$f\"\n");
    chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    setenv("PATH", (env.Path("bin") + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
  std::string WaitForRun() const {
    for (int i = 0; i < 500; ++i) {
      for (const auto& e : std::filesystem::directory_iterator(runs_)) {
        if (e.path().extension() == ".part") continue;
        const std::string run = fwtest::TestEnv::ReadFile(e.path().string());
        if (run.size() >= 4 && run.compare(run.size() - 4, 4, "end\n") == 0) return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  }

 private:
  std::string runs_, old_path_;
};

class BrowserCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = new fwtest::TestEnv();
    InitProgramValues();
    ResetLanguage();
    main_ = new NoMain();
    ui_ = new QXUInterface(main_, 1);
    UInterface = ui_;
    QXDataModule& dm = *ui_->DataModule();
    const std::string docs = env_->MakeDir("docs");
    for (int k = 1; k <= kCommandDocs; ++k)
      env_->WriteFile("docs/doc" + std::to_string(100 + k) + ".txt", "Text " + std::to_string(k) + " about an apple.\n");
    ASSERT_TRUE(dm.CreateBase("Texts", env_->MakeDir("zones"), "", "QXDataServer46", "Documents"));
    QXRecBlock include("DescInclude"), exclude("DescExclude");
    include.AddDefinition(0, 0, 0, "QXFiles", docs);
    ASSERT_TRUE(dm.SetZoneDescriptors("Texts", include, exclude, ""));
    QXDataSources settings{std::string()};
    settings.Selection.Clear();
    const QXObject* text = settings.FindSourceForType(".TXT");
    ASSERT_NE(text, nullptr);
    settings.Selection.Add(text->Name, ".TXT")->Flags = text->Flags;
    ASSERT_TRUE(settings.SaveSelectionToZone(dm.GetZoneInfo("Texts")->Path));
    ASSERT_TRUE(dm.UpdateZone("Texts"));
    ASSERT_EQ(dm.LastRun.Added, kCommandDocs);
  }
  static void TearDownTestSuite() {
    UInterface = nullptr;
    delete ui_;
    delete main_;
    delete env_;
  }
  void SetUp() override {
    BrowserBusy = BrowserStop = false;
    QXOptions* o = ui_->Options();
    o->MaxDocsShow = 0;
    o->DocsOnPage = 5;
    o->PagesInList = 5;
    o->Options |= QXOptions::kBrowserToolBar | QXOptions::kBrowserSearchBar | QXOptions::kBrowserStatusBar;
    browser_ = std::make_unique<TFBrowser>();
    stBROWSERPARAMS zones;
    zones.Zone = "Texts\r\n";
    SendBrowserMessage(browser_.get(), WM_BROWSER_PAGE, kPageZones, &zones);
  }
  void TearDown() override {
    browser_.reset();
    BrowserBusy = BrowserStop = false;
  }

  void Search(const std::string& query) {
    stBROWSERPARAMS r;
    r.Query = query;
    r.Zone = "Texts";
    SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchRun, &r);
    fwtest::Pump(20);
  }
  std::string FirstFrame() const {
    return browser_->Frames().empty() ? std::string() : browser_->Frames().front()->objectName().toStdString();
  }
  void Activate() {
    browser_->show();
    QApplication::setActiveWindow(browser_.get());
    fwtest::Pump(10);
  }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
    fwtest::Pump(10);
  }

  static fwtest::TestEnv* env_;
  static NoMain* main_;
  static QXUInterface* ui_;
  std::unique_ptr<TFBrowser> browser_;
  fwtest::RecordingMessages boxes_;
};

fwtest::TestEnv* BrowserCommands::env_ = nullptr;
NoMain* BrowserCommands::main_ = nullptr;
QXUInterface* BrowserCommands::ui_ = nullptr;

TEST(BrowserCommandsRules, SaveNamesFiltersAndBarWidths) {
  struct Case {
    const char* chosen;
    int filter;
    const char* file;
  } cases[] = {
      // A report's extension, as typed, decides the form, whatever the
      // filter; any other name keeps what was typed and gets the filter's.
      {"/d/mixed.csv", 2, "/d/mixed.csv"},      {"/d/a.b.txt", 2, "/d/a.b.txt"},
      {"/d/R.HTM", 1, "/d/R.HTM"},              {"/d/r.Xml", 3, "/d/r.Xml"},
      {"/d/x.txt", 5, "/d/x.txt"},              {"/d/results.doc", 1, "/d/results.doc.xml"},
      {"/d/results", 4, "/d/results.csv"},      {"/d/v1.2/report", 1, "/d/v1.2/report.xml"},
      {"/d/.hidden", 1, "/d/.hidden.xml"},      {"/d/r.", 2, "/d/r.html"},
      {"/d/x.doc", 5, "/d/x.doc"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveResultsFileName(c.chosen, c.filter), c.file) << c.chosen << " " << c.filter;
  EXPECT_EQ(DialogFilters("XML file|*.xml|HTML file|*.html|Text file|*.txt|Text file with delimiters|*.csv"),
            (std::vector<std::string>{"XML file (*.xml)", "HTML file (*.html)", "Text file (*.txt)",
                                      "Text file with delimiters (*.csv)"}));
  // The query box never below 2 * 220 / 3.
  for (int w : {-50, 0, 100, 219, 220}) EXPECT_EQ(SearchBarLayout(w, 40, 60, 96).QueryWidth, 146) << w;
  const QXSearchBarLayout wide = SearchBarLayout(600, 40, 60, 192);
  EXPECT_EQ(wide.QueryWidth, 400);
  EXPECT_EQ(wide.InLeft, 400 + 8 + 40);
  EXPECT_EQ(wide.ZoneLeft, 400 + 40 + 40);
  EXPECT_EQ(wide.ZoneWidth, 140);
  const QXStatisticsLayout s = StatisticsLayout(50, 30, 60, 700, 120);
  EXPECT_EQ(s.StatisticLeft, 95);
  EXPECT_EQ(s.WordsLeft, 160);
  EXPECT_EQ(s.WordsWidth, 700 - 120 - 160 - 5);
  // History of three and the clear item: Down from the last entry stays on it.
  EXPECT_EQ(HistoryIndexBeforeDown(2, 4), 1);
  EXPECT_EQ(HistoryIndexBeforeDown(1, 4), 1);
  EXPECT_EQ(HistoryIndexBeforeDown(-1, 4), -1);
}

TEST_F(BrowserCommands, SaveResultsThroughTheWriter) {
  Search("apple");
  auto* writer = new FakeWriter();
  browser_->SetReportWriter(std::unique_ptr<QXReportWriter>(writer));
  std::vector<std::string> filters_seen;
  int first_seen = 0;
  QXSaveChoice answer{env_->Path("out/v1.2/report"), 1};
  const QXSaveDialog before = SaveDialog();
  SaveDialog() = [&](QWidget*, const QString&, const std::string&, const std::vector<std::string>& filters, int first) {
    filters_seen = filters;
    first_seen = first;
    return answer;
  };
  browser_->SaveResults();
  EXPECT_EQ(filters_seen.size(), 4u);
  EXPECT_EQ(first_seen, 2);
  ASSERT_EQ(writer->saved.size(), 1u);
  EXPECT_EQ(writer->saved[0], env_->Path("out/v1.2/report.xml") + " " + std::to_string(kCommandDocs));
  EXPECT_TRUE(boxes_.boxes.empty());
  // The link does the same; a failed write warns.
  writer->save_answer = false;
  answer = {env_->Path("out/results.doc"), 4};
  QTest::mouseClick(browser_->SaveResultsLink(), Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_EQ(writer->saved.size(), 2u);
  EXPECT_EQ(writer->saved[1], env_->Path("out/results.doc.csv") + " " + std::to_string(kCommandDocs));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, LookupText("BROWS_UnableToSaveResults"));
  writer->save_answer = true;
  boxes_.boxes.clear();
  // Typed .csv with the HTML filter shown: a CSV file, the HTML report
  // beside it untouched.
  const std::string html = env_->WriteFile("out/mixed.html", "an earlier report");
  answer = {env_->Path("out/mixed.csv"), 2};
  browser_->SaveResults();
  ASSERT_EQ(writer->saved.size(), 3u);
  EXPECT_EQ(writer->saved[2], env_->Path("out/mixed.csv") + " " + std::to_string(kCommandDocs));
  EXPECT_TRUE(boxes_.boxes.empty());
  // A name the dialog did not see (its extension added here) that holds a
  // file: asked first; No keeps the file.
  answer = {env_->Path("out/mixed"), 2};
  boxes_.confirm_reply = false;
  browser_->SaveResults();
  EXPECT_EQ(writer->saved.size(), 3u);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, FormatText(LookupText("BROWS_FileExists"), {html}));
  EXPECT_EQ(fwtest::TestEnv::ReadFile(html), "an earlier report");
  boxes_.confirm_reply = true;
  browser_->SaveResults();
  ASSERT_EQ(writer->saved.size(), 4u);
  EXPECT_EQ(writer->saved[3], html + " " + std::to_string(kCommandDocs));
  // Cancel: nothing is built.
  const int built = writer->built;
  answer = {};
  browser_->SaveResults();
  EXPECT_EQ(writer->built, built);
  SaveDialog() = before;
}

// The save dialog opens in the user's documents folder, else the home
// folder, never the program's working folder.
TEST_F(BrowserCommands, SaveDialogStartsInTheDocumentsFolder) {
  auto opened_in = [] {
    QString dir;
    fwtest::WhenShown("SaveDialog", [&](QWidget* w) {
      dir = static_cast<QFileDialog*>(w)->directory().absolutePath();
      static_cast<QDialog*>(w)->reject();
    });
    const QXSaveChoice c = SaveDialog()(nullptr, "Save", "report.xml", {"XML file (*.xml)"}, 1);
    EXPECT_TRUE(c.Path.empty());
    return FromQString(dir);
  };
  const std::string docs = env_->MakeDir("home/Papers");
  env_->WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  EXPECT_EQ(SaveDialogFolder(), docs);
  EXPECT_EQ(opened_in(), docs);
  env_->WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(SaveDialogFolder(), env_->Home());
  EXPECT_EQ(opened_in(), env_->Home());
  std::remove(env_->Path("home/.config/user-dirs.dirs").c_str());
}

// Enter on a menu just opened runs its first command; a first item with a
// submenu is left alone, so no submenu opens by itself.
TEST_F(BrowserCommands, EnterInAFreshMenuRunsItsFirstItem) {
  Search("apple");
  int asked = 0;
  QString title;
  const QXSaveDialog before = SaveDialog();
  SaveDialog() = [&](QWidget*, const QString& t, const std::string&, const std::vector<std::string>&, int) {
    ++asked;
    title = t;
    return QXSaveChoice{};
  };
  browser_->FileItems()->popup(browser_->mapToGlobal(QPoint(10, 10)));
  QTest::qWait(50);
  EXPECT_EQ(browser_->FileItems()->activeAction(), browser_->SaveAsAction());
  QTest::keyClick(browser_->FileItems(), Qt::Key_Return);
  QTest::qWait(50);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(title, "Save Fernwhistle search results as ...");
  EXPECT_FALSE(browser_->FileItems()->isVisible());
  browser_->ViewItems()->popup(browser_->mapToGlobal(QPoint(10, 10)));
  QTest::qWait(50);
  EXPECT_EQ(browser_->ViewItems()->activeAction(), nullptr);
  EXPECT_FALSE(browser_->ToolBarsMenu()->isVisible());
  browser_->ViewItems()->hide();
  SaveDialog() = before;
}

// The results by keyboard: Tab from the query box reaches the result box,
// whose menu key opens the document menu of the first result in view.
TEST_F(BrowserCommands, MenuKeyInTheResultBoxOpensTheFirstDocumentMenu) {
  Activate();
  Search("apple");
  ASSERT_FALSE(browser_->Frames().empty());
  browser_->QueryBox()->setFocus();
  fwtest::Pump(10);
  Key(QApplication::focusWidget(), Qt::Key_Tab, Qt::NoModifier);
  EXPECT_TRUE(browser_->ResultBox()->hasFocus());
  TQXDocFrame* first = browser_->Frames().front();
  QContextMenuEvent menu_key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                             browser_->ResultBox()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(browser_->ResultBox(), &menu_key);
  fwtest::Pump(10);
  EXPECT_TRUE(first->FileMenu()->isVisible());
  EXPECT_TRUE(first->OpenAction()->isEnabled());
  first->FileMenu()->hide();
  // The mouse's context menu over the box is not the document's.
  QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(5, 5), browser_->ResultBox()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(browser_->ResultBox(), &mouse);
  fwtest::Pump(10);
  EXPECT_FALSE(first->FileMenu()->isVisible());
}

TEST_F(BrowserCommands, PageKeysPastEitherEnd) {
  Activate();
  Search("apple");
  ASSERT_EQ(browser_->Record().PageCount, 3);
  browser_->ResultBox()->setFocus();
  Key(browser_.get(), Qt::Key_P);
  EXPECT_EQ(browser_->Record().Page, 0);
  EXPECT_EQ(FirstFrame(), "fr0");
  Key(browser_.get(), Qt::Key_L);
  EXPECT_EQ(browser_->Record().Page, 2);
  Key(browser_.get(), Qt::Key_N);
  EXPECT_EQ(browser_->Record().Page, 2);
  EXPECT_EQ(FirstFrame(), "fr10");
  Key(browser_.get(), Qt::Key_F);
  EXPECT_EQ(browser_->Record().Page, 0);
  EXPECT_EQ(FirstFrame(), "fr0");
}

TEST_F(BrowserCommands, SidePanelHost) {
  Activate();
  FakePanel advanced(10), favorites(300), selected(150);
  favorites.setMaximumWidth(280);
  browser_->SetSidePanel(TFBrowser::kAdvancedPanel, &advanced, &advanced, [] { return std::string("Advanced"); });
  browser_->SetSidePanel(TFBrowser::kFavoritesPanel, &favorites, &favorites, [] { return std::string("Favorites"); });
  EXPECT_FALSE(browser_->TempPanelAction()->isEnabled());
  EXPECT_TRUE(browser_->AdvancedSearchAction()->isEnabled());
  browser_->QueryBox()->setEditText("apple");
  // Advanced (narrower than 20: 204 wide), then favorites over it.
  browser_->AdvancedSearchAction()->trigger();
  EXPECT_TRUE(browser_->AdvSearchButton()->isChecked());
  EXPECT_EQ(browser_->SidePanelHost()->width(), 204);
  EXPECT_EQ(advanced.messages, std::vector<std::string>{"search apple"});
  EXPECT_EQ(FromQString(browser_->SidePanelTitle()->text()), "   Advanced");
  QTest::mouseClick(browser_->FavoritesButton(), Qt::LeftButton);
  EXPECT_TRUE(advanced.isHidden());
  EXPECT_EQ(advanced.messages.back(), "reset");
  EXPECT_FALSE(browser_->AdvSearchButton()->isChecked());
  EXPECT_TRUE(browser_->FavoritesButton()->isChecked());
  EXPECT_EQ(browser_->SidePanelHost()->width(), 280);  // its width + 4, within its maximum
  // (Reset when the advanced panel opened, as every other panel is.)
  EXPECT_EQ(favorites.messages, (std::vector<std::string>{"reset", "search apple"}));
  // Show favorites while open: nothing more.
  browser_->ShowFavoritesAction()->trigger();
  SendBrowserMessage(browser_.get(), WM_BROWSER_SEARCH, kSearchFavorites, nullptr);
  EXPECT_EQ(favorites.messages.size(), 2u);
  // The down button pressed again closes the host.
  QTest::mouseClick(browser_->FavoritesButton(), Qt::LeftButton);
  EXPECT_TRUE(favorites.isHidden());
  EXPECT_EQ(browser_->SidePanelHost()->width(), 2);
  EXPECT_FALSE(browser_->findChild<QWidget*>("Splitter")->isVisible());
  // Ctrl+T has no panel to open; Ctrl+A opens the advanced one, again closes.
  browser_->ResultBox()->setFocus();
  Key(browser_.get(), Qt::Key_T);
  EXPECT_FALSE(browser_->TempPanelButton()->isChecked());
  Key(browser_.get(), Qt::Key_A);
  EXPECT_TRUE(browser_->AdvSearchButton()->isChecked());
  EXPECT_FALSE(advanced.isHidden());
  Key(browser_.get(), Qt::Key_A);
  EXPECT_EQ(browser_->SidePanelHost()->width(), 2);
}

TEST_F(BrowserCommands, EachKeyReachesOneActionAndTextFieldsKeepTheirs) {
  Activate();
  FakePanel advanced(200), favorites(200), selected(200);
  browser_->SetSidePanel(TFBrowser::kAdvancedPanel, &advanced, &advanced, [] { return std::string(); });
  browser_->SetSidePanel(TFBrowser::kFavoritesPanel, &favorites, &favorites, [] { return std::string(); });
  browser_->SetSidePanel(TFBrowser::kTempPanel, &selected, &selected, [] { return std::string(); });
  const std::pair<QAction*, int> keys[] = {
      {browser_->FirstPageShortcut(), Qt::Key_F}, {browser_->NextPageShortcut(), Qt::Key_N},
      {browser_->PrevPageShortcut(), Qt::Key_P},  {browser_->LastPageShortcut(), Qt::Key_L},
      {browser_->AdvancedShortcut(), Qt::Key_A},  {browser_->FavoritesShortcut(), Qt::Key_R},
      {browser_->TempPanelShortcut(), Qt::Key_T},
  };
  for (const auto& [action, key] : keys) {
    QSignalSpy spy(action, &QAction::triggered);
    browser_->ResultBox()->setFocus();
    Key(browser_.get(), key);
    EXPECT_EQ(spy.count(), 1) << action->objectName().toStdString();
    // The menu items show the key without holding it.
    EXPECT_TRUE(action->shortcut().matches(QKeySequence(Qt::CTRL | key)) == QKeySequence::ExactMatch);
  }
  EXPECT_TRUE(
      browser_->NextPageAction()->text().endsWith(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
  EXPECT_TRUE(browser_->NextPageAction()->shortcut().isEmpty());
  browser_->CloseSidePanel();
  // In the query box Ctrl+V pastes and Ctrl+A selects all.
  QApplication::clipboard()->setText("pasted words");
  QLineEdit* edit = browser_->QueryBox()->lineEdit();
  edit->clear();
  browser_->activateWindow();
  edit->setFocus();
  QSignalSpy advanced_spy(browser_->AdvancedShortcut(), &QAction::triggered);
  QSignalSpy favorites_spy(browser_->FavoritesShortcut(), &QAction::triggered);
  Key(edit, Qt::Key_V);
  EXPECT_EQ(edit->text(), "pasted words");
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(edit->selectedText(), "pasted words");
  EXPECT_EQ(advanced_spy.count(), 0);
  EXPECT_EQ(favorites_spy.count(), 0);
  EXPECT_FALSE(browser_->AdvSearchButton()->isChecked());
}

TEST_F(BrowserCommands, HistoryClearItemDownArrowAndEmptyQuery) {
  ui_->AddToHistory(LookupText("CMD_CLEARLIST"));
  // An empty query: nothing, and the button stays enabled.
  browser_->QueryBox()->setEditText("");
  browser_->sbSearchClick();
  EXPECT_TRUE(browser_->SearchButton()->isEnabled());
  EXPECT_TRUE(browser_->Frames().empty());
  QXStrings history;
  ui_->FillHistory(history);
  const size_t empty_history = history.size();
  for (const char* q : {"pear", "plum", "apple"}) {
    browser_->QueryBox()->setEditText(q);
    browser_->sbSearchClick();
  }
  history.clear();
  ui_->FillHistory(history);
  ASSERT_EQ(history.size(), empty_history + 3);
  QComboBox* box = browser_->QueryBox();
  ASSERT_EQ(box->count(), static_cast<int>(history.size()));
  EXPECT_EQ(FromQString(box->itemText(box->count() - 1)), LookupText("CMD_CLEARLIST"));
  // Down on the last history entry stays there.
  box->setCurrentIndex(box->count() - 2);
  const QString last = box->currentText();
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentIndex(), box->count() - 2);
  EXPECT_EQ(box->currentText(), last);
  // The clear item empties the history.
  emit box->activated(box->count() - 1);
  history.clear();
  ui_->FillHistory(history);
  EXPECT_EQ(history.size(), empty_history);
  EXPECT_EQ(box->count(), static_cast<int>(empty_history));
}

TEST_F(BrowserCommands, EnterInTheQueryOrZoneBoxSearches) {
  browser_->show();
  browser_->QueryBox()->setEditText("apple");
  QTest::keyClick(browser_->ZoneBox(), Qt::Key_Return);
  fwtest::Pump(20);
  EXPECT_EQ(browser_->Record().Count, kCommandDocs);
  EXPECT_EQ(FirstFrame(), "fr0");
  browser_->ClearResults();
  QTest::keyClick(browser_->QueryBox()->lineEdit(), Qt::Key_Return);
  fwtest::Pump(20);
  EXPECT_EQ(browser_->Record().Count, kCommandDocs);
}

// The history offers what starts with the typed text in a list; it never
// completes the text: Enter searches what was typed, unless an offer was
// chosen with the Down key.
TEST_F(BrowserCommands, TheQueryBoxSearchesWhatWasTyped) {
  ui_->AddToHistory("library NOT xslt");
  ui_->AddToHistory("apple pie");
  struct Case {
    const char* typed;
    bool down;
    const char* searched;
  } cases[] = {
      {"libr", true, "library NOT xslt"},
      {"lib", false, "lib"},
      {"LI", false, "LI"},
      {"library", false, "library"},
      {"appl", false, "appl"},
  };
  Activate();
  // The box holds the history from the first search on.
  browser_->QueryBox()->setEditText("pear");
  browser_->sbSearchClick();
  QLineEdit* edit = browser_->QueryBox()->lineEdit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    browser_->QueryBox()->setEditText(QString());
    edit->setFocus();
    QTest::keyClicks(edit, c.typed);
    fwtest::Pump(10);
    // The keys go where the session sends them: to the list of offers
    // while it shows.
    QWidget* offers = QApplication::activePopupWidget();
    ASSERT_NE(offers, nullptr) << "the history offers";
    EXPECT_EQ(edit->text(), c.typed) << "typing changes nothing of the text";
    if (c.down) QTest::keyClick(offers, Qt::Key_Down);
    QTest::keyClick(offers, Qt::Key_Return);
    fwtest::Pump(20);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(FromQString(browser_->QueryBox()->currentText()), c.searched);
    EXPECT_EQ(browser_->Record().Query, c.searched) << "the search ran with this text";
  }
}

TEST_F(BrowserCommands, NarrowWindowKeepsTheQueryBox) {
  browser_->show();
  for (int width : {200, 400, 1200}) {
    browser_->resize(width, 400);
    fwtest::Pump(20);
    EXPECT_GE(browser_->QueryBox()->width(), 146) << width;
  }
}

// The band's texts never cover its "Save results" and "Print results"
// links, nor each other, at any width the window allows with a side panel
// open: a long query and zone are cut, the counts line, the words and the
// notices that stand in for the counts (the wait for a zone, Stopped, a
// query refused) wrap or go below.
TEST_F(BrowserCommands, BandTextsNeverCoverTheLinks) {
  Activate();
  FakePanel advanced(200);
  browser_->SetSidePanel(TFBrowser::kAdvancedPanel, &advanced, &advanced, [] { return std::string("Advanced"); });
  browser_->AdvancedSearchAction()->trigger();
  ASSERT_EQ(browser_->SidePanelHost()->width(), 204);
  QWidget* links = browser_->SaveResultsLink()->parentWidget();
  QWidget* band = links->parentWidget();
  const std::string many_words = "apple text about apple text about apple text about apple text about apple";
  const std::string long_query = many_words + " " + many_words + " " + many_words;
  const std::string long_zone = "Texts of a zone whose name is much longer than any band is wide, and then some more";
  struct Case {
    const char* what;
    std::function<void()> show;
  } cases[] = {
      {"counts and the words of a long query", [&] { Search(many_words); }},
      {"a long query and zone", [&] {
         Search("apple");
         browser_->QueryLabel()->setText(QString::fromStdString(long_query));
         browser_->ZoneLabel()->setText(QString::fromStdString(long_zone));
       }},
      {"the wait for a zone", [&] {
         Search("apple");
         browser_->ShowZoneWait(FormatText(LookupText("BROWS_SearchWaitZone"), {"12"}));
       }},
      {"Stopped", [&] {
         Search("apple");
         browser_->ShowSearchNotice(LookupText("BROWS_SearchStopped"));
       }},
      {"a refused query", [&] {
         boxes_.boxes.clear();
         Search("kernel OR NOT memory");
       }},
  };
  for (const Case& c : cases) {
    browser_->resize(1024, 700);
    fwtest::Pump(10);
    c.show();
    // The narrowest the window goes, then wider step by step.
    browser_->resize(100, 700);
    fwtest::Pump(10);
    const int narrowest = browser_->width();
    ASSERT_LE(narrowest, 700) << c.what;
    for (int width = narrowest; width <= 1024; width += 23) {
      browser_->resize(width, 700);
      fwtest::Pump(5);
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(width) + " wide, the band " +
                   std::to_string(band->width()));
      const QRect link_area = links->geometry();
      std::vector<QLabel*> texts;
      for (QLabel* l : band->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (l->isVisible() && !l->text().isEmpty()) texts.push_back(l);
      ASSERT_GE(texts.size(), 3u);
      for (size_t i = 0; i < texts.size(); ++i) {
        const QRect r = texts[i]->geometry();
        const std::string name = texts[i]->objectName().toStdString();
        EXPECT_FALSE(r.intersects(link_area)) << name << " covers the links";
        EXPECT_LE(r.right(), band->width()) << name << " runs out of the band";
        EXPECT_GE(r.width(), 1) << name;
        // A text is drawn whole or (query and zone) cut in its width; a
        // wrapped one is as high as its lines.
        if (texts[i]->wordWrap()) {
          EXPECT_GE(r.height(), texts[i]->heightForWidth(r.width()) - 1) << name;
        }
        for (size_t k = i + 1; k < texts.size(); ++k)
          EXPECT_FALSE(r.intersects(texts[k]->geometry())) << name << " and " << texts[k]->objectName().toStdString();
      }
    }
  }
}

TEST_F(BrowserCommands, WebPagesOpenOnlyWebAddresses) {
  fwtest::RecordingDesktop desktop;
  const std::string lng = env_->WriteFile("Test.lng", "QX_HOMEPAGE=file:///etc/passwd\r\nQX_HOMEPAGE_TAKETOUR=javascript:x\r\n");
  ResetLanguage();
  LanguageFilePath = lng;
  browser_->HomepageAction()->trigger();
  browser_->TakeATourAction()->trigger();
  EXPECT_TRUE(desktop.calls.empty());
  browser_->FeedbackAction()->trigger();
  EXPECT_EQ(desktop.calls, std::vector<std::string>{"open https://fernwhistle.example.org/feedback"});
  ResetLanguage();
}

TEST_F(BrowserCommands, ReportShownAndPrinted) {
  FakeOpener opener(*env_);
  Search("apple");
  browser_->ReportAction()->trigger();
  const std::string run = opener.WaitForRun();
  const std::string expected = GetTempFolder() + "Fernwhistle search report.html";
  EXPECT_EQ(run, expected + "\nend\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(expected));
  EXPECT_TRUE(boxes_.boxes.empty());

  const std::string pdf = env_->Path("printed.pdf");
  browser_->PreparePrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  QTest::mouseClick(browser_->PrintResultsLink(), Qt::LeftButton, {}, QPoint(2, 2));
  ASSERT_TRUE(std::filesystem::is_regular_file(pdf));
  const std::string text_file = env_->Path("printed.txt");
  std::string out;
  ASSERT_EQ(fwtest::RunProgram({"/usr/bin/pdftotext", pdf, text_file}, &out), 0) << "pdftotext (poppler-utils) is needed";
  EXPECT_NE(fwtest::TestEnv::ReadFile(text_file).find("apple"), std::string::npos);
  // A print cancelled in its dialog prints nothing.
  std::filesystem::remove(pdf);
  browser_->PreparePrinter = [](QPrinter&) { return false; };
  browser_->PrintResults();
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A report of results one of which the zone cannot give any more (a byte of
// its stored record changed since the search): Save results, the report
// shown and the print each say what the search would say of the zone, and
// write, open and print nothing.
TEST_F(BrowserCommands, AReportOfADocumentTheZoneCannotGiveWritesNothing) {
  FakeOpener opener(*env_);
  Search("apple");
  ASSERT_EQ(browser_->Proxy().Results.Count(), kCommandDocs);
  const std::string folder = ui_->GetZoneInfo("Texts")->Path;
  const std::string chunk = folder + "/Stor_0.CNK";
  const std::string whole = fwtest::TestEnv::ReadFile(chunk);
  std::string changed = whole;
  const size_t at = changed.find("doc105.txt");
  ASSERT_NE(at, std::string::npos);
  changed[at] = 'D';
  const auto write = [&](const std::string& bytes) {
    FILE* f = std::fopen(chunk.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  write(changed);
  const std::string said = ui_->ZoneStatusText(kStatusZoneDamaged, "Texts");

  const QXSaveDialog before = SaveDialog();
  const std::string saved = env_->Path("out/damaged.html");
  SaveDialog() = [&](QWidget*, const QString&, const std::string&, const std::vector<std::string>&, int) {
    return QXSaveChoice{saved, 1};
  };
  browser_->SaveResults();
  SaveDialog() = before;
  EXPECT_FALSE(std::filesystem::exists(saved));

  const std::string shown = GetTempFolder() + "Fernwhistle search report.html";
  {
    FILE* f = std::fopen(shown.c_str(), "wb");
    ASSERT_NE(f, nullptr) << shown;
    std::fputs("an earlier search's report", f);
    std::fclose(f);
  }
  browser_->ReportAction()->trigger();
  EXPECT_FALSE(std::filesystem::exists(shown));

  const std::string pdf = env_->Path("damaged.pdf");
  browser_->PreparePrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  };
  browser_->PrintResults();
  EXPECT_FALSE(std::filesystem::exists(pdf));
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  for (const auto& box : boxes_.boxes) EXPECT_EQ(box.text, said);

  write(whole);
  std::filesystem::remove(folder + "/" + kStoreErrorsLog);
  // Nothing was handed to the desktop: the first run the opener sees is of
  // a report made once the zone gives its documents again.
  boxes_.boxes.clear();
  browser_->ReportAction()->trigger();
  EXPECT_EQ(opener.WaitForRun(), shown + "\nend\n");
  EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace

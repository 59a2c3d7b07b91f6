// TFBrowser: the results window ("FBrowser", caption "Result Browser", a
// task-bar entry of its own). It takes a search from the main window or from
// its own search bar and panels (the messages of Browsermsg.h), runs it once
// in its results (QXSearchResults of search/Qxresults.h: parsed, run in the
// facade's data module with a progress callback, ranked, sorted and cut as
// the options ask, Searchrun.h), shows the counts and the statistics line,
// and shows the results page by page, one TQXDocFrame each as the results
// read them, with the page list TFrameListControl below.
// It also shows the progress of index runs the data module reports.
//
// Extending it (see docs/ARCHITECTURE.md, "Results browser"):
// - commands: Browsercmds.cpp connects the menus, keys, tool buttons, search
//   bar and report links; an item whose window the program has not given
//   (a side panel, the add-favorite dialog, the options dialog) stays
//   disabled until it is there.
// - side panels: SetSidePanel puts a panel into the host on the left;
//   OpenSidePanel / CloseSidePanel show and hide it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Qxxml.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxresults.h"
#include "search/Qxsearchsteps.h"
#include "shell/Qxuiform.h"
#include "winbase/Browsermsg.h"

class QAction;
class QComboBox;
class QHBoxLayout;
class QPrinter;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QToolButton;
class QVBoxLayout;
class TFrameListControl;
class TQXDocFrame;
class TSplitterBar;

// The search report's two operations as the window calls them (by default
// BuildSearchReport and SaveSearchReport of Qxreport.h over the facade, with
// the progress box); tests put in a writer of their own.
class QXReportWriter {
 public:
  virtual ~QXReportWriter() = default;
  // The report tree of the results kept in proxy; null when none was made,
  // and then status is the zone's failure that ended it (IsZoneFailure) or
  // QR_OK.
  virtual std::unique_ptr<QXXmlNode> Build(QXQueryProxy& proxy, int& status) = 0;
  // Writes the tree to file by its extension; false when nothing was written.
  virtual bool Save(QXXmlNode& tree, const std::string& file, int count) = 0;
};

class TFBrowser : public QXUIForm, public QXBrowserReceiver {
  Q_OBJECT

 public:
  // The side panels' places in the host, and the check buttons that show
  // them: tbAdvSearch, tbFavorites, tbTempPanel.
  enum SidePanel { kAdvancedPanel = 0, kFavoritesPanel = 1, kTempPanel = 2 };
  static constexpr int kSidePanels = 3;

  explicit TFBrowser(QWidget* parent = nullptr);
  ~TFBrowser() override;

  // The left edge of the main window, beside which a first run places the
  // browser (FirstRunBounds); the program sets it before it makes the
  // browser. Unset, the browser takes the screen's width, as without a main
  // window.
  static void SetMainWindowLeft(std::optional<int> left);

  // Index events of the main window's zones: the process state, and the
  // gauge in status panel 2 for an index run (kEventRunStart,
  // kEventRunProgress, kEventRunEnd).
  void Notify(int code, QXDbStat* stat) override;
  // The three messages, after BrowserEntryGate.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;

  // WM_BROWSER_SEARCH: a search (any wparam but kSearchFavorites and
  // kSearchAdvanced, with a record), the favorites panel or the
  // advanced-search panel.
  void OnSearchRequest(const QXBrowserWParam& wparam, stBROWSERPARAMS* record);
  // WM_BROWSER_PAGE: a page (kPageShow), the zone list (kPageZones), a query
  // and zone into the search bar (kPageQuery).
  void ShowResultPage(const QXBrowserWParam& wparam, stBROWSERPARAMS* record);
  // Runs one search through the results (QXSearchResults::Run: parsed,
  // run, ranked unless the zone is external, sorted and cut as the options
  // ask). False after a warning (or silently when stopped).
  bool RunQuery(const std::string& query, const std::string& zone);
  // The window's half of the search progress callback: the text in status
  // panel 3 (the search got in: a wait said in the band is over).
  void ShowProgressText(const std::string& text);
  // A search that waits for a zone another process updates: the text in
  // the statistics band, where the counts come (the top of the results,
  // in sight whatever covers the window's bottom edge), and in status
  // panel 3.
  void ShowZoneWait(const std::string& text);
  // The statistics band's counts line says text instead of the counts (the
  // search under way: nothing; a wait; a stopped search); ShowCountsLine
  // brings the counts back.
  void ShowSearchNotice(const std::string& text);

  // The steps the commands share.
  void BusyOn();
  void BusyOff();
  // Query, zone, counts and statistics emptied, no frames, the page list
  // shown without links; the own record's counts 0.
  void ClearResults();
  // The counts line as it shows counts ("Found:", the count, the words'
  // statistics), after a notice.
  void ShowCountsLine();
  void RemoveAllFrames();
  // Page buttons and menu items for the own record's page; the bars by the
  // option bits kBrowserToolBar, kBrowserSearchBar, kBrowserStatusBar.
  void UpdateNavigation();
  // The statistics panel: the counts line, the statistics beside it, the
  // report links on the right.
  void LayoutStatistics();

  // --- Side-panel host
  // Puts panel into its place (parent sbLeft, hidden); receiver gets the
  // panel messages (WM_BROWSER_SEARCH when it opens, WM_BROWSER_RESET when
  // another opens, the zone lists); title gives the header's text. The
  // panel's button is enabled from then on.
  void SetSidePanel(SidePanel which, QWidget* panel, QXBrowserReceiver* receiver,
                    std::function<std::string()> title);
  QWidget* SidePanelWidget(SidePanel which) const { return panels_[which].panel; }
  // Shows the panel (the others hidden and reset), sized to its width (204
  // when that is below 20), with the search bar's query and zone; false when
  // the place is empty.
  bool OpenSidePanel(SidePanel which);
  // Every panel hidden, the host 2 pixels wide, the buttons up.
  void CloseSidePanel();
  // Besides the panels, the add-favorite dialog gets the zone lists.
  QXBrowserReceiver* AddFavoriteReceiver = nullptr;

  // --- Commands (Browsercmds.cpp)
  // The search button (and Enter in the query box): the query box's text in
  // the zone box's zone, through the history.
  void sbSearchClick();
  // A page move by the button's (or menu item's) name: "tbPrev", "tbNext",
  // "tbFirst", "tbLast".
  void tbPrevClick(const QString& name);
  // Stop: the running search or page fill stops at its next check.
  void tbStopClick();
  // The seven shortcut actions by name: "ActGotoPrev", "ActGotoNext",
  // "ActGotoFirst", "ActGotoLast" move as the page buttons (not disabled at
  // either end: the list shows the first or last page again);
  // "ActAdvanced", "ActFavorites", "ActTempPanel" turn their panel's button
  // over and run its click.
  void ActGotoPrevExecute(const QString& name);
  // A panel button's click: its down state opens the panel, up closes the
  // host.
  void SidePanelButtonClick(SidePanel which);

  // --- Entry points of the side panels and the add-favorite dialog
  // Opens a panel whatever its button shows (the View menu's items).
  void ShowSidePanel(SidePanel which);
  // Opens the favorites panel unless it is open already (Showfavorites1,
  // WM_BROWSER_SEARCH with wparam 1).
  void ShowFavorites();
  // Sends the add-favorite dialog (AddFavoriteReceiver) WM_BROWSER_SEARCH
  // with this window and the own record.
  void AddToFavorites();

  // --- Reports
  // Save results as: the file dialog with the "BROWS_SaveResultsAs" filters
  // (the second first), the extension of the filter, the report written
  // there; "BROWS_UnableToSaveResults" when it failed.
  void SaveResults();
  // The report as HTML in the private temporary folder, opened with the
  // desktop's web browser; "Unable to generate report ..." when it failed.
  void ShowReport();
  // The report as HTML in the private temporary folder, printed through the
  // print dialog (PreparePrinter) on a QPrinter.
  void PrintResults();
  QXReportWriter& ReportWriter();
  void SetReportWriter(std::unique_ptr<QXReportWriter> writer);
  // Sets the printer up before a print; false cancels. Empty: the print
  // dialog.
  std::function<bool(QPrinter& printer)> PreparePrinter;

  // --- Other windows
  // Shows the options dialog at the page of that title (the program sets
  // it; without it Options2 stays disabled).
  std::function<void(const std::string& page)> ShowOptions;
  // Inverts an option bit (kBrowserToolBar, kBrowserSearchBar,
  // kBrowserStatusBar) and updates the bars.
  void ToggleBar(uint32_t bit);
  // The web page of a language key ("QX_HOMEPAGE" ...), only when it is an
  // http, https or mailto address.
  void OpenWebPage(const std::string& key);
  // The help document beside the program.
  void OpenHelp();
  // Zone box opened: the zone names again, the zone shown kept when it
  // still exists.
  void RefillZones();
  // The clear item of the history chosen: the history emptied.
  void cbQueryClick(int index);
  // The search bar laid out for its width (Panel1's).
  void LayoutSearchBar();
  // --- State
  QXSearchResults& Results() { return results_; }
  QXQueryProxy& Proxy() { return results_.Proxy(); }
  const stBROWSERPARAMS& Record() const { return own_; }
  const std::vector<TQXDocFrame*>& Frames() const { return frames_; }
  int MostShown() const { return most_shown_; }

  // --- Parts the side panels, the tests and the picture tool reach
  QProgressBar* RunGauge() const { return CGauge; }
  TFrameListControl* PageList() const { return ListControl; }
  QWidget* SearchBand() const { return Panel1; }
  QStatusBar* StatusLine() const { return StatusBar; }
  QLabel* StatusPanel(int i) const { return StatusPanels[i]; }
  QWidget* ToolBand() const { return ToolBar; }
  QComboBox* QueryBox() const { return cbQuery; }
  QComboBox* ZoneBox() const { return cbZone; }
  QLabel* CountLabel() const { return lbCount; }
  QLabel* FoundLabel() const { return lbFound; }
  QLabel* SidePanelTitle() const { return lbLeftTitle; }
  QLabel* PrintResultsLink() const { return lbPrintResults; }
  QLabel* SaveResultsLink() const { return lbSaveResults; }
  QLabel* QueryLabel() const { return lbQuery; }
  QLabel* WordsStatLabel() const { return lbWordsStat; }
  QLabel* ZoneLabel() const { return lbZone; }
  QScrollArea* ResultBox() const { return sbDocs; }
  QWidget* SidePanelHost() const { return sbLeftPanel; }
  QToolButton* SearchButton() const { return sbSearch; }
  QToolButton* AdvSearchButton() const { return tbAdvSearch; }
  QToolButton* FavoritesButton() const { return tbFavorites; }
  QToolButton* NextButton() const { return tbNext; }
  QToolButton* PrevButton() const { return tbPrev; }
  QToolButton* StopButton() const { return tbStop; }
  QToolButton* TempPanelButton() const { return tbTempPanel; }
  QMenu* ToolBarsMenu() const { return Toolbars1; }
  QMenu* FileItems() const { return FileMenu; }
  QMenu* ViewItems() const { return ViewMenu; }
  QAction* AdvancedShortcut() const { return ActAdvanced; }
  QAction* FavoritesShortcut() const { return ActFavorites; }
  QAction* TempPanelShortcut() const { return ActTempPanel; }
  QAction* FirstPageShortcut() const { return ActGotoFirst; }
  QAction* LastPageShortcut() const { return ActGotoLast; }
  QAction* NextPageShortcut() const { return ActGotoNext; }
  QAction* PrevPageShortcut() const { return ActGotoPrev; }
  QAction* AddToFavoritesAction() const { return Addtofavorites1; }
  QAction* AdvancedSearchAction() const { return Advancedsearch1; }
  QAction* FeedbackAction() const { return FeedBack1; }
  QAction* HomepageAction() const { return Homepage1; }
  QAction* NextPageAction() const { return NextPage1; }
  QAction* ReportAction() const { return Report1; }
  QAction* SaveAsAction() const { return SaveAs1; }
  QAction* SearchBarAction() const { return Searchbar1; }
  QAction* ShowFavoritesAction() const { return Showfavorites1; }
  QAction* StatusBarAction() const { return Statusbar1; }
  QAction* TakeATourAction() const { return TakeaTour1; }
  QAction* TempPanelAction() const { return TemporyPanel1; }
  QAction* ToolBarAction() const { return Toolbar1; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The builders: the layout (the cool bar's bands, the busy picture, the
  // side-panel host, the results with their statistics, the status bar),
  // then the menus and the texts.
  void BuildLayout();
  QWidget* BuildMenuBand();
  QWidget* BuildToolBand();
  QWidget* BuildSearchBand();
  QWidget* BuildBusyPicture();
  void BuildSidePanelHost(QWidget* central, QHBoxLayout* middle);
  void BuildResultArea(QWidget* central, QHBoxLayout* middle);
  QWidget* BuildStatistics();
  void BuildStatusBar();
  void BuildMenus();
  void SetTexts();
  void PlaceOnFirstRun();
  // Browsercmds.cpp: binds the commands to the menus and buttons.
  void ConnectCommands();
  void SetStatus(int panel, const std::string& text);
  // A search of query in zone as the options ask for it: how the query is
  // read, the order (BrowserSortOrder), the most kept, the progress callback.
  QXSearchRequest SearchRequest(const std::string& query, const std::string& zone) const;
  void ApplyEditFont();
  QToolButton* SidePanelButton(SidePanel which) const;
  // The report written as HTML under that name in the private temporary
  // folder (an old one deleted first); empty after the warning.
  std::string WriteTemporaryReport(const std::string& name);
  // What a report that met the zone's failure status says (as the search's
  // message box would).
  std::string ReportFailureText(int status) const;
  void UpdateCommandStates();

  struct Panel {
    QWidget* panel = nullptr;
    QXBrowserReceiver* receiver = nullptr;
    std::function<std::string()> title;
  };
  Panel panels_[kSidePanels];
  QXSearchResults results_;
  stBROWSERPARAMS own_;
  std::vector<TQXDocFrame*> frames_;
  QVBoxLayout* docs_layout_ = nullptr;
  QMovie* busy_movie_ = nullptr;
  int most_shown_ = 10000;
  // The index run on the gauge reported no total: it counts documents.
  bool gauge_counts_ = false;
  // The statistics band says a wait for the zone.
  bool zone_wait_shown_ = false;
  // What the last RunQuery's search answered (QR_CANCELLED: stopped).
  int search_status_ = QR_OK;
  // The last search was refused for its query (it did not parse, or every
  // word of it is ignored), not for its zone.
  bool query_refused_ = false;
  std::unique_ptr<QXReportWriter> report_writer_;

  // --- Components
  QWidget* pMain;
  QWidget* CoolBar1;
  QWidget* ToolBar2;
  QToolButton *ToolButton4, *ToolButton2, *ToolButton1, *ToolButton6;
  QWidget* ToolBar;
  QToolButton *tbPrev, *tbNext, *tbStop, *tbFirst, *tbLast, *tbAdvSearch, *tbFavorites, *tbTempPanel;
  QWidget* Panel1;
  QLabel* Panel3;
  QComboBox* cbQuery;
  QLabel* lbIn;
  QComboBox* cbZone;
  QWidget* Panel4;
  QToolButton* sbSearch;
  QPushButton* bbFindHelper;
  QWidget* pImage;
  QLabel* RxDogRun;
  QWidget* sbLeftPanel;
  QWidget* pLeft;
  QLabel* lbLeftTitle;
  QToolButton* tbCloseLeft;
  QScrollArea* sbLeft;
  TSplitterBar* Splitter;
  QWidget* sbRight;
  QWidget* pStatistics;
  QLabel *lbSearch, *lbQuery, *lbSearchIn, *lbZone, *lbFound, *lbCount, *lbDocuments, *lbStatistic, *lbWordsStat;
  QWidget* pStoreResults;
  QLabel *lbSaveResults, *lbPrintResults;
  TFrameListControl* ListControl;
  QScrollArea* sbDocs;
  QStatusBar* StatusBar;
  QLabel* StatusPanels[4];
  QProgressBar* CGauge;
  QMenu *FileMenu, *ViewMenu, *FavoritesMenu, *HelpMenu, *Toolbars1, *Goto1;
  QAction *ActGotoFirst, *ActGotoNext, *ActGotoPrev, *ActGotoLast, *ActAdvanced, *ActFavorites, *ActTempPanel;
  QAction *SaveAs1, *Close1, *Toolbar1, *Searchbar1, *Statusbar1, *Report1, *Advancedsearch1, *Favorites2,
      *TemporyPanel1, *PrevPage1, *NextPage1, *FirstPage1, *LastPage1, *Stop1, *Options2, *Addtofavorites1,
      *Showfavorites1, *Help2, *FeedBack1, *TakeaTour1, *Homepage1, *About1;
};

// The results browser while it exists.
extern TFBrowser* FBrowser;

// The search progress callback of the browser's searches: lets
// pending events run; 149 (cancel) once BrowserStop is set; otherwise the
// progress text (SearchProgressText, when not empty) in the browser's status
// panel 3, and 1. It also runs while the search waits for a zone being
// updated, so the window stays alive and Stop ends the wait.
int SearchProgress(int count, const std::string& text);

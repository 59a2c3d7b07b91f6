// TFBrowser: the results window ("FBrowser", caption "Result Browser", a
// task-bar entry of its own). It takes a search from the main window or from
// its own search bar and panels (the messages of Browsermsg.h), has the
// query parsed into its proxy "QueryProxy", runs it through the facade with
// a progress callback, ranks, sorts and cuts the results (Searchrun.h), shows
// the counts and the per-word statistics, and shows the results page by
// page, one TQXDocFrame each, with the page list TFrameListControl below.
// It also shows the progress of index runs the data module reports.
//
// Extending it (see docs/ARCHITECTURE.md, "Results browser"):
// - commands: Browsercmds.cpp connects the menus, tool buttons and search
//   bar; the menu items and buttons without a command there stay disabled.
// - side panels: SetSidePanel puts a panel into the host on the left;
//   OpenSidePanel / CloseSidePanel show and hide it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/Browsermsg.h"
#include "search/Qxqueryproxy.h"
#include "shell/Qxuiform.h"

class QAction;
class QComboBox;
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

class TFBrowser : public QXUIForm, public QXBrowserReceiver {
  Q_OBJECT

 public:
  // The side panels' places in the host, and the check buttons that show
  // them: tbAdvSearch, tbFavorites, tbTempPanel.
  enum SidePanel { kAdvancedPanel = 0, kFavoritesPanel = 1, kTempPanel = 2 };
  static constexpr int kSidePanels = 3;

  explicit TFBrowser(QWidget* parent = nullptr);
  ~TFBrowser() override;

  // Index events of the main window's zones: the process state, and the
  // gauge in status panel 2 for an index run (6 start, 8 progress, 7 end).
  void Notify(int code, QXDbStat* stat) override;
  // The three messages, after BrowserEntryGate.
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override;

  // WM_BROWSER_SEARCH: a search (any wparam but 1 and 2, with a record), the
  // favorites panel (1) or the advanced-search panel (2).
  void OnSearchRequest(const QXBrowserWParam& wparam, stBROWSERPARAMS* record);
  // WM_BROWSER_PAGE: a page (2), the zone list (3), a query and zone into
  // the search bar (4).
  void ShowResultPage(const QXBrowserWParam& wparam, stBROWSERPARAMS* record);
  // Parses and runs one search in the proxy; ranks it unless the zone is
  // external. False after a warning (or silently when stopped).
  bool RunQuery(const std::string& query, const std::string& zone);
  // The window's half of the search progress callback: the text in status
  // panel 3.
  void ShowProgressText(const std::string& text);

  // The steps the commands share.
  void BusyOn();
  void BusyOff();
  // Query, zone, counts and statistics emptied, no frames, the page list
  // shown without links; the own record's counts 0.
  void ClearResults();
  void RemoveAllFrames();
  // Page buttons and menu items for the own record's page; the bars by the
  // option bits 0x100 (tool bar), 0x200 (search bar), 0x400 (status bar).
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

  // --- State
  QXQueryProxy& Proxy() { return proxy_; }
  const stBROWSERPARAMS& Record() const { return own_; }
  const std::vector<TQXDocFrame*>& Frames() const { return frames_; }
  int MostShown() const { return most_shown_; }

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
  QAction *SaveAs1, *Close1, *Toolbar1, *Searchbar1, *Statusbar1, *Report1, *Advancedsearch1, *Favorites2,
      *TemporyPanel1, *PrevPage1, *NextPage1, *FirstPage1, *LastPage1, *Stop1, *Options2, *Addtofavorites1,
      *Showfavorites1, *Help2, *FeedBack1, *TakeaTour1, *Homepage1, *About1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void SetTexts();
  void PlaceOnFirstRun();
  // Browsercmds.cpp: binds the commands to the menus and buttons.
  void ConnectCommands();
  void SetStatus(int panel, const std::string& text);
  void FillZoneBox(const std::string& names);
  void ApplyEditFont();
  QToolButton* SidePanelButton(SidePanel which) const;

  struct Panel {
    QWidget* panel = nullptr;
    QXBrowserReceiver* receiver = nullptr;
    std::function<std::string()> title;
  };
  Panel panels_[kSidePanels];
  QXQueryProxy proxy_;
  stBROWSERPARAMS own_;
  std::vector<TQXDocFrame*> frames_;
  QVBoxLayout* docs_layout_ = nullptr;
  QMovie* busy_movie_ = nullptr;
  int most_shown_ = 10000;
};

// The results browser while it exists.
extern TFBrowser* FBrowser;

// The search progress callback handed to the facade's ExecuteQuery: lets
// pending events run; 149 (cancel) once BrowserStop is set; otherwise the
// progress text (SearchProgressText) in the browser's status panel 3, and 1.
int SearchProgress(int count, const std::string& text);

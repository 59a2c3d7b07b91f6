// TFMain: the main window ("FMain") and main form of the program: the query
// box, the "Where" zone box and the Find button, six link labels, the zone
// manager panel that slides open below them with its tool bar of zone
// commands, the status bar with its gauge and preview animation, the tray
// icon with its menu, and the three timers (schedule, verify, close). It owns
// the one user-interface facade (UInterface) and the hooks; it gets the data
// module's zone events through Notify and hands searches and zone lists to
// the results browser through the browser's message protocol.
//
// The windows made after it plug in through their form pointers: the
// results browser (BrowserWindow, BrowserForm of winbase/Browserwindow.h),
// the about box (FAbout, which pauses the schedule through this window's
// QXScheduleControl), the options dialog (SetOptionsForm) and the zone
// wizard (the services' FacadeParts) (docs/ARCHITECTURE.md, "Main window").
// A part that is missing is skipped: its command does nothing.
//
// GUI thread only. Handlers that call into the facade may pump events; the
// facade is never deleted while such a call or an engine run is on the stack.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxtext.h"
#include "shell/About.h"
#include "shell/Qxmainrules.h"
#include "shell/Qxuiform.h"

class QFontMetrics;
#include "shell/Qxuiparts.h"
#include "winbase/Browsermsg.h"
#include "winbase/Linklabel.h"
#include "winbase/Qxclickables.h"
#include "winbase/Qxoptions.h"

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class QXHookManager;
class QXUInterface;
class TFMain;
namespace plat::hooks {
class Backend;
}

// What the main window takes from outside itself. The program sets the
// makers before it makes the window; tests replace any part. A part left
// empty gets the program's own (the schedule editor TFShedule, the
// desktop-search probe IsGdsAvailable, Qt's tray test, NowDateTime,
// TerminateApplication, the program's command line, the system's hooks);
// FacadeParts.MakeWizard stays empty until the wizard exists (no wizard).
struct QXMainServices {
  // The zone wizard's controller and the schedule editor, for the facade.
  QXUIParts FacadeParts;
  // What the hook manager drives; null: the system's hot key, idle time and
  // folder watch.
  plat::hooks::Backend* HookBackend = nullptr;
  // Whether the local desktop-search service answers (asked at creation
  // only while the option bit kDesktopSearchZone is set).
  std::function<bool()> DesktopSearchAvailable;
  // Whether the desktop shows tray icons.
  std::function<bool()> TrayAvailable;
  // The clock of the schedule test.
  std::function<QXDateTime()> Now;
  // Ends the event loop once the main window has closed.
  std::function<void()> Terminate;
  // The program's command line (the program's name first).
  std::function<QStringList()> Arguments;
};
// The services the next TFMain is made with.
QXMainServices& MainServices();

// Process-wide values of the main window; other windows read them.
// The zone the zone commands work on (the zone manager's box); empty when
// there is no zone.
extern std::string CurrentBase;
// The last idle state the idle hook reported; false at start.
extern bool SystemIdle;
// Where the schedule timer goes on in the zone list.
extern int ScheduleCursor;
// Ticks the close timer still waits.
extern int CloseTicks;
// Factor of every scaled layout value (1.0).
extern float LayoutScale;
// Height of the client area above the status bar while the zone manager
// panel is closed.
extern int CollapsedHeight;

class TFMain : public QXUIForm, public QXScheduleControl {
  Q_OBJECT

 public:
  // Creation: layout, the facade (UInterface), the command line ("/R": the
  // facade is built and the program ends without a window; "/S": hidden in
  // the tray, or shown minimized where the desktop has no tray; otherwise
  // shown, minimized with the option bit 0x8), texts, the zone folder, the
  // query history, "CurrentBase", the desktop-search zone, the place, the
  // hooks, and the schedule timer.
  explicit TFMain(QWidget* parent = nullptr);
  // Ends the hooks and, when the close has not done so, the facade.
  ~TFMain() override;

  // The data module's zone events (1-8) and the wizard's (12, 13).
  void Notify(int code, QXDbStat* stat) override;
  QXOptions* Options() const;
  // Exit as the menu's Exit does (also a log-out's SIGTERM): the close
  // waits for a running update, then the program ends. Asked for while a
  // dialog or menu runs its own loop (a page's properties dialog, a folder
  // chooser, a message box), those are closed first and the close follows
  // once their loops have returned.
  void RequestClose();
  // The facade this window made; null once the close has ended it.
  QXUInterface* Facade() const { return facade_.get(); }

  // --- Plugging in
  // The results browser (BrowserWindow): searches are posted to it, zone
  // lists and the advanced-search and favorites requests sent; zone events
  // go on to BrowserForm. Null: nothing is sent.
  QXBrowserReceiver* Browser() const;
  // The options dialog, shown modally by the "Options" link and menu item
  // (the schedule timer paused meanwhile, the options applied afterwards).
  // Null or gone: the command does nothing. The about box is FAbout, shown
  // not modally by the "About" link and menu item; null: nothing.
  void SetOptionsForm(QDialog* form);
  // The hook manager, made at creation; null once the window is gone.
  QXHookManager* Hooks() const { return hooks_.get(); }
  // A hook's notification (GUI thread; values are "name=value" entries,
  // Windows-1251): "KeyHook" searches its "SelectedText" (in double quotes
  // when it holds a blank) after showing the window; "IdleHook" sets
  // SystemIdle from its "Idle" value (a number not 0); "FileHook" and any
  // other name do nothing. The manager's QXHookEvent arrives here.
  void HookNotification(const std::string& hook, const QXStrings& values);

  // --- The schedule timer's pause counter
  // Holds the schedule timer off until the matching ResumeSchedule. Used by
  // the schedule's own tick, the schedule editor and the options dialog
  // (both here), the zone wizard (events 12 and 13 of Notify) and the about
  // box (its show and its close). The count never goes below 0, and once the
  // window closes the timer stays off whatever the count.
  void PauseSchedule() override;
  void ResumeSchedule() override;
  bool ScheduleRunning() const;
  int SchedulePauses() const { return schedule_.Pauses(); }

  // --- Operations of the window
  void ZonesChanged(const std::string& name);
  void RefreshZoneBoxes();
  void ShowZonePanel();
  void HideZonePanel();
  void EnableZoneButtons();
  void DisableZoneButtons();
  // Stop on exactly while a preview or an index run goes on.
  void SyncStopButton();
  bool CanRunZoneCommand(int mode);
  void ApplyOptions();
  void ApplyOnTop();
  void UpdateIdleCheck();
  void StartHooks();
  void ShowFromTray();
  void ShowProgress(int code, QXDbStat* stat);
  void UpdateGauge(int code, QXDbStat* stat);
  // The end of an index run in the status bar and the tray hint: the zone
  // and its documents added, changed, deleted, failed and not read, or that
  // it was stopped; the status bar shows it in one panel as wide as the bar
  // until the next run or refusal.
  void ShowRunEnd(const QXDbStat* stat);
  // The status bar as one panel (the end of a run) or as its three panels.
  void MergeStatusPanels(bool merged);
  // text as a panel of width shows it: whole when it fits; else part (a
  // zone's name) elided in its middle so that the rest stays whole; else
  // cut at its end.
  static QString FitStatusText(const QFontMetrics& fm, const QString& text, const QString& part, int width);
  void PlaceTopRight(int right, int top);
  // The tray icon's hint, refreshed whenever the state, the zone or the
  // gauge change (Qt reports no mouse movement over a tray icon).
  void UpdateTrayHint();
  // The tray icon is enabled and shown (where the desktop has a tray).
  void SetTrayActive(bool on);
  bool TrayActive() const { return tray_active_; }
  // A later start of the program handed its arguments over: a start by the
  // user (any but "/S" and "/R") shows this window and gives it the focus.
  void SecondStart(const QStringList& arguments);
  // The close box keeps the program running only where it stays reachable:
  // in the tray, while the tray icon shows.
  bool CloseBoxMinimizes() const;

  // --- Handlers (the window's controls, menu and timers run them)
  void bbFindClick();
  void cbQuestClick(int index);
  void cbQuestDropDown();
  void cbTrainsChange();
  void cbTrainsDropDown();
  void lbAreaClick();
  void lbAdvSearchClick();
  void lbFavoritesClick();
  void lbOptionsClick();
  void lbAboutClick();
  void lbHelpClick();
  void lbHomeClick();
  void ToolButtonNewClick();
  void ToolButtonChangeClick();
  void ToolButtonStopClick();
  void ToolButtonDeleteClick();
  void ToolButtonUpdateClick();
  void ToolButtonSheduleClick();
  void FindIt1Click();
  void Train1Click();
  void AddStartup1Click();
  void RemoveStartup1Click();
  void Updatewhenidle1Click();
  void FindinInternet1Click();
  void Close1Click();
  void Exit1Click();
  void TimerSheduleTimer();
  void TimerVerifyTimer();
  void TimerCloseTimer();
  // Every 2 s: zones other processes made or dropped are taken in and the
  // zone boxes refilled.
  void TimerStatusTimer();
  // The close sequence: the query (a close box only minimizes; a busy
  // engine defers the close) and the close itself.
  void FormCloseQuery(bool& can_close);
  void FormClose();

  // The language keys of the window's texts.
  static std::vector<std::string> TextKeys();

  // The window's parts tests and fwshot look at or drive.
  QLabel* BackgroundPicture() const { return imBG; }
  QLabel* RulePicture() const { return Image3; }
  QLabel* SearchLabel() const { return lbSearch; }
  // The query and "Where" boxes of the search bar.
  TDropDownCombo* QueryBox() const { return cbQuest; }
  TDropDownCombo* WhereBox() const { return cbTrains1; }
  QToolButton* FindButton() const { return bbFind; }
  QPushButton* FindHelperButton() const { return bbFindHelper; }
  TLinkLabel* AreaLink() const { return lbArea; }
  TLinkLabel* AdvSearchLink() const { return lbAdvSearch; }
  TLinkLabel* FavoritesLink() const { return lbFavorites; }
  TLinkLabel* OptionsLink() const { return lbOptions; }
  TLinkLabel* AboutLink() const { return lbAbout; }
  TLinkLabel* HelpLink() const { return lbHelp; }
  QFrame* ZonePanel() const { return sbArea; }
  QToolButton* NewButton() const { return ToolButtonNew; }
  QToolButton* ChangeButton() const { return ToolButtonChange; }
  QToolButton* StopButton() const { return ToolButtonStop; }
  QToolButton* DeleteButton() const { return ToolButtonDelete; }
  QToolButton* UpdateButton() const { return ToolButtonUpdate; }
  QToolButton* ScheduleButton() const { return ToolButtonShedule; }
  // The zone manager's zone box.
  TDropDownCombo* ZoneBox() const { return cbTrains; }
  // The status bar's three panels (0 to 2), its gauge and its preview animation.
  QLabel* StatusPanel(int i) const { return StatusPanels[i]; }
  QProgressBar* Gauge() const { return CGauge; }
  QLabel* PreviewAnimation() const { return RxGIFPreview; }
  QSystemTrayIcon* TrayIcon() const { return RxTrayIcon; }
  QMenu* TrayMenu() const { return RxMenu; }
  QAction* UpdateWhenIdleAction() const { return Updatewhenidle1; }
  QAction* OptionsAction() const { return Options1; }
  QAction* AboutAction() const { return About1; }
  QAction* ExitAction() const { return Exit1; }
  QTimer* ScheduleTimer() const { return TimerShedule; }
  QTimer* VerifyTimer() const { return TimerVerify; }
  QTimer* CloseTimer() const { return TimerClose; }
  QTimer* StatusTimer() const { return TimerStatus; }

  // Whether start-up shows this window (false for "/R", and for "/S" with a
  // tray).
  bool ShowMainForm = true;
  // Names of all zones, as the facade gives them.
  QXStrings ZoneNames;
  // The record sent with every message to the browser (Query and Zone).
  stBROWSERPARAMS BrowserParams;
  // The record of the search that Find posts to the browser: its own, so
  // that what changes BrowserParams before the browser takes the message
  // (the zone list sent at a run's end) does not change the search.
  stBROWSERPARAMS FindParams;

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Marks a call into the facade that may pump events (a modal box, a run):
  // the facade outlives it.
  class FacadeCall {
   public:
    explicit FacadeCall(TFMain& w) : w_(w) { ++w_.facade_calls_; }
    ~FacadeCall() { --w_.facade_calls_; }
    FacadeCall(const FacadeCall&) = delete;
    FacadeCall& operator=(const FacadeCall&) = delete;

   private:
    TFMain& w_;
  };

  int Scaled(int x) const;
  int StatusBarHeight() const;
  // The builders of the window's parts, in the order BuildWindow calls
  // them; Part makes one at its place of the table.
  void BuildWindow();
  template <typename T>
  T* Part(QWidget* parent, const char* name);
  void BuildPictures(QWidget* client);
  void BuildSearchBar(QWidget* client);
  void BuildLinks(QWidget* client);
  void BuildZonePanel(QWidget* client);
  void BuildStatusBar();
  void BuildTrayMenu();
  void BuildShortcuts();
  void BuildTimers();
  void SetTexts();
  void PlaceControls();
  void MakeZoneFolder();
  void SyncDesktopSearchZone();
  void SyncScheduleTimer();
  void FormShow();
  void MinimizeApp();
  void ApplyEditFont();
  bool FacadeInUse() const;
  void ReleaseFacadeWhenIdle();
  bool CloseNestedLoops();
  void ShowRefusal();
  void CloseWhenLoopsReturned();
  void FillQueryBox();
  void PopUpTrayMenu(const QPoint& global);

  QXMainServices services_;
  std::unique_ptr<QXUInterface> facade_;
  std::unique_ptr<QXHookManager> hooks_;
  QXScheduleSwitch schedule_;
  QString cmd_;
  QPointer<QDialog> options_form_;
  QTimer* facade_reaper_ = nullptr;
  // The deferred close: the loop level it was asked for at, the last level
  // seen, and the ticks left before the close goes ahead regardless.
  QTimer* close_retry_ = nullptr;
  int close_level_ = 0;
  int close_seen_level_ = -1;
  int close_ticks_left_ = 0;
  int facade_calls_ = 0;
  bool tray_active_ = false;
  int menu_height_ = 0;
  // The end of the last run: its zone, the whole text (tray hint, tool tip)
  // and whether the status bar shows it.
  std::string last_run_zone_;
  QString last_run_;
  bool panels_merged_ = false;
  // The index run's total is not known (a run that walks and stores in one
  // pass): the gauge shows the documents done.
  bool gauge_counts_ = false;
  bool exit_requested_ = false;
  bool closed_ = false;
  // The zone the user picked in the "Where" box: index runs and refreshes
  // leave it; only its zone going away changes it.
  std::string where_;
  // The zone wizard shows (events 12 and 13): its pages' handlers may be on
  // the stack whenever an event comes, so a close keeps the facade that owns
  // them until the window itself goes.
  bool wizard_open_ = false;
  // The zone and cause of the last refused scheduled update, logged once.
  std::string scheduled_refusal_;

  // --- Components
  QLabel* imBG;
  TPictureLabel* imISH;
  QLabel* Image3;
  QLabel* lbSearch;
  TDropDownCombo* cbQuest;
  QLabel* lbWhere;
  TDropDownCombo* cbTrains1;
  QToolButton* bbFind;
  QPushButton* bbFindHelper;
  TLinkLabel* lbArea;
  TLinkLabel* lbAdvSearch;
  TLinkLabel* lbFavorites;
  TLinkLabel* lbOptions;
  TLinkLabel* lbAbout;
  TLinkLabel* lbHelp;
  QFrame* sbArea;
  QLabel* lbTrain;
  QToolBar* ToolBar1;
  QToolButton* ToolButtonNew;
  QToolButton* ToolButtonChange;
  QToolButton* ToolButtonStop;
  QToolButton* ToolButtonDelete;
  QToolButton* ToolButtonUpdate;
  QToolButton* ToolButtonShedule;
  QLabel* lbCurZone;
  TDropDownCombo* cbTrains;
  QStatusBar* StatusBar;
  QLabel* StatusPanels[3];
  QProgressBar* CGauge;
  QLabel* RxGIFPreview;
  QSystemTrayIcon* RxTrayIcon;
  QMenu* RxMenu;
  QAction* FindIt1;
  QAction* Train1;
  QAction* AddStartup1;
  QAction* RemoveStartup1;
  QAction* Updatewhenidle1;
  QAction* Options1;
  QAction* FindinInternet1;
  QAction* About1;
  QAction* Close1;
  QAction* Exit1;
  // The window's own menu: File with Options, About and Exit.
  QMenu* File1;
  QAction* ActManager;
  QAction* ActAdvanced;
  QAction* ActFavorites;
  QTimer* TimerShedule;
  QTimer* TimerVerify;
  QTimer* TimerClose;
  QTimer* TimerStatus;
};

// The main window while it exists.
extern TFMain* FMain;

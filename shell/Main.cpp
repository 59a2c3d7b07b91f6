#include "shell/Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <tuple>

#include "core/Qxapp.h"
#include "core/Qxfiles.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxdatamodule.h"
#include "search/Qxgds.h"
#include "search/Qxtexts.h"
#include "shell/Qxhooks.h"
#include "shell/Qxschedule.h"
#include "shell/Qxshellopen.h"
#include "shell/Qxuinterface.h"
#include "shell/Shedule.h"
#include "shell/Startup.h"
#include "winbase/Browserwindow.h"
#include "winbase/Linklabel.h"
#include "winbase/Qttext.h"
#include "winbase/Qxclickables.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxicons.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxquerybox.h"
#include "winbase/Qxtranslate.h"

TFMain* FMain = nullptr;
std::string CurrentBase;
bool SystemIdle = false;
int ScheduleCursor = 0;
int CloseTicks = 0;
float LayoutScale = 1.0f;
int CollapsedHeight = 0;

QXMainServices& MainServices() {
  static QXMainServices services;
  return services;
}

namespace {

// The server of the desktop-search zone: the zone is known by it, not by its
// (translated) name.
constexpr const char* kDesktopSearchServer = "GdsServer";
// Help topic of the main window's help link.
constexpr int kMainHelpContext = 4000;
// Where the window's parts sit, in design pixels of their parent (scaled by
// the screen's pixels per inch, Scaled): left, top, width, height; the
// labels' 0 x 0 take their texts' size. The links, the zone box beside its
// label, the tool bar, the gauge and the status panels follow their texts
// and the window's width (PlaceControls, BuildStatusBar).
constexpr QXPlace kPlaces[] = {
    {"imBG", 0, 0, 325, 380},
    {"imISH", 1, 3, 184, 168},
    {"Image3", 6, 236, 313, 6},
    {"lbSearch", 6, 184, 0, 0},
    {"cbQuest", 72, 181, 243, 22},
    {"lbWhere", 6, 210, 0, 0},
    {"cbTrains1", 72, 207, 186, 22},
    {"bbFind", 262, 207, 53, 22},
    {"bbFindHelper", 0, 600, 10, 10},
    {"sbArea", 6, 245, 309, 124},
    {"lbTrain", 6, 3, 0, 0},
};
// The zone manager panel's and the gauge's colours.
const QColor kPanelColour(239, 237, 224);
const QColor kGaugeColour(62, 108, 200);
// The zone manager's icons on: dark, and Stop red.
const QColor kToolColour(46, 52, 54);
const QColor kStopColour(192, 28, 40);

QXMainServices WithDefaults(QXMainServices s) {
  if (!s.FacadeParts.MakeScheduleEditor) s.FacadeParts.MakeScheduleEditor = MakeScheduleEditor;
  if (!s.DesktopSearchAvailable) s.DesktopSearchAvailable = IsGdsAvailable;
  if (!s.TrayAvailable) s.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  if (!s.Now) s.Now = NowDateTime;
  if (!s.Terminate) s.Terminate = TerminateApplication;
  if (!s.Arguments) s.Arguments = [] { return QCoreApplication::arguments(); };
  return s;
}

QAction* MenuItem(QMenu* menu, const char* name) {
  auto* a = new QAction(menu);
  a->setObjectName(name);
  menu->addAction(a);
  return a;
}

QPixmap Picture(const char* name) { return QPixmap(QString(":/shell/") + name); }

QXStrings ItemsOf(const QComboBox* box) {
  QXStrings items;
  for (int i = 0; i < box->count(); ++i) items.push_back(FromQString(box->itemText(i)));
  return items;
}

void FillBox(QComboBox* box, const QXStrings& items) {
  box->clear();
  for (const std::string& s : items) box->addItem(ToQString(s));
}

bool Holds(const QXStrings& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A panel of the status bar: a text too long for the panel ends in "..."
// (the whole text stays the label's text and shows as its tooltip).
class TStatusPanel : public QLabel {
 public:
  using QLabel::QLabel;
  // The part of the text that gives way first when the text is wider than
  // the panel (a zone's name beside counts that stay whole), and the text
  // the tool tip shows (the text itself when empty).
  void SetFitting(const QString& part, const QString& whole) {
    part_ = part;
    whole_ = whole;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    QPainter p(this);
    const QRect r = contentsRect().adjusted(3, 0, -2, 0);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, TFMain::FitStatusText(fontMetrics(), text(), part_, r.width()));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) setToolTip(whole_.isEmpty() ? text() : whole_);
    return QLabel::event(e);
  }

 private:
  QString part_, whole_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TFMain::TFMain(QWidget* parent) : QXUIForm(parent), services_(WithDefaults(MainServices())) {
  setObjectName("FMain");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(Picture("fernwhistle.png")));
  // The layout, in design pixels at scale 1.
  LayoutScale = 1.0f;
  CollapsedHeight = Scaled(230) + Scaled(18);
  BuildWindow();
  // The command line.
  const QStringList args = services_.Arguments();
  cmd_ = args.size() > 1 ? args[1].toUpper() : QString();
  CurrentBase.clear();
  SystemIdle = false;
  ScheduleCursor = 0;
  CloseTicks = 0;
  // The facade, and the zone names it knows.
  facade_ = std::make_unique<QXUInterface>(this, 1, services_.FacadeParts);
  UInterface = facade_.get();
  facade_->GetZoneNames(ZoneNames);
  // "/R": the settings are built (a first run stores them); no window.
  if (cmd_ == "/R") {
    ShowMainForm = false;
    SetTrayActive(false);
    facade_->RunCommand(args.size() > 2 ? QStringToPath(args[2]) : std::string());
    services_.Terminate();
    return;
  }
  // Hidden in the tray ("/S"), or shown.
  if (cmd_ == "/S") {
    if (services_.TrayAvailable()) {
      ShowMainForm = false;
      SetTrayActive(true);
    } else {
      // Without a tray a hidden window could not be reached again.
      setWindowState(Qt::WindowMinimized);
    }
  } else {
    SetTrayActive(false);
    if (Options()->IsStartMinimized()) setWindowState(Qt::WindowMinimized);
  }
  // The language texts.
  SetTexts();
  // The places that depend on the texts.
  PlaceControls();
  StatusPanels[0]->setText(ToQString(facade_->ProcessStateText()));
  // The folder of new zones.
  MakeZoneFolder();
  // The query history; stay on top.
  FillQueryBox();
  ApplyOnTop();
  // The zone of the zone commands.
  CurrentBase = RegReadString(kHKCU, QXOptions::CommonKey(), "CurrentBase");
  where_ = CurrentBase;
  ScheduleCursor = 0;
  // The desktop-search zone.
  SyncDesktopSearchZone();
  // The window's place on the screen.
  if (Options()->FirstRun)
    PlaceTopRight(22, 22);
  else
    RestoreBounds(QXOptions::CommonKey(), 0);
  // The hooks (hot key, idle time, folder watch).
  hooks_ = std::make_unique<QXHookManager>(this, services_.HookBackend);
  StartHooks();
  // The schedule timer.
  SystemIdle = false;
  schedule_.Start();
  SyncScheduleTimer();
  TimerStatus->start();
  UpdateTrayHint();
  // A log-out closes the program for real (not as the close box does).
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { RequestClose(); });
  // The program ends when this window closes (FormClose), not when its last
  // visible window does: with the window in the tray, the about box or the
  // options dialog may be the last one.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

TFMain::~TFMain() {
  // The controls go in QWidget's destructor, after this one: what they
  // signal then (a combo box losing its items) must not reach this window.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  if (facade_reaper_) facade_reaper_->stop();
  hooks_.reset();
  if (UInterface == facade_.get()) UInterface = nullptr;
  facade_.reset();
}

void TFMain::SetTexts() {
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("MAIN_Fcaption"));
  const std::pair<QAction*, const char*> items[] = {{FindIt1, "MAIN_Mfind"},
                                                    {Train1, "MAIN_Mtrain"},
                                                    {Options1, "MAIN_Moptions"},
                                                    {AddStartup1, "MAIN_Maddstartup"},
                                                    {RemoveStartup1, "MAIN_Mremovestartup"},
                                                    {Updatewhenidle1, "MAIN_Mupdatewhenidle"},
                                                    {FindinInternet1, "MAIN_Mfindininternet"},
                                                    {About1, "MAIN_Mabout"},
                                                    {Close1, "MAIN_Mclose"},
                                                    {Exit1, "MAIN_Mexit"}};
  for (const auto& [action, key] : items) action->setText(QLookupText(key));
  File1->setTitle(QLookupText("MAIN_Mfile"));
  const std::pair<QLabel*, const char*> labels[] = {{lbHelp, "MAIN_Fhelp"},           {lbArea, "MAIN_Farea"},
                                                    {lbTrain, "MAIN_Farea"},          {lbFavorites, "MAIN_Ffavorites"},
                                                    {lbAdvSearch, "MAIN_Fadvsearch"}, {lbOptions, "MAIN_Foptions"},
                                                    {lbAbout, "MAIN_Fabout"},         {lbSearch, "MAIN_Fsearch"},
                                                    {lbWhere, "MAIN_Fwhere"},         {lbCurZone, "MAIN_Fcurzone"}};
  for (const auto& [label, key] : labels) {
    label->setText(QLookupText(key));
    label->adjustSize();
  }
  bbFind->setText(QLookupText("MAIN_Ffind"));
  bbFind->setToolTip(QLookupText("MAIN_Ffindhint"));
  const std::pair<QToolButton*, const char*> buttons[] = {
      {ToolButtonNew, "MAIN_TBNew"},       {ToolButtonChange, "MAIN_TBChange"},   {ToolButtonDelete, "MAIN_TBDelete"},
      {ToolButtonUpdate, "MAIN_TBUpdate"}, {ToolButtonShedule, "MAIN_TBShedule"}, {ToolButtonStop, "MAIN_TBStop"}};
  for (const auto& [button, key] : buttons) button->setText(QLookupText(key));
}

int TFMain::Scaled(int x) const { return static_cast<int>(logicalDpiX() * LayoutScale * x / 96.0f); }

int TFMain::StatusBarHeight() const { return StatusBar->height(); }

void TFMain::BuildWindow() {
  QFont font("Arial");
  font.setPixelSize(Scaled(12));
  setFont(font);
  auto* client = new QWidget(this);
  QPalette white = client->palette();
  white.setColor(QPalette::Window, Qt::white);
  client->setPalette(white);
  client->setAutoFillBackground(true);
  setCentralWidget(client);
  // Parts are made in the order of the keyboard's focus chain.
  BuildPictures(client);
  BuildSearchBar(client);
  BuildLinks(client);
  BuildZonePanel(client);
  BuildStatusBar();
  BuildTrayMenu();
  BuildShortcuts();
  BuildTimers();
  setFixedSize(Scaled(325), CollapsedHeight + StatusBarHeight());
}

template <typename T>
T* TFMain::Part(QWidget* parent, const char* name) {
  return MakePart<T>(parent, name, kPlaces, [this](int x) { return Scaled(x); });
}

void TFMain::BuildPictures(QWidget* client) {
  imBG = Part<QLabel>(client, "imBG");
  imBG->setPixmap(Picture("main_bg.png"));
  imBG->setScaledContents(true);
  imISH = Part<TPictureLabel>(client, "imISH");
  imISH->setPixmap(Picture("main_logo.png"));
  imISH->setScaledContents(true);
  imISH->setCursor(Qt::PointingHandCursor);
  imISH->OnClick = [this] { lbHomeClick(); };
  Image3 = Part<QLabel>(client, "Image3");
  Image3->setPixmap(Picture("main_rule.png"));
  Image3->setScaledContents(true);
  Image3->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Image3, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopUpTrayMenu(Image3->mapToGlobal(p)); });
}

void TFMain::BuildSearchBar(QWidget* client) {
  lbSearch = Part<QLabel>(client, "lbSearch");
  cbQuest = Part<TDropDownCombo>(client, "cbQuest");
  cbQuest->setEditable(true);
  cbQuest->setInsertPolicy(QComboBox::NoInsert);
  cbQuest->setMaxVisibleItems(20);
  cbQuest->OnDropDown = [this] { cbQuestDropDown(); };
  connect(cbQuest, &QComboBox::activated, this, [this](int index) { cbQuestClick(index); });
  cbQuest->installEventFilter(this);
  cbQuest->lineEdit()->installEventFilter(this);
  // The history offers, it never completes: Enter searches what was typed.
  OfferHistory(cbQuest, [] { return QLookupText("CMD_CLEARLIST"); }, [this] { bbFindClick(); });
  lbSearch->setBuddy(cbQuest);
  lbWhere = Part<QLabel>(client, "lbWhere");
  cbTrains1 = Part<TDropDownCombo>(client, "cbTrains1");
  lbWhere->setBuddy(cbTrains1);
  bbFind = Part<QToolButton>(client, "bbFind");
  bbFind->setAutoRaise(true);
  connect(bbFind, &QToolButton::clicked, this, [this] { bbFindClick(); });
  // Enter anywhere in the window runs the search, through a button below
  // the visible part of the window.
  bbFindHelper = Part<QPushButton>(client, "bbFindHelper");
  bbFindHelper->setProperty(kTagProperty, -1);
  bbFindHelper->setFocusPolicy(Qt::NoFocus);
  connect(bbFindHelper, &QPushButton::clicked, this, [this] { bbFindClick(); });
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), this);
    connect(enter, &QShortcut::activated, bbFindHelper, &QPushButton::click);
  }
}

void TFMain::BuildLinks(QWidget* client) {
  // Placed by their texts' widths (PlaceControls).
  TLinkLabel** links[] = {&lbArea, &lbAdvSearch, &lbFavorites, &lbOptions, &lbAbout, &lbHelp};
  const char* names[] = {"lbArea", "lbAdvSearch", "lbFavorites", "lbOptions", "lbAbout", "lbHelp"};
  for (int i = 0; i < 6; ++i) {
    TLinkLabel* link = *links[i] = Part<TLinkLabel>(client, names[i]);
    QFont f = link->font();
    f.setBold(true);
    f.setUnderline(true);
    link->setFont(f);
    link->SetColours(QColor(0, 0, 128), QColor(0, 0, 255));
  }
  connect(lbArea, &TLinkLabel::clicked, this, [this] { lbAreaClick(); });
  connect(lbAdvSearch, &TLinkLabel::clicked, this, [this] { lbAdvSearchClick(); });
  connect(lbFavorites, &TLinkLabel::clicked, this, [this] { lbFavoritesClick(); });
  connect(lbOptions, &TLinkLabel::clicked, this, [this] { lbOptionsClick(); });
  connect(lbAbout, &TLinkLabel::clicked, this, [this] { lbAboutClick(); });
  connect(lbHelp, &TLinkLabel::clicked, this, [this] { lbHelpClick(); });
}

void TFMain::BuildZonePanel(QWidget* client) {
  sbArea = Part<QFrame>(client, "sbArea");
  QPalette panel = sbArea->palette();
  panel.setColor(QPalette::Window, kPanelColour);
  sbArea->setPalette(panel);
  sbArea->setAutoFillBackground(true);
  sbArea->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(sbArea, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopUpTrayMenu(sbArea->mapToGlobal(p)); });
  sbArea->hide();
  lbTrain = Part<QLabel>(sbArea, "lbTrain");
  QFont title = lbTrain->font();
  title.setBold(true);
  lbTrain->setFont(title);
  ToolBar1 = Part<QToolBar>(sbArea, "ToolBar1");
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar1->setIconSize(QSize(Scaled(24), Scaled(24)));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setStyleSheet("QToolBar { border: none; background: transparent; spacing: 0px; }");
  ToolBar1->setContentsMargins(0, 0, 0, 0);
  struct ToolDef {
    QToolButton** button;
    const char* name;
    const char* icon;
    void (TFMain::*handler)();
  } tools[] = {{&ToolButtonNew, "ToolButtonNew", "document-new", &TFMain::ToolButtonNewClick},
               {&ToolButtonChange, "ToolButtonChange", "document-properties", &TFMain::ToolButtonChangeClick},
               {&ToolButtonStop, "ToolButtonStop", "process-stop", &TFMain::ToolButtonStopClick},
               {&ToolButtonDelete, "ToolButtonDelete", "edit-delete", &TFMain::ToolButtonDeleteClick},
               {&ToolButtonUpdate, "ToolButtonUpdate", "view-refresh", &TFMain::ToolButtonUpdateClick},
               {&ToolButtonShedule, "ToolButtonShedule", "x-office-calendar", &TFMain::ToolButtonSheduleClick}};
  for (const ToolDef& t : tools) {
    auto* b = Part<QToolButton>(ToolBar1, t.name);
    // Each button looks on or off as it is, whatever the theme draws; Stop
    // is red while it can stop something.
    b->setIcon(TwoStateIcon(t.icon, t.button == &ToolButtonStop ? kStopColour : kToolColour, ToolBar1->iconSize()));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, h = t.handler] { (this->*h)(); });
    ToolBar1->addWidget(b);
    *t.button = b;
  }
  lbCurZone = Part<QLabel>(sbArea, "lbCurZone");
  cbTrains = Part<TDropDownCombo>(sbArea, "cbTrains");
  lbCurZone->setBuddy(cbTrains);
  for (TDropDownCombo* box : {cbTrains, cbTrains1}) {
    box->OnDropDown = [this] { cbTrainsDropDown(); };
    connect(box, &QComboBox::activated, this, [this, box] {
      if (box == cbTrains1) where_ = FromQString(cbTrains1->currentText());
      cbTrainsChange();
    });
  }
}

void TFMain::BuildStatusBar() {
  // Three panels, the gauge and the preview animation over the last one.
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setFixedHeight(Scaled(20));
  setStatusBar(StatusBar);
  const int panel_x[] = {0, 80, 240}, panel_w[] = {80, 160, 80};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = new TStatusPanel(StatusBar);
    StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    StatusPanels[i]->setProperty(kTagProperty, -1);
    StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusPanels[i]->setTextFormat(Qt::PlainText);
    StatusPanels[i]->setGeometry(Scaled(panel_x[i]) + 1, 1, Scaled(panel_w[i]) - 2, Scaled(20) - 2);
  }
  CGauge = Part<QProgressBar>(StatusBar, "CGauge");
  CGauge->setTextVisible(false);
  CGauge->setRange(0, 1);
  CGauge->setValue(0);
  CGauge->setStyleSheet(QString("QProgressBar { border: 1px solid #a0a0a0; background: palette(button); }"
                                "QProgressBar::chunk { background: %1; }")
                            .arg(kGaugeColour.name()));
  CGauge->hide();
  RxGIFPreview = Part<QLabel>(StatusBar, "RxGIFPreview");
  RxGIFPreview->setProperty("picture", true);
  auto* movie = new QMovie(":/shell/preview.gif", QByteArray(), RxGIFPreview);
  RxGIFPreview->setMovie(movie);
  RxGIFPreview->setScaledContents(true);
  RxGIFPreview->hide();
}

void TFMain::BuildTrayMenu() {
  RxMenu = Part<QMenu>(this, "RxMenu");
  FindIt1 = MenuItem(RxMenu, "FindIt1");
  RxMenu->setDefaultAction(FindIt1);
  RxMenu->addSeparator();
  Train1 = MenuItem(RxMenu, "Train1");
  RxMenu->addSeparator();
  AddStartup1 = MenuItem(RxMenu, "AddStartup1");
  RemoveStartup1 = MenuItem(RxMenu, "RemoveStartup1");
  Updatewhenidle1 = MenuItem(RxMenu, "Updatewhenidle1");
  Updatewhenidle1->setCheckable(true);
  RxMenu->addSeparator();
  Options1 = MenuItem(RxMenu, "Options1");
  FindinInternet1 = MenuItem(RxMenu, "FindinInternet1");
  About1 = MenuItem(RxMenu, "About1");
  RxMenu->addSeparator();
  Close1 = MenuItem(RxMenu, "Close1");
  Exit1 = MenuItem(RxMenu, "Exit1");
  connect(FindIt1, &QAction::triggered, this, [this] { FindIt1Click(); });
  connect(Train1, &QAction::triggered, this, [this] { Train1Click(); });
  connect(AddStartup1, &QAction::triggered, this, [this] { AddStartup1Click(); });
  connect(RemoveStartup1, &QAction::triggered, this, [this] { RemoveStartup1Click(); });
  connect(Updatewhenidle1, &QAction::triggered, this, [this] { Updatewhenidle1Click(); });
  connect(Options1, &QAction::triggered, this, [this] { lbOptionsClick(); });
  connect(FindinInternet1, &QAction::triggered, this, [this] { FindinInternet1Click(); });
  connect(About1, &QAction::triggered, this, [this] { lbAboutClick(); });
  connect(Close1, &QAction::triggered, this, [this] { Close1Click(); });
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  // The window's own menu: Exit is there whether or not the desktop has a
  // tray.
  File1 = Part<QMenu>(this, "File1");
  File1->addAction(Options1);
  File1->addAction(About1);
  File1->addSeparator();
  File1->addAction(Exit1);
  menuBar()->addMenu(File1);
  RxTrayIcon = new QSystemTrayIcon(QIcon(Picture("fernwhistle.png")), this);
  RxTrayIcon->setObjectName("RxTrayIcon");
  RxTrayIcon->setContextMenu(RxMenu);
  connect(RxTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Unknown) ShowFromTray();
  });
}

void TFMain::BuildShortcuts() {
  const std::tuple<QAction**, const char*, QKeySequence, void (TFMain::*)()> acts[] = {
      {&ActManager, "ActManager", QKeySequence(Qt::CTRL | Qt::Key_M), &TFMain::lbAreaClick},
      {&ActAdvanced, "ActAdvanced", QKeySequence(Qt::CTRL | Qt::Key_A), &TFMain::lbAdvSearchClick},
      {&ActFavorites, "ActFavorites", QKeySequence(Qt::CTRL | Qt::Key_R), &TFMain::lbFavoritesClick}};
  for (const auto& [action, name, keys, handler] : acts) {
    *action = new QAction(this);
    (*action)->setObjectName(name);
    (*action)->setShortcut(keys);
    addAction(*action);
    connect(*action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
  }
}

void TFMain::BuildTimers() {
  const std::tuple<QTimer**, const char*, int, void (TFMain::*)()> timers[] = {
      {&TimerShedule, "TimerShedule", 10000, &TFMain::TimerSheduleTimer},
      {&TimerVerify, "TimerVerify", 1000, &TFMain::TimerVerifyTimer},
      {&TimerClose, "TimerClose", 1000, &TFMain::TimerCloseTimer},
      {&TimerStatus, "TimerStatus", 2000, &TFMain::TimerStatusTimer}};
  for (const auto& [timer, name, interval, handler] : timers) {
    *timer = new QTimer(this);
    (*timer)->setObjectName(name);
    (*timer)->setInterval(interval);
    connect(*timer, &QTimer::timeout, this, [this, h = handler] { (this->*h)(); });
  }
}

void TFMain::PlaceControls() {
  // The tool bar's buttons fit their captions; a tool bar wider than the
  // window gets a smaller font.
  auto fit_buttons = [this] {
    for (QToolButton* b :
         {ToolButtonNew, ToolButtonChange, ToolButtonStop, ToolButtonDelete, ToolButtonUpdate, ToolButtonShedule}) {
      b->setFont(ToolBar1->font());
      const int text = b->fontMetrics().horizontalAdvance(b->text()) + Scaled(8);
      b->setFixedSize(std::max(Scaled(39), text), Scaled(53));
    }
    ToolBar1->adjustSize();
  };
  fit_buttons();
  // A point at a time (the fonts of a desktop differ in width), at most
  // three.
  for (int i = 0; i < 3 && width() < ToolBar1->width() + 15; ++i) {
    QFont smaller = ToolBar1->font();
    smaller.setPointSizeF(QFontInfo(ToolBar1->font()).pointSizeF() - 1);
    ToolBar1->setFont(smaller);
    fit_buttons();
  }
  ToolBar1->move(std::max(0, (sbArea->width() - ToolBar1->width()) / 2), Scaled(20));

  const int w = width();
  lbHelp->adjustSize();
  lbHelp->move(w - lbHelp->width() - 14, Scaled(8));
  const int wide = std::max(lbAdvSearch->width(), lbFavorites->width());
  int top = Scaled(40);
  for (TLinkLabel* link : {lbArea, lbAdvSearch, lbFavorites, lbOptions, lbAbout}) {
    link->move(w - wide - 14, top);
    top += Scaled(22);
  }
  lbCurZone->move(Scaled(6), Scaled(92));
  const int box_left = Scaled(8) + lbCurZone->width();
  cbTrains->setGeometry(box_left, Scaled(87), sbArea->width() - box_left - Scaled(8), Scaled(22));

  // The menu bar (with its text) above the window's pictures.
  const int menu = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
  if (menu != menu_height_) {
    CollapsedHeight += menu - menu_height_;
    menu_height_ = menu;
    if (!sbArea->isVisible()) setFixedHeight(CollapsedHeight + StatusBarHeight());
  }
  const int gauge_h = StatusBarHeight() - 5;
  CGauge->setGeometry(243, 3, w - 243 - 7, gauge_h);
  RxGIFPreview->setGeometry(243, 3, w - 243 - 7, gauge_h);
}

void TFMain::MakeZoneFolder() {
  if (plat::fileio::DirExists(AppDBPath)) return;
  // The folder fwtool makes zones in too; a folder of that name that is not
  // the stored one gets the next free name beside it.
  const std::string folder = DefaultZonesFolder();
  const std::string parent = plat::path::Parent(folder);
  QXStrings names;
  ListFolder(parent, "DIRECTORY", names);
  AppDBPath = plat::path::Join(parent, MakeUniqueName(names, plat::path::FileName(folder)));
  if (plat::fileio::MakeDirs(AppDBPath) == plat::fileio::IoStatus::Ok) {
    RegWriteString(AppRootKey, QXOptions::BaseKey(), "DBPath", AppDBPath);
    return;
  }
  FacadeCall call(*this);
  ShowWarning(this, LookupText("MSG_CANT_CREATE_DB") + plat::Utf8ToCp1251(AppDBPath));
  AppDBPath.clear();
}

void TFMain::SyncDesktopSearchZone() {
  QXDataModule* dm = facade_->DataModule();
  if (!dm) return;
  const bool wanted = Options()->IsDesktopSearchZone() && services_.DesktopSearchAvailable();
  QXStrings existing;
  for (const QXDataBase* zone : *dm->Zones)
    if (zone && plat::EqualNoCase(zone->ServerName, kDesktopSearchServer)) existing.push_back(zone->Name);
  if (wanted == !existing.empty()) return;
  // The zone comes and goes without events to this window.
  QXDataModuleCallback callback = std::move(dm->OnNotify);
  dm->OnNotify = nullptr;
  if (wanted) {
    // A zone of the user's may carry the name already: it stays, and the
    // desktop-search zone gets the next free name.
    const std::string name = MakeUniqueName(ZoneNames, LookupText("GDS_SEARCH_ZONE_NAME"));
    dm->CreateBase(name, AppDBPath, std::string(), kDesktopSearchServer, Options()->CurrentSA);
  } else {
    for (const std::string& name : existing) dm->DropBase(name);
  }
  dm->OnNotify = std::move(callback);
  facade_->GetZoneNames(ZoneNames);
}

// ---------------------------------------------------------------------------
// Plugging in

QXBrowserReceiver* TFMain::Browser() const { return BrowserWindow; }

void TFMain::SetOptionsForm(QDialog* form) { options_form_ = form; }

QXOptions* TFMain::Options() const { return facade_ ? facade_->Options() : nullptr; }

void TFMain::PauseSchedule() {
  schedule_.Pause();
  SyncScheduleTimer();
}

void TFMain::ResumeSchedule() {
  schedule_.Resume();
  SyncScheduleTimer();
}

bool TFMain::ScheduleRunning() const { return schedule_.Running(); }

void TFMain::SyncScheduleTimer() {
  if (schedule_.Running()) {
    if (!TimerShedule->isActive()) TimerShedule->start();
  } else {
    TimerShedule->stop();
  }
}

// ---------------------------------------------------------------------------
// Showing and options

void TFMain::showEvent(QShowEvent* e) {
  QXUIForm::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TFMain::FormShow() {
  if (!facade_ || closed_) return;
  ApplyOptions();
  ZonesChanged(std::string());
  if (!TimerVerify->isActive()) TimerVerify->start();
}

void TFMain::ApplyEditFont() {
  FontSpec font;
  QXOptions::ReadFont(font, QXOptions::CommonKey(), "EditFont");
  if (font.Name.empty()) return;
  for (QComboBox* box : {cbQuest, cbTrains, cbTrains1}) {
    box->setFont(FontFromSpec(font, box->font()));
    QPalette p = box->palette();
    p.setColor(QPalette::Text, FontSpecColour(font));
    box->setPalette(p);
  }
}

void TFMain::ApplyOptions() {
  if (!facade_) return;
  ApplyEditFont();
  QXOptions* o = Options();
  if (o->IsOpenZoneManager() && !sbArea->isVisible()) ShowZonePanel();
  if (!facade_) return;
  SetTrayActive(o->IsMinimizeToTray());
  StartHooks();
  UpdateIdleCheck();
  if (QXDataModule* dm = facade_->DataModule()) dm->ThrottleEnabled = o->IsBalanceWorkload();
}

void TFMain::ApplyOnTop() {
  if (!facade_) return;
  const bool on = Options()->IsStayOnTop();
  if (static_cast<bool>(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // Changing the flags hides a shown window.
  if (visible) show();
}

void TFMain::UpdateIdleCheck() {
  if (facade_) Updatewhenidle1->setChecked(Options()->IsUpdateWhenIdle());
}

void TFMain::StartHooks() {
  if (!hooks_ || !facade_) return;
  hooks_->Stop("KeyHook");
  hooks_->Stop("IdleHook");
  const QXOptions* o = Options();
  QXStrings values = {"HotKey=" + o->FastSearchHotKey};
  if (o->FastSearchHotKey != "Disabled") hooks_->Start("KeyHook", values);
  values.push_back("Interval=" + o->IdleInterval);
  hooks_->Start("IdleHook", values);
}

void TFMain::SetTrayActive(bool on) {
  tray_active_ = on;
  if (on && services_.TrayAvailable())
    RxTrayIcon->show();
  else
    RxTrayIcon->hide();
}

void TFMain::PlaceTopRight(int right, int top) {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect g = s ? s->geometry() : QRect(0, 0, 1024, 768);
  move(g.x() + g.width() - frameGeometry().width() - right, g.y() + top);
}

// ---------------------------------------------------------------------------
// Zone list and zone boxes

void TFMain::ZonesChanged(const std::string& name) {
  if (!facade_) return;
  if (!name.empty()) {
    QXDbStat* info = facade_->GetZoneInfo(name);
    if (info && info->TimeShedule.empty()) info->TimeShedule = Options()->DefaultShedule;
  }
  facade_->GetZoneNames(ZoneNames);
  // A zone that is gone takes the end of its last run with it.
  if (!last_run_zone_.empty() && !Holds(ZoneNames, last_run_zone_)) {
    last_run_zone_.clear();
    last_run_.clear();
    if (panels_merged_) {
      MergeStatusPanels(false);
      StatusPanels[0]->setText(ToQString(facade_->ProcessStateText()));
      StatusPanels[1]->clear();
    }
  }
  BrowserParams.Zone.clear();
  for (const std::string& n : ZoneNames) BrowserParams.Zone += n + "\r\n";
  SendBrowserMessage(Browser(), WM_BROWSER_PAGE, kPageZones, &BrowserParams);
  RefreshZoneBoxes();
}

void TFMain::RefreshZoneBoxes() {
  if (ZoneNames.empty()) CurrentBase.clear();
  // Refilled when the names differ: a zone dropped and another made keep
  // the count and would leave a stale name.
  const QXStrings sorted = SortedZoneNames(ZoneNames);
  if (ItemsOf(cbTrains) != sorted || ItemsOf(cbTrains1) != sorted) {
    FillBox(cbTrains, sorted);
    FillBox(cbTrains1, sorted);
  }
  cbTrains->hidePopup();
  cbTrains1->hidePopup();
  SelectComboItem(cbTrains, ToQString(CurrentBase));
  CurrentBase = FromQString(cbTrains->currentText());
  if (!Holds(ZoneNames, where_)) where_ = CurrentBase;
  SelectComboItem(cbTrains1, ToQString(where_));
  where_ = FromQString(cbTrains1->currentText());
  cbTrainsChange();
}

void TFMain::cbTrainsChange() {
  // The zone manager's box decides, whichever box changed: the "Where" box
  // picks the zone to search only.
  CurrentBase = FromQString(cbTrains->currentText());
  if (facade_) {
    for (QComboBox* box : {static_cast<QComboBox*>(cbTrains), static_cast<QComboBox*>(cbTrains1)})
      box->setToolTip(ToQString(facade_->GetZoneHint(FromQString(box->currentText()))));
    EnableZoneButtons();
  }
  UpdateTrayHint();
}

void TFMain::cbTrainsDropDown() { RefreshZoneBoxes(); }

void TFMain::EnableZoneButtons() {
  // While a wizard is open (whatever its pages' runs report) or a run goes
  // on, zone commands stay off.
  if (wizard_open_ || (facade_ && facade_->GetProcessState() != 0)) {
    DisableZoneButtons();
    return;
  }
  const int flags = facade_ ? facade_->GetZoneFlags(CurrentBase) : 0;
  const bool writable = !(flags & kZoneReadOnly);
  ToolButtonNew->setEnabled(true);
  for (QToolButton* b : {ToolButtonChange, ToolButtonUpdate, ToolButtonDelete, ToolButtonShedule})
    b->setEnabled(writable);
  SyncStopButton();
  ToolBar1->update();
}

void TFMain::DisableZoneButtons() {
  for (QToolButton* b : {ToolButtonNew, ToolButtonChange, ToolButtonUpdate, ToolButtonDelete, ToolButtonShedule})
    b->setEnabled(false);
  SyncStopButton();
  ToolBar1->update();
}

void TFMain::SyncStopButton() {
  // Stop is on while a preview or an index run goes on: nothing else
  // listens to it.
  ToolButtonStop->setEnabled(facade_ && facade_->GetProcessState() != 0);
}

// ---------------------------------------------------------------------------
// Zone manager panel

void TFMain::ShowZonePanel() {
  if (sbArea->isVisible()) return;
  sbArea->show();
  const int target = menu_height_ + imBG->height() + StatusBarHeight() + Scaled(6);
  const int step = std::max(1, Scaled(4));
  for (int h = height(); h <= target; h += step) {
    setFixedHeight(h);
    PumpWindowMessages();
  }
  setFixedHeight(target);
  SelectComboItem(cbTrains, cbTrains1->currentText());
  cbTrainsChange();
}

void TFMain::HideZonePanel() {
  if (height() < Scaled(320)) return;
  sbArea->hide();
  setFixedHeight(CollapsedHeight + StatusBarHeight());
}

void TFMain::lbAreaClick() {
  if (sbArea->isVisible())
    HideZonePanel();
  else
    ShowZonePanel();
}

// ---------------------------------------------------------------------------
// Commands

bool TFMain::CanRunZoneCommand(int mode) {
  if (!facade_) return false;
  {
    FacadeCall call(*this);
    if (!facade_->CanOperate()) return false;
  }
  if (!(mode & 1)) return true;
  if (CurrentBase.empty()) {
    ShowWarning(this, LookupText("MSG_FMAREA_SELECT"));
    return false;
  }
  return true;
}

void TFMain::FillQueryBox() {
  if (!facade_) return;
  // The items change, the text being typed stays.
  const QString text = cbQuest->currentText();
  QXStrings items;
  facade_->FillHistory(items);
  FillBox(cbQuest, items);
  cbQuest->setCurrentIndex(-1);
  cbQuest->setEditText(text);
}

void TFMain::bbFindClick() {
  if (!facade_) return;
  if (CurrentBase.empty()) {
    ShowWarning(this, LookupText("MSG_FMAREA_SELECT"));
    return;
  }
  const std::string query = QueryFromQString(cbQuest->currentText());
  if (query.empty()) return;
  facade_->AddToHistory(query);
  FillQueryBox();
  BrowserParams.Query = query;
  BrowserParams.Zone = FromQString(cbTrains1->currentText());
  CopyBrowserInfo(FindParams, BrowserParams);
  PostBrowserMessage(Browser(), WM_BROWSER_SEARCH, kSearchRun, &FindParams);
}

void TFMain::cbQuestClick(int index) {
  if (!facade_ || index < 0) return;
  const std::string clear = LookupText("CMD_CLEARLIST");
  if (FromQString(cbQuest->itemText(index)) != clear) return;
  facade_->AddToHistory(clear);
  // The clearing item is a command, not a query to keep in the box.
  cbQuest->setEditText(QString());
  FillQueryBox();
}

void TFMain::cbQuestDropDown() { FillQueryBox(); }

void TFMain::lbAdvSearchClick() {
  BrowserParams.Zone = FromQString(cbTrains1->currentText());
  SendBrowserMessage(Browser(), WM_BROWSER_SEARCH, kSearchAdvanced, &BrowserParams);
}

void TFMain::lbFavoritesClick() {
  BrowserParams.Zone = FromQString(cbTrains1->currentText());
  SendBrowserMessage(Browser(), WM_BROWSER_SEARCH, kSearchFavorites, &BrowserParams);
}

void TFMain::ToolButtonNewClick() {
  if (!CanRunZoneCommand(2)) return;
  FacadeCall call(*this);
  facade_->NewZone();
}

void TFMain::Train1Click() {
  if (CanRunZoneCommand(2)) ToolButtonNewClick();
}

void TFMain::ToolButtonChangeClick() {
  if (!CanRunZoneCommand(3)) return;
  FacadeCall call(*this);
  facade_->EditZone(CurrentBase);
}

void TFMain::ToolButtonStopClick() {
  if (!facade_) return;
  FacadeCall call(*this);
  facade_->Stop();
}

void TFMain::ToolButtonDeleteClick() {
  if (!CanRunZoneCommand(1)) return;
  bool deleted = false;
  {
    FacadeCall call(*this);
    deleted = facade_->DeleteZone(CurrentBase, false);
  }
  if (deleted) ZonesChanged(std::string());
  else ShowRefusal();
}

void TFMain::ToolButtonUpdateClick() {
  if (!CanRunZoneCommand(3)) return;
  bool ran = false;
  {
    FacadeCall call(*this);
    ran = facade_->UpdateZone(std::string(CurrentBase));
  }
  // An update the user asked for says why it failed; one the user stopped
  // says nothing.
  if (!ran && !StopRequested.load()) ShowRefusal();
}

void TFMain::ToolButtonSheduleClick() {
  if (!CanRunZoneCommand(1)) return;
  PauseSchedule();
  bool stored = false;
  {
    FacadeCall call(*this);
    stored = facade_->EditSchedule(std::string(CurrentBase));
  }
  ResumeSchedule();
  if (!stored) ShowRefusal();
}

void TFMain::ShowRefusal() {
  // A command the user gave that was refused says why (a Cancel or a Stop
  // says nothing).
  if (!facade_ || closed_) return;
  const std::string why = facade_->RefusalText();
  if (!why.empty()) ShowWarning(this, why);
}

void TFMain::lbOptionsClick() {
  if (!options_form_ || !facade_) return;
  PauseSchedule();
  options_form_->exec();
  ResumeSchedule();
  // The window may have closed meanwhile.
  if (!facade_ || closed_) return;
  ApplyOptions();
  ApplyOnTop();
}

void TFMain::lbAboutClick() {
  if (!FAbout) return;
  FAbout->show();
  FAbout->raise();
  FAbout->activateWindow();
}

void TFMain::lbHelpClick() { ShowHelp(kMainHelpContext); }

void TFMain::lbHomeClick() { OpenWebAddress(LookupText("QX_HOMEPAGE")); }

void TFMain::FindinInternet1Click() { OpenWebAddress(LookupText("VZ_HOMEPAGE")); }

void TFMain::FindIt1Click() { ShowFromTray(); }

void TFMain::AddStartup1Click() {
  if (facade_) Options()->SetRunAtStartup(true);
}

void TFMain::RemoveStartup1Click() {
  if (facade_) Options()->SetRunAtStartup(false);
}

void TFMain::Updatewhenidle1Click() {
  if (!facade_) return;
  // Only the schedule's next runs wait for an idle desktop: an update the
  // user started goes on.
  Options()->SetFlag(QXOptions::kUpdateWhenIdle, !Options()->IsUpdateWhenIdle());
  UpdateIdleCheck();
}

void TFMain::Close1Click() { MinimizeApp(); }

void TFMain::Exit1Click() { RequestClose(); }

void TFMain::RequestClose() {
  exit_requested_ = true;
  if (closed_) return;
  if (CloseNestedLoops() || close_retry_) {
    CloseWhenLoopsReturned();
    return;
  }
  close();
}

namespace {

// How often and how long a close waits for the loops of closed dialogs to
// return.
constexpr int kCloseRetryMs = 30;
constexpr int kCloseRetryTicks = 5000 / kCloseRetryMs;
constexpr int kCloseSettleTicks = 300 / kCloseRetryMs;

int LoopLevel() { return QThread::currentThread()->loopLevel(); }

}  // namespace

bool TFMain::CloseNestedLoops() {
  // Menus and modal dialogs run loops of their own; ending the facade under
  // them would pull the objects they work for away from under their
  // callers. They are told to end (as Escape would) and return once the
  // event now handled is done.
  bool any = false;
  for (int i = 0; i < 64; ++i) {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      popup->close();
    } else if (QWidget* modal = QApplication::activeModalWidget()) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // As Escape would: the dialog's own Cancel runs.
        dialog->reject();
        if (dialog->isVisible()) dialog->done(QDialog::Rejected);
      } else {
        modal->close();
      }
      // A box that refuses to close is left to the deadline.
      if (modal->isVisible() && QApplication::activeModalWidget() == modal) {
        any = true;
        break;
      }
    } else {
      break;
    }
    any = true;
  }
  return any;
}

void TFMain::CloseWhenLoopsReturned() {
  if (!close_retry_) {
    close_retry_ = new QTimer(this);
    close_retry_->setInterval(kCloseRetryMs);
    close_level_ = LoopLevel();
    close_seen_level_ = -1;
    close_ticks_left_ = kCloseRetryTicks;
    connect(close_retry_, &QTimer::timeout, this, [this] {
      // The close goes ahead once no dialog shows and the loop level has
      // stayed the same for a tick (a loop told to end returns within one
      // round of events): below the level the close was asked at, or, for a
      // dialog that ran no loop of its own, at that level a little later.
      const int level = LoopLevel();
      const bool nested = CloseNestedLoops();
      const bool waited = kCloseRetryTicks - close_ticks_left_ >= kCloseSettleTicks;
      const bool settled = !nested && level == close_seen_level_ && (level < close_level_ || waited);
      close_seen_level_ = level;
      if (!settled && --close_ticks_left_ > 0) return;
      close_retry_->stop();
      close_retry_->deleteLater();
      close_retry_ = nullptr;
      close();
    });
  }
  if (!close_retry_->isActive()) close_retry_->start();
}

void TFMain::PopUpTrayMenu(const QPoint& global) { RxMenu->popup(global); }

// ---------------------------------------------------------------------------
// Hooks

bool TFMain::event(QEvent* e) {
  if (e->type() != QXHookEvent::EventType() || !hooks_) return QXUIForm::event(e);
  QXStrings values;
  const std::string name = hooks_->ReadNotification(e, values);
  HookNotification(name, values);
  return true;
}

void TFMain::HookNotification(const std::string& hook, const QXStrings& values) {
  // After the close nothing of the window is used any more.
  if (!facade_ || closed_) return;
  if (hook == "KeyHook") {
    ShowFromTray();
    cbQuest->setEditText(ToQString(HotKeySearchText(values)));
    bbFindClick();
  } else if (hook == "IdleHook") {
    SystemIdle = StrToIntDef(HookValue(values, "Idle"), 0) != 0;
  }
}

// ---------------------------------------------------------------------------
// Zone events

void TFMain::Notify(int code, QXDbStat* stat) {
  if (code == kEventWizardOpened) wizard_open_ = true;
  if (code == kEventWizardClosed) wizard_open_ = false;
  // After the close, a run that still ends reports to no one.
  if (!facade_ || closed_) return;
  switch (code) {
    case kEventZoneCreated:
      if (stat) ZonesChanged(stat->Name);
      break;
    case kEventPreviewStart:
    case kEventRunStart:
      DisableZoneButtons();
      ShowProgress(code, stat);
      break;
    case kEventPreviewEnd:
      EnableZoneButtons();
      ShowProgress(code, stat);
      break;
    case kEventPreviewProgress:
    case kEventRunProgress:
      ShowProgress(code, stat);
      break;
    case kEventRunEnd:
      EnableZoneButtons();
      if (stat) ZonesChanged(stat->Name);
      ShowProgress(code, stat);
      ShowRunEnd(stat);
      break;
    case kEventWizardOpened:
      PauseSchedule();
      DisableZoneButtons();
      break;
    case kEventWizardClosed:
      ResumeSchedule();
      EnableZoneButtons();
      break;
    default:
      break;
  }
  PumpWindowMessages();
}

void TFMain::ShowProgress(int code, QXDbStat* stat) {
  if (!stat || !facade_ || !Holds(ZoneNames, stat->Name)) return;
  if (code != kEventRunEnd) MergeStatusPanels(false);
  StatusPanels[0]->setText(ToQString(facade_->ProcessStateText()));
  StatusPanels[1]->setText(facade_->GetProcessState() != 0 ? ToQString(stat->Name) : QString());
  UpdateGauge(code, stat);
  if (BrowserForm) BrowserForm->Notify(code, stat);
  UpdateTrayHint();
}

void TFMain::ShowRunEnd(const QXDbStat* stat) {
  QXDataModule* dm = facade_ ? facade_->DataModule() : nullptr;
  if (!stat || !dm || !Holds(ZoneNames, stat->Name)) return;
  const QXDataModule::RunCounts& c = dm->LastRun;
  QXRunEnd r;
  r.Zone = stat->Name;
  r.Added = c.Added;
  r.Changed = c.Changed;
  r.Deleted = c.Deleted;
  r.Failed = c.Failed;
  r.NotRead = static_cast<int>(dm->FailedListings.size());
  // The stop request stands until the next run begins.
  r.Stopped = StopRequested.load();
  last_run_zone_ = stat->Name;
  last_run_ = ToQString(RunEndText(r, true));
  // One panel as wide as the bar: the counts that are not 0, whole; the
  // zone's name gives way when the text is wider than the bar (as the
  // panel draws it).
  MergeStatusPanels(true);
  StatusPanels[0]->setText(ToQString(RunEndText(r, false)));
  static_cast<TStatusPanel*>(StatusPanels[0])->SetFitting(ToQString(stat->Name), last_run_);
  UpdateTrayHint();
}

QString TFMain::FitStatusText(const QFontMetrics& fm, const QString& text, const QString& part, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  const qsizetype at = part.isEmpty() ? -1 : text.indexOf(part);
  if (at < 0) return fm.elidedText(text, Qt::ElideRight, width);
  QString rest = text;
  rest.remove(at, part.size());
  const int room = width - fm.horizontalAdvance(rest);
  // Not even an ellipsis of the part fits: the text gives way at its end.
  if (room < fm.horizontalAdvance(QString(QChar(0x2026)))) return fm.elidedText(text, Qt::ElideRight, width);
  return rest.insert(at, fm.elidedText(part, Qt::ElideMiddle, room));
}

void TFMain::MergeStatusPanels(bool merged) {
  if (merged == panels_merged_) return;
  panels_merged_ = merged;
  const int panel_x[] = {0, 80, 240}, panel_w[] = {80, 160, 80};
  const int h = Scaled(20) - 2;
  if (merged) {
    StatusPanels[0]->setGeometry(1, 1, width() - 2, h);
  } else {
    StatusPanels[0]->setGeometry(Scaled(panel_x[0]) + 1, 1, Scaled(panel_w[0]) - 2, h);
    static_cast<TStatusPanel*>(StatusPanels[0])->SetFitting(QString(), QString());
  }
  for (int i = 1; i < 3; ++i) StatusPanels[i]->setVisible(!merged);
}

void TFMain::UpdateGauge(int code, QXDbStat* stat) {
  switch (code) {
    case kEventRunStart:
      if (!stat) break;
      // A run that walks and stores in one pass does not know its total:
      // the gauge shows the documents done instead of a share.
      gauge_counts_ = stat->ChangedDocsCount <= 0 && facade_ && facade_->GetProcessState() == kModeCreate;
      StartRunGauge(CGauge, stat->ChangedDocsCount);
      CGauge->setTextVisible(gauge_counts_);
      // The gauge (80 pixels) shows the number; the tray hint says what it
      // counts.
      if (gauge_counts_) CGauge->setFormat("0");
      CGauge->show();
      break;
    case kEventRunEnd:
      CGauge->setValue(CGauge->maximum());
      CGauge->hide();
      CGauge->setTextVisible(false);
      gauge_counts_ = false;
      if (stat) CurrentBase = stat->Name;
      RefreshZoneBoxes();
      break;
    case kEventRunProgress:
      if (!stat) break;
      if (gauge_counts_)
        CGauge->setFormat(QString::number(stat->Processed));
      else
        CGauge->setValue(std::clamp(stat->Processed, 0, CGauge->maximum()));
      break;
    case kEventPreviewStart:
      RxGIFPreview->show();
      RxGIFPreview->movie()->start();
      break;
    case kEventPreviewEnd:
      RxGIFPreview->movie()->stop();
      RxGIFPreview->hide();
      break;
    default:
      break;
  }
  UpdateTrayHint();
}

void TFMain::UpdateTrayHint() {
  if (!facade_) return;
  const int state = facade_->GetProcessState();
  QString hint = ToQString(TrayHintText(FromQString(windowTitle()), facade_->ProcessStateText(), state,
                                        FromQString(StatusPanels[1]->text()), std::max(0, CGauge->value()),
                                        CGauge->maximum(),
                                        gauge_counts_ ? FormatText(LookupText("MAIN_GaugeDone"), {FromQString(CGauge->format())})
                                                      : std::string()));
  // Between runs the hint tells how the last one ended.
  if (state == 0 && !last_run_.isEmpty()) hint += "\n" + last_run_;
  RxTrayIcon->setToolTip(hint);
}

// ---------------------------------------------------------------------------
// Tray and minimizing

void TFMain::MinimizeApp() { showMinimized(); }

void TFMain::changeEvent(QEvent* e) {
  QXUIForm::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange || !isMinimized() || closed_ || !facade_) return;
  // With the tray option only the tray icon remains (where there is a
  // tray: a hidden window could not be reached otherwise).
  if (Options()->IsMinimizeToTray() && tray_active_ && services_.TrayAvailable())
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) hide();
    });
}

void TFMain::SecondStart(const QStringList& arguments) {
  const QString command = arguments.size() > 1 ? arguments[1].toUpper() : QString();
  if (command != "/S" && command != "/R") ShowFromTray();
}

bool TFMain::CloseBoxMinimizes() const { return tray_active_ && services_.TrayAvailable(); }

void TFMain::ShowFromTray() {
  if (!facade_) return;
  if (ShowMainForm) {
    if (isMinimized() || isHidden())
      showNormal();
    else
      show();
  } else {
    ShowMainForm = true;
    showNormal();
    ApplyOnTop();
  }
  raise();
  activateWindow();
  cbQuest->setFocus();
}

// ---------------------------------------------------------------------------
// Keys

bool TFMain::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == cbQuest || watched == cbQuest->lineEdit()) && e->type() == QEvent::ShortcutOverride) {
    // Ctrl+A in the query box (the combo box, and its line edit, which gets
    // the event from it or directly) selects its text, as in any text box:
    // the window's advanced-search short-cut acts elsewhere in the window.
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->matches(QKeySequence::SelectAll)) {
      k->accept();
      return true;
    }
  }
  if (watched == cbQuest && e->type() == QEvent::KeyPress) {
    // The Down key never selects the clearing item: from the item before
    // it, the selection moves back first, and the key's own move returns it.
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Down && !(k->modifiers() & Qt::AltModifier) &&
        cbQuest->count() == cbQuest->currentIndex() + 2)
      cbQuest->setCurrentIndex(cbQuest->currentIndex() - 1);
  }
  return QXUIForm::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------
// Timers

void TFMain::TimerSheduleTimer() {
  if (!facade_ || closed_) return;
  if (Options()->IsUpdateWhenIdle() && !SystemIdle) return;
  FacadeCall call(*this);
  PumpWindowMessages();
  if (closed_ || !facade_) return;
  PauseSchedule();
  const int n = static_cast<int>(ZoneNames.size());
  if (ScheduleCursor >= n) ScheduleCursor = 0;
  const QXDateTime now = services_.Now();
  const int due = FindDueZone(n, ScheduleCursor, [&](int i) {
    const QXDbStat* r = facade_->GetZoneInfo(ZoneNames[i]);
    return r && IsScheduleDue(r->TimeShedule, r->TimeLastUpdate, now, ProgramStartTime);
  });
  // Anything running (also a search of the browser) keeps the zone for a
  // later tick.
  if (due >= 0 && !facade_->EngineBusy()) {
    ScheduleCursor = due + 1;
    const std::string name = ZoneNames[due];
    if (facade_->UpdateZone(name)) {
      scheduled_refusal_.clear();
    } else if (facade_ && !closed_) {
      // Refused (another process updates the zone ...): the status bar and
      // the zone's log say why, once per zone and cause; the zone is still
      // due, so the next tick tries again.
      const std::string why = facade_->RefusalText();
      if (!why.empty()) {
        MergeStatusPanels(false);
        StatusPanels[0]->setText(ToQString(why));
        StatusPanels[1]->setText(ToQString(name));
        if (scheduled_refusal_ != name + "\n" + why) facade_->LogRefusal(name);
        scheduled_refusal_ = name + "\n" + why;
      }
    }
  }
  ResumeSchedule();
}

void TFMain::TimerStatusTimer() {
  // Not while a run, a dialog's loop or a wizard's page may hold a zone.
  if (!facade_ || closed_ || wizard_open_ || facade_calls_ > 0) return;
  if (facade_->ReloadZoneList()) ZonesChanged(std::string());
}

void TFMain::TimerVerifyTimer() {
  if (!facade_ || closed_ || !isVisible()) return;
  TimerVerify->stop();
  if (ZoneNames.empty() && !facade_->WizardWasOpened()) {
    // The facade stays while the call is under way; showing the panel lets
    // pending events run, and an Exit among them may have closed the window.
    FacadeCall call(*this);
    ShowZonePanel();
    if (facade_ && !closed_) facade_->NewZone();
  }
  TimerVerify->setInterval(NextVerifyInterval(TimerVerify->interval()));
  if (facade_ && !closed_) TimerVerify->start();
}

void TFMain::TimerCloseTimer() {
  StopRequested = true;
  if (facade_ && facade_->EngineBusy()) {
    if (CloseTicks-- <= 0) RequestClose();
  } else {
    RequestClose();
  }
  PumpWindowMessages();
}

// ---------------------------------------------------------------------------
// Closing

void TFMain::closeEvent(QCloseEvent* e) {
  if (closed_) {
    e->accept();
    return;
  }
  bool can_close = true;
  FormCloseQuery(can_close);
  if (!can_close) {
    e->ignore();
    return;
  }
  FormClose();
  e->accept();
}

void TFMain::FormCloseQuery(bool& can_close) {
  // Qt reports no click on the close box: a close nobody asked for (Exit,
  // the close timer, a log-out) is the close box, which minimizes into the
  // tray while its icon shows, and else ends the program as Exit does.
  if (facade_ && !exit_requested_ && CloseBoxMinimizes()) {
    can_close = false;
    MinimizeApp();
    return;
  }
  can_close = true;
  StopRequested = true;
  schedule_.Close();
  SyncScheduleTimer();
  if (TimerClose->isActive()) {
    if (CloseTicks-- <= 0) return;
  }
  if (facade_ && facade_->EngineBusy()) {
    CloseTicks = 4;
    TimerClose->start();
    can_close = false;
  }
}

bool TFMain::FacadeInUse() const {
  // A close that went ahead while a dialog's loop was still on the stack
  // keeps the facade until that loop has returned.
  const bool nested = close_level_ > 0 && LoopLevel() >= close_level_;
  return facade_calls_ > 0 || nested || wizard_open_ || (facade_ && facade_->EngineBusy());
}

void TFMain::FormClose() {
  closed_ = true;
  schedule_.Close();
  SyncScheduleTimer();
  TimerClose->stop();
  TimerVerify->stop();
  TimerStatus->stop();
  ToolButtonStopClick();
  PumpWindowMessages();
  if (sbArea->isVisible()) {
    lbAreaClick();
    PumpWindowMessages();
  }
  RegWriteString(kHKCU, QXOptions::CommonKey(), "CurrentBase", FromQString(cbTrains1->currentText()));
  ZoneNames.clear();
  if (facade_) {
    if (FacadeInUse()) {
      // A run (or a box of the facade) is still on the stack: what the
      // facade's end would save is saved now, and the facade goes once the
      // run has returned.
      Options()->SaveOptions();
      RegWriteList(kHKCU, HistoryKey(), facade_->History());
      ReleaseFacadeWhenIdle();
    } else {
      if (UInterface == facade_.get()) UInterface = nullptr;
      facade_.reset();
    }
  }
  if (cmd_ != "/R") SaveBounds(QXOptions::CommonKey());
  cbQuest->setFocus();
  hide();
  // Closing the main window ends the program, whatever other windows show.
  services_.Terminate();
}

void TFMain::ReleaseFacadeWhenIdle() {
  if (!facade_reaper_) {
    facade_reaper_ = new QTimer(this);
    facade_reaper_->setInterval(20);
    connect(facade_reaper_, &QTimer::timeout, this, [this] {
      if (facade_ && FacadeInUse()) return;
      facade_reaper_->stop();
      if (UInterface == facade_.get()) UInterface = nullptr;
      facade_.reset();
    });
  }
  facade_reaper_->start();
}

// ---------------------------------------------------------------------------

std::vector<std::string> TFMain::TextKeys() {
  return {
      "MAIN_Fcaption",        "MAIN_Mfind",           "MAIN_Mtrain",          "MAIN_Moptions",      "MAIN_Maddstartup",
      "MAIN_Mremovestartup",  "MAIN_Mupdatewhenidle", "MAIN_Mfindininternet", "MAIN_Mabout",        "MAIN_Mclose",
      "MAIN_Mexit",           "MAIN_Fhelp",           "MAIN_Farea",           "MAIN_Ffavorites",    "MAIN_Fadvsearch",
      "MAIN_Foptions",        "MAIN_Fabout",          "MAIN_Fsearch",         "MAIN_Fwhere",        "MAIN_Ffind",
      "MAIN_Ffindhint",       "MAIN_TBNew",           "MAIN_TBChange",        "MAIN_TBDelete",      "MAIN_TBUpdate",
      "MAIN_TBShedule",       "MAIN_TBStop",          "MAIN_Fcurzone",        "MSG_CANT_CREATE_DB", "MSG_FMAREA_SELECT",
      "GDS_SEARCH_ZONE_NAME", "QX_HOMEPAGE",          "VZ_HOMEPAGE",          "CMD_CLEARLIST",      "MAIN_Mfile",
      "MAIN_RunDone",         "MAIN_RunStopped",      "MAIN_RunAdded",        "MAIN_RunChanged",    "MAIN_RunDeleted",
      "MAIN_RunFailed",       "MAIN_RunNotRead",      "MAIN_RunNothing",      "MAIN_GaugeDone",     "MSG_FMAREA_WIZARD"};
}

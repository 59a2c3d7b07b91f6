/*
 * Builds and runs the search-results browser window: a three-band top bar, a side-panel host with
 * a drag bar, a statistics band over a scrolling column of document frames, a page list, and a
 * status bar. Requests come in through BrowserMessage. A search message runs the query through
 * results_, with the window made busy by BusyOn and BusyOff while the zone runs, then writes the
 * counts and word statistics into the band and hands a page record to ListControl; page messages
 * then turn records into frames in ShowResultPage. own_ holds what is on show (query, zone, page,
 * page count, sort), and UpdateNavigation enables the page commands from it. The globals FBrowser,
 * BrowserWindow and BrowserForm point to the window while it lives, and the shared flags
 * BrowserBusy and BrowserStop refuse a new query and cancel a running search or page fill.
 */
#include "browser/Browser4.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/Browserfonts.h"
#include "browser/Browserlayout.h"
#include "browser/Docframe.h"
#include "browser/ListControl.h"
#include "browser/Searchrun.h"
#include "core/Qxdataset.h"
#include "platform/cp1251.h"
#include "shell/Qxoptionsedit.h"
#include "shell/Qxuinterface.h"
#include "winbase/Browserflags.h"
#include "winbase/Browserwindow.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxtranslate.h"

// Set by the first window constructed and cleared by that window's destructor; SearchProgress
// reaches the window through it and does nothing on screen while it is null.
TFBrowser* FBrowser = nullptr;

// The bar between the side-panel host and the results: dragging it sizes the
// host within its minimum and maximum width.
class TSplitterBar : public QWidget {
 public:
  // The bar does not own the widget it sizes; it only sets that widget's fixed width while
  // dragged.
  TSplitterBar(QWidget* sized, QWidget* parent) : QWidget(parent), sized_(sized) {
    setFixedWidth(4);
    setCursor(Qt::SplitHCursor);
  }

 protected:
  // The press point is kept in global coordinates along with the width at that moment, so each
  // move computes the width from the total drag distance instead of adding small steps that would
  // drift.
  void mousePressEvent(QMouseEvent* e) override {
    start_x_ = e->globalPosition().toPoint().x();
    start_width_ = sized_->width();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    // Example: pressed at x=500 with the host 200 wide, dragged to x=530, gives w=230. The upper
    // bound max(20, Max) stays at least 20, so clamp always gets lo <= hi even when a panel's
    // maximum is smaller.
    const int w = start_width_ + e->globalPosition().toPoint().x() - start_x_;
    sized_->setFixedWidth(std::clamp(w, 20, std::max(20, Max)));
  }

 public:
  // The widest the sized widget may become (the open panel's maximum).
  int Max = QWIDGETSIZE_MAX;

 private:
  QWidget* sized_;
  int start_x_ = 0;
  int start_width_ = 0;
};

namespace {

// A colour in BGR order, because Colour passes it to ColorFromBgr; it is used for the statistics
// band, the side panel's header and the page list's band.
constexpr uint32_t kStatisticsColour = 15649945;
// The status bar's four panels: process state, zone, the index-run gauge,
// the search's progress (the last takes what is left).
constexpr int kStatusWidths[4] = {80, 180, 150, 50};
// The parts the window places by hand (the rest sit in layouts): left, top,
// width, height in their parent.
constexpr QXPlace kPlaces[] = {
    {"RxDogRun", 0, 0, 36, 36},
    {"CGauge", 4, 3, kStatusWidths[2] - 8, 14},
};

// Makes a child of type T and places it from its kPlaces entry. The gauge's entry gives it a
// 4-pixel margin on each side inside the 150-wide third status panel: left 4, width 142.
template <typename T>
T* Part(QWidget* parent, const char* name) {
  return MakePart<T>(parent, name, kPlaces);
}

// Null when there is no UInterface. Every caller below checks for that and falls back to a
// default: 10 documents a page, 5 page links, no sort record, no search options.
const QXOptions* Options() { return UInterface ? UInterface->Options() : nullptr; }

// A function-local static shared by all browser windows, so a value can be set before any window
// exists. It stays empty until SetMainWindowLeft is called, and PlaceOnFirstRun then uses the
// screen width in its place.
std::optional<int>& MainWindowLeft() {
  static std::optional<int> left;
  return left;
}

// Decides whether the tool bar, search bar and status bar show, and whether a search request moves
// the focus to the query box.
bool OptionSet(uint32_t bit) {
  const QXOptions* o = Options();
  // Without settings the bars show.
  return o ? o->IsSet(bit) : true;
}

// A flat tool-band button: a 24-pixel themed icon in a fixed 39x38 button that is raised only
// while hovered. The caller adds it to a layout.
QToolButton* BarButton(QWidget* parent, const char* name, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(QIcon::fromTheme(icon));
  b->setIconSize(QSize(24, 24));
  b->setFixedSize(39, 38);
  b->setAutoRaise(true);
  return b;
}

// Plain text format, so a query or zone name that contains markup-like characters shows as typed.
QLabel* Label(QWidget* parent, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// A one-line label narrower than its text: it draws the text cut at its
// end with "...", its text stays whole; with whole_tip, the whole text is
// its tip while it is cut.
class TElidingLabel : public QLabel {
 public:
  // whole_tip decides whether painting sets the tool tip. lbQuery uses it; lbZone does not,
  // because its tool tip is the zone hint set in OnSearchRequest, which painting would otherwise
  // overwrite.
  TElidingLabel(QWidget* parent, const char* name, bool whole_tip) : QLabel(parent), whole_tip_(whole_tip) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
  }
  // The text's own width.
  int TextWidth() const { return fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r = contentsRect();
    // The cut is computed at paint time, because only then is the final contents width known.
    // Example: a text 120 pixels wide in a 40-pixel label draws its first characters followed by
    // "...".
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    // A text that fits gets an empty tip, so a tip left over from a longer text goes away.
    if (whole_tip_) setToolTip(shown == text() ? QString() : text());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

 private:
  bool whole_tip_;
};

// Each item is made with empty text; SetTexts fills every item from the language table after
// BuildMenus has run.
QAction* Item(QMenu* menu, const char* name) {
  QAction* a = menu->addAction(QString());
  a->setObjectName(name);
  return a;
}

// A plain QWidget paints its palette's Window colour only when auto-fill is on; without it the
// colour would not show.
void Colour(QWidget* w, uint32_t bgr) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ColorFromBgr(bgr));
  w->setPalette(p);
}

}  // namespace

// The progress callback the search calls while it runs (it is set as request.Progress). Pumping
// messages keeps the window responsive and lets a Stop click or a close set BrowserStop; returning
// QR_CANCELLED then ends the search, and 1 lets it go on. A text equal to kSearchWaitsForZone goes
// to the band's zone-wait notice, any other text goes to the last status panel, and an empty text
// changes nothing.
int SearchProgress(int count, const std::string& text) {
  PumpWindowMessages();
  if (BrowserStop) return QR_CANCELLED;
  const std::string shown = SearchProgressText(count, text, LookupText);
  if (FBrowser && !shown.empty()) {
    if (text == kSearchWaitsForZone) FBrowser->ShowZoneWait(shown);
    else FBrowser->ShowProgressText(shown);
  }
  return 1;
}

// The order of the steps matters. BuildMenus attaches menus to the buttons made in BuildLayout,
// SetTexts needs both, and PlaceOnFirstRun comes after the 800x600 default so that restored or
// first-run bounds replace it.
TFBrowser::TFBrowser(QWidget* parent) : QXUIForm(parent), results_("QueryProxy") {
  setObjectName("FBrowser");
  setWindowTitle(QLookupText("BROWS_Fcaption"));
  // A window of its own on the task bar, not a tool window of the main one.
  setWindowFlag(Qt::Window, true);
  // Only the first window becomes FBrowser, while BrowserWindow and BrowserForm always point to
  // the newest one.
  if (!FBrowser) FBrowser = this;
  BrowserWindow = this;
  BrowserForm = this;
  ApplyFontCharset(this);
  BuildLayout();
  BuildMenus();
  SetTexts();
  resize(800, 600);
  PlaceOnFirstRun();

  // The sort box has the options dialog's items.
  for (const std::string& item : QXOptionsEdit::SortItems(UInterface ? UInterface->GetSubjectArea() : nullptr, LookupText))
    ListControl->SortBox()->addItem(ToQString(item));
  // Called after every sort item has been added, so the fit takes all of them into account.
  ListControl->FitSortBox();
  cbQuery->clear();
  cbZone->clear();
  lbCount->setText("0");
  LayoutStatistics();
  // The gauge shows only between a run's start and end events, in Notify.
  CGauge->hide();
  // A default record with no pages, so the UpdateNavigation call below disables every page
  // command.
  own_ = stBROWSERPARAMS();
  BrowserBusy = false;
  BrowserStop = false;
  ConnectCommands();
  UpdateNavigation();
}

TFBrowser::~TFBrowser() {
  // The controls go in QWidget's destructor, after this one: what they
  // signal or filter then (a combo box losing its items) must not reach
  // this window.
  for (QObject* child : findChildren<QObject*>()) {
    child->disconnect(this);
    child->removeEventFilter(this);
  }
  // Saved under the same common key that PlaceOnFirstRun restores from.
  SaveBounds(QXOptions::CommonKey());
  // The busy flag is shared; it is cleared so it does not stay set after this window is gone.
  BrowserBusy = false;
  // The frames hold kernel answers: they go while the engine is there.
  for (TQXDocFrame* f : frames_) delete f;
  frames_.clear();
  // Each global is cleared only if it still points here, because a newer window may have taken
  // BrowserWindow and BrowserForm.
  if (BrowserWindow == this) BrowserWindow = nullptr;
  if (BrowserForm == this) BrowserForm = nullptr;
  if (FBrowser == this) FBrowser = nullptr;
}

// The top row holds the cool bar (stretch 1) and the busy picture. The middle row holds the
// side-panel host, the splitter and the results (stretch 1). CloseSidePanel at the end shrinks the
// host to 2 pixels and hides the splitter, because no panel has been set yet.
void TFBrowser::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName("pBrowser");
  setCentralWidget(central);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // Parts are made in the order of the keyboard's focus chain: the cool
  // bar's three bands and the busy picture, the side-panel host, the
  // results, the status bar.
  pMain = new QWidget(central);
  pMain->setObjectName("pMain");
  v->addWidget(pMain);
  auto* top = new QHBoxLayout(pMain);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  CoolBar1 = new QWidget(pMain);
  CoolBar1->setObjectName("CoolBar1");
  top->addWidget(CoolBar1, 1);
  auto* bands = new QVBoxLayout(CoolBar1);
  bands->setContentsMargins(2, 1, 2, 1);
  bands->setSpacing(1);
  bands->addWidget(BuildMenuBand());
  bands->addWidget(BuildToolBand());
  bands->addWidget(BuildSearchBand());
  top->addWidget(BuildBusyPicture());

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  v->addLayout(middle, 1);
  BuildSidePanelHost(central, middle);
  BuildResultArea(central, middle);
  BuildStatusBar();
  CloseSidePanel();
}

// InstantPopup opens each button's menu on the first click. The menus themselves are attached in
// BuildMenus, and the trailing stretch keeps the four buttons at the left.
QWidget* TFBrowser::BuildMenuBand() {
  ToolBar2 = new QWidget(CoolBar1);
  ToolBar2->setObjectName("ToolBar2");
  auto* menus = new QHBoxLayout(ToolBar2);
  menus->setContentsMargins(0, 0, 0, 0);
  menus->setSpacing(0);
  for (auto [button, name] : {std::pair{&ToolButton4, "ToolButton4"}, {&ToolButton2, "ToolButton2"},
                              {&ToolButton1, "ToolButton1"}, {&ToolButton6, "ToolButton6"}}) {
    *button = new QToolButton(ToolBar2);
    (*button)->setObjectName(name);
    (*button)->setAutoRaise(true);
    (*button)->setPopupMode(QToolButton::InstantPopup);
    menus->addWidget(*button);
  }
  menus->addStretch(1);
  return ToolBar2;
}

// The buttons form three groups separated by 8-pixel gaps: back, forward and stop; first and last
// page; and the three side-panel toggles.
QWidget* TFBrowser::BuildToolBand() {
  ToolBar = new QWidget(CoolBar1);
  ToolBar->setObjectName("ToolBar");
  auto* tools = new QHBoxLayout(ToolBar);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(0);
  tbPrev = BarButton(ToolBar, "tbPrev", "go-previous");
  tbNext = BarButton(ToolBar, "tbNext", "go-next");
  tbStop = BarButton(ToolBar, "tbStop", "process-stop");
  tbFirst = BarButton(ToolBar, "tbFirst", "go-first");
  tbLast = BarButton(ToolBar, "tbLast", "go-last");
  tbAdvSearch = BarButton(ToolBar, "tbAdvSearch", "system-search");
  tbFavorites = BarButton(ToolBar, "tbFavorites", "starred");
  tbTempPanel = BarButton(ToolBar, "tbTempPanel", "folder-documents");
  for (QToolButton* b : {tbPrev, tbNext, tbStop}) tools->addWidget(b);
  tools->addSpacing(8);
  for (QToolButton* b : {tbFirst, tbLast}) tools->addWidget(b);
  tools->addSpacing(8);
  for (QToolButton* b : {tbAdvSearch, tbFavorites, tbTempPanel}) {
    b->setCheckable(true);
    // No panel yet: SetSidePanel enables the button.
    b->setEnabled(false);
    tools->addWidget(b);
  }
  tools->addStretch(1);
  return ToolBar;
}

QWidget* TFBrowser::BuildSearchBand() {
  Panel1 = new QWidget(CoolBar1);
  Panel1->setObjectName("Panel1");
  // The minimum height scales with the logical DPI in integer arithmetic: 25 at 96 dpi, 25*120/96
  // = 31 at 120 dpi, 50 at 192 dpi.
  Panel1->setMinimumHeight(25 * logicalDpiX() / 96);
  auto* bar = new QHBoxLayout(Panel1);
  bar->setContentsMargins(4, 1, 4, 1);
  bar->setSpacing(4);
  Panel3 = Label(Panel1, "Panel3");
  cbQuery = new QComboBox(Panel1);
  cbQuery->setObjectName("cbQuery");
  cbQuery->setEditable(true);
  // With NoInsert, Enter does not add the typed text to the list. The list holds only the history
  // that OnSearchRequest refills from UInterface.
  cbQuery->setInsertPolicy(QComboBox::NoInsert);
  cbQuery->setMinimumWidth(146);
  Panel3->setBuddy(cbQuery);
  lbIn = Label(Panel1, "lbIn");
  cbZone = new QComboBox(Panel1);
  cbZone->setObjectName("cbZone");
  cbZone->setEditable(false);
  lbIn->setBuddy(cbZone);
  Panel4 = new QWidget(Panel1);
  Panel4->setObjectName("Panel4");
  auto* find = new QHBoxLayout(Panel4);
  find->setContentsMargins(0, 0, 0, 0);
  sbSearch = new QToolButton(Panel4);
  sbSearch->setObjectName("sbSearch");
  sbSearch->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  sbSearch->setIcon(QIcon::fromTheme("edit-find"));
  find->addWidget(sbSearch);
  bar->addWidget(Panel3);
  bar->addWidget(cbQuery, 2);
  bar->addWidget(lbIn);
  bar->addWidget(cbZone, 1);
  bar->addWidget(Panel4);
  bbFindHelper = new QPushButton(Panel1);
  bbFindHelper->setObjectName("bbFindHelper");
  bbFindHelper->hide();
  return Panel1;
}

// The first frame is shown still until BusyOn starts the movie. The movie is scaled to 36x36 to
// match the fixed 36-wide panel and the label's kPlaces entry.
QWidget* TFBrowser::BuildBusyPicture() {
  pImage = new QWidget(pMain);
  pImage->setObjectName("pImage");
  pImage->setFixedWidth(36);
  Colour(pImage, 0);
  RxDogRun = Part<QLabel>(pImage, "RxDogRun");
  RxDogRun->setProperty("picture", true);
  busy_movie_ = new QMovie(":/shell/busy.gif", QByteArray(), this);
  busy_movie_->setScaledSize(QSize(36, 36));
  RxDogRun->setMovie(busy_movie_);
  busy_movie_->jumpToFrame(0);
  return pImage;
}

// The host stacks a header (title and close button) over a scroll area. SetSidePanel adds panels
// to the scroll area's content layout, and the splitter bar changes the host's fixed width.
void TFBrowser::BuildSidePanelHost(QWidget* central, QHBoxLayout* middle) {
  sbLeftPanel = new QWidget(central);
  sbLeftPanel->setObjectName("sbLeftPanel");
  sbLeftPanel->setMinimumWidth(0);
  auto* host = new QVBoxLayout(sbLeftPanel);
  host->setContentsMargins(0, 0, 0, 0);
  host->setSpacing(0);
  pLeft = new QWidget(sbLeftPanel);
  pLeft->setObjectName("pLeft");
  Colour(pLeft, kStatisticsColour);
  auto* head = new QHBoxLayout(pLeft);
  head->setContentsMargins(2, 2, 2, 2);
  lbLeftTitle = Label(pLeft, "lbLeftTitle");
  tbCloseLeft = new QToolButton(pLeft);
  tbCloseLeft->setObjectName("tbCloseLeft");
  tbCloseLeft->setIcon(QIcon::fromTheme("window-close"));
  tbCloseLeft->setAutoRaise(true);
  head->addWidget(lbLeftTitle, 1);
  head->addWidget(tbCloseLeft);
  host->addWidget(pLeft);
  sbLeft = new QScrollArea(sbLeftPanel);
  sbLeft->setObjectName("sbLeft");
  sbLeft->setWidgetResizable(true);
  sbLeft->setFrameShape(QFrame::NoFrame);
  // Made without a parent; setWidget on the scroll area reparents it.
  auto* panels = new QWidget();
  panels->setObjectName("sbLeftPanels");
  auto* panels_layout = new QVBoxLayout(panels);
  panels_layout->setContentsMargins(0, 0, 0, 0);
  sbLeft->setWidget(panels);
  host->addWidget(sbLeft, 1);
  middle->addWidget(sbLeftPanel);
  Splitter = new TSplitterBar(sbLeftPanel, central);
  Splitter->setObjectName("Splitter");
  middle->addWidget(Splitter);
}

void TFBrowser::BuildResultArea(QWidget* central, QHBoxLayout* middle) {
  sbRight = new QWidget(central);
  sbRight->setObjectName("sbRight");
  middle->addWidget(sbRight, 1);
  auto* right = new QVBoxLayout(sbRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->addWidget(BuildStatistics());

  sbDocs = new QScrollArea(sbRight);
  sbDocs->setObjectName("sbDocs");
  sbDocs->setWidgetResizable(true);
  sbDocs->setFocusPolicy(Qt::StrongFocus);
  sbDocs->setFrameShape(QFrame::NoFrame);
  auto* docs = new QWidget();
  docs->setObjectName("sbDocsBox");
  Colour(docs, 0xFFFFFF);
  docs_layout_ = new QVBoxLayout(docs);
  docs_layout_->setContentsMargins(0, 0, 0, 0);
  docs_layout_->setSpacing(0);
  // The trailing stretch keeps the frames at the top. ShowResultPage inserts each frame just
  // before it, at count()-1.
  docs_layout_->addStretch(1);
  sbDocs->setWidget(docs);
  // Hidden while a search or a page is under way, it keeps its room: the
  // statistics band stays at the top instead of moving to the middle.
  QSizePolicy docs_policy = sbDocs->sizePolicy();
  docs_policy.setRetainSizeWhenHidden(true);
  sbDocs->setSizePolicy(docs_policy);
  right->addWidget(sbDocs, 1);

  ListControl = new TFrameListControl(sbRight);
  Colour(ListControl->Band(), kStatisticsColour);
  right->addWidget(ListControl);
}

// The labels here are placed by hand in LayoutStatistics rather than by a layout. lbDocuments
// stays hidden; OnSearchRequest reads only its text, the word for "documents", to pass to the
// count and statistics texts.
QWidget* TFBrowser::BuildStatistics() {
  pStatistics = new QWidget(sbRight);
  pStatistics->setObjectName("pStatistics");
  Colour(pStatistics, kStatisticsColour);
  lbSearch = Label(pStatistics, "lbSearch");
  // The query and the zone may be longer than the band is wide: cut, never
  // over the report links.
  lbQuery = new TElidingLabel(pStatistics, "lbQuery", true);
  lbSearchIn = Label(pStatistics, "lbSearchIn");
  lbZone = new TElidingLabel(pStatistics, "lbZone", false);
  lbFound = Label(pStatistics, "lbFound");
  lbCount = Label(pStatistics, "lbCount");
  lbDocuments = Label(pStatistics, "lbDocuments");
  // Hidden for good: only its translated text is used, never its geometry.
  lbDocuments->hide();
  lbStatistic = Label(pStatistics, "lbStatistic");
  lbWordsStat = Label(pStatistics, "lbWordsStat");
  lbWordsStat->setWordWrap(true);
  for (QLabel* l : {lbQuery, lbZone, lbCount}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  // What the counts line says (the counts, a wait, Stopped) can be selected
  // and copied.
  lbCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Sized in SetTexts and moved to the band's right edge by LayoutStatistics on every relayout.
  pStoreResults = new QWidget(pStatistics);
  pStoreResults->setObjectName("pStoreResults");
  lbSaveResults = Label(pStoreResults, "lbSaveResults");
  lbPrintResults = Label(pStoreResults, "lbPrintResults");
  for (QLabel* l : {lbSaveResults, lbPrintResults}) {
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 128));
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
  }
  return pStatistics;
}

// The first three panels have fixed widths from kStatusWidths, and the last stretches from a
// minimum of 50. The gauge is placed inside panel 2 from kPlaces and is not added to the bar
// itself.
void TFBrowser::BuildStatusBar() {
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(true);
  setStatusBar(StatusBar);
  for (int i = 0; i < 4; ++i) {
    StatusPanels[i] = new QLabel(StatusBar);
    StatusPanels[i]->setObjectName("StatusPanel" + QString::number(i));
    StatusPanels[i]->setFrameShape(QFrame::StyledPanel);
    StatusPanels[i]->setFrameShadow(QFrame::Sunken);
    StatusPanels[i]->setTextFormat(Qt::PlainText);
    if (i < 3) {
      StatusPanels[i]->setFixedWidth(kStatusWidths[i]);
      StatusBar->addWidget(StatusPanels[i]);
    } else {
      StatusPanels[i]->setMinimumWidth(kStatusWidths[i]);
      StatusBar->addWidget(StatusPanels[i], 1);
    }
  }
  // Shown only during an index run (Notify); the text is off unless the run counts documents
  // instead of filling a share.
  CGauge = Part<QProgressBar>(StatusPanels[2], "CGauge");
  CGauge->setTextVisible(false);
  CGauge->setStyleSheet("QProgressBar { border: 1px solid gray; background: palette(button); }"
                        "QProgressBar::chunk { background: rgb(0, 0, 128); }");
}

void TFBrowser::BuildMenus() {
  FileMenu = new QMenu(this);
  FileMenu->setObjectName("FileMenu");
  SaveAs1 = Item(FileMenu, "SaveAs1");
  Close1 = Item(FileMenu, "Close1");
  ViewMenu = new QMenu(this);
  ViewMenu->setObjectName("ViewMenu");
  Toolbars1 = ViewMenu->addMenu(QString());
  Toolbars1->setObjectName("Toolbars1");
  Toolbar1 = Item(Toolbars1, "Toolbar1");
  Searchbar1 = Item(Toolbars1, "Searchbar1");
  Statusbar1 = Item(Toolbars1, "Statusbar1");
  for (QAction* a : {Toolbar1, Searchbar1, Statusbar1}) a->setCheckable(true);
  Report1 = Item(ViewMenu, "Report1");
  ViewMenu->addSeparator();
  Advancedsearch1 = Item(ViewMenu, "Advancedsearch1");
  Favorites2 = Item(ViewMenu, "Favorites2");
  TemporyPanel1 = Item(ViewMenu, "TemporyPanel1");
  ViewMenu->addSeparator();
  Goto1 = ViewMenu->addMenu(QString());
  Goto1->setObjectName("Goto1");
  PrevPage1 = Item(Goto1, "PrevPage1");
  NextPage1 = Item(Goto1, "NextPage1");
  FirstPage1 = Item(Goto1, "FirstPage1");
  LastPage1 = Item(Goto1, "LastPage1");
  Stop1 = Item(ViewMenu, "Stop1");
  ViewMenu->addSeparator();
  Options2 = Item(ViewMenu, "Options2");
  FavoritesMenu = new QMenu(this);
  FavoritesMenu->setObjectName("FavoritesMenu");
  Addtofavorites1 = Item(FavoritesMenu, "Addtofavorites1");
  Showfavorites1 = Item(FavoritesMenu, "Showfavorites1");
  HelpMenu = new QMenu(this);
  HelpMenu->setObjectName("HelpMenu");
  Help2 = Item(HelpMenu, "Help2");
  HelpMenu->addSeparator();
  FeedBack1 = Item(HelpMenu, "FeedBack1");
  TakeaTour1 = Item(HelpMenu, "TakeaTour1");
  Homepage1 = Item(HelpMenu, "Homepage1");
  HelpMenu->addSeparator();
  About1 = Item(HelpMenu, "About1");
  ToolButton4->setMenu(FileMenu);
  ToolButton2->setMenu(ViewMenu);
  ToolButton1->setMenu(FavoritesMenu);
  ToolButton6->setMenu(HelpMenu);
  // A menu opened from its button shows its first item highlighted without
  // making it the current one, so Enter did nothing: once the menu is up, a
  // first enabled command item becomes current unless the user chose one
  // already (a first item with a submenu stays as it is: making it current
  // would open the submenu).
  for (QMenu* m : {FileMenu, ViewMenu, FavoritesMenu, HelpMenu})
    connect(m, &QMenu::aboutToShow, m, [m] {
      // Deferred with a zero timer so it runs after the menu has actually opened and done its own
      // first activation. The visibility check skips a menu that closed before the timer fired,
      // and using m as the context drops the call if the menu is destroyed first.
      QTimer::singleShot(0, m, [m] {
        if (!m->isVisible() || m->activeAction()) return;
        for (QAction* a : m->actions())
          if (a->isEnabled() && a->isVisible() && !a->isSeparator()) {
            if (!a->menu()) m->setActiveAction(a);
            break;
          }
      });
    });
}

// Every text and tip comes from the language table, so the window can be relabelled by calling
// this again.
void TFBrowser::SetTexts() {
  auto text = [](auto* w, const char* key) { w->setText(QLookupText(key)); };
  auto hint = [](QWidget* w, const char* key) { w->setToolTip(QLookupText(key)); };
  hint(sbSearch, "MAIN_Ffindhint");
  text(sbSearch, "MAIN_Ffind");
  hint(tbPrev, "BROWS_Fprevhint");
  hint(tbNext, "BROWS_Fnexthint");
  hint(tbStop, "BROWS_Fstophint");
  hint(tbFirst, "BROWS_Ffirsthint");
  hint(tbLast, "BROWS_Flasthint");
  hint(tbAdvSearch, "BROWS_Fadvsearchhint");
  hint(tbFavorites, "BROWS_Ffavoriteshint");
  hint(tbTempPanel, "BROWS_Fseldocshint");
  text(Panel3, "MAIN_Fsearch");
  text(lbIn, "BROWS_Fwhere");
  text(ToolButton4, "BROWS_Mfile");
  text(ToolButton2, "BROWS_Mview");
  text(ToolButton1, "BROWS_Mfavorites");
  text(ToolButton6, "BROWS_Mhelp");
  text(Close1, "BROWS_Mfile_close");
  text(SaveAs1, "BROWS_Mfile_saveresults");
  Toolbars1->setTitle(QLookupText("BROWS_Mview_toolbars"));
  text(Toolbar1, "BROWS_Mview_toolbars_toolbar");
  text(Searchbar1, "BROWS_Mview_toolbars_searchbar");
  text(Statusbar1, "BROWS_Mview_toolbars_statusbar");
  Goto1->setTitle(QLookupText("BROWS_Mview_goto"));
  text(PrevPage1, "BROWS_Mview_goto_prev");
  text(NextPage1, "BROWS_Mview_goto_next");
  text(FirstPage1, "BROWS_Mview_goto_first");
  text(LastPage1, "BROWS_Mview_goto_last");
  text(Stop1, "BROWS_Mview_stop");
  text(Options2, "BROWS_Mview_options");
  text(Addtofavorites1, "BROWS_Mfavorites_add");
  text(Showfavorites1, "BROWS_Mfavorites_show");
  text(Help2, "BROWS_Mhelp_help");
  text(FeedBack1, "BROWS_Mfavorites_feedback");
  text(TakeaTour1, "BROWS_Mfavorites_tour");
  text(Homepage1, "BROWS_Mfavorites_home");
  text(About1, "MAIN_Mabout");
  text(Report1, "BROWS_Mview_report");
  text(Advancedsearch1, "BROWS_Mview_advancedsearch");
  text(Favorites2, "BROWS_Mview_favorites");
  text(TemporyPanel1, "BROWS_Mview_temporypanel");
  text(lbSearch, "BROWS_Fsearch");
  text(lbSearchIn, "BROWS_Fin");
  text(lbFound, "BROWS_Ffound");
  text(lbDocuments, "BROWS_Fdocs");
  text(lbStatistic, "BROWS_Fstatistics");
  text(lbSaveResults, "BROWS_SaveResults");
  text(lbPrintResults, "BROWS_PrintResults");
  for (QLabel* l : {lbSearch, lbSearchIn, lbFound, lbStatistic, lbSaveResults, lbPrintResults}) l->adjustSize();
  // Example: links 90 and 100 wide and 15 high place "print" at y=4+15+2=21, and the box becomes
  // 100+4+20=124 wide and 21+15+4=40 high.
  const int links = std::max(lbSaveResults->width(), lbPrintResults->width());
  lbSaveResults->move(4, 4);
  lbPrintResults->move(4, 4 + lbSaveResults->height() + 2);
  pStoreResults->setFixedSize(links + lbSaveResults->x() + 20, lbPrintResults->y() + lbPrintResults->height() + 4);
}

// Read only by PlaceOnFirstRun; an empty value means the main window's left edge is unknown.
void TFBrowser::SetMainWindowLeft(std::optional<int> left) { MainWindowLeft() = left; }

// On the first run, the bounds come from FirstRunBounds given the screen size and the main
// window's left edge, and if that returns false the constructor's 800x600 stays. Otherwise the
// saved bounds are restored under the common key. With no primary screen, an 800x600 screen is
// assumed.
void TFBrowser::PlaceOnFirstRun() {
  const QXOptions* o = Options();
  if (o && o->FirstRun) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    QXBounds b;
    if (FirstRunBounds(s.width(), s.height(), MainWindowLeft().value_or(s.width()), b)) {
      move(b.Left, b.Top);
      resize(b.Width, b.Height);
    }
    return;
  }
  RestoreBounds(QXOptions::CommonKey(), 1);
}

// Panel numbers outside 0..3 are ignored.
void TFBrowser::SetStatus(int panel, const std::string& text) {
  if (panel >= 0 && panel < 4) StatusPanels[panel]->setText(ToQString(text));
}

void TFBrowser::ShowProgressText(const std::string& text) {
  // The search got in: its wait is over.
  if (zone_wait_shown_) ShowSearchNotice(std::string());
  SetStatus(3, text);
  // repaint draws at once instead of waiting for the event loop, which the search holds between
  // pumps.
  StatusBar->repaint();
}

void TFBrowser::ShowZoneWait(const std::string& text) {
  // Called every 10 ms of the wait; the words change once a second.
  if (zone_wait_shown_ && FromQString(lbCount->text()) == text) return;
  // The notice also hides "Found:" and the statistics label, and it clears the wait flag, so the
  // flag is set again right after.
  ShowSearchNotice(text);
  zone_wait_shown_ = true;
  pStatistics->repaint();
  SetStatus(3, text);
  StatusBar->repaint();
}

// Clears the counts line and puts the notice at the line's start in lbCount; an empty text leaves
// the line blank. ShowCountsLine undoes the hiding.
void TFBrowser::ShowSearchNotice(const std::string& text) {
  zone_wait_shown_ = false;
  lbFound->hide();
  lbStatistic->hide();
  lbWordsStat->clear();
  lbCount->setText(ToQString(text));
  LayoutStatistics();
}

// Each control takes the EditFont but keeps its own bold state, so lbQuery and lbZone stay bold as
// BuildStatistics made them.
void TFBrowser::ApplyEditFont() {
  const QXItemFont edit = BrowserItemFont("EditFont");
  for (QWidget* w : std::initializer_list<QWidget*>{cbQuery, cbZone, lbQuery, lbZone, lbWordsStat}) {
    QFont f = edit.Font;
    f.setBold(w->font().bold());
    w->setFont(f);
  }
}

// Only a show from the program, not one from the window system such as restoring from minimized,
// resets the side panel, the status, the fonts and the result cap. most_shown_ is read from the
// options here, so the next search uses the current maximum.
void TFBrowser::showEvent(QShowEvent* e) {
  QXUIForm::showEvent(e);
  if (e->spontaneous()) return;
  CloseSidePanel();
  SetStatus(0, UInterface ? UInterface->ProcessStateText() : std::string());
  ApplyEditFont();
  most_shown_ = MostResultsShown(Options() ? Options()->MaxDocsShow : 0);
  LayoutStatistics();
}

// The stop flag is set first, so a running search or page fill ends at its next message pump.
void TFBrowser::closeEvent(QCloseEvent* e) {
  BrowserStop = true;
  SaveBounds(QXOptions::CommonKey());
  QXUIForm::closeEvent(e);
}

void TFBrowser::resizeEvent(QResizeEvent* e) {
  QXUIForm::resizeEvent(e);
  LayoutStatistics();
}

void TFBrowser::LayoutStatistics() {
  constexpr int kLeft = 8, kTop = 4, kGap = 4, kMinQuery = 60, kMinWords = 80;
  // The texts keep left of the report links (and of the band's right edge
  // where the links do not fit beside them), whatever the band's width: a
  // text too long for its line is cut (query, zone), wraps (the counts line
  // and its notices, the words) or goes to the next line.
  pStoreResults->move(std::max(0, pStatistics->width() - pStoreResults->width()), 0);
  // Example: with a band 600 wide and links 124 wide, the links go to x=476 and the right limit is
  // max(88, 471)=471.
  const int right = std::max(kLeft + kMinWords, pStoreResults->x() - 5);
  int x = kLeft, y = kTop, line = 0, bottom = 0;
  // Moves down by the tallest label on the finished line plus 2, and back to the left margin.
  auto next_line = [&] {
    y += line + 2;
    x = kLeft;
    line = 0;
  };
  auto put = [&](QLabel* l, int w, int h, int gap) {
    // A label that does not fit moves to the next line unless it is first on its line; a first
    // label is placed even when too wide. The gap applies only between labels on the same line.
    if (x > kLeft && x + gap + w > right) next_line();
    else if (x > kLeft) x += gap;
    l->setGeometry(x, y, w, h);
    x += w;
    line = std::max(line, h);
    bottom = std::max(bottom, y + h);
  };
  for (QLabel* l : {lbSearch, lbSearchIn, lbFound, lbStatistic}) l->adjustSize();
  const int h = lbSearch->height();
  // These casts hold because BuildStatistics makes both labels as TElidingLabel.
  auto* query = static_cast<TElidingLabel*>(lbQuery);
  auto* zone = static_cast<TElidingLabel*>(lbZone);
  put(lbSearch, lbSearch->width(), h, 0);
  // The query leaves room for "in zone" and (a third of the line at most
  // of) the zone's name when it has to be cut.
  const int room = right - kLeft;
  const int zone_part = 3 * kGap + lbSearchIn->width() + kGap + std::min(zone->TextWidth(), room / 3);
  // Example with right=471: "Search:" 50 wide leaves x=58. With "in" 20 wide and a zone text 300
  // wide, zone_part = 12+20+4+min(300,154) = 190, so a query 400 wide gets max(60,
  // 471-58-4-190=219) = 219 pixels and is cut.
  int query_w = std::min(query->TextWidth(), std::max(kMinQuery, right - x - kGap - zone_part));
  // If even 60 pixels, or the query's whole width when smaller, does not fit after "Search:", the
  // query starts a new line.
  if (right - x - kGap < std::min(query_w, kMinQuery)) next_line();
  query_w = std::min(query_w, right - x - (x > kLeft ? kGap : 0));
  put(lbQuery, query_w, h, kGap);
  put(lbSearchIn, lbSearchIn->width(), h, 3 * kGap);
  // In the example, the zone starts at x=313 and gets min(300, 471-313-4) = 154 pixels, so it is
  // cut as well.
  const int zone_w = std::min(zone->TextWidth(), room);
  if (x + kGap + std::min(zone_w, kMinQuery) > right) next_line();
  put(lbZone, std::min(zone_w, right - x - (x > kLeft ? kGap : 0)), h, kGap);

  // The counts line: "Found:" and the counts, or a notice in their place
  // (ShowSearchNotice) from the line's start; then the words' statistics,
  // beside them while there is room for them, else below.
  next_line();
  // Adds 2 more pixels between the query line and the counts line.
  y += 2;
  if (!lbFound->isHidden()) put(lbFound, lbFound->width(), lbFound->height(), 0);
  // Wrapping is turned off first so adjustSize gives the one-line width; wrapping comes back only
  // if that width does not fit.
  lbCount->setWordWrap(false);
  lbCount->adjustSize();
  int count_w = lbCount->width();
  if (x + kGap + count_w > right) {
    // When less than 80 pixels would remain after "Found:", the text moves to a fresh line. Either
    // way it then takes the rest of the line and wraps.
    if (x > kLeft && right - x - kGap < kMinWords) next_line();
    count_w = right - x - (x > kLeft ? kGap : 0);
    lbCount->setWordWrap(true);
  }
  // A wrapped line's height comes from heightForWidth at the width it was given.
  put(lbCount, count_w, lbCount->wordWrap() ? lbCount->heightForWidth(count_w) : lbCount->height(), kGap);
  if (!lbStatistic->isHidden()) {
    // StatisticsLayout gives the width the words would have beside the counts; under 80 pixels,
    // "Statistics" starts a new line.
    const QXStatisticsLayout l = StatisticsLayout(lbCount->x(), lbCount->width(), lbStatistic->width(),
                                                  pStatistics->width(), pStoreResults->width());
    if (l.WordsWidth < kMinWords) next_line();
    put(lbStatistic, lbStatistic->width(), lbStatistic->height(), 15);
    if (right - x - 5 < kMinWords) next_line();
    // The words start 5 pixels after "Statistics:", or at the left margin when they were pushed to
    // a new line.
    const int words_left = x > kLeft ? x + 5 : x;
    lbWordsStat->setGeometry(words_left, y, right - words_left, lbWordsStat->height());
  } else {
    lbWordsStat->setGeometry(kLeft, y, right - kLeft, lbWordsStat->height());
  }
  // One line, or two; more where a narrow band wraps the words further.
  int fitted = FitLabelHeight(lbWordsStat);
  // When the words wrap past the fitted height, the label grows to the wrapped height plus 2
  // pixels of margin.
  if (!lbWordsStat->text().isEmpty()) {
    const int lines = lbWordsStat->heightForWidth(lbWordsStat->width());
    if (lines > lbWordsStat->height()) {
      lbWordsStat->resize(lbWordsStat->width(), lines);
      fitted = lines + 2;
    }
  }
  bottom = std::max(bottom, lbWordsStat->y() + fitted);
  // The band is never shorter than the link box, so the report links are never cut off.
  pStatistics->setFixedHeight(std::max(bottom + 2, pStoreResults->height()));
}

// Status panels 0 and 1 are refreshed on every event. The zone name shows only while the process
// state is non-zero, and the gauge reacts only when stat is given.
void TFBrowser::Notify(int code, QXDbStat* stat) {
  SetStatus(0, UInterface ? UInterface->ProcessStateText() : std::string());
  SetStatus(1, UInterface && UInterface->GetProcessState() != 0 && stat ? stat->Name : std::string());
  if (!stat) return;
  switch (code) {
    case kEventRunStart:
      // A run that walks and stores in one pass does not know its total:
      // the gauge counts the documents done on an empty bar, as the main
      // window's does, instead of a share that is full at the first one.
      gauge_counts_ = stat->ChangedDocsCount <= 0 && UInterface && UInterface->GetProcessState() == kModeCreate;
      StartRunGauge(CGauge, stat->ChangedDocsCount);
      CGauge->setFormat("0");
      CGauge->setTextVisible(gauge_counts_);
      CGauge->show();
      break;
    case kEventRunEnd:
      CGauge->setValue(CGauge->maximum());
      CGauge->hide();
      CGauge->setTextVisible(false);
      gauge_counts_ = false;
      break;
    case kEventRunProgress:
      if (gauge_counts_) CGauge->setFormat(QString::number(stat->Processed));
      else CGauge->setValue(std::clamp(stat->Processed, 0, CGauge->maximum()));
      break;
    default:
      break;
  }
}

// BrowserEntryGate decides whether the message goes on. Search messages go to OnSearchRequest and
// page messages to ShowResultPage; any other message is dropped.
void TFBrowser::BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) {
  if (!BrowserEntryGate(this, message)) return;
  if (message == WM_BROWSER_SEARCH) OnSearchRequest(wparam, params);
  else if (message == WM_BROWSER_PAGE) ShowResultPage(wparam, params);
}

// Any value other than the advanced and favorites panels maps to the temporary-documents button.
QToolButton* TFBrowser::SidePanelButton(SidePanel which) const {
  switch (which) {
    case kAdvancedPanel:
      return tbAdvSearch;
    case kFavoritesPanel:
      return tbFavorites;
    default:
      return tbTempPanel;
  }
}

// Brings the window to the front and refreshes the query history while keeping the typed text. The
// request code chooses between favorites, the advanced panel, or, with a record, a search of its
// query and zone.
void TFBrowser::OnSearchRequest(const QXBrowserWParam& wparam, stBROWSERPARAMS* record) {
  if (isMinimized()) showNormal();
  else show();
  PumpWindowMessages();
  raise();
  activateWindow();
  if (UInterface) {
    QXStrings history;
    UInterface->FillHistory(history);
    const QString text = cbQuery->currentText();
    cbQuery->clear();
    for (const std::string& h : history) cbQuery->addItem(ToQString(h));
    // No history item is selected, so setEditText puts back the text that was typed before the
    // refill.
    cbQuery->setCurrentIndex(-1);
    cbQuery->setEditText(text);
  }
  if (wparam.Code() == kSearchFavorites) {
    ShowFavorites();
  } else if (wparam.Code() == kSearchAdvanced) {
    // Clicking the advanced command when the panel is already open does nothing. The results are
    // cleared only if the panel actually opened.
    if (!tbAdvSearch->isChecked() && OpenSidePanel(kAdvancedPanel)) ClearResults();
  } else if (record) {
    cbQuery->setEditText(ToQString(record->Query));
    ComboCaretToEnd(cbQuery);
    if (OptionSet(QXOptions::kBrowserSearchBar)) cbQuery->setFocus();
    SelectComboItem(cbZone, ToQString(record->Zone));
    ClearResults();
    SendBrowserMessage(ListControl, WM_BROWSER_RESET, this, nullptr);
    // While it runs, the band names the search, and its counts line is
    // left for what the search has to say (a wait for the zone) until the
    // answer comes.
    lbQuery->setText(ToQString(record->Query));
    lbZone->setText(ToQString(record->Zone));
    ShowSearchNotice(std::string());
    // False has three meanings: stopped (QR_CANCELLED), refused (syntax, or every term ignored),
    // or failed; each gets its own notice below.
    const bool answered = RunQuery(record->Query, record->Zone);
    if (!answered && search_status_ == QR_CANCELLED) {
      // Stopped: the band says so, not "Found: 0" as if nothing matched.
      ShowSearchNotice(LookupText("BROWS_SearchStopped"));
    } else if (!answered) {
      // Nothing to show and the page list hidden; the band keeps the query
      // and the zone it was asked for and says that nothing was searched,
      // not "Found: 0" as if nothing matched.
      ClearResults();
      SendBrowserMessage(ListControl, WM_BROWSER_RESET, this, nullptr);
      lbQuery->setText(ToQString(record->Query));
      lbZone->setText(ToQString(record->Zone));
      ShowSearchNotice(LookupText(query_refused_ ? "BROWS_QueryRefused" : "BROWS_SearchFailed"));
    } else {
      // The band shows the proxy's title and the zone the results actually ran in, not the raw
      // text of the request.
      const QXQueryProxy& proxy = results_.Proxy();
      lbQuery->setText(ToQString(proxy.Title));
      lbZone->setText(ToQString(results_.Zone()));
      lbZone->setToolTip(UInterface ? ToQString(UInterface->GetZoneHint(results_.Zone())) : QString());
      own_.Zone = record->Zone;
      own_.Query = record->Query;

      // The search's own order came before the cut, so a cut result keeps
      // its best documents; the own record notes that order, so the first
      // page finds nothing to sort again.
      const QXOptions* o = Options();
      const BrowserSortChoice sort =
          EffectiveSortChoice(o ? o->DefaultSortRec : std::string(), o && o->DefaultSortOrder != 0);
      const std::string docs = FromQString(lbDocuments->text());
      // The counts line is made visible before the count is set, so the layout includes "Found:".
      // Relaying out after the words are set lets the band's height fit them.
      ShowCountsLine();
      lbCount->setText(ToQString(CountText(results_.Total(), results_.Truncated(), most_shown_, docs, LookupText)));
      lbWordsStat->clear();
      LayoutStatistics();
      lbWordsStat->setText(ToQString(results_.StatisticsText(docs)));
      LayoutStatistics();

      // The defaults without options are 10 documents a page and 5 page links; each new search
      // starts on page 0 with the effective sort.
      record->Count = results_.Count();
      record->PerPage = o ? o->DocsOnPage : 10;
      record->PageLinks = o ? o->PagesInList : 5;
      record->Page = 0;
      record->OrderAZ = sort.OrderAZ;
      record->SortField = sort.Choice;
      CopyBrowserInfo(own_, *record);
      // Only a non-empty result reaches the page list and shows its first page; a count of 0
      // leaves just the counts in the band.
      if (record->Count > 0) {
        SendBrowserMessage(ListControl, WM_BROWSER_SEARCH, this, record);
        PumpWindowMessages();
        // The first page, through the page message's gate (nothing while
        // busy), without the search going through the message again.
        if (BrowserEntryGate(this, WM_BROWSER_PAGE)) ShowResultPage(kPageShow, record);
      }
    }
  }
  // Whatever the search gave, the search button works again and the page
  // buttons follow what is on show.
  sbSearch->setEnabled(true);
  UpdateNavigation();
  // The zone box's tip follows whatever zone is selected now, after any request kind.
  cbZone->setToolTip(UInterface ? ToQString(UInterface->GetZoneHint(FromQString(cbZone->currentText()))) : QString());
}

// The request carries the options' search flags and, with an interface, the order from the
// effective sort choice. Keep caps how many results are kept at most_shown_, and SearchProgress
// reports progress and handles stopping.
QXSearchRequest TFBrowser::SearchRequest(const std::string& query, const std::string& zone) const {
  const QXOptions* o = Options();
  QXSearchRequest request;
  request.Query = query;
  request.Zone = zone;
  request.Area = UInterface ? UInterface->GetSubjectArea() : nullptr;
  ApplySearchOptions(request, o ? o->Options : 0);
  if (UInterface) {
    const BrowserSortChoice sort =
        EffectiveSortChoice(o ? o->DefaultSortRec : std::string(), o && o->DefaultSortOrder != 0);
    request.Order = BrowserSortOrder(*UInterface, sort.Choice, sort.OrderAZ);
  }
  request.Keep = most_shown_;
  request.Progress = SearchProgress;
  return request;
}

bool TFBrowser::RunQuery(const std::string& query, const std::string& zone) {
  search_status_ = QR_FAILED;
  query_refused_ = false;
  // The status is reset before these early returns, so an empty query, a busy window or a missing
  // interface reads as failed, not refused, and shows no warning.
  if (query.empty() || BrowserBusy || !UInterface) return false;
  QXDataModule* dm = UInterface->DataModule();
  if (!dm) {
    results_.Clear();
    ShowWarning(this, UInterface->ZoneStatusText(QR_FAILED, zone));
    return false;
  }
  QXSearchRequest request = SearchRequest(query, zone);
  // The window is busy while the query runs in the zone; a query that does
  // not parse never gets there.
  bool parsed = false;
  // Run calls this with true when a parsed query starts in the zone and with false when it ends.
  // Any call marks the query as parsed, so a query that never reaches the zone counts as not
  // parsed.
  request.Running = [this, &parsed](bool running) {
    parsed = true;
    if (running) BusyOn();
    else BusyOff();
  };
  const int result = results_.Run(*dm, request);
  search_status_ = result;
  // Refused means a syntax failure or every term being ignored; OnSearchRequest chooses between
  // the refused and failed notices from this flag.
  query_refused_ = !parsed || result == QR_ALL_IGNORED;
  if (result == QR_OK) return true;
  // Each failure gets one warning. A cancel gets none, because the band says "Stopped" instead.
  if (!parsed) ShowWarning(this, QuerySyntaxText(results_.Proxy(), LookupText));
  else if (result == QR_ALL_IGNORED) ShowWarning(this, LookupText("MSG_QUERY_BAD"));
  else if (result != QR_CANCELLED) ShowWarning(this, UInterface->ZoneStatusText(result, zone));
  return false;
}

void TFBrowser::BusyOn() {
  BrowserBusy = true;
  // The stop flag is cleared, so a Stop given before this run does not cancel it.
  BrowserStop = false;
  sbDocs->hide();
  SetStatus(0, LookupText("PRC_QUERY"));
  SetStatus(1, results_.Proxy().ZoneName);
  SetStatus(3, std::string());
  // The page list is told to turn sorting off while busy; BusyOff turns it back on with
  // kPageSortOn.
  SendBrowserMessage(ListControl, WM_BROWSER_PAGE, kPageSortOff, &own_);
  for (QToolButton* b : {tbPrev, tbNext, tbFirst, tbLast}) b->setEnabled(false);
  busy_movie_->start();
  setCursor(Qt::WaitCursor);
  sbDocs->setCursor(Qt::WaitCursor);
  PumpWindowMessages();
}

void TFBrowser::BusyOff() {
  SetStatus(0, LookupText("PRC_NOTHING"));
  SetStatus(1, std::string());
  SetStatus(3, std::string());
  SendBrowserMessage(ListControl, WM_BROWSER_PAGE, kPageSortOn, &own_);
  // Every page button is enabled here; the callers run UpdateNavigation afterwards to set them
  // from own_.
  for (QToolButton* b : {tbPrev, tbNext, tbFirst, tbLast}) b->setEnabled(true);
  busy_movie_->stop();
  busy_movie_->jumpToFrame(0);
  sbDocs->show();
  unsetCursor();
  sbDocs->unsetCursor();
  PumpWindowMessages();
  // Cleared only after the last pump, so a search request handled during that pump still finds the
  // window busy and is refused by RunQuery.
  BrowserBusy = false;
}

void TFBrowser::ShowCountsLine() {
  zone_wait_shown_ = false;
  lbFound->show();
  lbStatistic->show();
}

// Resets the band to an empty query, zone and "0", removes the frames, and sends the page list an
// empty record carrying the per-page settings, so it shows no pages.
void TFBrowser::ClearResults() {
  lbQuery->clear();
  lbZone->clear();
  lbZone->setToolTip(QString());
  ShowCountsLine();
  lbCount->setText("0");
  lbWordsStat->clear();
  RemoveAllFrames();
  // Nothing is on show: no page of the results before can be asked for.
  own_.Count = 0;
  // With a page count of 0, UpdateNavigation disables every page command.
  own_.PageCount = 0;
  own_.Page = 0;
  stBROWSERPARAMS empty;
  const QXOptions* o = Options();
  empty.PerPage = o ? o->DocsOnPage : 10;
  empty.PageLinks = o ? o->PagesInList : 5;
  SendBrowserMessage(ListControl, WM_BROWSER_SEARCH, this, &empty);
  LayoutStatistics();
}

void TFBrowser::RemoveAllFrames() {
  // The column is hidden while frames are removed and shown again once they are gone.
  sbDocs->hide();
  for (TQXDocFrame* f : frames_) {
    // A frame's own handler can be on the stack below a pumped message that
    // rebuilds the page: the frame goes when the event loop runs.
    docs_layout_->removeWidget(f);
    f->hide();
    // Cleared so the new page's frames, named fr0, fr1 and so on, are the only ones with those
    // names while the old ones wait for deletion.
    f->setObjectName(QString());
    f->deleteLater();
  }
  frames_.clear();
  sbDocs->show();
}

// kPageZones refills the zone box and passes the record on to every side-panel receiver and to
// AddFavoriteReceiver. kPageQuery puts the record's query and zone into the search bar, kPageShow
// builds the page's frames, and any other code is ignored.
void TFBrowser::ShowResultPage(const QXBrowserWParam& wparam, stBROWSERPARAMS* record) {
  switch (wparam.Code()) {
    case kPageZones:
      if (!record) return;
      FillZoneCombo(cbZone, record->Zone);
      for (const Panel& p : panels_) SendBrowserMessage(p.receiver, WM_BROWSER_PAGE, wparam, record);
      SendBrowserMessage(AddFavoriteReceiver, WM_BROWSER_PAGE, wparam, record);
      return;
    case kPageQuery:
      if (!record) return;
      cbQuery->setEditText(ToQString(record->Query));
      ComboCaretToEnd(cbQuery);
      SelectComboItem(cbZone, ToQString(record->Zone));
      return;
    case kPageShow:
      break;
    default:
      return;
  }
  // A missing or empty record only clears the frames.
  if (!record || record->Count == 0) {
    RemoveAllFrames();
  } else {
    BusyOn();
    // The results are reordered only for a real sort choice (not the "none" text) that differs
    // from own_. The view then goes back to page 0, and the page list is rebuilt from own_.
    if (SortChoiceSorts(record->SortField, LookupText("SORT_None")) &&
        (record->OrderAZ != own_.OrderAZ || record->SortField != own_.SortField)) {
      record->Page = 0;
      own_.Page = 0;
      own_.OrderAZ = record->OrderAZ;
      own_.SortField = record->SortField;
      if (UInterface) results_.Reorder(BrowserSortOrder(*UInterface, own_.SortField, own_.OrderAZ));
      SendBrowserMessage(ListControl, WM_BROWSER_SEARCH, this, &own_);
    }
    // Example: page 2 with 10 a page and 25 results gives first=20 and end=min(30, 25, 25)=25, so
    // frames 21 to 25 are shown. A negative page or page size counts as 0.
    const int first = std::max(0, record->Page) * std::max(0, record->PerPage);
    const int end = std::min({first + std::max(0, record->PerPage), record->Count, results_.Count()});
    const std::string zone = record->Zone;
    RemoveAllFrames();
    sbDocs->hide();
    int top = 0;
    std::vector<QXResultView> page = results_.ReadPage(first, end - first);
    for (int i = first; i < end; ++i) {
      // Pumping before each frame lets Stop or a close end the page early; the frames made so far
      // stay on show.
      PumpWindowMessages();
      if (BrowserStop) break;
      QXResultView& view = page[static_cast<size_t>(i - first)];
      // A view with Id 0 gets no frame, which leaves a gap in the numbering.
      if (view.Id == 0) continue;
      auto* frame = new TQXDocFrame(sbDocs->widget());
      frame->setObjectName("fr" + QString::number(i));
      frame->NumberLabel()->setText(QString::number(i + 1));
      frame->OnClick = [this] { sbDocs->setFocus(); };
      connect(frame, &TQXDocFrame::StatusText, StatusPanels[3], &QLabel::setText);
      // Inserted before the trailing stretch, after the frames already placed.
      docs_layout_->insertWidget(docs_layout_->count() - 1, frame);
      // top is the summed height of the frames above this one.
      frame->Arrange(top);
      frames_.push_back(frame);
      frame->show();
      // The view is moved into the frame, so that page entry is not used again.
      frame->ShowResult(zone, std::move(view), &results_.Proxy());
      top += frame->height();
    }
    sbDocs->show();
    PumpWindowMessages();
    // own_ takes the page shown, so the page commands follow it.
    own_.PageCount = record->PageCount;
    own_.Page = record->Page;
    BusyOff();
  }
  UpdateNavigation();
  sbSearch->setEnabled(true);
}

// Example: with 3 pages, page 0 enables only Next and Last, and page 2 enables only Prev and
// First. A single page, or none, disables all four.
void TFBrowser::UpdateNavigation() {
  for (QToolButton* b : {tbPrev, tbNext, tbFirst, tbLast}) b->setEnabled(false);
  for (QAction* a : {PrevPage1, NextPage1, FirstPage1, LastPage1}) a->setEnabled(false);
  if (own_.PageCount > 1) {
    const bool back = own_.Page > 0;
    const bool on = own_.Page < own_.PageCount - 1;
    for (QToolButton* b : {tbPrev, tbFirst}) b->setEnabled(back);
    for (QAction* a : {PrevPage1, FirstPage1}) a->setEnabled(back);
    for (QToolButton* b : {tbNext, tbLast}) b->setEnabled(on);
    for (QAction* a : {NextPage1, LastPage1}) a->setEnabled(on);
  }
  // Without options every bar shows, and the View menu's check marks mirror what is visible.
  const bool tools = OptionSet(QXOptions::kBrowserToolBar);
  const bool search = OptionSet(QXOptions::kBrowserSearchBar);
  const bool status = OptionSet(QXOptions::kBrowserStatusBar);
  ToolBar->setVisible(tools);
  Toolbar1->setChecked(tools);
  Panel1->setVisible(search);
  Searchbar1->setChecked(search);
  StatusBar->setVisible(status);
  Statusbar1->setChecked(status);
}

void TFBrowser::SetSidePanel(SidePanel which, QWidget* panel, QXBrowserReceiver* receiver,
                             std::function<std::string()> title) {
  Panel& p = panels_[which];
  p.panel = panel;
  p.receiver = receiver;
  p.title = std::move(title);
  if (panel) {
    // The panel moves into the scroll area's content layout and stays hidden until OpenSidePanel
    // shows it.
    panel->setParent(sbLeft->widget());
    sbLeft->widget()->layout()->addWidget(panel);
    panel->hide();
  }
  // A null panel disables the panel's toggle button, and OpenSidePanel then returns false for that
  // slot.
  SidePanelButton(which)->setEnabled(panel != nullptr);
  UpdateCommandStates();
}

bool TFBrowser::OpenSidePanel(SidePanel which) {
  Panel& p = panels_[which];
  if (!p.panel) return false;
  for (int i = 0; i < kSidePanels; ++i) {
    if (i == which) continue;
    if (panels_[i].panel) panels_[i].panel->hide();
    SendBrowserMessage(panels_[i].receiver, WM_BROWSER_RESET, this, nullptr);
    SidePanelButton(static_cast<SidePanel>(i))->setChecked(false);
  }
  // The width is read before show. Below 20 pixels the host gets 204; otherwise it gets the
  // panel's width plus 4, capped at the panel's maximum. Example: a panel 300 wide with a maximum
  // of 250 gets 250.
  const int width = p.panel->width();
  p.panel->show();
  Splitter->Max = p.panel->maximumWidth();
  Splitter->show();
  sbLeftPanel->setFixedWidth(std::min(width < 20 ? 204 : width + 4, Splitter->Max));
  SidePanelButton(which)->setChecked(true);
  // The panel receives the search bar's current query and zone through own_, not the last
  // search's.
  own_.Query = QueryFromQString(cbQuery->currentText());
  own_.Zone = FromQString(cbZone->currentText());
  SendBrowserMessage(p.receiver, WM_BROWSER_SEARCH, this, &own_);
  lbLeftTitle->setText("   " + ToQString(p.title ? p.title() : std::string()));
  return true;
}

void TFBrowser::CloseSidePanel() {
  for (const Panel& p : panels_)
    if (p.panel) p.panel->hide();
  // Pumps only when the window is visible, so the hiding is drawn before the resize; during
  // construction it does not pump.
  if (isVisible()) PumpWindowMessages();
  // The host is 2 pixels wide while closed. The panels' receivers are not reset here;
  // OpenSidePanel resets the other receivers when a panel opens.
  sbLeftPanel->setFixedWidth(2);
  Splitter->hide();
  for (QToolButton* b : {tbAdvSearch, tbFavorites, tbTempPanel}) b->setChecked(false);
}

/*
 * Builds and runs a fixed-size options dialog in which a page tree on the left and a four-page tab
 * widget on the right stay in step, with every control placed by name from the kPlaces table. The
 * constructor runs in a set order: frame, pages, texts, lists, fonts, then the data-source
 * manager, and the signal connections last. On each non-spontaneous show, values go from the
 * options store into the edit buffer edit_ and then into the controls through ShowValues. Apply
 * reads them back through TakeValues and hands them to edit_.Apply. The filling_ flag keeps
 * changes made by code from enabling Apply, and switching_ keeps the tree and the tabs from
 * re-triggering each other. Font edits live in edit_.Fonts, are shown in a sample result, and
 * Cancel reloads them.
 */
#include "shell/Options.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "core/Qxapp.h"
#include "dsui/DSProperties.h"
#include "dsui/Qxdsmanager.h"
#include "shell/Qxhooks.h"
#include "shell/Qxuinterface.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxfolderdlg.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxpump.h"
#include "winbase/Qxtranslate.h"

// Starts null; no code in this file assigns it.
TFOptions* FOptions = nullptr;

namespace {

// Where the dialog's parts sit: left, top, width and height in their parent,
// as designed (pages: the tab widget's page area; the sample result: the
// white box inside sbTest).
constexpr QXPlace kPlaces[] = {
    // The frame: page tree, pages, buttons.
    {"tvOptions", 6, 6, 166, 338},
    {"pcOptions", 178, 6, 353, 338},
    {"btLoadDefault", 176, 352, 75, 25},
    {"btOk", 296, 352, 75, 25},
    {"btCancel", 376, 352, 75, 25},
    {"bbApply", 456, 352, 75, 25},
    // General: each switch a box and a label of its own.
    {"gbGeneral", 4, 2, 337, 148},
    {"cbRunAtStartup", 8, 21, 18, 18},
    {"lbRunAtStartup", 28, 20, 136, 40},
    {"cbOpenManager", 8, 63, 18, 18},
    {"lbOpenManager", 28, 62, 136, 40},
    {"cbMinimizeToTray", 8, 105, 18, 18},
    {"lbMinimizeToTray", 28, 104, 136, 40},
    {"cbAlwaysOnTop", 172, 21, 18, 18},
    {"lbAlwaysOnTop", 192, 20, 136, 40},
    {"cbStartMinimized", 172, 63, 18, 18},
    {"lbStartMinimized", 192, 62, 136, 40},
    {"rgFastSearchKey", 4, 154, 337, 48},
    {"rgFastSearchKey_CtrlInsIns", 8, 20, 106, 22},
    {"rgFastSearchKey_CtrlCC", 118, 20, 106, 22},
    {"rgFastSearchKey_Disabled", 228, 20, 106, 22},
    {"gbHistory", 4, 206, 166, 100},
    {"lbHistoryLength", 8, 20, 150, 40},
    {"edHistoryLength", 8, 66, 64, 24},
    {"gbLocale", 175, 206, 166, 100},
    {"lbCurLocale", 8, 20, 150, 40},
    {"cbLanguage", 8, 66, 150, 24},
    // Index Engine.
    {"gbServer", 4, 2, 337, 52},
    {"lbServerName", 8, 22, 150, 20},
    {"lbServer", 160, 22, 170, 20},
    {"gbDB", 4, 58, 337, 84},
    {"lbDBPath", 8, 20, 320, 20},
    {"edDBPath", 8, 46, 290, 24},
    {"btDBPath", 302, 46, 26, 24},
    {"gbCPUUsage", 4, 146, 337, 76},
    {"cbBalanceWorkload", 8, 20, 320, 22},
    {"cbUpdateWhenIdle", 8, 46, 320, 22},
    {"gbSearchOptions", 4, 226, 337, 76},
    {"cbQueryAutoExpand", 8, 20, 320, 22},
    {"cbQueryDefaultOperOR", 8, 46, 320, 22},
    // Results Browser.
    {"GroupBox1", 4, 2, 337, 126},
    {"lbDocsOnPage", 8, 18, 140, 22},
    {"edDocsOnPage", 148, 18, 48, 22},
    {"lbPagesInList", 8, 44, 140, 22},
    {"edPagesInList", 148, 44, 48, 22},
    {"lbTextStrings", 8, 70, 140, 22},
    {"edTextStrings", 148, 70, 48, 22},
    {"lbSortBy", 206, 14, 124, 18},
    {"cbSort", 206, 32, 124, 22},
    {"rbAZ", 8, 98, 222, 20},
    {"rbZA", 236, 98, 94, 20},
    {"gbFont", 4, 130, 337, 176},
    {"lbItemName", 8, 16, 156, 16},
    {"cbFonts", 8, 32, 158, 22},
    {"lbFontName", 172, 16, 100, 16},
    {"edFontName", 172, 32, 100, 22},
    {"lbFontSize", 278, 16, 54, 16},
    {"edFontSize", 278, 32, 50, 22},
    {"lbt", 8, 60, 64, 22},
    {"edTest", 74, 59, 164, 24},
    {"lbTest", 74, 59, 164, 24},
    {"bbChange", 244, 58, 84, 25},
    {"sbTest", 8, 88, 320, 82},
    {"lbHeader", 6, 2, 304, 20},
    {"lbFile", 6, 22, 44, 16},
    {"lbCommon", 50, 22, 180, 16},
    {"lbDate", 234, 22, 76, 16},
    {"reTest", 2, 38, 312, 40},
    {"lbSelectedText", 6, 84, 100, 16},
    // Plug-Ins.
    {"DSListView", 4, 4, 337, 268},
    {"bbProperties", 256, 278, 85, 25},
    {"bbPlug", 4, 278, 75, 25},
    {"bbUnplug", 84, 278, 75, 25},
};

// A new part of the dialog at its place.
template <typename T>
T* Part(QWidget* parent, const char* name) {
  // The name is the key of the part's row in kPlaces, so a part and its row must be renamed
  // together.
  return MakePart<T>(parent, name, kPlaces);
}

// A label whose text wraps, from its top left corner.
QLabel* WrappedLabel(QWidget* parent, const char* name) {
  // Top alignment makes a wrapped caption start level with its check box: for example
  // lbRunAtStartup sits at y 20 in a 40-high box, and cbRunAtStartup sits at y 21.
  auto* l = Part<QLabel>(parent, name);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

// The range is set before any value is shown, so QSpinBox clamps later setValue calls into it; for
// example, a value of 0 on a 1 to 100 box shows as 1.
QSpinBox* Spin(QWidget* parent, const char* name, int low, int high) {
  auto* s = Part<QSpinBox>(parent, name);
  s->setRange(low, high);
  return s;
}

// A part's caption: a label's or a button's text, a group's title, an
// edit's text.
void SetPartText(QWidget* part, const QString& text) {
  // Check boxes and radio buttons are QAbstractButtons and take the second branch. A part of any
  // other type, such as a combo box or a text edit, is left unchanged without notice.
  if (auto* l = qobject_cast<QLabel*>(part)) l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(part)) b->setText(text);
  else if (auto* g = qobject_cast<QGroupBox*>(part)) g->setTitle(text);
  else if (auto* e = qobject_cast<QLineEdit*>(part)) e->setText(text);
}

// A function-local static shared by every dialog. bbChangeClick calls it only when it tests true,
// and falls back to QtFontChooser otherwise.
TFOptions::FontChooser& Chooser() {
  static TFOptions::FontChooser chooser;
  return chooser;
}

// A font of the registry at 9 points when it names no size.
QFont FontOf(const FontSpec& font) {
  QFont base;
  base.setPointSize(9);
  return FontFromSpec(font, base);
}

// A widget shows a sample: its font and its text colour.
void SetSample(QWidget* w, const FontSpec& font) {
  // Both palette roles are set so the same call serves labels (WindowText) and line or text edits
  // (Text).
  w->setFont(FontOf(font));
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, FontSpecColour(font));
  p.setColor(QPalette::Text, FontSpecColour(font));
  w->setPalette(p);
}

// Qt's font dialog. It has no size limits, so a size outside 6 to 16 is
// brought into that range; colour and character set stay as they were.
bool QtFontChooser(QWidget* owner, FontSpec& font) {
  QFontDialog dlg(FontOf(font), owner);
  dlg.setObjectName("FontDialog");
  // Forces Qt's own widget dialog instead of the platform one, so the dialog named "FontDialog" is
  // a real child of owner while it runs.
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  if (dlg.exec() != QDialog::Accepted) return false;
  const QFont chosen = dlg.selectedFont();
  font.Name = FromQString(chosen.family());
  // pointSize() is -1 for a font sized in pixels, and in that case the old size is kept.
  font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
  // The style is rebuilt from these four flags alone, so any other bit of the old Style value is
  // dropped.
  font.Style = (chosen.bold() ? FontSpec::kBold : 0) | (chosen.italic() ? FontSpec::kItalic : 0) |
               (chosen.underline() ? FontSpec::kUnderline : 0) | (chosen.strikeOut() ? FontSpec::kStrikeOut : 0);
  return true;
}

// The tree's pictures (our own drawing): switches, an index drum, a result
// page, a plug.
QIcon NodePicture(int page) {
  // 16 by 16 to match the icon size set on tvOptions. Pages 0 to 2 get their own drawing; any
  // other number, negative ones included, gets the plug.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (page) {
    case 0:
      p.setPen(QPen(QColor(60, 80, 120), 1.5));
      for (int y : {4, 8, 12}) p.drawLine(QPointF(2, y), QPointF(14, y));
      p.setBrush(QColor(230, 160, 40));
      p.setPen(QPen(QColor(120, 70, 10), 1));
      p.drawEllipse(QPointF(5, 4), 2, 2);
      p.drawEllipse(QPointF(11, 8), 2, 2);
      p.drawEllipse(QPointF(7, 12), 2, 2);
      break;
    case 1:
      p.setPen(QPen(QColor(40, 70, 120), 1));
      p.setBrush(QColor(120, 160, 220));
      p.drawRect(QRectF(3, 4, 10, 9));
      p.setBrush(QColor(180, 210, 250));
      p.drawEllipse(QRectF(3, 1.5, 10, 5));
      // Qt angles are in sixteenths of a degree: a start of 180*16 and a span of 180*16 draw the
      // lower half of the ellipse, giving the drum its ring lines at 6.5 and 10.5.
      p.drawArc(QRectF(3, 6.5, 10, 5), 180 * 16, 180 * 16);
      p.drawArc(QRectF(3, 10.5, 10, 5), 180 * 16, 180 * 16);
      break;
    case 2:
      p.setPen(QPen(QColor(110, 120, 140), 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.setPen(QPen(QColor(40, 80, 200), 1.5));
      p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 4.5));
      p.setPen(QPen(QColor(150, 155, 170), 1));
      for (int y : {7, 9, 11}) p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
      p.setPen(QPen(QColor(210, 40, 40), 1.5));
      // A short red stroke laid over the second grey line.
      p.drawLine(QPointF(4.5, 9.5), QPointF(7.5, 9.5));
      break;
    default: {
      p.setPen(QPen(QColor(40, 90, 40), 1));
      p.setBrush(QColor(110, 180, 90));
      QPainterPath plug;
      plug.addRoundedRect(QRectF(3, 5, 10, 8), 2, 2);
      p.drawPath(plug);
      p.setBrush(QColor(200, 200, 200));
      p.setPen(QPen(QColor(90, 90, 90), 1));
      p.drawRect(QRectF(5, 1, 2, 4));
      p.drawRect(QRectF(9, 1, 2, 4));
      p.drawLine(QPointF(8, 13), QPointF(8, 15.5));
      break;
    }
  }
  return QIcon(pm);
}

// A spin edit whose number is changed only by its arrows and keys.
class TArrowSpinEdit : public QSpinBox {
 public:
  // The read-only line edit blocks typing, while the arrows and the Up and Down keys still step
  // the value within its range.
  explicit TArrowSpinEdit(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

}  // namespace

// The chooser is moved into the shared static, so it takes effect for every dialog, including one
// that is already open.
void TFOptions::SetFontChooser(FontChooser chooser) { Chooser() = std::move(chooser); }

TFOptions::TFOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("FOptions");
  // Matches kPlaces: the last button ends at 456 + 75 = 531, and with a 6-pixel margin that gives
  // 537; the buttons' bottom is 352 + 25 = 377, and 4 more gives 381.
  setFixedSize(537, 381);
  setModal(true);
  setProperty("helpContext", 4035);
  ApplyFontCharset(this);
  // Parts are made in the order of the keyboard's focus chain.
  BuildFrame();
  BuildGeneralPage();
  BuildEnginePage();
  BuildBrowserPage();
  BuildPluginsPage();
  SetTexts();
  // FillLists reads pcOptions->widget(i), which exists only after SetTexts has added the tabs.
  FillLists();
  // Selecting the first page and node here, before ConnectHandlers, runs no handler.
  pcOptions->setCurrentIndex(0);
  tvOptions->setCurrentItem(tvOptions->topLevelItem(0));
  // Comes after SetTexts and FillLists because it highlights reTest's text set by SetTexts and
  // reads cbFonts' current index.
  LoadFonts();
  bbPlug->hide();
  bbUnplug->hide();
  manager_ = std::make_unique<QXDSManager>(std::string(), DSListView);
  // The Plugins page's show events reach eventFilter, which calls PluginsShow each time the page
  // appears.
  Plugins->installEventFilter(this);
  // Connecting last keeps the selections made above from calling handlers or enabling Apply.
  ConnectHandlers();
  SetApplyEnabled(false);
}

void TFOptions::BuildFrame() {
  tvOptions = Part<QTreeWidget>(this, "tvOptions");
  tvOptions->setHeaderHidden(true);
  tvOptions->setRootIsDecorated(false);
  tvOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvOptions->setIconSize(QSize(16, 16));

  pcOptions = Part<QTabWidget>(this, "pcOptions");
  pcOptions->tabBar()->setObjectName("pcOptionsTabs");
  pcOptions->tabBar()->setMouseTracking(true);  // hot-track tabs
  // The pages start without a parent. addTab in SetTexts reparents them into the tab widget.
  General = Part<QWidget>(nullptr, "General");
  Engine = Part<QWidget>(nullptr, "Engine");
  Browser = Part<QWidget>(nullptr, "Browser");
  Plugins = Part<QWidget>(nullptr, "Plugins");

  btLoadDefault = Part<QPushButton>(this, "btLoadDefault");
  btOk = Part<QPushButton>(this, "btOk");
  // Enter presses Ok, which applies only when Apply is enabled.
  btOk->setDefault(true);
  btCancel = Part<QPushButton>(this, "btCancel");
  bbApply = Part<QPushButton>(this, "bbApply");
}

void TFOptions::BuildGeneralPage() {
  gbGeneral = Part<QGroupBox>(General, "gbGeneral");
  // Each switch is a box and a word-wrapped label of its own.
  const struct {
    QCheckBox** box;
    QLabel** label;
    const char* box_name;
    const char* label_name;
  } switches[] = {
      {&cbRunAtStartup, &lbRunAtStartup, "cbRunAtStartup", "lbRunAtStartup"},
      {&cbOpenManager, &lbOpenManager, "cbOpenManager", "lbOpenManager"},
      {&cbMinimizeToTray, &lbMinimizeToTray, "cbMinimizeToTray", "lbMinimizeToTray"},
      {&cbAlwaysOnTop, &lbAlwaysOnTop, "cbAlwaysOnTop", "lbAlwaysOnTop"},
      {&cbStartMinimized, &lbStartMinimized, "cbStartMinimized", "lbStartMinimized"},
  };
  for (const auto& s : switches) {
    *s.box = Part<QCheckBox>(gbGeneral, s.box_name);
    *s.label = WrappedLabel(gbGeneral, s.label_name);
    (*s.label)->setBuddy(*s.box);
    (*s.label)->installEventFilter(this);
  }
  rgFastSearchKey = Part<QGroupBox>(General, "rgFastSearchKey");
  // Owned by the dialog. Button ids 0 to 2 follow rbHotKey and kHotKeys, and rgFastSearchKeyClick
  // receives the id.
  hot_keys_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    // The built name must match a kPlaces row such as "rgFastSearchKey_CtrlCC", so kHotKeys and
    // the table must agree.
    const std::string name = "rgFastSearchKey_" + std::string(QXOptionsEdit::kHotKeys[i]);
    rbHotKey[i] = Part<QRadioButton>(rgFastSearchKey, name.c_str());
    hot_keys_->addButton(rbHotKey[i], i);
  }
  gbHistory = Part<QGroupBox>(General, "gbHistory");
  lbHistoryLength = WrappedLabel(gbHistory, "lbHistoryLength");
  edHistoryLength = Part<TArrowSpinEdit>(gbHistory, "edHistoryLength");
  edHistoryLength->setRange(1, 100);
  lbHistoryLength->setBuddy(edHistoryLength);
  gbLocale = Part<QGroupBox>(General, "gbLocale");
  lbCurLocale = WrappedLabel(gbLocale, "lbCurLocale");
  cbLanguage = Part<QComboBox>(gbLocale, "cbLanguage");
  lbCurLocale->setBuddy(cbLanguage);
}

void TFOptions::BuildEnginePage() {
  gbServer = Part<QGroupBox>(Engine, "gbServer");
  lbServerName = Part<QLabel>(gbServer, "lbServerName");
  lbServer = Part<QLabel>(gbServer, "lbServer");
  QFont bold = lbServer->font();
  bold.setBold(true);
  lbServer->setFont(bold);
  gbDB = Part<QGroupBox>(Engine, "gbDB");
  lbDBPath = Part<QLabel>(gbDB, "lbDBPath");
  edDBPath = Part<QLineEdit>(gbDB, "edDBPath");
  lbDBPath->setBuddy(edDBPath);
  btDBPath = Part<QToolButton>(gbDB, "btDBPath");
  btDBPath->setText("...");
  btDBPath->setProperty(kTagProperty, -1);
  gbCPUUsage = Part<QGroupBox>(Engine, "gbCPUUsage");
  cbBalanceWorkload = Part<QCheckBox>(gbCPUUsage, "cbBalanceWorkload");
  cbUpdateWhenIdle = Part<QCheckBox>(gbCPUUsage, "cbUpdateWhenIdle");
  gbSearchOptions = Part<QGroupBox>(Engine, "gbSearchOptions");
  cbQueryAutoExpand = Part<QCheckBox>(gbSearchOptions, "cbQueryAutoExpand");
  cbQueryDefaultOperOR = Part<QCheckBox>(gbSearchOptions, "cbQueryDefaultOperOR");
}

void TFOptions::BuildBrowserPage() {
  GroupBox1 = Part<QGroupBox>(Browser, "GroupBox1");
  lbDocsOnPage = Part<QLabel>(GroupBox1, "lbDocsOnPage");
  // Ranges: documents per page 1 to 100, pages in the list 2 to 20, text strings 2 to 10.
  edDocsOnPage = Spin(GroupBox1, "edDocsOnPage", 1, 100);
  lbPagesInList = Part<QLabel>(GroupBox1, "lbPagesInList");
  edPagesInList = Spin(GroupBox1, "edPagesInList", 2, 20);
  lbTextStrings = Part<QLabel>(GroupBox1, "lbTextStrings");
  edTextStrings = Spin(GroupBox1, "edTextStrings", 2, 10);
  lbSortBy = Part<QLabel>(GroupBox1, "lbSortBy");
  cbSort = Part<QComboBox>(GroupBox1, "cbSort");
  rbAZ = Part<QRadioButton>(GroupBox1, "rbAZ");
  rbZA = Part<QRadioButton>(GroupBox1, "rbZA");
  lbDocsOnPage->setBuddy(edDocsOnPage);
  lbPagesInList->setBuddy(edPagesInList);
  lbTextStrings->setBuddy(edTextStrings);
  lbSortBy->setBuddy(cbSort);

  gbFont = Part<QGroupBox>(Browser, "gbFont");
  lbItemName = Part<QLabel>(gbFont, "lbItemName");
  cbFonts = Part<QComboBox>(gbFont, "cbFonts");
  lbFontName = Part<QLabel>(gbFont, "lbFontName");
  edFontName = Part<QLineEdit>(gbFont, "edFontName");
  lbFontSize = Part<QLabel>(gbFont, "lbFontSize");
  edFontSize = Part<QLineEdit>(gbFont, "edFontSize");
  // Name and size are shown only. ShowSampleFont writes them, and only bbChange changes the font.
  for (QLineEdit* e : {edFontName, edFontSize}) {
    e->setReadOnly(true);
    e->setEnabled(false);
    e->setProperty(kTagProperty, -1);
  }
  lbItemName->setBuddy(cbFonts);
  lbFontName->setBuddy(edFontName);
  lbFontSize->setBuddy(edFontSize);
  lbt = Part<QLabel>(gbFont, "lbt");
  edTest = Part<QLineEdit>(gbFont, "edTest");
  lbt->setBuddy(edTest);
  lbTest = Part<QLabel>(gbFont, "lbTest");
  // edTest and lbTest share one place in kPlaces; cbFontsChange shows edTest for item 0 and lbTest
  // for every other item.
  lbTest->hide();
  bbChange = Part<QPushButton>(gbFont, "bbChange");
  sbTest = Part<QScrollArea>(gbFont, "sbTest");
  sbTest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuildSampleResult();
}

// A mock result on white, built inside sbTest: header, file label, name, date, text and a hidden
// selected-text label.
void TFOptions::BuildSampleResult() {
  auto* mock = new QWidget();
  mock->setObjectName("sbTestContents");
  mock->setAutoFillBackground(true);
  QPalette white = mock->palette();
  white.setColor(QPalette::Window, Qt::white);
  mock->setPalette(white);
  // 4 pixels smaller than sbTest's 320 by 82 in each direction, so with the horizontal bar off it
  // fits without scrolling.
  mock->resize(316, 78);
  lbHeader = Part<QLabel>(mock, "lbHeader");
  lbHeader->setCursor(Qt::PointingHandCursor);
  lbFile = Part<QLabel>(mock, "lbFile");
  lbCommon = Part<QLabel>(mock, "lbCommon");
  lbDate = Part<QLabel>(mock, "lbDate");
  lbDate->setText("1999.01.01");
  lbDate->setProperty(kTagProperty, -1);
  reTest = Part<QTextEdit>(mock, "reTest");
  reTest->setReadOnly(true);
  reTest->setFrameShape(QFrame::NoFrame);
  reTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reTest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The user can neither select nor edit it. ShowSampleFont still formats it through a cursor on
  // its document.
  reTest->setTextInteractionFlags(Qt::NoTextInteraction);
  lbSelectedText = Part<QLabel>(mock, "lbSelectedText");
  lbSelectedText->hide();
  lbSelectedText->setProperty(kTagProperty, -1);
  // Set after its children exist. The scroll area takes ownership of mock.
  sbTest->setWidget(mock);
}

void TFOptions::BuildPluginsPage() {
  DSListView = Part<QTreeView>(Plugins, "DSListView");
  // A right-click shows the list's own actions, which are miInfo and miProperties.
  DSListView->setContextMenuPolicy(Qt::ActionsContextMenu);
  miInfo = new QAction(DSListView);
  miInfo->setObjectName("miInfo");
  miProperties = new QAction(DSListView);
  miProperties->setObjectName("miProperties");
  // The manager binds the list's first two actions: they exist before it.
  DSListView->addAction(miInfo);
  DSListView->addAction(miProperties);
  bbProperties = Part<QPushButton>(Plugins, "bbProperties");
  bbPlug = Part<QPushButton>(Plugins, "bbPlug");
  bbUnplug = Part<QPushButton>(Plugins, "bbUnplug");
}

void TFOptions::SetTexts() {
  auto text = [](const char* key) { return QLookupText(key); };
  setWindowTitle(text("OPT_FCaption"));
  // Tabs are added in the order General, Engine, Browser, Plugins, giving page indexes 0 to 3; the
  // tree nodes in FillLists use the same order.
  pcOptions->addTab(General, text("OPT_TGeneral"));
  pcOptions->addTab(Engine, text("OPT_TEngine"));
  pcOptions->addTab(Browser, text("OPT_TBrowser"));
  pcOptions->addTab(Plugins, text("OPT_TPlugins"));
  // Each switch's caption goes to its label under the check box's key (lbRunAtStartup takes
  // "OPTIONS_cbRunAtStartup"), so the check boxes themselves stay without text.
  const struct {
    QWidget* part;
    const char* key;
  } texts[] = {
      {btLoadDefault, "OPTIONS_BDefaults"},
      {btOk, "OPTIONS_BOk"},
      {btCancel, "OPTIONS_BCancel"},
      {bbApply, "OPTIONS_BApply"},
      {gbGeneral, "OPTIONS_gbGeneral"},
      {lbRunAtStartup, "OPTIONS_cbRunAtStartup"},
      {lbMinimizeToTray, "OPTIONS_cbMinimizeToTray"},
      {lbStartMinimized, "OPTIONS_cbStartMinimized"},
      {lbOpenManager, "OPTIONS_cbOpenManager"},
      {lbAlwaysOnTop, "OPTIONS_cbAlwaysOnTop"},
      {gbFont, "OPTIONS_gbFont"},
      {lbItemName, "OPTIONS_lbItemName"},
      {lbFontName, "OPTIONS_lbFontName"},
      {lbt, "OPTIONS_lbt"},
      {bbChange, "OPTIONS_bbChange"},
      {edTest, "OPTIONS_edTest"},
      {lbTest, "OPTIONS_lbTest"},
      {lbFontSize, "OPTIONS_lbFontSize"},
      {gbHistory, "OPTIONS_gbHistory"},
      {lbHistoryLength, "OPTIONS_lbHistoryLength"},
      {gbLocale, "OPTIONS_gbLocale"},
      {lbCurLocale, "OPTIONS_lbCurLocale"},
      {rgFastSearchKey, "OPTIONS_rgFastSearch_Caption"},
      {rbHotKey[0], "OPTIONS_rgFastSearchKey_CtrlInsIns"},
      {rbHotKey[1], "OPTIONS_rgFastSearchKey_CtrlCC"},
      {rbHotKey[2], "OPTIONS_rgFastSearchKey_Disabled"},
      {gbDB, "OPTIONS_gbDB"},
      {lbDBPath, "OPTIONS_lbDBPath"},
      {gbServer, "OPTIONS_gbServer"},
      {lbServerName, "OPTIONS_lbServerName"},
      {gbCPUUsage, "OPTIONS_gbCPUUsage_Caption"},
      {cbBalanceWorkload, "OPTIONS_cbBalanceWorkload_Caption"},
      {cbUpdateWhenIdle, "OPTIONS_cbUpdateWhenIdle_Caption"},
      {gbSearchOptions, "OPTIONS_gbSearchOptions"},
      {cbQueryAutoExpand, "OPTIONS_cbQueryAutoExpand"},
      {cbQueryDefaultOperOR, "OPTIONS_cbQueryDefaultOperOR"},
      {GroupBox1, "OPTIONS_GroupBox1"},
      {lbDocsOnPage, "OPTIONS_lbDocsOnPage"},
      {lbPagesInList, "OPTIONS_lbPagesInList"},
      {lbTextStrings, "OPTIONS_lbTextStrings"},
      {lbHeader, "OPTIONS_lbHeader"},
      {lbFile, "OPTIONS_lbFile"},
      {lbCommon, "OPTIONS_lbFileName"},
      {lbSortBy, "OPTIONS_lbSortBy"},
      {rbAZ, "OPTIONS_rbAZ"},
      {rbZA, "OPTIONS_rbZA"},
      {bbProperties, "OPTIONS_bbProperties"},
      {bbUnplug, "OPTIONS_bbUnplug"},
      {bbPlug, "OPTIONS_bbPlug"},
  };
  for (const auto& t : texts) SetPartText(t.part, text(t.key));
  // A fixed text, not looked up.
  lbServer->setText("QXDataServer v 4.4");
  reTest->setPlainText(text("OPTIONS_reTest"));
  miInfo->setText(text("OPTIONS_miInfo"));
  miProperties->setText(text("OPTIONS_miProperties"));
  // Where the hot key or the idle time cannot work here, the controls say
  // so.
  rgFastSearchKey->setToolTip(ToQString(QXHookManager::UnavailableHint("KeyHook")));
  cbUpdateWhenIdle->setToolTip(ToQString(QXHookManager::UnavailableHint("IdleHook")));
}

void TFOptions::FillLists() {
  // The tree: node i shows page i; page i knows node i.
  const char* nodes[] = {"OPTIONS_TN_General", "OPTIONS_TN_Engine", "OPTIONS_TN_Browser", "OPTIONS_TN_Plugins"};
  for (int i = 0; i < 4; ++i) {
    auto* node = new QTreeWidgetItem(tvOptions, QStringList(QLookupText(nodes[i])));
    // Node i carries i, and page i gets a "Tag" of i: tvOptionsChange maps node to page, and
    // pcOptionsChange maps page to node.
    node->setData(0, Qt::UserRole, i);
    node->setIcon(0, NodePicture(i));
    pcOptions->widget(i)->setProperty("Tag", i);
  }
  // The font items; item 0 selected.
  for (const QXOptionFontItem& item : kOptionFontItems) cbFonts->addItem(QLookupText(item.TextKey));
  cbFonts->setCurrentIndex(0);
  // The sort entries.
  edit_.SortEntries = QXOptionsEdit::SortItems(UInterface ? UInterface->GetSubjectArea() : nullptr, LookupText);
  for (const std::string& s : edit_.SortEntries) cbSort->addItem(ToQString(s));
  // Runs after the entries are added because the sort box's size hint depends on its longest
  // entry.
  FitSortColumn();
}

// The results group's number boxes follow their labels' texts, and the sort
// column takes the room that leaves, so the sort box shows its longest
// entry where the group has room for it (never narrower than designed).
void TFOptions::FitSortColumn() {
  // Room for "100" and the arrows.
  constexpr int kNarrowSpinWidth = 44;
  // Worked case: if the widest label hint is 100, spin_left = min(148, 8 + 100 + 1) = 109, each
  // label becomes 109 - 1 - 8 = 100 wide, and each spin box moves to 109 at width min(48, 44) =
  // 44. A label wider than 139 leaves the boxes at 148 and its label cut to 139.
  int label = 0;
  for (QLabel* l : {lbDocsOnPage, lbPagesInList, lbTextStrings}) label = std::max(label, l->sizeHint().width());
  const int spin_left = std::min(edDocsOnPage->x(), lbDocsOnPage->x() + label + 1);
  for (QLabel* l : {lbDocsOnPage, lbPagesInList, lbTextStrings}) l->resize(spin_left - 1 - l->x(), l->height());
  for (QSpinBox* e : {edDocsOnPage, edPagesInList, edTextStrings})
    e->setGeometry(spin_left, e->y(), std::min(e->width(), kNarrowSpinWidth), e->height());
  const int right = GroupBox1->width() - 2;
  // Continuing: right = 337 - 2 = 335 and the room is 335 - (109 + 44 + 2) = 180. A hint of 150
  // gives width 150 and left = min(206, 185) = 185; a hint of 100 keeps 124 and 206.
  const int width = std::max(cbSort->width(), std::min(cbSort->sizeHint().width(), right - (spin_left + edDocsOnPage->width() + 2)));
  const int left = std::min(cbSort->x(), right - width);
  cbSort->setGeometry(left, cbSort->y(), width, cbSort->height());
  lbSortBy->setGeometry(left, lbSortBy->y(), width, lbSortBy->height());
}

void TFOptions::ConnectHandlers() {
  // Setup has already chosen the first page, so these handlers run only on later changes.
  connect(tvOptions, &QTreeWidget::currentItemChanged, this, [this] { tvOptionsChange(); });
  connect(pcOptions, &QTabWidget::currentChanged, this, [this] { pcOptionsChange(); });
  connect(bbApply, &QPushButton::clicked, this, [this] { bbApplyClick(); });
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  // reject() is overridden, so Cancel, Esc and closing the window all go through btCancelClick.
  connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btLoadDefault, &QPushButton::clicked, this, [this] { btLoadDefaultClick(); });
  connect(bbChange, &QPushButton::clicked, this, [this] { bbChangeClick(); });
  connect(cbFonts, &QComboBox::currentIndexChanged, this, [this] { cbFontsChange(); });
  connect(bbProperties, &QPushButton::clicked, this, [this] { bbPropertiesClick(); });
  connect(rbAZ, &QRadioButton::clicked, this, [this] { rbAZClick(); });
  // Both buttons share rbAZClick, which sets rbZA from rbAZ.
  connect(rbZA, &QRadioButton::clicked, this, [this] { rbAZClick(); });
  connect(hot_keys_, &QButtonGroup::idClicked, this, [this](int id) { rgFastSearchKeyClick(id); });
  // textChanged fires on setText too; edDBPathChange ignores it under filling_.
  connect(edDBPath, &QLineEdit::textChanged, this, [this] { edDBPathChange(); });
  connect(btDBPath, &QToolButton::clicked, this, [this] { ChooseFolder(); });
  // clear and addItem in ShowValues fire this as well; filling_ guards it.
  connect(cbLanguage, &QComboBox::currentIndexChanged, this, [this] { cbLanguageChange(); });
  connect(cbUpdateWhenIdle, &QCheckBox::toggled, this, [this] { cbUpdateWhenIdleClick(); });
  // Every plain value change uses edHistoryLengthChange as the shared "something changed" handler.
  for (QSpinBox* s : {edHistoryLength, edDocsOnPage, edPagesInList, edTextStrings})
    connect(s, &QSpinBox::valueChanged, this, [this] { edHistoryLengthChange(); });
  connect(cbSort, &QComboBox::currentIndexChanged, this, [this] { edHistoryLengthChange(); });
  for (QCheckBox* c : {cbRunAtStartup, cbOpenManager, cbMinimizeToTray, cbAlwaysOnTop, cbStartMinimized,
                       cbBalanceWorkload, cbQueryAutoExpand, cbQueryDefaultOperOR})
    connect(c, &QCheckBox::toggled, this, [this] { edHistoryLengthChange(); });
}

TFOptions::~TFOptions() = default;

// Null when there is no UInterface. FillFromOptions then shows detached defaults, and bbApplyClick
// does nothing.
QXOptions* TFOptions::Store() const { return UInterface ? UInterface->Options() : nullptr; }

void TFOptions::SetApplyEnabled(bool on) { bbApply->setEnabled(on); }

void TFOptions::GetItemFont(FontSpec& font, const std::string& item) const {
  // An unknown item gives a negative index and leaves font as it was.
  const int i = OptionFontIndex(item);
  if (i >= 0) font = edit_.Fonts[i];
}

void TFOptions::SelectPage(const std::string& title) {
  for (int i = 0; i < tvOptions->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tvOptions->topLevelItem(i);
    // Matches the node's shown, translated text exactly. A title that matches no node does
    // nothing.
    if (FromQString(node->text(0)) != title) continue;
    tvOptions->setCurrentItem(node);
    // Called directly as well because setCurrentItem emits no change when the node is already
    // current.
    tvOptionsChange();
    PumpWindowMessages();
    return;
  }
}

bool TFOptions::HasDataSource(const std::string& name) const {
  // False while manager_ is null.
  return manager_ && manager_->Configuration().Find(name) != nullptr;
}

void TFOptions::showEvent(QShowEvent* e) {
  // Filled before the window paints.
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

void TFOptions::FormShow() {
  edit_.DropDefaults();
  // Brings the edTest and lbTest visibility and the name and size boxes in line with the current
  // font item before the values are filled.
  cbFontsChange();
  FillFromOptions();
  SetApplyEnabled(false);
}

void TFOptions::FillFromOptions() {
  if (QXOptions* store = Store()) {
    edit_.Fill(*store);
  } else {
    // Without a store the dialog still shows values, but Apply has nowhere to write them.
    QXOptions defaults{QXOptions::Detached{}};
    edit_.Fill(defaults);
  }
  ShowValues();
}

void TFOptions::ShowValues() {
  // Held for the whole body so that the toggled, valueChanged and index signals fired by these
  // setters do not enable Apply.
  filling_ = true;
  const QXOptionsEdit& v = edit_;
  rbAZ->setChecked(v.SortAZ);
  rbZA->setChecked(!v.SortAZ);
  // Nothing stays selected unless SortText is non-empty and matches an entry; if entries repeat,
  // the last match wins.
  cbSort->setCurrentIndex(-1);
  for (size_t i = 0; i < v.SortEntries.size(); ++i)
    if (!v.SortText.empty() && v.SortEntries[i] == v.SortText) cbSort->setCurrentIndex(static_cast<int>(i));
  // setValue clamps to the box's range, so a stored 0 shows as 1, and a later TakeValues stores 1.
  edHistoryLength->setValue(v.HistoryLength);
  edDocsOnPage->setValue(v.DocsOnPage);
  edPagesInList->setValue(v.PagesInList);
  edTextStrings->setValue(v.TextStrings);
  edDBPath->setText(PathToQString(v.DBPath));
  cbLanguage->clear();
  for (const std::string& name : v.Languages) cbLanguage->addItem(PathToQString(name));
  // findText gives -1 when the language is not listed; nothing is then selected, and TakeValues
  // stores an empty language.
  cbLanguage->setCurrentIndex(cbLanguage->findText(PathToQString(v.Language), Qt::MatchExactly));
  cbOpenManager->setChecked(v.OpenManager);
  cbRunAtStartup->setChecked(v.RunAtStartup);
  cbAlwaysOnTop->setChecked(v.AlwaysOnTop);
  cbStartMinimized->setChecked(v.StartMinimized);
  cbMinimizeToTray->setChecked(v.MinimizeToTray);
  cbBalanceWorkload->setChecked(v.BalanceWorkload);
  cbUpdateWhenIdle->setChecked(v.UpdateWhenIdle);
  cbQueryAutoExpand->setChecked(v.QueryAutoExpand);
  cbQueryDefaultOperOR->setChecked(v.QueryDefaultOperOR);
  // The button group is exclusive, so checking one hot key unchecks the others.
  rbHotKey[QXOptionsEdit::HotKeyIndex(v.PendingHotKey)]->setChecked(true);
  filling_ = false;
}

// The hot key and fonts are not read here; the click handlers write them into edit_ as they
// happen.
void TFOptions::TakeValues() {
  QXOptionsEdit& v = edit_;
  v.SortAZ = rbAZ->isChecked();
  v.SortText = cbSort->currentIndex() >= 0 ? FromQString(cbSort->currentText()) : std::string();
  v.HistoryLength = edHistoryLength->value();
  v.DocsOnPage = edDocsOnPage->value();
  v.PagesInList = edPagesInList->value();
  v.TextStrings = edTextStrings->value();
  v.DBPath = QStringToPath(edDBPath->text());
  v.Language = cbLanguage->currentIndex() >= 0 ? QStringToPath(cbLanguage->currentText()) : std::string();
  v.OpenManager = cbOpenManager->isChecked();
  v.RunAtStartup = cbRunAtStartup->isChecked();
  v.AlwaysOnTop = cbAlwaysOnTop->isChecked();
  v.StartMinimized = cbStartMinimized->isChecked();
  v.MinimizeToTray = cbMinimizeToTray->isChecked();
  v.BalanceWorkload = cbBalanceWorkload->isChecked();
  v.UpdateWhenIdle = cbUpdateWhenIdle->isChecked();
  v.QueryAutoExpand = cbQueryAutoExpand->isChecked();
  v.QueryDefaultOperOR = cbQueryDefaultOperOR->isChecked();
}

void TFOptions::edHistoryLengthChange() {
  // Enables only; no handler disables Apply except through SetApplyEnabled(false) after a fill or
  // an apply.
  if (!filling_) SetApplyEnabled(true);
}

void TFOptions::cbUpdateWhenIdleClick() { edHistoryLengthChange(); }

void TFOptions::rbAZClick() {
  // Keeps the two direction buttons opposite.
  rbZA->setChecked(!rbAZ->isChecked());
  edHistoryLengthChange();
}

void TFOptions::rgFastSearchKeyClick(int item) {
  // Stored at once in edit_. btCancelClick restores it from the store.
  edit_.PendingHotKey = QXOptionsEdit::HotKeyValue(item);
  edHistoryLengthChange();
}

void TFOptions::edDBPathChange() {
  // Typing back the path in effect does not enable Apply, but it does not disable an Apply that is
  // already enabled.
  if (!filling_ && QStringToPath(edDBPath->text()) != AppDBPath) SetApplyEnabled(true);
}

void TFOptions::cbLanguageChange() {
  const QXOptions* store = Store();
  const std::string language = QStringToPath(cbLanguage->currentText());
  // With no store this never enables Apply.
  if (!filling_ && store && language != store->DefaultLanguage) SetApplyEnabled(true);
}

void TFOptions::ChooseFolder() {
  TFolderDialog dlg;
  dlg.Title = LookupText("OPTIONS_lbDBPath");
  dlg.Directory = QStringToPath(edDBPath->text());
  // On cancel the text is unchanged. On success setText runs edDBPathChange.
  if (dlg.Execute(this)) edDBPath->setText(PathToQString(dlg.Directory));
}

void TFOptions::tvOptionsChange() {
  // tvOptionsChange and pcOptionsChange trigger each other through their signals; the flag stops
  // the second from echoing back.
  if (switching_) return;
  QTreeWidgetItem* node = tvOptions->currentItem();
  if (!node) return;
  switching_ = true;
  // The node's stored index is also the tab index, because of the matching order in SetTexts and
  // FillLists.
  pcOptions->setCurrentIndex(node->data(0, Qt::UserRole).toInt());
  switching_ = false;
  pcOptions->update();
  PumpWindowMessages();
}

void TFOptions::pcOptionsChange() {
  if (switching_) return;
  QWidget* page = pcOptions->currentWidget();
  if (!page) return;
  switching_ = true;
  // Maps back through the "Tag" set in FillLists.
  tvOptions->setCurrentItem(tvOptions->topLevelItem(page->property("Tag").toInt()));
  switching_ = false;
}

void TFOptions::LoadFonts() {
  edit_.LoadFonts();
  ShowSamples();
}

void TFOptions::SaveFonts() { edit_.SaveFonts(); }

void TFOptions::ShowSamples() {
  // Fixed mapping of font index to sample: 0 edTest, 1 lbHeader, 2 lbCommon, 3 reTest, 4
  // lbSelectedText.
  SetSample(edTest, edit_.Fonts[0]);
  SetSample(lbHeader, edit_.Fonts[1]);
  SetSample(lbCommon, edit_.Fonts[2]);
  SetSample(reTest, edit_.Fonts[3]);
  SetSample(lbSelectedText, edit_.Fonts[4]);
  // max(0, ...) covers an index of -1 when the combo has no current item.
  ShowSampleFont(edit_.Fonts[std::max(0, cbFonts->currentIndex())]);
}

void TFOptions::cbFontsChange() {
  const int item = std::max(0, cbFonts->currentIndex());
  edTest->setVisible(item == 0);
  lbTest->setVisible(item != 0);
  ShowSampleFont(edit_.Fonts[item]);
}

// Fills the name and size boxes and lbTest for the given font, then reformats reTest's sample with
// fonts 3 and 4.
void TFOptions::ShowSampleFont(const FontSpec& font) {
  edFontName->setText(ToQString(font.Name));
  edFontSize->setText(QString::number(font.Size));
  SetSample(lbTest, font);
  // The sample text in the text font, its first words in the hit font.
  const FontSpec& text = edit_.Fonts[3];
  const FontSpec& hit = edit_.Fonts[4];
  QTextCharFormat plain;
  plain.setFont(FontOf(text));
  plain.setForeground(FontSpecColour(text));
  QTextCharFormat marked;
  marked.setFont(FontOf(hit));
  marked.setForeground(FontSpecColour(hit));
  QTextCursor cursor(reTest->document());
  cursor.select(QTextCursor::Document);
  // The whole text gets the plain format first, so that a shorter highlight than last time leaves
  // no marked characters behind.
  cursor.setCharFormat(plain);
  // If this returns 5, characters 0 to 4 take the hit font and the rest stay plain.
  const int length = QXOptionsEdit::HighlightLength(FromQString(reTest->toPlainText()));
  cursor.setPosition(0);
  cursor.setPosition(length, QTextCursor::KeepAnchor);
  cursor.setCharFormat(marked);
  cursor.clearSelection();
  // The selection is cleared so the sample shows no selected text.
  reTest->setTextCursor(cursor);
}

void TFOptions::bbChangeClick() {
  // Brings the shown sample in line with the selected item before the chooser opens.
  cbFontsChange();
  const int item = std::max(0, cbFonts->currentIndex());
  // A copy is edited, so a cancelled chooser leaves edit_.Fonts untouched.
  FontSpec font = edit_.Fonts[item];
  const bool chosen = Chooser() ? Chooser()(this, font) : QtFontChooser(this, font);
  if (!chosen) return;
  // Clamped after either chooser, custom or Qt's.
  font.Size = QXOptionsEdit::ClampFontSize(font.Size);
  edit_.Fonts[item] = font;
  ShowSamples();
  ShowSampleFont(font);
  SetApplyEnabled(true);
}

void TFOptions::bbApplyClick() {
  QXOptions* store = Store();
  // With no store, nothing is taken and Apply stays enabled.
  if (!store) return;
  TakeValues();
  // Apply may change edit_.DBPath and returns notices to show.
  const std::vector<QXOptionsEdit::Notice> notices = edit_.Apply(*store, LookupText);
  // A zone folder that could not be made shows the one in effect again.
  filling_ = true;
  edDBPath->setText(PathToQString(edit_.DBPath));
  filling_ = false;
  // Notices are shown in order, each as a warning or as information.
  for (const QXOptionsEdit::Notice& n : notices) {
    if (n.Warning) ShowWarning(this, n.Text);
    else ShowInformation(this, n.Text);
  }
  SetApplyEnabled(false);
}

void TFOptions::btOkClick() {
  // Applies only when something changed. accept() bypasses reject, so fonts are not reloaded.
  if (bbApply->isEnabled()) bbApplyClick();
  accept();
}

void TFOptions::btCancelClick() {
  // Font edits are discarded by reloading them, and the pending hot key goes back to the stored
  // one.
  LoadFonts();
  if (const QXOptions* store = Store()) edit_.PendingHotKey = store->FastSearchHotKey;
  edit_.DropDefaults();
}

void TFOptions::reject() {
  btCancelClick();
  QDialog::reject();
}

void TFOptions::btLoadDefaultClick() {
  // When LoadDefaults reports failure, the controls and Apply are left as they are.
  if (!edit_.LoadDefaults()) return;
  FillFromOptions();
  // Enabled by hand because ShowValues ran under filling_.
  SetApplyEnabled(true);
}

void TFOptions::PluginsShow() {
  // Runs on every show of the Plugins page.
  manager_->SetSource(std::string());
  manager_->SetViewMode(1);
}

void TFOptions::bbPropertiesClick() { manager_->ShowProperties(true); }

bool TFOptions::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Plugins && event->type() == QEvent::Show) {
    PluginsShow();
  } else if (event->type() == QEvent::MouseButtonRelease &&
             (watched == lbOpenManager || watched == lbStartMinimized || watched == lbMinimizeToTray ||
              watched == lbAlwaysOnTop)) {
    SetApplyEnabled(true);
  }
  // Never consumes an event; every event continues to QDialog's filter.
  return QDialog::eventFilter(watched, event);
}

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
#include "search/ui/DSProperties.h"
#include "search/ui/Qxdsmanager.h"
#include "shell/Qxhooks.h"
#include "shell/Qxuinterface.h"
#include "winbase/Qttext.h"
#include "winbase/Qxcontrols.h"
#include "winbase/Qxfolderdlg.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "winbase/Qxtranslate.h"

TFOptions* FOptions = nullptr;

namespace {

template <typename T>
T* Named(QWidget* parent, const char* name) {
  auto* w = new T(parent);
  w->setObjectName(name);
  return w;
}

QLabel* Label(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* l = Named<QLabel>(parent, name);
  l->setGeometry(x, y, w, h);
  return l;
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high) {
  auto* s = Named<QSpinBox>(parent, name);
  s->setRange(low, high);
  return s;
}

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
  dlg.setOption(QFontDialog::DontUseNativeDialog, true);
  if (dlg.exec() != QDialog::Accepted) return false;
  const QFont chosen = dlg.selectedFont();
  font.Name = FromQString(chosen.family());
  font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
  font.Style = (chosen.bold() ? FontSpec::kBold : 0) | (chosen.italic() ? FontSpec::kItalic : 0) |
               (chosen.underline() ? FontSpec::kUnderline : 0) | (chosen.strikeOut() ? FontSpec::kStrikeOut : 0);
  return true;
}

// The tree's pictures (our own drawing): switches, an index drum, a result
// page, a plug.
QIcon NodePicture(int page) {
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
  explicit TArrowSpinEdit(QWidget* parent) : QSpinBox(parent) { lineEdit()->setReadOnly(true); }
};

}  // namespace

void TFOptions::SetFontChooser(FontChooser chooser) { Chooser() = std::move(chooser); }

TFOptions::TFOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("FOptions");
  setFixedSize(537, 381);
  setModal(true);
  setProperty("helpContext", 4035);
  ApplyFontCharset(this);

  tvOptions = Named<QTreeWidget>(this, "tvOptions");
  tvOptions->setGeometry(6, 6, 166, 338);
  tvOptions->setHeaderHidden(true);
  tvOptions->setRootIsDecorated(false);
  tvOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvOptions->setIconSize(QSize(16, 16));

  pcOptions = Named<QTabWidget>(this, "pcOptions");
  pcOptions->setGeometry(178, 6, 353, 338);
  pcOptions->tabBar()->setObjectName("pcOptionsTabs");
  pcOptions->tabBar()->setMouseTracking(true);  // hot-track tabs
  General = Named<QWidget>(nullptr, "General");
  Engine = Named<QWidget>(nullptr, "Engine");
  Browser = Named<QWidget>(nullptr, "Browser");
  Plugins = Named<QWidget>(nullptr, "Plugins");

  btLoadDefault = Named<QPushButton>(this, "btLoadDefault");
  btLoadDefault->setGeometry(176, 352, 75, 25);
  btOk = Named<QPushButton>(this, "btOk");
  btOk->setGeometry(296, 352, 75, 25);
  btOk->setDefault(true);
  btCancel = Named<QPushButton>(this, "btCancel");
  btCancel->setGeometry(376, 352, 75, 25);
  bbApply = Named<QPushButton>(this, "bbApply");
  bbApply->setGeometry(456, 352, 75, 25);

  // General
  gbGeneral = Named<QGroupBox>(General, "gbGeneral");
  gbGeneral->setGeometry(4, 2, 337, 148);
  struct Switch {
    QCheckBox** box;
    QLabel** label;
    const char* box_name;
    const char* label_name;
    int x, y;
  };
  const Switch switches[] = {
      {&cbRunAtStartup, &lbRunAtStartup, "cbRunAtStartup", "lbRunAtStartup", 8, 20},
      {&cbOpenManager, &lbOpenManager, "cbOpenManager", "lbOpenManager", 8, 62},
      {&cbMinimizeToTray, &lbMinimizeToTray, "cbMinimizeToTray", "lbMinimizeToTray", 8, 104},
      {&cbAlwaysOnTop, &lbAlwaysOnTop, "cbAlwaysOnTop", "lbAlwaysOnTop", 172, 20},
      {&cbStartMinimized, &lbStartMinimized, "cbStartMinimized", "lbStartMinimized", 172, 62},
  };
  for (const Switch& s : switches) {
    *s.box = Named<QCheckBox>(gbGeneral, s.box_name);
    (*s.box)->setGeometry(s.x, s.y + 1, 18, 18);
    *s.label = Label(gbGeneral, s.label_name, s.x + 20, s.y, 136, 40);
    (*s.label)->setWordWrap(true);
    (*s.label)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (*s.label)->installEventFilter(this);
  }
  rgFastSearchKey = Named<QGroupBox>(General, "rgFastSearchKey");
  rgFastSearchKey->setGeometry(4, 154, 337, 48);
  auto* hot_keys = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "rgFastSearchKey_" + std::string(QXOptionsEdit::kHotKeys[i]);
    rbHotKey[i] = Named<QRadioButton>(rgFastSearchKey, name.c_str());
    rbHotKey[i]->setGeometry(8 + i * 110, 20, 106, 22);
    hot_keys->addButton(rbHotKey[i], i);
  }
  gbHistory = Named<QGroupBox>(General, "gbHistory");
  gbHistory->setGeometry(4, 206, 166, 100);
  lbHistoryLength = Label(gbHistory, "lbHistoryLength", 8, 20, 150, 40);
  lbHistoryLength->setWordWrap(true);
  lbHistoryLength->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  edHistoryLength = new TArrowSpinEdit(gbHistory);
  edHistoryLength->setObjectName("edHistoryLength");
  edHistoryLength->setRange(1, 100);
  edHistoryLength->setGeometry(8, 66, 64, 24);
  gbLocale = Named<QGroupBox>(General, "gbLocale");
  gbLocale->setGeometry(175, 206, 166, 100);
  lbCurLocale = Label(gbLocale, "lbCurLocale", 8, 20, 150, 40);
  lbCurLocale->setWordWrap(true);
  lbCurLocale->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cbLanguage = Named<QComboBox>(gbLocale, "cbLanguage");
  cbLanguage->setGeometry(8, 66, 150, 24);

  // Index Engine
  gbServer = Named<QGroupBox>(Engine, "gbServer");
  gbServer->setGeometry(4, 2, 337, 52);
  lbServerName = Label(gbServer, "lbServerName", 8, 22, 150, 20);
  lbServer = Label(gbServer, "lbServer", 160, 22, 170, 20);
  QFont bold = lbServer->font();
  bold.setBold(true);
  lbServer->setFont(bold);
  gbDB = Named<QGroupBox>(Engine, "gbDB");
  gbDB->setGeometry(4, 58, 337, 84);
  lbDBPath = Label(gbDB, "lbDBPath", 8, 20, 320, 20);
  edDBPath = Named<QLineEdit>(gbDB, "edDBPath");
  edDBPath->setGeometry(8, 46, 290, 24);
  btDBPath = Named<QToolButton>(gbDB, "btDBPath");
  btDBPath->setGeometry(302, 46, 26, 24);
  btDBPath->setText("...");
  btDBPath->setProperty(kTagProperty, -1);
  gbCPUUsage = Named<QGroupBox>(Engine, "gbCPUUsage");
  gbCPUUsage->setGeometry(4, 146, 337, 76);
  cbBalanceWorkload = Named<QCheckBox>(gbCPUUsage, "cbBalanceWorkload");
  cbBalanceWorkload->setGeometry(8, 20, 320, 22);
  cbUpdateWhenIdle = Named<QCheckBox>(gbCPUUsage, "cbUpdateWhenIdle");
  cbUpdateWhenIdle->setGeometry(8, 46, 320, 22);
  gbSearchOptions = Named<QGroupBox>(Engine, "gbSearchOptions");
  gbSearchOptions->setGeometry(4, 226, 337, 76);
  cbQueryAutoExpand = Named<QCheckBox>(gbSearchOptions, "cbQueryAutoExpand");
  cbQueryAutoExpand->setGeometry(8, 20, 320, 22);
  cbQueryDefaultOperOR = Named<QCheckBox>(gbSearchOptions, "cbQueryDefaultOperOR");
  cbQueryDefaultOperOR->setGeometry(8, 46, 320, 22);

  // Results Browser
  GroupBox1 = Named<QGroupBox>(Browser, "GroupBox1");
  GroupBox1->setGeometry(4, 2, 337, 126);
  lbDocsOnPage = Label(GroupBox1, "lbDocsOnPage", 8, 18, 140, 22);
  edDocsOnPage = Spin(GroupBox1, "edDocsOnPage", 1, 100);
  edDocsOnPage->setGeometry(148, 18, 48, 22);
  lbPagesInList = Label(GroupBox1, "lbPagesInList", 8, 44, 140, 22);
  edPagesInList = Spin(GroupBox1, "edPagesInList", 2, 20);
  edPagesInList->setGeometry(148, 44, 48, 22);
  lbTextStrings = Label(GroupBox1, "lbTextStrings", 8, 70, 140, 22);
  edTextStrings = Spin(GroupBox1, "edTextStrings", 2, 10);
  edTextStrings->setGeometry(148, 70, 48, 22);
  lbSortBy = Label(GroupBox1, "lbSortBy", 206, 14, 124, 18);
  cbSort = Named<QComboBox>(GroupBox1, "cbSort");
  cbSort->setGeometry(206, 32, 124, 22);
  rbAZ = Named<QRadioButton>(GroupBox1, "rbAZ");
  rbAZ->setGeometry(8, 98, 222, 20);
  rbZA = Named<QRadioButton>(GroupBox1, "rbZA");
  rbZA->setGeometry(236, 98, 94, 20);
  gbFont = Named<QGroupBox>(Browser, "gbFont");
  gbFont->setGeometry(4, 130, 337, 176);
  lbItemName = Label(gbFont, "lbItemName", 8, 16, 156, 16);
  cbFonts = Named<QComboBox>(gbFont, "cbFonts");
  cbFonts->setGeometry(8, 32, 158, 22);
  lbFontName = Label(gbFont, "lbFontName", 172, 16, 100, 16);
  edFontName = Named<QLineEdit>(gbFont, "edFontName");
  edFontName->setGeometry(172, 32, 100, 22);
  lbFontSize = Label(gbFont, "lbFontSize", 278, 16, 54, 16);
  edFontSize = Named<QLineEdit>(gbFont, "edFontSize");
  edFontSize->setGeometry(278, 32, 50, 22);
  for (QLineEdit* e : {edFontName, edFontSize}) {
    e->setReadOnly(true);
    e->setEnabled(false);
    e->setProperty(kTagProperty, -1);
  }
  lbt = Label(gbFont, "lbt", 8, 60, 64, 22);
  edTest = Named<QLineEdit>(gbFont, "edTest");
  edTest->setGeometry(74, 59, 164, 24);
  lbTest = Label(gbFont, "lbTest", 74, 59, 164, 24);
  lbTest->hide();
  bbChange = Named<QPushButton>(gbFont, "bbChange");
  bbChange->setGeometry(244, 58, 84, 25);
  sbTest = Named<QScrollArea>(gbFont, "sbTest");
  sbTest->setGeometry(8, 88, 320, 82);
  sbTest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* mock = new QWidget();
  mock->setObjectName("sbTestContents");
  mock->setAutoFillBackground(true);
  QPalette white = mock->palette();
  white.setColor(QPalette::Window, Qt::white);
  mock->setPalette(white);
  mock->resize(316, 78);
  lbHeader = Label(mock, "lbHeader", 6, 2, 304, 20);
  lbHeader->setCursor(Qt::PointingHandCursor);
  lbFile = Label(mock, "lbFile", 6, 22, 44, 16);
  lbCommon = Label(mock, "lbCommon", 50, 22, 180, 16);
  lbDate = Label(mock, "lbDate", 234, 22, 76, 16);
  lbDate->setText("1999.01.01");
  lbDate->setProperty(kTagProperty, -1);
  reTest = Named<QTextEdit>(mock, "reTest");
  reTest->setGeometry(2, 38, 312, 40);
  reTest->setReadOnly(true);
  reTest->setFrameShape(QFrame::NoFrame);
  reTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reTest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reTest->setTextInteractionFlags(Qt::NoTextInteraction);
  lbSelectedText = Label(mock, "lbSelectedText", 6, 84, 100, 16);
  lbSelectedText->hide();
  lbSelectedText->setProperty(kTagProperty, -1);
  sbTest->setWidget(mock);

  // Plug-Ins
  DSListView = Named<QTreeView>(Plugins, "DSListView");
  DSListView->setGeometry(4, 4, 337, 268);
  DSListView->setContextMenuPolicy(Qt::ActionsContextMenu);
  miInfo = new QAction(DSListView);
  miInfo->setObjectName("miInfo");
  miProperties = new QAction(DSListView);
  miProperties->setObjectName("miProperties");
  // The manager binds the list's first two actions: they exist before it.
  DSListView->addAction(miInfo);
  DSListView->addAction(miProperties);
  bbProperties = Named<QPushButton>(Plugins, "bbProperties");
  bbProperties->setGeometry(256, 278, 85, 25);
  bbPlug = Named<QPushButton>(Plugins, "bbPlug");
  bbPlug->setGeometry(4, 278, 75, 25);
  bbUnplug = Named<QPushButton>(Plugins, "bbUnplug");
  bbUnplug->setGeometry(84, 278, 75, 25);

  // FormCreate: the texts.
  auto text = [](const char* key) { return QLookupText(key); };
  setWindowTitle(text("OPT_FCaption"));
  pcOptions->addTab(General, text("OPT_TGeneral"));
  pcOptions->addTab(Engine, text("OPT_TEngine"));
  pcOptions->addTab(Browser, text("OPT_TBrowser"));
  pcOptions->addTab(Plugins, text("OPT_TPlugins"));
  btLoadDefault->setText(text("OPTIONS_BDefaults"));
  btOk->setText(text("OPTIONS_BOk"));
  btCancel->setText(text("OPTIONS_BCancel"));
  bbApply->setText(text("OPTIONS_BApply"));
  gbGeneral->setTitle(text("OPTIONS_gbGeneral"));
  lbRunAtStartup->setText(text("OPTIONS_cbRunAtStartup"));
  lbMinimizeToTray->setText(text("OPTIONS_cbMinimizeToTray"));
  lbStartMinimized->setText(text("OPTIONS_cbStartMinimized"));
  lbOpenManager->setText(text("OPTIONS_cbOpenManager"));
  lbAlwaysOnTop->setText(text("OPTIONS_cbAlwaysOnTop"));
  gbFont->setTitle(text("OPTIONS_gbFont"));
  lbItemName->setText(text("OPTIONS_lbItemName"));
  lbFontName->setText(text("OPTIONS_lbFontName"));
  lbt->setText(text("OPTIONS_lbt"));
  bbChange->setText(text("OPTIONS_bbChange"));
  edTest->setText(text("OPTIONS_edTest"));
  lbTest->setText(text("OPTIONS_lbTest"));
  lbFontSize->setText(text("OPTIONS_lbFontSize"));
  gbHistory->setTitle(text("OPTIONS_gbHistory"));
  lbHistoryLength->setText(text("OPTIONS_lbHistoryLength"));
  gbLocale->setTitle(text("OPTIONS_gbLocale"));
  lbCurLocale->setText(text("OPTIONS_lbCurLocale"));
  rgFastSearchKey->setTitle(text("OPTIONS_rgFastSearch_Caption"));
  rbHotKey[0]->setText(text("OPTIONS_rgFastSearchKey_CtrlInsIns"));
  rbHotKey[1]->setText(text("OPTIONS_rgFastSearchKey_CtrlCC"));
  rbHotKey[2]->setText(text("OPTIONS_rgFastSearchKey_Disabled"));
  gbDB->setTitle(text("OPTIONS_gbDB"));
  lbDBPath->setText(text("OPTIONS_lbDBPath"));
  gbServer->setTitle(text("OPTIONS_gbServer"));
  lbServerName->setText(text("OPTIONS_lbServerName"));
  lbServer->setText("QXDataServer v 4.4");
  gbCPUUsage->setTitle(text("OPTIONS_gbCPUUsage_Caption"));
  cbBalanceWorkload->setText(text("OPTIONS_cbBalanceWorkload_Caption"));
  cbUpdateWhenIdle->setText(text("OPTIONS_cbUpdateWhenIdle_Caption"));
  gbSearchOptions->setTitle(text("OPTIONS_gbSearchOptions"));
  cbQueryAutoExpand->setText(text("OPTIONS_cbQueryAutoExpand"));
  cbQueryDefaultOperOR->setText(text("OPTIONS_cbQueryDefaultOperOR"));
  GroupBox1->setTitle(text("OPTIONS_GroupBox1"));
  lbDocsOnPage->setText(text("OPTIONS_lbDocsOnPage"));
  lbPagesInList->setText(text("OPTIONS_lbPagesInList"));
  lbTextStrings->setText(text("OPTIONS_lbTextStrings"));
  lbHeader->setText(text("OPTIONS_lbHeader"));
  lbFile->setText(text("OPTIONS_lbFile"));
  lbCommon->setText(text("OPTIONS_lbFileName"));
  reTest->setPlainText(text("OPTIONS_reTest"));
  lbSortBy->setText(text("OPTIONS_lbSortBy"));
  rbAZ->setText(text("OPTIONS_rbAZ"));
  rbZA->setText(text("OPTIONS_rbZA"));
  bbProperties->setText(text("OPTIONS_bbProperties"));
  bbUnplug->setText(text("OPTIONS_bbUnplug"));
  bbPlug->setText(text("OPTIONS_bbPlug"));
  miInfo->setText(text("OPTIONS_miInfo"));
  miProperties->setText(text("OPTIONS_miProperties"));
  // Where the hot key or the idle time cannot work here, the controls say
  // so.
  rgFastSearchKey->setToolTip(ToQString(QXHookManager::UnavailableHint("KeyHook")));
  cbUpdateWhenIdle->setToolTip(ToQString(QXHookManager::UnavailableHint("IdleHook")));

  // The tree: node i shows page i; page i knows node i.
  const char* nodes[] = {"OPTIONS_TN_General", "OPTIONS_TN_Engine", "OPTIONS_TN_Browser", "OPTIONS_TN_Plugins"};
  for (int i = 0; i < 4; ++i) {
    auto* node = new QTreeWidgetItem(tvOptions, QStringList(text(nodes[i])));
    node->setData(0, Qt::UserRole, i);
    node->setIcon(0, NodePicture(i));
    pcOptions->widget(i)->setProperty("Tag", i);
  }

  // The font items; item 0 selected.
  for (const QXOptionFontItem& item : kOptionFontItems) cbFonts->addItem(text(item.TextKey));
  cbFonts->setCurrentIndex(0);

  // The sort entries.
  edit_.SortEntries = QXOptionsEdit::SortItems(UInterface ? UInterface->GetSubjectArea() : nullptr, LookupText);
  for (const std::string& s : edit_.SortEntries) cbSort->addItem(ToQString(s));

  pcOptions->setCurrentIndex(0);
  tvOptions->setCurrentItem(tvOptions->topLevelItem(0));
  LoadFonts();
  bbPlug->hide();
  bbUnplug->hide();
  manager_ = std::make_unique<QXDSManager>(std::string(), DSListView);
  Plugins->installEventFilter(this);

  // The handlers.
  connect(tvOptions, &QTreeWidget::currentItemChanged, this, [this] { tvOptionsChange(); });
  connect(pcOptions, &QTabWidget::currentChanged, this, [this] { pcOptionsChange(); });
  connect(bbApply, &QPushButton::clicked, this, [this] { bbApplyClick(); });
  connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btLoadDefault, &QPushButton::clicked, this, [this] { btLoadDefaultClick(); });
  connect(bbChange, &QPushButton::clicked, this, [this] { bbChangeClick(); });
  connect(cbFonts, &QComboBox::currentIndexChanged, this, [this] { cbFontsChange(); });
  connect(bbProperties, &QPushButton::clicked, this, [this] { bbPropertiesClick(); });
  connect(rbAZ, &QRadioButton::clicked, this, [this] { rbAZClick(); });
  connect(rbZA, &QRadioButton::clicked, this, [this] { rbAZClick(); });
  connect(hot_keys, &QButtonGroup::idClicked, this, [this](int id) { rgFastSearchKeyClick(id); });
  connect(edDBPath, &QLineEdit::textChanged, this, [this] { edDBPathChange(); });
  connect(btDBPath, &QToolButton::clicked, this, [this] { ChooseFolder(); });
  connect(cbLanguage, &QComboBox::currentIndexChanged, this, [this] { cbLanguageChange(); });
  connect(cbUpdateWhenIdle, &QCheckBox::toggled, this, [this] { cbUpdateWhenIdleClick(); });
  for (QSpinBox* s : {edHistoryLength, edDocsOnPage, edPagesInList, edTextStrings})
    connect(s, &QSpinBox::valueChanged, this, [this] { edHistoryLengthChange(); });
  connect(cbSort, &QComboBox::currentIndexChanged, this, [this] { edHistoryLengthChange(); });
  for (QCheckBox* c : {cbRunAtStartup, cbOpenManager, cbMinimizeToTray, cbAlwaysOnTop, cbStartMinimized,
                       cbBalanceWorkload, cbQueryAutoExpand, cbQueryDefaultOperOR})
    connect(c, &QCheckBox::toggled, this, [this] { edHistoryLengthChange(); });
  SetApplyEnabled(false);
}

TFOptions::~TFOptions() = default;

QXOptions* TFOptions::Store() const { return UInterface ? UInterface->Options() : nullptr; }

void TFOptions::SetApplyEnabled(bool on) { bbApply->setEnabled(on); }

void TFOptions::GetItemFont(FontSpec& font, const std::string& item) const {
  const int i = OptionFontIndex(item);
  if (i >= 0) font = edit_.Fonts[i];
}

void TFOptions::SelectPage(const std::string& title) {
  for (int i = 0; i < tvOptions->topLevelItemCount(); ++i) {
    QTreeWidgetItem* node = tvOptions->topLevelItem(i);
    if (FromQString(node->text(0)) != title) continue;
    tvOptions->setCurrentItem(node);
    tvOptionsChange();
    QCoreApplication::processEvents();
    return;
  }
}

bool TFOptions::HasDataSource(const std::string& name) const {
  return manager_ && manager_->Configuration().Find(name) != nullptr;
}

void TFOptions::showEvent(QShowEvent* e) {
  // Filled before the window paints.
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

void TFOptions::FormShow() {
  edit_.DropDefaults();
  cbFontsChange();
  FillFromOptions();
  SetApplyEnabled(false);
}

void TFOptions::FillFromOptions() {
  if (QXOptions* store = Store()) {
    edit_.Fill(*store);
  } else {
    QXOptions defaults{QXOptions::Detached{}};
    edit_.Fill(defaults);
  }
  ShowValues();
}

void TFOptions::ShowValues() {
  filling_ = true;
  const QXOptionsEdit& v = edit_;
  rbAZ->setChecked(v.SortAZ);
  rbZA->setChecked(!v.SortAZ);
  cbSort->setCurrentIndex(-1);
  for (size_t i = 0; i < v.SortEntries.size(); ++i)
    if (!v.SortText.empty() && v.SortEntries[i] == v.SortText) cbSort->setCurrentIndex(static_cast<int>(i));
  edHistoryLength->setValue(v.HistoryLength);
  edDocsOnPage->setValue(v.DocsOnPage);
  edPagesInList->setValue(v.PagesInList);
  edTextStrings->setValue(v.TextStrings);
  edDBPath->setText(PathToQString(v.DBPath));
  cbLanguage->clear();
  for (const std::string& name : v.Languages) cbLanguage->addItem(PathToQString(name));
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
  rbHotKey[QXOptionsEdit::HotKeyIndex(v.PendingHotKey)]->setChecked(true);
  filling_ = false;
}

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
  if (!filling_) SetApplyEnabled(true);
}

void TFOptions::cbUpdateWhenIdleClick() { edHistoryLengthChange(); }

void TFOptions::rbAZClick() {
  rbZA->setChecked(!rbAZ->isChecked());
  edHistoryLengthChange();
}

void TFOptions::rgFastSearchKeyClick(int item) {
  edit_.PendingHotKey = QXOptionsEdit::HotKeyValue(item);
  edHistoryLengthChange();
}

void TFOptions::edDBPathChange() {
  if (!filling_ && QStringToPath(edDBPath->text()) != AppDBPath) SetApplyEnabled(true);
}

void TFOptions::cbLanguageChange() {
  const QXOptions* store = Store();
  const std::string language = QStringToPath(cbLanguage->currentText());
  if (!filling_ && store && language != store->DefaultLanguage) SetApplyEnabled(true);
}

void TFOptions::ChooseFolder() {
  TFolderDialog dlg;
  dlg.Title = LookupText("OPTIONS_lbDBPath");
  dlg.Directory = QStringToPath(edDBPath->text());
  if (dlg.Execute(this)) edDBPath->setText(PathToQString(dlg.Directory));
}

void TFOptions::tvOptionsChange() {
  if (switching_) return;
  QTreeWidgetItem* node = tvOptions->currentItem();
  if (!node) return;
  switching_ = true;
  pcOptions->setCurrentIndex(node->data(0, Qt::UserRole).toInt());
  switching_ = false;
  pcOptions->update();
  QCoreApplication::processEvents();
}

void TFOptions::pcOptionsChange() {
  if (switching_) return;
  QWidget* page = pcOptions->currentWidget();
  if (!page) return;
  switching_ = true;
  tvOptions->setCurrentItem(tvOptions->topLevelItem(page->property("Tag").toInt()));
  switching_ = false;
}

void TFOptions::LoadFonts() {
  edit_.LoadFonts();
  ShowSamples();
}

void TFOptions::SaveFonts() { edit_.SaveFonts(); }

void TFOptions::ShowSamples() {
  SetSample(edTest, edit_.Fonts[0]);
  SetSample(lbHeader, edit_.Fonts[1]);
  SetSample(lbCommon, edit_.Fonts[2]);
  SetSample(reTest, edit_.Fonts[3]);
  SetSample(lbSelectedText, edit_.Fonts[4]);
  ShowSampleFont(edit_.Fonts[std::max(0, cbFonts->currentIndex())]);
}

void TFOptions::cbFontsChange() {
  const int item = std::max(0, cbFonts->currentIndex());
  edTest->setVisible(item == 0);
  lbTest->setVisible(item != 0);
  ShowSampleFont(edit_.Fonts[item]);
}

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
  cursor.setCharFormat(plain);
  const int length = QXOptionsEdit::HighlightLength(FromQString(reTest->toPlainText()));
  cursor.setPosition(0);
  cursor.setPosition(length, QTextCursor::KeepAnchor);
  cursor.setCharFormat(marked);
  cursor.clearSelection();
  reTest->setTextCursor(cursor);
}

void TFOptions::bbChangeClick() {
  cbFontsChange();
  const int item = std::max(0, cbFonts->currentIndex());
  FontSpec font = edit_.Fonts[item];
  const bool chosen = Chooser() ? Chooser()(this, font) : QtFontChooser(this, font);
  if (!chosen) return;
  font.Size = QXOptionsEdit::ClampFontSize(font.Size);
  edit_.Fonts[item] = font;
  ShowSamples();
  ShowSampleFont(font);
  SetApplyEnabled(true);
}

void TFOptions::bbApplyClick() {
  QXOptions* store = Store();
  if (!store) return;
  TakeValues();
  const std::vector<QXOptionsEdit::Notice> notices = edit_.Apply(*store, LookupText);
  // A zone folder that could not be made shows the one in effect again.
  filling_ = true;
  edDBPath->setText(PathToQString(edit_.DBPath));
  filling_ = false;
  for (const QXOptionsEdit::Notice& n : notices) {
    if (n.Warning) ShowWarning(this, n.Text);
    else ShowInformation(this, n.Text);
  }
  SetApplyEnabled(false);
}

void TFOptions::btOkClick() {
  if (bbApply->isEnabled()) bbApplyClick();
  accept();
}

void TFOptions::btCancelClick() {
  LoadFonts();
  if (const QXOptions* store = Store()) edit_.PendingHotKey = store->FastSearchHotKey;
  edit_.DropDefaults();
}

void TFOptions::reject() {
  btCancelClick();
  QDialog::reject();
}

void TFOptions::btLoadDefaultClick() {
  if (!edit_.LoadDefaults()) return;
  FillFromOptions();
  SetApplyEnabled(true);
}

void TFOptions::PluginsShow() {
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
  return QDialog::eventFilter(watched, event);
}

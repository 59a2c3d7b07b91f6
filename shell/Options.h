// TFOptions: the options dialog ("FOptions"), modal, made once at start-up
// right after the main window and kept until the program ends. Four pages
// (General, Index Engine, Results Browser, Plug-Ins) chosen from a tree or
// from their tabs. Its values and Apply's steps are QXOptionsEdit's; its font
// samples are also the live fonts of the browser's result frames
// (GetItemFont). The store is the facade's (UInterface->Options()); without a
// facade the dialog shows the built-in defaults and applies nothing.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "shell/Qxoptionsedit.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QXDSManager;

class TFOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TFOptions(QWidget* parent = nullptr);
  ~TFOptions() override;

  // Copies into font the sample of the item "EditFont", "HeaderFont",
  // "TextFont", "CommonFont" or "SelText"; any other name leaves it as it is.
  void GetItemFont(FontSpec& font, const std::string& item) const;
  // Selects the tree node whose text equals title exactly (Windows-1251, as
  // LookupText("OPTIONS_TN_Browser") gives it), shows its page and lets
  // pending events run; nothing happens when no node has that text.
  void SelectPage(const std::string& title);
  // Whether the registered data sources (the Plug-Ins page's manager) hold
  // one named name, e.g. "QXEMail" for the advanced search.
  bool HasDataSource(const std::string& name) const;
  QXDSManager* DSManager() const { return manager_.get(); }
  QXOptionsEdit& Edit() { return edit_; }
  // The hot key being edited.
  const std::string& PendingHotKey() const { return edit_.PendingHotKey; }

  // The font chooser Change opens: true, and font set, when the user chose
  // one. The default is Qt's font dialog; tests put their own.
  using FontChooser = std::function<bool(QWidget* owner, FontSpec& font)>;
  static void SetFontChooser(FontChooser chooser);

  // Event handlers with the design's names.
  void FormShow();
  void FillFromOptions();
  void bbApplyClick();
  void btOkClick();
  void btCancelClick();
  void btLoadDefaultClick();
  void bbChangeClick();
  void cbFontsChange();
  void PluginsShow();
  void bbPropertiesClick();
  void tvOptionsChange();
  void pcOptionsChange();
  void rbAZClick();
  void rgFastSearchKeyClick(int item);
  void edDBPathChange();
  void cbLanguageChange();
  void cbUpdateWhenIdleClick();
  void edHistoryLengthChange();
  // The font fields, lbTest and the highlighted sample text for font.
  void ShowSampleFont(const FontSpec& font);
  // The samples from the registry, or into it.
  void LoadFonts();
  void SaveFonts();

  QTreeWidget* PageTree() const { return tvOptions; }
  QTabWidget* PageTabs() const { return pcOptions; }
  QWidget* BrowserPage() const { return Browser; }
  QWidget* PluginsPage() const { return Plugins; }
  QPushButton* LoadDefaultButton() const { return btLoadDefault; }
  QPushButton* OkButton() const { return btOk; }
  QPushButton* CancelButton() const { return btCancel; }
  QPushButton* ApplyButton() const { return bbApply; }
  QCheckBox* RunAtStartupBox() const { return cbRunAtStartup; }
  QCheckBox* OpenManagerBox() const { return cbOpenManager; }
  QCheckBox* MinimizeToTrayBox() const { return cbMinimizeToTray; }
  QCheckBox* AlwaysOnTopBox() const { return cbAlwaysOnTop; }
  QLabel* RunAtStartupLabel() const { return lbRunAtStartup; }
  QLabel* OpenManagerLabel() const { return lbOpenManager; }
  QLabel* MinimizeToTrayLabel() const { return lbMinimizeToTray; }
  QLabel* AlwaysOnTopLabel() const { return lbAlwaysOnTop; }
  QLabel* StartMinimizedLabel() const { return lbStartMinimized; }
  QSpinBox* HistoryLengthBox() const { return edHistoryLength; }
  QComboBox* LanguageBox() const { return cbLanguage; }
  QLabel* ServerLabel() const { return lbServer; }
  QLineEdit* DBPathBox() const { return edDBPath; }
  QSpinBox* DocsOnPageBox() const { return edDocsOnPage; }
  QSpinBox* PagesInListBox() const { return edPagesInList; }
  QSpinBox* TextStringsBox() const { return edTextStrings; }
  QComboBox* SortBox() const { return cbSort; }
  // The three hot keys of the fast search, in the order of their buttons.
  QRadioButton* HotKeyButton(int i) const { return rbHotKey[i]; }
  QRadioButton* AZButton() const { return rbAZ; }
  QRadioButton* ZAButton() const { return rbZA; }
  QComboBox* FontsBox() const { return cbFonts; }
  QLineEdit* FontSizeBox() const { return edFontSize; }
  QPushButton* ChangeButton() const { return bbChange; }
  // The sample result's header line and its text.
  QLabel* HeaderSample() const { return lbHeader; }
  QTextEdit* TextSample() const { return reTest; }
  QTreeView* SourceList() const { return DSListView; }
  QPushButton* PropertiesButton() const { return bbProperties; }
  QPushButton* PlugButton() const { return bbPlug; }
  QPushButton* UnplugButton() const { return bbUnplug; }

 public slots:
  // Escape and the close box: Cancel.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The builders, in the order the constructor calls them.
  void BuildFrame();
  void BuildGeneralPage();
  void BuildEnginePage();
  void BuildBrowserPage();
  void BuildSampleResult();
  void BuildPluginsPage();
  void SetTexts();
  void FillLists();
  void FitSortColumn();
  void ConnectHandlers();
  QXOptions* Store() const;
  // The controls from edit_, and back.
  void ShowValues();
  void TakeValues();
  void ShowSamples();
  void SetApplyEnabled(bool on);
  void ChooseFolder();
  QXOptionsEdit edit_;
  std::unique_ptr<QXDSManager> manager_;
  QButtonGroup* hot_keys_ = nullptr;
  // While the controls are being filled their change handlers do nothing.
  bool filling_ = false;
  bool switching_ = false;

  QTreeWidget* tvOptions;
  QTabWidget* pcOptions;
  QWidget* General;
  QWidget* Engine;
  QWidget* Browser;
  QWidget* Plugins;
  QPushButton* btLoadDefault;
  QPushButton* btOk;
  QPushButton* btCancel;
  QPushButton* bbApply;

  QGroupBox* gbGeneral;
  QCheckBox* cbRunAtStartup;
  QCheckBox* cbOpenManager;
  QCheckBox* cbMinimizeToTray;
  QCheckBox* cbAlwaysOnTop;
  QCheckBox* cbStartMinimized;
  QLabel* lbRunAtStartup;
  QLabel* lbOpenManager;
  QLabel* lbMinimizeToTray;
  QLabel* lbAlwaysOnTop;
  QLabel* lbStartMinimized;
  QGroupBox* rgFastSearchKey;
  QRadioButton* rbHotKey[3];
  QGroupBox* gbHistory;
  QLabel* lbHistoryLength;
  QSpinBox* edHistoryLength;
  QGroupBox* gbLocale;
  QLabel* lbCurLocale;
  QComboBox* cbLanguage;

  QGroupBox* gbServer;
  QLabel* lbServerName;
  QLabel* lbServer;
  QGroupBox* gbDB;
  QLabel* lbDBPath;
  QLineEdit* edDBPath;
  QToolButton* btDBPath;
  QGroupBox* gbCPUUsage;
  QCheckBox* cbBalanceWorkload;
  QCheckBox* cbUpdateWhenIdle;
  QGroupBox* gbSearchOptions;
  QCheckBox* cbQueryAutoExpand;
  QCheckBox* cbQueryDefaultOperOR;

  QGroupBox* GroupBox1;
  QLabel* lbDocsOnPage;
  QSpinBox* edDocsOnPage;
  QLabel* lbPagesInList;
  QSpinBox* edPagesInList;
  QLabel* lbTextStrings;
  QSpinBox* edTextStrings;
  QLabel* lbSortBy;
  QComboBox* cbSort;
  QRadioButton* rbAZ;
  QRadioButton* rbZA;
  QGroupBox* gbFont;
  QLabel* lbItemName;
  QComboBox* cbFonts;
  QLabel* lbFontName;
  QLineEdit* edFontName;
  QLabel* lbFontSize;
  QLineEdit* edFontSize;
  QPushButton* bbChange;
  QLabel* lbt;
  QLineEdit* edTest;
  QLabel* lbTest;
  QScrollArea* sbTest;
  QLabel* lbHeader;
  QLabel* lbFile;
  QLabel* lbCommon;
  QLabel* lbDate;
  QTextEdit* reTest;
  QLabel* lbSelectedText;

  QTreeView* DSListView;
  QAction* miInfo;
  QAction* miProperties;
  QPushButton* bbProperties;
  QPushButton* bbPlug;
  QPushButton* bbUnplug;
};

// The options dialog while it exists.
extern TFOptions* FOptions;

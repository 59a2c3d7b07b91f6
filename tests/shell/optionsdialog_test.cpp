// The options dialog over a private settings world: what each change and
// button leaves in the user's registry, the boxes it shows and the files it
// makes; the defaults copy that Cancel drops; the languages, sort entries,
// highlighted sample and font sizes; tree and tabs; the plug-in page.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "dsui/DSProperties.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "shell/Options.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

namespace fs = std::filesystem;
using Box = fwtest::RecordingMessages::Box;

// One private world: settings, program folder, the facade with its store,
// the message boxes and the font chooser recorded, and the dialog.
class World {
 public:
  // Resets program values and language, points the language at the English file and makes a fresh
  // "zones" folder the database path before the facade is built, so the facade and its store start
  // from this world. The installed font chooser stands in for a font dialog: it counts every call
  // and hands back chosen.
  World() {
    InitProgramValues();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor("English");
    AppDBPath = env.MakeDir("zones");
    facade = std::make_unique<QXUInterface>(nullptr, 1);
    UInterface = facade.get();
    TFOptions::SetFontChooser([this](QWidget*, FontSpec& font) {
      ++chooser_calls;
      // With no font set by the row, the stub reports a cancelled chooser, so the dialog must keep
      // the font it had.
      if (!chosen) return false;
      // What a font dialog gives: name, size and style.
      font.Name = chosen->Name;
      font.Size = chosen->Size;
      font.Style = chosen->Style;
      return true;
    });
  }
  // The dialog goes first, while the facade and its store still exist. Then the facade ends, and
  // the chooser hook and the language are cleared, so the next World starts from nothing left
  // over.
  ~World() {
    dialog.reset();
    EndFacade();
    TFOptions::SetFontChooser(nullptr);
    ResetLanguage();
    AppDBPath.clear();
  }
  // Valid only while facade is set, so not after EndFacade.
  QXOptions& Store() { return *facade->Options(); }
  // The dialog made once and shown (filled from the store).
  TFOptions& Dialog() {
    // Made once per World. Each later call shows the same dialog again, and the tests hide and
    // show it to make it refill from the store.
    if (!dialog) dialog = std::make_unique<TFOptions>();
    dialog->show();
    return *dialog;
  }
  void EndFacade() {
    // The global pointer is cleared only when it still points at this facade, so a pointer set
    // elsewhere is left alone.
    if (UInterface == facade.get()) UInterface = nullptr;
    facade.reset();
  }
  // The file behind the current-user registry root. UserBytes reads it whole so a test can check
  // that nothing at all was written.
  static std::string UserFile() { return plat::reg::RootFile(plat::reg::Root::CurrentUser); }
  static std::string UserBytes() { return fwtest::TestEnv::ReadFile(UserFile()); }

  fwtest::TestEnv env;
  fwtest::RecordingMessages boxes;
  std::unique_ptr<QXUInterface> facade;
  std::unique_ptr<TFOptions> dialog;
  // The font the chooser stub returns. Empty means the stub reports a cancel.
  std::optional<FontSpec> chosen;
  int chooser_calls = 0;
  // A snapshot of the user file, taken in the middle of a row and compared after Cancel.
  std::string saved_bytes;
};

// Read the user's (HKCU) values under the common and browser keys that the store writes to.
std::string Common(const char* name) { return RegReadString(kHKCU, QXOptions::CommonKey(), name); }
std::string Browser(const char* name) { return RegReadString(kHKCU, QXOptions::BrowserKey(), name); }
int CommonInt(const char* name) { return RegReadInt(kHKCU, QXOptions::CommonKey(), name); }
int BrowserInt(const char* name) { return RegReadInt(kHKCU, QXOptions::BrowserKey(), name); }

// Reads the three values a font is stored as under the browser key. For prefix "HeaderFont" these
// are HeaderFontName, HeaderFontSize and HeaderFontStyle. Colour is not read.
FontSpec StoredFont(RegRoot root, const char* prefix) {
  FontSpec f;
  const std::string key = QXOptions::BrowserKey(), p = prefix;
  f.Name = RegReadString(root, key, p + "Name");
  f.Size = RegReadInt(root, key, p + "Size");
  f.Style = RegReadInt(root, key, p + "Style");
  return f;
}

FontSpec Font(const char* name, int size, int style) {
  FontSpec f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  return f;
}

int AutostartFiles() {
  std::error_code ec;
  int n = 0;
  // The error_code overload makes a missing autostart folder count as 0 files instead of throwing.
  for (const auto& e : fs::directory_iterator(plat::path::Parent(AutostartEntryPath()), ec)) n += e.is_regular_file();
  return n;
}

// The user's values that the store saves, read back.
std::vector<std::string> SavedValues(RegRoot root) {
  // Each value is rendered as "name=value", so one vector compare covers them all and a failure
  // names the value that differs. The root parameter lets the installation's (HKLM) values be set
  // beside the user's.
  std::vector<std::string> out;
  for (const char* n : {"Options", "HistoryLength"})
    out.push_back(n + std::string("=") + std::to_string(RegReadInt(root, QXOptions::CommonKey(), n)));
  for (const char* n : {"FastSearchHotKey", "DefaultShedule", "DefaultLanguage", "IdleInterval"})
    out.push_back(n + std::string("=") + RegReadString(root, QXOptions::CommonKey(), n));
  for (const char* n : {"DocsOnPage", "PagesInList", "TextStrings", "MaxDocsShow", "DefaultSortOrder"})
    out.push_back(n + std::string("=") + std::to_string(RegReadInt(root, QXOptions::BrowserKey(), n)));
  for (const char* n : {"DefaultSortRec", "SelStart", "SelStop"})
    out.push_back(n + std::string("=") + RegReadString(root, QXOptions::BrowserKey(), n));
  return out;
}

// A user whose values differ from the installation's, with a header font of
// their own.
void DifferentUser(World& w) {
  // Saved is cleared before SaveOptions, as in every setup here. DocsOnPage 25 is the value the
  // Defaults rows later see replaced by the installation's 10.
  QXOptions& o = w.Store();
  o.DocsOnPage = 25;
  o.HistoryLength = 7;
  o.DefaultSortOrder = 1;
  o.FastSearchHotKey = "CtrlCC";
  o.Options |= QXOptions::kStayOnTop | QXOptions::kDefaultOr;
  o.Saved = false;
  o.SaveOptions();
  // Written straight to the registry rather than through the store, so the Defaults rows can check
  // that this font survives.
  QXOptions::WriteFont(Font("DejaVu Serif", 11, FontSpec::kItalic), QXOptions::BrowserKey(), "HeaderFont");
}

enum class Button { Apply, Ok, Cancel };

void Press(TFOptions& d, Button b) {
  // ASSERT here returns only from Press, not from the test. A disabled button is reported with its
  // object name, and the row still runs its expect step.
  QPushButton* button = b == Button::Apply ? d.ApplyButton() : b == Button::Ok ? d.OkButton() : d.CancelButton();
  ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

// Each row: what is there before, the change in the dialog, the button,
// and what must hold afterwards (registry, boxes, files).
struct Row {
  const char* name;
  std::function<void(World&)> before;
  std::function<void(World&, TFOptions&)> change;
  Button button;
  std::function<void(World&, TFOptions&)> expect;
};

TEST(OptionsDialog, ChangesAndButtonsTable) {
  // A plain file is used as the parent folder, so the zone folder beneath it cannot be made.
  const std::string bad_parent = "plain-file";
  const Row rows[] = {
      {"hot key Disabled kept while the page count changes",
       [](World& w) {
         w.Store().FastSearchHotKey = "Disabled";
         w.Store().Saved = false;
         w.Store().SaveOptions();
       },
       [](World&, TFOptions& d) {
         // The stored "Disabled" shows as the third hot-key button. Apply starts disabled because
         // nothing has changed yet.
         EXPECT_TRUE(d.HotKeyButton(2)->isChecked());
         EXPECT_FALSE(d.ApplyButton()->isEnabled());
         // Only the page count changes. Apply must save it without touching the hot key.
         d.DocsOnPageBox()->setValue(25);
       },
       Button::Apply,
       [](World& w, TFOptions&) {
         EXPECT_EQ(Common("FastSearchHotKey"), "Disabled");
         EXPECT_EQ(BrowserInt("DocsOnPage"), 25);
         EXPECT_TRUE(w.boxes.boxes.empty());
       }},
      {"language only", nullptr,
       [](World&, TFOptions& d) { d.LanguageBox()->setCurrentIndex(d.LanguageBox()->findText("Russian")); }, Button::Apply,
       [](World& w, TFOptions& d) {
         // A language change gives exactly one information box, owned by the dialog, saying the
         // change takes effect later.
         ASSERT_EQ(w.boxes.boxes.size(), 1u);
         EXPECT_EQ(w.boxes.boxes[0].kind, Box::kInformation);
         EXPECT_EQ(w.boxes.boxes[0].owner, &d);
         EXPECT_EQ(w.boxes.boxes[0].text, LookupText("MSG_LNG_OPTIONS_TAKE_EFFECT"));
         EXPECT_EQ(Common("DefaultLanguage"), "Russian");
         EXPECT_EQ(LookupText("OPT_FCaption"), "Options");  // the running program's texts stay
       }},
      {"zone folder only", nullptr,
       [](World& w, TFOptions& d) { d.DBPathBox()->setText(PathToQString(w.env.Path("new zones/\xc3\xa9t\xc3\xa9"))); },
       Button::Apply,
       [](World& w, TFOptions& d) {
         // The same path the change step typed, escaped bytes included. Apply must write it,
         // switch AppDBPath, create the folder, show one box and leave the dialog open.
         const std::string path = w.env.Path("new zones/\xc3\xa9t\xc3\xa9");
         EXPECT_EQ(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath"), path);  // before the dialog closes
         EXPECT_EQ(AppDBPath, path);
         EXPECT_TRUE(fs::is_directory(path));
         ASSERT_EQ(w.boxes.boxes.size(), 1u);
         EXPECT_EQ(w.boxes.boxes[0].kind, Box::kInformation);
         EXPECT_EQ(w.boxes.boxes[0].text, LookupText("MSG_OPTIONS_TAKE_EFFECT"));
         EXPECT_TRUE(d.isVisible());
       }},
      {"run at start-up on", nullptr,
       [](World&, TFOptions& d) {
         EXPECT_TRUE(d.MinimizeToTrayBox()->isChecked());  // the installation's bit
         d.RunAtStartupBox()->setChecked(true);
         d.AlwaysOnTopBox()->setChecked(true);
       },
       Button::Ok,
       [](World& w, TFOptions& d) {
         EXPECT_FALSE(d.isVisible());
         // Only the five general bits are compared, so other bits of Options do not matter.
         // Expected: the two bits the row set plus the installation's minimize-to-tray bit, with
         // open-manager and start-minimized off.
         const int general = QXOptions::kOpenZoneManager | QXOptions::kRunAtStartup | QXOptions::kStayOnTop |
                             QXOptions::kStartMinimized | QXOptions::kMinimizeToTray;
         EXPECT_EQ(CommonInt("Options") & general,
                   QXOptions::kRunAtStartup | QXOptions::kStayOnTop | QXOptions::kMinimizeToTray);
         // Exactly one file appears in the autostart folder.
         EXPECT_EQ(AutostartFiles(), 1);
         EXPECT_TRUE(fs::exists(AutostartEntryPath()));
         EXPECT_TRUE(w.boxes.boxes.empty());
       }},
      {"zone folder that cannot be made",
       [bad_parent](World& w) { w.env.WriteFile(bad_parent, "a file, not a folder"); },
       [bad_parent](World& w, TFOptions& d) { d.DBPathBox()->setText(PathToQString(w.env.Path(bad_parent + "/zones"))); },
       Button::Apply,
       [bad_parent](World& w, TFOptions& d) {
         // The warning text is the message followed by the failing path. AppDBPath, the edit box
         // and the user's DBPath stay as they were, and DBPath is "" because nothing was ever
         // written for this user.
         const std::string old = w.env.Path("zones");
         ASSERT_EQ(w.boxes.boxes.size(), 1u);
         EXPECT_EQ(w.boxes.boxes[0].kind, Box::kWarning);
         EXPECT_EQ(w.boxes.boxes[0].text, LookupText("MSG_CANT_CREATE_DB") + w.env.Path(bad_parent + "/zones"));
         EXPECT_EQ(AppDBPath, old);
         EXPECT_EQ(RegReadString(kHKCU, QXOptions::BaseKey(), "DBPath"), "");
         EXPECT_EQ(QStringToPath(d.DBPathBox()->text()), old);
       }},
      {"font changed, then Cancel",
       [](World& w) {
         // The stored header font is serif 11 italic. The chooser will return a bold monospace
         // font in its place.
         QXOptions::WriteFont(Font("DejaVu Serif", 11, FontSpec::kItalic), QXOptions::BrowserKey(), "HeaderFont");
         w.chosen = Font("DejaVu Sans Mono", 14, FontSpec::kBold);
       },
       [](World& w, TFOptions& d) {
         // Entry 1 of the fonts box is the header font. Changing it updates the working copy and
         // the sample at once, and enables Apply.
         d.FontsBox()->setCurrentIndex(1);
         QTest::mouseClick(d.ChangeButton(), Qt::LeftButton);
         EXPECT_EQ(w.chooser_calls, 1);
         FontSpec f;
         d.GetItemFont(f, "HeaderFont");
         EXPECT_EQ(f.Name, "DejaVu Sans Mono");
         EXPECT_EQ(d.HeaderSample()->font().family(), "DejaVu Sans Mono");
         EXPECT_TRUE(d.ApplyButton()->isEnabled());
       },
       Button::Cancel,
       [](World&, TFOptions& d) {
         // After Cancel, both the dialog's copy and the sample show the stored font again, and the
         // registry still holds size 11.
         FontSpec f;
         d.GetItemFont(f, "HeaderFont");
         EXPECT_EQ(f.Name, "DejaVu Serif");
         EXPECT_EQ(f.Size, 11);
         EXPECT_EQ(f.Style, FontSpec::kItalic);
         EXPECT_EQ(d.HeaderSample()->font().family(), "DejaVu Serif");
         EXPECT_EQ(StoredFont(kHKCU, "HeaderFont").Size, 11);
       }},
      {"font changed, then OK", [](World& w) { w.chosen = Font("DejaVu Sans Mono", 14, FontSpec::kBold | FontSpec::kItalic); },
       [](World&, TFOptions& d) {
         // Entry 3 is the text font. OK must write its name, size and both style bits.
         d.FontsBox()->setCurrentIndex(3);
         QTest::mouseClick(d.ChangeButton(), Qt::LeftButton);
       },
       Button::Ok,
       [](World&, TFOptions&) {
         EXPECT_EQ(Browser("TextFontName"), "DejaVu Sans Mono");
         EXPECT_EQ(BrowserInt("TextFontSize"), 14);
         EXPECT_EQ(BrowserInt("TextFontStyle"), FontSpec::kBold | FontSpec::kItalic);
       }},
      {"Defaults, then Cancel", DifferentUser,
       [](World& w, TFOptions& d) {
         // DifferentUser stored 25, and the dialog shows it before Defaults.
         EXPECT_EQ(d.DocsOnPageBox()->value(), 25);
         // Taken before Defaults, so Cancel can be checked against the exact bytes.
         w.saved_bytes = World::UserBytes();
         QTest::mouseClick(d.LoadDefaultButton(), Qt::LeftButton);
         EXPECT_EQ(d.DocsOnPageBox()->value(), 10);  // shown: the installation's
         EXPECT_FALSE(d.AlwaysOnTopBox()->isChecked());
         EXPECT_TRUE(d.HotKeyButton(0)->isChecked());
       },
       Button::Cancel,
       [](World& w, TFOptions&) {
         // Defaults changed only what the dialog shows: the file is unchanged byte for byte and
         // the store still holds 25.
         EXPECT_TRUE(World::UserBytes() == w.saved_bytes);
         EXPECT_EQ(w.Store().DocsOnPage, 25);
         EXPECT_TRUE(w.boxes.boxes.empty());
         // A later change from elsewhere, then the save at program end: the
         // store still holds the user's own values.
         w.Store().SetUpdateWhenIdle(w.Store().IsUpdateWhenIdle());
         w.Store().SaveOptions();
         EXPECT_TRUE(World::UserBytes() == w.saved_bytes);
         // The user's values as saved, which must come through closing the dialog and ending the
         // facade unchanged.
         const std::vector<std::string> values = SavedValues(kHKCU);
         w.dialog.reset();
         w.EndFacade();
         EXPECT_EQ(SavedValues(kHKCU), values);
       }},
      {"Defaults, then OK", DifferentUser,
       [](World&, TFOptions& d) { QTest::mouseClick(d.LoadDefaultButton(), Qt::LeftButton); }, Button::Ok,
       [](World& w, TFOptions&) {
         // The defaults' empty sort choice is saved as the order it gives:
         // relevance from A to Z.
         std::vector<std::string> defaults = SavedValues(kHKLM);
         // Any other stored order or non-empty entry passes through unchanged. For example,
         // "DefaultSortOrder=0" becomes "DefaultSortOrder=1".
         for (std::string& v : defaults) {
           if (v == "DefaultSortOrder=0") v = "DefaultSortOrder=1";
           if (v == "DefaultSortRec=") v = "DefaultSortRec=" + LookupText("SORT_Relevancy");
         }
         EXPECT_EQ(SavedValues(kHKCU), defaults);
         // Defaults leaves the user's header font alone: it is still the serif 11 italic that
         // DifferentUser wrote.
         const FontSpec header = StoredFont(kHKCU, "HeaderFont");
         EXPECT_EQ(header.Name, "DejaVu Serif");
         EXPECT_EQ(header.Size, 11);
         EXPECT_EQ(header.Style, FontSpec::kItalic);
         // The defaults have run at start-up off, so OK leaves no autostart file.
         EXPECT_EQ(AutostartFiles(), 0);
         EXPECT_TRUE(w.boxes.boxes.empty());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh World for each row, so no row sees another's registry, files or boxes. before runs
    // ahead of the dialog's creation, so the dialog is filled from the prepared store.
    World w;
    if (row.before) row.before(w);
    TFOptions& d = w.Dialog();
    row.change(w, d);
    Press(d, row.button);
    row.expect(w, d);
  }
}

TEST(OptionsDialog, MnemonicsInBothLanguages) {
  World w;
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    // Each pass builds a new dialog under a freshly loaded language. An empty report is the pass
    // condition.
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFOptions d;
    EXPECT_EQ(fwtest::MnemonicReport(&d), "");
  }
}

TEST(OptionsDialog, FormTextsPagesAndTreeInStep) {
  World w;
  TFOptions& d = w.Dialog();
  EXPECT_EQ(d.objectName(), "FOptions");
  EXPECT_EQ(d.size(), QSize(537, 381));
  EXPECT_TRUE(d.isModal());
  EXPECT_EQ(d.windowTitle(), QLookupText("OPT_FCaption"));
  EXPECT_EQ(d.ServerLabel()->text(), "QXDataServer v 4.4");
  EXPECT_TRUE(d.ServerLabel()->font().bold());
  // The plug and unplug buttons exist but are not shown.
  EXPECT_FALSE(d.PlugButton()->isVisible());
  EXPECT_FALSE(d.UnplugButton()->isVisible());
  ASSERT_EQ(d.PageTree()->topLevelItemCount(), 4);
  const char* nodes[] = {"OPTIONS_TN_General", "OPTIONS_TN_Engine", "OPTIONS_TN_Browser", "OPTIONS_TN_Plugins"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.PageTree()->topLevelItem(i)->text(0), QLookupText(nodes[i]));

  // Node to page, tab to node, and the browser's call by node title.
  d.PageTree()->setCurrentItem(d.PageTree()->topLevelItem(2));
  EXPECT_EQ(d.PageTabs()->currentWidget(), d.BrowserPage());
  d.PageTabs()->setCurrentIndex(1);
  EXPECT_EQ(d.PageTree()->currentItem(), d.PageTree()->topLevelItem(1));
  d.SelectPage(LookupText("OPTIONS_TN_Plugins"));
  EXPECT_EQ(d.PageTabs()->currentWidget(), d.PluginsPage());
  d.SelectPage("Plug-ins");  // not the exact text: nothing happens
  EXPECT_EQ(d.PageTabs()->currentWidget(), d.PluginsPage());
  EXPECT_EQ(d.PageTree()->currentItem(), d.PageTree()->topLevelItem(3));

  // Four of the five labels enable Apply; the one of run at start-up not.
  QTest::mouseClick(d.RunAtStartupLabel(), Qt::LeftButton);
  EXPECT_FALSE(d.ApplyButton()->isEnabled());
  for (QLabel* l : {d.OpenManagerLabel(), d.StartMinimizedLabel(), d.MinimizeToTrayLabel(), d.AlwaysOnTopLabel()}) {
    // Hiding and showing refills the dialog, so Apply is disabled again before each label is
    // tried.
    d.hide();
    d.show();
    EXPECT_FALSE(d.ApplyButton()->isEnabled());
    QTest::mouseClick(l, Qt::LeftButton);
    EXPECT_TRUE(d.ApplyButton()->isEnabled()) << l->objectName().toStdString();
    // Apply is enabled, yet the open-manager box stays unticked, even after its own label is
    // clicked.
    EXPECT_FALSE(d.OpenManagerBox()->isChecked());
  }
  // The history length takes no typing; its arrows work.
  EXPECT_TRUE(d.HistoryLengthBox()->findChild<QLineEdit*>()->isReadOnly());
  EXPECT_EQ(d.HistoryLengthBox()->minimum(), 1);
  EXPECT_EQ(d.HistoryLengthBox()->maximum(), 100);
  EXPECT_EQ(d.PagesInListBox()->minimum(), 2);
  EXPECT_EQ(d.TextStringsBox()->maximum(), 10);

  // Every key the dialog looks up is in both language files.
  QXLanguageList english, russian;
  // Both files are loaded from the real program folder, so a key missing from either one fails
  // with its name.
  ASSERT_TRUE(english.AddFile(AppPath + "/Language/English.lng"));
  ASSERT_TRUE(russian.AddFile(AppPath + "/Language/Russian.lng"));
  const char* keys[] = {
      "OPT_FCaption", "OPT_TGeneral", "OPT_TEngine", "OPT_TBrowser", "OPT_TPlugins", "OPTIONS_BDefaults",
      "OPTIONS_BOk", "OPTIONS_BCancel", "OPTIONS_BApply", "OPTIONS_gbGeneral", "OPTIONS_cbRunAtStartup",
      "OPTIONS_cbMinimizeToTray", "OPTIONS_cbStartMinimized", "OPTIONS_cbOpenManager", "OPTIONS_cbAlwaysOnTop",
      "OPTIONS_gbFont", "OPTIONS_lbItemName", "OPTIONS_lbFontName", "OPTIONS_lbt", "OPTIONS_bbChange",
      "OPTIONS_edTest", "OPTIONS_lbTest", "OPTIONS_lbFontSize", "OPTIONS_gbHistory", "OPTIONS_lbHistoryLength",
      "OPTIONS_gbLocale", "OPTIONS_lbCurLocale", "OPTIONS_rgFastSearch_Caption",
      "OPTIONS_rgFastSearchKey_CtrlInsIns", "OPTIONS_rgFastSearchKey_CtrlCC", "OPTIONS_rgFastSearchKey_Disabled",
      "OPTIONS_gbDB", "OPTIONS_lbDBPath", "OPTIONS_gbServer", "OPTIONS_lbServerName", "OPTIONS_gbCPUUsage_Caption",
      "OPTIONS_cbBalanceWorkload_Caption", "OPTIONS_cbUpdateWhenIdle_Caption", "OPTIONS_gbSearchOptions",
      "OPTIONS_cbQueryAutoExpand", "OPTIONS_cbQueryDefaultOperOR", "OPTIONS_GroupBox1", "OPTIONS_lbDocsOnPage",
      "OPTIONS_lbPagesInList", "OPTIONS_lbTextStrings", "OPTIONS_lbHeader", "OPTIONS_lbFile", "OPTIONS_lbFileName",
      "OPTIONS_reTest", "OPTIONS_lbSortBy", "OPTIONS_rbAZ", "OPTIONS_rbZA", "OPTIONS_bbProperties",
      "OPTIONS_bbUnplug", "OPTIONS_bbPlug", "OPTIONS_miInfo", "OPTIONS_miProperties", "OPTIONS_TN_General",
      "OPTIONS_TN_Engine", "OPTIONS_TN_Browser", "OPTIONS_TN_Plugins", "OPTIONS_FONT_FIND", "OPTIONS_FONT_BHEADER",
      "OPTIONS_FONT_TEXT", "OPTIONS_FONT_BTEXT", "OPTIONS_FONT_SELTEXT", "MSG_OPTIONS_TAKE_EFFECT",
      "MSG_LNG_OPTIONS_TAKE_EFFECT", "SORT_None", "SORT_Relevancy"};
  for (const char* key : keys) {
    EXPECT_TRUE(english.Has(key)) << key;
    EXPECT_TRUE(russian.Has(key)) << key;
  }
}

// The languages are the ".lng" files of the language folder in any case,
// sorted by name; an empty folder stores "", which loads as English.
TEST(OptionsDialog, LanguagesOfTheFolder) {
  World w;
  const std::string program = AppPath;
  const std::string english = fwtest::TestEnv::ReadFile(program + "/Language/English.lng");
  // The program folder is switched to a temporary one. English is copied in, so lookups still find
  // the dialog's texts.
  AppPath = w.env.MakeDir("other program");
  w.env.WriteFile("other program/Language/Russian.lng", "OPT_FCaption=Russian\r\n");
  w.env.WriteFile("other program/Language/English.lng", english);
  // The upper-case extension still counts, and readme.txt does not.
  w.env.WriteFile("other program/Language/German.LNG", "OPT_FCaption=Einstellungen\r\n");
  w.env.WriteFile("other program/Language/readme.txt", "not a language\r\n");
  TFOptions& d = w.Dialog();
  QStringList names;
  for (int i = 0; i < d.LanguageBox()->count(); ++i) names << d.LanguageBox()->itemText(i);
  EXPECT_EQ(names, QStringList({"English", "German", "Russian"}));
  EXPECT_EQ(d.LanguageBox()->currentText(), "English");
  // Index 1 is German in the sorted list, so Apply stores it, and loading that language gives the
  // German caption.
  d.LanguageBox()->setCurrentIndex(1);
  Press(d, Button::Apply);
  EXPECT_EQ(Common("DefaultLanguage"), "German");
  ResetLanguage();
  LanguageFilePath = LanguageFileFor(w.Store().DefaultLanguage);
  EXPECT_EQ(LookupText("OPT_FCaption"), "Einstellungen");

  // A stored language without its file: the first one is selected.
  w.Store().DefaultLanguage = "Klingon";
  d.hide();
  d.show();
  EXPECT_EQ(d.LanguageBox()->currentText(), "English");

  // No language files at all.
  AppPath = w.env.MakeDir("empty program");
  d.hide();
  d.show();
  EXPECT_EQ(d.LanguageBox()->count(), 0);
  // A page change enables Apply, and with an empty list the stored language becomes "".
  d.DocsOnPageBox()->setValue(d.DocsOnPageBox()->value() + 1);
  Press(d, Button::Apply);
  EXPECT_EQ(Common("DefaultLanguage"), "");
  // Loading from the user root gives 0 here and turns the stored "" into "English".
  EXPECT_EQ(w.Store().LoadOptions(kHKCU), 0);
  EXPECT_EQ(w.Store().DefaultLanguage, "English");
  // Restores the real program folder for the tests that follow.
  AppPath = program;
}

// The sort box, the saved entry and the direction words.
TEST(OptionsDialog, SortEntriesAndDirection) {
  World w;
  QXSubjectArea area("Documents");
  area.ExtraInfo = {"SortRecs=DATE,NAME,NOSUCH"};
  // The list is the none and relevance entries, then the title of each named record. A name with
  // no record, such as NOSUCH, is kept as written.
  const std::vector<std::string> items = QXOptionsEdit::SortItems(&area, LookupText);
  EXPECT_EQ(items, std::vector<std::string>({LookupText("SORT_None"), LookupText("SORT_Relevancy"),
                                             area.Recs.Find("DATE")->Title, area.Recs.Find("NAME")->Title, "NOSUCH"}));
  // The title differs from the field name, so the check above proves a lookup took place.
  EXPECT_NE(area.Recs.Find("DATE")->Title, "DATE");
  area.ExtraInfo = {"SortRecs=SIZE,,NAME"};  // an empty item ends the list
  EXPECT_EQ(QXOptionsEdit::SortItems(&area, LookupText).size(), 3u);
  // With no area, only the two fixed entries are listed.
  EXPECT_EQ(QXOptionsEdit::SortItems(nullptr, LookupText).size(), 2u);

  // Fresh settings (no entry stored, Z to A stored): the dialog shows the
  // browser's order in force, relevance from A to Z, and Apply keeps it.
  w.Store().DefaultSortRec.clear();
  w.Store().DefaultSortOrder = 0;
  {
    TFOptions& fresh = w.Dialog();
    EXPECT_EQ(FromQString(fresh.SortBox()->currentText()), LookupText("SORT_Relevancy"));
    EXPECT_TRUE(fresh.AZButton()->isChecked());
    // A page change enables Apply. The entry shown is saved as the relevance text, with order 1
    // for A to Z.
    fresh.DocsOnPageBox()->setValue(fresh.DocsOnPageBox()->value() + 1);
    Press(fresh, Button::Apply);
    EXPECT_EQ(Browser("DefaultSortRec"), LookupText("SORT_Relevancy"));
    EXPECT_EQ(BrowserInt("DefaultSortOrder"), 1);
    fresh.hide();
  }

  // A stored entry that names none: no selection, Apply stores "".
  w.Store().DefaultSortRec = "Gone";
  w.Store().DefaultSortOrder = 0;
  TFOptions& d = w.Dialog();
  EXPECT_GE(d.SortBox()->count(), 2);
  // "Gone" matches no entry, so nothing is selected, and the stored order 0 shows as Z to A.
  EXPECT_EQ(d.SortBox()->currentIndex(), -1);
  EXPECT_TRUE(d.ZAButton()->isChecked());
  // The direction buttons exclude each other: ticking A to Z unticks Z to A.
  QTest::mouseClick(d.AZButton(), Qt::LeftButton);
  EXPECT_TRUE(d.AZButton()->isChecked());
  EXPECT_FALSE(d.ZAButton()->isChecked());
  Press(d, Button::Apply);
  // With no selection, the empty entry is stored. A to Z is stored as 1 and Z to A as 0, as the
  // next Apply shows.
  EXPECT_EQ(Browser("DefaultSortRec"), "");
  EXPECT_EQ(BrowserInt("DefaultSortOrder"), 1);
  d.SortBox()->setCurrentIndex(1);
  QTest::mouseClick(d.ZAButton(), Qt::LeftButton);
  Press(d, Button::Apply);
  EXPECT_EQ(Browser("DefaultSortRec"), LookupText("SORT_Relevancy"));
  EXPECT_EQ(BrowserInt("DefaultSortOrder"), 0);
  EXPECT_EQ(QLookupText("OPTIONS_rbAZ"), "A to Z (best first)");
  EXPECT_EQ(QLookupText("OPTIONS_rbZA"), "Z to A");
}

// The hit font covers the sample's first words; sizes stay within 6-16.
TEST(OptionsDialog, SampleHighlightAndFontSizes) {
  const std::pair<const char*, int> cases[] = {
      {"Annual report of the company", 21},              // blank at the 21st character
      {"one two three four fivesixseveneight", 19},      // no blank from the 20th on
      {"abcdefghijklmnopqrs tail", 20},                  // blank just at the 20th
      {"short text", 10},
      {"", 0},
  };
  // Traced from the cases: a text under 20 characters is marked whole (10 for "short text", 0 for
  // empty). A blank at the 20th or 21st character is marked up to and including the blank (20,
  // 21). With no blank from the 20th on, 19 are marked, even when a blank comes at the 20001st.
  for (const auto& [text, length] : cases) EXPECT_EQ(QXOptionsEdit::HighlightLength(text), length) << text;
  EXPECT_EQ(QXOptionsEdit::HighlightLength(std::string(20000, 'x') + " y"), 19);

  World w;
  TFOptions& d = w.Dialog();
  // The mark length is worked out from the dialog's own sample, so the check follows any change to
  // the sample text.
  const std::string sample = FromQString(d.TextSample()->toPlainText());
  const int marked = QXOptionsEdit::HighlightLength(sample);
  ASSERT_GT(marked, 1);
  QTextCursor c(d.TextSample()->document());
  c.setPosition(marked);  // the format of the character before the cursor
  // The last marked character is bold, and the one after it is not.
  EXPECT_TRUE(c.charFormat().font().bold());
  c.setPosition(marked + 1);
  EXPECT_FALSE(c.charFormat().font().bold());

  // Chosen sizes are clamped to 6..16: 48 becomes 16, 3 becomes 6, and 12 stays.
  const std::pair<int, int> sizes[] = {{48, 16}, {3, 6}, {12, 12}};
  // Entry 4 is the selected-text font, read back as "SelText". The size box shows the clamped
  // size.
  d.FontsBox()->setCurrentIndex(4);
  for (const auto& [chosen, kept] : sizes) {
    w.chosen = Font("DejaVu Sans", chosen, 0);
    QTest::mouseClick(d.ChangeButton(), Qt::LeftButton);
    FontSpec f;
    d.GetItemFont(f, "SelText");
    EXPECT_EQ(f.Size, kept) << chosen;
    EXPECT_EQ(d.FontSizeBox()->text().toInt(), kept);
    EXPECT_EQ(f.Color, DesignItemFont(4).Color);  // the chooser has no colour: kept
  }
  // An unknown font name leaves the given FontSpec as it was.
  FontSpec untouched = Font("X", 7, 0);
  d.GetItemFont(untouched, "NoSuchFont");
  EXPECT_EQ(untouched.Name, "X");
}

// The plug-in page: the registered data sources, Properties only with a
// selection, the properties dialog's Cancel leaving the settings alone.
TEST(OptionsDialog, PluginsPageListsSourcesAndOpensProperties) {
  World w;
  TFOptions& d = w.Dialog();
  d.SelectPage(LookupText("OPTIONS_TN_Plugins"));
  QXDSListView* list = d.DSManager()->List();
  // The list rows and this separately built source list are compared as sorted name sets, so their
  // order does not matter.
  const QXDataSources registered{std::string()};
  ASSERT_GT(registered.Count(), 0);
  ASSERT_EQ(list->Rules().RowCount(), registered.Count());
  std::vector<std::string> rows, names;
  for (int i = 0; i < list->Rules().RowCount(); ++i) rows.push_back(list->Rules().Entry(i)->Name);
  for (int i = 0; i < registered.Count(); ++i) names.push_back(registered.Items(i)->Name);
  std::sort(rows.begin(), rows.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(rows, names);
  EXPECT_TRUE(d.HasDataSource("QXEMail"));
  EXPECT_FALSE(d.HasDataSource("QXNoSuch"));
  // The list carries two context actions, and the first is Info.
  ASSERT_EQ(d.SourceList()->actions().size(), 2);
  EXPECT_EQ(d.SourceList()->actions()[0]->text(), QLookupText("OPTIONS_miInfo"));

  const std::string before = World::UserBytes();
  // With no selection, Properties opens nothing. The pump gives any window a chance to appear
  // before the check.
  d.SourceList()->selectionModel()->clearSelection();
  QTest::mouseClick(d.PropertiesButton(), Qt::LeftButton);
  fwtest::Pump(20);
  EXPECT_EQ(fwtest::FindWindow("FDSProperties"), nullptr);

  int row = -1;
  for (int i = 0; i < list->Rules().RowCount(); ++i)
    if (list->Rules().Entry(i)->Name == "QXHtml") row = i;
  ASSERT_GE(row, 0);
  d.SourceList()->setCurrentIndex(d.SourceList()->model()->index(row, 0));
  std::string shown;
  // The hook records which source the properties dialog edits, then queues a click on its Cancel.
  // The click runs from the event loop after the hook returns, which closes the dialog and lets
  // the click at 589 return.
  fwtest::WhenShown("FDSProperties", [&](QWidget* p) {
    auto* props = static_cast<TFDSProperties*>(p);
    shown = props->Editor().Work.Name;
    QMetaObject::invokeMethod(props->CancelButton(), [props] { props->CancelButton()->click(); }, Qt::QueuedConnection);
  });
  QTest::mouseClick(d.PropertiesButton(), Qt::LeftButton);
  EXPECT_EQ(shown, "QXHtml");
  // Cancel in the properties dialog writes nothing to the user's settings.
  EXPECT_EQ(World::UserBytes(), before);
}

}  // namespace

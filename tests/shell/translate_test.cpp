// Form translation: texts, titles and tooltips from the component names at
// any depth, raw values, blanks for missing keys, tag -1 and pictures kept,
// child windows left alone; and every form of the shell finds its keys in
// both language files.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

#include "core/Qxapp.h"
#include "shell/ActionProcess.h"
#include "shell/Main.h"
#include "shell/Shedule.h"
#include "tests/support/TestEnv.h"
#include "winbase/Confirm.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxtranslate.h"
#include "winbase/Warning.h"

namespace {

// The language is reset on both sides of each test, and AppPath is restored, so a language file
// loaded by one test does not reach the next.
class TranslateForm : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = AppPath;
    ResetLanguage();
  }
  void TearDown() override {
    ResetLanguage();
    AppPath = saved_path_;
  }
  std::string saved_path_;
};

// Creates a named child owned by its parent and, given a layout, adds it there; the form's name
// plus this name make up the text key.
template <typename T>
T* Make(QWidget* parent, const char* name, QLayout* layout = nullptr) {
  auto* w = new T(parent);
  w->setObjectName(name);
  if (layout) layout->addWidget(w);
  return w;
}

TEST_F(TranslateForm, WalksEveryDescendantWithRawTexts) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  // Keys are "Form_Component"; "_Caption" gives the window title and a "Hint" suffix gives the
  // tooltip. The keys for lbKeep, lbChild and imPicture must end up unused.
  env.WriteFile("program/Language/English.lng",
                "FTest_Caption=Test form\r\n"
                "FTest_btGo=Go\\n\"now\"\r\n"
                "FTest_btGoHint=  Starts it  \r\n"
                "FTest_gbBox=Group\r\n"
                "FTest_tsPage=Page one\r\n"
                "FTest_lbDeep=Deep label\r\n"
                "FTest_lbKeep=never used\r\n"
                "FTest_acOpen=&Open\r\n"
                "FTest_lbChild=never used\r\n"
                "FTest_imPicture=never used\r\n");
  LanguageFilePath = LanguageFileFor("English");

  QWidget form;
  form.setObjectName("FTest");
  auto* layout = new QVBoxLayout(&form);
  auto* go = Make<QPushButton>(&form, "btGo", layout);
  go->setText("design");
  auto* box = Make<QGroupBox>(&form, "gbBox", layout);
  auto* inner = new QVBoxLayout(box);
  // pcPages has no key of its own; its page's key sets the tab text.
  auto* tabs = Make<QTabWidget>(box, "pcPages", inner);
  auto* page = new QWidget;
  page->setObjectName("tsPage");
  tabs->addTab(page, "design");
  auto* pageLayout = new QVBoxLayout(page);
  auto* deep = Make<QLabel>(page, "lbDeep", pageLayout);
  // With no key, both its text and its tooltip are blanked rather than kept.
  auto* missing = Make<QLabel>(page, "lbMissing", pageLayout);
  missing->setText("design");
  missing->setToolTip("design");
  auto* keep = Make<QLabel>(page, "lbKeep", pageLayout);
  keep->setText("kept");
  // Tag -1 keeps the design text, even though FTest_lbKeep exists.
  keep->setProperty(kTagProperty, -1);
  // Its key exists, yet the picture must survive translation.
  auto* picture = Make<QLabel>(&form, "imPicture", layout);
  QPixmap pm(8, 8);
  pm.fill(Qt::red);
  picture->setPixmap(pm);
  // An action is not a widget, but as a child of the form it is still translated.
  auto* action = new QAction("design", &form);
  action->setObjectName("acOpen");
  // A dialog is a separate window: its label keeps its own text, even though FTest_lbChild exists.
  auto* child = new QDialog(&form);
  child->setObjectName("dlgChild");
  auto* childLabel = Make<QLabel>(child, "lbChild");
  childLabel->setText("child's own");

  ::TranslateForm(&form);

  EXPECT_EQ(form.windowTitle(), "Test form");
  EXPECT_EQ(go->text(), "Go\\n\"now\"");  // raw: the escape and the quotes stay
  EXPECT_EQ(go->toolTip(), "  Starts it  ");
  EXPECT_EQ(box->title(), "Group");
  EXPECT_EQ(tabs->tabText(0), "Page one");
  EXPECT_EQ(deep->text(), "Deep label");
  EXPECT_EQ(missing->text(), "");
  EXPECT_EQ(missing->toolTip(), "");
  EXPECT_EQ(keep->text(), "kept");
  EXPECT_FALSE(picture->pixmap().isNull());
  EXPECT_EQ(action->text(), "&Open");
  EXPECT_EQ(childLabel->text(), "child's own");
}

TEST_F(TranslateForm, ATagThatIsNoNumberDoesNotSkip) {
  fwtest::TestEnv env(false);
  AppPath = env.ProgramDir();
  env.WriteFile("program/Language/English.lng", "F_lb=text\r\n");
  LanguageFilePath = LanguageFileFor("English");
  QWidget form;
  form.setObjectName("F");
  auto* lb = Make<QLabel>(&form, "lb");
  // Only a numeric -1 skips a component; the tag "x" does not.
  lb->setProperty(kTagProperty, "x");
  ::TranslateForm(&form);
  EXPECT_EQ(lb->text(), "text");
}

// Every text key of the shell's forms is in both language files, and both
// files hold the same keys.
TEST_F(TranslateForm, ShellFormsFindTheirKeysInBothFiles) {
  fwtest::TestEnv env;
  AppPath = env.ProgramDir();
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(AppPath + "/Language/English.lng"));
  ASSERT_TRUE(russian.AddFile(AppPath + "/Language/Russian.lng"));
  LanguageFilePath = LanguageFileFor("English");

  // These keys are looked up directly rather than through a form's components, so they are listed
  // by hand.
  std::vector<std::string> keys = {"Charset", "MAIN_Fcaption", "FWarning_Caption", "FWarning_Caption_Info",
                                   "FActionProcess_Caption", "SD_DialogSaveCaption"};
  for (const std::string& k : TFMain::TextKeys()) keys.push_back(k);
  for (const std::string& k : TFShedule::TextKeys()) keys.push_back(k);
  TFWarning warning;
  TFConfirm confirm;
  for (QWidget* form : std::vector<QWidget*>{&warning, &confirm})
    for (const std::string& k : FormTranslationKeys(form, FromQString(form->objectName())).texts) keys.push_back(k);
  for (const std::string& k : keys) {
    EXPECT_TRUE(english.Has(k)) << k << " missing in English.lng";
    EXPECT_TRUE(russian.Has(k)) << k << " missing in Russian.lng";
  }
  // The two files in step: every key of one is in the other.
  for (const char* file : {"English", "Russian"}) {
    std::string text = fwtest::TestEnv::ReadFile(AppPath + "/Language/" + file + ".lng");
    const QXLanguageList& other = std::string(file) == "English" ? russian : english;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = text.find("\r\n", pos);
      // A line without CR LF stops the test, so the last line must end with CR LF as well.
      ASSERT_NE(end, std::string::npos) << file << ": every line ends with CR LF";
      const std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      const size_t eq = line.find('=');
      // Lines without '=' hold no key and are skipped.
      if (eq != std::string::npos) {
        EXPECT_TRUE(other.Has(line.substr(0, eq))) << line.substr(0, eq) << " of " << file;
      }
    }
  }
  // The Russian file names its charset, which the English file must also contain as a key.
  EXPECT_EQ(russian.Value("Charset"), "RUSSIAN_CHARSET");
}

}  // namespace

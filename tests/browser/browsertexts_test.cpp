// The browser's texts: every key the window, its page list and its document
// frame look up is in both language files, and built in either language the
// windows show no empty menu item, hint or label.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <string>
#include <vector>

#include "browser/Browser4.h"
#include "browser/Browserpanels.h"
#include "browser/Docframe.h"
#include "browser/ListControl.h"
#include "core/Qxapp.h"
#include "shell/Startup.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace {

// Only the keys listed here are checked against the language files, so a new key the browser looks
// up must be added here to be covered.
const char* const kKeys[] = {
    "MAIN_Fsearch", "MAIN_Ffind", "MAIN_Ffindhint", "MAIN_Mabout", "BROWS_Fprevhint", "BROWS_Fnexthint",
    "BROWS_Fstophint", "BROWS_Ffirsthint", "BROWS_Flasthint", "BROWS_Fadvsearchhint", "BROWS_Ffavoriteshint",
    "BROWS_Fseldocshint", "BROWS_Fwhere", "BROWS_Mfile", "BROWS_Mview", "BROWS_Mfavorites", "BROWS_Mhelp",
    "BROWS_Mfile_close", "BROWS_Mfile_saveresults", "BROWS_Mview_toolbars", "BROWS_Mview_toolbars_toolbar",
    "BROWS_Mview_toolbars_searchbar", "BROWS_Mview_toolbars_statusbar", "BROWS_Mview_goto", "BROWS_Mview_goto_prev",
    "BROWS_Mview_goto_next", "BROWS_Mview_goto_first", "BROWS_Mview_goto_last", "BROWS_Mview_stop",
    "BROWS_Mview_options", "BROWS_Mview_report", "BROWS_Mview_advancedsearch", "BROWS_Mview_favorites",
    "BROWS_Mview_temporypanel", "BROWS_Mfavorites_add", "BROWS_Mfavorites_show", "BROWS_Mhelp_help",
    "BROWS_Mfavorites_feedback", "BROWS_Mfavorites_tour", "BROWS_Mfavorites_home", "BROWS_Fsearch", "BROWS_Fin",
    "BROWS_Ffound", "BROWS_Fdocs", "BROWS_Fstatistics", "BROWS_SaveResultsAs", "BROWS_SaveResults",
    "BROWS_PrintResults", "BROWS_FMaxDocsShow", "BROWS_SearchInfo", "BROWS_SearchInfoFt", "BROWS_SearchInfoAct",
    "BROWS_SearchInfoSort", "BROWS_SearchWaitZone", "BROWS_SearchStopped", "MSG_QUERY_SYNTAX_BAD", "MSG_QUERY_SYNTAX_AT",
    "MSG_QUERY_BAD", "MSG_ERR_OPENBASE", "MSG_QUERY_EXECUTED",
    "LC_lbSortBy", "LC_Prev", "LC_Next", "BROWS_FPreview", "BROWS_FList", "BROWS_FHhint", "BROWS_Floading",
    "BROWS_Dopen1", "BROWS_Dopen2", "BROWS_Dopen3", "BROWS_Dgotodocument", "BROWS_Dsaveas", "BROWS_Ddelete",
    "BROWS_Dcopy", "BROWS_Dselectall", "BROWS_Dprev", "BROWS_Dnext", "BROWS_Dpreview", "BROWS_Dlist",
    "BROWS_Dgotofolder", "QXFileNames_Text", "PRC_QUERY", "PRC_NOTHING", "SORT_None", "SORT_Relevancy",
    "BROWS_FileExists", "BROWS_FileGone", "OPENWITH_CannotStart",
};

// The two halves are independent: first the raw language files are read into their own lists, then
// the windows are built under each language in turn.
TEST(BrowserTexts, KeysInBothFilesAndNothingShownEmpty) {
  fwtest::TestEnv env;
  InitProgramValues();
  // Each file gets its own list, so a key present in only one file fails with that file's name in
  // the message.
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(LanguageFileFor("English")));
  ASSERT_TRUE(russian.AddFile(LanguageFileFor("Russian")));
  for (const char* k : kKeys) {
    // Only emptiness of the value is tested, not its wording, so a key whose text is empty fails
    // just as an absent one does.
    EXPECT_FALSE(english.Value(k).empty()) << k << " missing in English.lng";
    EXPECT_FALSE(russian.Value(k).empty()) << k << " missing in Russian.lng";
  }
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    // The language is reset and its file path set before the browser is constructed, so the window
    // built in this pass takes this language's texts and none left over from the previous pass.
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFBrowser browser;
    for (QMenu* menu : browser.findChildren<QMenu*>()) {
      for (QAction* a : menu->actions()) {
        // Separators carry no text, so they are skipped.
        if (!a->isSeparator()) {
          EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
        }
      }
    }
    for (QToolButton* b : browser.findChildren<QToolButton*>()) {
      const std::string name = b->objectName().toStdString();
      // The prefix test rfind(p, 0) == 0 picks buttons whose names begin with "tb"; these must
      // have a hint, with tbCloseLeft as the one exception.
      if (name.rfind("tb", 0) == 0 && name != "tbCloseLeft") {
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
      }
      // Buttons named from "ToolButton" on, and sbSearch, must show text of their own, not only a
      // hint.
      if (name.rfind("ToolButton", 0) == 0 || name == "sbSearch") {
        EXPECT_FALSE(b->text().isEmpty()) << name;
      }
    }
    // Each label is looked up by its object name and must have nonempty text in both languages.
    for (const char* label : {"Panel3", "lbIn", "lbSearch", "lbSearchIn", "lbFound", "lbDocuments", "lbStatistic",
                              "lbSaveResults", "lbPrintResults", "lbSort", "Prev", "Next"})
      EXPECT_FALSE(browser.findChild<QLabel*>(label)->text().isEmpty()) << label;
    // The document frame is built on its own, outside any browser, under the same language as this
    // pass.
    TQXDocFrame frame;
    for (QMenu* menu : frame.findChildren<QMenu*>()) {
      for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
          EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
        }
      }
    }
    // For these four widgets only the tooltip is checked.
    for (QWidget* w : std::vector<QWidget*>{frame.PreviewButton(), frame.UpButton(), frame.DownButton(), frame.Title()})
      EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
  // Resetting here keeps the last language of the loop, Russian, from carrying into later tests.
  ResetLanguage();
}

// The browser with its side panels (one window): every label with a buddy
// has a mnemonic, and no letter is taken twice, in either language.
TEST(BrowserTexts, MnemonicsOfTheWindowAndItsPanels) {
  fwtest::TestEnv env;
  InitProgramValues();
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFBrowser browser;
    // The panels are connected before the report, so their labels are checked within the same
    // window and share its set of letters.
    ConnectBrowserPanels(&browser);
    // An empty report is the pass condition.
    EXPECT_EQ(fwtest::MnemonicReport(&browser), "");
  }
  // Reset again, so later tests do not start in Russian.
  ResetLanguage();
}

}  // namespace

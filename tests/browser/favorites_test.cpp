// Favorite searches: the store on disk (names, order, round trip, edit,
// rename, delete, the clipboard) and the panel over it (messages, menu
// states, questions, running a favorite).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "browser/AddFavorite.h"
#include "browser/Advsearch.h"
#include "browser/Favorite.h"
#include "browser/Favorites.h"
#include "browser/Favoritestore.h"
#include "browser/Temppanel.h"
#include "core/Qxapp.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace fs = std::filesystem;

namespace {

// Every path below root (relative), files and folders.
std::set<std::string> Tree(const std::string& root) {
  // Paths are kept relative to root, so the expected sets do not depend on where the test
  // environment lives; the iterator throws a filesystem_error if root does not exist.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// Lists one folder in the store's own order and marks folders with a leading "[", so a folder and
// a favorite can be told apart: a folder Alpha and a favorite Zoo give "[Alpha", "Zoo".
std::vector<std::string> FavoriteCaptions(const QXFavoriteStore& store, const std::string& folder) {
  std::vector<std::string> out;
  for (const QXFavoriteEntry& e : store.List(folder)) out.push_back((e.Folder ? "[" : "") + e.Caption);
  return out;
}

// Members are initialized in declaration order, so env must stay before root and root before
// store; each test starts with its own empty environment.
class FavoritesStore : public ::testing::Test {
 protected:
  fwtest::TestEnv env;
  std::string root = env.Path("Favorites");
  QXFavoriteStore store{root};
  // Only Query, Zone and Desc are filled; Name stays default, so the name a test checks is the one
  // passed to Add.
  QXFavorite Values(const std::string& query, const std::string& zone = "Docs", const std::string& desc = "") {
    QXFavorite f;
    f.Query = query;
    f.Zone = zone;
    f.Desc = desc;
    return f;
  }
};

TEST_F(FavoritesStore, ValuesComeBackAsTyped) {
  const struct {
    const char* what;
    std::string name, query, desc;
  } cases[] = {
      {"phrase in quotes", "phrase", "\"annual report\" AND plan", ""},
      {"a typed #", "hash", "C# OR #tag", ""},
      {"two-line description", "two lines", "budget", "first line\r\nsecond line"},
      {"brackets in values", "brackets", "x]] AND y", "[[x"},
      {"value starting [[", "[[x", "[[x", "]]"},
      {"Cyrillic", "\xce\xf2\xf7\xb8\xf2", "\xee\xf2\xf7\xb8\xf2 AND \xef\xeb\xe0\xed", "\xe3\xee\xe4"},
  };
  // Each case is added and read back. The name is compared in its sanitized form, while query,
  // zone and description must return byte for byte, including quotes, #, CR LF and stray [[ or ]].
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the name Add falls back to when the given name is empty, as the "New
    // search" case in the next test shows.
    const std::string file = store.Add(root, c.name, Values(c.query, "Docs", c.desc), "x");
    ASSERT_FALSE(file.empty());
    const QXFavorite back = QXFavoriteStore::Read(file);
    EXPECT_EQ(back.Name, SanitizeFavoriteName(c.name));
    EXPECT_EQ(back.Query, c.query);
    EXPECT_EQ(back.Zone, "Docs");
    EXPECT_EQ(back.Desc, c.desc);
  }
  // The Cyrillic name is its UTF-8 form on disk and shows as typed.
  EXPECT_TRUE(plat::fileio::FileExists(root + "/\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.qxf"));
  // A two-line description is written between [[ and ]].
  const std::string text = fwtest::TestEnv::ReadFile(root + "/two lines.qxf");
  // On failure the whole file is printed, so the written layout can be seen.
  EXPECT_NE(text.find("DESC:[[first line\r\nsecond line]]"), std::string::npos) << text;
}

TEST_F(FavoritesStore, NamesAreSanitizedUniqueAndOrdered) {
  EXPECT_EQ(SanitizeFavoriteName("a:b*c\\d/e?f|g\"h"), "a_b_c_d_e_f_g_h");
  EXPECT_EQ(SanitizeFavoriteName("../x"), "_._x");
  EXPECT_EQ(SanitizeFavoriteName(".hidden"), "_hidden");
  EXPECT_EQ(QXFavoriteStore::Read(store.Add(root, "budget", Values("budget"), "x")).Name, "budget");
  // Adding the same name again does not overwrite: the second "budget" is stored as "budget 1".
  EXPECT_EQ(QXFavoriteStore::Read(store.Add(root, "budget", Values("budget"), "x")).Name, "budget 1");
  // Uniqueness is checked after sanitizing, so the second "a:b" meets the existing "a_b" and
  // becomes "a_b 1".
  EXPECT_EQ(QXFavoriteStore::Read(store.Add(root, "a:b", Values("a:b"), "x")).Name, "a_b");
  EXPECT_EQ(QXFavoriteStore::Read(store.Add(root, "a:b", Values("a:b"), "x")).Name, "a_b 1");
  EXPECT_EQ(QXFavoriteStore::Read(store.Add(root, "", Values(""), "New search")).Name, "New search");
  store.AddFolder(root, "zeta");
  store.AddFolder(root, "Alpha");
  store.Add(root, "Zoo", Values("z"), "x");
  // Files in any case of the extension count; hidden names do not.
  env.WriteFile("Favorites/Upper.QXF", "NAME:Upper\r\n");
  // ".secret.qxf" is left out for its leading dot and "notes.txt" for its extension, while
  // "Upper.QXF" counts.
  env.WriteFile("Favorites/.secret.qxf", "NAME:x\r\n");
  env.WriteFile("Favorites/notes.txt", "x");
  // The expected list puts folders first, then favorites in byte order, where capitals come before
  // small letters: "New search", "Upper", "Zoo" precede "a_b", and a name precedes its " 1" form.
  EXPECT_EQ(FavoriteCaptions(store, root), (std::vector<std::string>{"[Alpha", "[zeta", "New search", "Upper", "Zoo", "a_b",
                                                              "a_b 1", "budget", "budget 1"}));
  // A name too long for a file is refused.
  EXPECT_EQ(store.Add(root, std::string(300, 'x'), Values("q"), "x").size(), 0u) << "300 bytes";
}

TEST_F(FavoritesStore, EditKeepsOrReplacesAndAsksByExactName) {
  std::string file = store.Add(root, "Budget", Values("budget"), "x");
  // New names are unique without regard to case; a file can still differ
  // from another by case alone.
  const std::string other = root + "/budget.qxf";
  // Write bypasses Add's case-blind uniqueness, so budget.qxf can stand beside Budget.qxf; the
  // checks below rely on the filesystem keeping the two apart.
  ASSERT_TRUE(QXFavoriteStore::Write(other, QXFavorite{"budget", "other", "Docs", ""}));
  int asked = 0, confirms = 0, fails = 0;
  std::vector<QXFavorite> answers;
  // ask hands out the queued answers in order and returns false once they run out, which is how a
  // cancelled dialog is modelled. confirm_overwrite counts calls and returns the fixed reply;
  // failed counts failures. The counters are not reset between steps, so confirms and fails are
  // running totals.
  auto hooks = [&](bool confirm) {
    QXFavoriteStore::EditHooks h;
    h.ask = [&](QXFavorite& v) {
      if (asked >= static_cast<int>(answers.size())) return false;
      v = answers[static_cast<size_t>(asked++)];
      return true;
    };
    h.confirm_overwrite = [&, confirm] {
      ++confirms;
      return confirm;
    };
    h.failed = [&] { ++fails; };
    return h;
  };

  // Keeping the name: the file stays, with the new values.
  QXFavorite kept{"Budget", "budget AND plan", "Docs", "d"};
  answers = {kept};
  // Edit takes file by reference and leaves it naming the favorite's file afterwards; with the
  // name kept it stays Budget.qxf.
  ASSERT_TRUE(store.Edit(file, hooks(true)));
  EXPECT_EQ(file, root + "/Budget.qxf");
  EXPECT_EQ(QXFavoriteStore::Read(file).Query, "budget AND plan");
  EXPECT_EQ(confirms, 0);

  // A name that differs only in case names another file here: asked; Cancel
  // goes back to the dialog, which is then cancelled; nothing changed.
  asked = 0;
  answers = {QXFavorite{"budget", "q1", "Docs", ""}};
  // Trace: ask returns "budget", the overwrite is refused, Edit asks again, no answer is left, so
  // ask returns false and Edit returns false with both files as they were.
  EXPECT_FALSE(store.Edit(file, hooks(false)));
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(QXFavoriteStore::Read(root + "/Budget.qxf").Query, "budget AND plan");
  EXPECT_EQ(QXFavoriteStore::Read(other).Query, "other");

  // A name that cannot be saved keeps the old favorite.
  asked = 0;
  answers = {QXFavorite{std::string(300, 'n'), "lost?", "Docs", ""}};
  // The 300-byte name cannot become a file, so failed runs once and Edit returns false while
  // Budget.qxf keeps its values; confirms is still 1.
  EXPECT_FALSE(store.Edit(file, hooks(true)));
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(QXFavoriteStore::Read(file).Query, "budget AND plan");

  // OK replaces the other favorite and removes the edited file.
  asked = 0;
  answers = {QXFavorite{"budget", "merged", "Docs", ""}};
  // With confirm true the other file takes the new values, Budget.qxf is removed and file is
  // changed to name the other file.
  ASSERT_TRUE(store.Edit(file, hooks(true)));
  EXPECT_EQ(file, other);
  EXPECT_EQ(QXFavoriteStore::Read(other).Query, "merged");
  EXPECT_FALSE(plat::fileio::FileExists(root + "/Budget.qxf"));
}

TEST_F(FavoritesStore, RenamesStayInsideAndRefuseTakenNames) {
  const std::string outside = env.MakeDir("outside");
  env.WriteFile("outside/keep.txt", "keep");
  env.WriteFile("x/keep.txt", "keep");
  const std::string a = store.AddFolder(root, "a");
  const std::string b = store.AddFolder(root, "b");
  store.Add(a, "inner", Values("q"), "x");
  std::string renamed;
  // Bad names never leave the Favorites folder.
  for (const char* name : {"../x", "a/b", "../../outside", ".."}) {
    SCOPED_TRACE(name);
    const std::string before = renamed;
    const auto r = store.RenameFolder(store.List(root)[0].Path, name, renamed);
    EXPECT_TRUE(r == QXFavoriteStore::Result::kDone || r == QXFavoriteStore::Result::kExists);
    EXPECT_TRUE(store.Inside(renamed)) << renamed;
  }
  // The decoy files outside and in x, a sibling of Favorites that "../x" would reach, show that no
  // rename escaped: each tree still holds only keep.txt.
  EXPECT_EQ(Tree(env.Path("outside")), (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(Tree(env.Path("x")), (std::set<std::string>{"keep.txt"}));
  EXPECT_EQ(store.RenameFolder(b, "", renamed), QXFavoriteStore::Result::kBadName);
  // A sibling's name is refused.
  const std::string first = store.List(root)[0].Path;
  EXPECT_EQ(store.RenameFolder(b, plat::path::FileName(first), renamed), QXFavoriteStore::Result::kExists);
  // Deleting a renamed folder removes only what is inside Favorites.
  EXPECT_TRUE(store.DeleteFolder(first));
  // DeleteFolder refuses the Favorites root itself and any folder outside it, returning false and
  // leaving outside/keep.txt in place.
  EXPECT_FALSE(store.DeleteFolder(root));
  EXPECT_FALSE(store.DeleteFolder(outside));
  EXPECT_EQ(Tree(env.Path("outside")), (std::set<std::string>{"keep.txt"}));

  // Favorites: a?b gives a_b; a taken name is refused; a rename in case only
  // moves the file.
  std::string f = store.Add(root, "budget", Values("q"), "x");
  // "?" is sanitized to "_", so the file becomes a_b.qxf and the stored Name follows it.
  ASSERT_EQ(store.RenameFavorite(f, "a?b", renamed), QXFavoriteStore::Result::kDone);
  EXPECT_EQ(renamed, root + "/a_b.qxf");
  EXPECT_EQ(QXFavoriteStore::Read(renamed).Name, "a_b");
  const std::string g = store.Add(root, "plan", Values("p"), "x");
  EXPECT_EQ(store.RenameFavorite(g, "a_b", renamed), QXFavoriteStore::Result::kExists);
  // "Plan" differs from "plan" only in case; it is not taken as a clash, and the file moves to
  // Plan.qxf with its query kept.
  EXPECT_EQ(store.RenameFavorite(g, "Plan", renamed), QXFavoriteStore::Result::kDone);
  EXPECT_EQ(renamed, root + "/Plan.qxf");
  EXPECT_FALSE(plat::fileio::FileExists(g));
  EXPECT_EQ(QXFavoriteStore::Read(renamed).Query, "p");
  // renamed is both the source and the output argument here; "../evil" is sanitized as in
  // SanitizeFavoriteName and stays in root.
  EXPECT_EQ(store.RenameFavorite(renamed, "../evil", renamed), QXFavoriteStore::Result::kDone);
  EXPECT_EQ(renamed, root + "/_._evil.qxf");
}

TEST_F(FavoritesStore, ClipboardMovesOnPasteAndKeepsTheCutOneUntilThen) {
  const std::string a = store.AddFolder(root, "a");
  const std::string b = store.AddFolder(root, "b");
  const std::string one = store.Add(a, "one", Values("q1", "Z1", "d1"), "x");
  const std::string two = store.Add(a, "two", Values("q2"), "x");
  store.Add(b, "one", Values("other"), "x");

  // Cut, then Copy of another: the cut one stays where it was.
  store.Cut(one);
  EXPECT_EQ(store.CutFile(), one);
  // Copy replaces the clipboard, so the cut mark is cleared and one stays in a.
  store.Copy(two);
  EXPECT_TRUE(store.CutFile().empty());
  EXPECT_TRUE(plat::fileio::FileExists(one));
  // Copy twice, paste once: the second one.
  store.Copy(one);
  store.Copy(two);
  // The clipboard holds a single entry: the later Copy of two replaces one, so the pasted favorite
  // has query q2, and the copied file stays.
  std::string pasted = store.Paste(b);
  EXPECT_EQ(QXFavoriteStore::Read(pasted).Query, "q2");
  EXPECT_FALSE(store.ClipboardFull());
  EXPECT_TRUE(plat::fileio::FileExists(two));

  // Cut and paste into another folder moves under a unique name, values kept.
  store.Cut(one);
  EXPECT_TRUE(plat::fileio::FileExists(one));
  // b already holds one.qxf, so the moved favorite becomes "one 1". Its stored Name is rewritten
  // to match, while Query, Zone and Desc carry over, and the source is removed only now.
  pasted = store.Paste(b);
  EXPECT_EQ(pasted, b + "/one 1.qxf");
  const QXFavorite moved = QXFavoriteStore::Read(pasted);
  EXPECT_EQ(moved.Name, "one 1");
  EXPECT_EQ(moved.Query, "q1");
  EXPECT_EQ(moved.Zone, "Z1");
  EXPECT_EQ(moved.Desc, "d1");
  EXPECT_FALSE(plat::fileio::FileExists(one));

  // Paste into its own folder changes nothing.
  store.Cut(two);
  // Pasting the cut file into the folder that holds it returns an empty path and leaves a with
  // only two, since one was moved out above.
  EXPECT_EQ(store.Paste(a), "");
  EXPECT_EQ(FavoriteCaptions(store, a), (std::vector<std::string>{"two"}));
}

TEST(FavoritesMenu, StatesFollowTheSelectionAndTheClipboard) {
  using S = QXFavoriteSelection;
  const struct {
    S selection;
    bool clip;
    bool run, paste, del;
  } cases[] = {
      {S::kNone, false, false, false, false},  {S::kNone, true, false, true, false},
      {S::kRoot, false, false, false, false},  {S::kFolder, false, false, false, true},
      {S::kFavorite, false, true, false, true}, {S::kFavorite, true, true, true, true},
  };
  // Run, ToSearchBar, Properties, Cut and Copy share one expected column and are on only for a
  // favorite. Paste follows the clipboard in the cases listed, and Delete is on for a folder or a
  // favorite but not for none or the root.
  for (const auto& c : cases) {
    const QXFavoriteMenuStates s = FavoriteMenuStates(c.selection, c.clip);
    EXPECT_EQ(s.Run, c.run);
    EXPECT_EQ(s.ToSearchBar, c.run);
    EXPECT_EQ(s.Properties, c.run);
    EXPECT_EQ(s.Cut, c.run);
    EXPECT_EQ(s.Copy, c.run);
    EXPECT_EQ(s.Paste, c.paste);
    EXPECT_EQ(s.Delete, c.del);
  }
}

// Every key the panels and the favorite dialogs look up is in both language
// files, and in either language no menu item, label or button shows empty.
const char* const kPanelKeys[] = {
    "FV_Caption", "FV_lbHelp", "FV_AddFavoriteHint", "FV_NewFolder", "FV_Menu", "FV_MENU_RUN", "FV_MENU_Q2SB",
    "FV_MENU_ADD_CURRENT", "MENU_CUT", "MENU_COPY", "MENU_PASTE", "MENU_DELETE", "FV_MENU_NEW_SEARCH",
    "FV_MENU_NEW_FOLDER", "FV_MENU_PROPERTIES", "FV_TreeRoot", "FV_NewFavorite", "FV_NotSaved", "FV_BadName",
    "MSG_OVERWRITE_FAVORITE", "MSG_QUERY_EXISTS", "MSG_DELETE_FAVORITE", "AFV_lbText", "AFV_lbName",
    "AFV_lbCreateIn", "AFV_OK", "AFV_CANCEL", "DFV_Caption", "DFV_lbName", "DFV_lbSearchQuery", "DFV_lbSearchZone",
    "DFV_lbDescription", "DFV_OK", "DFV_CANCEL", "AS_lbCaption", "AS_lbHelp", "AS_lbSearchFor",
    "AS_cbSearchInResult", "AS_cbSearchFulltext", "AS_lbWhere", "AS_gbAdv1", "AS_gbAdv2", "AS_gbEmail1",
    "AS_gbEmail2", "AS_gbAdvText", "AS_gbEmailText", "AS_cbDate", "AS_lbFrom", "AS_lbTo", "AS_lbExample",
    "AS_cbName", "AS_cbFolder", "AS_cbEmailFrom", "AS_cbEmailTo", "AS_cbEmailSubj", "AS_cbEmailCC", "AS_cbEmailOrg",
    "AS_rgType", "AS_rgTypeAND", "AS_rgTypeOR", "AS_bbFind", "AS_bbClear", "NO_ADVSEARCH_FOR_EXTERNAL_ZONES",
    "SD_Caption", "SD_lbHelp", "SD_tbSaveHint", "SD_tbClearTempHint", "SD_tbMenuHint", "SD_ListColName",
    "SD_ListColSize", "SD_ListColType", "SD_ListColModified", "SD_StrAddFrame", "SD_pmFileDelete", "SD_CopyFailed",
    "SD_DialogSaveCaption",
};

TEST(FavoritesTexts, KeysInBothFilesAndNothingShownEmpty) {
  fwtest::TestEnv env;
  InitProgramValues();
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(LanguageFileFor("English")));
  ASSERT_TRUE(russian.AddFile(LanguageFileFor("Russian")));
  // An empty value counts as a missing key.
  for (const char* k : kPanelKeys) {
    EXPECT_FALSE(english.Value(k).empty()) << k << " missing in English.lng";
    EXPECT_FALSE(russian.Value(k).empty()) << k << " missing in Russian.lng";
  }
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    // Each pass resets the language and points LanguageFilePath at one file before any form is
    // built, so every form below is created under that language.
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFrameFavorites favorites(nullptr, env.Path("Favorites"));
    TFAddFavorite add(nullptr, env.Path("Favorites"));
    TFFavorite properties;
    TFrameAdvSearch advanced;
    TFrameTempPanel selected;
    for (QWidget* form : std::initializer_list<QWidget*>{&favorites, &add, &properties, &advanced, &selected}) {
      for (QAction* a : form->findChildren<QAction*>()) {
        // Qt's own inner actions have no name.
        if (!a->isSeparator() && !a->objectName().isEmpty()) {
          EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
        }
      }
      for (QLabel* l : form->findChildren<QLabel*>()) {
        // Labels holding a pixmap show no text, and lbExample is exempt.
        if (l->pixmap().isNull() && l->objectName() != "lbExample") {
          EXPECT_FALSE(l->text().isEmpty()) << l->objectName().toStdString();
        }
      }
      // A button passes with text or a tooltip, so a button that shows only an icon must have a
      // tooltip.
      for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->text().isEmpty() && b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
  }
  // The language is reset again so later tests do not inherit the last file.
  ResetLanguage();
}

// Records every browser message with its code and, when params are given, their query and zone, so
// a test can check what the panel sent and in what order.
class FavoritesPartner : public QXBrowserReceiver {
 public:
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override {
    got.push_back({message, wparam.Code(), params ? params->Query : "", params ? params->Zone : ""});
  }
  struct Got {
    int message, code;
    std::string query, zone;
  };
  std::vector<Got> got;
};

TEST(FavoritesPanel, RunsAsksAndDeletesThroughTheTree) {
  fwtest::TestEnv env;
  InitProgramValues();
  fwtest::RecordingMessages rec;
  const std::string root = env.Path("Favorites");
  {
    // The seeding store lives in its own scope; the panel builds its own store over the same
    // folder. The empty first field leaves Name to Add.
    QXFavoriteStore seed(root);
    const std::string folder = seed.AddFolder(root, "Reports");
    QXFavorite f{"", "\"annual report\"", "Docs", ""};
    seed.Add(folder, "annual", f, "x");
  }
  TFrameFavorites panel(nullptr, root);
  FavoritesPartner browser;
  stBROWSERPARAMS current;
  current.Query = "budget";
  current.Zone = "Docs";
  // The panel gets the receiver and the current search through this message; afterwards the tree
  // holds the root item, which is selected, so Delete is off.
  SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
  ASSERT_NE(panel.ItemOf(root), nullptr);
  EXPECT_EQ(panel.Selection(), QXFavoriteSelection::kRoot);
  EXPECT_FALSE(panel.DeleteAction()->isEnabled());

  // The folder: double-click runs nothing.
  const std::string folder = root + "/Reports";
  ASSERT_TRUE(panel.SelectPath(folder));
  emit panel.Tree()->itemDoubleClicked(panel.ItemOf(folder), 0);
  EXPECT_TRUE(browser.got.empty());
  // The favorite: run and to the search bar send its query with its quotes.
  ASSERT_TRUE(panel.SelectPath(folder + "/annual.qxf"));
  // Run sends WM_BROWSER_SEARCH with the stored query, quotes intact, and the search-bar action
  // sends WM_BROWSER_PAGE with kPageQuery.
  panel.RunQueryAction()->trigger();
  panel.ToSearchBarAction()->trigger();
  ASSERT_EQ(browser.got.size(), 2u);
  EXPECT_EQ(browser.got[0].message, WM_BROWSER_SEARCH);
  EXPECT_EQ(browser.got[0].query, "\"annual report\"");
  EXPECT_EQ(browser.got[0].zone, "Docs");
  EXPECT_EQ(browser.got[1].message, WM_BROWSER_PAGE);
  EXPECT_EQ(browser.got[1].code, kPageQuery);

  // Adding the current search, cancelled in the properties: nothing stays.
  panel.AskProperties = [](QXFavorite&) { return false; };
  panel.tbAddFavoriteClick();
  EXPECT_EQ(panel.Store().List(folder).size(), 1u);
  // Accepted: a favorite named by the current query (the favorite run last)
  // in the selected folder.
  panel.AskProperties = [](QXFavorite&) { return true; };
  panel.tbAddFavoriteClick();
  // The name comes from the query of the favorite run last, not from "budget". Quotes are not
  // allowed in a name and become _, giving "_annual report_".
  const std::string added = folder + "/_annual report_.qxf";
  EXPECT_EQ(QXFavoriteStore::Read(added).Query, "\"annual report\"");

  // Deleting a favorite asks nothing; a folder asks and goes with its contents.
  ASSERT_TRUE(panel.SelectPath(added));
  // The Delete key on a favorite removes it without a message box.
  QTest::keyClick(panel.Tree(), Qt::Key_Delete);
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_FALSE(plat::fileio::FileExists(added));
  // With confirm_reply false the box is shown once and the folder stays; with true the second
  // click removes it, its contents and its tree item.
  rec.confirm_reply = false;
  ASSERT_TRUE(panel.SelectPath(folder));
  panel.Delete1Click();
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, LookupText("MSG_DELETE_FAVORITE"));
  EXPECT_TRUE(plat::fileio::DirExists(folder));
  rec.confirm_reply = true;
  panel.Delete1Click();
  EXPECT_FALSE(plat::fileio::DirExists(folder));
  EXPECT_EQ(panel.ItemOf(folder), nullptr);

  // A renamed caption that is taken goes back, with the message.
  QXFavoriteStore(root).AddFolder(root, "A");
  QXFavoriteStore(root).AddFolder(root, "B");
  // The folders were added by other stores, so the tree is refilled before B can be found.
  panel.FillTree();
  QTreeWidgetItem* b = panel.ItemOf(root + "/B");
  ASSERT_NE(b, nullptr);
  // Editing the caption as a user would starts a rename; Pump processes pending events so it has
  // run before the checks. "A" is taken, so the caption returns to "B" and the message is shown.
  b->setText(0, "A");
  fwtest::Pump(20);
  EXPECT_EQ(rec.boxes.back().text, "Folder with same name already exist !");
  EXPECT_NE(panel.ItemOf(root + "/B"), nullptr);
  EXPECT_EQ(panel.ItemOf(root + "/B")->text(0), "B");
}

TEST(FavoritesPanel, AddDialogAddsInTheChosenFolderAndTheBrowserPanelReloads) {
  fwtest::TestEnv env;
  InitProgramValues();
  fwtest::RecordingMessages rec;
  const std::string root = env.Path("Favorites");
  QXFavoriteStore(root).AddFolder(root, "Reports");
  TFrameFavorites panel(nullptr, root);
  FavoritesPartner browser;
  stBROWSERPARAMS current;
  SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
  TFAddFavorite dialog(nullptr, root);
  // Linking the browser's panel lets the dialog's OK reload it, which the last checks rely on.
  dialog.FavoritesPanel = &panel;
  stBROWSERPARAMS search;
  search.Query = "a:b report";
  search.Zone = "Docs";
  // The search message shows the dialog without modality and proposes the sanitized query as the
  // name: "a:b report" gives "a_b report".
  SendBrowserMessage(&dialog, WM_BROWSER_SEARCH, &browser, &search);
  ASSERT_NE(dialog.FavoritesFrame(), nullptr);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.NameEdit()->text(), "a_b report");
  // The target folder is chosen in the dialog's own favorites frame, not in the browser's panel.
  ASSERT_TRUE(dialog.FavoritesFrame()->SelectPath(root + "/Reports"));
  // OK writes the favorite into Reports with the unsanitized query and zone, then hides the
  // dialog.
  dialog.bbOkClick();
  const QXFavorite added = QXFavoriteStore::Read(root + "/Reports/a_b report.qxf");
  EXPECT_EQ(added.Query, "a:b report");
  EXPECT_EQ(added.Zone, "Docs");
  EXPECT_NE(panel.ItemOf(root + "/Reports/a_b report.qxf"), nullptr);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

// Advanced search: the query the panel sends for its fields (one table of
// cases, each from a fresh panel state), the external-zone refusal, the
// e-mail group, the groups' layout and the head on the scroll page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "browser/AddFavorite.h"
#include "browser/Advquery.h"
#include "browser/Advsearch.h"
#include "browser/Browser4.h"
#include "browser/Browserfonts.h"
#include "browser/Browserpanels.h"
#include "browser/Favorites.h"
#include "browser/Panelhead.h"
#include "browser/Temppanel.h"
#include "core/Qxapp.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Linklabel.h"
#include "winbase/Qxlanguage.h"

namespace {

// Stands in for the browser: keeps the query of each WM_BROWSER_SEARCH the panel sends, in order,
// and ignores other messages and null params.
class AdvPartner : public QXBrowserReceiver {
 public:
  void BrowserMessage(int message, const QXBrowserWParam&, stBROWSERPARAMS* params) override {
    if (message == WM_BROWSER_SEARCH && params) sent.push_back(params->Query);
  }
  std::vector<std::string> sent;
};

// One row of the table: the browser's current query, the field settings, how many times Find is
// pressed, and the exact queries expected.
struct AdvCase {
  const char* what;
  std::string current;  // the browser's query when the panel opens
  std::function<void(TFrameAdvSearch&)> fill;
  int presses;
  std::vector<std::string> sent;
};

void Date(QDateEdit* e, int y, int m, int d) { e->setDate(QDate(y, m, d)); }

// All cases share one panel; each opens with a fresh search message and cleared fields, so only
// the state the panel keeps across searches carries over.
TEST(AdvSearchPanel, SendsTheQueryOfItsFields) {
  fwtest::TestEnv env;
  InitProgramValues();
  fwtest::RecordingMessages rec;
  // A static call on the class, so the within-results state is shared by every panel; it is
  // cleared so earlier tests cannot change these results.
  TFrameAdvSearch::WithinResults().Reset();
  const AdvCase cases[] = {
      {"words and a date range, AND", "",
       [](TFrameAdvSearch& p) {
         p.QueryEdit()->setText("annual report");
         p.DateBox()->setChecked(true);
         // Dates go out as year.month.day with a dash for the range: 2004-01-05 to 2004-03-31
         // gives DATE:[2004.01.05-2004.03.31], joined to the bracketed words by AND.
         Date(p.FromDate(), 2004, 1, 5);
         Date(p.ToDate(), 2004, 3, 31);
       },
       1, {"(annual report) AND DATE:[2004.01.05-2004.03.31]"}},
      {"full text makes a phrase", "",
       [](TFrameAdvSearch& p) {
         p.QueryEdit()->setText("annual report");
         // Full text quotes the words instead of bracketing them.
         p.FulltextBox()->setChecked(true);
       },
       1, {"\"annual report\""}},
      {"a name alone", "",
       [](TFrameAdvSearch& p) {
         p.NameBox()->setChecked(true);
         p.NameEdit()->setText("report.doc");
       },
       1, {"NAME:report.doc"}},
      {"within results with OR keeps AND to the old query", "budget",
       [](TFrameAdvSearch& p) {
         p.WithinResultsBox()->setChecked(true);
         p.OrButton()->setChecked(true);
         // E-mail boxes 0 and 2 give FROM: and SUBJ:, and the two-word subject is bracketed; OR
         // joins these fields, while the old query "budget" stays joined by AND.
         p.EmailBox(0)->setChecked(true);
         p.EmailEdit(0)->setText("smith");
         p.EmailBox(2)->setChecked(true);
         p.EmailEdit(2)->setText("quarterly figures");
       },
       1, {"budget AND (FROM:smith OR SUBJ:(quarterly figures))"}},
      {"one day", "",
       [](TFrameAdvSearch& p) {
         p.DateBox()->setChecked(true);
         // Equal dates give a single day with no range.
         Date(p.FromDate(), 2004, 1, 5);
         Date(p.ToDate(), 2004, 1, 5);
       },
       1, {"DATE:2004.01.05"}},
      {"from after to gives the to day", "",
       [](TFrameAdvSearch& p) {
         p.DateBox()->setChecked(true);
         // When From is after To, only the To day is sent: 2004-05-01 to 2004-03-31 gives
         // DATE:2004.03.31.
         Date(p.FromDate(), 2004, 5, 1);
         Date(p.ToDate(), 2004, 3, 31);
       },
       1, {"DATE:2004.03.31"}},
      {"a ticked name with a blank edit adds nothing", "",
       [](TFrameAdvSearch& p) {
         p.NameBox()->setChecked(true);
         // Blanks alone count as empty, so nothing is sent and no message box appears.
         p.NameEdit()->setText("   ");
       },
       1, {}},
      {"one leading blank and one word", "",
       [](TFrameAdvSearch& p) { p.QueryEdit()->setText(" budget"); }, 1, {"(budget)"}},
      {"within results twice sends once", "plan",
       [](TFrameAdvSearch& p) {
         p.WithinResultsBox()->setChecked(true);
         // Pressed twice with the same narrowing, only the first press sends.
         p.QueryEdit()->setText("costs");
       },
       2, {"plan AND costs"}},
      {"the same narrowing after a new search", "plan",
       [](TFrameAdvSearch& p) {
         p.WithinResultsBox()->setChecked(true);
         // Relies on the row above: a new search message lets the same narrowing send again.
         p.QueryEdit()->setText("costs");
       },
       1, {"plan AND costs"}},
      {"full text with within results: the old query and the terms as groups", "annual report",
       [](TFrameAdvSearch& p) {
         p.WithinResultsBox()->setChecked(true);
         p.FulltextBox()->setChecked(true);
         // With full text on, the old query is bracketed too, and the quoted terms are grouped.
         p.QueryEdit()->setText("travel costs");
       },
       1, {"(annual report) AND (\"travel costs\")"}},
      {"nothing ticked or typed", "", [](TFrameAdvSearch&) {}, 1, {}},
  };
  TFrameAdvSearch panel;
  // The e-mail source is reported present so the e-mail fields take part, and no zone is flagged,
  // so none is refused.
  panel.EmailSourcePresent = [] { return true; };
  panel.ZoneFlags = [](const std::string&) { return 0; };
  stBROWSERPARAMS zones;
  // Zone names separated by CRLF, the last one followed by CRLF as well.
  zones.Zone = "Docs\r\nMail\r\n";
  SendBrowserMessage(&panel, WM_BROWSER_PAGE, kPageZones, &zones);
  AdvPartner browser;
  for (const AdvCase& c : cases) {
    SCOPED_TRACE(c.what);
    stBROWSERPARAMS current;
    current.Query = c.current;
    current.Zone = "Docs";
    // Gives the panel its partner (&browser) and the current query and zone, as the browser does
    // when the panel opens.
    SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
    // Each case starts from cleared fields with AND chosen and full text off, whatever the
    // previous case left.
    panel.sbClearClick();
    panel.AndButton()->setChecked(true);
    panel.FulltextBox()->setChecked(false);
    c.fill(panel);
    // Cleared after setup, so only the queries from the Find presses are compared.
    browser.sent.clear();
    for (int i = 0; i < c.presses; ++i) panel.bbFindClick();
    EXPECT_EQ(browser.sent, c.sent);
  }
  // No case may raise a message box.
  EXPECT_TRUE(rec.boxes.empty());
}

TEST(AdvSearchPanel, RefusesExternalZonesAndSearchesOnCtrlEnter) {
  fwtest::TestEnv env;
  InitProgramValues();
  fwtest::RecordingMessages rec;
  TFrameAdvSearch panel;
  panel.EmailSourcePresent = [] { return false; };
  // Only "Desktop" carries the external flag.
  panel.ZoneFlags = [](const std::string& zone) { return zone == "Desktop" ? kZoneExternal : 0; };
  stBROWSERPARAMS zones;
  zones.Zone = "Desktop\r\nDocs\r\n";
  SendBrowserMessage(&panel, WM_BROWSER_PAGE, kPageZones, &zones);
  AdvPartner browser;
  stBROWSERPARAMS current;
  current.Zone = "Desktop";
  SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
  panel.QueryEdit()->setText("plan");
  panel.bbFindClick();
  // A Find in an external zone sends nothing and shows exactly one box with that language text.
  EXPECT_TRUE(browser.sent.empty());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, LookupText("NO_ADVSEARCH_FOR_EXTERNAL_ZONES"));

  // Choosing a non-external zone lifts the refusal; Ctrl+Enter in the query edit then sends the
  // typed words.
  panel.ZoneBox()->setCurrentText("Docs");
  QTest::keyClick(panel.QueryEdit(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(browser.sent, (std::vector<std::string>{"plan"}));
  // Without the e-mail source its group is hidden and the other one open.
  EXPECT_FALSE(panel.EmailGroup()->isVisibleTo(&panel));
  EXPECT_TRUE(panel.AdvOpen());
  EXPECT_FALSE(panel.NameBox()->isChecked());
}

TEST(AdvSearchPanel, EmailGroupCollapsedWhenTheSourceIsThereAndGroupsMoveTheRest) {
  fwtest::TestEnv env;
  InitProgramValues();
  TFrameAdvSearch panel;
  panel.EmailSourcePresent = [] { return true; };
  panel.resize(240, 600);
  AdvPartner browser;
  stBROWSERPARAMS current;
  // An empty search message is enough to set the groups' starting state.
  SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
  EXPECT_TRUE(panel.EmailGroup()->isVisibleTo(&panel));
  EXPECT_FALSE(panel.AdvOpen());
  EXPECT_FALSE(panel.EmailOpen());
  // 40 pixels is the height of a closed group.
  EXPECT_EQ(panel.AdvancedGroup()->height(), 40);
  // A closed group shows its title alone.
  EXPECT_FALSE(panel.AdvancedText()->isVisibleTo(&panel));
  EXPECT_FALSE(panel.EmailText()->isVisibleTo(&panel));
  const int email_top = panel.EmailGroup()->y();
  panel.gbAdvClick();
  EXPECT_TRUE(panel.AdvancedText()->isVisibleTo(&panel));
  EXPECT_GT(panel.AdvancedGroup()->height(), 40);
  // Opening the advanced group pushes the e-mail group down to 8 pixels below it.
  EXPECT_EQ(panel.EmailGroup()->y(), panel.AdvancedGroup()->y() + panel.AdvancedGroup()->height() + 8);
  EXPECT_GT(panel.EmailGroup()->y(), email_top);
  EXPECT_TRUE(panel.AdvancedFields()->isVisibleTo(&panel));
  panel.gbEmailClick();
  EXPECT_TRUE(panel.EmailFields()->isVisibleTo(&panel));
  EXPECT_TRUE(panel.EmailText()->isVisibleTo(&panel));
  // The AND/OR row stays below the opened e-mail group.
  EXPECT_GE(panel.JoinRow()->y(), panel.EmailGroup()->y() + panel.EmailGroup()->height());
  // Ticking a box enables its field.
  EXPECT_FALSE(panel.NameEdit()->isEnabled());
  panel.NameBox()->setChecked(true);
  EXPECT_TRUE(panel.NameEdit()->isEnabled());
}

TEST(AdvSearchPanel, HeadScrollsWithTheFieldsAndKeepsAWrappedHelpLinkWhole) {
  fwtest::TestEnv env;
  InitProgramValues();
  TFrameAdvSearch panel;
  panel.resize(240, 600);
  panel.show();
  // Found by object name; the panel has no accessor for it.
  auto* head = panel.findChild<TPanelHead*>("pHead");
  ASSERT_NE(head, nullptr);
  // On the scroll page with the fields, no tool bar and no background of its own.
  EXPECT_EQ(head->parentWidget(), panel.QueryEdit()->parentWidget());
  EXPECT_EQ(head->findChild<QToolButton*>(), nullptr);
  // AddButton returns null: this head takes no tool buttons.
  EXPECT_EQ(head->AddButton("tbNone", QIcon(), QString()), nullptr);
  EXPECT_FALSE(head->autoFillBackground());
  EXPECT_EQ(head->height(), 23);
  // The help link sits at y 5 inside a head 23 pixels high, its right edge lined up with the query
  // edit's.
  EXPECT_EQ(head->HelpLink()->y(), 5);
  EXPECT_EQ(head->HelpLink()->geometry().right(), panel.QueryEdit()->geometry().right());
  // A caption that leaves no room puts the link on the first field row; the
  // head grows to hold it.
  head->Caption()->setText(QString(40, QChar('W')));
  head->Arrange();
  EXPECT_EQ(head->HelpLink()->y(), 25);
  EXPECT_GE(head->height(), head->HelpLink()->geometry().bottom() + 1);
  EXPECT_EQ(head->HelpLink()->geometry().right(), panel.QueryEdit()->geometry().right());
}

TEST(AdvSearchPanel, BrowserHostsThePanelsAndTheAddFavoriteDialog) {
  fwtest::TestEnv env;
  InitProgramValues();
  ResetLanguage();
  fwtest::RecordingMessages rec;
  // The dialog lives on the stack and is published through FAddFavorite, so the browser can find
  // it when the panels are connected.
  TFAddFavorite dialog(nullptr, env.Path("Favorites"));
  FAddFavorite = &dialog;
  {
    TFBrowser browser;
    const QXBrowserPanels panels = ConnectBrowserPanels(&browser);
    EXPECT_EQ(browser.SidePanelWidget(TFBrowser::kAdvancedPanel), panels.AdvSearch);
    EXPECT_EQ(browser.SidePanelWidget(TFBrowser::kFavoritesPanel), panels.Favorites);
    EXPECT_EQ(browser.SidePanelWidget(TFBrowser::kTempPanel), panels.TempPanel);
    EXPECT_TRUE(browser.TempPanelButton()->isEnabled());
    EXPECT_EQ(browser.AddFavoriteReceiver, &dialog);
    // Zone lists reach the panels and the dialog.
    stBROWSERPARAMS zones;
    zones.Zone = "Docs\r\nMail\r\n";
    SendBrowserMessage(&browser, WM_BROWSER_PAGE, kPageZones, &zones);
    // Two names give two entries; the trailing CRLF adds none.
    EXPECT_EQ(panels.AdvSearch->ZoneBox()->count(), 2);
    // The favorites panel and the dialog keep the raw CRLF list as it came.
    EXPECT_EQ(panels.Favorites->ZoneList, zones.Zone);
    EXPECT_EQ(dialog.ZoneList, zones.Zone);
    // The edit font reaches the panels when the browser shows.
    browser.show();
    EXPECT_EQ(panels.AdvSearch->QueryEdit()->font().family(), BrowserItemFont("EditFont").Font.family());
    EXPECT_EQ(dialog.NameEdit()->font().family(), BrowserItemFont("EditFont").Font.family());
    // Opening the favorites panel builds its tree; "Add to favorites" shows the dialog.
    ASSERT_TRUE(browser.OpenSidePanel(TFBrowser::kFavoritesPanel));
    EXPECT_EQ(panels.Favorites->Tree()->topLevelItemCount(), 1);
    // The text in the query box becomes the favorite's query in the dialog.
    browser.QueryBox()->setEditText("budget");
    ASSERT_TRUE(browser.AddToFavoritesAction()->isEnabled());
    browser.AddToFavoritesAction()->trigger();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Params().Query, "budget");
  }
  // Cleared before the dialog is destroyed, so the global never points at a dead object.
  FAddFavorite = nullptr;
}

// Enter in any of the panel's fields searches, as its Search button does,
// with Ctrl or without, and Enter on the keypad too.
TEST(AdvSearchPanel, EnterInAnyFieldSearches) {
  fwtest::TestEnv env;
  InitProgramValues();
  fwtest::RecordingMessages rec;
  TFrameAdvSearch panel;
  panel.EmailSourcePresent = [] { return true; };
  panel.ZoneFlags = [](const std::string&) { return 0; };
  stBROWSERPARAMS zones;
  zones.Zone = "Docs\r\nMail\r\n";
  SendBrowserMessage(&panel, WM_BROWSER_PAGE, kPageZones, &zones);
  AdvPartner browser;
  stBROWSERPARAMS current;
  current.Zone = "Docs";
  SendBrowserMessage(&panel, WM_BROWSER_SEARCH, &browser, &current);
  // Tall enough for both open groups; the groups are opened so that their fields are shown and can
  // take focus.
  panel.resize(260, 900);
  panel.show();
  panel.gbAdvClick();
  panel.gbEmailClick();
  panel.QueryEdit()->setText("plan");
  // Every field on, so that each takes keys.
  panel.DateBox()->setChecked(true);
  panel.NameBox()->setChecked(true);
  // The folder fields have no accessors and are found by object name.
  auto* folder_box = panel.findChild<QCheckBox*>("cbFolder");
  auto* folder_edit = panel.findChild<QLineEdit*>("edFolder");
  ASSERT_TRUE(folder_box && folder_edit);
  folder_box->setChecked(true);
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) panel.EmailBox(i)->setChecked(true);
  std::vector<QWidget*> fields = {panel.QueryEdit(), panel.WithinResultsBox(), panel.FulltextBox(), panel.ZoneBox(),
                                  panel.DateBox(),   panel.FromDate(),         panel.ToDate(),       panel.NameBox(),
                                  panel.NameEdit(),  folder_box,               folder_edit,          panel.AndButton(),
                                  panel.OrButton()};
  for (int i = 0; i < QXAdvancedFields::kEmailFields; ++i) {
    fields.push_back(panel.EmailBox(i));
    fields.push_back(panel.EmailEdit(i));
  }
  // Return is the main key, Enter the keypad one; every field is tried with each.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    for (QWidget* w : fields) {
      const std::string name = w->objectName().toStdString();
      ASSERT_TRUE(w->isEnabled()) << name;
      // Each key press must add exactly one query.
      const size_t before = browser.sent.size();
      w->setFocus();
      QTest::keyClick(w, key);
      ASSERT_EQ(browser.sent.size(), before + 1) << name << ": Enter did not search";
      // The query edit still holds "plan", so every search contains it, whichever field took the
      // key.
      EXPECT_NE(browser.sent.back().find("plan"), std::string::npos) << name;
    }
  }
  EXPECT_TRUE(rec.boxes.empty());
}

// At 1,024 x 768, the Search button of the advanced search is in sight
// without scrolling, whichever of its groups are open; the fields scroll
// above it.
TEST(AdvSearchPanel, SearchButtonInSightAt1024x768) {
  fwtest::TestEnv env;
  InitProgramValues();
  ResetLanguage();
  fwtest::RecordingMessages rec;
  TFBrowser browser;
  const QXBrowserPanels panels = ConnectBrowserPanels(&browser);
  TFrameAdvSearch* panel = panels.AdvSearch;
  panel->EmailSourcePresent = [] { return true; };
  // The browser's first place on a 1,024 x 768 screen (Browser4: the
  // screen's height less 30).
  browser.resize(1024, 738);
  browser.show();
  ASSERT_TRUE(browser.OpenSidePanel(TFBrowser::kAdvancedPanel));
  fwtest::Pump(20);
  struct State {
    const char* what;
    bool adv, email;
  } states[] = {{"both groups closed", false, false},
                {"dates and names open", true, false},
                {"e-mail open", false, true},
                {"both open", true, true}};
  for (const State& s : states) {
    SCOPED_TRACE(s.what);
    // Toggled only when the state differs, so each row reaches its state from the row before.
    if (panel->AdvOpen() != s.adv) panel->gbAdvClick();
    if (panel->EmailOpen() != s.email) panel->gbEmailClick();
    fwtest::Pump(10);
    QToolButton* search = panel->SearchButton();
    ASSERT_TRUE(search->isVisible());
    // Whole in the window and not clipped by the scroll box or the panel.
    const QRect in_window(search->mapTo(&browser, QPoint(0, 0)), search->size());
    EXPECT_TRUE(browser.rect().contains(in_window)) << in_window.y() << " of " << browser.height();
    // The visible region equals the whole button only when no ancestor clips it.
    EXPECT_EQ(search->visibleRegion().boundingRect(), search->rect());
    EXPECT_TRUE(panel->rect().contains(QRect(search->mapTo(panel, QPoint(0, 0)), search->size())));
  }
}

// The match choices stay whole inside their box however narrow the panel:
// side by side where both fit, else one under the other, the rows below
// moved down.
TEST(AdvSearchPanel, TheMatchChoicesStayInsideTheirBoxAtEveryWidth) {
  fwtest::TestEnv env;
  InitProgramValues();
  // A new panel is made for each width, from wide to narrow.
  for (const int width : {320, 240, 150}) {
    SCOPED_TRACE(width);
    TFrameAdvSearch panel;
    panel.resize(width, 700);
    panel.show();
    QApplication::processEvents();
    const QWidget* box = panel.AndButton()->parentWidget();
    const QRect and_at = panel.AndButton()->geometry(), or_at = panel.OrButton()->geometry();
    // Each choice must end at least 4 pixels inside the box's right edge.
    EXPECT_LE(and_at.right(), box->width() - 4);
    EXPECT_LE(or_at.right(), box->width() - 4);
    EXPECT_LE(or_at.bottom(), box->height());
    EXPECT_FALSE(and_at.intersects(or_at));
    // The box must end within the height of the join row.
    EXPECT_LE(box->geometry().bottom(), panel.JoinRow()->height());
  }
}

}  // namespace

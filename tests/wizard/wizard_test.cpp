// The zone wizard's controller and its classic pages, offscreen: the
// switching table, Start and Finish with the main window's codes, the
// working copy across Back and Next, unique names; the select page's name
// checks; the types page's preselected, forced and inside types; the
// statistics page's rhythm, estimate, folder checks and "DBPath", and the
// process page's gauge.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

#include "core/Qxfiles.h"
#include "search/Qxdsconfig.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "shell/Qxuinterface.h"
#include "wizard/PSZ.h"
#include "wizard/WCreate.h"
#include "wizard/WDir.h"
#include "wizard/WProcess.h"
#include "wizard/WSelect.h"
#include "wizard/WType.h"
#include "wizard/Wstat.h"
#include "tests/support/Mnemonics.h"
#include "tests/wizard/WizardFixture.h"
#include "winbase/Qttext.h"
#include "winbase/Qxoptions.h"
#include "winbase/Qxtranslate.h"

namespace {

using E = QXWizEvent;
using Strings = std::vector<std::string>;

class WizControl : public fwtest::WizardTest {};
class WizSelect : public fwtest::WizardTest {};
class WizStats : public fwtest::WizardTest {};

// ---------------------------------------------------------------------------
// WizControl

TEST_F(WizControl, SwitchingTable) {
  struct Case {
    int page;
    E event;
    bool running;
    bool stop, position;
    int next;
    bool finish;
  };
  const int S = kWizSelectPage, T = kWizTypesPage, F = kWizFoldersPage, St = kWizStatsPage, C = kWizCreatePage,
            P = kWizPlacesPage, Pr = kWizProcessPage;
  const Case cases[] = {
      {S, E::kNext, false, false, true, F, false},
      {S, E::kNextAlternative, false, false, true, P, false},
      {S, E::kBack, false, true, true, 0, true},
      {S, E::kCancel, false, true, true, 0, true},
      {S, E::kEscape, false, true, true, 0, true},
      {F, E::kNext, false, false, true, T, false},
      {F, E::kBack, false, true, false, S, false},
      {F, E::kCancel, false, true, false, 0, true},
      {F, E::kEscape, false, true, false, 0, true},
      {T, E::kNext, false, false, true, St, false},
      {T, E::kBack, false, false, false, F, false},
      {T, E::kCancel, false, false, false, 0, true},
      {T, E::kEscape, false, false, false, 0, true},
      {St, E::kNext, false, false, true, C, false},
      {St, E::kBack, true, true, false, T, false},
      {St, E::kBack, false, false, false, T, false},
      {St, E::kCancel, true, true, false, 0, true},
      {St, E::kEscape, false, true, false, 0, true},
      {C, E::kCreate, false, false, false, 0, true},
      {C, E::kBack, false, true, false, St, false},
      {C, E::kStop, true, true, false, 0, true},
      {C, E::kEscape, true, true, false, 0, true},
      {P, E::kNext, false, false, true, Pr, false},
      {P, E::kNextAlternative, false, false, true, S, false},
      {P, E::kCancel, false, false, false, 0, true},
      {P, E::kEscape, false, false, false, 0, true},
      {Pr, E::kStarted, true, false, false, 0, true},
      {Pr, E::kStop, true, true, false, 0, true},
      {Pr, E::kEscape, true, true, false, 0, true},
      {Pr, E::kClose, false, false, false, 0, true},  // after the run: nothing to stop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " event " << static_cast<int>(c.event) << " running "
                                    << c.running);
    const QXWizStep s = WizSwitch(c.page, c.event, c.running);
    EXPECT_TRUE(s.known);
    EXPECT_EQ(s.stop, c.stop);
    EXPECT_EQ(s.save_position, c.position);
    EXPECT_EQ(s.next_page, c.next);
    EXPECT_EQ(s.finish, c.finish);
    EXPECT_TRUE(s.close);
  }
  // Only Back out of a running preview marks the working copy changed; the
  // select page's third choice and the places page's classic box decide the
  // mode; the two runs are the pages' own.
  EXPECT_TRUE(WizSwitch(St, E::kBack, true).changed);
  EXPECT_FALSE(WizSwitch(St, E::kBack, false).changed);
  EXPECT_EQ(WizSwitch(S, E::kNext, false).simple_mode, 0);
  EXPECT_EQ(WizSwitch(S, E::kNextAlternative, false).simple_mode, 1);
  EXPECT_EQ(WizSwitch(P, E::kNextAlternative, false).simple_mode, 0);
  EXPECT_EQ(WizSwitch(P, E::kNext, false).simple_mode, -1);
  EXPECT_TRUE(WizSwitch(C, E::kCreate, false).run);
  EXPECT_TRUE(WizSwitch(Pr, E::kStarted, false).run);
  EXPECT_TRUE(WizSwitch(T, E::kBack, false).show_first);
  // No such button.
  EXPECT_FALSE(WizSwitch(P, E::kBack, false).known);
  EXPECT_FALSE(WizSwitch(Pr, E::kBack, false).known);
  EXPECT_FALSE(WizSwitch(5, E::kNext, false).known);
}

TEST_F(WizControl, StartTwiceChangesNothingAndFinishSendsItsCodeOnce) {
  wc_->Start(std::string(), &defaults_);
  EXPECT_TRUE(wc_->Running);
  EXPECT_TRUE(wc_->WasOpened);
  EXPECT_TRUE(wc_->PagesCreated);
  EXPECT_EQ(Visible(), "FWSelect");
  EXPECT_EQ(events_, (std::vector<int>{kEventWizardOpened}));
  wc_->Include.AddDefinition(0, 0, 0, "QXFiles", "/kept");
  wc_->Start("Other", &defaults_);
  EXPECT_EQ(Visible(), "FWSelect");
  EXPECT_TRUE(wc_->IsNew);
  EXPECT_EQ(wc_->Include.Count(), 1);
  EXPECT_EQ(events_.size(), 1u);
  wc_->Finish();
  wc_->Finish();
  EXPECT_FALSE(wc_->Running);
  EXPECT_TRUE(wc_->Name.empty());
  EXPECT_EQ(events_, (std::vector<int>{kEventWizardOpened, kEventWizardClosed}));
}

TEST_F(WizControl, StartShowsTheSelectPageForAZoneAndThePlacesPageInSimpleMode) {
  MakeZone("Alpha");
  MakeZone("Beta");
  wc_->Start("Beta", &defaults_);
  TFWSelect* select = wc_->SelectPage();
  EXPECT_EQ(Visible(), "FWSelect");
  EXPECT_TRUE(select->ChangeButton()->isChecked());
  EXPECT_FALSE(select->ZoneBox()->isEditable());
  EXPECT_EQ(select->ZoneBox()->currentText(), "Beta");
  EXPECT_TRUE(wc_->Changed);
  select->bbCancelClick();
  EXPECT_EQ(Visible(), "");

  wc_->SimpleMode = true;
  wc_->Start(std::string(), &defaults_);
  EXPECT_EQ(Visible(), "FPSZ");
  EXPECT_TRUE(wc_->Name.empty());
  EXPECT_TRUE(wc_->IsNew);
}

// Next right after Start loads the working copy from the default places;
// back on the select page, Next without a change keeps what the later
// pages changed. Coming back shows a fresh default name.
TEST_F(WizControl, NextLoadsTheWorkingCopyOnceAndBackKeepsTheEdits) {
  MakeZone("New search zone");
  wc_->Start(std::string(), &defaults_);
  TFWSelect* select = wc_->SelectPage();
  EXPECT_EQ(select->ZoneBox()->currentText(), "New search zone 1");
  EXPECT_EQ(wc_->Name, "New search zone 1");
  select->ZoneBox()->setEditText("Letters");
  select->bbNextClick();
  EXPECT_EQ(Visible(), "FWDir");
  EXPECT_EQ(wc_->Name, "Letters");
  ASSERT_EQ(wc_->Include.Count(), 1);
  EXPECT_EQ(wc_->Include.Items(0)->Title, docs_);
  EXPECT_EQ(wc_->Folder, AppDBPath);

  // The folders page's edit, then Back to the select page.
  wc_->Include.AddDefinition(0, 0, 0, "QXFiles", env_.MakeDir("home/Documents/Old"));
  wc_->FoldersPage()->bbBackClick();
  EXPECT_EQ(Visible(), "FWSelect");
  EXPECT_TRUE(StopRequested.load());  // folders Back stops a run
  EXPECT_FALSE(wc_->Changed);
  EXPECT_EQ(select->ZoneBox()->currentText(), "New search zone 1");
  EXPECT_EQ(wc_->Name, "New search zone 1");
  select->bbNextClick();
  EXPECT_EQ(Visible(), "FWDir");
  EXPECT_EQ(wc_->Include.Count(), 2);

  // The third choice and then the first again: still a new zone; Next
  // decides the mode.
  wc_->FoldersPage()->bbBackClick();
  select->NewSimplyButton()->click();
  EXPECT_TRUE(wc_->IsNew);
  select->NewButton()->click();
  EXPECT_TRUE(wc_->IsNew);
  EXPECT_TRUE(wc_->Changed);
  wc_->SimpleMode = true;
  select->bbNextClick();
  EXPECT_FALSE(wc_->SimpleMode);
  EXPECT_EQ(Visible(), "FWDir");
  // Changed: the working copy was loaded anew.
  EXPECT_EQ(wc_->Include.Count(), 1);
}

TEST_F(WizControl, UniqueZoneNameIgnoresCase) {
  MakeZone("Mail");
  MakeZone("Mail 1");
  EXPECT_EQ(wc_->UniqueZoneName("Other"), "Other");
  EXPECT_EQ(wc_->UniqueZoneName("Mail"), "Mail 2");
  EXPECT_EQ(wc_->UniqueZoneName("mail"), "mail 2");
  QXStrings names;
  wc_->GetZoneNames(names);
  EXPECT_EQ(names, (QXStrings{"Mail", "Mail 1"}));
}

// Cancel stops a run on every page but the types and places pages; each
// closes the wizard.
TEST_F(WizControl, CancelStopsExceptOnTheTypesAndPlacesPages) {
  struct Case {
    int page;
    bool simple;
    bool stops;
  };
  for (const Case c : {Case{kWizSelectPage, false, true}, Case{kWizFoldersPage, false, true},
                       Case{kWizTypesPage, false, false}, Case{kWizStatsPage, false, true},
                       Case{kWizCreatePage, false, true}, Case{kWizPlacesPage, true, false}}) {
    SCOPED_TRACE(c.page);
    wc_->SimpleMode = false;
    wc_->Start(std::string(), &defaults_);
    wc_->SelectPage()->hide();
    wc_->SimpleMode = c.simple;
    wc_->ShowPage(c.page);
    QDialog* page = wc_->Page(c.page);
    ASSERT_TRUE(page->isVisible());
    StopRequested = false;
    page->findChild<QPushButton*>("bbCancel")->click();
    EXPECT_EQ(StopRequested.load(), c.stops);
    EXPECT_FALSE(wc_->Running);
    EXPECT_EQ(Visible(), "");
    // Escape acts the same.
    wc_->Start(std::string(), &defaults_);
    wc_->SelectPage()->hide();
    wc_->ShowPage(c.page);
    StopRequested = false;
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_EQ(StopRequested.load(), c.stops);
    EXPECT_FALSE(wc_->Running);
  }
}

// The program's maker: the facade's wizard is this controller over the
// facade's data module; the facade's new-zone command opens the simple
// wizard while no zone exists, and the main window hears 12 and 13.
TEST_F(WizControl, TheFacadeOpensTheWizardThroughTheMaker) {
  struct Main : QXUIForm {
    void Notify(int code, QXDbStat*) override { codes.push_back(code); }
    std::vector<int> codes;
  } main;
  {
    QXUIParts parts;
    parts.MakeWizard = MakeZoneWizard;
    QXUInterface ui(&main, 1, parts);
    auto* wc = dynamic_cast<QXWizControl*>(ui.Wizard());
    ASSERT_NE(wc, nullptr);
    EXPECT_EQ(::WizControl, wc);
    EXPECT_EQ(wc->DataModule(), ui.DataModule());
    EXPECT_EQ(wc->ServerName, ui.Options()->CurrentDataServer);
    EXPECT_EQ(wc->SubjectArea, ui.Options()->CurrentSA);
    EXPECT_FALSE(ui.WizardWasOpened());
    ui.NewZone();
    ASSERT_NE(wc->PlacesPage(), nullptr);
    EXPECT_TRUE(wc->PlacesPage()->isVisible());
    EXPECT_TRUE(ui.WizardWasOpened());
    wc->PlacesPage()->CancelButton()->click();
    EXPECT_FALSE(wc->Running);
  }
  EXPECT_EQ(main.codes, (std::vector<int>{kEventWizardOpened, kEventWizardClosed}));
}

// Every page shows a text from the language file on each of its captions,
// labels and buttons, in both languages, and the messages are in both files.
TEST_F(WizControl, EveryPageAndMessageHasItsTextsInBothLanguages) {
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(AppPath + "/Language/English.lng"));
  ASSERT_TRUE(russian.AddFile(AppPath + "/Language/Russian.lng"));
  Strings keys = {"NEW_SEARCH_ZONE_NAME",      "MSG_FWSELECT_BADNAME",   "MSG_FWSELECT_BADNEWNAME",
                  "MSG_FMAREA_SELECT",         "MSG_FWDIR_DEF",          "MSG_FWTYPE_DEF",
                  "WSTAT_DriveInfo",           "MSG_STATINFO_ERRFOLDER", "MSG_STATINFO_ERRDRIVE",
                  "MSG_STATINFO_ERRFREESPACE", "MSG_FWSTAT_NOFILES",     "MSG_FWCREATE_FAILED",
                  "FormPSZ_NOITEMS",           "MAIN_HintSearchZone",    "MSG_FWCREATE_GONE",
                  "WIZCREATE_FcaptionDone",    "WIZCREATE_Done",         "WIZCREATE_Next",
                  "WIZCREATE_Bclose",          "WIZCREATE_Gauge",        "MAIN_RunAdded",
                  "MAIN_RunNothing",           "WIZSTAT_lbIndexFolder"};
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    QXWizControl wc(dm_.get());
    wc.Start(std::string(), &defaults_);
    for (const std::string& k : FormTranslationKeys(wc.PlacesPage(), "FormPSZ").texts) keys.push_back(k);
    for (int n : {kWizSelectPage, kWizTypesPage, kWizFoldersPage, kWizStatsPage, kWizCreatePage, kWizPlacesPage,
                  kWizProcessPage}) {
      QDialog* page = wc.Page(n);
      SCOPED_TRACE(page->objectName().toStdString());
      EXPECT_FALSE(page->windowTitle().isEmpty());
      EXPECT_EQ(fwtest::MnemonicReport(page), "");
      for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->property(kTagProperty).toInt() == -1 && w->property(kTagProperty).isValid()) continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        else continue;
        EXPECT_FALSE(text.isEmpty()) << w->objectName().toStdString();
      }
    }
    wc.Finish();
  }
  for (const std::string& k : keys) {
    EXPECT_TRUE(english.Has(k)) << k << " missing in English.lng";
    EXPECT_TRUE(russian.Has(k)) << k << " missing in Russian.lng";
  }
}

// ---------------------------------------------------------------------------
// WizSelect

TEST_F(WizSelect, NamesTable) {
  MakeZone("Alpha");
  struct Case {
    std::string typed;
    std::string box;  // "" when it passes
  };
  const Case cases[] = {
      {"   ", Warning("MSG_FMAREA_SELECT")},
      {"", Warning("MSG_FMAREA_SELECT")},
      {"a;b/c", Plain("MSG_FWSELECT_BADNAME")},
      {"x,y", Plain("MSG_FWSELECT_BADNAME")},
      {"a&b", Plain("MSG_FWSELECT_BADNAME")},
      {"a|b", Plain("MSG_FWSELECT_BADNAME")},
      {".", Plain("MSG_FWSELECT_BADNAME")},
      {"..", Plain("MSG_FWSELECT_BADNAME")},
      {"a\x01z", Plain("MSG_FWSELECT_BADNAME")},
      {"tab\there", Plain("MSG_FWSELECT_BADNAME")},
      {"ALPHA", Warning("MSG_FWSELECT_BADNEWNAME")},
      {"  alpha  ", Warning("MSG_FWSELECT_BADNEWNAME")},
  };
  wc_->Start(std::string(), &defaults_);
  TFWSelect* select = wc_->SelectPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes_.boxes.clear();
    select->ZoneBox()->setEditText(ToQString(c.typed));
    QTest::keyClick(select->ZoneBox(), Qt::Key_Return);
    EXPECT_EQ(Boxes(), (Strings{c.box}));
    EXPECT_EQ(Visible(), "FWSelect");
  }
  // The rule for a zone to change: only blanks is no name.
  EXPECT_EQ(CheckZoneName("  ", false, {"Alpha"}).key, "MSG_FMAREA_SELECT");
  EXPECT_TRUE(CheckZoneName("Alpha", false, {"Alpha"}).ok());
  EXPECT_TRUE(CheckZoneName(" Alpha 2 ", true, {"Alpha"}).ok());
  boxes_.boxes.clear();
  select->ZoneBox()->setEditText("Alpha 2");
  QTest::keyClick(select->ZoneBox(), Qt::Key_Return);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Visible(), "FWDir");
  EXPECT_EQ(wc_->Name, "Alpha 2");
}

// ---------------------------------------------------------------------------
// WizTypes

class WizTypes : public fwtest::WizardTest {
 protected:
  // Start for a new zone over the documents folder, on to the types page.
  TFWType* TypesPage() {
    wc_->Start(std::string(), &defaults_);
    wc_->SelectPage()->bbNextClick();
    wc_->FoldersPage()->bbNextClick();
    EXPECT_EQ(Visible(), "FWType");
    return wc_->TypesPage();
  }
  void SetDefaults(const QXStrings& items) {
    RegWriteList(kHKCU, AppRegistryPath() + "\\DataSources\\QXFiles\\Default", items);
  }
  static Strings Titles(const QXObjects& list) {
    Strings out;
    for (const QXObject* e : list) out.push_back(e->Name + "|" + e->Title);
    return out;
  }
};

// The default types of the one places source, each under the source that
// handles it.
TEST_F(WizTypes, NewZonePreselectsItsSourcesDefaultTypes) {
  QXDataSources settings{std::string()};
  Strings expected;
  for (const QXObject* d : *settings.GetDefaultTypes("QXFiles")) {
    const QXObject* h = settings.FindSourceForType(d->Title);
    ASSERT_NE(h, nullptr) << d->Title;
    expected.push_back(h->Name + "|" + d->Title);
  }
  ASSERT_FALSE(expected.empty());
  defaults_.AddDefinition(0, 0, 0, "QXFiles", env_.MakeDir("home/Other"));
  TFWType* types = TypesPage();
  // The list ticks them in its own order.
  Strings checked = Titles(types->Manager()->List()->GetChecked());
  std::sort(checked.begin(), checked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(checked, expected);
  EXPECT_EQ(types->ForcedTypes().Count(), 0);
  types->bbNextClick();
  EXPECT_EQ(Visible(), "FWstat");
  // The chosen types reach the working copy's sources.
  EXPECT_NE(wc_->CollectSources().GetSelectedTypesText().find(".TXT|"), std::string::npos);
}

// A forced type lets Next pass with nothing ticked; the next new zone does
// not inherit it.
TEST_F(WizTypes, ForcedTypesPassAndAreNotCarriedToTheNextZone) {
  SetDefaults({"QXFiles,2,.TXT", "QXFiles,8,.LOG"});
  TFWType* types = TypesPage();
  EXPECT_EQ(Titles(types->ForcedTypes()), (Strings{"QXText|.LOG"}));
  types->Manager()->List()->SetChecked(QXObjects());
  types->bbNextClick();
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(Visible(), "FWstat");
  EXPECT_EQ(wc_->CollectSources().GetSelectedTypesText(), ".LOG|");
  wc_->StatsPage()->bbCancelClick();

  SetDefaults({"QXFiles,2,.TXT"});
  types = TypesPage();
  EXPECT_EQ(types->ForcedTypes().Count(), 0);
  types->Manager()->List()->SetChecked(QXObjects());
  types->bbNextClick();
  EXPECT_EQ(Boxes(), (Strings{Warning("MSG_FWTYPE_DEF")}));
  EXPECT_EQ(Visible(), "FWType");
}

// A ticked type of the container source: its Inside list becomes the
// ticked types.
TEST_F(WizTypes, TickedMimeTypeSetsTheInsideTypes) {
  TFWType* types = TypesPage();
  QXObjects ticked("T");
  ticked.Add("QXText", ".TXT");
  ticked.Add("QXMime", ".EMA");
  types->Manager()->List()->SetChecked(ticked);
  types->bbNextClick();
  EXPECT_EQ(Titles(*types->Manager()->Configuration().GetInsideTypes("QXMime")),
            (Strings{"QXText|.TXT", "QXMime|.EMA"}));
}

// A zone of a mail store alone: its messages and their attachments (the
// store's two kinds of item, and the container's Inside types) are
// ticked, so Next keeps the Inside list whole; a zone of folders touches
// no Inside list.
TEST_F(WizTypes, AStoreZoneTicksTheTypesOfItsAttachments) {
  QXDataSources settings{std::string()};
  Strings inside;
  for (const QXObject* t : *settings.GetInsideTypes("QXMime")) inside.push_back(t->Name + "|" + t->Title);
  ASSERT_FALSE(inside.empty());
  defaults_.Clear();
  defaults_.AddDefinition(0, 0, 0, "QXOutlookMapi", "Microsoft Outlook\\Personal folders");
  TFWType* types = TypesPage();
  Strings checked = Titles(types->Manager()->List()->GetChecked());
  Strings expected = inside;
  expected.push_back("QXEMail|.MAPIMSG");
  expected.push_back("QXMime|.EMA");
  std::sort(checked.begin(), checked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(checked, expected);
  types->bbNextClick();
  ASSERT_EQ(Visible(), "FWstat");
  Strings kept = Titles(*types->Manager()->Configuration().GetInsideTypes("QXMime"));
  for (const std::string& t : inside) EXPECT_NE(std::find(kept.begin(), kept.end(), t), kept.end()) << t;
  wc_->StatsPage()->bbCancelClick();

  // Folders alone: the defaults, and QXMime's Inside list as installed.
  defaults_.Clear();
  defaults_.AddDefinition(0, 0, 0, "QXFiles", docs_);
  types = TypesPage();
  for (const QXObject* t : types->Manager()->List()->GetChecked()) EXPECT_NE(t->Name, "QXMime") << t->Title;
  types->bbNextClick();
  EXPECT_EQ(Titles(*types->Manager()->Configuration().GetInsideTypes("QXMime")), inside);
}

// ---------------------------------------------------------------------------
// WizStats

TEST_F(WizStats, RefreshRhythm) {
  wc_->Start(std::string(), &defaults_);
  TFWstat* stats = wc_->StatsPage();
  std::vector<int> shown;
  for (int n = 1; n <= 100; ++n) {
    const QString before = stats->FilesLabel()->text();
    stats->ShowStats(n, false, n * 10);
    if (stats->FilesLabel()->text() != before) shown.push_back(n);
    EXPECT_EQ(wc_->DocumentCount, n);
  }
  std::vector<int> expected;
  for (int n = 1; n <= 30; ++n) expected.push_back(n);
  for (int n = 40; n <= 100; n += 10) expected.push_back(n);
  EXPECT_EQ(shown, expected);
  stats->ShowStats(101, true, 5000);
  EXPECT_EQ(stats->FilesLabel()->text(), "101");
  EXPECT_EQ(stats->SizeLabel()->text().toStdString(), SizeToMbText(5000));
  EXPECT_EQ(wc_->IndexEstimate, 5000 / 3 + 101000 + 800000);
}

TEST_F(WizStats, Estimate) {
  EXPECT_EQ(IndexEstimate(0, 0), 800000);
  EXPECT_EQ(IndexEstimate(10, 999999), 1143333);
  EXPECT_EQ(IndexEstimate(100, 3000000), 1500000);
  // 1000 per document no longer wraps at 32 bits.
  EXPECT_EQ(IndexEstimate(3000000, 3000000000ll), 1000000000ll + 3000000000ll + 400000);
}

TEST_F(WizStats, IndexFolderChecks) {
  plat::volume::VolumeInfo fake;
  fake.found = true;
  fake.mount_point = "/mnt/data";
  fake.sizes_known = true;
  fake.total = 10ull << 30;
  const QXVolumeQuery query = [&](const std::string&) { return fake; };
  const int64_t estimate = 1500000;
  struct Case {
    std::string folder;
    bool network, removable;
    uint64_t free;
    std::string key;
  };
  const uint64_t e = static_cast<uint64_t>(estimate);
  const Case cases[] = {
      {"zones", false, false, e + 1, "MSG_STATINFO_ERRFOLDER"},
      {"/", false, false, e + 1, "MSG_STATINFO_ERRFOLDER"},
      {"/mnt/share/zones", true, false, e + 1, "MSG_STATINFO_ERRDRIVE"},
      {"/media/stick/zones", false, true, e + 1, "MSG_STATINFO_ERRDRIVE"},
      {"/mnt/data/zones", false, false, e, "MSG_STATINFO_ERRFREESPACE"},
      {"/mnt/data/zones", false, false, e + 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fake.network = c.network;
    fake.removable = c.removable;
    fake.free = c.free;
    const QXFolderCheck r = CheckIndexFolder(c.folder, estimate, query);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.ok, c.key.empty());
    if (!r.ok) {
      EXPECT_EQ(r.info, LookupText(c.key));
    }
  }
  fake.free = e + 1;
  EXPECT_EQ(CheckIndexFolder("/mnt/data/zones", estimate, query).info,
            "1.4 Mb free of 10240.0 Mb on /mnt/data");
  // Sizes that cannot be read refuse nothing.
  fake.sizes_known = false;
  EXPECT_TRUE(CheckIndexFolder("/mnt/data/zones", estimate, query).ok);
  // The real answer for the private folder: a local folder, found above a
  // folder that does not exist yet.
  const plat::volume::VolumeInfo real = SystemVolume(env_.Path("tmp/not/yet"));
  EXPECT_TRUE(real.found);
  EXPECT_EQ(real.existing, env_.Path("tmp"));
  EXPECT_FALSE(real.network);
  EXPECT_EQ(plat::volume::HoldingMount("/a/b", {"/", "/a", "/a/b/c", "/a"}), 3);
  EXPECT_EQ(plat::volume::HoldingMount("/ab", {"/a"}), -1);
}

// The folder box: a refused folder shows its reason and a warning; a
// folder that passes becomes the default of new zones without its trailing
// "/".
TEST_F(WizStats, FolderBoxStoresDBPath) {
  plat::volume::VolumeInfo fake;
  fake.found = true;
  fake.mount_point = "/";
  fake.sizes_known = true;
  fake.free = fake.total = 1ull << 40;
  wc_->VolumeQuery = [&](const std::string&) { return fake; };
  wc_->Start(std::string(), &defaults_);
  wc_->SelectPage()->hide();
  TFWstat* stats = wc_->StatsPage();
  stats->show();
  const std::string folder = env_.Path("elsewhere");
  stats->DirBox()->setText(PathToQString(folder + "/"));
  stats->edDirExit();
  EXPECT_EQ(AppDBPath, folder);
  EXPECT_EQ(wc_->Folder, folder);
  EXPECT_EQ(RegReadString(AppRootKey, AppRegistryPath(), "DBPath"), folder);
  EXPECT_TRUE(boxes_.boxes.empty());

  fake.removable = true;
  stats->DirBox()->setText(PathToQString(env_.Path("stick")));
  stats->edDirExit();
  EXPECT_EQ(AppDBPath, folder);
  EXPECT_EQ(stats->InfoLabel()->text().toStdString(), Text("MSG_STATINFO_ERRDRIVE"));
  EXPECT_EQ(Boxes(), (Strings{Warning("MSG_STATINFO_ERRDRIVE")}));
}

// The process page's gauge counts the documents done, on an empty bar: the
// total is not known, so a share would say nothing (a guessed one showed
// the bar nearly full after a few hundred documents of thousands).
TEST_F(WizStats, ProcessPageGauge) {
  wc_->Start(std::string(), &defaults_);
  TFWProcess* process = wc_->ProcessPage();
  wc_->SelectPage()->hide();
  process->show();
  QXDbStat stat;
  process->Progress(kEventRunStart, &stat);
  for (const int n : {3, 4, 100, 513, 100000}) {
    stat.Processed = n;
    stat.ProcessedSize = 100 * n;
    stat.Current = "/docs/" + std::to_string(n) + ".txt";
    process->Progress(kEventRunProgress, &stat);
    EXPECT_EQ(process->Gauge()->value(), process->Gauge()->minimum()) << n;
    EXPECT_EQ(process->Gauge()->text().toStdString(), std::to_string(n) + " documents");
    EXPECT_EQ(process->FilesLabel()->text().toInt(), n);
    EXPECT_EQ(wc_->IndexEstimate, IndexEstimate(n, 100 * n));
  }
  EXPECT_TRUE(process->FileLabel()->text().endsWith("100000.txt"));
}

}  // namespace

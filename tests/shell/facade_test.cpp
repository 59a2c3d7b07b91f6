// The user-interface facade: construction and destruction, the query
// history, sorting and field titles, process-state texts, the engine-busy
// test before zone commands, the zone commands with a fake wizard and a fake
// schedule editor, deleting and rebuilding zones.
#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <memory>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "core/Qxfiles.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "core/Qxsubject.h"
#include "core/Qxzonelock.h"
#include "platform/cp1251.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "search/Qxqueryproxy.h"
#include "search/Qxsearchsteps.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Qxlanguage.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the main window: Notify keeps each event code with the zone's name, or an empty
// name when no stat comes, so tests compare pairs such as (kEventZoneCreated, "Docs").
class FakeMain : public QXUIForm {
 public:
  void Notify(int code, QXDbStat* stat) override { events.push_back({code, stat ? stat->Name : ""}); }
  std::vector<std::pair<int, std::string>> events;
};

// One entry per Start; a new zone's entry has an empty name, e.g. "|classic|".
struct WizardLog {
  std::vector<std::string> starts;  // "name|simple|places"
};

class FakeWizard : public QXZoneWizard {
 public:
  explicit FakeWizard(WizardLog* log) : log_(log) {}
  // Reads SimpleMode as it is when Start is called, and sets WasOpened, which is what lets
  // WizardWasOpened answer true after NewZone; each default place is logged as "Name:Title;".
  void Start(const std::string& name, QXRecBlock* defaults) override {
    std::string places;
    for (const QXRecString* p : *defaults) places += p->Name + ":" + p->Title + ";";
    log_->starts.push_back(name + "|" + (SimpleMode ? "simple" : "classic") + "|" + places);
    WasOpened = true;
  }

 private:
  WizardLog* log_;
};

// Answers with a set reply; its destructor (the editor outlives the data
// module) records what the facade answers without one.
class FakeEditor : public QXScheduleEditor {
 public:
  // ok is both Edit's reply and whether schedule is overwritten with text; seen gets
  // "zone|schedule" with the schedule as handed in; on_destroy runs from the editor's destructor.
  struct Script {
    bool ok = true;
    std::string text;
    std::vector<std::string> seen;  // "zone|schedule" per Edit
    std::function<void()> on_destroy;
  };
  explicit FakeEditor(Script* s) : s_(s) {}
  ~FakeEditor() override {
    if (s_->on_destroy) s_->on_destroy();
  }
  // On a false reply the schedule string is left as handed in, so the facade has nothing new to
  // store.
  bool Edit(const std::string& zone, std::string& schedule) override {
    s_->seen.push_back(zone + "|" + schedule);
    if (s_->ok) schedule = s_->text;
    return s_->ok;
  }

 private:
  Script* s_;
};

class Facade : public ::testing::Test {
 protected:
  // The facade and the engine read these globals, so each test begins with the language, database
  // path, stop flag and search-busy flag reset.
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    AppDBPath.clear();
    StopRequested = false;
    BrowserBusy = false;
  }
  // The facade is destroyed first, so its shutdown, which writes history, options and zones back
  // as BuildsTheEngineAndEndsIt shows, runs before the globals are reset; the debug switches that
  // DebugSwitches sets are cleared too.
  void TearDown() override {
    ui_.reset();
    ResetLanguage();
    AppDBPath.clear();
    DebugFailedFiles = DebugDescList = false;
    BrowserBusy = false;
  }
  // The facade reports its events and owns its message boxes through main_; with the default empty
  // parts it has no wizard and no schedule editor.
  QXUInterface& Make(QXUIParts parts = {}) {
    ui_ = std::make_unique<QXUInterface>(&main_, 1, std::move(parts));
    return *ui_;
  }
  // The first factory makes the wizard, the second the schedule editor; each fake writes into the
  // fixture's wizard_ and editor_, which outlive any facade a test rebuilds.
  QXUIParts Fakes() {
    return {[this] { return std::make_unique<FakeWizard>(&wizard_); },
            [this] { return std::make_unique<FakeEditor>(&editor_); }};
  }
  // Creates the zone directly in the data module, not through a wizard, on the server and default
  // subject area the tests then expect.
  bool CreateZone(const std::string& name) {
    return ui_->DataModule()->CreateBase(name, "", "", "QXDataServer46", std::string(kDefaultSubjectArea));
  }

  fwtest::TestEnv env_;
  FakeMain main_;
  WizardLog wizard_;
  FakeEditor::Script editor_;
  std::unique_ptr<QXUInterface> ui_;
};

// A log from an earlier run and a stored history exist before the facade is built: construction
// must delete the log, load the history and publish TheDataModule and WizControl; destruction
// clears both and writes the history back.
TEST_F(Facade, BuildsTheEngineAndEndsIt) {
  env_.WriteFile("home/.local/state/fernwhistle/Fernwhistle.log", "old run\n");
  RegWriteList(kHKCU, HistoryKey(), {"newest", "older"});
  QXUInterface& ui = Make(Fakes());
  EXPECT_EQ(TheDataModule, ui.DataModule());
  EXPECT_EQ(WizControl, ui.Wizard());
  EXPECT_FALSE(ui.Busy);
  EXPECT_FALSE(ui.ConfigFailed);
  EXPECT_EQ(ui.Status, 1);
  EXPECT_GT(ProgramStartTime, 0);
  EXPECT_FALSE(fs::exists(env_.Path("home/.local/state/fernwhistle/Fernwhistle.log")))
      << "the program's own log starts afresh";
  EXPECT_EQ(LanguageFilePath, LanguageFileFor("English"));
  EXPECT_EQ(ui.History(), QXStrings({"newest", "older"}));
  // The wizard's new zones get the options' server and subject area.
  EXPECT_EQ(ui.Wizard()->ServerName, "QXDataServer46");
  EXPECT_EQ(ui.Wizard()->SubjectArea, "Documents");
  // Zone events reach the main window.
  ASSERT_TRUE(CreateZone("Docs"));
  ASSERT_EQ(main_.events.size(), 1u);
  EXPECT_EQ(main_.events[0], std::make_pair(kEventZoneCreated, std::string("Docs")));
  // The engine's texts come from the language file.
  EXPECT_EQ(ui.DataModule()->LookupText("PRC_INDEX"), LookupText("PRC_INDEX"));

  // With room for five, "report" goes in front of the two loaded queries, giving the three-item
  // list checked once the facade is gone.
  ui.Options()->HistoryLength = 5;
  ui.AddToHistory("report");
  ui.Options()->SetStayOnTop(true);
  ui_.reset();
  EXPECT_EQ(TheDataModule, nullptr);
  EXPECT_EQ(WizControl, nullptr);
  QXStrings stored;
  RegReadList(kHKCU, HistoryKey(), stored);
  EXPECT_EQ(stored, QXStrings({"report", "newest", "older"}));
  EXPECT_EQ(RegReadInt(kHKCU, QXOptions::CommonKey(), "Options") & 0x4, 0x4) << "options saved";
  // The zone list went back to the registry with the data module.
  QXStrings zones;
  RegReadList(kHKCU, AppRegistryPath() + "\\DataBases", zones);
  EXPECT_EQ(zones.size(), 1u);
}

// The bare environment has no settings, so the engine's own English box and then the facade's
// MSG_ERR_CONFIG box, without an owner, each appear once; Status drops to 0 and CanOperate
// refuses.
TEST_F(Facade, NoSettingsAnywhereFailsTheConfiguration) {
  fwtest::TestEnv bare(false);
  // Program values are read again, now from the bare environment rather than the fixture's.
  InitProgramValues();
  fwtest::RecordingUi engine_boxes;
  fwtest::RecordingMessages boxes;
  QXUInterface& ui = Make(Fakes());
  ASSERT_EQ(engine_boxes.boxes.size(), 1u);
  EXPECT_EQ(engine_boxes.boxes[0].text, "Configuration failed !");
  EXPECT_EQ(engine_boxes.boxes[0].caption, "Error");
  EXPECT_TRUE(ui.ConfigFailed);
  EXPECT_EQ(ui.Status, 0);
  EXPECT_FALSE(ui.CanOperate());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].owner, nullptr);
  EXPECT_EQ(boxes.boxes[0].text, LookupText("MSG_ERR_CONFIG"));
  ui_.reset();
}

TEST_F(Facade, DebugSwitches) {
  struct Case {
    QStringList args;
    bool failed, desclist;
  } cases[] = {
      {{"Fernix"}, false, false},
      {{"Fernix", "/DEBUG_FAILED_FILES"}, true, false},
      {{"Fernix", "/s", "/debug_desclist"}, false, true},
      {{"Fernix", "/Debug_DescList", "/debug_failed_files"}, true, true},
      // "/" is the only switch character; the program's own name is no
      // switch; the word must be whole.
      {{"Fernix", "-DEBUG_DESCLIST", "DEBUG_FAILED_FILES"}, false, false},
      {{"/DEBUG_DESCLIST"}, false, false},
      {{"Fernix", "/DEBUG_DESCLISTS", "//DEBUG_FAILED_FILES"}, false, false},
  };
  // Both switches start true in each case, so an absent switch must be cleared, not left alone;
  // e.g. "/s" is ignored and "/debug_desclist" matches regardless of case, so only DebugDescList
  // ends true.
  for (const Case& c : cases) {
    DebugFailedFiles = DebugDescList = true;
    ApplyDebugSwitches(c.args);
    EXPECT_EQ(DebugFailedFiles, c.failed) << c.args.join(' ').toStdString();
    EXPECT_EQ(DebugDescList, c.desclist) << c.args.join(' ').toStdString();
  }
}

TEST_F(Facade, History) {
  QXUInterface& ui = Make();
  const std::string clear = LookupText("CMD_CLEARLIST");
  ASSERT_FALSE(clear.empty());
  struct Case {
    QXStrings before;  // newest first
    int length;
    std::string added;
    QXStrings after;
  } cases[] = {
      {{"q1", "q2", "q3"}, 3, "q4", {"q4", "q1", "q2"}},
      // Already there in another case: nothing changes, not even the order.
      {{"q1", "q2", "q3"}, 3, "Q2", {"q1", "q2", "q3"}},
      {{"q1"}, 3, "q2", {"q2", "q1"}},
      {{"q1", "q2"}, 3, clear, {}},
      // HistoryLength 0 (missing from the registry) keeps nothing.
      {{}, 0, "q1", {}},
  };
  // Each case starts by adding the clear-list text, which empties the history, then adds the
  // queries oldest first so the newest ends in front; e.g. q1,q2,q3 with length 3 plus "q4" gives
  // q4,q1,q2, as q3 falls off.
  for (const Case& c : cases) {
    ui.Options()->HistoryLength = 100;
    ui.AddToHistory(clear);
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) ui.AddToHistory(*it);
    ASSERT_EQ(ui.History(), c.before);
    ui.Options()->HistoryLength = c.length;
    ui.AddToHistory(c.added);
    EXPECT_EQ(ui.History(), c.after) << c.added;
    // FillHistory replaces whatever the list held ("stale") with the history followed by the
    // clear-list command.
    QXStrings items{"stale"};
    ui.FillHistory(items);
    QXStrings expected = c.after;
    expected.push_back(clear);
    EXPECT_EQ(items, expected) << c.added;
  }
}

// A field's title is "<FIELD>_TITLE" from the language file; the relevance text maps to itself,
// while an unknown or lower-case name gives "NOTHING"; SortFieldByTitle maps back and returns an
// unknown title unchanged.
TEST_F(Facade, FieldTitles) {
  QXUInterface& ui = Make();
  const std::string relevance = LookupText("SORT_Relevancy");
  ASSERT_FALSE(relevance.empty());
  // Field titles come from "<FIELD>_TITLE".
  ASSERT_NE(ui.GetSubjectArea(), nullptr);
  const std::string date = LookupText("DATE_TITLE");
  ASSERT_FALSE(date.empty());
  struct TitleCase {
    std::string name, title;
  } names[] = {{"DATE", date}, {relevance, relevance}, {"NOSUCHFIELD", "NOTHING"}, {"date", "NOTHING"}};
  for (const TitleCase& c : names) EXPECT_EQ(ui.SortTitleByField(c.name), c.title) << c.name;
  struct FieldCase {
    std::string title, name;
  } titles[] = {{date, "DATE"}, {LookupText("SUBJ_TITLE"), "SUBJ"}, {"No such title", "No such title"}};
  for (const FieldCase& c : titles) EXPECT_EQ(ui.SortFieldByTitle(c.title), c.name) << c.title;
}

// The expected Russian texts are converted to CP1251, the encoding in which the facade returns
// them here.
TEST_F(Facade, RussianFieldTitles) {
  LanguageFilePath = LanguageFileFor("Russian");
  QXUInterface& ui = Make();
  const std::string date = plat::Utf8ToCp1251("Дата"), subject = plat::Utf8ToCp1251("Тема");
  EXPECT_EQ(ui.SortTitleByField("DATE"), date);
  EXPECT_EQ(ui.SortTitleByField("SUBJ"), subject);
  EXPECT_EQ(ui.SortFieldByTitle(date), "DATE");
  EXPECT_EQ(ui.SortTitleByField(plat::Utf8ToCp1251("По релевантности")), plat::Utf8ToCp1251("По релевантности"));
  EXPECT_EQ(ui.ProcessStateText(), plat::Utf8ToCp1251("Готово"));
}

// The question is the Russian text followed by a blank, the zone name and "?"; declining it makes
// DeleteZone return false.
TEST_F(Facade, RussianDeleteQuestion) {
  LanguageFilePath = LanguageFileFor("Russian");
  QXUInterface& ui = Make();
  ASSERT_TRUE(CreateZone("StoreOnly"));
  fwtest::RecordingMessages rec;
  rec.confirm_reply = false;
  EXPECT_FALSE(ui.DeleteZone("StoreOnly", false));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text, plat::Utf8ToCp1251("Удалить зону поиска StoreOnly?"));
}

// States 0 to 6 each have a distinct, non-empty text from kStateKeys; -1 and 7, outside that
// table, give an empty text.
TEST_F(Facade, ProcessStateTexts) {
  QXUInterface& ui = Make();
  std::vector<std::string> seen;
  for (int state = -1; state <= 7; ++state) {
    ui.DataModule()->Mode = state;
    EXPECT_EQ(ui.GetProcessState(), state);
    const std::string text = ui.ProcessStateText();
    if (state < 0 || state > 6) {
      EXPECT_EQ(text, "") << state;
      continue;
    }
    EXPECT_EQ(text, LookupText(QXUInterface::kStateKeys[state])) << state;
    EXPECT_FALSE(text.empty()) << state;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << state << " has a text of its own";
    seen.push_back(text);
  }
  // Mode goes back to idle before the fixture destroys the facade.
  ui.DataModule()->Mode = 0;
}

TEST_F(Facade, CanOperateAndTheEngineBusyTest) {
  QXUInterface& ui = Make();
  const std::string process = LookupText("MSG_FMAREA_PROCESS"), cant = LookupText("MSG_CANT_PERFORM_OP"),
                    config = LookupText("MSG_ERR_CONFIG");
  ASSERT_FALSE(process.empty() || cant.empty() || config.empty());
  struct Case {
    const char* what;
    bool config_failed;
    int mode;
    bool zone_operation, search, facade_busy;
    bool can, busy;
    std::string box;
    bool owned;
  } cases[] = {
      {"idle", false, 0, false, false, false, true, false, "", false},
      {"configuration failed", true, 0, false, false, false, false, false, config, false},
      {"update running", false, kModeUpdate, false, false, false, false, true, process, true},
      {"zone operation between preview and index run", false, 0, true, false, false, false, true, process, true},
      {"search running (BrowserBusy)", false, 0, false, true, false, false, true, process, true},
      {"facade busy (report)", false, 0, false, false, true, false, true, cant, true},
      {"configuration failed comes first", true, kModeUpdate, false, true, true, false, true, config, false},
  };
  // Every input is set afresh per case. A failed configuration is reported first, with
  // MSG_ERR_CONFIG and no owner; engine or search activity gives MSG_FMAREA_PROCESS and a busy
  // facade MSG_CANT_PERFORM_OP, both owned by main_.
  for (const Case& c : cases) {
    fwtest::RecordingMessages rec;
    ui.ConfigFailed = c.config_failed;
    ui.DataModule()->Mode = c.mode;
    BrowserBusy = c.search;
    ui.Busy = c.facade_busy;
    std::unique_ptr<QXDataModule::ZoneOperation> op;
    // While this ZoneOperation exists the data module counts as busy; op is declared inside the
    // loop, so it ends with each case.
    if (c.zone_operation) op = std::make_unique<QXDataModule::ZoneOperation>(*ui.DataModule());
    EXPECT_EQ(ui.EngineBusy(), c.busy) << c.what;
    EXPECT_EQ(ui.CanOperate(), c.can) << c.what;
    // At most one box across both calls, so EngineBusy and CanOperate together warn only once per
    // case.
    ASSERT_EQ(rec.boxes.size(), c.box.empty() ? 0u : 1u) << c.what;
    if (!c.box.empty()) {
      EXPECT_EQ(rec.boxes[0].kind, fwtest::RecordingMessages::Box::kWarning) << c.what;
      EXPECT_EQ(rec.boxes[0].text, c.box) << c.what;
      EXPECT_EQ(rec.boxes[0].owner, c.owned ? static_cast<QWidget*>(&main_) : nullptr) << c.what;
    }
  }
  ui.ConfigFailed = false;
  ui.DataModule()->Mode = 0;
  ui.Busy = false;
}

// GetZoneNames empties the list first ("untouched" goes); zone names are matched with case, so
// "docs" is not found; an unknown zone has flags 0 and a hint that is just its name.
TEST_F(Facade, ZoneQueries) {
  QXUInterface& ui = Make();
  QXStrings names{"untouched"};
  ui.GetZoneNames(names);
  EXPECT_TRUE(names.empty());
  ASSERT_TRUE(CreateZone("Docs"));
  ASSERT_TRUE(CreateZone("Mail"));
  ui.GetZoneNames(names);
  EXPECT_EQ(names, QXStrings({"Docs", "Mail"}));
  ASSERT_NE(ui.GetZoneInfo("Docs"), nullptr);
  EXPECT_EQ(ui.GetZoneInfo("Docs")->Name, "Docs");
  EXPECT_EQ(ui.GetZoneInfo("docs"), nullptr);
  ui.DataModule()->Zones->Find("Mail")->Flags = kZoneReadOnly;
  EXPECT_EQ(ui.GetZoneFlags("Mail"), kZoneReadOnly);
  EXPECT_EQ(ui.GetZoneFlags("Nope"), 0);
  QXRecBlock in("DescInclude"), ex("DescExclude");
  in.AddDefinition(0, 0, 0, "QXFiles", "/srv/papers");
  ASSERT_EQ(ui.DataModule()->SetZoneDescriptors("Docs", in, ex, ""), 1);
  const std::string hint = ui.GetZoneHint("Docs");
  // rfind at position 0 only tests that the hint starts with this text, since the update time
  // after it varies.
  EXPECT_EQ(hint.rfind("Zone: Docs\nPlaces:\n  /srv/papers\nLast update: ", 0), 0u) << hint;
  EXPECT_EQ(ui.GetZoneHint("Nope"), "Nope");
}

TEST_F(Facade, WithoutADataModuleTheOperationsAnswerEmpty) {
  // The schedule editor is a window that outlives the data module: what it
  // asks the facade then is answered without one.
  QXUInterface& ui = Make(Fakes());
  ASSERT_TRUE(CreateZone("Docs"));
  editor_.ok = false;
  // The editor is asked once here and refuses; on_destroy, set next, then runs while the facade is
  // being destroyed.
  ASSERT_FALSE(ui.EditSchedule("Docs"));
  bool asked = false;
  editor_.on_destroy = [&] {
    asked = true;
    QXStrings names{"kept"};
    ui.GetZoneNames(names);
    EXPECT_EQ(names, QXStrings({"kept"}));
    EXPECT_EQ(ui.GetZoneInfo("Docs"), nullptr);
    EXPECT_EQ(ui.GetZoneHint("Docs"), "");
    EXPECT_EQ(ui.GetZoneFlags("Docs"), 0);
    EXPECT_EQ(ui.GetProcessState(), 0);
    EXPECT_EQ(ui.GetSubjectArea(), nullptr);
    EXPECT_EQ(ui.SortTitleByField("DATE"), "NOTHING");
    EXPECT_FALSE(ui.DeleteZone("Docs", true));
    EXPECT_FALSE(ui.UpdateZone("Docs"));
    EXPECT_FALSE(ui.RebuildZone("Docs"));
    EXPECT_FALSE(ui.HasServerErrors("Docs"));
    EXPECT_TRUE(ui.EngineBusy()) << "busy while it is destroyed";
  };
  ui_.reset();
  EXPECT_TRUE(asked);
}

TEST_F(Facade, DeleteZone) {
  QXUInterface& ui = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  // No blank before the question mark.
  const std::string question = LookupText("MSG_FAREA_DELETE_CONFIRM") + " Docs?";
  const std::string in_use = LookupText("MSG_FMAREA_DELETE");
  ASSERT_FALSE(in_use.empty());

  struct Case {
    const char* what;
    std::string name;
    bool quiet, open, reply;
    bool result;
    std::vector<std::string> boxes;  // "W:text" or "C:text"
    bool zone_after;
  } cases[] = {
      {"unknown zone", "Nope", false, false, true, false, {}, true},
      {"Cancel keeps the zone", "Docs", false, false, false, false, {"C:" + question}, true},
      {"an open zone is refused", "Docs", false, true, true, false, {"W:" + in_use}, true},
      {"an open zone, quietly", "Docs", true, true, true, false, {}, true},
      {"OK drops it", "Docs", false, false, true, true, {"C:" + question}, false},
  };
  // "OK drops it" comes last because it removes the zone the other cases need.
  for (const Case& c : cases) {
    fwtest::RecordingMessages rec;
    rec.confirm_reply = c.reply;
    // An open connection marks the zone as in use; a nonzero handle means it was opened, and it is
    // closed right after the call so the next case finds the zone free.
    const int conn = c.open ? TheKernel->Connect("Docs") : 0;
    if (c.open) {
      ASSERT_NE(conn, 0) << c.what;
    }
    // Events are cleared so only this call's events are counted.
    main_.events.clear();
    EXPECT_EQ(ui.DeleteZone(c.name, c.quiet), c.result) << c.what;
    if (conn) TheKernel->Disconnect(conn);
    std::vector<std::string> boxes;
    for (const auto& b : rec.boxes) {
      boxes.push_back((b.kind == fwtest::RecordingMessages::Box::kConfirm ? "C:" : "W:") + b.text);
      EXPECT_EQ(b.owner, &main_) << c.what;
    }
    EXPECT_EQ(boxes, c.boxes) << c.what;
    EXPECT_EQ(ui.GetZoneInfo("Docs") != nullptr, c.zone_after) << c.what;
    // A successful delete sends exactly one kEventZoneDropped carrying the zone name.
    if (c.result) {
      ASSERT_EQ(main_.events.size(), 1u);
      EXPECT_EQ(main_.events[0], std::make_pair(kEventZoneDropped, std::string("Docs")));
    }
  }
}

TEST_F(Facade, WizardAndScheduleEditorCommands) {
  // The default place of a new zone is the documents folder, when it exists.
  env_.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  // The documents folder is read from user-dirs.dirs with $HOME expanded, but Papers does not
  // exist yet, so DefaultInclude is empty and no wizard has opened.
  QXUInterface& missing = Make(Fakes());
  EXPECT_EQ(missing.DocumentsFolder, env_.Home() + "/Papers");
  EXPECT_EQ(missing.LocalDataFolder, env_.Home() + "/.local/share");
  EXPECT_EQ(missing.DefaultInclude().Count(), 0);
  EXPECT_FALSE(missing.WizardWasOpened());
  ui_.reset();

  const std::string papers = env_.MakeDir("home/Papers");
  // Made once the folder exists: DefaultInclude now holds one QXFiles place whose title is that
  // path.
  QXUInterface& ui = Make(Fakes());
  ASSERT_EQ(ui.DefaultInclude().Count(), 1);
  EXPECT_EQ(ui.DefaultInclude().Items(0)->Name, "QXFiles");
  EXPECT_EQ(ui.DefaultInclude().Items(0)->Title, papers);

  // The first zone: the simple wizard with the default place.
  ui.NewZone();
  EXPECT_TRUE(ui.WizardWasOpened());
  ASSERT_TRUE(CreateZone("Docs"));
  // A further zone: the classic wizard, without default places from now on.
  ui.NewZone();
  ui.Options()->SetSimpleWizard(true);
  ui.NewZone();
  ui.Options()->SetSimpleWizard(false);
  ui.EditZone("Docs");
  ui.EditZone("Nope");
  {
    fwtest::RecordingMessages rec;
    ui.DataModule()->Mode = kModeUpdate;
    ui.EditZone("Docs");  // refused with the warning
    ui.DataModule()->Mode = 0;
    EXPECT_EQ(rec.boxes.size(), 1u);
  }
  // NewZone with no zones starts the simple wizard with the Papers place; with Docs present it
  // starts the classic one without places; SetSimpleWizard(true) gives simple without places;
  // EditZone passes the name; an unknown zone and an edit refused during an update start nothing.
  EXPECT_EQ(wizard_.starts, std::vector<std::string>({"|simple|QXFiles:" + papers + ";", "|classic|", "|simple|",
                                                      "Docs|classic|"}));

  // The schedule editor: OK stores the text in the zone and its file.
  const std::string ini = ui.GetZoneInfo("Docs")->Path + "/database.ini";
  ui.GetZoneInfo("Docs")->TimeShedule = "Never";
  editor_.text = "Every 2 1";
  // OK stores the text both in the zone record and under TimeShedule in the zone's database.ini.
  EXPECT_TRUE(ui.EditSchedule("Docs"));
  EXPECT_EQ(ui.GetZoneInfo("Docs")->TimeShedule, "Every 2 1");
  EXPECT_EQ(IniReadString(ini, "DataBase", "TimeShedule"), "Every 2 1");
  editor_.ok = false;
  editor_.text = "1 8  ";
  // A refusal leaves the stored schedule as it was, and an unknown zone never reaches the editor,
  // so seen holds just two calls, each with the schedule current at that time.
  EXPECT_FALSE(ui.EditSchedule("Docs"));
  EXPECT_EQ(ui.GetZoneInfo("Docs")->TimeShedule, "Every 2 1");
  EXPECT_FALSE(ui.EditSchedule("Nope"));
  EXPECT_EQ(editor_.seen, std::vector<std::string>({"Docs|Never", "Docs|Every 2 1"}));
  // While another writer holds the zone, the edit is refused and nothing changes.
  QXZoneWriterLock other(ui.GetZoneInfo("Docs")->Path);
  ASSERT_EQ(other.Acquire(), 1);
  editor_.ok = true;
  editor_.text = "Every 3 1";
  EXPECT_FALSE(ui.EditSchedule("Docs"));
  EXPECT_EQ(ui.GetZoneInfo("Docs")->TimeShedule, "Every 2 1");
  EXPECT_EQ(IniReadString(ini, "DataBase", "TimeShedule"), "Every 2 1");
}

// With empty parts neither wizard nor editor exists, so the commands do nothing visible and
// RunCommand answers 0.
TEST_F(Facade, WithoutWizardAndEditorTheCommandsOpenNothing) {
  QXUInterface& ui = Make();
  ASSERT_TRUE(CreateZone("Docs"));
  ui.NewZone();
  ui.EditZone("Docs");
  EXPECT_FALSE(ui.WizardWasOpened());
  EXPECT_FALSE(ui.EditSchedule("Docs"));
  EXPECT_EQ(ui.RunCommand("anything"), 0);
}

TEST_F(Facade, StopSetsTheStopAndLetsEventsRun) {
  QXUInterface& ui = Make();
  fwtest::RecordingUi host;
  StopRequested = false;
  // Stop sets StopRequested and lets pending events run once, which the RecordingUi host counts in
  // pumps.
  ui.Stop();
  EXPECT_TRUE(StopRequested.load());
  EXPECT_EQ(host.pumps, 1);
  // An update clears it before it starts (the zone is unknown: nothing runs).
  EXPECT_FALSE(ui.UpdateZone("Nope"));
  // The flag is cleared here as well, leaving it false for later tests.
  StopRequested = false;
}

// A zone over three text files whose word index reported damage: the
// rebuild keeps what the user configured and indexes the zone anew; an
// update of a damaged zone rebuilds it first.
TEST_F(Facade, RebuildKeepsTheZoneAndTheUpdateFillsItAgain) {
  // The zone is created and indexed by the separate fwtool program from three notes that all
  // contain "alpha", so the facade loads a zone it did not make.
  const std::string docs = env_.MakeDir("docs");
  for (int i = 1; i <= 3; ++i)
    env_.WriteFile("docs/note" + std::to_string(i) + ".txt", "alpha beta note number " + std::to_string(i) + "\n");
  std::string out, err;
  const std::string fwtool = fwtest::BuildDir() + "/fwtool";
  ASSERT_EQ(fwtest::RunProgram({fwtool, "zone", "create", "Docs", "--place", docs}, &out, "", &err), 0) << err;
  ASSERT_EQ(fwtest::RunProgram({fwtool, "zone", "index", "Docs"}, &out, "", &err), 0) << err;

  QXUInterface& ui = Make();
  QXDbStat* info = ui.GetZoneInfo("Docs");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->DocsCount, 3);
  const std::string folder = info->Path;
  // A schedule and an old update time are written to the zone file, so the rebuild can be seen to
  // keep the one and move the other forward.
  info->TimeShedule = "1 8  ";
  info->TimeLastUpdate = EncodeDateTime(2024, 5, 17, 10, 30);
  ASSERT_EQ(ui.DataModule()->Zones->Find("Docs")->Write(), 1);
  // What the user configured is taken before the rebuild, to compare after it: places, exclusions,
  // folder and the DataSources count in database.ini.
  QXRecBlock in_before, ex_before;
  std::string folder_before;
  ui.DataModule()->GetZoneDescriptors("Docs", in_before, ex_before, folder_before);
  const std::string types_before = IniReadString(folder + "/database.ini", "DataSources", "Count");
  const std::string errors = folder + "/QXDataServerErrors.log";
  // A QXDataServerErrors.log in the zone folder is what HasServerErrors reports; the path is made
  // relative since WriteFile takes one under the environment's root.
  env_.WriteFile(fs::relative(errors, env_.Root()).string(), "block 0 damaged\n");
  ASSERT_TRUE(ui.HasServerErrors("Docs"));

  ASSERT_TRUE(ui.RebuildZone("Docs"));
  info = ui.GetZoneInfo("Docs");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Path, folder);
  EXPECT_EQ(info->TimeShedule, "1 8  ");
  // The rebuild indexes the zone anew beside the old one, so it is as
  // fresh as an update.
  EXPECT_EQ(info->DocsCount, 3);
  EXPECT_GT(info->TimeLastUpdate, EncodeDateTime(2024, 5, 17, 10, 30));
  QXRecBlock in_after, ex_after;
  std::string folder_after;
  ui.DataModule()->GetZoneDescriptors("Docs", in_after, ex_after, folder_after);
  EXPECT_EQ(folder_after, folder_before);
  ASSERT_EQ(in_after.Count(), 1);
  EXPECT_EQ(in_after.Items(0)->Name, in_before.Items(0)->Name);
  EXPECT_EQ(in_after.Items(0)->Title, docs);
  EXPECT_EQ(IniReadString(folder + "/database.ini", "DataSources", "Count"), types_before);
  EXPECT_EQ(ui.DataModule()->Zones->Find("Docs")->ServerName, "QXDataServer46");

  // Damaged again: the update rebuilds first, then indexes.
  env_.WriteFile(fs::relative(errors, env_.Root()).string(), "block 0 damaged\n");
  // With the errors log back, UpdateZone rebuilds before indexing, and the log is gone afterwards.
  ASSERT_TRUE(ui.UpdateZone("Docs"));
  info = ui.GetZoneInfo("Docs");
  EXPECT_EQ(info->DocsCount, 3);
  EXPECT_GT(info->TimeLastUpdate, EncodeDateTime(2024, 5, 17, 10, 30));
  EXPECT_EQ(info->TimeShedule, "1 8  ");
  EXPECT_FALSE(fs::exists(errors));
  EXPECT_FALSE(ui.HasServerErrors("Docs"));

  // Searched in the rebuilt zone, sorted by a field both ways.
  QXQueryProxy proxy("QueryProxy", ui.GetSubjectArea(), "alpha");
  proxy.ZoneName = "Docs";
  ASSERT_EQ(ui.DataModule()->RunSearch(&proxy, 1, nullptr), 1);
  ASSERT_EQ(proxy.Results.Count(), 3);
  // NAME is sorted with the flag false and then true; the second order read backwards must equal
  // the first, which holds because the three notes have different names.
  SortSearchResults(*ui.DataModule(), "Docs", proxy.Results, {QXSearchOrder::kField, "NAME", false});
  std::vector<uint32_t> az;
  for (int i = 0; i < 3; ++i) az.push_back(proxy.Results.GetID(i));
  SortSearchResults(*ui.DataModule(), "Docs", proxy.Results, {QXSearchOrder::kField, "NAME", true});
  std::vector<uint32_t> za_reversed;
  for (int i = 2; i >= 0; --i) za_reversed.push_back(proxy.Results.GetID(i));
  EXPECT_EQ(az, za_reversed);
}

// Each key the facade looks up, each state key and each "<FIELD>_TITLE" of the Documents subject
// area must have a non-empty value in both language files.
TEST_F(Facade, LanguageKeysInBothFiles) {
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(LanguageFileFor("English")));
  ASSERT_TRUE(russian.AddFile(LanguageFileFor("Russian")));
  std::vector<std::string> keys = {"CMD_CLEARLIST",       "SORT_Relevancy",      "SORT_None",
                                   "MAIN_HintSearchZone", "MSG_ERR_CONFIG",      "MSG_FMAREA_PROCESS",
                                   "MSG_CANT_PERFORM_OP", "MSG_FMAREA_DELETE",   "MSG_FAREA_DELETE_CONFIRM",
                                   "MSG_QUERY_EXECUTED"};
  for (const char* k : QXUInterface::kStateKeys) keys.push_back(k);
  QXSubjectArea area("Documents");
  ASSERT_GT(area.Recs.Count(), 0);
  for (const QXRecString* field : area.Recs) keys.push_back(field->Name + "_TITLE");
  for (const std::string& k : keys) {
    EXPECT_FALSE(english.Value(k).empty()) << k << " missing in English.lng";
    EXPECT_FALSE(russian.Value(k).empty()) << k << " missing in Russian.lng";
  }
}

}  // namespace

// Update schedules: the due test over a fixed program start and clock, the
// schedule editor (TFShedule) shown for each form of text and answered with
// OK, and schedules that go through the editor and the zone's database.ini
// unchanged.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "core/Qxapp.h"
#include "core/Qxdatabase.h"
#include "core/Qxdefaults.h"
#include "search/Qxdatamodule.h"
#include "shell/Qxmainrules.h"
#include "shell/Qxschedule.h"
#include "shell/Qxuiform.h"
#include "shell/Qxuinterface.h"
#include "shell/Shedule.h"
#include "shell/Startup.h"
#include "tests/support/Mnemonics.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

QXDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDateTime(y, mo, d, h, mi, s); }
// Builds a date-time that the tests shift by adding fractions of a day, so one unit of QXDateTime
// is a day.
constexpr double kSecondInDays = 1.0 / 86400;
// One hour as a fraction of a day. For example, start - 2 * kHour is 06:00 on the start day.
constexpr double kHour = 1.0 / 24;

// Every edge of the due test. The program started on Monday 2024-10-07 at
// 08:00; 2024-10-07, -21 and -28, 2024-09-30 and 2024-07-01 are Mondays.
TEST(ScheduleDue, EdgeCases) {
  // Used as the program start only for cases whose clock falls within a day after it. All other
  // cases get an early start, so the first-minute rule cannot touch them.
  const QXDateTime start = At(2024, 10, 7, 8, 0);
  // One row of the due test: the schedule text, the last update, the clock, the expected answer,
  // and a note shown when the answer differs.
  struct Case {
    const char* text;
    QXDateTime last, now;
    bool due;
    const char* why;
  } cases[] = {
      {"Never", 0, At(2024, 10, 9, 12), false, "never"},
      {"", 0, At(2024, 10, 9, 12), false, "empty"},
      {"-1 5 1", 0, At(2024, 10, 9, 12), false, "first word -1"},
      {"abc", 0, At(2024, 10, 9, 12), false, "unknown word"},
      {"5 9  ", 0, At(2024, 10, 9, 12), false, "kind 5"},
      {"10 9  ", 0, At(2024, 10, 9, 12), false, "sorts between 0 and 4 but is no kind"},
      // Once after each start: also within the first minute.
      {"0   ", start - 1, start + 10 * kSecondInDays, true, "not updated since the start"},
      {"0   ", start + 5 * kSecondInDays, start + 10 * kSecondInDays, false, "updated since the start"},
      // The first minute after the start.
      {"Every 1 1", start - 2 * kHour, start + 59 * kSecondInDays, false, "first minute"},
      {"Every 1 1", start - 2 * kHour, start + 60 * kSecondInDays, true, "after the first minute"},
      {"1 0  ", start - 2, start + 30 * kSecondInDays, false, "daily, first minute"},
      // Every 2 days: from the update to the start of the day, truncated.
      {"Every 2 0", At(2024, 10, 7, 23), At(2024, 10, 9, 23, 59, 59), false, "1 day 1 hour"},
      {"Every 2 0", At(2024, 10, 7, 23), At(2024, 10, 10, 0, 0, 0), true, "from the next midnight"},
      {"Every 2 0", At(2024, 10, 8, 0), At(2024, 10, 10, 0, 0, 0), true, "exactly two days"},
      // Every 3 hours: strictly more.
      {"Every 3 1", At(2024, 10, 9, 9), At(2024, 10, 9, 12), false, "exactly three hours"},
      {"Every 3 1", At(2024, 10, 9, 9) - kSecondInDays, At(2024, 10, 9, 12), true, "a second more"},
      {"Every 48 1", At(2024, 10, 9, 9), At(2024, 10, 11, 9), false, "exactly 48 hours"},
      {"Every 48 1", At(2024, 10, 9, 9), At(2024, 10, 11, 9, 0, 1), true, "48 hours and a second"},
      {"Every x 1", 0, At(2024, 10, 11, 9), false, "count not a number"},
      // Daily from 10.
      {"1 10  ", At(2024, 10, 8, 15), At(2024, 10, 9, 9, 59, 59), false, "before the hour"},
      {"1 10  ", At(2024, 10, 8, 15), At(2024, 10, 9, 10), true, "from the hour"},
      {"1 10  ", At(2024, 10, 9, 10, 5), At(2024, 10, 9, 23), false, "updated today after the hour"},
      {"1 10  ", At(2024, 10, 9, 10, 5), At(2024, 10, 10, 10), true, "the next day"},
      {"1 10  ", At(2024, 10, 9, 9), At(2024, 10, 9, 10), true, "an update before the hour"},
      {"1 x  ", 0, At(2024, 10, 9, 12), false, "hour not a number"},
      // Weekly on Monday and Wednesday from 8.
      {"2 8 2 4  ", 0, At(2024, 10, 14, 8), true, "Monday"},
      {"2 8 2 4  ", 0, At(2024, 10, 14, 7, 59), false, "Monday before the hour"},
      {"2 8 2 4  ", 0, At(2024, 10, 15, 9), false, "Tuesday"},
      {"2 8 2 4  ", 0, At(2024, 10, 16, 8, 30), true, "Wednesday"},
      {"2 8 x 2  ", 0, At(2024, 10, 14, 9), false, "a day that is no number"},
      // Monthly: week W is days 7W+1 to 7W+7.
      {"3 9 1 0", 0, At(2024, 10, 7, 9, 30), true, "Monday the 7th is in the first week"},
      {"3 9 1 0", 0, At(2024, 10, 7, 8, 59), false, "before the hour"},
      {"3 9 1 1", 0, At(2024, 10, 7, 9, 30), false, "not the second week"},
      {"3 9 1 0", 0, At(2024, 7, 1, 9), true, "Monday the 1st"},
      {"3 9 1 2", 0, At(2024, 10, 21, 9), true, "Monday the 21st is in the third week"},
      {"3 9 1 3", 0, At(2024, 10, 21, 9), false, "not the fourth"},
      {"3 9 1 3", 0, At(2024, 10, 28, 9), true, "Monday the 28th is in the fourth week"},
      {"3 9 1 3", 0, At(2024, 9, 30, 9), false, "the 30th is in no week"},
      {"3 9 2 0", 0, At(2024, 10, 7, 9), false, "not a Tuesday"},
      {"3 9 1 x", 0, At(2024, 10, 7, 9), false, "week not a number"},
  };
  // Trace of one case: "Every 1 1" with now = start + 59 s falls within a day after start, so it
  // gets start as the program start and answers not due. At start + 60 s it answers due.
  for (const Case& c : cases) {
    // The first-minute cases use the start; the others run long after it.
    const QXDateTime program_start = c.now >= start && c.now - start < 1 ? start : At(2024, 6, 1, 0);
    // Each failure message quotes the text, so a case with trailing blanks can be told apart from
    // one without.
    EXPECT_EQ(IsScheduleDue(c.text, c.last, c.now, program_start), c.due) << "\"" << c.text << "\": " << c.why;
  }
  // IsEveryDue takes the unit ("1", hours, as in "Every 3 1") and the count as separate words. A
  // million hours still answers.
  EXPECT_TRUE(IsEveryDue("1", "1000000", 0, At(2024, 10, 1))) << "a count of many hours answers";
  // An eleven-digit count answers not due, as the cases whose count is no number do.
  EXPECT_FALSE(IsEveryDue("1", "99999999999", 0, At(2024, 10, 1)));
}

// The schedule timer's round robin and the other rules of the main window
// that need no window.
TEST(ScheduleDue, RoundRobinAndMainWindowRules) {
  // Zones 0 and 3 are due. FindDueZone searches from the cursor onward and answers the index of
  // the first due zone, or -1.
  const std::vector<bool> due = {true, false, false, true};
  // static_cast<bool> is needed because std::vector<bool>::operator[] gives a proxy reference, not
  // a bool.
  auto f = [&](int i) { return static_cast<bool>(due[i]); };
  EXPECT_EQ(FindDueZone(4, 0, f), 0);
  // From cursor 1 it looks at zones 1 and 2 (not due), then zone 3, which is due.
  EXPECT_EQ(FindDueZone(4, 1, f), 3);
  EXPECT_EQ(FindDueZone(4, 4, f), 0) << "past the end: from the start";
  const std::vector<bool> first_only = {true, false, false};
  EXPECT_EQ(FindDueZone(3, 1, [&](int i) { return static_cast<bool>(first_only[i]); }), 0)
      << "wraps round to a due zone before the cursor";
  // If no zone is due after a full round, the answer is -1.
  EXPECT_EQ(FindDueZone(3, 0, [](int) { return false; }), -1);
  EXPECT_EQ(FindDueZone(0, 0, f), -1);

  // The switch counts pauses. It runs only after Start, with no pause left, and not after Close.
  QXScheduleSwitch s;
  EXPECT_FALSE(s.Running()) << "until the window's creation ends";
  s.Start();
  // Two pauses here. The first Resume leaves one, so it is still not running. The second brings it
  // to 0 and it runs.
  s.Pause();
  s.Pause();
  s.Resume();
  EXPECT_FALSE(s.Running());
  s.Resume();
  s.Resume();
  EXPECT_TRUE(s.Running()) << "a Resume too many does not go below 0";
  s.Pause();
  EXPECT_EQ(s.Pauses(), 1);
  // Closed while one pause is counted. The Resume that follows brings the count to 0 but cannot
  // restart the switch.
  s.Close();
  s.Resume();
  EXPECT_FALSE(s.Running()) << "closed while paused: off for good";

  // Each call doubles the interval up to a ceiling. From 1000 ms, seen[i] is 1000 * 2^(i+1):
  // seen[12] is 8192000, and seen[13] reaches the ceiling of 16384000.
  int ms = 1000;
  std::vector<int> seen;
  for (int i = 0; i < 16; ++i) seen.push_back(ms = NextVerifyInterval(ms));
  EXPECT_EQ(seen[0], 2000);
  EXPECT_EQ(seen[12], 8192000);
  EXPECT_EQ(seen[13], 16384000);
  EXPECT_EQ(seen[15], 16384000) << "settles";

  // The third argument chooses the form of the hint. With 2, the zone and its percent follow the
  // state: 45 of 100 shows 45%.
  EXPECT_EQ(TrayHintText("Fw", "Indexing", 2, "Docs", 45, 100), "Fw - Indexing Docs 45%");
  // A total of 0 gives 0%, whatever the count done.
  EXPECT_EQ(TrayHintText("Fw", "Indexing", 2, "Docs", 3, 0), "Fw - Indexing Docs 0%");
  // A run whose total is not known says what it has done.
  EXPECT_EQ(TrayHintText("Fw", "Indexing", 2, "Docs", 0, 1, "164 documents"), "Fw - Indexing Docs 164 documents");
  // With 3, only the zone is named. With 0, only the state is shown.
  EXPECT_EQ(TrayHintText("Fw", "Updating", 3, "Docs", 45, 100), "Fw - Updating Docs");
  EXPECT_EQ(TrayHintText("Fw", "Ready", 0, "Docs", 45, 100), "Fw - Ready");

  // The same names in another order do not differ.
  EXPECT_FALSE(ZoneItemsDiffer({"A", "b", "C"}, {"C", "A", "b"}));
  EXPECT_TRUE(ZoneItemsDiffer({"A", "B"}, {"A", "C"})) << "same count, other names";
}

// ---------------------------------------------------------------------------
// The editor

class ScheduleEditor : public ::testing::Test {
 protected:
  // Program values and the English language file are set before each test, because the form takes
  // its texts from the language file.
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    LanguageFilePath = LanguageFileFor("English");
  }
  // Resets the language so that no later test starts with this test's language.
  void TearDown() override { ResetLanguage(); }

  // Shows the editor for text; check looks at the shown form, then OK (or
  // Cancel) is clicked. Answers the text Edit gives back.
  std::string Run(TFShedule& form, const std::string& zone, const std::string& text,
                  const std::function<void(TFShedule&)>& check = nullptr, bool ok = true) {
    // The handler has to be registered before Edit, since Edit returns only after the click closes
    // the form. check and ok are captured by value for the handler.
    fwtest::WhenShown("FShedule", [&, check, ok](QWidget*) {
      if (check) check(form);
      QTest::mouseClick(ok ? form.OkButton() : form.CancelButton(), Qt::LeftButton);
    });
    // Edit writes the result into its argument and answers true for OK and false for Cancel. A
    // copy keeps the caller's text.
    std::string schedule = text;
    const bool answered = form.Edit(zone, schedule);
    EXPECT_EQ(answered, ok);
    return schedule;
  }

  fwtest::TestEnv env_;
};

TEST_F(ScheduleEditor, EveryFormComesBackAsItWent) {
  TFShedule form;
  EXPECT_EQ(form.objectName(), "FShedule");
  EXPECT_EQ(form.FreqBox()->currentIndex(), 2) << "weekly after creation";
  // Covers each kind, both units of "Every", the highest hour, and texts that end in blanks. All
  // of them have to come back byte for byte.
  for (const char* text : {"Never", "Every 5 0", "Every 23 1", "Every 30 0", "0   ", "1 7  ", "1 0  ", "2 8 2 4  ",
                           "2 0 1 2 3 4 5 6 7  ", "2 23 7  ", "3 9 1 0", "3 23 6 3", "3 0 0 2"}) {
    EXPECT_EQ(Run(form, "Docs", text), text);
  }
}

TEST_F(ScheduleEditor, MnemonicsInBothLanguages) {
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    // Resets the language before loading each file, so the form is built with that language's
    // texts only.
    ResetLanguage();
    LanguageFilePath = LanguageFileFor(language);
    TFShedule form;
    EXPECT_EQ(fwtest::MnemonicReport(&form), "");
  }
}

TEST_F(ScheduleEditor, ControlsShowTheText) {
  TFShedule form;
  // Weekly, hour 8, days 2 and 4. A day number is one above its DayBox index, so boxes 1 and 3 are
  // ticked.
  Run(form, "Docs", "2 8 2 4  ", [](TFShedule& f) {
    EXPECT_EQ(f.ZoneNameLabel()->text(), "Docs");
    EXPECT_TRUE(f.UpdateBox()->isChecked());
    EXPECT_TRUE(f.AdvancedButton()->isChecked());
    EXPECT_TRUE(f.AdvancedPanel()->isVisible());
    EXPECT_FALSE(f.SimplePanel()->isVisible());
    EXPECT_TRUE(f.WeeklyPanel()->isVisible());
    EXPECT_FALSE(f.MonthlyPanel()->isVisible());
    EXPECT_TRUE(f.HourPanel()->isVisible());
    EXPECT_EQ(f.HourBox()->value(), 8);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.DayBox(i)->isChecked(), i == 1 || i == 3) << i;
    EXPECT_FALSE(f.NumBox()->isEnabled());
  });
  // Unit 1 (hours) selects TypeBox index 1 and caps the count at 23.
  Run(form, "Docs", "Every 12 1", [](TFShedule& f) {
    EXPECT_TRUE(f.EveryButton()->isChecked());
    EXPECT_TRUE(f.SimplePanel()->isVisible());
    EXPECT_FALSE(f.AdvancedPanel()->isVisible());
    EXPECT_EQ(f.TypeBox()->currentIndex(), 1);
    EXPECT_EQ(f.NumBox()->maximum(), 23);
    EXPECT_EQ(f.NumBox()->value(), 12);
    EXPECT_FALSE(f.FreqBox()->isEnabled());
  });
  Run(form, "Docs", "0   ", [](TFShedule& f) {
    EXPECT_EQ(f.FreqBox()->currentIndex(), 0);
    EXPECT_FALSE(f.HourPanel()->isVisible()) << "no hour for the start-up kind";
  });
  // Monthly text is kind, hour, day, week. Day 1 selects DayOfWeekBox 1, and week 3 selects
  // NumOfWeekBox 3.
  Run(form, "Docs", "3 9 1 3", [](TFShedule& f) {
    EXPECT_TRUE(f.MonthlyPanel()->isVisible());
    EXPECT_EQ(f.NumOfWeekBox()->currentIndex(), 3);
    EXPECT_EQ(f.DayOfWeekBox()->currentIndex(), 1);
  });
}

// "-1 ..." is the simple choice; the empty text and unknown first words show
// no schedule (never due, as the test reads them).
TEST_F(ScheduleEditor, OddTexts) {
  TFShedule form;
  struct Case {
    const char* text;
    const char* back;
    bool update;
  } cases[] = {{"-1 x", "Every 1 0", true},
               {"", "Never", false},
               {"abc 3", "Never", false},
               {"7 3  ", "Never", false},
               {"Every x y", "Every 1 0", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(form, "Docs", c.text,
                  [&](TFShedule& f) {
                    EXPECT_EQ(f.UpdateBox()->isChecked(), c.update) << c.text;
                    if (c.update) {
                      EXPECT_TRUE(f.EveryButton()->isChecked()) << c.text;
                    } else {
                      EXPECT_FALSE(f.SimplePanel()->isVisible()) << c.text;
                      EXPECT_FALSE(f.AdvancedPanel()->isVisible()) << c.text;
                      EXPECT_FALSE(f.EveryButton()->isEnabled()) << c.text;
                    }
                  }),
              c.back)
        << c.text;
  }
}

// The form is reused: nothing of one zone shows for the next.
TEST_F(ScheduleEditor, NothingCarriesOverToTheNextZone) {
  TFShedule form;
  // Zone A ticks boxes 0 and 6. Zone B's days must show box 2 alone.
  EXPECT_EQ(Run(form, "A", "2 8 1 7  "), "2 8 1 7  ");
  Run(form, "B", "2 9 3  ", [](TFShedule& f) {
    EXPECT_EQ(f.ZoneNameLabel()->text(), "B");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.DayBox(i)->isChecked(), i == 2) << i;
  });
  // Days ticked and then cancelled do not come back either.
  Run(
      form, "C", "2 9 3  ", [](TFShedule& f) { f.DayBox(5)->setChecked(true); }, false);
  EXPECT_EQ(Run(form, "C", "Never"), "Never");
  EXPECT_EQ(Run(form, "D", "2 10 6  "), "2 10 6  ");
  // A simple count of one zone is not kept for "-1" of another.
  Run(form, "E", "Every 9 0");
  Run(form, "F", "-1", [](TFShedule& f) { EXPECT_EQ(f.NumBox()->value(), 1); });
}

// The user's clicks: from "Never" to a monthly schedule, and a unit change
// that resets the count.
TEST_F(ScheduleEditor, ClicksBuildTheText) {
  TFShedule form;
  fwtest::WhenShown("FShedule", [&](QWidget*) {
    QTest::mouseClick(form.UpdateBox(), Qt::LeftButton);
    EXPECT_TRUE(form.SimplePanel()->isVisible());
    QTest::mouseClick(form.AdvancedButton(), Qt::LeftButton);
    EXPECT_TRUE(form.AdvancedPanel()->isVisible());
    // QComboBox::setCurrentIndex does not emit activated. The signal is emitted by hand so the
    // form reacts as it would to a user's choice.
    form.FreqBox()->setCurrentIndex(3);
    emit form.FreqBox()->activated(3);
    EXPECT_TRUE(form.MonthlyPanel()->isVisible());
    EXPECT_FALSE(form.WeeklyPanel()->isVisible());
    form.HourBox()->setValue(14);
    form.NumOfWeekBox()->setCurrentIndex(2);
    form.DayOfWeekBox()->setCurrentIndex(5);
    QTest::mouseClick(form.OkButton(), Qt::LeftButton);
  });
  std::string schedule = "Never";
  ASSERT_TRUE(form.Edit("Docs", schedule));
  // Hour 14, day index 5, week index 2 give "3 14 5 2", in the order kind, hour, day, week.
  EXPECT_EQ(schedule, "3 14 5 2");

  fwtest::WhenShown("FShedule", [&](QWidget*) {
    // "Every 20 0" shows its count of 20 days.
    EXPECT_EQ(form.NumBox()->value(), 20);
    form.TypeBox()->setCurrentIndex(1);
    emit form.TypeBox()->activated(1);
    EXPECT_EQ(form.NumBox()->value(), 1) << "a new unit starts at 1";
    EXPECT_EQ(form.NumBox()->maximum(), 23);
    // QSpinBox clamps 30 to its maximum of 23, so the text carries 23.
    form.NumBox()->setValue(30);
    QTest::mouseClick(form.OkButton(), Qt::LeftButton);
  });
  schedule = "Every 20 0";
  ASSERT_TRUE(form.Edit("Docs", schedule));
  EXPECT_EQ(schedule, "Every 23 1") << "hours end at 23";
}

// The facade stores what the editor gives back into database.ini; blanks at
// the end of a schedule survive the file.
TEST_F(ScheduleEditor, TextsGoThroughDatabaseIniUnchanged) {
  // A QXUInterface needs an owner form. Notify has nothing to do here.
  class Owner : public QXUIForm {
   public:
    void Notify(int, QXDbStat*) override {}
  } owner;
  // AppDBPath is global. It is cleared at both ends, so the test neither takes a value from other
  // tests nor leaves one behind.
  AppDBPath.clear();
  QXUIParts parts;
  // EditSchedule builds its editor through this factory.
  parts.MakeScheduleEditor = MakeScheduleEditor;
  {
    // The facade lives in a block, so it is destroyed before AppDBPath is cleared again.
    QXUInterface ui(&owner, 1, parts);
    ASSERT_TRUE(ui.DataModule()->CreateBase("Docs", "", "", "QXDataServer46", std::string(kDefaultSubjectArea)));
    const std::string ini = ui.DataModule()->Zones->Find("Docs")->Folder + "/database.ini";
    for (const char* text : {"0   ", "2 8 2 4  ", "1 7  "}) {
      QXDataBase* zone = ui.DataModule()->Zones->Find("Docs");
      zone->Stat.TimeShedule = text;
      // Write answers 1 when it has stored the zone.
      ASSERT_EQ(zone->Write(), 1);
      // A fresh object reads the file, so the text compared comes from disk and not from memory.
      QXDataBase reread;
      ASSERT_EQ(reread.Read(ini), 1);
      EXPECT_EQ(reread.Stat.TimeShedule, text);
      // Shown and confirmed unchanged: stored and read back the same.
      fwtest::WhenShown("FShedule",
                        [](QWidget* w) { QTest::mouseClick(static_cast<TFShedule*>(w)->OkButton(), Qt::LeftButton); });
      // EditSchedule shows the editor for the stored text. The OK click confirms it unchanged, and
      // the zone is written again.
      EXPECT_TRUE(ui.EditSchedule("Docs"));
      QXDataBase after;
      ASSERT_EQ(after.Read(ini), 1);
      EXPECT_EQ(after.Stat.TimeShedule, text);
    }
  }
  AppDBPath.clear();
}

}  // namespace

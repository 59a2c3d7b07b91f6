// The options store: first start from the installation defaults or from
// nothing, the load rules (counts above 0, text defaults, idle interval),
// save on change, fonts, and the autostart entry.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/registry.h"
#include "shell/Startup.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxoptions.h"

namespace {

// Every test here builds its own QXOptions inside a fresh TestEnv, and Common and Browser name the
// two keys that the tests read and write under kHKCU.
class Options : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts from the same kernel config.
  void SetUp() override { ApplyAppConfig(DefaultKernelConfig()); }
  std::string Common() { return QXOptions::CommonKey(); }
  std::string Browser() { return QXOptions::BrowserKey(); }
};

TEST_F(Options, FirstStartCopiesTheInstallationDefaults) {
  // Unlike TestEnv(false) in the later tests, this environment is expected to supply installation
  // defaults, and the values checked below come from them.
  fwtest::TestEnv env;
  {
    QXOptions o;
    EXPECT_TRUE(o.FirstRun);
    EXPECT_FALSE(o.NoSettings);
    EXPECT_TRUE(o.Saved);
    EXPECT_EQ(o.HistoryLength, 20);
    EXPECT_EQ(o.CurrentDataServer, "QXDataServer46");
    EXPECT_EQ(o.CurrentSA, "Documents");
  }
  // The user's root now holds every value of the save list.
  const std::string golden = fwtest::TestEnv::ReadFile(fwtest::Fixture("shell/HKCU-first-start.reg"));
  // The dump is compared byte for byte with the fixture, so adding, renaming or re-typing a saved
  // value means updating the .reg file too.
  EXPECT_EQ(plat::reg::Dump(kHKCU), golden);
  // The values written by the first object are now stored, so this second load is no longer a
  // first run.
  QXOptions again;
  EXPECT_FALSE(again.FirstRun);
}

TEST_F(Options, FirstStartWithoutAnySettings) {
  fwtest::TestEnv env(false);
  {
    QXOptions o;
    EXPECT_TRUE(o.FirstRun);
    EXPECT_TRUE(o.NoSettings);
    // With no installation settings, every field falls back to the built-in defaults checked
    // below.
    EXPECT_EQ(o.Options, 0u);
    EXPECT_EQ(o.DocsOnPage, 10);
    EXPECT_EQ(o.PagesInList, 5);
    EXPECT_EQ(o.TextStrings, 4);
    EXPECT_EQ(o.DefaultShedule, "Never");
    EXPECT_EQ(o.DefaultLanguage, "English");
    EXPECT_EQ(o.SelStart, "<font color='red'>");
    EXPECT_EQ(o.SelStop, "</font>");
    EXPECT_EQ(o.FastSearchHotKey, "CtrlInsIns");
    EXPECT_EQ(o.IdleInterval, "60");
  }
  // The first start writes those defaults to the user's root, not only to the object.
  EXPECT_EQ(RegReadInt(kHKCU, Browser(), "DocsOnPage"), 10);
  EXPECT_EQ(RegReadString(kHKCU, Common(), "DefaultLanguage"), "English");
}

TEST_F(Options, StoredValuesAndTheirRepairs) {
  fwtest::TestEnv env(false);
  RegWriteInt(kHKCU, Common(), "Options", -1);  // 0xFFFFFFFF: a value, not a first run
  RegWriteInt(kHKCU, Browser(), "DocsOnPage", 0);
  RegWriteInt(kHKCU, Browser(), "PagesInList", 25);
  RegWriteString(kHKCU, Browser(), "SelStart", "");
  QXOptions o;
  EXPECT_FALSE(o.FirstRun);
  EXPECT_EQ(o.Options, 0xFFFFFFFFu);
  EXPECT_TRUE(o.IsRunAtStartup());
  // A stored 0 breaks the rule that counts stay above 0, so DocsOnPage is repaired to 10.
  // PagesInList's 25 is kept, the missing TextStrings gets 4, and the empty SelStart gets its
  // default.
  EXPECT_EQ(o.DocsOnPage, 10);
  EXPECT_EQ(o.PagesInList, 25);
  EXPECT_EQ(o.TextStrings, 4);
  EXPECT_EQ(o.SelStart, "<font color='red'>");
}

// A user's own options word stays theirs: the installation's defaults
// (query expansion on) reach a new user only, not one whose settings say
// otherwise, and a load changes no stored bit.
TEST_F(Options, AUsersStoredOptionsWordStaysTheirs) {
  fwtest::TestEnv env;
  const int chosen = 67344;  // the switches of an earlier installation: no expansion
  RegWriteInt(kHKCU, Common(), "Options", chosen);
  {
    QXOptions o;
    EXPECT_FALSE(o.FirstRun);
    EXPECT_EQ(o.Options, static_cast<uint32_t>(chosen));
    EXPECT_FALSE(o.IsAutoExpand());
    o.SetStayOnTop(true);  // a change of another switch is saved with it
  }
  // Only kStayOnTop is added to the stored word. The load itself adds none of the installation's
  // bits.
  EXPECT_EQ(RegReadInt(kHKCU, Common(), "Options"), chosen | static_cast<int>(QXOptions::kStayOnTop));
  EXPECT_EQ(UserOptionsWord(), static_cast<uint32_t>(chosen) | QXOptions::kStayOnTop);
}

TEST_F(Options, IdleIntervalIsAWholeNumberAboveZero) {
  fwtest::TestEnv env(false);
  struct Case {
    const char* stored;
    const char* loaded;
  } cases[] = {{"abc", "60"}, {"0", "60"}, {"-5", "60"}, {"", "60"}, {"4.5", "60"},
               {"99999999999", "60"}, {"45", "45"}, {" 30 ", "30"}};
  for (const Case& c : cases) {
    RegWriteString(kHKCU, Common(), "IdleInterval", c.stored);
    QXOptions o;
    EXPECT_EQ(o.IdleInterval, c.loaded) << "stored [" << c.stored << "]";
  }
}

TEST_F(Options, ChangesAreSavedAtTheEnd) {
  fwtest::TestEnv env(false);
  RegWriteInt(kHKCU, Common(), "Options", 0);
  {
    QXOptions o;
    o.SetStayOnTop(true);
    // The setter clears Saved, and the word is written when the object is destroyed: 0 becomes 0x4
    // after the scope ends.
    EXPECT_FALSE(o.Saved);
  }
  EXPECT_EQ(RegReadInt(kHKCU, Common(), "Options"), 0x4);
  {
    QXOptions o;
    o.SetAutoExpand(true);  // only the bit: its caller saves
    EXPECT_TRUE(o.Saved);
    EXPECT_TRUE(o.IsAutoExpand());
    // SetFlag, unlike SetAutoExpand, marks the object unsaved. Together with the 0x4 from the
    // block above, the end value is 0x3004.
    EXPECT_TRUE(o.SetFlag(QXOptions::kDefaultOr | QXOptions::kAutoExpand, true));
    EXPECT_FALSE(o.Saved);
  }
  EXPECT_EQ(RegReadInt(kHKCU, Common(), "Options"), 0x3004);
}

TEST_F(Options, DatabaseFolderOnlyWhenStored) {
  fwtest::TestEnv env(false);
  // Without a stored DBPath, the load leaves the global AppDBPath alone.
  AppDBPath = "/kept";
  RegWriteInt(kHKCU, Common(), "Options", 0);
  { QXOptions o; }
  EXPECT_EQ(AppDBPath, "/kept");
  RegWriteString(kHKCU, QXOptions::BaseKey(), "DBPath", "/stored/zones");
  { QXOptions o; }
  EXPECT_EQ(AppDBPath, "/stored/zones");
  // AppDBPath is global, so it is cleared here to keep it from reaching later tests.
  AppDBPath.clear();
}

TEST_F(Options, Fonts) {
  fwtest::TestEnv env(false);
  FontSpec font;
  font.Name = "Untouched";
  font.Style = FontSpec::kStrikeOut;
  QXOptions::ReadFont(font, Browser(), "TextFont");
  // Nothing is stored under TextFont, so ReadFont changes no field of the font it is given.
  EXPECT_EQ(font.Name, "Untouched");

  FontSpec bold;
  bold.Name = "DejaVu Sans";
  bold.Size = 12;
  bold.Color = 0x0000FF;
  bold.Style = FontSpec::kBold | FontSpec::kUnderline | FontSpec::kStrikeOut;
  QXOptions::WriteFont(bold, Browser(), "HeaderFont");
  EXPECT_EQ(RegReadInt(kHKCU, Browser(), "HeaderFontStyle"), 5);
  RegWriteInt(kHKCU, Browser(), "HeaderFontSize", 0);
  FontSpec read;
  read.Style = FontSpec::kItalic | FontSpec::kStrikeOut;
  // The size stored as 0 reads back as 10. The style takes bold and underline from the store,
  // keeps the strike-out already set in read and drops its preset italic.
  QXOptions::ReadFont(read, Browser(), "HeaderFont");
  EXPECT_EQ(read.Name, "DejaVu Sans");
  EXPECT_EQ(read.Size, 10);
  EXPECT_EQ(read.Color, 0x0000FFu);
  EXPECT_EQ(read.Style, FontSpec::kBold | FontSpec::kUnderline | FontSpec::kStrikeOut);

  // Only the machine root has it: read from there.
  plat::reg::Set(kHKLM, Common(), "EditFontName", plat::reg::Value::String("Machine"));
  // Only kHKLM holds these values, so ReadFont falls back to the machine root when the user's root
  // has none.
  plat::reg::Set(kHKLM, Common(), "EditFontSize", plat::reg::Value::Dword(8));
  FontSpec edit;
  QXOptions::ReadFont(edit, Common(), "EditFont");
  EXPECT_EQ(edit.Name, "Machine");
  EXPECT_EQ(edit.Size, 8);
}

TEST_F(Options, AutostartExecQuotedAsTheFileManagerAction) {
  fwtest::TestEnv env(false);
  // The '$' and '%' in the path exercise the quoting that both the action file and the autostart
  // entry need.
  const std::string program = "/opt/a$b%/Fernix";
  const std::string tmpl = env.WriteFile("action.in", "Exec=@FW_ACTION_EXEC@\n");
  const std::string out = env.Path("action.desktop");
  std::string cmake_out;
  // The CMake script fills the template's Exec line, giving the file manager action the entry must
  // agree with.
  ASSERT_EQ(fwtest::RunProgram({"/usr/bin/cmake", "-DFW_ACTION_TEMPLATE=" + tmpl, "-DFW_ACTION_PROGRAM=" + program,
                                "-DFW_ACTION_OUTPUT=" + out, "-P",
                                fwtest::SourceDir() + "/tools/fwfind/write-action.cmake"},
                               &cmake_out),
            0);
  std::string action = fwtest::TestEnv::ReadFile(out);
  action.pop_back();  // the line feed
  const std::string entry = AutostartEntryText(program, "Fernwhistle");
  EXPECT_NE(entry.find("\n" + action + " /s\n"), std::string::npos) << entry;
  // Inside the double quotes, '$' is preceded by two backslashes and '%' is doubled, followed by
  // the /s argument.
  EXPECT_NE(entry.find("Exec=\"/opt/a\\\\$b%%/Fernix\" /s\n"), std::string::npos) << entry;
}

TEST_F(Options, RunAtStartupWritesOneValidEntry) {
  fwtest::TestEnv env(false);
  RegWriteInt(kHKCU, Common(), "Options", 0);
  QXOptions o;
  const std::string path = AutostartEntryPath();
  EXPECT_EQ(path, env.Home() + "/.config/autostart/fernwhistle.desktop");
  EXPECT_TRUE(o.SetRunAtStartup(true));
  EXPECT_FALSE(o.Saved);
  const std::string first = fwtest::TestEnv::ReadFile(path);
  EXPECT_NE(first.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(first.find("Name=Fernwhistle\n"), std::string::npos);
  std::filesystem::remove(path);
  EXPECT_TRUE(o.SetRunAtStartup(true));  // the bit is on already: nothing is written
  EXPECT_FALSE(std::filesystem::exists(path));
  // Turning the setting off answers false.
  EXPECT_FALSE(o.SetRunAtStartup(false));

  ASSERT_TRUE(o.SetRunAtStartup(true));
  // After re-enabling, the autostart folder holds exactly one file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.Home() + "/.config/autostart"),
                          std::filesystem::directory_iterator()),
            1);
  std::string out, err;
  // The written entry must pass desktop-file-validate with exit code 0.
  EXPECT_EQ(fwtest::RunProgram({"/usr/bin/desktop-file-validate", path}, &out, "", &err), 0) << out << err;
  EXPECT_FALSE(o.SetRunAtStartup(false));
  // Disabling removes the entry file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Options, RunAtStartupFailureLeavesTheBit) {
  fwtest::TestEnv env(false);
  RegWriteInt(kHKCU, Common(), "Options", 0);
  // A plain file in the autostart folder's place makes writing the entry fail.
  env.WriteFile("home/.config/autostart", "a plain file in the way");
  QXOptions o;
  EXPECT_FALSE(o.SetRunAtStartup(true));
  EXPECT_FALSE(o.IsRunAtStartup());
  // After the failure the bit stays off and nothing is left pending to save.
  EXPECT_TRUE(o.Saved);
}

}  // namespace

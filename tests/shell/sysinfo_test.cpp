// The system-information report over a private world: a golden report whose
// machine lines come from a fixed source, the version-block values, and the
// window's copy, rebuild and font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "platform/registry.h"
#include "shell/Qxsysinfo.h"
#include "shell/Startup.h"
#include "shell/SysInfo.h"
#include "tests/support/ElfFixture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

// The report expected over the fixture below (UTF-8 here; the report is
// Windows-1251 with CR LF).
const char kGolden[] = R"(================================
Fernwhistle 4.0 (Build 4.0.1.23)
================================

Main Module
===========

  Fernix
  ------
  File Description:  Fernwhistle desktop search
  File Version:      4.0.1.23
  Original FileName: Fernix
  Product Name:      Fernwhistle
  Product Version:   4.0.1
  Comments:          Desktop full-text search for Linux

Plug-ins
========

  QXComDS4.so
  -----------
  File Description:  Fernwhistle plug-in QXComDS4
  File Version:      4.0.1.23
  Original FileName: QXComDS4.so
  Product Name:      Fernwhistle
  Product Version:   4.0.1

  QXPlain.so
  ----------
  File Description:  
  File Version:      
  Original FileName: 
  Product Name:      
  Product Version:   

===========
User System
===========

Operating System
================

  Debian GNU/Linux 12 (bookworm) 6.1.0 (6.1.0-18-amd64)

Default Browser
===============

  firefox
  -------
  File Description:  
  File Version:      
  Original FileName: 
  Product Name:      
  Product Version:   

Default Mailer
==============

  thunderbird
  -----------
  File Description:  
  File Version:      
  Original FileName: 
  Product Name:      
  Product Version:   

============
Search Zones
============

Documents
=========

database.ini
------------
[DataBase]
Name=Documents
Path=/home/u/Документы

database.log
------------
2024.03.07 9:05:03 Update started
Файл.txt: read
Привет

Почта
=====

database.ini
------------
[DataBase]
Name=Почта

database.log
------------)";

// Converts the UTF-8 golden to the report's bytes: Windows-1251 first, then a CR before every LF.
// For example, "a\nb" becomes "a\r\nb". The raw string holds only LF line ends, so no CR is
// doubled.
std::string Cp1251CrLf(const std::string& utf8) {
  std::string out;
  for (char c : plat::Utf8ToCp1251(utf8)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Gives the report's machine queries fixed answers, so the golden's program, operating-system,
// browser and mailer lines do not depend on the host.
class FixedSource : public QXSystemSource {
 public:
  std::string ProgramFile() override { return program; }
  // The golden shows these four parts joined as "6.1.0 (6.1.0-18-amd64)": the second and third
  // parts are joined by a dot, and the fourth goes in parentheses.
  plat::sysinfo::OsVersion OsVersion() override {
    return {"Debian GNU/Linux 12 (bookworm)", "6.1", "0", "6.1.0-18-amd64"};
  }
  std::string WebBrowser() override { return browser; }
  std::string MailClient() override { return mailer; }
  // SetUp fills these with paths inside the test's own directory tree.
  std::string program, browser, mailer;
};

// Maps a ProgID to a CLSID, and that CLSID's InprocServer32 default value to a library path. Both
// are written under the classes root.
void Register(const std::string& progid, const std::string& clsid, const std::string& file) {
  using plat::reg::Root;
  using plat::reg::Value;
  ASSERT_EQ(plat::reg::Set(Root::ClassesRoot, progid + "\\CLSID", "", Value::String(clsid)), plat::reg::Result::Ok);
  ASSERT_EQ(plat::reg::Set(Root::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "", Value::String(file)),
            plat::reg::Result::Ok);
}

// Two zones (one without database.log), a plug-in under two names, one whose
// file is missing, one file without a block; a browser without a block and a
// mailer that is not there.
class SysInfo : public ::testing::Test {
 protected:
  // Every global that SetUp changes is saved here and put back by TearDown, so later tests see the
  // process state unchanged.
  void SetUp() override {
    // The order of this list is the order TearDown reads it back by index. The root is kept as the
    // "HKLM" or "HKCU" string that SetAppRootKey takes.
    saved_ = {AppPath, AppVendor, AppName, AppVersion, AppRootIsLocalMachine ? "HKLM" : "HKCU"};
    AppPath = env_.ProgramDir();
    ApplyAppConfig(DefaultKernelConfig());
    // Selects the English language file; ResetLanguage in TearDown undoes this.
    LanguageFilePath = LanguageFileFor("English");
    // Keeps the source that was installed before, so TearDown can put it back.
    previous_ = SetSystemSource(&source_);

    // The main program carries a full version section, including Comments, and the golden's Main
    // Module block is built from it.
    source_.program = env_.WriteFile(
        "prog/Fernix", fwtest::MakeElf({{".fw_version", fwtest::VersionSection({{"FileDescription", "Fernwhistle desktop search"},
                                                                                {"FileVersion", "4.0.1.23"},
                                                                                {"OriginalFilename", "Fernix"},
                                                                                {"ProductName", "Fernwhistle"},
                                                                                {"ProductVersion", "4.0.1"},
                                                                                {"Comments", "Desktop full-text search for Linux"}})}})
                           .bytes);
    const std::string plugin = env_.WriteFile(
        "prog/plugins/QXComDS4.so",
        fwtest::MakeElf({{".fw_version", fwtest::VersionSection({{"FileDescription", "Fernwhistle plug-in QXComDS4"},
                                                                 {"FileVersion", "4.0.1.23"},
                                                                 {"OriginalFilename", "QXComDS4.so"},
                                                                 {"ProductName", "Fernwhistle"},
                                                                 {"ProductVersion", "4.0.1"}})}})
            .bytes);
    // The golden lists QXComDS4.so once, so this link and its target count as one plug-in.
    ASSERT_EQ(symlink(plugin.c_str(), env_.Path("prog/plugins/alias.so").c_str()), 0);
    // A file with no version section: its golden block keeps every label with an empty value.
    const std::string plain = env_.WriteFile("prog/plugins/QXPlain.so", "not a library\n");
    // The browser file exists but carries no version block, so its golden lines are blank after
    // the labels.
    source_.browser = env_.WriteFile("bin/firefox", "#!/bin/sh\n");
    // This path is never written, yet the golden still shows "thunderbird" with a blank block.
    source_.mailer = env_.Path("bin/thunderbird");

    const std::string key = AppRegistryPath();
    // Each entry is "ProgID,number,title". RegWriteList returns the count written, so 4 means all
    // four were stored.
    ASSERT_EQ(RegWriteList(kHKCU, key + "\\DataSources",
                           {"FwTestFiles,2,File system", "FwTestGone,0,Gone", "FwTestAlias,2,Network", "FwTestPlain,0,Plain"}),
              4);
    Register("FwTestFiles", "{00000000-0000-0000-0000-0000000000F1}", plugin);
    // This CLSID points at a file that is never written, and the golden has no QXGone.so entry.
    Register("FwTestGone", "{00000000-0000-0000-0000-0000000000F2}", env_.Path("prog/plugins/QXGone.so"));
    Register("FwTestAlias", "{00000000-0000-0000-0000-0000000000F3}", env_.Path("prog/plugins/alias.so"));
    Register("FwTestPlain", "{00000000-0000-0000-0000-0000000000F4}", plain);

    const std::string docs = env_.WriteFile(
        "zones/Documents/database.ini", "[DataBase]\r\nName=Documents\r\nPath=/home/u/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B\r\n\r\n");
    // A log with a UTF-8 line and a Windows-1251 line, LF line ends.
    env_.WriteFile("zones/Documents/database.log",
                   "\n2024.03.07 9:05:03 Update started\n\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt: read\n\xCF\xF0\xE8\xE2\xE5\xF2\n");
    // This zone has no database.log, so the golden ends on its database.log heading and rule with
    // no line break after them.
    const std::string mail = env_.WriteFile("zones/Mail/database.ini", "[DataBase]\r\nName=\xCF\xEE\xF7\xF2\xE0\r\n");
    // The zones are found through this list of database.ini paths, in this order.
    ASSERT_EQ(RegWriteList(kHKCU, key + "\\DataBases", {docs, mail}), 2);
  }
  // Undoes SetUp in reverse: the system source first, then the saved globals by their indices,
  // then the language.
  void TearDown() override {
    SetSystemSource(previous_);
    AppPath = saved_[0];
    AppVendor = saved_[1];
    AppName = saved_[2];
    AppVersion = saved_[3];
    SetAppRootKey(saved_[4]);
    ResetLanguage();
  }

  fwtest::TestEnv env_;
  FixedSource source_;
  // Holds whatever SetSystemSource returned in SetUp, so TearDown can put it back.
  QXSystemSource* previous_ = nullptr;
  std::vector<std::string> saved_;
};

TEST_F(SysInfo, GoldenReport) {
  // The indices 0 to 4 select every section, and the result must match the golden byte for byte.
  const std::string report = BuildSystemInfo(QXProgramComponentsInfo(), {0, 1, 2, 3, 4});
  EXPECT_EQ(report, Cp1251CrLf(kGolden));
  // Sections are chosen and keep their order; no line break at either end.
  EXPECT_EQ(BuildSystemInfo(QXProgramComponentsInfo(), {3}).substr(0, 11), "===========");
  const std::string two = BuildSystemInfo(QXProgramComponentsInfo(), {4, 0});
  EXPECT_EQ(two.substr(0, 32), std::string(32, '='));
  // Two sections are joined by exactly one blank line: the end of one rule, CR LF, CR LF, then the
  // next heading.
  EXPECT_NE(two.find("=\r\n\r\n============\r\nSearch Zones"), std::string::npos);
  EXPECT_EQ(BuildSystemInfo(QXProgramComponentsInfo(), {}), "");
}

TEST_F(SysInfo, ModuleValuesAndCutVersion) {
  // The second argument sets the indent: 3 gives the three spaces that IndentText returns.
  const QXModuleInfo m(source_.program, 3);
  EXPECT_TRUE(m.HasData());
  // VersionSection called without a translation argument yields this key.
  EXPECT_EQ(m.TranslationKey(), "040904E3");
  EXPECT_EQ(m.FileVersion(), "4.0.1.23");
  EXPECT_EQ(m.GetValue("\\StringFileInfo\\040904E3\\ProductName"), "Fernwhistle");
  // A name that is absent from the block reads as an empty string.
  EXPECT_EQ(m.GetValue("\\StringFileInfo\\040904E3\\CompanyName"), "");
  EXPECT_EQ(m.FileName(), "Fernix");
  EXPECT_EQ(m.IndentText(), "   ");
  // A lower-case translation is read as upper case; a bad one gives no key.
  const std::string lower =
      env_.WriteFile("lower.so", fwtest::MakeElf({{".fw_version", fwtest::VersionSection({{"FileVersion", "1"}}, "041904e3")}}).bytes);
  EXPECT_EQ(QXModuleInfo(lower, 0).TranslationKey(), "041904E3");
  const std::string bad =
      env_.WriteFile("bad.so", fwtest::MakeElf({{".fw_version", fwtest::VersionSection({{"FileVersion", "1"}}, "0409-4E3")}}).bytes);
  // A translation that is not hex gives no key, and with no key, values such as FileVersion read
  // as empty too.
  EXPECT_EQ(QXModuleInfo(bad, 0).TranslationKey(), "");
  EXPECT_EQ(QXModuleInfo(bad, 0).FileVersion(), "");
  const QXModuleInfo none("", 0);
  EXPECT_FALSE(none.HasData());
  // An empty path gives an empty name and an empty underline, so the block opens with two line
  // breaks. With indent 0 the labels are not indented.
  EXPECT_EQ(ModuleBlock(none), "\r\n\r\nFile Description:  \r\nFile Version:      \r\nOriginal FileName: \r\n"
                               "Product Name:      \r\nProduct Version:   ");

  // CutVersion keeps the first n dot-separated parts. "4.0.1" with n = 3 is returned whole; "4..1"
  // with n = 2 counts the empty part and gives "4."; n = 0 returns the input unchanged.
  const std::tuple<const char*, int, const char*> cuts[] = {
      {"4.0.1.23", 3, "4.0.1"}, {"4.0.1", 3, "4.0.1"}, {"4.0.1.23", 1, "4"}, {"", 3, ""}, {"4..1", 2, "4."}, {"4.0", 0, "4.0"}};
  for (const auto& [v, n, want] : cuts) EXPECT_EQ(CutVersion(v, n), want) << v << " " << n;
}

// The window: the report appears at activation and is built anew at every
// activation; Clipboard Copy puts exactly the shown text there.
TEST_F(SysInfo, WindowShowsCopiesAndRebuilds) {
  TFSysInfo form;
  EXPECT_EQ(form.objectName(), "FSysInfo");
  EXPECT_EQ(form.windowTitle(), QLookupText("SYSINFO_Caption"));
  EXPECT_EQ(form.size(), QSize(530, 388));
  EXPECT_EQ(form.minimumSize(), QSize(400, 275));
  EXPECT_TRUE(form.ReportText()->isReadOnly());
  EXPECT_EQ(form.ReportText()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(form.ReportText()->font().fixedPitch());
  EXPECT_TRUE(form.CloseButton()->isDefault());

  form.show();
  form.activateWindow();
  // The report is built on activation, not at construction, so the test waits for the first build.
  ASSERT_TRUE(fwtest::WaitFor([&] { return form.Builds() >= 1; }));
  const QString shown = form.ReportText()->toPlainText();
  // The widget's text holds LF line ends only; converted back with FromQString, it equals the
  // golden in Windows-1251.
  EXPECT_EQ(FromQString(shown), plat::Utf8ToCp1251(kGolden));
  // The cursor is left at the start of the text after it is filled.
  EXPECT_EQ(form.ReportText()->textCursor().position(), 0);

  QTest::mouseClick(form.CopyButton(), Qt::LeftButton);
  // The copy is the shown text itself, with no CR added and no trailing line break.
  EXPECT_EQ(QApplication::clipboard()->text(), shown);
  EXPECT_FALSE(QApplication::clipboard()->text().endsWith('\n'));

  // Another window takes the focus, the zone's log grows, the report window
  // comes back: the new line is there.
  env_.WriteFile("zones/Mail/database.log", "Mail indexed\n");
  // Another window must take the focus first, so that the next activateWindow on the form counts
  // as a new activation.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(fwtest::WaitFor([&] { return other.isActiveWindow(); }));
  // Taken after the focus has moved, so only a build caused by the next activation can raise the
  // count.
  const int builds = form.Builds();
  form.activateWindow();
  ASSERT_TRUE(fwtest::WaitFor([&] { return form.Builds() > builds; }));
  // The Mail zone's log section, empty until now, ends with the new line; the log's trailing LF is
  // not kept.
  EXPECT_TRUE(form.ReportText()->toPlainText().endsWith("database.log\n------------\nMail indexed"));
}

// The chosen font applies while the font dialog is open; Cancel takes the
// text back to the font it had, OK keeps the chosen one.
TEST_F(SysInfo, FontAppliesLive) {
  TFSysInfo form;
  form.show();
  const QFont before = form.ReportText()->font();
  QFont big("DejaVu Sans Mono");
  big.setPixelSize(17);
  // Cancel runs first, so "before" is still the text's font when it is compared; an accepted run
  // first would change that font.
  for (bool accept : {false, true}) {
    int live_size = 0;
    // The callback runs while the dialog named "dlgFont" is shown. Its reading of the text's font
    // happens before the dialog closes, which is what shows that the font applies live.
    fwtest::WhenShown("dlgFont", [&](QWidget* w) {
      auto* dlg = static_cast<QFontDialog*>(w);
      dlg->setCurrentFont(big);
      // QFontInfo reads the font as resolved rather than as requested, so the sizes compare like
      // with like.
      live_size = QFontInfo(form.ReportText()->font()).pixelSize();
      accept ? dlg->accept() : dlg->reject();
    });
    QTest::mouseClick(form.FontButton(), Qt::LeftButton);
    // The click returns only after the callback has run, so live_size is set by then.
    EXPECT_EQ(live_size, QFontInfo(big).pixelSize()) << accept;
    if (accept) {
      EXPECT_EQ(QFontInfo(form.ReportText()->font()).pixelSize(), QFontInfo(big).pixelSize());
    } else {
      EXPECT_EQ(form.ReportText()->font(), before);
    }
  }
}

}  // namespace

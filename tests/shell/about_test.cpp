// The about box: its texts, the schedule pause it holds while shown (nested
// with the other pauses of the main window), the one report window, and the
// two links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxreg.h"
#include "shell/About.h"
#include "shell/Startup.h"
#include "shell/SysInfo.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace {

// The main window's side: a pause counter; the timer runs at 0.
class Schedule : public QXScheduleControl {
 public:
  void PauseSchedule() override { ++pauses; }
  void ResumeSchedule() override { --pauses; }
  bool Running() const { return pauses == 0; }
  int pauses = 0;
};

// xdg-open on PATH replaced by a script that appends its arguments to a
// file.
class FakeOpener {
 public:
  explicit FakeOpener(const fwtest::TestEnv& env) : log_(env.Path("opened.txt")) {
    const std::string script =
        env.WriteFile("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_ + "'\n");
    chmod(script.c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (env.Path("bin") + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
  // What was opened, once want lines are there (or after a short while).
  std::string Opened(size_t want_lines) const {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text = std::filesystem::exists(log_) ? fwtest::TestEnv::ReadFile(log_) : "";
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= want_lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

 private:
  std::string log_, old_path_;
};

class About : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {AppPath, AppVendor, AppName, AppVersion, AppRootIsLocalMachine ? "HKLM" : "HKCU"};
    AppPath = env_.ProgramDir();
    ApplyAppConfig(DefaultKernelConfig());
    LanguageFilePath = LanguageFileFor("English");
  }
  void TearDown() override {
    AppPath = saved_[0];
    AppVendor = saved_[1];
    AppName = saved_[2];
    AppVersion = saved_[3];
    SetAppRootKey(saved_[4]);
    ResetLanguage();
  }
  fwtest::TestEnv env_;
  std::vector<std::string> saved_;
};

TEST_F(About, TextsAndLayout) {
  TFAbout about(nullptr);
  EXPECT_EQ(about.objectName(), "FAbout");
  EXPECT_FALSE(about.isModal());
  EXPECT_EQ(about.size(), QSize(492, 353));
  EXPECT_EQ(about.windowTitle(), QLookupText("MAIN_Fcaption"));
  const std::pair<QLabel*, const char*> texts[] = {
      {about.NameLabel(), "ABOUT_Fname"},       {about.TagLineLabel(), "ABOUT_Frekl"},        {about.VersionLabel(), "ABOUT_Fver"},
      {about.BuildLabel(), "BUILD"},            {about.CompanyLabel(), "ABOUT_Fcompany"},     {about.CopyrightLabel(), "ABOUT_Fcopyright"},
      {about.HomePageLink(), "ABOUT_Fwww"},    {about.MailLink(), "ABOUT_Fmail"}};
  for (const auto& [label, key] : texts) {
    EXPECT_FALSE(label->text().isEmpty()) << key;
    EXPECT_EQ(label->text(), QLookupText(key)) << key;
  }
  EXPECT_EQ(about.SysInfoButton()->text(), QLookupText("ABOUT_btSysInfo"));
  EXPECT_TRUE(about.OkButton()->isDefault());
  EXPECT_GT(about.BuildLabel()->x(), about.VersionLabel()->geometry().right());
  EXPECT_EQ(about.BarPanel()->size(), QSize(330, 9));
  for (QLabel* image : about.Pictures())
    EXPECT_FALSE(image->pixmap().isNull()) << image->objectName().toStdString();
  // Every key of the box, the report window and the hook tooltip is in both
  // language files.
  QXLanguageList english, russian;
  ASSERT_TRUE(english.AddFile(AppPath + "/Language/English.lng"));
  ASSERT_TRUE(russian.AddFile(AppPath + "/Language/Russian.lng"));
  for (const char* key : {"MAIN_Fcaption", "ABOUT_Fname", "ABOUT_Frekl", "ABOUT_Fver", "BUILD", "ABOUT_Fcompany",
                          "ABOUT_Fcopyright", "ABOUT_Fwww", "ABOUT_Fmail", "ABOUT_btSysInfo", "SYSINFO_Caption",
                          "SYSINFO_buCopy", "SYSINFO_buFont", "SYSINFO_buClose", "OPTIONS_HookUnavailable"}) {
    EXPECT_TRUE(english.Has(key)) << key;
    EXPECT_TRUE(russian.Has(key)) << key;
  }
}

// Pauses nest: the box never switches the schedule on while someone else
// holds it paused, and never leaves it paused.
TEST_F(About, PausesTheScheduleWhileShown) {
  Schedule schedule;
  TFAbout about(&schedule);
  about.show();
  EXPECT_FALSE(schedule.Running());
  QTest::mouseClick(about.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  EXPECT_TRUE(schedule.Running());

  // Opened and closed while the wizard holds the schedule: still paused.
  schedule.PauseSchedule();
  about.show();
  about.close();
  EXPECT_EQ(schedule.pauses, 1);
  schedule.ResumeSchedule();

  // Opened during a tick (which pauses the timer while it runs), closed
  // after it: running again.
  schedule.PauseSchedule();
  about.show();
  schedule.ResumeSchedule();
  EXPECT_FALSE(schedule.Running());
  about.close();
  EXPECT_TRUE(schedule.Running());

  // Given the schedule later, while shown: the pause moves with it.
  Schedule later;
  {
    TFAbout other;
    other.show();
    other.SetScheduleControl(&later);
    EXPECT_EQ(later.pauses, 1);
    other.close();
    EXPECT_TRUE(later.Running());
  }

  // Shown twice without a close: one pause; destroyed while shown: released.
  {
    TFAbout other(&schedule);
    other.show();
    other.show();
    EXPECT_EQ(schedule.pauses, 1);
  }
  EXPECT_TRUE(schedule.Running());
}

TEST_F(About, OneReportWindowForEveryClick) {
  Schedule schedule;
  TFAbout about(&schedule);
  about.show();
  EXPECT_EQ(about.SysInfo(), nullptr);
  std::vector<TFSysInfo*> seen;
  for (int i = 0; i < 2; ++i) {
    fwtest::WhenShown("FSysInfo", [&](QWidget* w) {
      seen.push_back(static_cast<TFSysInfo*>(w));
      EXPECT_TRUE(static_cast<TFSysInfo*>(w)->isModal());
      static_cast<TFSysInfo*>(w)->CloseButton()->click();
    });
    QTest::mouseClick(about.SysInfoButton(), Qt::LeftButton);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], about.SysInfo());
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == "FSysInfo";
  EXPECT_EQ(windows, 1);
  EXPECT_FALSE(schedule.Running());  // the box is still open
}

// The contact link opens a new mail to "ABOUT_Fmail"; the home page opens
// only as an http or https address.
TEST_F(About, Links) {
  FakeOpener opener(env_);
  TFAbout about(nullptr);
  about.show();
  QTest::mouseClick(about.MailLink(), Qt::LeftButton);
  EXPECT_EQ(opener.Opened(1), "mailto:" + LookupText("ABOUT_Fmail") + "\n");

  const std::string key = AppRegistryPath();
  EXPECT_TRUE(IsWebAddress(HomePageAddress())) << HomePageAddress();  // the installation's own value
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:x@example.org", "", "http://"}) {
    ASSERT_EQ(RegWriteString(kHKLM, key, "HomePage", refused), 1);
    QTest::mouseClick(about.HomePageLink(), Qt::LeftButton);
  }
  ASSERT_EQ(RegWriteString(kHKLM, key, "HomePage", "HTTPS://example.org/fern?a=1&b=$(id)"), 1);
  QTest::mouseClick(about.HomePageLink(), Qt::LeftButton);
  // Only the mail and the https address were opened (the refused ones came
  // first, so they would have been written first).
  EXPECT_EQ(opener.Opened(2), "mailto:" + LookupText("ABOUT_Fmail") + "\nHTTPS://example.org/fern?a=1&b=$(id)\n");
}

}  // namespace

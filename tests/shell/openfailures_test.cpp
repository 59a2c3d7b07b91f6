// Desktop calls that open nothing say so: no opener on the PATH, an opener
// (or the program it runs) that ends at once with a failure, a folder or
// help document that is gone. The message names what was tried and reaches
// the GUI thread whichever thread heard of the failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <QApplication>

#include "browser/Desktopcalls.h"
#include "core/Qxapp.h"
#include "platform/desktop.h"
#include "platform/path.h"
#include "winbase/Qxlanguage.h"
#include "shell/Qxshellopen.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

class OpenFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    bin_ = env_.MakeDir("bin");
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", bin_.c_str(), 1);
    file_ = env_.WriteFile("docs/report one.txt", "text");
    ShowOpenFailures(true);
  }
  void TearDown() override {
    ShowOpenFailures(false);
    setenv("PATH", saved_path_.c_str(), 1);
  }
  // An xdg-open on the PATH that runs body (a shell script's lines).
  void Opener(const std::string& body) {
    const std::string path = env_.WriteFile("bin/xdg-open", "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  static std::string Text(plat::desktop::OpenFailure why, const std::string& target, int status = 0,
                          const std::string& program = "xdg-open") {
    return OpenFailureText({why == plat::desktop::OpenFailure::kMissing ? std::string() : program, target, why, status});
  }

  fwtest::TestEnv env_;
  fwtest::RecordingMessages boxes_;
  std::string bin_, file_, saved_path_;
};

TEST_F(OpenFailures, EveryWayOfOpeningNothingShowsWhatWasTried) {
  using plat::desktop::OpenFailure;
  struct Case {
    const char* what;
    const char* opener;  // null: no xdg-open on the PATH
    bool started;        // what the call answers
    std::string box;     // empty: none
  } cases[] = {
      {"no xdg-open on the PATH", nullptr, false, Text(OpenFailure::kNoProgram, file_)},
      {"no program for the type", "exit 3", true, Text(OpenFailure::kEndedAtOnce, file_, 3)},
      {"a program that is not there", "exec no-such-viewer \"$1\"", true, Text(OpenFailure::kEndedAtOnce, file_, 127)},
      {"an opener that opens it", "exit 0", true, std::string()},
      {"an opener that keeps running", "exec /bin/sleep 4", true, std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink((bin_ + "/xdg-open").c_str());
    if (c.opener) Opener(c.opener);
    boxes_.boxes.clear();
    // The shell's opener and the results browser's both.
    for (const bool browser : {false, true}) {
      const bool started = browser ? DesktopCalls().Open(file_) : ShellOpen(file_);
      EXPECT_EQ(started, c.started) << browser;
      if (c.box.empty()) {
        fwtest::Pump(500);
        EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes.front().text;
      } else {
        ASSERT_TRUE(fwtest::WaitFor([&] { return !boxes_.boxes.empty(); }, 3000)) << browser;
        EXPECT_EQ(boxes_.boxes.front().kind, fwtest::RecordingMessages::Box::kWarning);
        EXPECT_EQ(boxes_.boxes.front().text, c.box);
        EXPECT_NE(c.box.find("xdg-open"), std::string::npos);
        EXPECT_NE(c.box.find(file_), std::string::npos);
        fwtest::Pump(100);
        EXPECT_EQ(boxes_.boxes.size(), 1u) << "one box a call";
      }
      boxes_.boxes.clear();
    }
  }
}

TEST_F(OpenFailures, AFolderOrHelpThatIsGoneSaysSo) {
  Opener("exit 0");
  const std::string gone = env_.Path("docs/gone");
  EXPECT_FALSE(DesktopCalls().Explore(gone));
  const std::string program_dir = AppPath;
  AppPath = env_.MakeDir("no-help");
  const std::string help = HelpFilePath();
  EXPECT_FALSE(ShowHelp(4000));
  AppPath = program_dir;
  ASSERT_TRUE(fwtest::WaitFor([&] { return boxes_.boxes.size() == 2; }, 2000));
  using plat::desktop::OpenFailure;
  EXPECT_EQ(boxes_.boxes[0].text, Text(OpenFailure::kMissing, gone));
  EXPECT_EQ(boxes_.boxes[1].text, Text(OpenFailure::kMissing, help));
  // Without the report nothing is shown.
  ShowOpenFailures(false);
  boxes_.boxes.clear();
  EXPECT_FALSE(DesktopCalls().Explore(gone));
  fwtest::Pump(50);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// The message in the language's words, the target as the OS names it.
TEST_F(OpenFailures, TheMessageNamesTheTargetAndTheProgram) {
  using plat::desktop::OpenFailure;
  const std::string text = Text(OpenFailure::kEndedAtOnce, "/tmp/x.pdf", 4);
  EXPECT_EQ(text, LookupText("MSG_OPEN_FAILED") + "\n/tmp/x.pdf\nxdg-open: " + LookupText("MSG_OPEN_ENDED") + " 4");
  EXPECT_EQ(Text(OpenFailure::kNoProgram, "/tmp/x.pdf"),
            LookupText("MSG_OPEN_FAILED") + "\n/tmp/x.pdf\nxdg-open: " + LookupText("MSG_OPEN_NO_PROGRAM"));
  EXPECT_NE(LookupText("MSG_OPEN_NO_PROGRAM").find("xdg-utils"), std::string::npos);
}

}  // namespace

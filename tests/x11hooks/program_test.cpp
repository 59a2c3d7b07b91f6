// The program itself on an X server of the test's own, driven by keys and
// the pointer (xdotool): a log-out's SIGTERM while a wizard page's dialog
// is open ends it as Exit does, and an X server that goes away ends it
// within seconds, after which the next start shows its window.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sysinfo.h"
#include "tests/support/TestEnv.h"
#include "tests/x11hooks/Spawned.h"


namespace {

using Process = fwtest::Spawned;

// An X server on a free display; DISPLAY names it while it runs.
class OwnXServer {
 public:
  OwnXServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "50", "-screen", "0", "1280x1024x24", "-nolisten",
                                             "tcp", "-noreset"},
                    std::vector<std::pair<int, int>>{{fds[1], 50}});
    close(fds[1]);
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') display_ += ch;
    close(fds[0]);
    if (!display_.empty()) display_ = ":" + display_;
  }
  const std::string& Display() const { return display_; }
  void Kill() {
    server_->Signal(SIGKILL);
    server_->Wait(10000);
  }

 private:
  std::optional<Process> server_;
  std::string display_;
};

std::string Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{plat::sysinfo::FindProgram("xdotool")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out, err;
  fwtest::RunProgram(argv, &out, "", &err);
  return out.substr(0, out.find('\n'));
}

// The first visible window whose caption matches the pattern, waiting up to
// ms; empty when none showed.
std::string WaitWindow(const std::string& pattern, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const std::string w = Xdotool({"search", "--onlyvisible", "--name", pattern});
    if (!w.empty() || std::chrono::steady_clock::now() > end) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Keys(const std::string& window, const std::vector<std::string>& keys) {
  Xdotool({"windowfocus", "--sync", window});
  std::vector<std::string> args{"key", "--delay", "120"};
  args.insert(args.end(), keys.begin(), keys.end());
  Xdotool(args);
}

// A window of the sanitizer build took over 30 s to show with every
// processor three times oversubscribed; a wait that ends early costs nothing.
constexpr int kWindowMs = 60000;

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    env_.MakeDir("home/Documents");
    env_.WriteFile("home/Documents/notes.txt", "Quokka notes.");
  }
  void TearDown() override {
    for (const auto& [name, v] : saved_)
      if (v) setenv(name.c_str(), v->c_str(), 1);
      else unsetenv(name.c_str());
  }
  static std::string Fernix() { return fwtest::BuildDir() + "/Fernix"; }
  std::string UserSettings() const {
    return fwtest::TestEnv::ReadFile(env_.Home() + "/.config/fernwhistle/HKCU.reg");
  }

  fwtest::TestEnv env_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first start's wizard, the classic way to its types page, a type's
// properties dialog by the pointer's menu; then the log-out.
TEST_F(RealProgram, LogOutWhileThePropertiesDialogIsOpenEndsAsExitDoes) {
  OwnXServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display().c_str(), 1);
  Process program({Fernix()});
  ASSERT_TRUE(program.Started());
  const std::string places = WaitWindow("^New search zone$", kWindowMs);
  ASSERT_FALSE(places.empty()) << "no wizard at the first start";
  Keys(places, {"Tab", "space", "Return"});  // the classic wizard
  const std::string select = WaitWindow("^Search zone wizard$", kWindowMs);
  ASSERT_FALSE(select.empty());
  Xdotool({"windowfocus", "--sync", select});
  Xdotool({"type", "--delay", "40", "Docs"});
  Keys(select, {"Return"});
  const std::string folders = WaitWindow("^Search zone wizard: places$", kWindowMs);
  ASSERT_FALSE(folders.empty());
  // The classic wizard holds no place yet: the Documents row's box (below
  // the zone and the root folder) is ticked.
  Xdotool({"mousemove", "--window", folders, "66", "133", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Keys(folders, {"Return"});
  const std::string types = WaitWindow("^Search zone wizard: file types$", kWindowMs);
  ASSERT_FALSE(types.empty());
  // The first row of the list, its menu, Properties; asked again while a
  // loaded machine had not shown the menu when the key came.
  bool properties = false;
  for (int attempt = 0; attempt < 5 && !properties; ++attempt) {
    Xdotool({"mousemove", "--window", types, "120", "63", "click", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Xdotool({"key", "p"});
    properties = !WaitWindow("Plug-in properties$", kWindowMs / 5).empty();
  }
  ASSERT_TRUE(properties) << "no properties dialog";
  EXPECT_EQ(UserSettings().find("FMain="), std::string::npos);

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15000), 0) << "exit code after SIGTERM (-1: still running)";
  const std::string settings = UserSettings();
  EXPECT_NE(settings.find("\\Config\\History]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("FMain="), std::string::npos) << "the window's bounds\n" << settings;
}

// The X server killed under the running program: it exits on its own;
// the next start (a new server) shows its window at once.
TEST_F(RealProgram, LostDisplayEndsTheProgramAndTheNextStartShowsAWindow) {
  {
    OwnXServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.Display().c_str(), 1);
    Process program({Fernix()});
    ASSERT_FALSE(WaitWindow("^Fernwhistle$", kWindowMs).empty()) << "no main window";
    ASSERT_FALSE(WaitWindow("^New search zone$", kWindowMs).empty()) << "no wizard at the first start";
    x.Kill();
    // It exits on its own, with the code Qt ends a program whose display
    // connection broke with (no signal, no crash); the limit only ends a
    // test that hangs.
    const int code = program.Wait(15000);
    ASSERT_NE(code, -1) << "still running 15 s after the X server went";
    EXPECT_TRUE(program.Exited()) << "ended by signal " << code - 128;
    EXPECT_EQ(code, 1);
  }
  OwnXServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", x.Display().c_str(), 1);
  Process program({Fernix()});
  EXPECT_FALSE(WaitWindow("^Fernwhistle$", kWindowMs).empty()) << "the next start shows no window";
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(15000), 0);
}

}  // namespace

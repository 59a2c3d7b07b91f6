// The hot key and the idle time against a real X server (the program runs
// under xvfb-run; Qt itself stays offscreen): notifications travel through
// QXHookManager to a receiver, as they reach the main window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <cstdlib>
#include <optional>

#include "core/Qxapp.h"
#include "platform/sysinfo.h"
#include "shell/Qxhooks.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "tests/x11hooks/Spawned.h"
#include "winbase/Qxlanguage.h"

// Xlib's macros (None, Status, Bool ...) clash with Qt and GoogleTest: last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QXHookEvent::EventType()) return QObject::event(e);
    events.emplace_back(static_cast<QXHookEvent*>(e)->HookId(), static_cast<QXHookEvent*>(e)->Text());
    return true;
  }
  // Waits for the next event of hook; its lines through ReadNotification.
  std::optional<QXStrings> Next(QXHookManager& m, int hook, int ms) {
    std::optional<QXStrings> r;
    fwtest::WaitFor(
        [&] {
          while (taken < events.size()) {
            const auto [id, text] = events[taken++];
            if (id != hook) continue;
            QXHookEvent e(id, text);
            QXStrings values;
            m.ReadNotification(&e, values);
            r = values;
            return true;
          }
          return false;
        },
        ms);
    return r;
  }
  std::vector<std::pair<int, std::string>> events;
  size_t taken = 0;
};

int RunTool(std::vector<std::string> argv) {
  argv[0] = plat::sysinfo::FindProgram(argv[0]);
  std::string out, err;
  const int rc = fwtest::RunProgram(argv, &out, "", &err);
  EXPECT_EQ(rc, 0) << argv[0] << ": " << err;
  return rc;
}

// A program left running in the background until the object ends.
class Background : public fwtest::Spawned {
 public:
  explicit Background(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& dups = {})
      : Spawned(argv, dups, SIGTERM) {}
};

class X11Hooks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run -a";
    AppPath = env_.ProgramDir();
    LanguageFilePath = LanguageFileFor("English");
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    ResetLanguage();
  }
  // Sets an environment variable for this test (null unsets it).
  void SetEnv(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  void RestoreEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
    saved_.clear();
  }

  fwtest::TestEnv env_;
  Display* display_ = nullptr;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(X11Hooks, IdleAfterTheIntervalBusyAfterInput) {
  Receiver r;
  QXHookManager m(&r);
  ASSERT_TRUE(m.Start("IdleHook", {"Interval=2"}));
  RunTool({"xdotool", "mousemove", "10", "10"});
  const auto idle = r.Next(m, 1, 6000);
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, QXStrings{"Idle=1"});
  RunTool({"xdotool", "mousemove", "200", "150"});
  const auto busy = r.Next(m, 1, 4000);
  ASSERT_TRUE(busy);
  EXPECT_EQ(*busy, QXStrings{"Idle=0"});
}

// Ctrl held, Insert twice: the PRIMARY selection becomes a search for the
// two words in quotes.
TEST_F(X11Hooks, HotKeySearchesForTheSelection) {
  Receiver r;
  QXHookManager m(&r);
  ASSERT_TRUE(m.Start("KeyHook", {"HotKey=CtrlInsIns"}));
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  Background xclip({"xclip", "-quiet", "-selection", "primary", "-i"}, {{in[0], 0}});
  close(in[0]);
  ASSERT_EQ(write(in[1], " two words", 10), 10);
  close(in[1]);
  const Atom primary = XInternAtom(display_, "PRIMARY", False);
  ASSERT_TRUE(fwtest::WaitFor([&] { return XGetSelectionOwner(display_, primary) != None; }, 5000));

  RunTool({"xdotool", "keydown", "ctrl", "key", "Insert", "Insert", "keyup", "ctrl"});
  const auto values = r.Next(m, 0, 5000);
  ASSERT_TRUE(values);
  EXPECT_EQ(HotKeySearchText(*values), "\"two words\"");
  EXPECT_NE(HookValue(*values, "ActiveWnd"), "");
  // One press with Ctrl, or two without it, is no hot key.
  RunTool({"xdotool", "keydown", "ctrl", "key", "Insert", "keyup", "ctrl", "key", "Insert", "Insert"});
  EXPECT_FALSE(r.Next(m, 0, 800));
}

// The hook only watches: the focused window still gets both Ctrl+C presses.
TEST_F(X11Hooks, CtrlCCStillReachesTheFocusedWindow) {
  Display* d = display_;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
  XMapWindow(d, w);
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != MapNotify);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);

  Receiver r;
  QXHookManager m(&r);
  ASSERT_TRUE(m.Start("KeyHook", {"HotKey=CtrlCC"}));
  RunTool({"xdotool", "keydown", "ctrl", "key", "c", "c", "keyup", "ctrl"});
  const auto values = r.Next(m, 0, 5000);
  ASSERT_TRUE(values);
  EXPECT_EQ(HookValue(*values, "ActiveWnd"), std::to_string(w));
  EXPECT_EQ(HookValue(*values, "SelectedText"), "");

  const unsigned c = XKeysymToKeycode(d, XK_c);
  int presses = 0;
  fwtest::WaitFor(
      [&] {
        while (XPending(d) > 0) {
          XNextEvent(d, &ev);
          if (ev.type == KeyPress && ev.xkey.keycode == c && (ev.xkey.state & ControlMask)) ++presses;
        }
        return presses >= 2;
      },
      3000);
  EXPECT_EQ(presses, 2);
  XDestroyWindow(d, w);
}

// Without an X11 display, and in a Wayland session, the two hooks start
// nothing and the options get their tooltip; in the X11 session they do not.
TEST_F(X11Hooks, NoX11SessionStartsNothing) {
  EXPECT_FALSE(QXHookManager::Unavailable("KeyHook"));
  EXPECT_FALSE(QXHookManager::Unavailable("IdleHook"));
  EXPECT_EQ(QXHookManager::UnavailableHint("KeyHook"), "");
  const std::vector<std::pair<const char*, const char*>> sessions = {
      {"DISPLAY", nullptr}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}};
  for (const auto& [name, value] : sessions) {
    SetEnv(name, value);
    Receiver r;
    QXHookManager m(&r);
    EXPECT_FALSE(m.Start("KeyHook", {"HotKey=CtrlInsIns"})) << name;
    EXPECT_FALSE(m.Start("IdleHook", {"Interval=1"})) << name;
    EXPECT_FALSE(m.Started("KeyHook") || m.Started("IdleHook")) << name;
    for (const char* hook : {"KeyHook", "IdleHook"}) {
      EXPECT_TRUE(QXHookManager::Unavailable(hook)) << name;
      EXPECT_EQ(QXHookManager::UnavailableHint(hook), LookupText("OPTIONS_HookUnavailable")) << name;
    }
    EXPECT_FALSE(LookupText("OPTIONS_HookUnavailable").empty());
    // The folder watch needs no display.
    EXPECT_TRUE(m.Start("FileHook", {"Interval=1", "a=" + env_.Root()})) << name;
    RestoreEnv();
  }
}

// A server without RECORD: no hot key (a log line), the idle time works.
TEST_F(X11Hooks, ServerWithoutRecord) {
  // Xvfb picks a free display and writes its number to descriptor 50.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::optional<Background> server;
  server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "50", "-extension", "RECORD", "-nolisten", "tcp", "-noreset"},
                 std::vector<std::pair<int, int>>{{fds[1], 50}});
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  SetEnv("DISPLAY", (":" + number).c_str());
  {
    Receiver r;
    QXHookManager m(&r);
    EXPECT_TRUE(QXHookManager::Unavailable("KeyHook"));
    EXPECT_FALSE(m.Start("KeyHook", {"HotKey=CtrlInsIns"}));
    EXPECT_FALSE(QXHookManager::Unavailable("IdleHook"));
    EXPECT_TRUE(m.Start("IdleHook", {"Interval=60"}));
  }
  RestoreEnv();
}

}  // namespace

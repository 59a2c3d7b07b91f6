// QXHookManager over a fake back end: which watcher calls a start and a stop
// make, what values they get, how a failed start leaves things, and how a
// notification becomes an event and then a hook name and its lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <thread>

#include "core/Qxapp.h"
#include "platform/hooks/qxhooks.h"
#include "shell/Qxhooks.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qxlanguage.h"

namespace {

// Stands in for the platform back end. Each start records its call as text with the values it got,
// keeps the notify callback so a test can fire it later, and returns accept. Each stop records
// only its name. Unavailable reports key_problem for the key hook and empty text for any other id.
class FakeHooks : public plat::hooks::Backend {
 public:
  bool KeyHookStart(const plat::hooks::Notify& n, int mode) override {
    return Record("KeyHookStart " + std::to_string(mode), n);
  }
  void KeyHookStop() override { calls.push_back("KeyHookStop"); }
  bool IdleHookStart(const plat::hooks::Notify& n, int interval) override {
    return Record("IdleHookStart " + std::to_string(interval), n);
  }
  void IdleHookStop() override { calls.push_back("IdleHookStop"); }
  bool FileWatchStart(const plat::hooks::Notify& n, const std::vector<std::string>& values, int interval) override {
    std::string call = "FileWatchStart " + std::to_string(interval);
    for (const std::string& v : values) call += " [" + v + "]";
    return Record(call, n);
  }
  void FileWatchStop() override { calls.push_back("FileWatchStop"); }
  std::string Unavailable(int id) override { return id == plat::hooks::kKeyHook ? key_problem : std::string(); }

  std::vector<std::string> calls;
  plat::hooks::Notify notify;
  bool accept = true;
  std::string key_problem;

 private:
  // The three starts share this helper, so the most recent start's callback is the one kept in
  // notify.
  bool Record(const std::string& call, const plat::hooks::Notify& n) {
    calls.push_back(call);
    notify = n;
    return accept;
  }
};

// Collects the hook events posted to it.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    // Events of any other type go on to QObject::event, so the receiver still handles ordinary Qt
    // events.
    if (e->type() != QXHookEvent::EventType()) return QObject::event(e);
    const auto* h = static_cast<QXHookEvent*>(e);
    got.emplace_back(h->HookId(), h->Text());
    // The thread id recorded with each event lets a test check which thread delivered it.
    threads.push_back(std::this_thread::get_id());
    return true;
  }
  std::vector<std::pair<int, std::string>> got;
  std::vector<std::thread::id> threads;
};

using Calls = std::vector<std::string>;

TEST(HookManager, StartAndStopCallTheWatchers) {
  FakeHooks fake;
  Receiver receiver;
  {
    QXHookManager m(&receiver, &fake);
    EXPECT_TRUE(m.Start("KeyHook", {"HotKey=CtrlInsIns"}));
    // The number after KeyHookStart is the mode taken from HotKey: CtrlInsIns gives 0 and CtrlCC
    // gives 1, whatever the key's case.
    EXPECT_TRUE(m.Start("KeyHook", {"HotKey=CtrlInsIns"}));  // a started hook restarts
    EXPECT_EQ(fake.calls, (Calls{"KeyHookStart 0", "KeyHookStop", "KeyHookStart 0"}));
    fake.calls.clear();
    EXPECT_TRUE(m.Start("KeyHook", {"Interval=5", "hotkey=CtrlCC"}));
    // The value " 60" with a leading space parses as 60. IdleHook ignores HotKey, and KeyHook
    // ignores Interval.
    EXPECT_TRUE(m.Start("IdleHook", {"HotKey=CtrlCC", "Interval= 60"}));
    EXPECT_EQ(fake.calls, (Calls{"KeyHookStop", "KeyHookStart 1", "IdleHookStart 60"}));
    fake.calls.clear();
    // Stopping a hook that was never started, or an unknown name, calls nothing in the back end.
    // An unknown name also fails to start.
    m.Stop("FileHook");  // never started: nothing is called
    m.Stop("Other");
    EXPECT_FALSE(m.Start("Other", {}));
    EXPECT_TRUE(fake.calls.empty());
    m.Stop("IdleHook");
    // The second stop of an already stopped hook is a no-op, so only one IdleHookStop is recorded.
    m.Stop("IdleHook");
    EXPECT_EQ(fake.calls, (Calls{"IdleHookStop"}));
    EXPECT_TRUE(m.Started("KeyHook"));
    EXPECT_FALSE(m.Started("IdleHook"));
    fake.calls.clear();
  }
  // Leaving the scope destroys the manager, which stops KeyHook, the only hook still running.
  EXPECT_EQ(fake.calls, (Calls{"KeyHookStop"}));  // the destructor stops what is left
}

TEST(HookManager, IntervalsMustBeNumbers) {
  FakeHooks fake;
  Receiver receiver;
  QXHookManager m(&receiver, &fake);
  // "FileHook" without "Interval", or with one that is not a number, starts
  // nothing and does not throw.
  for (const QXStrings& values : std::vector<QXStrings>{{"a=/tmp/x*"}, {"Interval=", "a=/tmp"}, {"Interval=5s"},
                                                        {"Interval=99999999999"}}) {
    // Four lists are rejected without reaching the back end: no Interval, an empty one, one with
    // trailing letters, and 99999999999, which is larger than an int can hold.
    EXPECT_FALSE(m.Start("FileHook", values)) << values[0];
    EXPECT_FALSE(m.Start("IdleHook", values)) << values[0];
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(m.Started("FileHook"));
  // The first "Interval" entry is taken out; everything else goes on as given.
  EXPECT_TRUE(m.Start("FileHook", {"a=/tmp/Data*", "INTERVAL=3", "b=-/tmp/Data/Tmp", "Interval=7"}));
  EXPECT_EQ(fake.calls, (Calls{"FileWatchStart 3 [a=/tmp/Data*] [b=-/tmp/Data/Tmp] [Interval=7]"}));
}

TEST(HookManager, AFailedStartLeavesTheHookStopped) {
  fwtest::TestEnv env;
  AppPath = env.ProgramDir();
  // The hint is looked up in the English language file, so the globals point at the test
  // environment first; ResetLanguage at the end undoes this.
  LanguageFilePath = LanguageFileFor("English");
  FakeHooks fake;
  Receiver receiver;
  QXHookManager m(&receiver, &fake);
  // The back end refuses the start, so the hook is not marked started and the Stop below calls
  // nothing; the mode-1 start is the only call recorded.
  fake.accept = false;
  EXPECT_FALSE(m.Start("KeyHook", {"HotKey=CtrlCC"}));
  EXPECT_FALSE(m.Started("KeyHook"));
  m.Stop("KeyHook");
  EXPECT_EQ(fake.calls, (Calls{"KeyHookStart 1"}));

  EXPECT_FALSE(QXHookManager::Unavailable("KeyHook", &fake));
  EXPECT_EQ(QXHookManager::UnavailableHint("KeyHook", &fake), "");
  // Any non-empty problem text makes only the key hook unavailable. The hint is the localized
  // OPTIONS_HookUnavailable text, not the back end's message.
  fake.key_problem = "there is no X11 display";
  EXPECT_TRUE(QXHookManager::Unavailable("KeyHook", &fake));
  EXPECT_FALSE(QXHookManager::Unavailable("IdleHook", &fake));
  EXPECT_FALSE(QXHookManager::Unavailable("FileHook", &fake));
  const std::string hint = QXHookManager::UnavailableHint("KeyHook", &fake);
  EXPECT_FALSE(hint.empty());
  EXPECT_EQ(hint, LookupText("OPTIONS_HookUnavailable"));
  ResetLanguage();
}

TEST(HookManager, ReadNotification) {
  fwtest::RecordingUi ui;
  FakeHooks fake;
  Receiver receiver;
  QXHookManager m(&receiver, &fake);
  struct Case {
    int id;
    std::string text;
    std::string name;
    QXStrings values;
    std::string box;
  };
  // Ids 0, 1 and 2 give KeyHook, IdleHook and FileHook. The text is split on CR LF; a final CR LF
  // adds no entry, but an empty line between two adds "". Raw bytes pass through unchanged. Ids
  // out of range give an empty name, leave values as they were and show one box.
  const Case cases[] = {
      {0, "ActiveWnd=4194305\r\nSelectedText= two words\r\n", "KeyHook", {"ActiveWnd=4194305", "SelectedText= two words"}, ""},
      {1, "Idle=1", "IdleHook", {"Idle=1"}, ""},
      {2, "/tmp/a\r\n/tmp/\xD0\x94\xFF b\r\n", "FileHook", {"/tmp/a", "/tmp/\xD0\x94\xFF b"}, ""},
      // Only CR LF ends a line; a lone CR or LF and every other byte stay.
      {0, "SelectedText=a\rb\nc\r\n\r\nx=\x01", "KeyHook", {"SelectedText=a\rb\nc", "", "x=\x01"}, ""},
      {2, "", "FileHook", {}, ""},
      {7, "Idle=1\r\n", "", {"untouched"}, "Invalid hook id!"},
      {-1, "Idle=1\r\n", "", {"untouched"}, "Invalid hook id!"},
  };
  for (const Case& c : cases) {
    ui.boxes.clear();
    QXHookEvent e(c.id, c.text);
    // Values is seeded with "untouched", so the test can tell that a rejected event leaves the
    // caller's list alone while an accepted one replaces it.
    QXStrings values{"untouched"};
    EXPECT_EQ(m.ReadNotification(&e, values), c.name) << c.id;
    EXPECT_EQ(values, c.values) << c.text;
    ASSERT_EQ(ui.boxes.size(), c.box.empty() ? 0u : 1u) << c.id;
    if (!c.box.empty()) {
      EXPECT_EQ(ui.boxes[0].text, c.box);
    }
  }
  ui.boxes.clear();
  // A plain QEvent is not a hook event: the result is empty and "Not hook message!" is shown.
  QEvent other(QEvent::User);
  QXStrings values;
  EXPECT_EQ(m.ReadNotification(&other, values), "");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Not hook message!");

  ui.boxes.clear();
  EXPECT_EQ(HookIdOf("KeyHook"), 0);
  EXPECT_EQ(HookIdOf("FileHook"), 2);
  // Names are compared exactly, so lowercase gives -1 and one "Invalid hook name!" box.
  EXPECT_EQ(HookIdOf("keyhook"), -1);  // exact compare
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Invalid hook name!");
  EXPECT_EQ(HookNameOf(1), "IdleHook");
}

// A watcher's thread hands the text over; the receiver gets it on the GUI
// thread, and the hot-key text becomes the query.
TEST(HookManager, NotificationsArriveOnTheGuiThread) {
  FakeHooks fake;
  Receiver receiver;
  QXHookManager m(&receiver, &fake);
  ASSERT_TRUE(m.Start("KeyHook", {"HotKey=CtrlInsIns"}));
  // The stored callback is called from another thread, as a real watcher would call it; the
  // manager must post the text to the receiver.
  std::thread hook([&] { fake.notify(0, "ActiveWnd=7\r\nSelectedText=\t two words \x01\r\n"); });
  hook.join();
  ASSERT_TRUE(fwtest::WaitFor([&] { return !receiver.got.empty(); }));
  EXPECT_EQ(receiver.threads[0], std::this_thread::get_id());
  QXHookEvent e(receiver.got[0].first, receiver.got[0].second);
  QXStrings values;
  ASSERT_EQ(m.ReadNotification(&e, values), "KeyHook");
  // The SelectedText value is trimmed of surrounding whitespace and control bytes, then quoted
  // because it holds a space: "\t two words \x01" becomes "\"two words\"".
  EXPECT_EQ(HotKeySearchText(values), "\"two words\"");

  // A single word stays bare and empty stays empty. Inner spacing is kept. Each quotation mark
  // inside becomes a space after the trim, so a closing mark at the end leaves a space before the
  // final quote.
  const std::pair<const char*, const char*> queries[] = {
      {"word", "word"}, {"  word\r", "word"}, {"a  b", "\"a  b\""}, {"", ""}, {"\xC4\xE0 \xED\xE5\xF2", "\"\xC4\xE0 \xED\xE5\xF2\""},
      // A selection is one phrase, whatever quotation marks it holds.
      {"he said \"stop\" now", "\"he said  stop  now\""},
      {"he said \x93stop\x94 or \xABhalt\xBB, \x84nicht\x93", "\"he said  stop  or  halt ,  nicht \""}};
  for (const auto& [selected, query] : queries)
    EXPECT_EQ(HotKeySearchText({"ActiveWnd=1", std::string("SelectedText=") + selected}), query) << selected;
  // The first entry whose key matches in any case wins ("B=2" before "b=3"). An entry without '='
  // yields empty even when its text equals the key.
  EXPECT_EQ(HookValue({"a=1", "B=2", "b=3", "c"}, "b"), "2");
  EXPECT_EQ(HookValue({"c"}, "c"), "");
}

}  // namespace

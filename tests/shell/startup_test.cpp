// Start-up of the program: the process-wide values, the engine's message
// host, the main window that selects the language and saves the options
// when it closes, the program's command line and single-instance rule (the
// program itself is run, from a private program folder), and exceptions at
// the program's edge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/cp1251.h"
#include "platform/path.h"
#include "shell/Main.h"
#include "shell/Qxinstance.h"
#include "shell/Qxuihost.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Qtcatalog.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"

namespace fs = std::filesystem;

namespace {

std::string Fernix() { return fwtest::BuildDir() + "/Fernix"; }

// A program started in the background (the test's environment).
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once the program ended within ms; -1 while it runs.
  int Wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }
  void Kill(int sig) {
    kill(pid_, sig);
    Wait(10000);
  }
  void Signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int code_ = -1;
};

// Runs the program to its end: its exit code, -1 when it still ran after
// ms.
int RunFor(const std::vector<std::string>& argv, int ms) { return Child(argv).Wait(ms); }

// Generous for the sanitizer build; a program that shows its window never
// ends by itself.
constexpr int kEndsMs = 30000;

bool WaitForFile(const std::string& path, const std::string& text, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (fwtest::TestEnv::ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(Startup, ProgramValues) {
  fwtest::TestEnv env;
  AppTextSuffix.clear();
  InitProgramValues();
  EXPECT_EQ(AppTextSuffix, "TR");
  EXPECT_EQ(AppPath, env.ProgramDir());
  EXPECT_EQ(AppName, "Fernwhistle");
  EXPECT_EQ(AppRootKey, kHKCU);
  EXPECT_EQ(AppRegistryPath(), "SOFTWARE\\Fernwhistle\\Fernwhistle\\4.0");
}

TEST(Startup, MainWindowSelectsTheLanguageAndSavesOnClose) {
  fwtest::TestEnv env(false);
  InitProgramValues();
  ResetLanguage();
  env.WriteFile("program/Language/English.lng", "MAIN_Fcaption=English caption\r\n");
  env.WriteFile("program/Language/german.LNG", "MAIN_Fcaption=Deutscher Titel\r\n");
  RegWriteString(kHKCU, QXOptions::CommonKey(), "DefaultLanguage", "German");
  int terminated = 0;
  MainServices().Terminate = [&] { ++terminated; };
  // A desktop with a tray: the close box (minimizing into it) does not end
  // the program.
  MainServices().TrayAvailable = [] { return true; };
  {
    TFMain main;
    EXPECT_EQ(main.objectName(), "FMain");
    EXPECT_EQ(main.windowTitle(), "Deutscher Titel");
    main.Options()->SetMinimizeToTray(true);
    main.show();
    main.Options()->SetStayOnTop(true);
    // The close box only minimizes into the tray; Exit closes.
    main.close();
    EXPECT_EQ(RegReadInt(kHKCU, QXOptions::CommonKey(), "Options") & 0x4, 0);
    main.Exit1Click();
    EXPECT_EQ(RegReadInt(kHKCU, QXOptions::CommonKey(), "Options") & 0x4, 0x4);
    EXPECT_EQ(terminated, 1) << "closing the main window ends the program";
  }
  MainServices() = QXMainServices();
  ResetLanguage();
}

TEST(Startup, EngineMessagesGoThroughTheQtHost) {
  fwtest::TestEnv env(false);
  QtUiHost host;
  struct Case {
    int buttons;
    const char* press;  // a button text, or "escape"
    int answer;
  } cases[] = {
      {plat::ui::kYesNo, "&Yes", plat::ui::kAnswerYes},
      {plat::ui::kYesNo, "escape", plat::ui::kAnswerNo},
      {plat::ui::kOkCancel, "OK", plat::ui::kAnswerOk},
      {plat::ui::kOkCancel, "escape", plat::ui::kAnswerCancel},
      {plat::ui::kOk, "OK", plat::ui::kAnswerOk},
  };
  for (const Case& c : cases) {
    QString caption, text;
    fwtest::WhenShown("EngineMessage", [&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      caption = box->windowTitle();
      text = box->text();
      if (std::string(c.press) == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
      }
      for (QAbstractButton* b : box->buttons())
        if (b->text() == c.press) return QTest::mouseClick(b, Qt::LeftButton);
      ADD_FAILURE() << "no button " << c.press;
      box->reject();
    });
    EXPECT_EQ(plat::ui::MessageBox(plat::Utf8ToCp1251("Удалить?"), "Error", c.buttons, plat::ui::kIconQuestion),
              c.answer)
        << c.press;
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, QString::fromUtf8("Удалить?"));
  }
  int pumps = 0;
  QTimer::singleShot(0, [&] { ++pumps; });
  plat::ui::ProcessMessages();
  EXPECT_EQ(pumps, 1);
}

TEST(Startup, RunOnceBuildsTheSettingsAndEndsWithoutAWindow) {
  fwtest::TestEnv env;
  const std::string hkcu = env.Home() + "/.config/fernwhistle/HKCU.reg";
  EXPECT_EQ(RunFor({Fernix(), "/R"}, kEndsMs), 0);
  const std::string settings = fwtest::TestEnv::ReadFile(hkcu);
  EXPECT_NE(settings.find("Config\\Common]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("d Options="), std::string::npos) << settings;
  // Lower case and a second argument: the same.
  EXPECT_EQ(RunFor({Fernix(), "/r", "x"}, kEndsMs), 0);
  EXPECT_FALSE(fs::exists(env.StateDir() + "/QXDataModule.log"));
  // The diagnostic switch reaches the data module while it is built; its log
  // goes to the user's state folder, never beside the program.
  EXPECT_EQ(RunFor({Fernix(), "/R", "/debug_desclist"}, kEndsMs), 0);
  EXPECT_NE(fwtest::TestEnv::ReadFile(env.StateDir() + "/QXDataModule.log").find("Starting QXDataModule"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(env.ProgramDir() + "/QXDataModule.log"));
}

TEST(Startup, RunOnceWithoutTheEnglishLanguageFile) {
  fwtest::TestEnv env;
  fs::remove(env.ProgramDir() + "/Language");
  fs::create_directories(env.ProgramDir() + "/Language");
  EXPECT_EQ(RunFor({Fernix(), "/R"}, kEndsMs), 0);
  EXPECT_TRUE(fs::exists(env.Home() + "/.config/fernwhistle/HKCU.reg"));
}

TEST(Startup, TerminationIsAnExitRequest) {
  fwtest::TestEnv env;
  const std::string hkcu = env.Home() + "/.config/fernwhistle/HKCU.reg";
  const std::string log = env.StateDir() + "/Fernwhistle.log";
  // Shown, and hidden in the tray: a SIGTERM (a log-out) closes the main
  // window and the program ends with 0.
  for (const char* mode : {"", "/S"}) {
    fs::remove(hkcu);
    std::vector<std::string> argv{Fernix()};
    if (*mode) argv.push_back(mode);
    Child program(argv);
    ASSERT_TRUE(WaitForFile(hkcu, "Options", kEndsMs)) << mode;
    ASSERT_EQ(program.Wait(200), -1) << mode;
    program.Kill(SIGTERM);
    EXPECT_EQ(program.Wait(kEndsMs), 0) << mode;
    EXPECT_TRUE(WaitForFile(log, "Termination requested", 100)) << fwtest::TestEnv::ReadFile(log);
  }
}

TEST(Startup, OneInstancePerUser) {
  fwtest::TestEnv env;
  const std::string hkcu = env.Home() + "/.config/fernwhistle/HKCU.reg";
  const std::string log = env.StateDir() + "/Fernwhistle.log";
  {
    Child first({Fernix(), "/S"});
    // Running: its facade has written the settings of a first run, the
    // zone folder last (the options are saved a moment before it).
    ASSERT_TRUE(WaitForFile(hkcu, "DBPath=", kEndsMs));
    ASSERT_EQ(first.Wait(300), -1) << "the hidden instance keeps running";
    const std::string settings = fwtest::TestEnv::ReadFile(hkcu);
    const auto stamp = fs::last_write_time(hkcu);
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{Fernix()}, {Fernix(), "/R"}, {Fernix(), "/R", "second", "/debug_desclist"}}) {
      const auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(RunFor(argv, kEndsMs), 0) << argv.size();
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << argv.size();
    }
    // The first instance logs what was handed over and does nothing more.
    EXPECT_TRUE(WaitForFile(log, "/R second /debug_desclist", 10000)) << fwtest::TestEnv::ReadFile(log);
    EXPECT_EQ(fwtest::TestEnv::ReadFile(hkcu), settings);
    EXPECT_EQ(fs::last_write_time(hkcu), stamp);
    EXPECT_FALSE(fs::exists(env.StateDir() + "/QXDataModule.log"));
    EXPECT_EQ(first.Wait(100), -1);
    // Killed: its socket stays behind.
    first.Kill(SIGKILL);
  }
  // The next start finds the socket dead, makes a new one and runs; a
  // later start is handed over to it.
  const std::string socket = plat::path::Join(plat::path::RuntimeDir(), "Fernix.socket");
  struct stat st;
  ASSERT_EQ(lstat(socket.c_str(), &st), 0) << "a killed instance leaves its socket";
  // A new socket may get the old one's inode back: its time tells them
  // apart.
  const auto made = [](const struct stat& s) { return std::make_pair(s.st_mtim.tv_sec, s.st_mtim.tv_nsec); };
  const auto stale = made(st);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Child again({Fernix(), "/S"});
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndsMs);
  bool renewed = false;
  while (!renewed && std::chrono::steady_clock::now() < end) {
    renewed = lstat(socket.c_str(), &st) == 0 && made(st) != stale;
    if (!renewed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(renewed) << "the start after the killed one listens";
  ASSERT_EQ(again.Wait(300), -1) << "and runs";
  EXPECT_EQ(RunFor({Fernix(), "/R", "after-kill"}, kEndsMs), 0);
  EXPECT_TRUE(WaitForFile(log, "/R after-kill", 10000)) << fwtest::TestEnv::ReadFile(log);
  again.Kill(SIGTERM);
}

// An instance that hangs (here: stopped) still gets connections from the
// system, but never answers: a later start takes the socket over and runs
// instead of handing its command line to it, and the start after that is
// handed over to the new one.
TEST(Startup, AStartTakesOverFromAnInstanceThatDoesNotAnswer) {
  fwtest::TestEnv env;
  const std::string hkcu = env.Home() + "/.config/fernwhistle/HKCU.reg";
  const std::string log = env.StateDir() + "/Fernwhistle.log";
  const std::string socket = plat::path::Join(plat::path::RuntimeDir(), "Fernix.socket");
  Child hung({Fernix(), "/S"});
  ASSERT_TRUE(WaitForFile(hkcu, "Options", kEndsMs));
  // Its loop runs (it takes a hand-over), its start-up is over; then it hangs.
  ASSERT_EQ(RunFor({Fernix(), "/R", "to-the-first"}, kEndsMs), 0);
  ASSERT_TRUE(WaitForFile(log, "/R to-the-first", 10000)) << fwtest::TestEnv::ReadFile(log);
  ASSERT_TRUE(fs::exists(socket));
  hung.Signal(SIGSTOP);
  Child second({Fernix(), "/S"});
  // It waits 10 s for an answer, then takes the socket over and runs.
  ASSERT_TRUE(WaitForFile(log, "does not answer; this start takes over", kEndsMs)) << fwtest::TestEnv::ReadFile(log);
  EXPECT_EQ(second.Wait(300), -1) << "the start after the hung one runs";
  EXPECT_EQ(RunFor({Fernix(), "/R", "to-the-second"}, kEndsMs), 0);
  EXPECT_TRUE(WaitForFile(log, "/R to-the-second", 10000)) << fwtest::TestEnv::ReadFile(log);
  // The new instance's window came up without deleting the log: it holds
  // why this start took over, and the hung instance's lines before it.
  const std::string kept = fwtest::TestEnv::ReadFile(log);
  EXPECT_NE(kept.find("does not answer; this start takes over"), std::string::npos) << kept;
  EXPECT_NE(kept.find("/R to-the-first"), std::string::npos) << kept;
  second.Kill(SIGTERM);
  hung.Signal(SIGKILL);
}

TEST(Startup, ArgumentsTravelWhole) {
  const QStringList args = {"Fernix", "/R", "with blank", QString::fromUtf8("Отчёты"), ""};
  EXPECT_EQ(QXSingleInstance::Decode(QXSingleInstance::Encode(args)), args);
  // A piece cut off without its end is no argument.
  QByteArray cut = QXSingleInstance::Encode({"Fernix", "/S"});
  cut.chop(1);
  EXPECT_EQ(QXSingleInstance::Decode(cut), QStringList({"Fernix"}));
}

TEST(Startup, ExceptionsAtTheProgramsEdge) {
  struct Rule {
    const char* message;
    bool ends;
  } rules[] = {{"Abnormal end", true},   {"Abnormal", true},       {"An Abnormal end", false},
               {"abnormal end", false},  {" Abnormal end", false}, {"Access violation", false},
               {"", false}};
  for (const Rule& r : rules) EXPECT_EQ(ExceptionEndsProgram(r.message), r.ends) << r.message;

  fwtest::TestEnv env;
  const std::string probe = fwtest::BuildDir() + "/tests/startup_probe";
  const std::string log = env.StateDir() + "/Fernwhistle.log";
  struct Case {
    const char* mode;
    const char* message;
    bool loop_ran_on;
  } cases[] = {
      // Out of an event handler: "Abnormal..." ends the loop at once, any
      // other one is dropped and the loop goes on.
      {"loop", "Abnormal end", false},
      {"loop", "An Abnormal end", true},
      {"loop", "abnormal end", true},
      // Out of the forms' creation: start-up ends either way.
      {"create", "Abnormal end", false},
      {"create", "Disk full", false},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(fwtest::RunProgram({probe, c.mode, c.message}, &out, "", &err), 0) << c.mode << " " << c.message;
    EXPECT_EQ(out.find("still running") != std::string::npos, c.loop_ran_on) << c.mode << " " << c.message << out;
    EXPECT_NE(out.find("returned"), std::string::npos) << c.mode << " " << c.message;
    EXPECT_NE(fwtest::TestEnv::ReadFile(log).find(c.message), std::string::npos) << "logged: " << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// The started program has Qt's dialogs and the desktop's type names in the
// session's language: Russian in a Russian session (where Qt's Russian
// catalogue is installed), English in an English one.
TEST(Startup, QtTextsAndTypeNamesFollowTheSession) {
  if (!QFile::exists(QDir(QtCatalogueFolder()).filePath("qtbase_ru.qm")))
    GTEST_SKIP() << "Qt's Russian catalogue is not installed (tools/setup-deps.sh installs qt6-translations-l10n)";
  fwtest::TestEnv env;
  const std::string probe = fwtest::BuildDir() + "/tests/startup_probe";
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    kept.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const char* session : {"ru_RU.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(session);
    for (const char* n : names) unsetenv(n);
    setenv("LANG", session, 1);
    std::string out;
    const int rc = fwtest::RunProgram({probe, "texts"}, &out);
    for (const auto& [n, v] : kept) {
      if (v) setenv(n.c_str(), v->c_str(), 1);
      else unsetenv(n.c_str());
    }
    ASSERT_EQ(rc, 0) << out;
    const bool russian = std::string(session) == "ru_RU.UTF-8";
    // Cyrillic letters are two bytes in UTF-8, 0xD0 or 0xD1 first.
    auto line = [&out](const std::string& head) {
      const size_t at = out.find(head);
      return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const std::string save_as = line("save as: "), type = line("type: ");
    ASSERT_FALSE(save_as.empty()) << out;
    ASSERT_FALSE(type.empty()) << out;
    EXPECT_EQ(save_as.find_first_of("\xD0\xD1") != std::string::npos, russian) << save_as;
    EXPECT_EQ(type.find_first_of("\xD0\xD1") != std::string::npos, russian) << type;
    if (!russian) {
      EXPECT_EQ(save_as, "save as: Save As");
      EXPECT_EQ(type, "type: plain text document");
    }
  }
}

}  // namespace

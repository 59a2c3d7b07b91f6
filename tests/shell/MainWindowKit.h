// What the main window's tests share: fakes of the parts that plug into
// TFMain (hooks, zone wizard, results browser, options dialog)
// and a fixture that makes the window over a private settings folder with a
// command line, a tray, a desktop-search service and a clock of its own.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Qxapp.h"
#include "core/Qxdefaults.h"
#include "platform/hooks/qxhooks.h"
#include "search/Qxdatamodule.h"
#include "shell/About.h"
#include "shell/Main.h"
#include "shell/Qxhooks.h"
#include "shell/Qxshellopen.h"
#include "shell/Qxuinterface.h"
#include "shell/Startup.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/TestEnv.h"
#include "winbase/Browserflags.h"
#include "winbase/Browsermsg.h"
#include "winbase/Browserwindow.h"
#include "winbase/Linklabel.h"
#include "winbase/Qxclickables.h"
#include "winbase/Qxlanguage.h"

namespace mainkit {

// The watchers under the hook manager: the calls made, and each hook's
// callback to notify through (as a watcher's thread would).
class FakeHooks : public plat::hooks::Backend {
 public:
  bool KeyHookStart(const plat::hooks::Notify& n, int mode) override {
    calls.push_back("KeyHookStart " + std::to_string(mode));
    key = n;
    return true;
  }
  void KeyHookStop() override { calls.push_back("KeyHookStop"); }
  bool IdleHookStart(const plat::hooks::Notify& n, int interval) override {
    calls.push_back("IdleHookStart " + std::to_string(interval));
    idle = n;
    return true;
  }
  void IdleHookStop() override { calls.push_back("IdleHookStop"); }
  bool FileWatchStart(const plat::hooks::Notify& n, const std::vector<std::string>&, int) override {
    calls.push_back("FileWatchStart");
    file = n;
    return true;
  }
  void FileWatchStop() override { calls.push_back("FileWatchStop"); }
  std::string Unavailable(int) override { return std::string(); }

  std::vector<std::string> calls;
  plat::hooks::Notify key, idle, file;
};

struct WizardLog {
  std::vector<std::string> starts;
  std::function<void()> on_start;
  bool open = false;  // what IsOpen answers
};

class FakeWizard : public QXZoneWizard {
 public:
  explicit FakeWizard(WizardLog* log) : log_(log) {}
  void Start(const std::string& name, QXRecBlock*) override {
    log_->starts.push_back(name);
    WasOpened = true;
    if (log_->on_start) log_->on_start();
  }
  bool IsOpen() const override { return log_->open; }

 private:
  WizardLog* log_;
};

// The results browser as the main window sees it: a receiver of the
// protocol's messages and a QXUIForm for the zone events.
class FakeBrowser : public QXUIForm, public QXBrowserReceiver {
 public:
  struct Message {
    int message, code;
    std::string query, zone;
  };
  void Notify(int code, QXDbStat* stat) override {
    events.push_back({code, stat ? stat->Name : std::string()});
    if (on_notify) on_notify(code, stat);
  }
  void BrowserMessage(int message, const QXBrowserWParam& wparam, stBROWSERPARAMS* params) override {
    messages.push_back({message, wparam.Code(), params ? params->Query : "", params ? params->Zone : ""});
    if (on_message) on_message(message, wparam.Code());
  }
  std::vector<std::pair<int, std::string>> events;
  std::vector<Message> messages;
  std::function<void(int, QXDbStat*)> on_notify;
  std::function<void(int message, int code)> on_message;
};

// A modal stand-in of the options dialog: while shown, it runs what the
// test gives it and then closes with OK.
class FakeOptions : public QDialog {
 public:
  FakeOptions() { setObjectName("FOptions"); }
  std::function<void()> while_shown;
  int shown = 0;

 protected:
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    ++shown;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (while_shown) while_shown();
          accept();
        },
        Qt::QueuedConnection);
  }
};

class MainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProgramValues();
    ResetLanguage();
    AppDBPath.clear();
    StopRequested = false;
    BrowserBusy = false;
    SetShellOpener([this](const std::string& target) {
      opened.push_back(target);
      return true;
    });
  }
  void TearDown() override {
    main_.reset();
    BrowserWindow = nullptr;
    BrowserForm = nullptr;
    FAbout = nullptr;
    MainServices() = QXMainServices();
    SetShellOpener(nullptr);
    ResetLanguage();
    AppDBPath.clear();
    StopRequested = false;
    BrowserBusy = false;
  }

  // The services the next window gets: the fixture's command line, tray,
  // desktop-search service, clock, hooks and wizard.
  void UseServices() {
    QXMainServices s;
    s.Arguments = [this] {
      QStringList a = {"Fernix"};
      for (const std::string& x : args) a << QString::fromStdString(x);
      return a;
    };
    s.TrayAvailable = [this] { return tray; };
    s.DesktopSearchAvailable = [this] {
      ++probes;
      return desktop_search;
    };
    s.Now = [this] { return now; };
    s.Terminate = [this] { ++terminated; };
    s.HookBackend = &hooks;
    s.FacadeParts.MakeWizard = [this] { return std::make_unique<FakeWizard>(&wizard); };
    MainServices() = s;
  }

  TFMain& Make() {
    UseServices();
    main_ = std::make_unique<TFMain>();
    BrowserWindow = &browser;
    BrowserForm = &browser;
    return *main_;
  }
  void Drop() { main_.reset(); }

  bool CreateZone(const std::string& name, const std::string& server = "QXDataServer46",
                  const std::string& folder = std::string()) {
    return UInterface->DataModule()->CreateBase(name, folder, "", server, std::string(kDefaultSubjectArea));
  }

  fwtest::TestEnv env_;
  fwtest::RecordingMessages messages;
  std::vector<std::string> args;
  bool tray = false;
  bool desktop_search = false;
  int probes = 0;
  int terminated = 0;
  QXDateTime now = 0;
  FakeHooks hooks;
  std::vector<std::string> opened;
  WizardLog wizard;
  FakeBrowser browser;
  std::unique_ptr<TFMain> main_;
};

}  // namespace mainkit

#include "shell/Startup.h"

#include "shell/Qxshellopen.h"

#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <exception>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "core/Qxlog.h"
#include "core/Qxtext.h"
#include "platform/largemem.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/termsignal.h"
#include "shell/Main.h"
#include "shell/Qxinstance.h"
#include "shell/Qxuihost.h"
#include "winbase/Qtcatalog.h"
#include "winbase/Qxicons.h"

void ApplyAppConfig(const std::string& config) {
  QXStrings lines;
  SplitQuoted(config, lines, "\n");
  auto value = [&](const std::string& key) {
    for (const auto& l : lines)
      if (l.compare(0, key.size() + 1, key + "=") == 0) return TrimText(l.substr(key.size() + 1));
    return std::string();
  };
  AppVendor = value("Vendor");
  AppName = value("Name");
  AppVersion = value("Version");
  SetAppRootKey(value("UserRegKey"));
}

void InitProgramValues() {
  AppTextSuffix = "TR";
  AppPath = plat::path::StripTrailingSep(plat::path::ProgramDir());
  ApplyAppConfig(DefaultKernelConfig());
}

// ---------------------------------------------------------------------------
// Exceptions at the program's edge

bool ExceptionEndsProgram(const std::string& message) { return message.compare(0, 8, "Abnormal") == 0; }

namespace {
std::atomic<bool> g_logged_this_start{false};
}  // namespace

void LogProgramEvent(const std::string& text) {
  std::fprintf(stderr, "Fernix: %s\n", text.c_str());
  if (AppName.empty()) return;
  QXLog(plat::path::Join(plat::path::StateDir(), AppName + ".log"), QXLog::kTimeStamped).Write(text);
  g_logged_this_start = true;
}

bool ProgramLoggedThisStart() { return g_logged_this_start.load(); }

namespace {

// Logs the exception; an "Abnormal..." one ends the program.
void HandleEdgeException(const std::string& where, const std::string& message) {
  LogProgramEvent("Exception " + where + ": " + message);
  if (ExceptionEndsProgram(message)) TerminateApplication();
}

}  // namespace

// ---------------------------------------------------------------------------
// Application

QXApplication::QXApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QXApplication::notify(QObject* receiver, QEvent* event) {
  // Qt must never see an exception: a handler's is caught here, as the
  // class library's own handler did for the message loop.
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    HandleEdgeException("in an event handler", e.what());
  } catch (...) {
    HandleEdgeException("in an event handler", "(not a standard exception)");
  }
  return false;
}

void QXApplication::Terminate() {
  terminated_ = true;
  quit();
}

int QXApplication::Run() { return terminated_ ? 0 : exec(); }

void QXApplication::WatchTermination() {
  const int fd = plat::termsignal::Watch();
  if (fd < 0) return;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    if (plat::termsignal::TakeRequest()) emit ExitRequested();
  });
}

void RequestProgramExit() {
  LogProgramEvent("Termination requested");
  if (FMain) FMain->RequestClose();
  else TerminateApplication();
}

void TerminateApplication() {
  if (auto* app = qobject_cast<QXApplication*>(QCoreApplication::instance())) app->Terminate();
  else QCoreApplication::quit();
}

QXForms::~QXForms() {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    it->forget();
    delete it->form;
  }
}

// ---------------------------------------------------------------------------
// The program

namespace {

int RunProgram(int argc, char** argv, const std::function<void(QXForms&)>& create_forms) {
  QXApplication app(argc, argv);
  InitProgramValues();
  // One instance per user, whatever the language: a later start hands its
  // arguments over and ends before it touches any setting or shows anything.
  QXSingleInstance instance("Fernix.socket");
  if (!instance.Claim(QCoreApplication::arguments())) return 0;
  QObject::connect(&instance, &QXSingleInstance::ArgumentsReceived, [](const QStringList& args) {
    // The arguments are the other start's: one log line whatever they hold.
    std::string line = args.join(' ').toStdString();
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    LogProgramEvent("A second start was handed over: " + line);
    if (FMain) FMain->SecondStart(args);
  });

  app.WatchTermination();
  QObject::connect(&app, &QXApplication::ExitRequested, &app, [] { RequestProgramExit(); });

  QtUiHost host;
  // A file, folder or page the desktop could not open says so.
  ShowOpenFailures(true);
  try {
    SetUpIconTheme();
    // Qt's dialogs and the desktop's type names in the session's language,
    // where Qt has them in it.
    InstallQtCatalogue();
    SetUpDesktopTypeNames();
    QXForms forms;
    create_forms(forms);
    if (FMain && FMain->ShowMainForm && !app.Terminated()) FMain->show();
    app.Run();
  } catch (const std::exception& e) {
    HandleEdgeException("at start-up", e.what());
  }
  ShowOpenFailures(false);
  return 0;
}

}  // namespace

int RunFernix(int argc, char** argv, const std::function<void(QXForms&)>& create_forms) {
  plat::ReturnLargeBlocksWhenFreed();
  const int code = RunProgram(argc, argv, create_forms);
  // Qt's painting threads end a moment after the application object; the
  // process lets them finish their clean-up before it exits.
  plat::process::LetThreadsEnd("Thread (pooled)", 2000);
  // A call given up on a folder that stopped answering may still come back:
  // the process then ends without its static destructors.
  return plat::process::EndMain(code);
}

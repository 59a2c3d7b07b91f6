/*
 * The program's single entry point for opening files, help and web addresses. A replaceable
 * opener, held in a function-local static, comes before the desktop service. ShowOpenFailures
 * hooks the desktop service's failure report, so failed opens are logged and shown in a warning
 * box on the GUI thread.
 */
#include "shell/Qxshellopen.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>

#include "core/Qxapp.h"
#include "core/Qxtext.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxmsgbox.h"
#include "shell/Startup.h"

namespace {

QXShellOpener& Opener() {
  static QXShellOpener opener;
  return opener;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && plat::EqualNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

}  // namespace

QXShellOpener SetShellOpener(QXShellOpener opener) {
  // The previous opener is returned so a caller can put it back after swapping in its own.
  QXShellOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

bool ShellOpen(const std::string& target) {
  // An installed opener takes over completely; the desktop service is only used when none is set.
  if (Opener()) return Opener()(target);
  return plat::desktop::Open(target);
}

std::string HelpFilePath() { return plat::path::Join(AppPath, "Help/index.html"); }

bool ShowHelp(int) {
  const std::string path = HelpFilePath();
  if (!plat::fileio::FileExists(path)) {
    // A missing help file is reported through the same failure report as a failed open, with no
    // program and status 0.
    plat::desktop::ReportOpenFailure({std::string(), path, plat::desktop::OpenFailure::kMissing, 0});
    return false;
  }
  return ShellOpen(path);
}

bool OpenWebAddress(const std::string& text) {
  const std::string address = TrimText(text);
  if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return false;
  return ShellOpen(address);
}

std::string OpenFailureText(const plat::desktop::OpenFailureInfo& info) {
  using plat::desktop::OpenFailure;
  std::string why;
  switch (info.Why) {
    case OpenFailure::kNoProgram:
      why = info.Program + ": " + LookupText("MSG_OPEN_NO_PROGRAM");
      break;
    case OpenFailure::kNotStarted:
      why = info.Program + ": " + LookupText("MSG_OPEN_NOT_STARTED");
      break;
    case OpenFailure::kEndedAtOnce:
      why = info.Program + ": " + LookupText("MSG_OPEN_ENDED") + " " + std::to_string(info.Status);
      break;
    case OpenFailure::kMissing:
      why = LookupText("MSG_OPEN_MISSING");
      break;
  }
  // The message texts are Windows-1251. A target that is valid UTF-8 is converted to match, while
  // any other target is used as it is.
  const std::string target = plat::IsValidUtf8(info.Target) ? plat::Utf8ToCp1251(info.Target) : info.Target;
  return LookupText("MSG_OPEN_FAILED") + "\n" + target + "\n" + why;
}

void ShowOpenFailures(bool on) {
  if (!on) {
    plat::desktop::SetOpenFailureReport(nullptr);
    return;
  }
  plat::desktop::SetOpenFailureReport([](const plat::desktop::OpenFailureInfo& info) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object the failure is dropped, since there is nothing to queue the box
    // on.
    if (!app) return;
    // The box is shown by the GUI thread, after the call that failed.
    QMetaObject::invokeMethod(
        app,
        [info] {
          const std::string text = OpenFailureText(info);
          std::string line = plat::Cp1251ToUtf8(text);
          // The log gets one UTF-8 line, with the message's line breaks turned into blanks, while
          // the box shows the multi-line Windows-1251 text.
          std::replace(line.begin(), line.end(), '\n', ' ');
          LogProgramEvent(line);
          ShowWarning(QApplication::activeWindow(), text);
        },
        Qt::QueuedConnection);
  });
}

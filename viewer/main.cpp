// Mailpane: shows one message of a mail store, named by its one argument
// "<store>\<entry text>", in a window of its own. It ends with 0 in every
// case: without an argument after printing its usage, and at once when the
// message cannot be found.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/process.h"
#include "viewer/Mailpane.h"
#include "viewer/MailpaneInstance.h"
#include "viewer/TFMailpane.h"

namespace {

bool HaveDisplay() {
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* e = std::getenv(v);
    if (e && *e) return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(mailpane::kUsage, stdout);
    return 0;
  }
  if (!HaveDisplay()) {
    std::fputs("Mailpane: no display to show the message on\n", stderr);
    return 0;
  }
  QApplication app(argc, argv);
  // The window of an earlier run goes first.
  MailpaneInstance::CloseEarlierWindow();
  const mailpane::Argument arg = mailpane::SplitArgument(argv[1]);
  mailpane::Opened opened;
  if (!mailpane::OpenMessage(arg, opened)) return 0;
  TFMailpane window(opened.Store, opened.Entry, std::move(opened.Message));
  window.PlaceOnScreen();
  MailpaneInstance instance;
  instance.Listen(&window);
  window.show();
  window.PlaceOnScreen();
  app.exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Mailpane: %s\n", e.what());
  } catch (...) {
  }
  // Qt's painting threads end a moment after the application object; the
  // process lets them finish their clean-up before it exits.
  plat::process::LetThreadsEnd("Thread (pooled)", 2000);
  return 0;
}

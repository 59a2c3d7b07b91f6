// A program for the Startup tests: the real start-up (RunFernix) with forms
// that throw, so the tests see what an exception at the program's edge does.
//   startup_probe create MESSAGE   the forms' creation throws MESSAGE
//   startup_probe loop MESSAGE     an event handler throws MESSAGE; after
//                                  0.7 s a timer prints "still running" and
//                                  ends the loop
//   startup_probe texts            prints the text of Qt's "Save As" and
//                                  the type name of ".txt" (UTF-8) as the
//                                  started program has them, and ends
// It prints "returned" when RunFernix returned, and answers what it did.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/Qxfiletypes.h"
#include "platform/cp1251.h"
#include "shell/Startup.h"

// Exported: the build hides symbols by default, and the sanitizer runtime
// finds this hook only in the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "suppressions=" FW_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string message = argc > 2 ? argv[2] : "";
  const int rc = RunFernix(argc, argv, [&](QXForms&) {
    if (mode == "texts") {
      std::printf("save as: %s\n", QCoreApplication::translate("QFileDialog", "Save As").toUtf8().constData());
      std::printf("type: %s\n", plat::Cp1251ToUtf8(GetFileTypeName(".txt")).c_str());
      std::fflush(stdout);
      QTimer::singleShot(0, [] { TerminateApplication(); });
      return;
    }
    if (mode == "create") throw std::runtime_error(message);
    QTimer::singleShot(0, [message] { throw std::runtime_error(message); });
    QTimer::singleShot(700, [] {
      std::puts("still running");
      std::fflush(stdout);
      TerminateApplication();
    });
  });
  std::puts("returned");
  return rc;
}

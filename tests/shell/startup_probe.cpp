// A program for the Startup tests: the real start-up (RunFernix) with forms
// that throw, so the tests see what an exception at the program's edge does.
//   startup_probe create MESSAGE   the forms' creation throws MESSAGE
//   startup_probe loop MESSAGE     an event handler throws MESSAGE; after
//                                  0.7 s a timer prints "still running" and
//                                  ends the loop
// It prints "returned" when RunFernix returned, and answers what it did.
#include <QTimer>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "shell/Startup.h"

// Exported: the build hides symbols by default, and the sanitizer runtime
// finds this hook only in the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "suppressions=" FW_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string message = argc > 2 ? argv[2] : "";
  const int rc = RunFernix(argc, argv, [&](QXForms&) {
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

// The main of every GUI test program: one QApplication for the whole
// program, offscreen unless the caller chose a platform, with a fixed font so
// that sizes do not depend on the machine's defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdlib>

#include "platform/process.h"
#include "tests/support/QtTestSupport.h"

// Under LeakSanitizer the program reads the suppressions of Qt's and
// fontconfig's allocations that live until the process ends (also when
// ctest lists its tests, before any test environment applies).
// Exported: the build hides symbols by default, and the sanitizer runtime
// finds this hook only in the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "suppressions=" FW_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The programs a test starts (the program itself on a real X server) read
  // the same suppressions.
  setenv("LSAN_OPTIONS", "suppressions=" FW_LSAN_SUPPRESSIONS ":print_suppressions=0", 0);
  ::testing::InitGoogleTest(&argc, argv);
  int result;
  {
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    result = RUN_ALL_TESTS();
  }
  // Qt's painting threads end a moment after the application: a leak check
  // at exit that ran meanwhile would report their data as lost.
  plat::process::LetThreadsEnd("Thread (pooled)", 2000);
  return result;
}

// The main of every GUI test program: one QApplication for the whole
// program, offscreen unless the caller chose a platform, with a fixed font so
// that sizes do not depend on the machine's defaults.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QApplication>
#include <QFont>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/QtTestSupport.h"

// Under LeakSanitizer the program reads the suppressions of Qt's and
// fontconfig's allocations that live until the process ends (also when
// ctest lists its tests, before any test environment applies).
// Exported: the build hides symbols by default, and the sanitizer runtime
// finds this hook only in the dynamic symbol table.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "suppressions=" FW_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

namespace {

std::string ReadLine(const std::string& path) {
  std::string line;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, f)) line = buf;
    std::fclose(f);
  }
  return line;
}

// Threads that Qt started: they carry their own names ("Thread (pooled)"),
// where the program's threads keep the program's name.
int QtThreads() {
  const std::string program = ReadLine("/proc/self/comm");
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.' && ReadLine(std::string("/proc/self/task/") + e->d_name + "/comm") != program) ++n;
    closedir(d);
  }
  return n;
}

// Qt's painting thread pool is deleted with the application, but its
// threads free their thread data only as they end; a leak check that runs
// while one is still ending reports that data as lost (seen under load).
// The program waits for them, a little, before it exits.
void LetQtThreadsEnd() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (QtThreads() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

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
  LetQtThreadsEnd();
  return result;
}

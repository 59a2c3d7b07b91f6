// A private world for one test: HOME, the XDG folders, TMPDIR and the program
// folder (with its registry files) all point into a fresh temporary folder
// that is removed afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui.h"

namespace fwtest {

// The build and source trees (set by ctest; guessed from the test's path
// otherwise).
std::string BuildDir();
std::string SourceDir();
std::string Fixture(const std::string& rel);
// The build tree's fwtool.
std::string Fwtool();
// Whether the process runs with the address sanitizer's runtime. Test code
// is compiled the same way in every build, so this is asked at run time.
bool UnderAddressSanitizer();
// The same for the thread sanitizer's runtime.
bool UnderThreadSanitizer();

// Owns an object that ends with Release() (a plug-in class made in the
// test), releasing it once.
template <class T>
struct Releaser {
  void operator()(T* p) const { p->Release(); }
};
template <class T>
using ReleasedPtr = std::unique_ptr<T, Releaser<T>>;

class TestEnv {
 public:
  // With link_resources, the program folder links the build tree's
  // resources (plug-ins, SubjectAreas, ...) and copies its registry files.
  explicit TestEnv(bool link_resources = true);
  ~TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  const std::string& Root() const { return root_; }
  const std::string& Home() const { return home_; }
  const std::string& ProgramDir() const { return program_; }
  // The program's state folder ($XDG_STATE_HOME/fernwhistle): its logs and
  // diagnostic lists.
  std::string StateDir() const { return home_ + "/.local/state/fernwhistle"; }
  // Path below Root(); creates parent folders when writing.
  std::string Path(const std::string& rel) const;
  std::string MakeDir(const std::string& rel) const;
  std::string WriteFile(const std::string& rel, const std::string& data) const;
  static std::string ReadFile(const std::string& path);

 private:
  std::string root_, home_, program_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  void SetEnv(const char* name, const std::string& value);
};

// Records message boxes instead of showing them; answers a set reply.
class RecordingUi : public plat::ui::Host {
 public:
  RecordingUi();
  ~RecordingUi() override;
  int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override;
  void ProcessMessages() override { ++pumps; }
  struct Box {
    std::string text, caption;
    int buttons;
  };
  std::vector<Box> boxes;
  int reply = plat::ui::kAnswerOk;
  int pumps = 0;

 private:
  plat::ui::Host* previous_;
};

// Runs a command with /bin/sh semantics avoided: argv directly; captures
// stdout; answers the exit status (128 + the signal for a program a signal
// ended). watch, when given, sees the process id and the standard error
// read so far each time more arrives.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_data = "",
               std::string* err = nullptr,
               const std::function<void(int pid, const std::string& err_so_far)>& watch = nullptr);

}  // namespace fwtest

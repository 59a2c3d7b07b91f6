// The world of the end-to-end test: the installed tree, a throwaway user
// (when the test runs as root) who owns only its private HOME, that user's
// XDG folders and documents, the X server of xvfb-run, and the few ways a
// user reaches the program: starting it, keys and the pointer (xdotool), the
// clipboard and the primary selection (xclip), signals, and the command
// line. Every step saves a picture of the screen into the output folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int code = -1;  // exit code; 128 + signal; -1 when killed at its time-out
  std::string out, err;
};

class Session {
 public:
  // Made once per test program (the first call); every test shares it.
  static Session& Get();

  // The installation prefix (from FW_E2E_INSTALL) and its program folder.
  const std::string& Prefix() const { return prefix_; }
  const std::string& AppDir() const { return appdir_; }
  std::string Bin(const std::string& program) const { return prefix_ + "/bin/" + program; }
  const std::string& Home() const { return home_; }
  const std::string& Out() const { return out_; }
  const std::string& Documents() const { return documents_; }
  // The user the program runs as (0: the test's own, not root).
  uid_t Uid() const { return uid_; }
  // Why the session could not be made (empty when it was).
  const std::string& Broken() const { return broken_; }

  // A program run as the user with the user's environment, to its end or
  // until timeout_ms (then the whole process group is killed).
  RunResult Run(const std::vector<std::string>& argv, int timeout_ms = 30000, const std::string& input = "");
  // The same for the test's own tools (as the test's user, no environment
  // of the user's).
  static RunResult RunHere(const std::vector<std::string>& argv, int timeout_ms = 30000);

  // The program (bin/Fernix) started in the background as the user; its
  // stdout and stderr go to Out()/fernix-<n>.log.
  bool StartProgram(const std::vector<std::string>& args = {});
  bool ProgramRunning();
  // Its exit code once it ended within timeout_ms; -1 while it runs.
  int WaitProgram(int timeout_ms);
  void SignalProgram(int sig);
  void KillProgram();
  std::string ProgramLog() const;

  // A text of the installed English language file, as UTF-8 (empty when the
  // key is missing).
  std::string Text(const std::string& key) const;

  // X: the id of a window whose caption is exactly caption, waiting up to
  // timeout_ms; empty when none came. xdotool search --sync under a
  // time-out.
  std::string FindWindow(const std::string& caption, int timeout_ms);
  bool WindowShown(const std::string& caption) { return !FindWindow(caption, 300).empty(); }
  // Waits until no window has the caption.
  bool WaitWindowGone(const std::string& caption, int timeout_ms);
  // Gives a window the keyboard as a user without a window manager does:
  // focus, then the pointer into it.
  bool Focus(const std::string& window);
  bool Key(const std::vector<std::string>& keys);
  bool Type(const std::string& ascii);
  // Text (UTF-8, any script) through the clipboard and Ctrl+V.
  bool Paste(const std::string& utf8);
  // Another client owns the primary selection with this text until the next
  // call (or the end of the session).
  bool HoldPrimary(const std::string& utf8);
  bool ClickAt(const std::string& window, int x, int y, int button = 1);

  // import -window root into Out()/<nn>-<name>.png; answers the file.
  std::string Shot(const std::string& name);
  // A failed step: its picture, the program's log so far beside it, and a
  // test failure that names the step and what was missing.
  void Fail(const std::string& step, const std::string& what);

  // Which xdg-open the program started next finds on its PATH: the
  // recorder (first in the PATH), none at all, or the system's (which hands
  // a text file to the user's default program for plain text: the
  // recorder again, by its path).
  enum class Opener { kRecorder, kNone, kSystem };
  void UseOpener(Opener opener) { opener_ = opener; }

  // The argument vectors the fake xdg-open (first in the user's PATH) was
  // called with, in order.
  std::vector<std::vector<std::string>> OpenCalls() const;
  void ClearOpenCalls() const;

  // The zone the first start made (the documents place); empty until known.
  std::string zone;
  // Whether the program of the first start is still the one running.
  bool first_start_done = false;

 private:
  Session();
  void Setup();
  std::vector<std::string> UserEnv(bool program = false) const;
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const;
  void MakeUserFolder(const std::string& path, mode_t mode) const;
  void WriteUserFile(const std::string& path, const std::string& data, mode_t mode = 0644) const;

  std::string prefix_, appdir_, run_, home_, out_, documents_, fakebin_, calls_, display_;
  uid_t uid_ = 0;
  std::string broken_;
  pid_t program_ = -1;
  int program_code_ = -1;
  int program_runs_ = 0;
  std::string program_log_;
  pid_t primary_ = -1;
  int shots_ = 0;
  Opener opener_ = Opener::kRecorder;
};

}  // namespace e2e

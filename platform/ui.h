// The one way engine code reaches the user: message boxes, questions, and
// letting pending window messages run during long loops. The program installs
// its own host on the GUI thread; tests install a recording one. Without a
// host (tools, plug-ins, worker threads) messages go to the log stream and
// questions take their default answer.
#pragma once

#include <string>

namespace plat::ui {

// Buttons and answers of a message box.
enum Buttons { kOk = 0, kOkCancel = 1, kYesNoCancel = 3, kYesNo = 4 };
enum Answer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
enum Icon { kIconNone = 0, kIconError = 0x10, kIconQuestion = 0x20, kIconWarning = 0x30, kIconInfo = 0x40 };

class Host {
 public:
  virtual ~Host() = default;
  // Shows a modal box and answers the button chosen.
  virtual int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) = 0;
  // Lets pending messages of the GUI thread run.
  virtual void ProcessMessages() = 0;
};

// Installs host (not owned; null restores the default). Answers the previous one.
Host* SetHost(Host* host);

// Engine texts are Windows-1251; the host converts for display.
int MessageBox(const std::string& text, const std::string& caption, int buttons = kOk, int icon = kIconNone);
void ProcessMessages();

}  // namespace plat::ui

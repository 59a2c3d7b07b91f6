// Helpers of the GUI tests: recording the program's message boxes, finding
// windows by object name, waiting for events, answering a modal window later.
#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "winbase/Qxmsgbox.h"

namespace fwtest {

// Records ShowWarning, ShowInformation and ConfirmBox instead of showing
// them; ConfirmBox answers confirm_reply. Installs itself for its lifetime.
class RecordingMessages : public QXMessageSink {
 public:
  RecordingMessages();
  ~RecordingMessages() override;
  void Message(Kind kind, QWidget* owner, const std::string& text) override;
  bool Confirm(QWidget* owner, const std::string& text) override;

  struct Box {
    enum { kWarning, kInformation, kConfirm } kind;
    QWidget* owner;
    std::string text;  // Windows-1251
  };
  std::vector<Box> boxes;
  bool confirm_reply = true;

 private:
  QXMessageSink* previous_;
};

// The visible top-level window with that object name, else null.
QWidget* FindWindow(const QString& name);
// Runs events for ms milliseconds.
void Pump(int ms);
// Runs events until pred is true or ms have passed; answers pred().
bool WaitFor(const std::function<bool()>& pred, int ms = 5000);
// Runs fn from the event loop as soon as the window named name is shown
// (for answering a modal window the code under test opens).
void WhenShown(const QString& name, std::function<void(QWidget*)> fn);

}  // namespace fwtest

// The program's message boxes: warnings, notices and OK / Cancel questions,
// in two small forms of its own (TFWarning, TFConfirm). Texts are
// Windows-1251, already looked up in the language file. Every box goes
// through one replaceable sink, so tests of any window record them instead.
#pragma once

#include <string>

class QWidget;
class TFWarning;
class TFConfirm;

class QXMessageSink {
 public:
  enum Kind { kWarning, kInformation };
  virtual ~QXMessageSink() = default;
  virtual void Message(Kind kind, QWidget* owner, const std::string& text) = 0;
  virtual bool Confirm(QWidget* owner, const std::string& text) = 0;
};

// Installs sink (not owned; null restores the boxes); answers the previous
// one.
QXMessageSink* SetMessageSink(QXMessageSink* sink);

// With an owner the box is centred on it and waits for OK (unless it is
// already open: then only its text changes); without one it is centred on
// the screen and the call returns at once.
void ShowWarning(QWidget* owner, const std::string& text);
void ShowInformation(QWidget* owner, const std::string& text);
// True when the user chose OK; Cancel, Enter and Escape answer false.
bool ConfirmBox(QWidget* owner, const std::string& text);

// The two forms, made on first use and kept until the application ends.
TFWarning* WarningForm();
TFConfirm* ConfirmForm();
// Destroys both (they are made anew on next use, translated again).
void ReleaseMessageForms();

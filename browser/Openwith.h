// TFOpenWith ("FOpenWith"): our own chooser of the program that opens one
// file. It lists the desktop's applications for the file's MIME type (the
// default one first; programs that need a terminal only when the user has
// one) and, last, "Other program..." (a file dialog for an executable). OK starts the choice with the file as one argument of an
// argument vector, through DesktopCalls(); nothing goes through a shell.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "platform/desktop.h"

class QLabel;
class QListWidget;
class QPushButton;

class TFOpenWith : public QDialog {
  Q_OBJECT

 public:
  // file: OS bytes.
  explicit TFOpenWith(const std::string& file, QWidget* parent = nullptr);

  // Shows the chooser modally for file and starts what the user chose;
  // false when nothing was started.
  static bool Run(const std::string& file, QWidget* parent);
  // Starts the chosen row (the selected one): an application by its Exec
  // line with the file, or for the last row the program asked for by
  // OtherProgram. False when nothing was started.
  bool StartChoice();
  // Asks for another program (a file dialog); empty when cancelled. Tests
  // replace it.
  static std::string (*OtherProgram)(QWidget* parent);

  const std::vector<plat::desktop::Application>& Applications() const { return apps_; }

 private:
  std::string file_;
  std::vector<plat::desktop::Application> apps_;

  QLabel* lbFile;
  QListWidget* lvPrograms;
  QPushButton* btOK;
  QPushButton* btCancel;
};

// The argument vector that opens file with an application's Exec line: the
// line split by the desktop-entry rules with the file for its field code;
// the file appended when the line has none; inside the user's terminal for
// an application that needs one. Empty when the line cannot be split, or
// the application needs a terminal and the user has none.
std::vector<std::string> ExecArguments(const plat::desktop::Application& app, const std::string& file);

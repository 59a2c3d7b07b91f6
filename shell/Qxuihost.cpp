/*
 * QtUiHost serves the engine's message interface with Qt. The constructor installs it and keeps
 * the former host, and the destructor restores that host, so hosts nest in stack order. MessageBox
 * maps the engine's button and icon codes onto a modal QMessageBox over the active window, then
 * maps the clicked button back to an engine answer.
 */
#include "shell/Qxuihost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "winbase/Qttext.h"

QtUiHost::QtUiHost() { previous_ = plat::ui::SetHost(this); }

QtUiHost::~QtUiHost() { plat::ui::SetHost(previous_); }

int QtUiHost::MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) {
  QMessageBox box(QApplication::activeWindow());
  box.setObjectName("EngineMessage");
  box.setWindowTitle(ToQString(caption));
  box.setText(ToQString(text));
  // Plain text shows markup-like characters in engine messages literally.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case plat::ui::kIconError: box.setIcon(QMessageBox::Critical); break;
    case plat::ui::kIconQuestion: box.setIcon(QMessageBox::Question); break;
    case plat::ui::kIconWarning: box.setIcon(QMessageBox::Warning); break;
    case plat::ui::kIconInfo: box.setIcon(QMessageBox::Information); break;
    // Unknown icon codes show no icon.
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<Choice> choices;
  switch (buttons) {
    case plat::ui::kOkCancel:
      choices = {{QMessageBox::Ok, plat::ui::kAnswerOk}, {QMessageBox::Cancel, plat::ui::kAnswerCancel}};
      break;
    case plat::ui::kYesNoCancel:
      choices = {{QMessageBox::Yes, plat::ui::kAnswerYes},
                 {QMessageBox::No, plat::ui::kAnswerNo},
                 {QMessageBox::Cancel, plat::ui::kAnswerCancel}};
      break;
    case plat::ui::kYesNo:
      choices = {{QMessageBox::Yes, plat::ui::kAnswerYes}, {QMessageBox::No, plat::ui::kAnswerNo}};
      break;
    // Unknown button codes give a single OK.
    default: choices = {{QMessageBox::Ok, plat::ui::kAnswerOk}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Choice& c : choices) set |= c.button;
  box.setStandardButtons(set);
  // Closing the box without a button gives the safe answer: Cancel, else
  // No, else OK.
  const int fallback = buttons == plat::ui::kOkCancel || buttons == plat::ui::kYesNoCancel ? plat::ui::kAnswerCancel
                       : buttons == plat::ui::kYesNo                                     ? plat::ui::kAnswerNo
                                                                                         : plat::ui::kAnswerOk;
  // The last choice (Cancel, No or OK) is the one Escape presses, which matches the fallback
  // answer.
  box.setEscapeButton(box.button(choices.back().button));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // A null or unmatched clicked button falls through to the fallback.
  for (const Choice& c : choices)
    if (clicked && clicked == box.button(c.button)) return c.answer;
  return fallback;
}

// Runs the pending events once without waiting, so the windows repaint and take input during long
// engine loops.
void QtUiHost::ProcessMessages() { QCoreApplication::processEvents(); }

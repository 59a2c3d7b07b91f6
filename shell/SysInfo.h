// TFSysInfo: the system-information report in a window ("FSysInfo"): a
// read-only, unwrapped, fixed-pitch text built anew (BuildSystemInfo, all
// five sections) each time the window becomes active, with Clipboard Copy,
// Font (the chosen font applies while the dialog is open) and Close.
#pragma once

#include <QDialog>
#include <QFont>

#include "shell/Qxsysinfo.h"

class QFontDialog;
class QPlainTextEdit;
class QPushButton;

class TFSysInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TFSysInfo(QWidget* parent = nullptr);

  // Builds the report into re_text, caret and view at its start.
  void FormActivate();
  // The number of times the report was built (each activation).
  int Builds() const { return builds_; }

  QPlainTextEdit* ReportText() const { return re_text; }
  QPushButton* CopyButton() const { return buCopy; }
  QPushButton* FontButton() const { return buFont; }
  QPushButton* CloseButton() const { return buClose; }

 public slots:
  void buCopyClick();
  void buFontClick();
  void buCloseClick();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  QPlainTextEdit* re_text;
  QPushButton* buCopy;
  QPushButton* buFont;
  QPushButton* buClose;
  QFontDialog* dlgFont;
  QXProgramComponentsInfo captions_;
  int builds_ = 0;
};

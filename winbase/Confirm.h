// TFConfirm: the program's OK / Cancel question. One instance, made on first
// use and kept; it sizes itself to its text; Cancel is the default answer
// (Enter) and Escape answers Cancel too. ConfirmBox (Qxmsgbox.h) shows it.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class TFConfirm : public QDialog {
  Q_OBJECT

 public:
  explicit TFConfirm(QWidget* parent = nullptr);

  // Place and text for one question; owner null centres it on the screen.
  void Prepare(QWidget* owner, const std::string& text);
  // Sizes the box to its text and moves both buttons below it.
  void Fit();
  // Prepare, then ask: true when OK was chosen.
  bool Run(QWidget* owner, const std::string& text);

  QLabel* TextLabel() const { return lbText; }
  QPushButton* OkButton() const { return bbOk; }
  QPushButton* CancelButton() const { return bbCancel; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* lbText;
  QLabel* Image1;
  QPushButton* bbOk;
  QPushButton* bbCancel;
};

// TFWarning: the program's warning and information box. One instance, made
// on first use and kept; it sizes itself to its text. ShowWarning and
// ShowInformation (Qxmsgbox.h) are the way to show it.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

class TFWarning : public QDialog {
  Q_OBJECT

 public:
  enum Kind { kWarning, kInformation };

  explicit TFWarning(QWidget* parent = nullptr);

  // Symbol, caption, place and text for one message (the steps before the
  // box is shown): owner null centres it on the screen.
  void Prepare(Kind kind, QWidget* owner, const std::string& text);
  // Sizes the box to its text and moves the OK button below it.
  void Fit();
  // Prepare, then show: with an owner modal (waits for OK) unless the box
  // is already open, in which case only its text changes; without one it
  // returns at once.
  void Run(Kind kind, QWidget* owner, const std::string& text);

  QLabel* WarningImage() const { return ImageWarning; }
  QLabel* InfoImage() const { return ImageInfo; }
  QLabel* TextLabel() const { return lbText; }
  QPushButton* OkButton() const { return bbOk; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* ImageWarning;
  QLabel* ImageInfo;
  QLabel* lbText;
  QPushButton* bbOk;
};

// floor(a / 2), also for negative a.
int HalfDown(int a);
// The bounds a box is centred on: a window's pos() and size(), a control's
// place on the screen and size.
QRect OwnerBounds(const QWidget* owner);
// A box's text for its label: a blank before a closing "?" or "!" becomes a
// no-break space, so the mark never wraps onto a line of its own.
QString BoxText(const std::string& text);
// The available area of the screen a box without an owner is centred on.
QRect ScreenBounds();

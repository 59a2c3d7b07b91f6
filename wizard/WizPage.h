// TFWizPage: what the zone wizard's pages share: a top-level, non-modal
// window that stays on top, its controller, texts by language key, the
// buttons' key handling (Escape, and the window's close button, act as the
// page's Escape), and the show handler each page gives (FormShow).
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "core/Qxfiles.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QXWizControl;

class TFWizPage : public QDialog {
  Q_OBJECT

 public:
  TFWizPage(QXWizControl* wizard, const char* object_name, int number);
  // Tells the controller, which forgets the page.
  ~TFWizPage() override;

  QXWizControl* Wizard() const { return wc_; }
  int Number() const { return number_; }
  // A button or label with its object name and the text of a key.
  QPushButton* MakeButton(const char* name, const char* key);
  QLabel* MakeLabel(const char* name, const char* key);
  // The row every page ends with, added to layout: the buttons on the right,
  // back (none when null) beside forward, cancel 12 pixels apart.
  static void AddButtonRow(QBoxLayout* layout, QPushButton* back, QPushButton* forward, QPushButton* cancel);

 protected:
  // The page's show handler.
  virtual void FormShow() {}
  // Escape on the page or in a bound control, and the window's close box.
  virtual void EscapePressed() = 0;
  void showEvent(QShowEvent* e) override;
  void reject() override;

  QXWizControl* wc_;
  int number_;
};

// A label as FitPathToControl measures it: the label's font and a width;
// with auto-size on it takes the size of its text, wrapped at blanks within
// its width. The page then shows Text() in the real label.
class QXMeasuredLabel : public QXPathLabel {
 public:
  explicit QXMeasuredLabel(const QLabel* label);
  void SetAutoSize(bool on) override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  void SetText(const std::string& text) override;
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int LetterHeight() const override;
  int TextWidth(const std::string& text) const override;
  void Repaint() override {}
  const std::string& Text() const { return text_; }

 private:
  void Fit();
  const QLabel* label_;
  bool auto_size_ = true;
  int width_ = 0;
  int height_ = 0;
  int set_width_ = 0;
  std::string text_;
};

// Shows a path in a label, shortened to fit width x height pixels
// (FitPathToControl); a path that still does not fit (a name longer than
// the width) is shortened in its middle to one line. The whole path is then
// the label's tip.
void ShowFittedPath(QLabel* label, const std::string& path, int width, int height);

// A label that shows a name, a path or a text made with them takes the
// width its page gives it instead of its text's: a long name or path never
// widens the page (the pages keep to a 1,024 x 768 screen).
void KeepLabelInPage(QLabel* label);

// text as it fits width pixels in font: a line that does not wrap is
// shortened in its middle ("..."); with wrap, each word (a run between
// blanks) wider than width is.
QString FitTextToWidth(const QFont& font, const QString& text, int width, bool wrap);

// Shows text in a label fitted to the label's width (FitTextToWidth with
// the label's word wrap); a shortened text has the whole one as its tip.
void ShowFittedText(QLabel* label, const QString& text);

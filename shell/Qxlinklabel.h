// Small controls of the main window that other windows may use too: a link
// label (bold, underlined, hand cursor; navy, blue while the mouse is over
// it) that runs an action on a left click, a picture that runs one on a left
// click, and a combo box that says when its list is about to
// drop down.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <functional>

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
  // The text colour while the mouse is away and while it is over the label.
  void SetColours(const QColor& normal, const QColor& hover);
  bool Hovered() const { return hovered_; }
  std::function<void()> OnClick;

 protected:
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Paint();
  QColor normal_{0, 0, 128}, hover_{0, 0, 255};
  bool hovered_ = false;
};

class TPictureLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TPictureLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TDropDownCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TDropDownCombo(QWidget* parent = nullptr) : QComboBox(parent) {}
  // Runs before the list drops down (it may change the items).
  std::function<void()> OnDropDown;
  void showPopup() override;
};

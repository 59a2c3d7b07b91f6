// Small controls of the main window that other windows may use too: a
// picture that runs an action on a left click, and a combo box that says
// when its list is about to drop down.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <functional>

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

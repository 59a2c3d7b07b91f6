/*
 * Three small Qt controls that report user gestures through std::function callbacks. The link
 * label recolours itself on enter and leave through Paint, and runs OnClick on a left release. The
 * picture label runs OnClick on any left release. The combo runs OnDropDown before its list opens.
 */
#include "shell/Qxlinklabel.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  QFont f = font();
  f.setBold(true);
  f.setUnderline(true);
  setFont(f);
  setCursor(Qt::PointingHandCursor);
  // Paints once at creation, so the label starts in the normal colour before any enter or leave
  // event arrives.
  Paint();
}

void TLinkLabel::SetColours(const QColor& normal, const QColor& hover) {
  normal_ = normal;
  hover_ = hover;
  Paint();
}

void TLinkLabel::Paint() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, hovered_ ? hover_ : normal_);
  setPalette(p);
}

void TLinkLabel::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  Paint();
  QLabel::enterEvent(e);
}

void TLinkLabel::leaveEvent(QEvent* e) {
  hovered_ = false;
  Paint();
  QLabel::leaveEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // A release counts as a click only while the pointer is still over the label. A release
  // elsewhere, or one with no OnClick set, goes on to QLabel.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick) {
    OnClick();
    return;
  }
  QLabel::mouseReleaseEvent(e);
}

void TPictureLabel::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnClick) {
    OnClick();
    return;
  }
  QLabel::mouseReleaseEvent(e);
}

void TDropDownCombo::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

/*
 * A label that acts as a link: it tracks whether the mouse is over it, recolours its text on entry
 * and exit once colours are given, and signals a click on a left release inside it.
 */
#include "winbase/Linklabel.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

void TLinkLabel::SetColours(const QColor& normal, const QColor& hover) {
  normal_ = normal;
  hover_ = hover;
  coloured_ = true;
  Paint();
}

void TLinkLabel::Paint() {
  // Without SetColours the palette is never touched.
  if (!coloured_) return;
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
  QLabel::mouseReleaseEvent(e);
  // A release outside the label, after dragging away, is no click; the base class sees every
  // release first.
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  emit clicked();
  emit Clicked(this);
}

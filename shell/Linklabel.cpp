/*
 * A label that emits clicked() and Clicked(this) only after a left-button release inside its own
 * rectangle.
 */
#include "shell/Linklabel.h"

#include <QMouseEvent>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  QLabel::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  emit clicked();
  emit Clicked(this);
}

/*
 * Runs the owner's callbacks on a left click of a picture and before a combo list drops down.
 */
#include "winbase/Qxclickables.h"

#include <QMouseEvent>

void TPictureLabel::mouseReleaseEvent(QMouseEvent* e) {
  // When OnClick handles a left release, the base class never sees it.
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

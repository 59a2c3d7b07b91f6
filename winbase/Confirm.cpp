/*
 * Builds a fixed-layout OK / Cancel question box, then fits it to its text and places it for each
 * question. Run calls Prepare, which sets the text and centres the box on the owner's bounds, or
 * on the screen when there is no owner, and then shows it modally. Fit grows the label to the
 * wrapped height of its text and moves both buttons below it. showEvent fits again and gives
 * Cancel the focus, so every showing starts with Cancel active.
 */
#include "winbase/Confirm.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"
#include "winbase/Warning.h"

TFConfirm::TFConfirm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("FConfirm");
  setWindowTitle("Confirmation message");
  resize(332, 94);
  lbText = new QLabel(this);
  lbText->setObjectName("lbText");
  lbText->setGeometry(72, 16, 216, 39);
  lbText->setWordWrap(true);
  lbText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbText->setTextFormat(Qt::PlainText);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(16, 8, 32, 32);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  bbOk = new QPushButton("&Ok", this);
  bbOk->setObjectName("bbOk");
  bbOk->setGeometry(88, 64, 75, 25);
  bbCancel = new QPushButton("&Cancel", this);
  bbCancel->setObjectName("bbCancel");
  bbCancel->setGeometry(176, 64, 75, 25);
  // Cancel is the default button and the active control: Enter answers it.
  bbOk->setAutoDefault(false);
  bbCancel->setDefault(true);
  connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
  TranslateForm(this, "FConfirm");
}

// The owner branch moves the box before Fit, so the centring uses the height the box had before
// this text was fitted.
void TFConfirm::Prepare(QWidget* owner, const std::string& text) {
  if (owner) {
    const QRect o = OwnerBounds(owner);
    move(HalfDown(o.width()) + o.left() - HalfDown(width()), HalfDown(o.height()) + o.top() - HalfDown(height()));
    lbText->setText(BoxText(text));
    Fit();
  } else {
    lbText->setText(BoxText(text));
    // Fit runs before the move here, so the screen centring uses the fitted size.
    Fit();
    const QRect s = ScreenBounds();
    move(s.left() + HalfDown(s.width() - width()), s.top() + HalfDown(s.height() - height()));
  }
  // Cancel takes the focus on every question, whichever button had it last time.
  bbCancel->setFocus();
}

void TFConfirm::Fit() {
  // With word wrap on, heightForWidth gives the wrapped height; a label that reports no height for
  // a width (0 or less) falls back to its size hint.
  const int h = lbText->heightForWidth(lbText->width());
  lbText->resize(lbText->width(), h > 0 ? h : lbText->sizeHint().height());
  const int bottom = lbText->y() + lbText->height();
  // The label at y 16 with a fitted height of 39 gives bottom 55; the buttons move to 70, and the
  // box becomes 55 + 25 + 25 = 105 high. The fixed size keeps the user from resizing it.
  setFixedSize(width(), bottom + bbOk->height() + 25);
  bbOk->move(bbOk->x(), bottom + 15);
  bbCancel->move(bbCancel->x(), bottom + 15);
}

bool TFConfirm::Run(QWidget* owner, const std::string& text) {
  Prepare(owner, text);
  return exec() == QDialog::Accepted;
}

void TFConfirm::showEvent(QShowEvent* e) {
  // Fitting again here covers text or fonts that changed after Prepare, such as through
  // translation.
  Fit();
  QDialog::showEvent(e);
  bbCancel->setFocus();
}

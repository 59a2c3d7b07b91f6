/*
 * Builds and shows the program's message box. The constructor stacks two icon labels on the same
 * spot, adds a word-wrapping plain-text label and an OK button, then translates them under the
 * "FWarning" prefix. Prepare picks the icon and caption, places the box and sets the text. Fit
 * grows the label to its wrapped height and fixes the box's size around it and the button. Run
 * chains these and chooses modal or modeless showing, and showEvent refits each time the box
 * appears.
 */
#include "winbase/Warning.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "winbase/Qttext.h"
#include "winbase/Qxtranslate.h"

// Rounds toward minus infinity: 5 gives 2, and -5 gives -((5 + 1) / 2) = -3, where plain a / 2
// would give -2.
int HalfDown(int a) { return a >= 0 ? a / 2 : -((-a + 1) / 2); }

QRect OwnerBounds(const QWidget* owner) {
  if (owner->isWindow()) return QRect(owner->pos(), owner->size());
  return QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
}

QString BoxText(const std::string& text) {
  QString t = ToQString(text);
  for (qsizetype i = 1; i < t.size(); ++i) {
    const bool last = i + 1 == t.size() || t[i + 1].isSpace();
    // Starting at 1 keeps t[i - 1] in range. A mark counts only at the end or before whitespace,
    // so in "Go ?" the blank becomes a no-break space, while "a ?b" stays as it is.
    if ((t[i] == u'?' || t[i] == u'!') && last && t[i - 1] == u' ') t[i - 1] = QChar(0x00A0);
  }
  return t;
}

QRect ScreenBounds() {
  const QScreen* s = QGuiApplication::primaryScreen();
  // With no primary screen, a 1024x768 area at the origin is used.
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

TFWarning::TFWarning(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FWarning");
  resize(318, 106);
  const int icon = 32;
  ImageWarning = new QLabel(this);
  ImageWarning->setObjectName("ImageWarning");
  ImageWarning->setGeometry(8, 8, icon, icon);
  ImageWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(icon, icon));
  ImageInfo = new QLabel(this);
  ImageInfo->setObjectName("ImageInfo");
  ImageInfo->setGeometry(8, 8, icon, icon);
  ImageInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(icon, icon));
  lbText = new QLabel(this);
  lbText->setObjectName("lbText");
  lbText->setGeometry(56, 8, 257, 33);
  lbText->setWordWrap(true);
  lbText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbText->setTextFormat(Qt::PlainText);
  bbOk = new QPushButton("OK", this);
  bbOk->setObjectName("bbOk");
  bbOk->setGeometry(127, 76, 75, 25);
  bbOk->setDefault(true);
  connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
  TranslateForm(this, "FWarning");
}

void TFWarning::Prepare(Kind kind, QWidget* owner, const std::string& text) {
  ImageWarning->setVisible(kind == kWarning);
  ImageInfo->setVisible(kind == kInformation);
  setWindowTitle(QLookupText("MAIN_Fcaption") + " - " +
                 QLookupText(kind == kWarning ? "FWarning_Caption" : "FWarning_Caption_Info"));
  if (owner) {
    // Placed from the size before fitting, as the box is now.
    const QRect o = OwnerBounds(owner);
    // Fit changes only the height, so the horizontal centre holds: an owner 800 wide at left 100
    // and a box 318 wide give HalfDown(482) + 100 = 341.
    move(HalfDown(o.width() - width()) + o.left(), HalfDown(o.height() - height()) + o.top());
    lbText->resize(width() - lbText->x() - 15, lbText->height());
    lbText->setText(BoxText(text));
    Fit();
  } else {
    lbText->resize(257, lbText->height());
    lbText->setText(BoxText(text));
    Fit();
    const QRect s = ScreenBounds();
    move(s.left() + HalfDown(s.width() - width()), s.top() + HalfDown(s.height() - height()));
  }
}

void TFWarning::Fit() {
  const int h = lbText->heightForWidth(lbText->width());
  lbText->resize(lbText->width(), h > 0 ? h : lbText->sizeHint().height());
  const int bottom = lbText->y() + lbText->height();
  // Leaves room for a 15-pixel gap, the button and 10 pixels below it: a label at y 8 with height
  // 33 gives bottom 41, a box 91 high and the button at y 56.
  setFixedSize(width(), bottom + bbOk->height() + 25);
  bbOk->move(bbOk->x(), bottom + 15);
}

void TFWarning::Run(Kind kind, QWidget* owner, const std::string& text) {
  Prepare(kind, owner, text);
  if (!owner || isVisible()) {
    setModal(false);
    show();
    raise();
    return;
  }
  exec();
}

void TFWarning::showEvent(QShowEvent* e) {
  Fit();
  QDialog::showEvent(e);
}

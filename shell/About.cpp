/*
 * Builds the about box by hand at fixed pixel places: pictures painted in code, labels whose texts
 * come from the language lookup, two link labels and two buttons, all wired in the constructor.
 * Show and hide events drive Pause, which holds at most one pause on the schedule control through
 * paused_, so each pause is matched by one resume, and SetScheduleControl moves a held pause to
 * the new control. The system-information window is made on first use and reused. The home-page
 * link opens only an address that IsWebAddress accepts.
 */
#include "shell/About.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <cstdio>

#include "core/Qxapp.h"
#include "core/Qxreg.h"
#include "platform/cp1251.h"
#include "platform/desktop.h"
#include "shell/SysInfo.h"
#include "winbase/Qttext.h"
#include "winbase/Qxlanguage.h"
#include "winbase/Qxtranslate.h"
#include "winbase/Warning.h"

namespace {

const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 64, 192);

// The logo: a page of text under a magnifying glass (our own drawing).
QPixmap LogoPicture(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn in a 72 x 72 design space scaled to size: at 72, s is 1; at 36, every coordinate and pen
  // width halves.
  const qreal s = size / 72.0;
  p.scale(s, s);
  p.setPen(QPen(QColor(120, 130, 150), 1.5));
  p.setBrush(QColor(250, 250, 255));
  p.drawRect(QRectF(6, 4, 40, 52));
  p.setPen(QPen(QColor(170, 180, 200), 2));
  // Text lines at y 14, 20, 26, 32, 38 and 44: six lines, since 50 is past 46.
  for (int y = 14; y <= 46; y += 6) p.drawLine(QPointF(12, y), QPointF(40, y));
  p.setPen(QPen(kNavy, 7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(50, 50), QPointF(66, 66));
  p.setPen(QPen(kNavy, 5));
  p.setBrush(QColor(150, 200, 255, 150));
  p.drawEllipse(QPointF(38, 38), 16, 16);
  return pm;
}

// A small document picture with a coloured band, for the four kinds the
// program reads (text, mail, workbooks, web pages).
QPixmap DocumentPicture(const QColor& band, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A 24 x 24 design space: the page outline has its top right corner cut from (15,1) to (20,6),
  // and the two lines below draw the fold.
  const qreal s = size / 24.0;
  p.scale(s, s);
  QPainterPath page;
  page.moveTo(4, 1);
  page.lineTo(15, 1);
  page.lineTo(20, 6);
  page.lineTo(20, 23);
  page.lineTo(4, 23);
  page.closeSubpath();
  p.setPen(QPen(QColor(110, 120, 140), 1));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.drawLine(QPointF(15, 1), QPointF(15, 6));
  p.drawLine(QPointF(15, 6), QPointF(20, 6));
  p.fillRect(QRectF(6, 9, 12, 4), band);
  p.setPen(QPen(QColor(180, 185, 200), 1));
  // Three grey lines, at y 16, 18 and 20, under the coloured band.
  for (int y = 16; y <= 20; y += 2) p.drawLine(QPointF(6, y), QPointF(18, y));
  return pm;
}

// The label is sized to the pixmap, so only x and y are given.
QLabel* Picture(QWidget* parent, const char* name, const QPixmap& pm, int x, int y) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setPixmap(pm);
  l->setGeometry(x, y, pm.width(), pm.height());
  return l;
}

// T must be a QLabel or derived from it; plain-text format makes any markup in a language text
// show literally.
template <typename T>
T* Text(QWidget* parent, const char* name, const char* key, int x, int y, int w, int h) {
  auto* l = new T(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setText(QLookupText(key));
  l->setGeometry(x, y, w, h);
  return l;
}

// The size is set in pixels, not points, matching the box's pixel geometry.
QFont Font(const char* family, int pixels, bool bold = false) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// Only WindowText changes, so only the label's text colour is affected.
void Colour(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  w->setPalette(pal);
}

void MakeLink(TLinkLabel* l) {
  QFont f = l->font();
  f.setBold(true);
  f.setUnderline(true);
  l->setFont(f);
  Colour(l, QColor(0, 0, 255));
}

}  // namespace

TFAbout::TFAbout(QXScheduleControl* schedule, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      schedule_(schedule) {
  setObjectName("FAbout");
  setModal(false);
  ApplyFontCharset(this);
  setWindowTitle(QLookupText("MAIN_Fcaption"));
  setFixedSize(492, 353);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  // The logo at the top left, then four document pictures 34 pixels apart (y 118, 152, 186, 220).
  Image2 = Picture(this, "Image2", LogoPicture(72), 20, 18);
  Image3 = Picture(this, "Image3", DocumentPicture(QColor(0, 90, 200), 24), 44, 118);
  Image4 = Picture(this, "Image4", DocumentPicture(QColor(220, 140, 0), 24), 44, 152);
  Image5 = Picture(this, "Image5", DocumentPicture(QColor(20, 150, 60), 24), 44, 186);
  Image6 = Picture(this, "Image6", DocumentPicture(QColor(190, 30, 40), 24), 44, 220);

  // x is the left edge of the text column and w its width.
  const int x = 108, w = 370;
  Label1 = Text<QLabel>(this, "Label1", "ABOUT_Fname", x, 16, w, 42);
  Label1->setFont(Font("Arial", 32, true));
  Label2 = Text<QLabel>(this, "Label2", "ABOUT_Frekl", x, 58, w, 26);
  Label2->setFont(Font("Arial", 19));
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(x, 92, 330, 9);
  Panel1->setAutoFillBackground(true);
  QPalette bar = Panel1->palette();
  bar.setColor(QPalette::Window, kBlue);
  Panel1->setPalette(bar);

  Label3 = Text<QLabel>(this, "Label3", "ABOUT_Fver", x, 116, w, 20);
  // Label3 is shrunk to its text so lbBuild can follow it: for a width of 60, right() is 108 + 60
  // - 1 = 167, and lbBuild starts at 174.
  Label3->adjustSize();
  lbBuild = Text<QLabel>(this, "lbBuild", "BUILD", Label3->geometry().right() + 7, 116, 200, 20);
  lbBuild->adjustSize();
  Label5 = Text<QLabel>(this, "Label5", "ABOUT_Fcompany", x, 144, w, 28);
  Label5->setFont(Font("Times New Roman", 21));
  Colour(Label5, kNavy);
  lbCopyRight = Text<QLabel>(this, "lbCopyRight", "ABOUT_Fcopyright", x, 182, w, 20);
  Colour(lbCopyRight, kNavy);
  lbHomePage = Text<TLinkLabel>(this, "lbHomePage", "ABOUT_Fwww", x, 212, w, 20);
  Label7 = Text<TLinkLabel>(this, "Label7", "ABOUT_Fmail", x, 236, w, 20);
  for (TLinkLabel* l : {lbHomePage, Label7}) {
    MakeLink(l);
    l->adjustSize();  // only the text itself is the link
  }

  btSysInfo = new QPushButton(QLookupText("ABOUT_btSysInfo"), this);
  btSysInfo->setObjectName("btSysInfo");
  // With auto-default off, Enter still reaches OK while this button has focus.
  btSysInfo->setAutoDefault(false);
  btSysInfo->setGeometry(20, 312, 150, 28);
  btOK = new QPushButton("OK", this);
  btOK->setObjectName("btOK");
  btOK->setGeometry(392, 312, 80, 28);
  btOK->setDefault(true);
  btOK->setFocus();

  connect(btOK, &QPushButton::clicked, this, &TFAbout::btOKClick);
  connect(btSysInfo, &QPushButton::clicked, this, &TFAbout::btSysInfoClick);
  connect(lbHomePage, &TLinkLabel::clicked, this, &TFAbout::lbHomePageClick);
  connect(Label7, &TLinkLabel::clicked, this, &TFAbout::Label7Click);
}

TFAbout* FAbout = nullptr;

TFAbout::~TFAbout() { Pause(false); }

// The old control is resumed first (a no-op if no pause is held), then the new one is paused only
// if the box is shown.
void TFAbout::SetScheduleControl(QXScheduleControl* schedule) {
  Pause(false);
  schedule_ = schedule;
  if (isVisible()) Pause(true);
}

void TFAbout::Pause(bool on) {
  // Repeated calls with the same state do nothing, so each show gives exactly one pause; with no
  // control nothing happens and paused_ stays, letting a later SetScheduleControl pause the new
  // one.
  if (on == paused_ || !schedule_) return;
  paused_ = on;
  if (on)
    schedule_->PauseSchedule();
  else
    schedule_->ResumeSchedule();
}

void TFAbout::showEvent(QShowEvent* e) {
  // Only a show the program asks for is centred; a spontaneous one from the window system keeps
  // the place. For a 1920 x 1080 screen at 0,0 the centre is (959,539), minus (246,176) gives
  // (713,363).
  if (!e->spontaneous()) {
    const QRect screen = ScreenBounds();
    move(screen.center() - QPoint(width() / 2, height() / 2));
  }
  QDialog::showEvent(e);
  Pause(true);
  btOK->setFocus();
}

void TFAbout::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  Pause(false);
}

void TFAbout::btOKClick() { close(); }

void TFAbout::btSysInfoClick() {
  // Made once on the first click, then shown modally again on each later click.
  if (!sysinfo_) sysinfo_ = std::make_unique<TFSysInfo>();
  sysinfo_->exec();
}

// The language text is Windows-1251 and is converted to UTF-8 before being opened.
void TFAbout::Label7Click() { plat::desktop::Open("mailto:" + plat::Cp1251ToUtf8(LookupText("ABOUT_Fmail"))); }

void TFAbout::lbHomePageClick() {
  const std::string address = HomePageAddress();
  // An address that is not http or https is reported on stderr and left unopened.
  if (!IsWebAddress(address)) {
    std::fprintf(stderr, "About: the home page \"%s\" is not an http or https address; not opened\n",
                 plat::Cp1251ToUtf8(address).c_str());
    return;
  }
  plat::desktop::Open(address);
}

std::string HomePageAddress() { return RegReadString(kHKLM, AppRegistryPath(), "HomePage"); }

bool IsWebAddress(std::string_view a) {
  auto starts = [&](std::string_view scheme) {
    if (a.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts("http://") || starts("https://");
}

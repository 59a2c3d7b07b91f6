/*
 * TGifAnimator steps a QMovie with its own 20 ms timer, jumping to the next frame and repainting,
 * instead of using the movie's own timing. TFActionProcess builds the text label, the animator and
 * a 0 to 100 bar. On show it centres itself, resets the bar to 0 and starts the animation; on hide
 * it stops it.
 */
#include "shell/ActionProcess.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>

#include "winbase/Qttext.h"
#include "winbase/Qxpump.h"
#include "winbase/Warning.h"

TGifAnimator::TGifAnimator(QWidget* parent) : QWidget(parent) {
  // A picture: form translation leaves it alone.
  setProperty("picture", true);
  timer_.setInterval(20);
  connect(&timer_, &QTimer::timeout, this, &TGifAnimator::Step);
}

TGifAnimator::~TGifAnimator() = default;

void TGifAnimator::SetPicture(const QString& path) {
  timer_.stop();
  delete movie_;
  movie_ = new QMovie(path, QByteArray(), this);
  // Every frame is kept, so stepping back to 0 needs no new read.
  movie_->setCacheMode(QMovie::CacheAll);
  // An invalid or empty picture makes FrameCount 0, so Step, Resume and painting do nothing.
  if (movie_->isValid() && movie_->frameCount() > 0) movie_->jumpToFrame(0);
  update();
}

int TGifAnimator::FrameCount() const { return movie_ && movie_->isValid() ? movie_->frameCount() : 0; }

// Before any frame is read the movie reports -1, which is clamped to 0.
int TGifAnimator::Frame() const { return movie_ ? std::max(0, movie_->currentFrameNumber()) : 0; }

void TGifAnimator::Step() {
  const int n = FrameCount();
  if (n <= 0) return;
  // Wraps after the last frame: with 3 frames, frame 2 steps to 0.
  const int next = Frame() >= n - 1 ? 0 : Frame() + 1;
  movie_->jumpToFrame(next);
  // repaint draws at once rather than waiting for the event loop.
  repaint();
  emit Stepped(Frame());
}

void TGifAnimator::Resume() {
  if (FrameCount() > 0) timer_.start();
}

void TGifAnimator::Suspend() { timer_.stop(); }

void TGifAnimator::paintEvent(QPaintEvent*) {
  if (FrameCount() <= 0) return;
  QPainter p(this);
  p.drawPixmap(0, 0, movie_->currentPixmap());
}

TFActionProcess* FActionProcess = nullptr;

TFActionProcess::TFActionProcess(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FActionProcess");
  setWindowTitle(QLookupText("FActionProcess_Caption"));
  setFixedSize(400, 84);
  lbText = new QLabel(this);
  lbText->setObjectName("lbText");
  lbText->setGeometry(72, 8, 321, 41);
  lbText->setWordWrap(true);
  lbText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  RxGIFAnimator1 = new TGifAnimator(this);
  RxGIFAnimator1->setObjectName("RxGIFAnimator1");
  RxGIFAnimator1->setGeometry(8, 3, 50, 50);
  RxGIFAnimator1->SetPicture(":/shell/busy.gif");
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(8, 58, 385, 20);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
}

// For a window (100,50,400,300) and a 400 x 84 box: x = 100 + 200 - 200 = 100, y = 50 + 150 - 42 =
// 158.
QPoint TFActionProcess::CentredPos(const QRect& w, const QSize& box) {
  return QPoint(w.left() + w.width() / 2 - box.width() / 2, w.top() + w.height() / 2 - box.height() / 2);
}

void TFActionProcess::showEvent(QShowEvent* e) {
  // centre_on_ is a QPointer, so a destroyed window falls back to the screen.
  const QRect anchor = centre_on_ ? OwnerBounds(centre_on_) : ScreenBounds();
  move(CentredPos(anchor, size()));
  QWidget::showEvent(e);
  PumpWindowMessages();
  ProgressBar->setValue(0);
  RxGIFAnimator1->Resume();
}

void TFActionProcess::hideEvent(QHideEvent* e) {
  RxGIFAnimator1->Suspend();
  QWidget::hideEvent(e);
}

// TFActionProcess: the small always-on-top box that shows a text, a moving
// picture and a progress bar while a long operation of the results browser
// runs. TGifAnimator steps the frames of an animated picture every 20 ms on
// the GUI thread; long operations pump events, so it keeps moving.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QMovie;
class QProgressBar;

class TGifAnimator : public QWidget {
  Q_OBJECT

 public:
  explicit TGifAnimator(QWidget* parent = nullptr);
  ~TGifAnimator() override;

  // The picture (a file or resource path); a picture without frames shows
  // nothing and never steps.
  void SetPicture(const QString& path);
  int FrameCount() const;
  int Frame() const;
  // One step: the next frame, 0 after the last; repaints.
  void Step();
  // Stepping every 20 ms on and off; the frame stays where it is.
  void Resume();
  void Suspend();
  bool Running() const { return timer_.isActive(); }

 signals:
  void Stepped(int frame);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QMovie* movie_ = nullptr;
  QTimer timer_;
};

class TFActionProcess : public QWidget {
  Q_OBJECT

 public:
  explicit TFActionProcess(QWidget* parent = nullptr);

  // The window the box is centred on when shown (the results browser);
  // without it the box is centred on the screen.
  void SetCentreOn(QWidget* window) { centre_on_ = window; }
  // Where the box goes for a window's bounds (integer halves).
  static QPoint CentredPos(const QRect& window, const QSize& box);

  QLabel* TextLabel() const { return lbText; }
  TGifAnimator* Animator() const { return RxGIFAnimator1; }
  QProgressBar* Gauge() const { return ProgressBar; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QLabel* lbText;
  QProgressBar* ProgressBar;
  TGifAnimator* RxGIFAnimator1;
  QPointer<QWidget> centre_on_;
};

// The program's progress box while it exists.
extern TFActionProcess* FActionProcess;

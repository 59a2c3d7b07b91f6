/*
 * Carries out the GUI test helpers: a message sink that records boxes instead of showing them, and
 * ways to wait while the Qt event loop keeps running. RecordingMessages installs itself as the
 * sink when built and puts back the sink it replaced when destroyed, so nested instances must end
 * in reverse order. FindWindow is the probe that WhenShown polls from a timer.
 */
#include "tests/support/QtTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace fwtest {

RecordingMessages::RecordingMessages() { previous_ = SetMessageSink(this); }
RecordingMessages::~RecordingMessages() { SetMessageSink(previous_); }

void RecordingMessages::Message(Kind kind, QWidget* owner, const std::string& text) {
  boxes.push_back({kind == kWarning ? Box::kWarning : Box::kInformation, owner, text});
}

bool RecordingMessages::Confirm(QWidget* owner, const std::string& text) {
  boxes.push_back({Box::kConfirm, owner, text});
  return confirm_reply;
}

QWidget* FindWindow(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) return w;
  return nullptr;
}

void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    // Past the deadline pred is asked once more, so a condition that became true during the last
    // processEvents still counts.
    if (t.elapsed() > ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void WhenShown(const QString& name, std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer();
  timer->setInterval(5);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, name, fn, tries] {
    QWidget* w = FindWindow(name);
    // Polls every 5 ms for up to 2000 tries, at least about 10000 ms; after that the timer ends
    // without calling fn.
    if (w || ++*tries > 2000) {
      timer->stop();
      // deleteLater, not delete, because this runs inside the timer's own timeout signal.
      timer->deleteLater();
      if (w) fn(w);
    }
  });
  timer->start();
}

}  // namespace fwtest

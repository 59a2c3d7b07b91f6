// One message window per user: the viewer listens on a local server of its
// own ($XDG_RUNTIME_DIR/fernwhistle-mailpane, else in the private temporary
// folder; apart from the main program's), and a later run asks it to close
// its window before showing its own.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QWidget>

class MailpaneInstance : public QObject {
  Q_OBJECT
 public:
  static QString ServerName();
  // Asks the viewer that listens to close its window and waits for its
  // answer (at most timeout_ms); true when one answered.
  static bool CloseEarlierWindow(int timeout_ms = 3000);
  // Listens for later runs: each closes window (the server first, so that
  // the later run can listen in its place).
  bool Listen(QWidget* window);

  static constexpr const char* kClose = "close\n";
  static constexpr const char* kClosed = "closed\n";

 private:
  void Answer();
  QLocalServer server_;
  QPointer<QWidget> window_;
};

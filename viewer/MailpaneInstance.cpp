/*
 * Keeps one viewer window per user over a named local socket. A new run calls CloseEarlierWindow,
 * which sends kClose and waits for kClosed. The running viewer, set up by Listen, closes its
 * server and its window before it replies. Because the server is closed first, the new run's
 * Listen can take the same name.
 */
#include "viewer/MailpaneInstance.h"

#include <QLocalSocket>

#include <cstdlib>

#include "platform/path.h"

QString MailpaneInstance::ServerName() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative XDG_RUNTIME_DIR falls back to the private temporary folder, so
  // every run in the same environment gets the same name.
  const std::string dir = runtime && *runtime && plat::path::IsAbsolute(runtime) ? std::string(runtime)
                                                                                 : plat::path::PrivateTempDir();
  return QString::fromStdString(plat::path::Join(dir, "fernwhistle-mailpane"));
}

bool MailpaneInstance::CloseEarlierWindow(int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  // No listener within the timeout means there is no earlier window.
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write(kClose);
  socket.waitForBytesWritten(timeout_ms);
  // The answer comes after the earlier run has closed its server.
  while (socket.state() == QLocalSocket::ConnectedState && !socket.canReadLine())
    if (!socket.waitForReadyRead(timeout_ms)) break;
  return socket.canReadLine() && socket.readLine() == kClosed;
}

bool MailpaneInstance::Listen(QWidget* window) {
  window_ = window;
  // UserAccessOption limits the socket to the user who created it.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &MailpaneInstance::Answer);
  if (server_.listen(ServerName())) return true;
  // A server file left by a run that ended without closing it.
  QLocalServer::removeServer(ServerName());
  return server_.listen(ServerName());
}

void MailpaneInstance::Answer() {
  while (QLocalSocket* s = server_.nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      // Anything other than a complete kClose line is ignored; a partial line is checked again on
      // the next readyRead.
      if (!s->canReadLine() || s->readLine() != kClose) return;
      server_.close();
      if (window_) window_->close();
      s->write(kClosed);
      s->flush();
      // Waits up to a second so the reply is written at once instead of being left to the event
      // loop.
      s->waitForBytesWritten(1000);
    });
  }
}

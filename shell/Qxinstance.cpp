#include "shell/Qxinstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// How long a later start waits for the first one, and how long the first
// one waits for a hand-over to finish.
constexpr int kConnectMs = 2000;
constexpr int kWriteMs = 3000;
constexpr int kReceiveMs = 5000;

}  // namespace

QXSingleInstance::QXSingleInstance(const std::string& name, QObject* parent)
    : QObject(parent), path_(plat::path::Join(plat::path::RuntimeDir(), name)) {
  connect(&server_, &QLocalServer::newConnection, this, &QXSingleInstance::Accept);
}

QXSingleInstance::~QXSingleInstance() { server_.close(); }

QByteArray QXSingleInstance::Encode(const QStringList& arguments) {
  QByteArray out;
  for (const QString& a : arguments) {
    out += QFile::encodeName(a);
    out += '\0';
  }
  return out;
}

QStringList QXSingleInstance::Decode(const QByteArray& data) {
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < data.size(); ++i) {
    if (data[i] != '\0') continue;
    out << QFile::decodeName(data.mid(start, i - start));
    start = i + 1;
  }
  // A piece without its NUL was cut short: it is not an argument.
  return out;
}

bool QXSingleInstance::Claim(const QStringList& arguments) {
  const QString path = QFile::decodeName(QByteArray::fromStdString(path_));
  // Starts that race each other take turns: the test and the listen are one
  // step.
  plat::fileio::FileLock lock(path_);
  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(kConnectMs)) {
    QByteArray message = Encode(arguments);
    if (message.size() > kMaxMessage) message.truncate(kMaxMessage);
    probe.write(message);
    probe.waitForBytesWritten(kWriteMs);
    probe.disconnectFromServer();
    return false;
  }
  const QLocalSocket::LocalSocketError error = probe.error();
  if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
    // Someone holds the socket but does not answer: leave it alone.
    std::fprintf(stderr, "Fernix: the single-instance socket %s does not answer; running without it\n",
                 path_.c_str());
    return true;
  }
  // Nobody listens: a killed instance's socket goes.
  QLocalServer::removeServer(path);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(path))
    std::fprintf(stderr, "Fernix: cannot listen on %s (%s); running without the single-instance rule\n",
                 path_.c_str(), server_.errorString().toLocal8Bit().constData());
  return true;
}

void QXSingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    struct Received {
      QByteArray data;
      bool done = false;
    };
    auto state = std::make_shared<Received>();
    // Bytes past the limit are read and dropped.
    auto take = [socket, state] {
      const QByteArray bytes = socket->readAll();
      const qint64 room = kMaxMessage - state->data.size();
      if (room > 0) state->data += bytes.left(room);
    };
    auto finish = [this, socket, state](bool complete) {
      if (state->done) return;
      state->done = true;
      if (complete) emit ArgumentsReceived(Decode(state->data));
      else socket->abort();
      socket->deleteLater();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    connect(socket, &QLocalSocket::disconnected, this, [take, finish] {
      take();
      finish(true);
    });
    // A start that connects and never finishes is dropped.
    QTimer::singleShot(kReceiveMs, socket, [finish] { finish(false); });
    take();
    if (socket->state() != QLocalSocket::ConnectedState) finish(true);
  }
}

#include "shell/Qxinstance.h"

#include "shell/Startup.h"

#include <QFile>
#include <QLocalSocket>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/fileio.h"
#include "platform/path.h"

namespace {

// How long a later start waits for the first one (to connect, to take the
// arguments, to answer), and how long the first one waits for a hand-over
// to finish.
constexpr int kConnectMs = 2000;
constexpr int kWriteMs = 3000;
constexpr int kAnswerMs = 10000;
constexpr int kReceiveMs = 5000;
// A hand-over: the length of what follows (4 bytes, little-endian), then
// the arguments; the first start answers with this byte once it has them.
constexpr char kReceived = '\x06';
constexpr int kLengthBytes = 4;

QByteArray LengthPrefix(qint64 n) {
  QByteArray out(kLengthBytes, '\0');
  for (int i = 0; i < kLengthBytes; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

qint64 ReadLength(const QByteArray& data) {
  qint64 n = 0;
  for (int i = 0; i < kLengthBytes; ++i) n |= qint64(static_cast<unsigned char>(data[i])) << (8 * i);
  return n;
}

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
    probe.write(LengthPrefix(message.size()) + message);
    probe.waitForBytesWritten(kWriteMs);
    // Connecting proves little: the system accepts connections for a
    // program that hangs. Only its answer shows it took the arguments.
    bool answered = false;
    QElapsedTimer waited;
    waited.start();
    while (!answered && waited.elapsed() < kAnswerMs && probe.state() == QLocalSocket::ConnectedState) {
      if (probe.bytesAvailable() > 0 || probe.waitForReadyRead(static_cast<int>(kAnswerMs - waited.elapsed())))
        answered = probe.read(1) == QByteArray(1, kReceived);
    }
    probe.abort();
    if (answered) return false;
    LogProgramEvent("The program that holds " + path_ + " does not answer; this start takes over");
    return Listen(path);
  }
  const QLocalSocket::LocalSocketError error = probe.error();
  if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) {
    // Someone holds the socket but does not answer: leave it alone.
    std::fprintf(stderr, "Fernix: the single-instance socket %s does not answer; running without it\n",
                 path_.c_str());
    return true;
  }
  // Nobody listens: a killed instance's socket goes.
  return Listen(path);
}

bool QXSingleInstance::Listen(const QString& path) {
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
      qint64 length = -1;  // unknown until its prefix has come
      bool done = false;
    };
    auto state = std::make_shared<Received>();
    auto finish = [this, socket, state](bool complete) {
      if (state->done) return;
      state->done = true;
      if (complete) {
        // The answer first: the later start waits for it, not for us.
        socket->write(QByteArray(1, kReceived));
        socket->flush();
        socket->disconnectFromServer();
        emit ArgumentsReceived(Decode(state->data.left(kMaxMessage)));
      } else {
        socket->abort();
      }
      socket->deleteLater();
    };
    // Bytes past the limit are not kept.
    auto take = [socket, state, finish] {
      if (state->done) return;
      state->data += socket->readAll().left(kMaxMessage + kLengthBytes + 1 - state->data.size());
      if (state->length < 0 && state->data.size() >= kLengthBytes) {
        state->length = std::min(ReadLength(state->data), kMaxMessage);
        state->data.remove(0, kLengthBytes);
      }
      if (state->length >= 0 && state->data.size() >= state->length) {
        state->data.truncate(state->length);
        finish(true);
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    // A start that goes before it has sent everything hands nothing over.
    connect(socket, &QLocalSocket::disconnected, this, [take, finish] {
      take();
      finish(false);
    });
    // A start that connects and never finishes is dropped.
    QTimer::singleShot(kReceiveMs, socket, [finish] { finish(false); });
    take();
  }
}

// One running program per user. The first start listens on a local socket
// in the user's runtime folder; a later start hands its arguments to it and
// ends once it has answered. The socket of a program that was killed is
// found dead and replaced; one whose program does not answer (hung, its
// display gone) is taken over.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <string>

class QXSingleInstance : public QObject {
  Q_OBJECT

 public:
  // name: the socket's file name in plat::path::RuntimeDir().
  explicit QXSingleInstance(const std::string& name, QObject* parent = nullptr);
  ~QXSingleInstance() override;

  // True when this process is the first: it listens from now on (or, should
  // the socket fail, runs without the rule). False when another instance
  // runs: the arguments were handed to it.
  bool Claim(const QStringList& arguments);
  std::string Path() const { return path_; }

  // What one hand-over carries at most.
  static constexpr qint64 kMaxMessage = 64 * 1024;
  // The arguments as they travel: each one's bytes followed by a NUL byte.
  static QByteArray Encode(const QStringList& arguments);
  static QStringList Decode(const QByteArray& data);

 signals:
  // A later start's arguments (its program name first) have arrived.
  void ArgumentsReceived(const QStringList& arguments);

 private:
  void Accept();
  bool Listen(const QString& path);
  std::string path_;
  QLocalServer server_;
};

#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/private_files.h"
#include "shell/app_identity.h"

namespace novaro::shell {

namespace {

constexpr qint32 kMaxMessageBytes = 1 << 20;
constexpr char kAck = '\x06';

}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), m_socketName(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketNameFor(const QString& dataDirectory) {
#ifdef Q_OS_WIN
  return socketNameFor(dataDirectory, QString());
#else
  return socketNameFor(dataDirectory, QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
#endif
}

QString SingleInstance::socketNameFor(const QString& dataDirectory, const QString& runtimeFolder) {
  if (!dataDirectory.isEmpty()) return QDir(dataDirectory).absoluteFilePath(QStringLiteral("instance.sock"));
#ifdef Q_OS_WIN
  Q_UNUSED(runtimeFolder);
  // Pipe names are per machine; the user's name keeps them apart.
  return kApplicationId + u'-' + qEnvironmentVariable("USERNAME");
#else
  if (runtimeFolder.isEmpty())
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .absoluteFilePath(QStringLiteral("instance.sock"));
  return QDir(runtimeFolder).absoluteFilePath(kApplicationId + QStringLiteral(".sock"));
#endif
}

QByteArray SingleInstance::encode(const QStringList& arguments, const QString& workingDirectory) {
  const QJsonObject object{{QStringLiteral("args"), QJsonArray::fromStringList(arguments)},
                           {QStringLiteral("cwd"), workingDirectory}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool SingleInstance::decode(const QByteArray& message, QStringList& arguments, QString& workingDirectory) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(message, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
  const QJsonObject object = document.object();
  const QJsonValue args = object.value(QStringLiteral("args"));
  const QJsonValue cwd = object.value(QStringLiteral("cwd"));
  if (!args.isArray() || !cwd.isString()) return false;
  QStringList list;
  for (const QJsonValue& value : args.toArray()) {
    if (!value.isString()) return false;
    list.append(value.toString());
  }
  arguments = list;
  workingDirectory = cwd.toString();
  return true;
}

SingleInstance::Role SingleInstance::start(const QStringList& arguments, const QString& workingDirectory,
                                           int timeoutMs, int answerTimeoutMs) {
  if (handOver(arguments, workingDirectory, timeoutMs, answerTimeoutMs)) return Role::Secondary;

  // A socket path needs its folder (a fresh data folder is made only later), and only this
  // user may reach it.
  if (m_socketName.contains(u'/')) ensurePrivateFolder(QFileInfo(m_socketName).absolutePath());
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_socketName)) {
    // Nobody answered on it, so the socket is what a crashed instance left behind.
    QLocalServer::removeServer(m_socketName);
    if (!m_server->listen(m_socketName))
      throw Error(QStringLiteral("could not listen for second launches: ") + m_server->errorString());
  }
  connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
  return Role::Primary;
}

bool SingleInstance::handOver(const QStringList& arguments, const QString& workingDirectory, int timeoutMs,
                              int answerTimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(m_socketName);
  // Runs before the event loop of a process that is about to end, so waiting is fine here.
  // Only a refused connection means nobody runs: a socket left by a crashed instance.
  if (!socket.waitForConnected(timeoutMs)) return false;
  const QByteArray message = encode(arguments, workingDirectory);
  QByteArray frame;
  QDataStream stream(&frame, QIODevice::WriteOnly);
  stream << static_cast<qint32>(message.size());
  frame.append(message);
  socket.write(frame);
  // Someone listens from here on: a running instance still building its window reads the
  // message only once its event loop turns, and its socket must never be taken from it.
  const auto unanswered = [] {
    return Error(kProductName + QStringLiteral(" is already running but did not answer. Close it and try again."));
  };
  if (!socket.waitForBytesWritten(answerTimeoutMs)) throw unanswered();
  // The running instance confirms it has the message before this process ends.
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(answerTimeoutMs)) throw unanswered();
  }
  if (socket.read(1) != QByteArray(1, kAck)) throw unanswered();
  return true;
}

void SingleInstance::onConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() < 4) return;
      QDataStream peek(socket->peek(4));
      qint32 size = 0;
      peek >> size;
      if (size < 0 || size > kMaxMessageBytes) {
        qCWarning(log::errors) << "ignored a malformed second-launch message";
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 4 + size) return;
      socket->read(4);
      const QByteArray message = socket->read(size);
      QStringList arguments;
      QString workingDirectory;
      if (!decode(message, arguments, workingDirectory)) {
        qCWarning(log::errors) << "ignored a malformed second-launch message";
        socket->abort();
        return;
      }
      socket->write(QByteArray(1, kAck));
      socket->flush();
      Q_EMIT secondLaunch(arguments, workingDirectory);
    });
  }
}

}  // namespace novaro::shell

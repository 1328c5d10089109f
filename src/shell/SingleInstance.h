#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace novaro::shell {

// One running instance per user: the first launch listens on a user-only local socket; a
// later launch hands its arguments and working directory over that socket and ends.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, Secondary };

  explicit SingleInstance(QString socketName, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The per-user socket: in the data folder when one is given, else in the runtime folder,
  // else in the user's own data folder (never the shared temporary folder, where another
  // local user could take the name first).
  static QString socketNameFor(const QString& dataDirectory);
  static QString socketNameFor(const QString& dataDirectory, const QString& runtimeFolder);

  // Hands the launch to a running instance (Secondary) or starts listening (Primary). A
  // socket left behind by a crashed instance is removed. Throws when neither works, and when
  // the running instance takes longer than answerTimeoutMs to confirm the hand-over.
  Role start(const QStringList& arguments, const QString& workingDirectory, int timeoutMs = 3000,
             int answerTimeoutMs = 30000);

  const QString& socketName() const { return m_socketName; }

  // The hand-over message, as sent over the socket.
  static QByteArray encode(const QStringList& arguments, const QString& workingDirectory);
  static bool decode(const QByteArray& message, QStringList& arguments, QString& workingDirectory);

 Q_SIGNALS:
  void secondLaunch(const QStringList& arguments, const QString& workingDirectory);

 private:
  bool handOver(const QStringList& arguments, const QString& workingDirectory, int timeoutMs, int answerTimeoutMs);
  void onConnection();

  QString m_socketName;
  QLocalServer* m_server = nullptr;
};

}  // namespace novaro::shell

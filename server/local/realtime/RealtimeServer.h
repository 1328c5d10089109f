#pragma once

#include "realtime/TokenCheck.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QWebSocket;

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::realtime {

class ChannelAuthorizer;

struct RealtimeOptions {
  QString conninfo;                 // database the messages and policies live in
  QString notifyChannel;            // what realtime.send NOTIFYs with the message id
  QByteArray jwtSecret;             // verifies the api key and access tokens
  int joinErrorDelayMs = 5000;      // the hosted service waits before refusing a join
  int idleTimeoutMs = 60000;        // sockets that send nothing this long are closed
  std::function<qint64()> nowSecs;  // defaults to the system clock
};

// Phoenix v1 (JSON) channels over WebSocket: heartbeats, private broadcast channels authorised by
// the realtime.messages policies, fan-out of what realtime.send records, token refresh and expiry.
class RealtimeServer final : public QObject {
  Q_OBJECT
 public:
  explicit RealtimeServer(RealtimeOptions options, QObject* parent = nullptr);
  ~RealtimeServer() override;

  // Opens the database connections and starts listening for recorded messages. Throws PgError.
  void start();
  // Takes over an upgraded connection to /realtime/v1/websocket (url with its query).
  void accept(QWebSocket* socket, const QUrl& url);

  // Fault switches.
  int dropSockets();
  void setHeartbeatsAnswered(bool answered) { m_answerHeartbeats = answered; }
  int forceChannelError(const QString& channelName);

  int socketCount() const { return static_cast<int>(m_sessions.size()); }

 Q_SIGNALS:
  // A recorded message was fanned out to this many channels.
  void messageDelivered(const QString& topic, int channels);

 private:
  struct Channel;
  struct Session;

  void onText(Session& session, const QString& text);
  void onJoin(Session& session, const QString& topic, const QJsonObject& payload, const QString& ref);
  void onAccessToken(Session& session, Channel& channel, const QJsonObject& payload);
  void onClientBroadcast(Session& session, Channel& channel, const QJsonObject& payload, const QString& ref);
  void onNotifications();
  void deliverRecorded(const QString& messageId);

  void reply(Session& session, const QString& topic, const QString& ref, bool ok, const QJsonObject& response);
  void replyErrorLater(Session& session, const QString& topic, const QString& ref, const QString& reason);
  void shutDownChannel(Session& session, QString topic, const QString& message);  // by value: the channel dies
  void closeChannel(Session& session, QString topic);
  void armExpiry(Session& session, Channel& channel);
  TokenCheck check(const QString& token) const;
  qint64 now() const;

  RealtimeOptions m_options;
  std::unique_ptr<PgConnection> m_listen;
  std::unique_ptr<PgConnection> m_work;
  std::unique_ptr<ChannelAuthorizer> m_authorizer;
  QSocketNotifier* m_notifier = nullptr;
  std::map<QWebSocket*, std::unique_ptr<Session>> m_sessions;
  bool m_answerHeartbeats = true;
};

}  // namespace novaro::local::realtime

namespace novaro::local {
class Backend;
}

namespace novaro::local::realtime {
// Starts the realtime server on the backend's database and takes the gateway's WebSocket upgrades.
RealtimeServer& install(Backend& backend);
}  // namespace novaro::local::realtime

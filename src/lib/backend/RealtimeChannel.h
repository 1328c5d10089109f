#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>

#include "lib/backend/PhoenixMessage.h"
#include "lib/backend/RealtimeTypes.h"

namespace novaro::backend {

class RealtimeClient;

// One channel of the realtime socket. Subscribing joins it (with the access token of the
// moment); SUBSCRIBED is reported on every successful join and rejoin. A failed or timed-out
// join, or a channel error, is retried with back-off; a refusal for lack of rights or a bad
// token waits until the token changes.
class RealtimeChannel final : public QObject {
  Q_OBJECT

 public:
  enum class State { Closed, Joining, Joined, Errored, Leaving };

  RealtimeChannel(RealtimeClient& client, QString name, ChannelConfig config);
  ~RealtimeChannel() override;

  const QString& name() const { return m_name; }
  QString topic() const { return QStringLiteral("realtime:") + m_name; }
  State state() const { return m_state; }

  void subscribe();
  void unsubscribe();
  // Calls `callback` with the inner payload of every broadcast named `event` ("*" for all).
  void onBroadcast(const QString& event, std::function<void(const QJsonObject&)> callback);
  // Sends a broadcast to the others on this channel; false when not joined.
  bool sendBroadcast(const QString& event, const QJsonObject& payload);

  // Called by the client.
  void handleMessage(const PhoenixMessage& message);
  void socketOpened();
  void socketClosed();
  void tokenChanged(const QString& token, bool changed);

 Q_SIGNALS:
  void statusChanged(novaro::backend::ChannelStatus status, const QString& error);
  void broadcastReceived(const QString& event, const QJsonObject& payload);

 private:
  QCoro::Task<void> join();
  void fail(ChannelStatus status, const QString& reason, bool retry);
  void scheduleRejoin();

  RealtimeClient& m_client;
  QString m_name;
  ChannelConfig m_config;
  State m_state = State::Closed;
  bool m_wanted = false;          // subscribe() was called and not undone
  bool m_waitForNewToken = false;  // refused for good with the current token
  bool m_serverError = false;      // a system error came before the close
  QString m_joinRef;
  QTimer m_joinTimeout;
  QTimer m_rejoin;
  int m_rejoinTries = 0;
  quint64 m_joinAttempt = 0;
  QHash<QString, QList<std::function<void(const QJsonObject&)>>> m_handlers;
};

}  // namespace novaro::backend

#pragma once

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

class QWebSocket;

#include "lib/backend/PhoenixMessage.h"
#include "lib/backend/RealtimeTypes.h"
#include "lib/backend/ReconnectBackoff.h"

namespace novaro::backend {

class RealtimeChannel;

// The realtime socket: connects when a channel subscribes, keeps the link alive with
// heartbeats (a heartbeat still unanswered when the next is due drops the link), reconnects
// with back-off and rejoins every channel that should be joined.
class RealtimeClient final : public QObject {
  Q_OBJECT

 public:
  RealtimeClient(QUrl websocketUrl, QString apiKey, RealtimeOptions options = {}, QObject* parent = nullptr);
  ~RealtimeClient() override;

  // A channel named `name` (the socket topic is "realtime:" + name). Owned by this client.
  RealtimeChannel* channel(const QString& name, const ChannelConfig& config = {});
  // Leaves and deletes the channel; the socket closes when the last one goes.
  void removeChannel(RealtimeChannel* channel);
  void removeAllChannels();
  QList<RealtimeChannel*> channels() const;

  // The token joins carry. A different token is pushed to every joined channel at once.
  void setAuth(const QString& accessToken);
  QString accessToken() const { return m_accessToken; }
  void setAccessTokenProvider(AccessTokenProvider provider) { m_tokenProvider = std::move(provider); }

  void connectSocket();
  void disconnectSocket();
  bool isConnected() const;
  const RealtimeOptions& options() const { return m_options; }
  const ReconnectBackoff& backoff() const { return m_backoff; }

  // Used by channels.
  QString makeRef();
  bool push(const PhoenixMessage& message);
  QCoro::Task<QString> freshToken();

 Q_SIGNALS:
  void connected();
  void disconnected();

 private:
  void onConnected();
  void onDisconnected();
  void onTextMessage(const QString& text);
  void sendHeartbeat();
  void scheduleReconnect();
  QWebSocket& socket();
  QAbstractSocket::SocketState socketState() const;

  QUrl m_url;
  QString m_apiKey;
  RealtimeOptions m_options;
  ReconnectBackoff m_backoff;
  // Made on the first connection: a web socket sets up the TLS library, which start-up
  // does not need.
  std::unique_ptr<QWebSocket> m_socket;
  QTimer m_heartbeat;
  QTimer m_reconnect;
  int m_reconnectTries = 0;
  bool m_wanted = false;  // the socket should be up
  quint64 m_ref = 0;
  QString m_pendingHeartbeatRef;
  QString m_accessToken;
  AccessTokenProvider m_tokenProvider;
  QList<QPointer<RealtimeChannel>> m_channels;
};

}  // namespace novaro::backend

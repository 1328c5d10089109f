/*
 * Owns the web socket and the channels: incoming text frames are decoded and handed to every
 * channel with a matching topic, and connects and drops fan out to socketOpened and socketClosed.
 * m_wanted separates a drop, which schedules a back-off reconnect, from disconnectSocket, which
 * does not. One counter hands out refs to heartbeats and all channels alike.
 */
#include "lib/backend/RealtimeClient.h"

#include <QWebSocket>

#include <QUrlQuery>

#include "lib/backend/QueryString.h"
#include "lib/backend/RealtimeChannel.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::backend {

QString channelStatusName(ChannelStatus status) {
  switch (status) {
    case ChannelStatus::Subscribed: return QStringLiteral("SUBSCRIBED");
    case ChannelStatus::ChannelError: return QStringLiteral("CHANNEL_ERROR");
    case ChannelStatus::TimedOut: return QStringLiteral("TIMED_OUT");
    case ChannelStatus::Closed: return QStringLiteral("CLOSED");
  }
  return {};
}

RealtimeClient::RealtimeClient(QUrl websocketUrl, QString apiKey, RealtimeOptions options, QObject* parent)
    : QObject(parent),
      m_url(std::move(websocketUrl)),
      m_apiKey(std::move(apiKey)),
      m_options(std::move(options)),
      m_backoff(m_options.backoffMs) {
  m_heartbeat.setInterval(m_options.heartbeatIntervalMs);
  m_reconnect.setSingleShot(true);
  connect(&m_heartbeat, &QTimer::timeout, this, &RealtimeClient::sendHeartbeat);
  connect(&m_reconnect, &QTimer::timeout, this, &RealtimeClient::connectSocket);
}

RealtimeClient::~RealtimeClient() {
  // Detaching the socket's signals first keeps onDisconnected from touching channels or scheduling
  // a reconnect during teardown.
  m_wanted = false;
  if (m_socket) m_socket->disconnect(this);
  removeAllChannels();
  if (m_socket) m_socket->abort();
}

QWebSocket& RealtimeClient::socket() {
  if (!m_socket) {
    // Created on first use; the signal connections are made only once, here.
    m_socket = std::make_unique<QWebSocket>();
    connect(m_socket.get(), &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(m_socket.get(), &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
  }
  return *m_socket;
}

QAbstractSocket::SocketState RealtimeClient::socketState() const {
  return m_socket ? m_socket->state() : QAbstractSocket::UnconnectedState;
}

RealtimeChannel* RealtimeClient::channel(const QString& name, const ChannelConfig& config) {
  auto* channel = new RealtimeChannel(*this, name, config);
  channel->setParent(this);
  m_channels.append(channel);
  return channel;
}

QList<RealtimeChannel*> RealtimeClient::channels() const {
  QList<RealtimeChannel*> alive;
  // QPointer entries turn null when a channel is deleted elsewhere; only live ones are returned.
  for (const auto& channel : m_channels)
    if (channel) alive.append(channel.data());
  return alive;
}

void RealtimeClient::removeChannel(RealtimeChannel* channel) {
  if (!channel) return;
  channel->unsubscribe();
  m_channels.removeAll(QPointer<RealtimeChannel>(channel));
  channel->deleteLater();
  // The last removal closes the socket and clears m_wanted, so no reconnect follows.
  if (channels().isEmpty()) disconnectSocket();
}

void RealtimeClient::removeAllChannels() {
  for (RealtimeChannel* channel : channels()) removeChannel(channel);
}

void RealtimeClient::setAuth(const QString& accessToken) {
  // Every channel hears of the call, with changed telling whether the token differs; only a
  // different token makes channels act.
  const bool changed = accessToken != m_accessToken;
  m_accessToken = accessToken;
  for (RealtimeChannel* channel : channels()) channel->tokenChanged(accessToken, changed);
}

QCoro::Task<QString> RealtimeClient::freshToken() {
  if (m_tokenProvider) {
    QPointer<RealtimeClient> guard(this);
    QString token;
    try {
      token = co_await m_tokenProvider();
    } catch (const std::exception& error) {
      qCWarning(log::backend).noquote() << "realtime: could not renew the access token:" << errorMessage(error);
      // A failed renewal keeps using the current token rather than failing the join.
      co_return guard ? m_accessToken : QString();
    }
    if (!guard) co_return QString();
    if (token != m_accessToken) setAuth(token);
  }
  co_return QString(m_accessToken);
}

void RealtimeClient::connectSocket() {
  m_wanted = true;
  m_reconnect.stop();
  // A socket that is connecting, connected or closing is left alone; only the wanted flag and the
  // stopped reconnect timer take effect.
  if (socketState() != QAbstractSocket::UnconnectedState) return;
  QueryString query;
  query.add(QStringLiteral("apikey"), m_apiKey);
  query.add(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
  // applyTo replaces any query already on the URL with apikey and vsn.
  socket().open(query.applyTo(m_url));
}

void RealtimeClient::disconnectSocket() {
  m_wanted = false;
  m_reconnect.stop();
  m_heartbeat.stop();
  m_pendingHeartbeatRef.clear();
  // close() sends a normal close code; with m_wanted false, onDisconnected schedules nothing.
  if (socketState() != QAbstractSocket::UnconnectedState) m_socket->close(QWebSocketProtocol::CloseCodeNormal);
}

bool RealtimeClient::isConnected() const { return socketState() == QAbstractSocket::ConnectedState; }

// Pre-increment, so the first ref is "1" and no ref is ever empty, which the empty checks on refs
// rely on.
QString RealtimeClient::makeRef() { return QString::number(++m_ref); }

bool RealtimeClient::push(const PhoenixMessage& message) {
  if (!isConnected()) return false;
  m_socket->sendTextMessage(QString::fromUtf8(message.encode()));
  return true;
}

void RealtimeClient::onConnected() {
  // A successful connect resets the back-off for the next drop.
  m_reconnectTries = 0;
  m_pendingHeartbeatRef.clear();
  m_heartbeat.start();
  Q_EMIT connected();
  for (RealtimeChannel* channel : channels()) channel->socketOpened();
}

void RealtimeClient::onDisconnected() {
  m_heartbeat.stop();
  m_pendingHeartbeatRef.clear();
  for (RealtimeChannel* channel : channels()) channel->socketClosed();
  Q_EMIT disconnected();
  if (m_wanted) scheduleReconnect();
}

void RealtimeClient::scheduleReconnect() {
  ++m_reconnectTries;
  // With the default schedule: 1 s after the first drop, then 2 s, 5 s and 10 s for each later
  // try.
  m_reconnect.start(m_backoff.delayMs(m_reconnectTries));
}

void RealtimeClient::sendHeartbeat() {
  if (!isConnected()) return;
  if (!m_pendingHeartbeatRef.isEmpty()) {
    // The last one was never answered: the link is dead even if the socket does not know.
    qCWarning(log::backend) << "realtime: heartbeat timeout, reconnecting";
    m_pendingHeartbeatRef.clear();
    // Aborting ends the link at once; the reconnect follows through onDisconnected.
    m_socket->abort();
    return;
  }
  m_pendingHeartbeatRef = makeRef();
  PhoenixMessage heartbeat;
  heartbeat.topic = QStringLiteral("phoenix");
  heartbeat.event = QStringLiteral("heartbeat");
  heartbeat.ref = m_pendingHeartbeatRef;
  push(heartbeat);
  // Keep joined channels on a current token (renewed when it nears expiry).
  if (m_tokenProvider) freshToken();
}

void RealtimeClient::onTextMessage(const QString& text) {
  const auto message = PhoenixMessage::decode(text.toUtf8());
  if (!message) return;
  if (message->topic == QLatin1String("phoenix")) {
    // Only the reply to the latest heartbeat counts; replies to older ones leave the pending ref
    // in place.
    if (message->event == QLatin1String("phx_reply") && message->ref == m_pendingHeartbeatRef)
      m_pendingHeartbeatRef.clear();
    return;
  }
  for (RealtimeChannel* channel : channels()) {
    // Every channel with this topic gets the frame, so two channels of one name both see it.
    if (channel->topic() == message->topic) channel->handleMessage(*message);
  }
}

}  // namespace novaro::backend

/*
 * Runs one channel's life on the shared socket. subscribe marks it wanted and joins, the client
 * feeds it frames and socket events, and failures go through fail to a back-off rejoin. A join is
 * a coroutine, so every step that ends or supersedes a join bumps m_joinAttempt, and a resumed
 * join that sees a different number stops. m_joinRef ties replies, errors and closes to the
 * current join.
 */
#include "lib/backend/RealtimeChannel.h"

#include <QJsonArray>
#include <QPointer>

#include "lib/backend/RealtimeClient.h"
#include "lib/util/Logging.h"

namespace novaro::backend {

namespace {

// Refusals that the same token will keep getting; retrying them only adds load.
bool refusedForGood(const QString& reason) {
  // Matched by prefix, so a reason with details after these words still counts.
  return reason.startsWith(QLatin1String("Unauthorized")) || reason.startsWith(QLatin1String("InvalidJWTToken")) ||
         reason.startsWith(QLatin1String("MalformedJWT")) || reason.startsWith(QLatin1String("JwtSignatureError"));
}

}  // namespace

RealtimeChannel::RealtimeChannel(RealtimeClient& client, QString name, ChannelConfig config)
    : m_client(client), m_name(std::move(name)), m_config(config) {
  m_joinTimeout.setSingleShot(true);
  m_joinTimeout.setInterval(client.options().pushTimeoutMs);
  m_rejoin.setSingleShot(true);
  connect(&m_joinTimeout, &QTimer::timeout, this, [this] {
    if (m_state == State::Joining) fail(ChannelStatus::TimedOut, QStringLiteral("join timed out"), true);
  });
  connect(&m_rejoin, &QTimer::timeout, this, [this] {
    // Skipped when the channel was left, the socket is down (socketOpened joins instead) or a join
    // is already under way.
    if (m_wanted && m_client.isConnected() && m_state != State::Joined && m_state != State::Joining) join();
  });
}

RealtimeChannel::~RealtimeChannel() = default;

void RealtimeChannel::subscribe() {
  // A second subscribe while joining or joined does nothing; otherwise the token wait and the
  // back-off count start over.
  if (m_wanted && (m_state == State::Joining || m_state == State::Joined)) return;
  m_wanted = true;
  m_waitForNewToken = false;
  m_rejoinTries = 0;
  if (m_client.isConnected()) join();
  else {
    // No join is sent yet; socketOpened joins once the socket is up, and Joining makes a repeat
    // subscribe return early meanwhile.
    m_state = State::Joining;
    m_client.connectSocket();
  }
}

void RealtimeChannel::unsubscribe() {
  const bool wasJoined = m_state == State::Joined || m_state == State::Joining;
  m_wanted = false;
  m_rejoin.stop();
  m_joinTimeout.stop();
  // Ends any join coroutine still waiting for a token, so it cannot send a join after the leave.
  ++m_joinAttempt;
  if (wasJoined && m_client.isConnected()) {
    PhoenixMessage leave;
    leave.topic = topic();
    leave.event = QStringLiteral("phx_leave");
    leave.ref = m_client.makeRef();
    leave.joinRef = m_joinRef;
    m_client.push(leave);
  }
  const bool report = m_state != State::Closed;
  m_state = State::Closed;
  m_joinRef.clear();
  if (report) Q_EMIT statusChanged(ChannelStatus::Closed, QString());
}

void RealtimeChannel::onBroadcast(const QString& event, std::function<void(const QJsonObject&)> callback) {
  m_handlers[event].append(std::move(callback));
}

bool RealtimeChannel::sendBroadcast(const QString& event, const QJsonObject& payload) {
  if (m_state != State::Joined) return false;
  PhoenixMessage message;
  message.topic = topic();
  message.event = QStringLiteral("broadcast");
  message.payload = QJsonObject{{QStringLiteral("type"), QStringLiteral("broadcast")},
                                {QStringLiteral("event"), event},
                                {QStringLiteral("payload"), payload}};
  message.ref = m_client.makeRef();
  message.joinRef = m_joinRef;
  return m_client.push(message);
}

QCoro::Task<void> RealtimeChannel::join() {
  QPointer<RealtimeChannel> guard(this);
  // Taken before the await; any later step that bumps the counter makes this run give up when it
  // resumes.
  const quint64 attempt = ++m_joinAttempt;
  m_state = State::Joining;
  m_serverError = false;
  // Renew first when the token is close to expiry: a join with an expired token is refused.
  const QString token = co_await m_client.freshToken();
  if (!guard || attempt != m_joinAttempt || !m_wanted) co_return;
  if (!m_client.isConnected()) co_return;  // rejoined from socketOpened()

  QJsonObject broadcast;
  broadcast.insert(QStringLiteral("ack"), m_config.broadcastAck);
  broadcast.insert(QStringLiteral("self"), m_config.broadcastSelf);
  QJsonObject presence;
  presence.insert(QStringLiteral("key"), QString());
  presence.insert(QStringLiteral("enabled"), false);
  QJsonObject config;
  config.insert(QStringLiteral("broadcast"), broadcast);
  config.insert(QStringLiteral("presence"), presence);
  config.insert(QStringLiteral("postgres_changes"), QJsonArray());
  config.insert(QStringLiteral("private"), m_config.isPrivate);
  QJsonObject payload;
  payload.insert(QStringLiteral("config"), config);
  if (!token.isEmpty()) payload.insert(QStringLiteral("access_token"), token);

  PhoenixMessage message;
  message.topic = topic();
  message.event = QStringLiteral("phx_join");
  message.ref = m_client.makeRef();
  // The join's own ref doubles as its join ref; it is stored before the push so the reply, and
  // later errors and closes, can be matched to this join.
  message.joinRef = message.ref;
  message.payload = payload;
  m_joinRef = message.ref;
  m_joinTimeout.start();
  m_client.push(message);
}

void RealtimeChannel::fail(ChannelStatus status, const QString& reason, bool retry) {
  m_joinTimeout.stop();
  m_state = State::Errored;
  ++m_joinAttempt;
  Q_EMIT statusChanged(status, reason);
  // A refusal for good passes retry as false, and a channel that is no longer wanted never
  // retries.
  if (retry && m_wanted) scheduleRejoin();
}

void RealtimeChannel::scheduleRejoin() {
  ++m_rejoinTries;
  // With the default schedule the first rejoin waits 1 s, the second 2 s, the third 5 s and every
  // later one 10 s.
  m_rejoin.start(m_client.backoff().delayMs(m_rejoinTries));
}

void RealtimeChannel::handleMessage(const PhoenixMessage& message) {
  if (message.event == QLatin1String("phx_reply")) {
    // Replies to leaves, broadcasts and token pushes, and replies to an older join, are dropped
    // here.
    if (m_state != State::Joining || message.ref != m_joinRef) return;
    m_joinTimeout.stop();
    if (message.replyStatus() == QLatin1String("ok")) {
      m_state = State::Joined;
      m_rejoinTries = 0;
      Q_EMIT statusChanged(ChannelStatus::Subscribed, QString());
      return;
    }
    const QString reason = message.replyResponse().value(QLatin1String("reason")).toString();
    qCWarning(log::backend).noquote() << "realtime: join of" << m_name << "refused:" << reason;
    const bool definitive = refusedForGood(reason);
    // The channel then waits for tokenChanged with a new token: no rejoin is scheduled and
    // socketOpened skips it meanwhile.
    if (definitive) m_waitForNewToken = true;
    fail(ChannelStatus::ChannelError, reason.isEmpty() ? QStringLiteral("join refused") : reason, !definitive);
    return;
  }
  if (message.event == QLatin1String("broadcast")) {
    const QJsonObject outer = message.payload.toObject();
    const QString event = outer.value(QLatin1String("event")).toString();
    const QJsonObject inner = outer.value(QLatin1String("payload")).toObject();
    // The signal goes out before the handlers; handlers for the event run first, then those for
    // "*".
    Q_EMIT broadcastReceived(event, inner);
    QPointer<RealtimeChannel> guard(this);
    for (const QString& key : {event, QStringLiteral("*")}) {
      // A copy of the list, so a handler that registers another handler does not change the loop.
      const auto handlers = m_handlers.value(key);
      for (const auto& handler : handlers) {
        handler(inner);
        // A handler may delete the channel; stop at once when it did.
        if (!guard) return;
      }
    }
    return;
  }
  if (message.event == QLatin1String("system")) {
    const QJsonObject payload = message.payload.toObject();
    if (payload.value(QLatin1String("status")).toString() == QLatin1String("error")) {
      // Only remembered: it decides whether a following phx_close retries or closes for good, and
      // each join clears it.
      m_serverError = true;
      qCWarning(log::backend).noquote() << "realtime: channel" << m_name << "error:"
                                        << payload.value(QLatin1String("message")).toString();
    }
    return;
  }
  if (message.event == QLatin1String("phx_error")) {
    // An error carrying the ref of an older join is dropped; one without a ref applies to the
    // current join.
    if (!message.ref.isEmpty() && message.ref != m_joinRef) return;
    if (m_state == State::Joined || m_state == State::Joining)
      fail(ChannelStatus::ChannelError, QStringLiteral("channel error"), true);
    return;
  }
  if (message.event == QLatin1String("phx_close")) {
    if (!message.ref.isEmpty() && message.ref != m_joinRef) return;  // an older join of ours
    if (m_state != State::Joined && m_state != State::Joining) return;
    if (m_serverError && m_wanted) {
      // Closed by the server after an error (an expired token, lost rights): try again,
      // with a renewed token, instead of going quiet.
      fail(ChannelStatus::ChannelError, QStringLiteral("channel closed by the server"), true);
      return;
    }
    m_joinTimeout.stop();
    m_state = State::Closed;
    // Without a server error first, a close ends the subscription: wanted is cleared so reconnects
    // do not rejoin it.
    m_wanted = false;
    Q_EMIT statusChanged(ChannelStatus::Closed, QString());
  }
}

void RealtimeChannel::socketOpened() {
  // Runs on every connect, so each reconnect rejoins wanted channels, except those refused for
  // good until a new token arrives.
  if (m_wanted && !m_waitForNewToken && m_state != State::Joined) join();
}

void RealtimeChannel::socketClosed() {
  // A pending rejoin is dropped; the next socketOpened joins instead.
  m_rejoin.stop();
  if (m_state == State::Joined || m_state == State::Joining) {
    m_joinTimeout.stop();
    m_state = State::Errored;
    ++m_joinAttempt;
    Q_EMIT statusChanged(ChannelStatus::ChannelError, QStringLiteral("connection lost"));
  }
}

void RealtimeChannel::tokenChanged(const QString& token, bool changed) {
  if (!changed) return;
  // A joined channel gets the new token in place without rejoining.
  if (m_state == State::Joined && !token.isEmpty()) {
    PhoenixMessage message;
    message.topic = topic();
    message.event = QStringLiteral("access_token");
    message.payload = QJsonObject{{QStringLiteral("access_token"), token}};
    message.ref = m_client.makeRef();
    message.joinRef = m_joinRef;
    m_client.push(message);
    return;
  }
  if (m_waitForNewToken && m_wanted && !token.isEmpty()) {
    m_waitForNewToken = false;
    m_rejoinTries = 0;
    // When disconnected, clearing the wait is enough: socketOpened joins once the socket is back.
    if (m_client.isConnected()) join();
  }
}

}  // namespace novaro::backend

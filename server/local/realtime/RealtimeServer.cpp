/*
 * Serves the realtime websocket protocol; each accepted socket becomes a Session keyed by the
 * socket, holding its joined Channels keyed by full topic. onText parses frames and routes them to
 * join, leave, token refresh or broadcast handling, with private channels checked through
 * ChannelAuthorizer on the work connection. A second connection LISTENs on the notify channel;
 * each notification carries a message id that is loaded and fanned out to every session joined to
 * that topic with the same privacy. start must run before accept, because private joins and
 * delivery use the connections it opens.
 */
#include "realtime/RealtimeServer.h"

#include "core/Backend.h"
#include "core/Gateway.h"
#include "core/PgConnection.h"
#include "realtime/ChannelAuthorizer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace novaro::local::realtime {

namespace {
Q_LOGGING_CATEGORY(lcRealtime, "realtime")

const QString kPrefix = QStringLiteral("realtime:");

// A null ref is sent as JSON null, as in frames the server starts itself.
QJsonValue refValue(const QString& ref) { return ref.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref); }

// Refs arrive as strings or numbers; the number 7 becomes "7". Anything else gives a null string,
// so it is echoed back as null.
QString text(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return QString::number(v.toInteger());
  return {};
}
}  // namespace

// Timers may be replaced from inside their own timeout; they are deleted once it returns.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};
using TimerPtr = std::unique_ptr<QTimer, DeleteLater>;

struct RealtimeServer::Channel {
  QString topic;  // with the realtime: prefix
  QString name;   // without it
  // The ref of the join frame, repeated on phx_close and phx_error for this channel.
  QString joinRef;
  bool isPrivate = false;
  bool self = false;
  bool ack = false;
  // token and claims are those of the join or of the last accepted access_token event. Expiry and
  // private-broadcast checks use them.
  QString token;
  QJsonObject claims;
  // Assigning a new TimerPtr in armExpiry schedules the old timer for deletion instead of deleting
  // it inside its own slot.
  TimerPtr expiry;
};

struct RealtimeServer::Session {
  QWebSocket* socket = nullptr;
  QJsonObject keyClaims;  // the api key's claims, used when a join carries no token
  QString apiKey;
  // Channels are held by unique_ptr, so references to a Channel stay valid while the map changes,
  // until that entry is erased.
  std::map<QString, std::unique_ptr<Channel>> channels;
  // A single-shot timer restarted by every text frame; when it runs out, the socket is closed.
  std::unique_ptr<QTimer> idle;

  void send(const QString& topic, const QString& event, const QJsonValue& payload, const QJsonValue& ref) const {
    QJsonObject frame{{QStringLiteral("topic"), topic},
                      {QStringLiteral("event"), event},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
    // Each frame goes out as one compact JSON text message with topic, event, payload and ref.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
  }
};

RealtimeServer::RealtimeServer(RealtimeOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
  // The default clock is wall time; install supplies the backend's clock instead.
  if (!m_options.nowSecs) m_options.nowSecs = [] { return QDateTime::currentSecsSinceEpoch(); };
}

// Cutting the sockets' connections to this object first keeps their disconnected handlers from
// erasing from m_sessions during destruction.
RealtimeServer::~RealtimeServer() {
  for (auto& [socket, session] : m_sessions) {
    socket->disconnect(this);
    socket->deleteLater();
  }
}

qint64 RealtimeServer::now() const { return m_options.nowSecs(); }

TokenCheck RealtimeServer::check(const QString& token) const { return checkToken(token, m_options.jwtSecret, now()); }

void RealtimeServer::start() {
  m_work = std::make_unique<PgConnection>(m_options.conninfo);
  m_authorizer = std::make_unique<ChannelAuthorizer>(*m_work);
  m_listen = std::make_unique<PgConnection>(m_options.conninfo);
  // The channel name is quoted as an identifier so it is valid in LISTEN whatever characters it
  // holds.
  m_listen->execScript(QStringLiteral("LISTEN ") + m_listen->quoteIdentifier(m_options.notifyChannel));
  // Wakes onNotifications whenever the listen connection's socket has data to read.
  m_notifier = new QSocketNotifier(m_listen->socket(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &RealtimeServer::onNotifications);
}

void RealtimeServer::accept(QWebSocket* socket, const QUrl& url) {
  // Unparented; the socket lives through m_sessions and is released with deleteLater on refusal or
  // disconnect.
  socket->setParent(nullptr);
  const QUrlQuery query(url);
  const QString vsn = query.queryItemValue(QStringLiteral("vsn"));
  const QString apiKey = query.queryItemValue(QStringLiteral("apikey"));
  QString refusal;
  QJsonObject keyClaims;
  if (apiKey.isEmpty()) {
    refusal = QStringLiteral("API key is missing");
  } else if (!vsn.isEmpty() && vsn != QLatin1String("1.0.0")) {
    refusal = QStringLiteral("Unsupported serializer version");
  } else {
    const TokenCheck key = check(apiKey);
    if (!key.ok) refusal = key.message;
    keyClaims = key.claims;
  }
  if (!refusal.isEmpty()) {
    // Refused connections are closed with the policy-violation code and the reason before any
    // session exists.
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, refusal);
    socket->deleteLater();
    return;
  }

  auto session = std::make_unique<Session>();
  session->socket = socket;
  session->apiKey = apiKey;
  session->keyClaims = keyClaims;
  session->idle = std::make_unique<QTimer>();
  session->idle->setSingleShot(true);
  session->idle->setInterval(m_options.idleTimeoutMs);
  // Using the socket as context drops this connection when the socket is destroyed.
  connect(session->idle.get(), &QTimer::timeout, socket, [socket] { socket->close(); });
  session->idle->start();
  // The message handler captures this raw pointer. The session is erased only by the disconnected
  // handler.
  Session* raw = session.get();
  m_sessions.emplace(socket, std::move(session));

  connect(socket, &QWebSocket::textMessageReceived, this, [this, raw](const QString& message) {
    // Any frame, heartbeats included, restarts the idle countdown.
    raw->idle->start();
    onText(*raw, message);
  });
  connect(socket, &QWebSocket::disconnected, this, [this, socket] {
    m_sessions.erase(socket);
    socket->deleteLater();
  });
}

void RealtimeServer::onText(Session& session, const QString& message) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
  // Text that is not a JSON object is ignored without any reply.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return;  // not a frame
  const QJsonObject frame = doc.object();
  const QString topic = frame.value(QStringLiteral("topic")).toString();
  const QString event = frame.value(QStringLiteral("event")).toString();
  const QString ref = text(frame.value(QStringLiteral("ref")));
  const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();

  if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
    // With m_answerHeartbeats false, heartbeats get no reply at all.
    if (m_answerHeartbeats) reply(session, topic, ref, true, {});
    return;
  }
  // Joins are handled before the channel lookup, since their topic is not joined yet.
  if (event == QLatin1String("phx_join")) {
    onJoin(session, topic, payload, ref);
    return;
  }
  // Every other event needs a joined topic; otherwise it is answered with an "unmatched topic"
  // error.
  const auto it = session.channels.find(topic);
  if (it == session.channels.end()) {
    reply(session, topic, ref, false, {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
    return;
  }
  Channel& channel = *it->second;
  if (event == QLatin1String("phx_leave")) {
    // The ok reply goes out before phx_close, so the client sees both in that order.
    reply(session, topic, ref, true, {});
    closeChannel(session, topic);
  } else if (event == QLatin1String("access_token")) {
    onAccessToken(session, channel, payload);
  } else if (event == QLatin1String("broadcast")) {
    onClientBroadcast(session, channel, payload, ref);
  }
  // presence and other events are not offered here
}

void RealtimeServer::onJoin(Session& session, const QString& topic, const QJsonObject& payload, const QString& ref) {
  // A missing prefix is answered at once; the other join errors go through the delay of
  // replyErrorLater.
  if (!topic.startsWith(kPrefix)) {
    reply(session, topic, ref, false, {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
    return;
  }
  const QString name = topic.mid(kPrefix.size());
  if (name.isEmpty()) {
    // For example, the bare topic "realtime:" arrives here.
    replyErrorLater(session, topic, ref, QStringLiteral("TopicNameRequired: You must provide a topic name"));
    return;
  }
  // A second join of the same topic replaces the first.
  if (session.channels.count(topic)) closeChannel(session, topic);

  const QJsonObject config = payload.value(QStringLiteral("config")).toObject();
  const QJsonObject broadcast = config.value(QStringLiteral("broadcast")).toObject();
  const QJsonValue tokenValue = payload.value(QStringLiteral("access_token"));
  // A non-string access_token, absent or null, falls back to the api key from the connection URL.
  const QString token = tokenValue.isString() ? tokenValue.toString() : session.apiKey;

  const TokenCheck tokenCheck = check(token);
  if (!tokenCheck.ok) {
    replyErrorLater(session, topic, ref, tokenCheck.reason());
    return;
  }
  // Public channels skip the authorizer, so only private joins query the database.
  const bool isPrivate = config.value(QStringLiteral("private")).toBool(false);
  const QString role = tokenCheck.claims.value(QStringLiteral("role")).toString();
  if (isPrivate && !m_authorizer->readAccess(name, role, tokenCheck.claims).canRead()) {
    replyErrorLater(session, topic, ref,
                    QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: ") + name);
    return;
  }

  auto channel = std::make_unique<Channel>();
  channel->topic = topic;
  channel->name = name;
  channel->joinRef = ref;
  channel->isPrivate = isPrivate;
  channel->self = broadcast.value(QStringLiteral("self")).toBool(false);
  channel->ack = broadcast.value(QStringLiteral("ack")).toBool(false);
  channel->token = token;
  channel->claims = tokenCheck.claims;
  // The reference is taken before the move; the Channel itself lives on inside the map.
  Channel& stored = *channel;
  session.channels.emplace(topic, std::move(channel));
  // The expiry timer follows the token's exp claim. The ok reply lists no postgres_changes.
  armExpiry(session, stored);
  reply(session, topic, ref, true, {{QStringLiteral("postgres_changes"), QJsonArray()}});
}

void RealtimeServer::onAccessToken(Session& session, Channel& channel, const QJsonObject& payload) {
  const QJsonValue value = payload.value(QStringLiteral("access_token"));
  // An unchanged or non-string token is ignored, so resending the same token neither re-checks nor
  // resets the timer.
  if (!value.isString() || value.toString() == channel.token) return;
  const TokenCheck tokenCheck = check(value.toString());
  if (!tokenCheck.ok) {
    // An invalid new token closes only this channel with a system message; the socket stays open.
    shutDownChannel(session, channel.topic, tokenCheck.message);
    return;
  }
  const QString role = tokenCheck.claims.value(QStringLiteral("role")).toString();
  if (channel.isPrivate && !m_authorizer->readAccess(channel.name, role, tokenCheck.claims).canRead()) {
    shutDownChannel(session, channel.topic,
                    QStringLiteral("You no longer have permission to read from this Channel topic: ") + channel.name);
    return;
  }
  channel.token = value.toString();
  channel.claims = tokenCheck.claims;
  armExpiry(session, channel);
}

void RealtimeServer::onClientBroadcast(Session& session, Channel& channel, const QJsonObject& payload,
                                       const QString& ref) {
  // Write permission is checked per message with the claims stored on the channel.
  if (channel.isPrivate) {
    const QString role = channel.claims.value(QStringLiteral("role")).toString();
    // Without an insert policy the hosted service drops the message without a word.
    if (!m_authorizer->canWrite(channel.name, QStringLiteral("broadcast"), role, channel.claims)) return;
  }
  QJsonObject relayed{{QStringLiteral("type"), QStringLiteral("broadcast")},
                      {QStringLiteral("event"), payload.value(QStringLiteral("event"))},
                      {QStringLiteral("payload"), payload.value(QStringLiteral("payload"))}};
  for (auto& [socket, other] : m_sessions) {
    // The sender receives its own broadcast only when it joined with self set.
    if (other.get() == &session && !channel.self) continue;
    const auto it = other->channels.find(channel.topic);
    // Public and private channels of the same topic never receive each other's messages.
    if (it == other->channels.end() || it->second->isPrivate != channel.isPrivate) continue;
    other->send(channel.topic, QStringLiteral("broadcast"), relayed, QJsonValue::Null);
  }
  // With ack set, the sender gets an ok reply carrying its ref after the relay.
  if (channel.ack) reply(session, channel.topic, ref, true, {});
}

void RealtimeServer::onNotifications() {
  // Before start there is no listen connection to read.
  if (!m_listen) return;
  // Loading a row may let more notifications arrive; drain until none is left.
  for (;;) {
    const auto notes = m_listen->takeNotifications();
    if (notes.isEmpty()) break;
    for (const auto& [channel, payload] : notes)
      if (channel == m_options.notifyChannel) deliverRecorded(payload.trimmed());
  }
}

void RealtimeServer::deliverRecorded(const QString& messageId) {
  QString topic, event, payloadText;
  bool isPrivate = true;
  try {
    const PgResult row = m_work->exec(
        QStringLiteral("select topic, coalesce(event, ''), coalesce(payload, '{}'::jsonb)::text, "
                       "coalesce(private, false), coalesce(extension, 'broadcast') "
                       "from realtime.messages where id = $1::uuid"),
        {messageId});
    // Missing rows and rows of another extension are not delivered; a null extension counts as
    // broadcast through the coalesce.
    if (row.rows() == 0 || row.text(0, 4) != QLatin1String("broadcast")) return;
    topic = row.text(0, 0);
    event = row.text(0, 1);
    payloadText = row.text(0, 2);
    // PostgreSQL's text form of a boolean is "t" or "f".
    isPrivate = row.text(0, 3) == QLatin1String("t");
  } catch (const PgError& e) {
    qCWarning(lcRealtime) << "could not load message" << messageId << e.message;
    return;
  }

  // An unparsable or non-object payload gives an empty object. The message id is added unless the
  // payload has its own id.
  QJsonObject inner = QJsonDocument::fromJson(payloadText.toUtf8()).object();
  if (!inner.contains(QStringLiteral("id"))) inner.insert(QStringLiteral("id"), messageId);
  const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("broadcast")},
                            {QStringLiteral("event"), event},
                            {QStringLiteral("payload"), inner},
                            {QStringLiteral("meta"), QJsonObject{{QStringLiteral("id"), messageId}}}};
  const QString fullTopic = kPrefix + topic;
  int delivered = 0;
  for (auto& [socket, session] : m_sessions) {
    const auto it = session->channels.find(fullTopic);
    if (it == session->channels.end() || it->second->isPrivate != isPrivate) continue;
    session->send(fullTopic, QStringLiteral("broadcast"), payload, QJsonValue::Null);
    ++delivered;
  }
  // Emitted even when no session received the message, with a count of 0.
  Q_EMIT messageDelivered(topic, delivered);
}

void RealtimeServer::reply(Session& session, const QString& topic, const QString& ref, bool ok,
                           const QJsonObject& response) {
  session.send(topic, QStringLiteral("phx_reply"),
               QJsonObject{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                           {QStringLiteral("response"), response}},
               refValue(ref));
}

void RealtimeServer::replyErrorLater(Session& session, const QString& topic, const QString& ref,
                                     const QString& reason) {
  const QJsonObject response{{QStringLiteral("reason"), reason}};
  // A delay of zero or less answers at once.
  if (m_options.joinErrorDelayMs <= 0) {
    reply(session, topic, ref, false, response);
    return;
  }
  QWebSocket* socket = session.socket;
  // The socket is the timer's context, so the reply is dropped if the socket is destroyed first.
  // The session is looked up again because it may have been erased meanwhile.
  QTimer::singleShot(m_options.joinErrorDelayMs, socket, [this, socket, topic, ref, response] {
    const auto it = m_sessions.find(socket);
    if (it != m_sessions.end()) reply(*it->second, topic, ref, false, response);
  });
}

// Sends a system error frame, then phx_close. Nothing happens if the topic is no longer joined.
void RealtimeServer::shutDownChannel(Session& session, QString topic, const QString& message) {
  const auto it = session.channels.find(topic);
  if (it == session.channels.end()) return;
  session.send(topic, QStringLiteral("system"),
               QJsonObject{{QStringLiteral("extension"), QStringLiteral("system")},
                           {QStringLiteral("status"), QStringLiteral("error")},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("channel"), it->second->name}},
               QJsonValue::Null);
  closeChannel(session, topic);
}

void RealtimeServer::closeChannel(Session& session, QString topic) {
  const auto it = session.channels.find(topic);
  if (it == session.channels.end()) return;
  // Copied before erase, which destroys the Channel and releases its expiry timer.
  const QString joinRef = it->second->joinRef;
  session.channels.erase(it);
  session.send(topic, QStringLiteral("phx_close"), QJsonObject(), refValue(joinRef));
}

void RealtimeServer::armExpiry(Session& session, Channel& channel) {
  const qint64 exp = channel.claims.value(QStringLiteral("exp")).toInteger();
  // For example, exp 1000 with now 940 gives 60000 ms, and a past exp gives 0. A missing exp reads
  // as 0, so the channel is shut down as expired almost at once.
  const qint64 ms = std::max<qint64>(0, (exp - now()) * 1000);
  channel.expiry = TimerPtr(new QTimer);
  channel.expiry->setSingleShot(true);
  // Capped at the int maximum; the timeout handler re-arms if it fires before exp.
  channel.expiry->setInterval(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
  Session* s = &session;
  const QString topic = channel.topic;
  // Captures the session and topic rather than the Channel, and looks the channel up again before
  // acting.
  connect(channel.expiry.get(), &QTimer::timeout, this, [this, s, topic, exp] {
    const qint64 late = now() - exp;
    if (late < 0) {  // the timer fired early or the interval was capped
      const auto it = s->channels.find(topic);
      if (it != s->channels.end()) armExpiry(*s, *it->second);
      return;
    }
    // late is in whole seconds past exp, for example "Token has expired 3 seconds ago".
    shutDownChannel(*s, topic, QStringLiteral("Token has expired %1 seconds ago").arg(late));
  });
  channel.expiry->start();
}

int RealtimeServer::dropSockets() {
  QList<QWebSocket*> sockets;
  // Collecting the sockets first keeps the loop off m_sessions, which the disconnected handler
  // erases from. Returns how many sockets were aborted.
  for (const auto& [socket, session] : m_sessions) sockets.append(socket);
  for (QWebSocket* socket : sockets) socket->abort();
  return static_cast<int>(sockets.size());
}

// Removes the channel from every session that joined it and sends phx_error with the join ref and
// no reason. Returns how many sessions were hit.
int RealtimeServer::forceChannelError(const QString& channelName) {
  const QString topic = kPrefix + channelName;
  int count = 0;
  for (auto& [socket, session] : m_sessions) {
    const auto it = session->channels.find(topic);
    if (it == session->channels.end()) continue;
    const QString joinRef = it->second->joinRef;
    session->channels.erase(it);
    session->send(topic, QStringLiteral("phx_error"), QJsonObject(), refValue(joinRef));
    ++count;
  }
  return count;
}

}  // namespace novaro::local::realtime


namespace novaro::local::realtime {

RealtimeServer& install(Backend& backend) {
  RealtimeOptions options;
  options.conninfo = backend.conninfo();
  options.notifyChannel = QStringLiteral("realtime_messages");
  options.jwtSecret = backend.keys().jwtSecret;
  options.joinErrorDelayMs = backend.config().realtimeJoinErrorDelayMs;
  ServerClock& clock = backend.clock();
  // The clock is captured by reference. The server is a child of the backend that owns it.
  options.nowSecs = [&clock] { return clock.nowSeconds(); };
  auto* server = new RealtimeServer(std::move(options), &backend);
  server->start();
  // Only /realtime/v1/websocket reaches the server; any other path is closed with "Not found".
  backend.gateway().setWebSocketHandler([server](QWebSocket* socket, const QUrl& url) {
    if (url.path() == QLatin1String("/realtime/v1/websocket")) {
      server->accept(socket, url);
      return;
    }
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Not found"));
    socket->deleteLater();
  });
  return *server;
}

}  // namespace novaro::local::realtime

/*
 * Speaks a Phoenix-style JSON protocol over a real WebSocket for tests. Each text frame received
 * is parsed and appended to a pending list, and the wait methods spin the Qt event loop until a
 * matching frame is there, then remove it. Sends go through push, which numbers refs from a
 * per-socket counter, and join builds the channel config payload and uses its own ref as the
 * join_ref. Callers open first, then push or join, then waitReply on the returned ref or waitEvent
 * on a topic.
 */
#include "PhoenixSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace novaro::test {

PhoenixSocket::PhoenixSocket(QUrl url) : m_url(std::move(url)) {
  // The socket is also the context object, so the handler goes away with it. A frame that is not a
  // JSON object is stored as an empty object. Frames are only appended while the event loop runs,
  // which here means inside a qWaitFor.
  QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString& text) {
    m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
  });
}

PhoenixSocket::~PhoenixSocket() { m_socket.abort(); }

bool PhoenixSocket::open(int timeoutMs) {
  m_socket.open(m_url);
  // qWaitFor processes events while it polls and returns false once timeoutMs passes without a
  // connection.
  return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

bool PhoenixSocket::isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

// A socket that was never opened is already unconnected, so this returns true at once.
bool PhoenixSocket::waitClosed(int timeoutMs) {
  return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QString PhoenixSocket::push(const QString& topic, const QString& event, const QJsonObject& payload,
                            const QString& joinRef) {
  // Pre-increment, so the first frame on a socket gets ref "1" and refs never repeat on one
  // socket.
  const QString ref = QString::number(++m_ref);
  QJsonObject frame{{QStringLiteral("topic"), topic},
                    {QStringLiteral("event"), event},
                    {QStringLiteral("payload"), payload},
                    {QStringLiteral("ref"), ref}};
  // Without a join_ref the frame carries only topic, event, payload and ref.
  if (!joinRef.isEmpty()) frame.insert(QStringLiteral("join_ref"), joinRef);
  m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
  return ref;
}

QString PhoenixSocket::join(const QString& channel, const QString& accessToken, bool isPrivate, bool self, bool ack) {
  QJsonObject payload{
      {QStringLiteral("config"),
       QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), ack}, {QStringLiteral("self"), self}}},
                   {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
                   {QStringLiteral("postgres_changes"), QJsonArray()},
                   {QStringLiteral("private"), isPrivate}}}};
  // Only a null string leaves access_token out; an empty but non-null string still sends the key.
  if (!accessToken.isNull()) payload.insert(QStringLiteral("access_token"), accessToken);
  // This is the ref push is about to assign, so join_ref and ref are equal: with m_ref at 3,
  // join_ref is "4" and push makes ref "4".
  const QString ref = QString::number(m_ref + 1);
  return push(QStringLiteral("realtime:") + channel, QStringLiteral("phx_join"), payload, ref);
}

QJsonObject PhoenixSocket::waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs) {
  QJsonObject found;
  (void)QTest::qWaitFor(
      [&] {
        // Frames are scanned in arrival order and only the first match is taken, so repeated waits
        // consume successive matching frames. On timeout the result is an empty object, which
        // looks the same as a matched empty frame.
        for (qsizetype i = 0; i < m_frames.size(); ++i)
          if (match(m_frames[i])) {
            found = m_frames.takeAt(i);
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

QJsonObject PhoenixSocket::waitReply(const QString& ref, int timeoutMs) {
  return waitFor(
      [&](const QJsonObject& f) {
        return f.value(QStringLiteral("event")).toString() == QLatin1String("phx_reply") &&
               f.value(QStringLiteral("ref")).toString() == ref;
      },
      timeoutMs);
}

QJsonObject PhoenixSocket::waitEvent(const QString& topic, const QString& event, int timeoutMs) {
  return waitFor(
      [&](const QJsonObject& f) {
        return f.value(QStringLiteral("topic")).toString() == topic && f.value(QStringLiteral("event")).toString() == event;
      },
      timeoutMs);
}

// Checks only frames already received and does not run the event loop, so a frame still in transit
// is not seen.
bool PhoenixSocket::hasEvent(const QString& topic, const QString& event) const {
  for (const QJsonObject& f : m_frames)
    if (f.value(QStringLiteral("topic")).toString() == topic && f.value(QStringLiteral("event")).toString() == event)
      return true;
  return false;
}

}  // namespace novaro::test

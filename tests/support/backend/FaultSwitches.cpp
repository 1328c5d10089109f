/*
 * Sends fault rules to the local backend's control route, always with the service key as both
 * apikey and bearer. A request-level rule is a JSON object with an action, method, path and times
 * count, posted as a new rule. The connection-level switches post just an action and one field.
 * clear deletes every rule and state reads the current ones back.
 */
#include "FaultSwitches.h"

namespace novaro::test {

namespace {
const QString kRoute = QStringLiteral("/_local/v1/faults");
}

// Shared base of the per-request faults; each action's extra fields are inserted into it
// afterwards.
QJsonObject FaultSwitches::rule(const char* action, const QByteArray& method, const QString& path, int times) {
  return QJsonObject{{QStringLiteral("action"), QString::fromLatin1(action)},
                     {QStringLiteral("method"), QString::fromLatin1(method)},
                     {QStringLiteral("path"), path},
                     {QStringLiteral("times"), times}};
}

int FaultSwitches::post(const QJsonObject& body) {
  // Only the status is returned; the reply body is discarded.
  return m_http.postJson(kRoute, body, BackendHttp::keyHeaders(m_key, m_key)).status;
}

int FaultSwitches::fail(const QByteArray& method, const QString& path, int status, const QJsonValue& body, int times,
                        const QJsonObject& headers) {
  QJsonObject r = rule("fail", method, path, times);
  r.insert(QStringLiteral("status"), status);
  // The default body is a null QJsonValue, so no body field is sent unless the caller gives one;
  // empty headers are likewise left out.
  if (!body.isUndefined() && !body.isNull()) r.insert(QStringLiteral("body"), body);
  if (!headers.isEmpty()) r.insert(QStringLiteral("headers"), headers);
  return post(r);
}

int FaultSwitches::delay(const QByteArray& method, const QString& path, int delayMs, int times) {
  QJsonObject r = rule("delay", method, path, times);
  r.insert(QStringLiteral("delayMs"), delayMs);
  return post(r);
}

int FaultSwitches::hang(const QByteArray& method, const QString& path, int times) {
  return post(rule("hang", method, path, times));
}

int FaultSwitches::dropResponse(const QByteArray& method, const QString& path, int times) {
  return post(rule("drop_response", method, path, times));
}

int FaultSwitches::refuseWithSqlState(const QByteArray& method, const QString& path, const QString& sqlState,
                                      const QString& message, int times) {
  QJsonObject r = rule("sqlstate", method, path, times);
  r.insert(QStringLiteral("sqlState"), sqlState);
  // An empty message is omitted rather than sent as an empty string.
  if (!message.isEmpty()) r.insert(QStringLiteral("message"), message);
  return post(r);
}

// These switches carry only an action and their own field, with no method, path or times.
int FaultSwitches::dropWebSockets() { return post({{QStringLiteral("action"), QStringLiteral("drop_websockets")}}); }

int FaultSwitches::answerHeartbeats(bool answer) {
  return post({{QStringLiteral("action"), QStringLiteral("heartbeats")}, {QStringLiteral("answer"), answer}});
}

int FaultSwitches::channelError(const QString& channel) {
  return post({{QStringLiteral("action"), QStringLiteral("channel_error")}, {QStringLiteral("channel"), channel}});
}

int FaultSwitches::expireSession(const QString& userId) {
  return post({{QStringLiteral("action"), QStringLiteral("expire_session")}, {QStringLiteral("userId"), userId}});
}

int FaultSwitches::clear() { return m_http.send("DELETE", kRoute, {}, BackendHttp::keyHeaders(m_key, m_key)).status; }

// A reply that is not a JSON object yields an empty object.
QJsonObject FaultSwitches::state() { return m_http.get(kRoute, BackendHttp::keyHeaders(m_key, m_key)).json(); }

}  // namespace novaro::test

/*
 * Turns database failures and table-API errors into JSON error responses. fromPgError sends the
 * special SQLSTATE PGRST to raisePgrstError, which reads the status, code, message and extra
 * headers from JSON in the error's MESSAGE and DETAIL. Every other SQLSTATE goes through
 * statusForSqlState to pick the HTTP status. The resulting RestError carries its own headers, and
 * toResponse renders it as the body {code, message, details, hint} plus a Proxy-Status header
 * naming the code.
 */
#include "rest/RestError.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/PgConnection.h"

namespace novaro::local::rest {

namespace {
// Empty text becomes JSON null so absent details and hints appear as null rather than "". A key
// missing from a parsed object also lands here as empty text through toString.
QJsonValue textOrNull(const QString& s) { return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); }

// Returns nullopt both for malformed JSON and for valid JSON that is not an object, such as an
// array or a bare string.
std::optional<QJsonObject> parseObject(const QString& text) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// Both parts are checked before anything is built: MESSAGE needs string code and message, and
// DETAIL needs a numeric status and a headers object. For MESSAGE {"code":"123","message":"Payment
// Required"} and DETAIL {"status":402,"headers":{"X-Powered-By":"Nerd"}} the result is a 402 with
// code 123 and that header. If any check fails, the result is a 500 PGRST121 instead.
RestError raisePgrstError(const PgError& e) {
  const auto parseFailure = [](const QString& details, const QString& hint) {
    return RestError(500, QStringLiteral("PGRST121"),
                     QStringLiteral("Could not parse JSON in the \"RAISE SQLSTATE 'PGRST'\" error"), details, hint);
  };
  const auto msg = parseObject(e.message);
  if (!msg || !msg->value(QStringLiteral("code")).isString() || !msg->value(QStringLiteral("message")).isString())
    return parseFailure(QStringLiteral("Invalid JSON value for MESSAGE: '") + e.message + QStringLiteral("'"),
                        QStringLiteral("MESSAGE must be a JSON object with obligatory keys: 'code', 'message' and "
                                       "optional keys: 'details', 'hint'."));
  // An empty DETAIL gets its own message, so the caller learns the RAISE lacked DETAIL rather than
  // that it held bad JSON.
  if (e.detail.isEmpty())
    return parseFailure(QStringLiteral("DETAIL is missing in the RAISE statement"),
                        QStringLiteral("DETAIL must be a JSON object with obligatory keys: 'status', 'headers' and "
                                       "optional key: 'status_text'."));
  const auto det = parseObject(e.detail);
  if (!det || !det->value(QStringLiteral("status")).isDouble() || !det->value(QStringLiteral("headers")).isObject())
    return parseFailure(QStringLiteral("Invalid JSON value for DETAIL: '") + e.detail + QStringLiteral("'"),
                        QStringLiteral("DETAIL must be a JSON object with obligatory keys: 'status', 'headers' and "
                                       "optional key: 'status_text'."));
  RestError out(det->value(QStringLiteral("status")).toInt(), msg->value(QStringLiteral("code")).toString(),
                msg->value(QStringLiteral("message")).toString(),
                textOrNull(msg->value(QStringLiteral("details")).toString()),
                textOrNull(msg->value(QStringLiteral("hint")).toString()));
  const QJsonObject hdrs = det->value(QStringLiteral("headers")).toObject();
  // Header values go through toString, so a non-string value such as a number becomes an empty
  // header value.
  for (auto it = hdrs.begin(); it != hdrs.end(); ++it) out.headers.append({it.key().toUtf8(), it.value().toString().toUtf8()});
  return out;
}
}  // namespace

// what() carries the same message, so a handler catching std::exception still sees readable text.
RestError::RestError(int st, QString c, QString m, QJsonValue d, QJsonValue h)
    : std::runtime_error(m.toStdString()),
      status(st),
      code(std::move(c)),
      message(std::move(m)),
      details(std::move(d)),
      hint(std::move(h)) {}

RestError RestError::badParameter(const QString& message, const QString& details) {
  return RestError(400, QStringLiteral("PGRST100"), message, details);
}

RestError RestError::badBody(const QString& message) { return RestError(400, QStringLiteral("PGRST102"), message); }

ApiResponse RestError::toResponse() const {
  QJsonObject body{{QStringLiteral("code"), code},
                   {QStringLiteral("message"), message},
                   {QStringLiteral("details"), details},
                   {QStringLiteral("hint"), hint}};
  ApiResponse r = ApiResponse::json(status, body);
  r.withHeader(QByteArrayLiteral("Proxy-Status"), QByteArrayLiteral("PostgREST; error=") + code.toUtf8());
  // The default Bearer challenge for 401 is added only when the raised headers carry no
  // WWW-Authenticate of their own, compared case-insensitively. The raised headers are then added
  // last, after the defaults.
  const bool ownChallenge = std::any_of(headers.cbegin(), headers.cend(), [](const auto& h) {
    return h.first.compare(QByteArrayLiteral("WWW-Authenticate"), Qt::CaseInsensitive) == 0;
  });
  if (status == 401 && !ownChallenge)
    r.withHeader(QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer"));
  for (const auto& h : headers) r.withHeader(h.first, h.second);
  return r;
}

// Order matters: exact codes are tested before the prefix that contains them. So 53400 gives 500
// while 53100 gives 503, 57P01 gives 503 while other 57 codes give 500, and 25006 gives 405 before
// the 25 prefix sends the rest to 500. Anything unmatched falls to 400.
int statusForSqlState(const QString& s, const QString& message, bool anonymous) {
  const auto starts = [&](const char* prefix) { return s.startsWith(QLatin1String(prefix)); };
  if (starts("08")) return 503;
  if (starts("09")) return 500;
  if (starts("0L") || starts("0P")) return 403;
  if (s == QLatin1String("23503") || s == QLatin1String("23505")) return 409;
  if (s == QLatin1String("25006")) return 405;
  // 21000 is split by message text: only the ending about a missing WHERE clause counts as a
  // client mistake.
  if (s == QLatin1String("21000")) return message.endsWith(QLatin1String("requires a WHERE clause")) ? 400 : 500;
  if (s == QLatin1String("22023"))
    return message.startsWith(QLatin1String("role")) && message.endsWith(QLatin1String("does not exist")) ? 401 : 400;
  if (starts("25") || starts("2D") || starts("38") || starts("39") || starts("3B") || starts("40")) return 500;
  if (starts("28")) return 403;
  if (s == QLatin1String("53400")) return 500;
  if (starts("53")) return 503;
  if (starts("54") || starts("55")) return 500;
  if (s == QLatin1String("57P01")) return 503;
  if (starts("57") || starts("58") || starts("F0") || starts("HV")) return 500;
  if (s == QLatin1String("P0001")) return 400;
  if (starts("P0") || starts("XX")) return 500;
  if (s == QLatin1String("42883")) return 404;
  if (s == QLatin1String("42P01")) return 404;
  if (s == QLatin1String("42P17")) return 500;
  // Insufficient privilege: an anonymous caller gets 401, an authenticated one 403.
  if (s == QLatin1String("42501")) return anonymous ? 401 : 403;
  // PTnnn states carry the status in their last characters: PT402 gives 402, while PT999 or PTabc
  // fall back to 500.
  if (starts("PT")) {
    bool ok = false;
    const int code = s.mid(2).toInt(&ok);
    return ok && code >= 100 && code <= 599 ? code : 500;
  }
  return 400;
}

RestError fromPgError(const PgError& e, bool anonymous) {
  if (e.sqlState == QLatin1String("PGRST")) return raisePgrstError(e);
  return RestError(statusForSqlState(e.sqlState, e.message, anonymous), e.sqlState, e.message, textOrNull(e.detail),
                   textOrNull(e.hint));
}

}  // namespace novaro::local::rest

/*
 * Builds BackendError or AuthError values from failed answers of the table, auth and storage
 * services. Each builder treats status 0 as a transport failure first. Otherwise it reads the body
 * as a JSON object and picks code and message from known keys in a fixed order. When no message
 * key is found, it falls back to short plain-text bodies or a generic status line.
 */
#include "lib/backend/ErrorMapping.h"

#include <QJsonObject>

namespace novaro::backend::error_mapping {

namespace {

// Strings pass through unchanged and numbers become text (42 gives "42"); any other JSON type
// yields empty, so callers move on to the next candidate.
QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
  return {};
}

// Returns the first key whose value is a non-empty string or a number; the order of `keys` sets
// the precedence.
QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QString text = textOf(object.value(QLatin1String(key)));
    if (!text.isEmpty()) return text;
  }
  return {};
}

QString fallbackMessage(const HttpResponse& response) {
  const QString body = QString::fromUtf8(response.body).trimmed();
  // A body of at most 200 characters is used as the message only when it does not look like JSON
  // or HTML. Otherwise the message reads "Request failed with status 503" for a 503.
  if (!body.isEmpty() && body.size() <= 200 && !body.startsWith(QLatin1Char('{')) && !body.startsWith(QLatin1Char('<')))
    return body;
  return QStringLiteral("Request failed with status %1").arg(response.status);
}

}  // namespace

QString networkFailureMessage(const QString& detail) {
  return QStringLiteral("NetworkError: ") + (detail.isEmpty() ? QStringLiteral("request failed") : detail);
}

BackendError fromRest(const HttpResponse& response) {
  // Status 0 means nothing came back, so there is no body to read; the transport's error text is
  // used instead.
  if (response.isNetworkFailure()) return BackendError(0, {}, networkFailureMessage(response.networkError));
  const QJsonObject body = response.json().toObject();
  QString message = firstText(body, {"message", "msg", "error_description", "error"});
  if (message.isEmpty()) message = fallbackMessage(response);
  const QJsonValue details = body.value(QLatin1String("details"));
  return BackendError(response.status, textOf(body.value(QLatin1String("code"))), message,
                      textOf(body.value(QLatin1String("hint"))),
                      details.isUndefined() ? QJsonValue(QJsonValue::Null) : details);
}

AuthError fromAuth(const HttpResponse& response) {
  if (response.isNetworkFailure()) return AuthError(0, {}, networkFailureMessage(response.networkError));
  const QJsonObject body = response.json().toObject();
  QString code;
  const QByteArray version = response.header("X-Supabase-Api-Version");
  const QJsonValue codeValue = body.value(QLatin1String("code"));
  // The header value is compared as raw bytes, so dated versions order as text. A string `code`
  // counts first only when the header is present and not older than the given value. Otherwise it
  // comes after `error_code`.
  if (!version.isEmpty() && version >= "2024-01-01" && codeValue.isString()) code = codeValue.toString();
  if (code.isEmpty()) code = textOf(body.value(QLatin1String("error_code")));
  if (code.isEmpty() && codeValue.isString()) code = codeValue.toString();
  if (code.isEmpty()) code = QString::fromUtf8(response.header("x-sb-error-code"));
  if (code.isEmpty()) code = textOf(body.value(QLatin1String("error")));
  QString message = firstText(body, {"msg", "message", "error_description", "error"});
  if (message.isEmpty()) message = fallbackMessage(response);
  return AuthError(response.status, code, message);
}

BackendError fromStorage(const HttpResponse& response) {
  if (response.isNetworkFailure()) return BackendError(0, {}, networkFailureMessage(response.networkError));
  const QJsonObject body = response.json().toObject();
  bool ok = false;
  // A 400 whose body says "404" is reported as 404. Text that is non-numeric or outside 100–599
  // keeps the HTTP status.
  const int real = textOf(body.value(QLatin1String("statusCode"))).toInt(&ok);
  const int status = ok && real >= 100 && real <= 599 ? real : response.status;
  QString code = textOf(body.value(QLatin1String("code")));
  if (code.isEmpty()) code = textOf(body.value(QLatin1String("error")));
  QString message = firstText(body, {"message", "error"});
  if (message.isEmpty()) message = fallbackMessage(response);
  return BackendError(status, code, message);
}

bool isRetryableAuthStatus(int status) {
  // Transport failures (0), 500–504 and 520–530 qualify. For example, 429 and 505 do not.
  return status == 0 || (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
}

}  // namespace novaro::backend::error_mapping

/*
 * Turns an AuthError into an HTTP response in one of three body shapes. Errors built by oauth()
 * get the OAuth shape, requests that name a dated API version get the dated shape, and all others
 * get the legacy shape.
 */
#include "auth/AuthError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

namespace novaro::local::auth {

namespace {
// This is the earliest dated version. Requests naming it or any later date get the dated shape,
// and those responses echo it back in a header.
const QByteArray kApiVersion = QByteArrayLiteral("2024-01-01");
}

AuthError::AuthError(int s, QString c, QString m)
    : std::runtime_error(m.toStdString()), status(s), code(std::move(c)), message(std::move(m)) {}

AuthError AuthError::oauth(QString error, QString description) {
  AuthError e(400, std::move(error), std::move(description));
  e.oauthShape = true;
  return e;
}

AuthError AuthError::weakPassword(QString message, QStringList reasons) {
  AuthError e(422, QStringLiteral("weak_password"), std::move(message));
  e.weakPasswordReasons = std::move(reasons);
  return e;
}

bool wantsDatedErrors(const ApiRequest& request) {
  // A date like 2024-01-01; any dated version from the first one on selects the new shape.
  static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  const QString version = QString::fromLatin1(request.header("x-supabase-api-version")).trimmed();
  // Dates compare as plain strings, which orders them correctly because the pattern fixes every
  // field's width. "2023-12-31" sorts below "2024-01-01" and gets the legacy shape, while
  // "2024-06-15" passes.
  return date.match(version).hasMatch() && version >= QString::fromLatin1(kApiVersion);
}

ApiResponse renderError(const ApiRequest& request, const AuthError& error) {
  QJsonObject body;
  if (error.oauthShape) {
    body = {{QStringLiteral("error"), error.code}, {QStringLiteral("error_description"), error.message}};
  } else if (wantsDatedErrors(request)) {
    body = {{QStringLiteral("code"), error.code}, {QStringLiteral("message"), error.message}};
  } else {
    body = {{QStringLiteral("code"), error.status},
            {QStringLiteral("error_code"), error.code},
            {QStringLiteral("msg"), error.message}};
    // Only the legacy shape carries a fresh random error_id, and only for statuses of 500 and up.
    if (error.status >= 500)
      body.insert(QStringLiteral("error_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
  }
  // Password-strength reasons are added in every shape, the OAuth one included.
  if (!error.weakPasswordReasons.isEmpty())
    body.insert(QStringLiteral("weak_password"),
                QJsonObject{{QStringLiteral("reasons"), QJsonArray::fromStringList(error.weakPasswordReasons)}});
  ApiResponse response = ApiResponse::json(error.status, body);
  response.withHeader("x-sb-error-code", error.code.toUtf8());
  if (wantsDatedErrors(request)) response.withHeader("X-Supabase-Api-Version", kApiVersion);
  return response;
}

}  // namespace novaro::local::auth

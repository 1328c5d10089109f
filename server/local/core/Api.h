#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace novaro::local {

// Who is calling, after the gateway checked the api key and the bearer token.
struct Caller {
  QString role;        // "anon", "authenticated" or "service_role"
  QJsonObject claims;  // verified JWT claims (empty for a bare api key)
  QString userId() const { return claims.value(QStringLiteral("sub")).toString(); }
};

// One HTTP request as the handlers see it. Header names are lower case.
struct ApiRequest {
  QByteArray method;           // "GET", "POST", ...
  QString path;                // decoded path, e.g. "/rest/v1/routines"
  QByteArray rawQuery;         // the query string exactly as sent (no '?')
  QHash<QByteArray, QByteArray> headers;
  QByteArray body;
  Caller caller;
  // Set by the gateway when an Authorization bearer was sent but refused: caller.role is then
  // empty and the handler answers in its own service's shape (PostgREST, auth, storage...).
  QByteArray bearerToken;  // as sent, empty when none; never log it
  QString tokenError;      // e.g. "token has invalid claims: token is expired"
  bool tokenExpired = false;

  QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
  bool tokenRefused() const { return !tokenError.isEmpty(); }
  // First value of a query parameter, decoded with form rules ('+' is a blank).
  QString queryValue(const QString& name) const;
};

struct ApiResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  static ApiResponse json(int status, const QByteArray& body);
  static ApiResponse json(int status, const QJsonObject& body);
  ApiResponse& withHeader(const QByteArray& name, const QByteArray& value);
};

class PgConnection;

// A route handler runs synchronously on the server thread with a connection of its own.
using Handler = std::function<ApiResponse(const ApiRequest&, PgConnection&)>;

}  // namespace novaro::local

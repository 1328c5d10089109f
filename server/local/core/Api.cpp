/*
 * Small helpers for the request and response types: JSON responses with a UTF-8 content type,
 * form-rule decoding of query parameters, and chained header appends.
 */
#include "core/Api.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace novaro::local {

ApiResponse ApiResponse::json(int status, const QByteArray& body) {
  ApiResponse r;
  r.status = status;
  r.body = body;
  r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
  return r;
}

ApiResponse ApiResponse::json(int status, const QJsonObject& body) {
  return json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QString ApiRequest::queryValue(const QString& name) const {
  // Form semantics, as the hosted services read queries: '+' is a blank.
  QByteArray raw = rawQuery;
  // Only literal '+' signs become blanks. An encoded %2B is untouched and decodes to '+', so
  // "q=a+b%2B" reads as "a b+".
  raw.replace('+', "%20");
  const QUrlQuery query(QString::fromUtf8(raw));
  // Returns the first value for the name, and an empty string when the parameter is absent.
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

ApiResponse& ApiResponse::withHeader(const QByteArray& name, const QByteArray& value) {
  // Appends rather than replaces, so setting the same header name twice sends both.
  headers.append({name, value});
  return *this;
}

}  // namespace novaro::local

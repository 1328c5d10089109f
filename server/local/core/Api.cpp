#include "core/Api.h"

#include <QJsonDocument>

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

ApiResponse& ApiResponse::withHeader(const QByteArray& name, const QByteArray& value) {
  headers.append({name, value});
  return *this;
}

}  // namespace novaro::local

#include "lib/backend/HttpResponse.h"

#include <QJsonDocument>

namespace novaro::backend {

namespace {
// HTTP header names are case-insensitive, so "content-type" matches "Content-Type".
bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

// Replaces the value of the first header with a matching name in place and keeps its position; a
// new name is appended.
void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& header : headers) {
    if (sameName(header.first, name)) {
      header.second = value;
      return;
    }
  }
  headers.append({name, value});
}

bool HttpRequest::hasHeader(const QByteArray& name) const {
  for (const auto& header : headers)
    if (sameName(header.first, name)) return true;
  return false;
}

// Returns the first match only when a name repeats.
QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& header : headers)
    if (sameName(header.first, name)) return header.second;
  return {};
}

QJsonValue HttpResponse::json() const {
  // An empty or whitespace-only body is null rather than a parse error.
  if (body.trimmed().isEmpty()) return QJsonValue::Null;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    // Scalars (an RPC returning a number or text) are not documents for Qt: wrap them.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1) return QJsonValue::Null;
    return wrapped.array().first();
  }
  if (document.isArray()) return document.array();
  return document.object();
}

}  // namespace novaro::backend

#include "lib/backend/FunctionResponse.h"

namespace novaro::backend {

// Builds a throwaway HttpResponse so header lookup keeps HttpResponse's case-insensitive matching.
QByteArray FunctionResponse::header(const QByteArray& name) const {
  HttpResponse view;
  view.headers = headers;
  return view.header(name);
}

// Only status and body are copied, since parsing needs nothing else; the rules for empty and
// scalar bodies match HttpResponse::json.
QJsonValue FunctionResponse::json() const {
  HttpResponse view;
  view.status = status;
  view.body = body;
  return view.json();
}

FunctionError::FunctionError(Kind kind, const QString& message, FunctionResponse response)
    : Error(message), m_kind(kind), m_response(std::move(response)) {}

}  // namespace novaro::backend

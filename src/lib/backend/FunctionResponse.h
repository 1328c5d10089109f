#pragma once

#include <QJsonValue>

#include "lib/backend/HttpResponse.h"
#include "lib/util/Errors.h"

namespace novaro::backend {

// An edge function's answer: status, headers and body as the function sent them.
struct FunctionResponse {
  int status = 0;
  HeaderList headers;
  QByteArray body;

  QByteArray header(const QByteArray& name) const;
  // The body as JSON (null when it is empty or not JSON).
  QJsonValue json() const;
};

// A function call that did not succeed. Http: the function (or the platform) answered
// non-2xx, the whole answer is kept; Relay: the platform's relay failed; Fetch: nothing
// came back.
class FunctionError final : public Error {
 public:
  enum class Kind { Http, Relay, Fetch };
  FunctionError(Kind kind, const QString& message, FunctionResponse response);

  Kind kind() const noexcept { return m_kind; }
  int status() const noexcept { return m_response.status; }
  const FunctionResponse& response() const noexcept { return m_response; }

 private:
  Kind m_kind;
  FunctionResponse m_response;
};

}  // namespace novaro::backend

#pragma once

#include <QCoro/QCoroTask>

#include "lib/backend/HttpResponse.h"

class QNetworkAccessManager;

namespace novaro::backend {

// Sends one request through the injected QNetworkAccessManager and collects the whole answer.
// HTTP error statuses are answers, not failures; only transport problems set networkError.
class HttpTransport final {
 public:
  explicit HttpTransport(QNetworkAccessManager& network, int timeoutMs = 30000);

  QCoro::Task<HttpResponse> send(HttpRequest request);
  QNetworkAccessManager& network() { return m_network; }

 private:
  QNetworkAccessManager& m_network;
  int m_timeoutMs;
};

}  // namespace novaro::backend

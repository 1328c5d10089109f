#pragma once

#include <QCoro/QCoroTask>
#include <functional>

#include "lib/backend/HttpResponse.h"

class QNetworkAccessManager;

namespace novaro::backend {

// Sends one request through the injected QNetworkAccessManager and collects the whole answer.
// HTTP error statuses are answers, not failures; only transport problems set networkError.
class HttpTransport final {
 public:
  // Told of every request that failed (transport failure: status 0, or an HTTP status of 400
  // or more); sees only the method, the address and the status.
  using FailureObserver = std::function<void(const QByteArray& method, const QUrl& url, int status)>;

  explicit HttpTransport(QNetworkAccessManager& network, int timeoutMs = 30000);

  void setFailureObserver(FailureObserver observer) { m_failureObserver = std::move(observer); }

  QCoro::Task<HttpResponse> send(HttpRequest request);
  QNetworkAccessManager& network() { return m_network; }

 private:
  QNetworkAccessManager& m_network;
  int m_timeoutMs;
  FailureObserver m_failureObserver;
};

}  // namespace novaro::backend

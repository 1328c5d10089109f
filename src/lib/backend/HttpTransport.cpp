#include "lib/backend/HttpTransport.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace novaro::backend {

HttpTransport::HttpTransport(QNetworkAccessManager& network, int timeoutMs)
    : m_network(network), m_timeoutMs(timeoutMs) {}

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request) {
  QNetworkRequest networkRequest(request.url);
  for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
  networkRequest.setTransferTimeout(m_timeoutMs);
  // Redirects are answers the caller inspects; the service never redirects API calls.
  networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      m_network.sendCustomRequest(networkRequest, request.method, request.body),
      [](QNetworkReply* r) { r->deleteLater(); });
  co_await reply.get();

  HttpResponse response;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    response.networkError = reply->error() == QNetworkReply::OperationCanceledError
                                ? QStringLiteral("request timed out")
                                : reply->errorString();
    if (m_failureObserver) m_failureObserver(request.method, request.url, 0);
    co_return response;
  }
  response.status = status.toInt();
  if (response.status >= 400 && m_failureObserver) m_failureObserver(request.method, request.url, response.status);
  response.headers = reply->rawHeaderPairs();
  response.body = reply->readAll();
  co_return response;
}

}  // namespace novaro::backend

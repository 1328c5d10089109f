#include "lib/backend/HttpTransport.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace novaro::backend {

namespace {

// The whole body, with room after its end: a JSON parser that reads a little past the text
// (simdjson) then takes a large page as it is instead of copying it once more.
QByteArray readBody(QNetworkReply& reply) {
  QByteArray body;
  const qint64 available = reply.bytesAvailable();
  if (available > 0) {
    body.reserve(available + HttpResponse::kBodySpare);
    body.resize(available);
    const qint64 read = reply.read(body.data(), available);
    body.resize(read > 0 ? read : 0);
  }
  // Whatever bytesAvailable() did not count.
  if (!reply.atEnd()) body.append(reply.readAll());
  return body;
}

}  // namespace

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
  response.body = readBody(*reply);
  co_return response;
}

}  // namespace novaro::backend

/*
 * Blocking HTTP helpers for tests. send builds a request from the base URL and raw headers, then
 * waits on the reply while the event loop keeps turning. It folds status, transport error, headers
 * and body into an HttpReply. postJson, signUp and signUpAccount layer JSON bodies and key headers
 * on top of send.
 */
#include "BackendHttp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUuid>

namespace novaro::test {

// Linear scan where the first case-insensitive match wins; an absent header gives an empty array.
QByteArray HttpReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

// Plain string concatenation, so a path carrying a query string keeps it intact.
QUrl BackendHttp::url(const QString& path) const { return QUrl(m_baseUrl + path); }

BackendHttp::Headers BackendHttp::keyHeaders(const QByteArray& apiKey, const QByteArray& bearer) {
  // An empty bearer falls back to the key itself, giving "Bearer <apiKey>".
  return {{"apikey", apiKey}, {"Authorization", "Bearer " + (bearer.isEmpty() ? apiKey : bearer)}};
}

HttpReply BackendHttp::postJson(const QString& path, const QJsonObject& body, const Headers& headers) {
  Headers all = headers;
  all.append(qMakePair(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")));
  return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), all);
}

HttpReply BackendHttp::signUp(const QByteArray& anonKey, const QString& email, const QString& password,
                              const QString& fullName, const QString& role) {
  return postJson(QStringLiteral("/auth/v1/signup"),
                  {{QStringLiteral("email"), email},
                   {QStringLiteral("password"), password},
                   {QStringLiteral("data"),
                    QJsonObject{{QStringLiteral("full_name"), fullName}, {QStringLiteral("role"), role}}}},
                  keyHeaders(anonKey));
}

QString BackendHttp::signUpAccount(const QByteArray& anonKey, const QString& email, const QString& password,
                                   const QString& fullName, const QString& role) {
  const HttpReply reply = signUp(anonKey, email, password, fullName, role);
  // Only 200 counts; anything else records a non-fatal gtest failure and returns an empty id, so
  // the test keeps running.
  if (reply.status != 200) {
    ADD_FAILURE() << "sign-up of " << email.toStdString() << " answered " << reply.status << ": "
                  << reply.body.toStdString();
    return {};
  }
  return reply.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
}

QString uniqueEmail(const char* prefix) {
  // Id128 renders the UUID as 32 hex digits without braces or dashes; the first 12 make the
  // address distinct, e.g. "coach.<12 hex>@example.org".
  return QString::fromLatin1(prefix) + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) +
         QStringLiteral("@example.org");
}

HttpReply BackendHttp::send(const QByteArray& method, const QString& path, const QByteArray& body,
                            const Headers& headers, int timeoutMs) {
  QNetworkRequest request(url(path));
  // Redirects come back as they are, so a 3xx reply keeps its Location header.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  auto* buffer = new QBuffer;
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  QNetworkReply* reply = m_nam.sendCustomRequest(request, method, buffer);
  // Parenting the buffer to the reply frees it together with the reply.
  buffer->setParent(reply);

  HttpReply out;
  // qWaitFor processes events while polling, so the reply can progress; on timeout the request is
  // aborted and status stays 0.
  if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs)) {
    reply->abort();
    out.networkError = QStringLiteral("timed out");
    reply->deleteLater();
    return out;
  }
  // An HTTP error such as 404 keeps its status and leaves networkError empty, because Qt reports
  // it with an error code of 100 or more.
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Transport failures (codes below 100), even when a cut-off header carried a status.
  if (reply->error() != QNetworkReply::NoError && (out.status == 0 || reply->error() < 100))
    out.networkError = reply->errorString();
  for (const auto& pair : reply->rawHeaderPairs()) out.headers.append(pair);
  out.body = reply->readAll();
  reply->deleteLater();
  return out;
}

}  // namespace novaro::test

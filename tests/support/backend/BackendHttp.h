#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

namespace novaro::test {

// What a test needs of one HTTP answer.
struct HttpReply {
  int status = 0;               // 0 when no HTTP answer came (connection refused, timed out...)
  QString networkError;         // transport failure (also for an answer cut off midway); empty otherwise
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QByteArray header(const QByteArray& name) const;  // case-insensitive
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
  QJsonArray jsonArray() const { return QJsonDocument::fromJson(body).array(); }
};

// Blocking HTTP for tests over a real QNetworkAccessManager (the event loop keeps running while
// it waits). Redirects are not followed so tests can read Location.
// A fresh address for an account a test signs up: "<prefix>.<random>@example.org".
QString uniqueEmail(const char* prefix);

class BackendHttp {
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  explicit BackendHttp(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

  // path may carry a query ("/auth/v1/token?grant_type=password").
  HttpReply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                 const Headers& headers = {}, int timeoutMs = 30000);
  HttpReply get(const QString& path, const Headers& headers = {}) { return send("GET", path, {}, headers); }
  HttpReply postJson(const QString& path, const QJsonObject& body, const Headers& headers = {});
  // Registers an account through the auth service with its full name and role.
  HttpReply signUp(const QByteArray& anonKey, const QString& email, const QString& password, const QString& fullName,
                   const QString& role);
  // The same, for a test that needs the account: its user id (the test fails, and the id is
  // empty, when the service refuses).
  QString signUpAccount(const QByteArray& anonKey, const QString& email, const QString& password,
                        const QString& fullName, const QString& role);

  // apikey + Authorization: Bearer (the key itself when token is empty), as the client sends.
  static Headers keyHeaders(const QByteArray& apiKey, const QByteArray& bearer = {});

  QUrl url(const QString& path) const;

 private:
  QString m_baseUrl;
  QNetworkAccessManager m_nam;
};

}  // namespace novaro::test

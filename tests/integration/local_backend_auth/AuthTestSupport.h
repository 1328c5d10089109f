/*
 * Helpers the auth suites share. Api wraps a BackendHttp bound to a started LocalBackendProcess,
 * and all client calls build their headers in headers(): anon key, optional bearer, and the
 * version header when dated is set. control() uses the service key instead, for the local control
 * routes such as the clock. The free functions read tokens and error codes from replies, follow
 * redirect and mail links, and open a direct database connection. Api holds the backend by
 * reference, so the backend must outlive it.
 */
#pragma once
// Shared helpers of the auth suites: a backend per suite and the calls the client makes.
#include "core/Jwt.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"

#include "BackendHttp.h"
#include "LocalBackendProcess.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace authtest {

using novaro::test::BackendHttp;
using novaro::test::HttpReply;
using novaro::test::LocalBackendProcess;

inline const QString kAppCallback = QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback");

struct Api {
  explicit Api(LocalBackendProcess& b) : backend(b), http(b.url()) {}
  LocalBackendProcess& backend;
  BackendHttp http;
  bool dated = true;  // send X-Supabase-Api-Version as the client does

  // keyHeaders receives the anon key and the bearer. Clearing dated drops the version header,
  // which makes the server answer errors in the legacy shape.
  BackendHttp::Headers headers(const QByteArray& bearer = {}) const {
    auto h = BackendHttp::keyHeaders(backend.anonKey(), bearer);
    if (dated) h.emplaceBack("X-Supabase-Api-Version", "2024-01-01");
    return h;
  }
  HttpReply post(const QString& path, const QJsonObject& body, const QByteArray& bearer = {}) {
    return http.postJson(path, body, headers(bearer));
  }
  // data is always sent, as {} when empty. query is appended to the path unchanged, so it must
  // start with '?'.
  HttpReply signUp(const QString& email, const QString& password, const QJsonObject& data = {},
                   const QString& query = {}) {
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}, {QStringLiteral("data"), data}};
    return post(QStringLiteral("/auth/v1/signup") + query, body);
  }
  HttpReply signIn(const QString& email, const QString& password) {
    return post(QStringLiteral("/auth/v1/token?grant_type=password"),
                {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
  }
  HttpReply refresh(const QString& token) {
    return post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{QStringLiteral("refresh_token"), token}});
  }
  // Exchanges an auth code for a session, proving possession with the verifier whose challenge was
  // sent earlier.
  HttpReply exchange(const QString& code, const QString& verifier) {
    return post(QStringLiteral("/auth/v1/token?grant_type=pkce"),
                {{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}});
  }
  HttpReply user(const QByteArray& accessToken) {
    return http.get(QStringLiteral("/auth/v1/user"), headers(accessToken));
  }
  // send() takes raw bytes, so the body is serialized compactly and the JSON content type added
  // here.
  HttpReply putUser(const QByteArray& accessToken, const QJsonObject& body) {
    auto h = headers(accessToken);
    h.emplaceBack("Content-Type", "application/json");
    return http.send("PUT", QStringLiteral("/auth/v1/user"), QJsonDocument(body).toJson(QJsonDocument::Compact), h);
  }
  // An empty scope leaves out the parameter entirely, so the server's default applies. The scope
  // is appended without URL encoding.
  HttpReply logout(const QByteArray& accessToken, const QString& scope) {
    return http.send("POST", QStringLiteral("/auth/v1/logout") + (scope.isEmpty() ? QString() : QStringLiteral("?scope=") + scope),
                     {}, headers(accessToken));
  }
  // Uses the service key and never the version header. The body is always sent, as {} when empty.
  HttpReply control(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
    auto h = BackendHttp::keyHeaders(backend.serviceKey());
    h.emplaceBack("Content-Type", "application/json");
    return http.send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), h);
  }
  // The ASSERT returns only from this helper; the test is marked failed but keeps running.
  void advanceClock(int seconds) {
    ASSERT_EQ(control("POST", QStringLiteral("/_local/v1/clock"), {{QStringLiteral("advanceSeconds"), seconds}}).status, 200);
  }
  // The browser leg: GET without a key, redirect not followed.
  HttpReply browse(const QString& pathAndQuery) { return http.get(pathAndQuery); }
};

// Returns the token as bytes, ready to pass as a bearer. It is empty when the reply has no
// access_token.
inline QByteArray accessToken(const HttpReply& session) {
  return session.json().value(QStringLiteral("access_token")).toString().toUtf8();
}
inline QString refreshToken(const HttpReply& session) {
  return session.json().value(QStringLiteral("refresh_token")).toString();
}
// In the dated shape code is a string. In the legacy shape it is the numeric status, so error_code
// is read instead. An OAuth-shaped reply has neither key and gives an empty string.
inline QString errorCode(const HttpReply& reply) {
  const QJsonObject o = reply.json();
  return o.value(QStringLiteral("code")).isString() ? o.value(QStringLiteral("code")).toString()
                                                    : o.value(QStringLiteral("error_code")).toString();
}

// RFC 7636 values as the JS client makes them: a hex verifier and its S256 challenge.
struct Pkce {
  // 14 random 32-bit words fill the 56 bytes, which hex-encode to 112 characters. That lies within
  // the 43 to 128 characters the verifier may have.
  QString verifier = [] {
    QByteArray raw(56, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(raw.data()), 14);
    return QString::fromLatin1(raw.toHex());
  }();
  QString challenge() const {
    return QString::fromLatin1(novaro::local::Jwt::base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
  }
};

// Query and fragment parameters of a redirect Location.
struct Redirect {
  QUrl url;
  QUrlQuery query, fragment;
  // QUrlQuery does not read '+' as a space, so '+' is turned into %20 first and decodes to a
  // space.
  explicit Redirect(const HttpReply& reply)
      : url(QUrl::fromEncoded(reply.header("Location"))),
        query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20"))),
        fragment(url.fragment(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20"))) {}
  QString q(const QString& name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
  QString f(const QString& name) const { return fragment.queryItemValue(name, QUrl::FullyDecoded); }
};

// Mails in the outbox, oldest first.
inline QList<QJsonObject> mails(const LocalBackendProcess& backend) {
  QList<QJsonObject> out;
  QDir dir(backend.outboxDir());
  // Name order stands for age, so the oldest-first promise depends on how the files are named. A
  // file that cannot be opened is skipped, and invalid JSON gives an empty object.
  for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) out.append(QJsonDocument::fromJson(file.readAll()).object());
  }
  return out;
}

// The link of a mail, as a path + query on the backend (the browser would follow it).
inline QString linkPath(const QJsonObject& mail) {
  // Scheme and host are dropped so the request goes to the test's own BackendHttp. '?' is added
  // even when the query is empty.
  const QUrl link(mail.value(QStringLiteral("link")).toString());
  return link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded);
}

inline std::unique_ptr<novaro::local::PgConnection> database(const LocalBackendProcess& backend) {
  // The host comes from NOVARO_TEST_PGHOST and the database name from the running backend.
  return std::make_unique<novaro::local::PgConnection>(
      novaro::local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
}

// Skips the test when the backend reports itself unavailable and fails it on any other start
// error. Both act by returning, so the macro belongs in a void function. The do-while lets it
// stand as a single statement.
#define START_BACKEND(backend)                                                      \
  do {                                                                              \
    if (!(backend).start()) {                                                       \
      if ((backend).unavailable()) GTEST_SKIP() << (backend).error().toStdString(); \
      FAIL() << (backend).error().toStdString();                                    \
    }                                                                               \
  } while (false)

}  // namespace authtest

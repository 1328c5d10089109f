/*
 * Wraps one local backend process for the live suites. start() launches it, creates the HTTP
 * client for its URL and reads the JWT secret from keys.json in its data directory. token() signs
 * claims with that secret, so start() has to succeed before token() or signUp() can produce usable
 * tokens. signUp() writes accounts straight into the auth tables through a direct database
 * connection that db() opens on first use. serverNow() and realtimeUrl() derive the server's clock
 * and WebSocket address from the same process.
 */
#include "LiveFixture.h"

#include "core/Jwt.h"
#include "core/PgConnection.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUuid>

namespace novaro::test {

LiveBackend::LiveBackend(LocalBackendProcess::Options options) : m_process(std::move(options)) {}
LiveBackend::~LiveBackend() = default;

LocalBackendProcess::Options LiveBackend::defaultOptions() {
  LocalBackendProcess::Options options;
  // Extra arguments for every live suite; InviteFunctionTest copies them and only turns the outbox
  // off.
  options.extraArgs << QStringLiteral("--faults") << QStringLiteral("--realtime-join-error-delay") << QStringLiteral("0");
  return options;
}

bool LiveBackend::start() {
  if (!m_process.start()) return false;
  m_http = std::make_unique<BackendHttp>(m_process.url());
  // start() returns false when keys.json cannot be read or holds no jwtSecret, since tokens could
  // not be signed without it.
  QFile keys(QDir(m_process.dataDir()).filePath(QStringLiteral("keys.json")));
  if (keys.open(QIODevice::ReadOnly))
    m_secret = QJsonDocument::fromJson(keys.readAll()).object().value(QStringLiteral("jwtSecret")).toString().toUtf8();
  return !m_secret.isEmpty();
}

TestUser LiveBackend::signUp(const QString& prefix, const QString& role) {
  // Accounts are written straight into the auth tables (the profile trigger does the rest);
  // these suites are about the live services, not about sign-up.
  TestUser user;
  user.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  user.email = prefix + QLatin1Char('-') + user.id.left(8) + QStringLiteral("@example.test");
  const QString meta = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("full_name"), prefix}}).toJson(QJsonDocument::Compact));
  db().exec(QStringLiteral("insert into auth.users (id, aud, role, email, email_confirmed_at, raw_app_meta_data, "
                           "raw_user_meta_data, created_at, updated_at) values ($1::uuid, 'authenticated', "
                           "'authenticated', $2, now(), '{\"provider\":\"email\"}'::jsonb, $3::jsonb, now(), now())"),
            {user.id, user.email, meta});
  // The user's token lasts 3600 s and adds the email claim.
  user.accessToken = token(user.id, 3600, {{QStringLiteral("email"), user.email}});
  return user;
}

qint64 LiveBackend::serverNow() {
  const HttpReply reply = m_http->get(QStringLiteral("/_local/v1/clock"), serviceHeaders());
  // nowMs is truncated to whole seconds, e.g. 1500 ms gives 1.
  return reply.json().value(QStringLiteral("nowMs")).toInteger() / 1000;
}

QByteArray LiveBackend::token(const QString& userId, qint64 expiresIn, const QJsonObject& overrides) const {
  // Uses the test machine's clock, not the server's (see serverNow).
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QJsonObject claims{{QStringLiteral("sub"), userId},
                     {QStringLiteral("role"), QStringLiteral("authenticated")},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("iat"), now},
                     {QStringLiteral("exp"), now + expiresIn}};
  // An override set to null removes that claim, e.g. {"exp": null} gives a token without exp; any
  // other value adds or replaces it.
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    if (it.value().isNull()) claims.remove(it.key());
    else claims.insert(it.key(), it.value());
  }
  return local::Jwt::sign(claims, m_secret);
}

local::PgConnection& LiveBackend::db() {
  // Connects as postgres to the process's database on the test host, opened on first use and kept.
  if (!m_db)
    m_db = std::make_unique<local::PgConnection>(QStringLiteral("host=%1 dbname=%2 user=postgres")
                                                     .arg(qEnvironmentVariable("NOVARO_TEST_PGHOST"), m_process.database()));
  return *m_db;
}

QUrl LiveBackend::realtimeUrl(const QByteArray& apiKey) const {
  QUrl url(m_process.url());
  // Only the scheme and path change; host and port stay those of the HTTP URL.
  url.setScheme(QStringLiteral("ws"));
  url.setPath(QStringLiteral("/realtime/v1/websocket"));
  url.setQuery(QStringLiteral("apikey=%1&vsn=1.0.0").arg(QString::fromLatin1(apiKey)));
  return url;
}

}  // namespace novaro::test

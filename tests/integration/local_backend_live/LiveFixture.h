#pragma once

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "PhoenixSocket.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace novaro::local {
class PgConnection;
}

namespace novaro::test {

struct TestUser {
  QString id;
  QString email;
  QByteArray accessToken;
};

// One backend per suite (with fault switches and no join-error delay), users made through the
// real sign-up route, tokens signed with the data folder's own secret, and a direct database
// connection for writes that stand in for another device.
class LiveBackend {
 public:
  explicit LiveBackend(LocalBackendProcess::Options options = defaultOptions());
  ~LiveBackend();

  static LocalBackendProcess::Options defaultOptions();
  bool start();
  QString error() const { return m_process.error(); }
  bool unavailable() const { return m_process.unavailable(); }

  LocalBackendProcess& process() { return m_process; }
  BackendHttp& http() { return *m_http; }
  TestUser signUp(const QString& prefix, const QString& role = QStringLiteral("trainer"));
  // A token for a user signed with the backend's secret; claims override the defaults.
  QByteArray token(const QString& userId, qint64 expiresIn, const QJsonObject& overrides = {}) const;
  QByteArray jwtSecret() const { return m_secret; }
  qint64 serverNow();
  local::PgConnection& db();
  QUrl realtimeUrl(const QByteArray& apiKey) const;
  QUrl realtimeUrl() const { return realtimeUrl(m_process.anonKey()); }

  BackendHttp::Headers userHeaders(const TestUser& user) const {
    return BackendHttp::keyHeaders(m_process.anonKey(), user.accessToken);
  }
  BackendHttp::Headers serviceHeaders() const {
    return BackendHttp::keyHeaders(m_process.serviceKey(), m_process.serviceKey());
  }

 private:
  LocalBackendProcess m_process;
  std::unique_ptr<BackendHttp> m_http;
  std::unique_ptr<local::PgConnection> m_db;
  QByteArray m_secret;
};

}  // namespace novaro::test

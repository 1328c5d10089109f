/*
 * Declares the auth service behind the /auth/v1 routes and the /_local/v1/auth test routes. handle
 * and control are its only public entry points: each takes a parsed request and a connection and
 * returns a finished response. Private members split the work into per-endpoint handlers, separate
 * password, refresh and PKCE grant handlers, and helpers that load users, start sessions, mint
 * access and refresh tokens, check passwords and PKCE parameters, build verify and redirect links,
 * and limit mail frequency. Config, keys and clock are held by reference. The redirect policy,
 * mailer, mail timestamps and scripted authorize outcomes belong to the service and persist across
 * every request it handles.
 */
#pragma once

#include "auth/Mailer.h"
#include "auth/Redirects.h"
#include "core/Api.h"
#include "core/BackendConfig.h"

#include <QJsonArray>
#include <QList>

namespace novaro::local {
class Backend;
class PgConnection;
class ServerClock;
struct Keys;
}  // namespace novaro::local

namespace novaro::local::auth {

class AuthError;

// Registers the /auth/v1 routes (the hosted auth service's subset the client uses) and the
// /_local/v1/auth control routes for tests.
void install(Backend& backend);

// The auth service. Every handler runs in one database transaction as the owner role.
class AuthService final {
 public:
  AuthService(const BackendConfig& config, const Keys& keys, const ServerClock& clock, QString baseUrl);

  ApiResponse handle(const ApiRequest& request, PgConnection& db);
  ApiResponse control(const ApiRequest& request, PgConnection& db);

 private:
  struct UserRow;
  struct Issued;

  ApiResponse token(const ApiRequest& request, PgConnection& db);
  ApiResponse passwordGrant(const QJsonObject& body, PgConnection& db);
  ApiResponse refreshGrant(const QJsonObject& body, PgConnection& db);
  ApiResponse pkceGrant(const QJsonObject& body, PgConnection& db);
  ApiResponse signup(const ApiRequest& request, PgConnection& db);
  ApiResponse getUser(const ApiRequest& request, PgConnection& db);
  ApiResponse updateUser(const ApiRequest& request, PgConnection& db);
  ApiResponse logout(const ApiRequest& request, PgConnection& db);
  ApiResponse recover(const ApiRequest& request, PgConnection& db);
  ApiResponse verify(const ApiRequest& request, PgConnection& db);
  ApiResponse authorize(const ApiRequest& request, PgConnection& db);
  ApiResponse settings() const;

  UserRow requireUser(const ApiRequest& request, PgConnection& db, QString* sessionId);
  std::optional<UserRow> loadUser(PgConnection& db, const QString& where, const QVariantList& params);
  QJsonObject userJson(const UserRow& user, PgConnection& db) const;
  QJsonArray identitiesJson(const QString& userId, PgConnection& db) const;
  QJsonObject sessionJson(const Issued& issued, PgConnection& db);
  Issued startSession(PgConnection& db, const QString& userId, const QString& amrMethod);
  QByteArray accessToken(const UserRow& user, const QString& sessionId, const QJsonArray& amr) const;
  QString newRefreshToken(PgConnection& db, const QString& userId, const QString& sessionId, const QString& parentHash);
  bool passwordMatches(PgConnection& db, const UserRow& user, const QString& password) const;
  void checkPassword(const QString& password) const;
  void checkPkceParams(const QJsonObject& body, QString* challenge, QString* method) const;
  QString createFlowState(PgConnection& db, const QString& userId, const QString& challenge, const QString& method,
                          const QString& providerType, const QString& authenticationMethod);
  QString verifyLink(const QString& token, const QString& type, const QString& redirectTo) const;
  void checkMailFrequency(const QString& key);
  ApiResponse redirect(int status, const QString& location) const;
  // Returned as a string, not a number, so it can be bound as a query parameter directly.
  QString now() const;  // ms since the epoch, as a bound parameter for to_timestamp($n / 1000)

  // Held by reference, not copied, so the config, keys and clock given to the constructor must
  // outlive the service.
  const BackendConfig& m_config;
  const Keys& m_keys;
  const ServerClock& m_clock;
  QString m_baseUrl;
  RedirectPolicy m_redirects;
  Mailer m_mailer;
  QHash<QString, qint64> m_lastMailMs;  // per address and kind: the resend limit
  QList<QJsonObject> m_authorizeOutcomes;  // scripted answers of the stand-in provider
};

}  // namespace novaro::local::auth

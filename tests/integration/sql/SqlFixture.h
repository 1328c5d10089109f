#pragma once

#include "pg/PgTestDatabase.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace novaro::testing {

// Who runs a statement: a signed-in user (role authenticated with its id as `sub`) or the
// anonymous role of the public key.
struct Actor {
  QString label;
  QString id;  // the token's subject; empty for anon (or a signed-in token without one)
  QString role = QStringLiteral("authenticated");
  bool isAnon() const { return role == QLatin1String("anon"); }
};

// A fresh database with the schema, a superuser connection to seed it, and a second
// connection on which statements run as an actor, the way the hosted table API runs them
// (role and JWT claims set inside the request's transaction).
class SqlFixture {
 public:
  SqlFixture();

  local::PgConnection& admin() { return *m_admin; }
  local::PgConnection& api() { return *m_api; }
  const PgTestDatabase& database() const { return *m_db; }

  // An auth user (its profile is made by the sign-up trigger). Role and name go into the
  // user's sign-up metadata as the auth service stores it; `profileRole` overrides the
  // stored profile role afterwards (e.g. nutritionist, which sign-up does not grant).
  QString createUser(const QString& email, const QString& fullName, const QString& metaRole,
                     const QString& profileRole = {});
  QString relate(const QString& professional, const QString& client, const QString& status,
                 const QString& service = QStringLiteral("training"), const QString& gym = {});

  static Actor anon() { return {QStringLiteral("anon"), {}, QStringLiteral("anon")}; }

  // Runs fn as the actor inside a transaction that is always rolled back.
  void asActor(const Actor& actor, const std::function<void(local::PgConnection&)>& fn);
  // Runs fn as the actor inside a transaction that commits (rolled back if fn throws).
  void commitAs(const Actor& actor, const std::function<void(local::PgConnection&)>& fn);

  // Convenience: one statement as the actor, committed; returns the result.
  local::PgResult execAs(const Actor& actor, const QString& sql, const QVariantList& params = {});

  // One statement as the actor, committed; the error it raised, or nullopt on success.
  std::optional<local::PgError> errorAs(const Actor& actor, const QString& sql, const QVariantList& params = {});

  QString scalar(const QString& sql, const QVariantList& params = {});

 private:
  void begin(const Actor& actor);
  std::unique_ptr<PgTestDatabase> m_db;
  std::unique_ptr<local::PgConnection> m_admin;
  std::unique_ptr<local::PgConnection> m_api;
};

}  // namespace novaro::testing

// Readable QString values in assertion messages.
#include <ostream>
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

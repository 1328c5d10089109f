/*
 * Gives each test a fresh database with two connections: admin seeds rows directly, and api runs
 * statements as an actor inside a transaction it opens itself. begin opens that transaction and
 * sets the actor's role and claims. asActor and commitAs wrap a callback between begin and a
 * rollback or a commit, and execAs and errorAs are single statements built on commitAs.
 */
#include "SqlFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace novaro::testing {

// Members are built in declaration order, so m_db exists before both connect() calls use it.
SqlFixture::SqlFixture()
    : m_db(std::make_unique<PgTestDatabase>()), m_admin(m_db->connect()), m_api(m_db->connect()) {}

QString SqlFixture::createUser(const QString& email, const QString& fullName, const QString& metaRole,
                               const QString& profileRole) {
  // full_name is always stored and role only when given; ("Coach", "client") gives
  // {"full_name":"Coach","role":"client"} as compact JSON, bound as $2 and cast to jsonb.
  QJsonObject meta{{QStringLiteral("full_name"), fullName}};
  if (!metaRole.isEmpty()) meta.insert(QStringLiteral("role"), metaRole);
  const auto r = m_admin->exec(
      QStringLiteral("insert into auth.users (id, aud, role, email, raw_app_meta_data, raw_user_meta_data, "
                     "email_confirmed_at, created_at, updated_at) "
                     "values (gen_random_uuid(), 'authenticated', 'authenticated', $1, "
                     "'{\"provider\":\"email\"}', $2::jsonb, now(), now(), now()) returning id"),
      {email, QString::fromUtf8(QJsonDocument(meta).toJson(QJsonDocument::Compact))});
  const QString id = r.text(0, 0);
  // Runs only for a non-empty profileRole and also sets role_confirmed; if no profile row exists
  // for the id, it updates nothing.
  if (!profileRole.isEmpty())
    m_admin->exec(QStringLiteral("update public.profiles set role = $2, role_confirmed = true where id = $1"),
                  {id, profileRole});
  return id;
}

QString SqlFixture::relate(const QString& professional, const QString& client, const QString& status,
                           const QString& service, const QString& gym) {
  // accepted_at stays null only for status 'pending'. An empty gym is bound as a null QVariant,
  // not as an empty string.
  return m_admin
      ->exec(QStringLiteral("insert into public.professional_clients "
                            "(professional_id, client_id, status, service_type, gym_id, accepted_at) "
                            "values ($1, $2, $3, $4, $5, case when $3 = 'pending' then null else now() end) "
                            "returning id"),
             {professional, client, status, service, gym.isEmpty() ? QVariant() : QVariant(gym)})
      .text(0, 0);
}

void SqlFixture::begin(const Actor& actor) {
  // The transaction is opened first, so the role and claims that actAs sets belong to it and end
  // with it.
  m_api->execScript(QStringLiteral("begin"));
  if (actor.isAnon()) {
    m_api->actAs(QStringLiteral("anon"), QJsonObject{{QStringLiteral("role"), QStringLiteral("anon")}});
  } else {
    QJsonObject claims{{QStringLiteral("role"), actor.role}, {QStringLiteral("aud"), QStringLiteral("authenticated")}};
    // sub is added only for a non-empty id, so a signed-in actor without an id gets a token with
    // no subject.
    if (!actor.id.isEmpty()) claims.insert(QStringLiteral("sub"), actor.id);
    m_api->actAs(actor.role, claims);
  }
}

void SqlFixture::asActor(const Actor& actor, const std::function<void(local::PgConnection&)>& fn) {
  begin(actor);
  try {
    fn(*m_api);
  } catch (...) {
    // Rolling back before rethrowing leaves the connection outside any transaction for the next
    // begin.
    m_api->execScript(QStringLiteral("rollback"));
    throw;
  }
  m_api->execScript(QStringLiteral("rollback"));
}

void SqlFixture::commitAs(const Actor& actor, const std::function<void(local::PgConnection&)>& fn) {
  begin(actor);
  try {
    fn(*m_api);
  } catch (...) {
    m_api->execScript(QStringLiteral("rollback"));
    throw;
  }
  m_api->execScript(QStringLiteral("commit"));
}

local::PgResult SqlFixture::execAs(const Actor& actor, const QString& sql, const QVariantList& params) {
  std::optional<local::PgResult> out;
  // If exec throws, commitAs rethrows before out is read, so the dereference below only follows a
  // successful statement.
  commitAs(actor, [&](local::PgConnection& c) { out.emplace(c.exec(sql, params)); });
  return std::move(*out);
}

std::optional<local::PgError> SqlFixture::errorAs(const Actor& actor, const QString& sql,
                                                  const QVariantList& params) {
  std::optional<local::PgError> answered;
  try {
    commitAs(actor, [&](local::PgConnection& c) {
      const local::PgResult r = c.exec(sql, params);
      // A procedure may refuse through response.status and an error body, committing what it
      // recorded: read that as the API does.
      const bool refused =
          c.exec(QStringLiteral("select coalesce(nullif(current_setting('response.status', true), ''), '0')::int >= 400"))
              .text(0, 0) == QLatin1String("t");
      // A status of 400 or more counts as a refusal only for a one-row, one-column result.
      // Anything else commits and leaves answered empty, which reads as success.
      if (!refused || r.rows() != 1 || r.columns() != 1) return;
      const QJsonObject body = QJsonDocument::fromJson(r.bytes(0, 0)).object();
      answered.emplace(body.value(QLatin1String("code")).toString(), body.value(QLatin1String("message")).toString(),
                       body.value(QLatin1String("details")).toString(), body.value(QLatin1String("hint")).toString());
    });
  } catch (const local::PgError& e) {
    // commitAs has already rolled back; the thrown error becomes the answer instead of failing the
    // test.
    return e;
  }
  return answered;
}

QString SqlFixture::scalar(const QString& sql, const QVariantList& params) {
  // Reads the first cell as text on the admin connection, outside any actor's role.
  return m_admin->exec(sql, params).text(0, 0);
}

}  // namespace novaro::testing

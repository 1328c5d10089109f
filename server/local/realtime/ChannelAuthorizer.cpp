/*
 * Decides whether a role with given JWT claims may read or write a realtime topic by letting the
 * row-level policies on realtime.messages answer. Each check runs in a transaction that RolledBack
 * opens and always rolls back, so probe rows never persist. The topic is exposed as a
 * transaction-local setting the policies can read, and any database error counts as no access.
 */
#include "realtime/ChannelAuthorizer.h"

#include "core/PgConnection.h"

#include <QLoggingCategory>

namespace novaro::local::realtime {

namespace {
Q_LOGGING_CATEGORY(lcRealtime, "realtime")

// Always ends the transaction, whatever happened inside.
class RolledBack {
 public:
  // BEGIN in the constructor pairs with ROLLBACK in the destructor, which also runs when an
  // exception leaves the scope. Rollback errors are swallowed because a destructor must not throw.
  explicit RolledBack(PgConnection& db) : m_db(db) { m_db.execScript(QStringLiteral("BEGIN")); }
  ~RolledBack() {
    try {
      m_db.execScript(QStringLiteral("ROLLBACK"));
    } catch (const PgError&) {
    }
  }
  RolledBack(const RolledBack&) = delete;
  RolledBack& operator=(const RolledBack&) = delete;

 private:
  PgConnection& m_db;
};

void setTopic(PgConnection& db, const QString& topic) {
  // The third argument true keeps the setting local to the current transaction, so the rollback
  // discards it too.
  db.exec(QStringLiteral("select set_config('realtime.topic', $1, true)"), {topic});
}
}  // namespace

TopicAccess ChannelAuthorizer::readAccess(const QString& topic, const QString& role, const QJsonObject& claims) {
  TopicAccess access;
  try {
    RolledBack tx(m_db);
    // Inserted before actAs, as the connection's own user. This way one row of each extension
    // exists whatever the joining role may insert.
    const PgResult probes = m_db.exec(
        QStringLiteral("insert into realtime.messages (topic, extension, event, payload, private) "
                       "values ($1, 'broadcast', 'probe', '{}'::jsonb, true), "
                       "($1, 'presence', 'probe', '{}'::jsonb, true) returning id::text"),
        {topic});
    // Builds an array literal such as "{id1,id2}", cast to uuid[] in the select below.
    const QString ids = QStringLiteral("{%1,%2}").arg(probes.text(0, 0), probes.text(1, 0));
    // From here the queries run as the joining role. The select returns only the probe rows its
    // read policies let through.
    m_db.actAs(role, claims);
    setTopic(m_db, topic);
    const PgResult visible =
        m_db.exec(QStringLiteral("select extension from realtime.messages where id = any($1::uuid[])"), {ids});
    for (int r = 0; r < visible.rows(); ++r) {
      const QString extension = visible.text(r, 0);
      if (extension == QLatin1String("broadcast")) access.readBroadcast = true;
      if (extension == QLatin1String("presence")) access.readPresence = true;
    }
  } catch (const PgError& e) {
    qCWarning(lcRealtime) << "RlsPolicyError on topic" << topic << e.sqlState << e.message;
    // Returning an empty TopicAccess leaves both flags false, so canRead answers no.
    return {};
  }
  return access;
}

bool ChannelAuthorizer::canWrite(const QString& topic, const QString& extension, const QString& role,
                                 const QJsonObject& claims) {
  try {
    RolledBack tx(m_db);
    m_db.actAs(role, claims);
    setTopic(m_db, topic);
    // Succeeds only if the role's insert policy admits the row. A refusal raises PgError and gives
    // false, and the row is rolled back either way.
    m_db.exec(QStringLiteral("insert into realtime.messages (topic, extension, event, payload, private) "
                             "values ($1, $2, 'probe', '{}'::jsonb, true)"),
              {topic, extension});
    return true;
  } catch (const PgError&) {
    return false;
  }
}

}  // namespace novaro::local::realtime

#pragma once

#include <QJsonObject>
#include <QString>

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::realtime {

// What the topic's policies on realtime.messages let a user do on a private channel.
struct TopicAccess {
  bool readBroadcast = false;
  bool readPresence = false;
  bool canRead() const { return readBroadcast || readPresence; }
};

// Decides private-channel access the way the hosted service does: probe rows are written as the
// privileged connection user, then read back as the joining user with realtime.topic set, all in
// a transaction that is rolled back. Policy errors count as no access.
class ChannelAuthorizer final {
 public:
  explicit ChannelAuthorizer(PgConnection& db) : m_db(db) {}

  TopicAccess readAccess(const QString& topic, const QString& role, const QJsonObject& claims);
  bool canWrite(const QString& topic, const QString& extension, const QString& role, const QJsonObject& claims);

 private:
  PgConnection& m_db;
};

}  // namespace novaro::local::realtime

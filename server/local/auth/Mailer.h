#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace novaro::local::auth {

// Mails the auth service "sends": written as one JSON file each into the outbox folder (when
// one is configured) and kept in memory for the control route. Tokens travel only in links.
class Mailer final {
 public:
  explicit Mailer(QString outboxDir) : m_outboxDir(std::move(outboxDir)) {}

  // type: "signup", "recovery", "email_change_new", "email_change_current"
  void send(const QString& type, const QString& to, const QString& subject, const QString& link, qint64 nowMs);
  const QList<QJsonObject>& recent() const { return m_recent; }

 private:
  QString m_outboxDir;
  QList<QJsonObject> m_recent;
  int m_sequence = 0;
};

}  // namespace novaro::local::auth

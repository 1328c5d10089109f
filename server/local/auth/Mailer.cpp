/*
 * Records each auth mail as one JSON object holding type, recipient, subject, a plain-text body
 * with the link inside, the link itself and a UTC ISO send time. The newest entries stay in memory
 * for recent(). When an outbox folder is set, each mail is also written to its own owner-only file
 * there.
 */
#include "auth/Mailer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMail, "novaro.local.auth", QtInfoMsg)

namespace novaro::local::auth {

namespace {
// Cap on m_recent: the 201st mail pushes out the oldest, so recent() holds at most the last 200.
constexpr int kKeptInMemory = 200;
}

void Mailer::send(const QString& type, const QString& to, const QString& subject, const QString& link, qint64 nowMs) {
  // The send time comes from the caller's nowMs rather than the wall clock, so it follows whatever
  // clock the caller reads.
  const QString sentAt = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).toString(Qt::ISODateWithMs);
  const QJsonObject mail{{QStringLiteral("type"), type},
                         {QStringLiteral("to"), to},
                         {QStringLiteral("subject"), subject},
                         {QStringLiteral("text"), QString(subject + QStringLiteral("\n\nFollow this link:\n") + link +
                                                              QLatin1Char('\n'))},
                         {QStringLiteral("link"), link},
                         {QStringLiteral("sentAt"), sentAt}};
  m_recent.append(mail);
  // The in-memory copy is kept even when no outbox is configured or the file write below fails.
  if (m_recent.size() > kKeptInMemory) m_recent.removeFirst();
  if (m_outboxDir.isEmpty()) return;
  // A failed mkpath is not reported here; it shows up as the open failure and warning below.
  QDir().mkpath(m_outboxDir);
  // Name sorts by sending order; no part of it comes from the request.
  const QString name = QStringLiteral("%1-%2-auth-%3.json")
                           .arg(nowMs)
                           .arg(++m_sequence, 4, 10, QLatin1Char('0'))
                           .arg(type);
  QFile file(QDir(m_outboxDir).filePath(name));
  // NewOnly refuses an existing file. With nowMs 1000, the seventh mail and type "signup", the
  // name is "1000-0007-auth-signup.json". A write error only logs a warning and does not throw to
  // the caller.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(QJsonDocument(mail).toJson(QJsonDocument::Indented)) < 0)
    qCWarning(lcMail).noquote() << "could not write a mail to the outbox:" << file.errorString();
}

}  // namespace novaro::local::auth

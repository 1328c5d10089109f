#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

namespace novaro {
class Clock;
class Connectivity;
class KeyValueStore;
}  // namespace novaro

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::accounts {

enum class LastSeenResult { Skipped, Offline, Failed, Reported };

// Tells the backend once per local calendar day that the trainer was here. The day
// already reported is kept per user in the key-value store; requests for a user whose
// report is running share that report.
class LastSeenReporter final : public QObject {
  Q_OBJECT

 public:
  LastSeenReporter(backend::SupabaseClient& client, KeyValueStore& settings, Connectivity& connectivity,
                   const Clock& clock, QObject* parent = nullptr);

  // Never throws.
  QCoro::Task<LastSeenResult> report(QString userId);

  // "novaro:last_seen_reported:" + user id
  static QString storageKey(const QString& userId);
  // "YYYY-MM-DD" of the local calendar day of `time`.
  static QString localDate(const QDateTime& time);

 Q_SIGNALS:
  void reportFinished(const QString& userId, novaro::accounts::LastSeenResult result);

 private:
  QCoro::Task<LastSeenResult> run(QString userId);

  backend::SupabaseClient& m_client;
  KeyValueStore& m_settings;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  QSet<QString> m_running;
};

}  // namespace novaro::accounts

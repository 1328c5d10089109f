/*
 * Records a user's daily presence by calling the backend's "touch_last_seen" RPC, and stores the
 * reported local day in the key-value store so later calls that day return Skipped. report is the
 * entry point and keeps m_running, the set of users with a report in progress. A second call for
 * such a user waits on the reportFinished signal instead of starting another RPC. run does the day
 * check, the connectivity check and the call. QPointer guards stop both coroutines from touching
 * members once the reporter has been destroyed while they were suspended.
 */
#include "accounts/LastSeenReporter.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Errors.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/Logging.h"

namespace novaro::accounts {

LastSeenReporter::LastSeenReporter(backend::SupabaseClient& client, KeyValueStore& settings, Connectivity& connectivity,
                                   const Clock& clock, QObject* parent)
    : QObject(parent), m_client(client), m_settings(settings), m_connectivity(connectivity), m_clock(clock) {}

QString LastSeenReporter::storageKey(const QString& userId) {
  return QStringLiteral("novaro:last_seen_reported:") + userId;
}

QString LastSeenReporter::localDate(const QDateTime& time) {
  return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QCoro::Task<LastSeenResult> LastSeenReporter::report(QString userId) {
  // A concurrent call for the same user waits for that run's reportFinished signal and returns its
  // result; signals for other users only send the loop round again.
  if (m_running.contains(userId)) {
    QPointer<LastSeenReporter> self(this);
    for (;;) {
      const auto [finishedFor, result] = co_await qCoro(this, &LastSeenReporter::reportFinished);
      if (finishedFor == userId) co_return result;
      // Checked after each wake-up, so a waiter whose reporter is gone ends with Failed instead of
      // looping.
      if (!self) co_return LastSeenResult::Failed;
    }
  }
  m_running.insert(userId);
  QPointer<LastSeenReporter> self(this);
  const LastSeenResult result = co_await run(userId);
  // If the reporter died during run, m_running and the signal belong to a destroyed object, so the
  // result is returned without touching them.
  if (!self) co_return result;
  m_running.remove(userId);
  Q_EMIT reportFinished(userId, result);
  co_return result;
}

QCoro::Task<LastSeenResult> LastSeenReporter::run(QString userId) {
  const QString today = localDate(m_clock.now());
  // The comparison is on the local date string, so a report late in the evening and a call just
  // after midnight fall on different days and both reach the backend.
  if (m_settings.value(storageKey(userId)) == today) co_return LastSeenResult::Skipped;
  if (!m_connectivity.isOnline()) co_return LastSeenResult::Offline;
  QPointer<LastSeenReporter> self(this);
  try {
    co_await m_client.rpc(QStringLiteral("touch_last_seen"));
  } catch (const std::exception& error) {
    qCInfo(log::auth).noquote() << "last-seen report failed:" << errorMessage(error);
    co_return LastSeenResult::Failed;
  }
  // The RPC succeeded even if the reporter is gone, so Reported is still returned, but the day is
  // not stored.
  if (!self) co_return LastSeenResult::Reported;
  m_settings.setValue(storageKey(userId), today);  // a failed write only means one more report
  co_return LastSeenResult::Reported;
}

}  // namespace novaro::accounts

/*
 * Wraps the one sync engine, the local store, the pull handler and the refused-push list, and
 * routes the engine's three hooks into that list. The constructor builds the store and the pull
 * handler before the engine, which holds references to both. Refused rows are recorded, finished
 * tables retract entries for rows that are no longer pending, and dead-lettered rows drop their
 * entry. Both sync methods hand off to the engine's syncOnce.
 */
#include "lib/sync/SyncService.h"

#include <QSet>

#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::sync {

SyncService::SyncService(SyncBackend& backend, DatabaseProvider database, Connectivity& connectivity,
                         const Clock& clock, SyncEngineSettings settings, QObject* parent)
    : QObject(parent),
      m_connectivity(connectivity),
      m_clock(clock),
      m_store(database, clock),
      m_pull(backend, database, clock),
      m_engine(backend, m_store, m_pull, connectivity, clock, settings) {
  // The hooks capture this, so they only live as long as the service that owns the engine.
  m_engine.setHooks({
      [this](const QString& table, const db::Row& row, const std::exception& error) {
        onPushError(table, row, error);
      },
      [this](const QString& table, qint64 count) { onPushed(table, count); },
      [this](const QString& table, const db::Row& row, const std::exception& error) {
        onRowDeadLetter(table, row, error);
      },
  });
}

SyncService::~SyncService() = default;

void SyncService::initialize() { m_engine.start(); }

void SyncService::stop() { m_engine.stop(); }

QCoro::Task<void> SyncService::sync() { return m_engine.syncOnce(); }

QCoro::Task<void> SyncService::syncAfterWrite() {
  // Offline, callers get a task that is already finished, so they can await it either way without
  // queuing a cycle.
  if (!m_connectivity.isOnline()) return []() -> QCoro::Task<void> { co_return; }();
  return m_engine.syncOnce();
}

void SyncService::onPushError(const QString& table, const db::Row& row, const std::exception& error) {
  const QString message = errorMessage(error);
  qCWarning(log::sync).noquote() << QStringLiteral("push rejected on %1:").arg(table) << message;
  // A row without an id is recorded under kUnknownRow, so several such rows share one entry.
  const QString id = row.value(QStringLiteral("id")).toString();
  std::optional<QString> subject;
  const auto syncTable = findSyncTable(table);
  // A subject is recorded only for tables with subjects and a non-null client_id: a routines row
  // with a client is reported against that client, a profiles row never is.
  if (syncTable && hasSubject(*syncTable) && !row.isNull(QStringLiteral("client_id")))
    subject = row.value(QStringLiteral("client_id")).toString();
  m_failures.recordPushFailure(table, id.isEmpty() ? PushFailureList::kUnknownRow : id, message, m_clock.nowMs(),
                               subject);
}

void SyncService::onPushed(const QString& table, qint64) {
  // The count argument is ignored; the ids still pending in this table are read again and handed
  // to the failure list's retraction.
  try {
    QSet<QString> pending;
    for (const db::Row& row : m_store.getPendingSync(table)) pending.insert(row.value(QStringLiteral("id")).toString());
    m_failures.retractPushFailures(table, pending);
  } catch (const std::exception& error) {
    qCCritical(log::sync).noquote() << QStringLiteral("could not retract failures for %1:").arg(table)
                                    << errorMessage(error);
  }
}

void SyncService::onRowDeadLetter(const QString& table, const db::Row& row, const std::exception& error) {
  qCCritical(log::sync).noquote() << QStringLiteral("gave up on %1:").arg(table) << errorMessage(error);
  const QString id = row.value(QStringLiteral("id")).toString();
  // Uses the same kUnknownRow fallback as onPushError, so the removed key matches the recorded
  // one.
  m_failures.removePushFailure(table, id.isEmpty() ? PushFailureList::kUnknownRow : id);
}

}  // namespace novaro::sync

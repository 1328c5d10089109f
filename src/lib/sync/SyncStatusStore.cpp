/*
 * Keeps one SyncStatusState that merges the engine's state, per-table pull progress, refused
 * pushes, dead letters and pending counts, and emits changed on every update. The constructor
 * first copies the current values, then subscribes to each source. The destructor unsubscribes and
 * clears the pull listener, because those callbacks capture this. Retry and discard change the
 * local store first, then refresh the counts, then run a sync. A store failure is recorded as a
 * user message and rethrown, and no sync starts.
 */
#include "lib/sync/SyncStatusStore.h"

#include <QPointer>

#include "lib/sync/SyncService.h"
#include "lib/util/UserMessage.h"

namespace novaro::sync {

SyncStatusStore::SyncStatusStore(SyncService& service, QObject* parent) : QObject(parent), m_service(service) {
  const SyncState engine = service.engine().getState();
  m_state.isRunning = engine.isRunning;
  m_state.isSyncing = engine.isSyncing;
  m_state.lastSyncAt = engine.lastSyncAt;
  m_state.lastError = engine.lastError;
  m_state.failures = service.pushFailures().snapshot();
  m_unsubscribe = service.engine().subscribe([this](const SyncState& state) {
    m_state.isRunning = state.isRunning;
    m_state.isSyncing = state.isSyncing;
    m_state.lastSyncAt = state.lastSyncAt;
    m_state.lastError = state.lastError;
    // When a cycle ends, the pull progress is dropped and the counts are reloaded, since the cycle
    // may have pushed or refused rows. refreshPending emits changed itself.
    if (!state.isSyncing) {
      m_state.pulling.clear();
      refreshPending();  // notifies
    } else {
      Q_EMIT changed();
    }
  });
  service.pullHandler().progress().setListener([this](const QList<TableProgress>& tables, const QString& landed) {
    m_state.pulling = tables;
    Q_EMIT changed();
    if (!landed.isEmpty()) Q_EMIT tableLanded(landed);
  });
  // The connection uses this as its context object, so Qt removes it when the store is destroyed.
  connect(&service.pushFailures(), &PushFailureList::changed, this, [this](const QList<PushFailure>& entries) {
    m_state.failures = entries;
    Q_EMIT changed();
  });
}

SyncStatusStore::~SyncStatusStore() {
  if (m_unsubscribe) m_unsubscribe();
  m_service.pullHandler().progress().setListener({});
}

void SyncStatusStore::refreshPending() {
  LocalSyncStore& store = m_service.store();
  m_state.deadLettered = store.getDeadLetteredRows();
  // An empty result means the count failed: the old counts are cleared and pendingUnknown is set,
  // so stale numbers are never shown.
  if (const auto counts = store.countPendingSync()) {
    m_state.pendingCounts = *counts;
    m_state.pendingUnknown = false;
  } else {
    m_state.pendingCounts.clear();
    m_state.pendingUnknown = true;
  }
  Q_EMIT changed();
}

void SyncStatusStore::fail(const std::exception& error) {
  // A ChangeInFlightError gets the dedicated discard text, but only when a translator is set;
  // otherwise it goes through the generic conversion.
  if (dynamic_cast<const ChangeInFlightError*>(&error) && m_translate)
    m_state.error = m_translate(QString::fromLatin1(kDiscardInFlightKey));
  else
    m_state.error = toUserMessage(error, m_translate);
  Q_EMIT changed();
}

QCoro::Task<void> SyncStatusStore::syncNow() { co_await m_service.sync(); }

QCoro::Task<void> SyncStatusStore::retryFailure(QString table, QString rowId) {
  // The guard detects that this store was destroyed while the awaited sync ran.
  QPointer<SyncStatusStore> self(this);
  try {
    m_state.error.reset();
    m_service.store().retryDeadLetters({RowRef{table, rowId}});
  } catch (const std::exception& error) {
    fail(error);
    throw;
  }
  refreshPending();
  co_await m_service.sync();
  if (!self) co_return;
}

QCoro::Task<void> SyncStatusStore::retryFailures() {
  QPointer<SyncStatusStore> self(this);
  // Retries the dead letters from the last refresh. With none, it only syncs.
  if (!m_state.deadLettered.empty()) {
    QList<RowRef> rows;
    for (const DeadLetter& letter : m_state.deadLettered) rows.append(RowRef{letter.table, letter.rowId});
    try {
      m_state.error.reset();
      m_service.store().retryDeadLetters(rows);
    } catch (const std::exception& error) {
      fail(error);
      throw;
    }
    refreshPending();
  }
  co_await m_service.sync();
  if (!self) co_return;
}

QCoro::Task<void> SyncStatusStore::discardFailure(QString table, QString rowId) {
  QPointer<SyncStatusStore> self(this);
  try {
    m_state.error.reset();
    m_service.store().discardLocalChange(table, rowId);
  } catch (const std::exception& error) {
    fail(error);
    throw;
  }
  // The row's refused-push entry is removed directly, because the discarded change is no longer
  // pending.
  m_service.pushFailures().removePushFailure(table, rowId);
  if (m_reloadLists) {
    co_await m_reloadLists();
    // The reloader may outlive this store, so members are not touched after it if the store is
    // gone.
    if (!self) co_return;
  }
  refreshPending();
  co_await m_service.sync();
}

}  // namespace novaro::sync

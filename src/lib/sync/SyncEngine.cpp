/*
 * Runs sync cycles that first push locally pending rows to the backend and then pull the user's
 * data, one cycle at a time. A cycle is tracked by a SyncFlight. A caller who arrives during a
 * cycle either joins it or queues a single follow-up cycle, and finishCycle starts that follow-up
 * when the current cycle ends. Every stage runs under the cycle's shared deadline and through
 * tracked, which serializes stages with each other and with holdSync. Push failures are handled
 * row by row: network failures schedule retries from networkRetryDelaysMs, and other rejections
 * count attempts until the row is dead-lettered. A generation counter and a live flag let stop()
 * and time-outs cut off work that outlives its cycle.
 */
#include "lib/sync/SyncEngine.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>
#include <utility>

#include "lib/sync/LocalSyncStore.h"
#include "lib/sync/PullHandler.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncFlight.h"
#include "lib/sync/push_failure_policy.h"
#include "lib/sync/push_mappings.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/Memory.h"

namespace novaro::sync {

namespace {

// The backend could not be reached (no answer at all, a gateway error, or a time-out).
bool isNetworkFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendError& e) {
    // Statuses 0, 502, 503 and 504 count as unreachable. A 500 or a 401 does not, so such an error
    // schedules no network retry.
    return e.status() == 0 || e.status() == 502 || e.status() == 503 || e.status() == 504;
  } catch (const AuthError& e) {
    return e.status() == 0 || e.status() == 502 || e.status() == 503 || e.status() == 504;
  } catch (const std::exception& e) {
    // Other errors count only when their message carries the phrase withTimeout puts in its own
    // error. This way a stage time-out also schedules a retry.
    return errorMessage(e).contains(QLatin1String(" timed out after "));
  } catch (...) {
    return false;
  }
}

// Runs the work to its end, stores its exception in the shared slot, then settles the race. The
// shared pointers keep both alive even after withTimeout has stopped waiting.
QCoro::Task<void> settleWhenDone(QCoro::Task<void> work, std::shared_ptr<SyncFlight> race,
                                 std::shared_ptr<std::exception_ptr> failure) {
  *failure = (co_await util::captureFailure(std::move(work))).failure;
  race->settle();
}

// Waits for `work` at most `ms`; the work is not cancelled when time runs out and may
// still finish in the background.
QCoro::Task<void> withTimeout(QCoro::Task<void> work, qint64 ms, QString stage) {
  // A zero or negative budget still waits 1 ms, and a budget above the largest int is capped at
  // it.
  ms = std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max());
  auto race = std::make_shared<SyncFlight>(0);
  auto failure = std::make_shared<std::exception_ptr>();
  // Started without being awaited. It runs until its first suspension, so work that finishes
  // without suspending has already settled the race when the next line checks it.
  settleWhenDone(std::move(work), race, failure);
  if (!race->isSettled()) {
    const auto settled = co_await qCoro(race.get(), &SyncFlight::settled, std::chrono::milliseconds(ms));
    // Checked again because the wait can end by time-out just as the work settles.
    if (!settled && !race->isSettled())
      throw Error(QString::fromLatin1("[sync] %1 timed out after %2ms").arg(stage).arg(ms));
  }
  // Reached only when the work finished in time. The work's own exception, if any, is passed on to
  // the caller.
  util::rethrowIfFailed(*failure);
}

// The server refuses to create again a row that was deleted there (a retry of a first
// insert whose answer was lost, after another device deleted the row).
bool isDeletedRowRefusal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendError& e) {
    // Decided by the error code alone. Any other error, or one that is not a BackendError, is
    // treated as an ordinary failure.
    return e.code() == QLatin1String("PT410");
  } catch (...) {
    return false;
  }
}

// An empty result makes pushTombstones skip the row.
QString rowId(const db::Row& row) { return row.value(QString::fromLatin1("id")).toString(); }

}  // namespace

SyncEngine::SyncEngine(SyncBackend& backend, LocalSyncStore& store, PullHandler& pull, Connectivity& connectivity,
                       const Clock& clock, SyncEngineSettings settings, QObject* parent)
    : QObject(parent),
      m_backend(backend),
      m_store(store),
      m_pull(pull),
      m_connectivity(connectivity),
      m_clock(clock),
      m_settings(settings) {
  m_periodic.setInterval(m_settings.periodicIntervalMs);
  // Each tick starts a detached sync, which nothing awaits and which skips itself when offline.
  connect(&m_periodic, &QTimer::timeout, this, [this] { util::startDetached(syncIfConnected(), log::syncEngine()); });
  m_debounce.setSingleShot(true);
  m_debounce.setInterval(m_settings.connectivityDebounceMs);
  connect(&m_debounce, &QTimer::timeout, this, &SyncEngine::onDebounced);
  m_retry.setSingleShot(true);
  // Fires once per scheduleRetry. The sync it starts joins a running cycle if there is one.
  connect(&m_retry, &QTimer::timeout, this, [this] { util::startDetached(syncIfConnected(), log::syncEngine()); });
}

SyncEngine::~SyncEngine() {
  // Whoever still waits is released; a cycle in flight notices the engine is gone.
  if (m_followUp) m_followUp->settle();
  if (m_current) m_current->settle();
  if (m_idle) m_idle->settle();
  if (m_released) m_released->settle();
}

// Returns an unsubscriber. The QPointer makes a call after the engine is destroyed a no-op, and a
// second call erases nothing.
std::function<void()> SyncEngine::subscribe(Listener listener) {
  const quint64 id = ++m_nextListener;
  m_listeners.emplace(id, std::move(listener));
  QPointer<SyncEngine> self(this);
  return [self, id] {
    if (self) self->m_listeners.erase(id);
  };
}

void SyncEngine::notify() {
  // Every listener receives the same snapshot, even if an earlier listener changes the engine's
  // state.
  const SyncState copy = m_state;
  // A listener may unsubscribe (itself or another) while we call it.
  std::vector<quint64> ids;
  ids.reserve(m_listeners.size());
  for (const auto& [id, listener] : m_listeners) ids.push_back(id);
  // Ids are copied first and each is looked up again before its call. A listener removed during
  // the loop is skipped, and one added during the loop waits for the next notify.
  for (const quint64 id : ids) {
    const auto it = m_listeners.find(id);
    if (it == m_listeners.end()) continue;
    const Listener listener = it->second;
    try {
      listener(copy);
    } catch (const std::exception& error) {
      qCCritical(log::syncEngine).noquote() << "state listener threw" << errorMessage(error);
    } catch (...) {
      qCCritical(log::syncEngine).noquote() << "state listener threw";
    }
  }
}

void SyncEngine::start() {
  // A second start neither reconnects to connectivity nor starts another cycle.
  if (m_state.isRunning) return;
  m_state.isRunning = true;
  m_connectivityConnection = connect(&m_connectivity, &Connectivity::onlineChanged, this, &SyncEngine::onConnectivity);
  m_periodic.start();
  util::startDetached(syncIfConnected(), log::syncEngine());
  notify();
}

void SyncEngine::stop() {
  m_periodic.stop();
  m_debounce.stop();
  m_retry.stop();
  m_retryStep = 0;
  disconnect(m_connectivityConnection);
  // Bumping the generation invalidates any follow-up queued before this stop. The live flag tells
  // a pull already running to write nothing more. A cycle in flight is not cancelled and still
  // settles its own flight.
  ++m_generation;
  if (m_cycleLive) *m_cycleLive = false;
  if (auto followUp = std::exchange(m_followUp, nullptr)) followUp->settle();
  m_state.isRunning = false;
  notify();
}

void SyncEngine::scheduleRetry(bool networkFailed) {
  if (!networkFailed) {
    m_retryStep = 0;
    m_retry.stop();
    return;
  }
  // Each network failure takes the next delay in the list. Once the list is used up, no retry is
  // scheduled until a cycle without a network failure resets the step. For example, with delays
  // {5000, 30000}: the first failure retries after 5 s, the second after 30 s, and the third
  // schedules nothing.
  if (!m_state.isRunning || m_retryStep >= m_settings.networkRetryDelaysMs.size()) return;
  m_retry.start(m_settings.networkRetryDelaysMs[m_retryStep++]);
}

void SyncEngine::onConnectivity(bool online) {
  if (online) m_debounce.start();  // restarts: only the last report of a burst counts
}

void SyncEngine::onDebounced() {
  qCInfo(log::syncEngine).noquote()
      << QString::fromLatin1("connectivity restored (debounced %1ms), syncing").arg(m_settings.connectivityDebounceMs);
  // A cycle already running covers the restored connection, so nothing is queued.
  if (!m_current) startCycle();
}

// If a cycle is running, the caller waits for a single shared follow-up cycle rather than the
// running one, so changes made after that cycle began are also pushed. All calls during one cycle
// share that one follow-up.
QCoro::Task<void> SyncEngine::syncOnce() {
  std::shared_ptr<SyncFlight> flight;
  if (!m_current) {
    flight = startCycle();
  } else {
    if (!m_followUp) m_followUp = std::make_shared<SyncFlight>(m_generation);
    flight = m_followUp;
  }
  co_await SyncFlight::wait(flight);
}

// Unlike syncOnce, this joins the running cycle instead of queuing a follow-up. When offline it
// returns at once without waiting.
QCoro::Task<void> SyncEngine::syncIfConnected() {
  if (!m_connectivity.isOnline()) {
    qCInfo(log::syncEngine).noquote() << "offline, skipping sync";
    co_return;
  }
  const std::shared_ptr<SyncFlight> flight = m_current ? m_current : startCycle();
  co_await SyncFlight::wait(flight);
}

std::shared_ptr<SyncFlight> SyncEngine::startCycle() {
  auto flight = std::make_shared<SyncFlight>(m_generation);
  // m_current is set before runCycle because the cycle may finish, and reset m_current, before
  // runCycle returns.
  m_current = flight;
  runCycle(flight);  // runs on its own; `flight` settles when it ends
  return flight;
}

QCoro::Task<void> SyncEngine::fetchUser(std::shared_ptr<std::optional<QString>> user) {
  *user = co_await m_backend.currentUserId();
}

QCoro::Task<void> SyncEngine::runCycle(std::shared_ptr<SyncFlight> flight) {
  QPointer<SyncEngine> self(this);
  m_state.isSyncing = true;
  m_state.lastError.reset();
  m_networkFailed = false;
  notify();
  // One deadline is taken per cycle. Each stage gets only what is left of it, and never less than
  // 1 ms.
  const qint64 deadline = m_clock.nowMs() + m_settings.cycleTimeoutMs;
  // Turns false when this cycle is over, however it ended: a pull still running then
  // (after a time-out, a stop or a sign-out) writes nothing more.
  auto live = std::make_shared<bool>(true);
  // Stored so that stop() can turn it false while the cycle is still running.
  m_cycleLive = live;
  const auto timeLeft = [this, deadline] { return std::max<qint64>(1, deadline - m_clock.nowMs()); };

  std::exception_ptr failure;
  bool completed = false;
  try {
    auto user = std::make_shared<std::optional<QString>>();
    // The user lookup has its own limit, cut down to what is left of the cycle's deadline.
    co_await withTimeout(fetchUser(user), std::min<qint64>(m_settings.userTimeoutMs, timeLeft()),
                         QString::fromLatin1("supabase.auth.getUser"));
    // The engine may have been destroyed during any await. In that case only the flight is settled
    // and no member is touched.
    if (!self) {
      flight->settle();
      co_return;
    }
    // Having no user is not a failure: the cycle ends without an error and without setting
    // lastSyncAt.
    if (!*user) {
      qCInfo(log::syncEngine).noquote() << "no user logged in, skipping sync";
    } else {
      std::function<QCoro::Task<void>()> pushStage = [this] { return push(); };
      co_await withTimeout(tracked(std::move(pushStage)), timeLeft(), QString::fromLatin1("push"));
      if (!self) {
        flight->settle();
        co_return;
      }
      // The user id is copied into the lambda. The pull's isCurrent check reads the shared live
      // flag, which turns false when the cycle ends or stop() runs.
      std::function<QCoro::Task<void>()> pullStage = [this, id = **user, live] {
        return m_pull.pull(id, [live] { return *live; });
      };
      co_await withTimeout(tracked(std::move(pullStage)), timeLeft(), QString::fromLatin1("pull"));
      if (!self) {
        flight->settle();
        co_return;
      }
      // Records of rows that went away meanwhile (deleted, re-keyed, replaced by a save).
      m_store.forgetRecordsOfMissingRows();
      // Routines refused before their client accepted go out again, in the next cycle.
      if (m_store.retryRefusalsResolvedByActivation() > 0 && !m_followUp)
        m_followUp = std::make_shared<SyncFlight>(m_generation);
      completed = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) {
    flight->settle();
    co_return;
  }
  // A retry is scheduled when a pushed table or the cycle itself failed for network reasons. Any
  // other outcome resets the retry step.
  scheduleRetry(m_networkFailed || (failure && isNetworkFailure(failure)));
  if (failure) {
    const QString message = util::describeFailure(failure);
    m_state.lastError = message;
    qCCritical(log::syncEngine).noquote() << "sync failed:" << message;
  } else if (completed) {
    m_state.lastSyncAt = m_clock.nowMs();
    qCInfo(log::syncEngine).noquote() << "sync completed";
  }
  *live = false;
  m_state.isSyncing = false;
  m_current.reset();
  notify();
  // What the cycle freed (its pages, parsed rows, replies) leaves the process instead of
  // staying at the cycle's peak.
  util::returnFreedHeap();
  // The queued follow-up starts before this cycle's callers resume.
  if (self) finishCycle();
  flight->settle();
}

void SyncEngine::finishCycle() {
  // Does nothing while a cycle runs or when no follow-up is queued.
  if (m_current || !m_followUp) return;
  std::shared_ptr<SyncFlight> followUp = std::exchange(m_followUp, nullptr);
  // Example: the follow-up was made at generation 3, then stop() raised the generation to 4. It is
  // settled without running.
  if (followUp->generation() != m_generation) {
    followUp->settle();  // stop() came after it was queued
    return;
  }
  m_current = followUp;
  runCycle(followUp);
}

// Stops new stages from starting in tracked and waits until the running ones finish. The loop
// re-checks the busy count after each wake-up. Each call is undone by one releaseSync.
QCoro::Task<void> SyncEngine::holdSync() {
  QPointer<SyncEngine> self(this);
  ++m_holds;
  while (self && m_busy > 0) {
    if (!m_idle) m_idle = std::make_shared<SyncFlight>(0);
    co_await SyncFlight::wait(m_idle);
  }
}

void SyncEngine::releaseSync() {
  // Only the last release wakes the stages waiting in tracked. A release with no hold is ignored.
  if (m_holds == 0 || --m_holds > 0) return;
  if (auto released = std::exchange(m_released, nullptr)) released->settle();
}

QCoro::Task<void> SyncEngine::tracked(std::function<QCoro::Task<void>()> stage) {
  QPointer<SyncEngine> self(this);
  // One stage at a time: a stage that outlived its cycle is waited for, so two pulls
  // never share the sweep table or interleave their writes.
  while (self && (m_holds > 0 || m_busy > 0)) {
    // Holds are checked first, so a stage keeps waiting for the release even when no stage is
    // busy.
    if (m_holds > 0) {
      if (!m_released) m_released = std::make_shared<SyncFlight>(0);
      co_await SyncFlight::wait(m_released);
    } else {
      if (!m_idle) m_idle = std::make_shared<SyncFlight>(0);
      co_await SyncFlight::wait(m_idle);
    }
  }
  if (!self) co_return;
  ++m_busy;
  std::exception_ptr error;
  try {
    co_await stage();
  } catch (...) {
    error = std::current_exception();
  }
  // The busy count drops even when the stage threw, so waiters are woken before the error is
  // passed on.
  if (self && --m_busy == 0) {
    if (auto idle = std::exchange(m_idle, nullptr)) idle->settle();
  }
  if (error) std::rethrow_exception(error);
}

QCoro::Task<void> SyncEngine::push() {
  QPointer<SyncEngine> self(this);
  // Tables are pushed in SYNC_TABLES order, and within a table the tombstones go before the
  // upserts. A failure in one table is logged and the next table is still pushed.
  for (const SyncTable table : SYNC_TABLES) {
    const QString name = tableName(table);
    std::exception_ptr error;
    try {
      std::vector<db::Row> rows = m_store.getPendingSync(name);
      if (rows.empty()) {
        // The hook also hears about a table with nothing pending, with a count of 0.
        if (m_hooks.onPushed) m_hooks.onPushed(name, 0);
        continue;
      }
      std::vector<db::Row> tombstones;
      std::vector<db::Row> upserts;
      for (db::Row& row : rows) (isTombstone(table, row) ? tombstones : upserts).push_back(std::move(row));
      if (!tombstones.empty()) {
        co_await pushTombstones(table, std::move(tombstones));
        if (!self) co_return;
      }
      // A batch size of zero or less counts as 1. For example, 250 rows with a batch of 100 give
      // chunks of 100, 100 and 50.
      const size_t batch = static_cast<size_t>(std::max(1, m_settings.pushBatchSize));
      for (size_t start = 0; start < upserts.size(); start += batch) {
        const auto first = upserts.begin() + static_cast<std::ptrdiff_t>(start);
        std::vector<db::Row> chunk(first, first + static_cast<std::ptrdiff_t>(std::min(batch, upserts.size() - start)));
        co_await pushUpserts(table, std::move(chunk));
        if (!self) co_return;
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
      // Only errors that escaped the per-row handling reach here. A network failure among them
      // marks the cycle for a retry.
      if (isNetworkFailure(error)) m_networkFailed = true;
      qCCritical(log::syncEngine).noquote() << QString::fromLatin1("error pushing %1:").arg(name) << util::describeFailure(error);
    }
  }
}

QCoro::Task<void> SyncEngine::pushTombstones(SyncTable table, std::vector<db::Row> rows) {
  QPointer<SyncEngine> self(this);
  const QString name = tableName(table);
  qint64 deleted = 0;
  qint64 failed = 0;
  // Deletes go out one by one, and each row is marked in flight while its request runs.
  for (const db::Row& row : rows) {
    const QString id = rowId(row);
    if (id.isEmpty()) {
      qCWarning(log::syncEngine).noquote() << QString::fromLatin1("%1 tombstone missing id, skipping").arg(name);
      continue;
    }
    std::exception_ptr error;
    m_store.setInFlight(name, {row});
    try {
      co_await m_backend.deleteById(name, id);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    m_store.clearInFlight();
    if (error) {
      ++failed;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        handleRowFailure(table, QString::fromLatin1("tombstone"), row, e);
      } catch (...) {
        handleRowFailure(table, QString::fromLatin1("tombstone"), row, Error(QString::fromLatin1("unknown error")));
      }
      continue;
    }
    // The server's cascade took the children; so does the mirror, or they would be pushed
    // later and refused.
    m_store.hardDeleteTree(name, id);
    ++deleted;
  }
  // The count and the hook are reported only when every delete succeeded. Rows skipped for lacking
  // an id do not count as failures.
  if (failed == 0) {
    if (m_hooks.onPushed) m_hooks.onPushed(name, deleted);
    qCInfo(log::syncEngine).noquote() << QString::fromLatin1("pushed %1 %2 deletes").arg(deleted).arg(name);
  }
}

QCoro::Task<void> SyncEngine::pushUpserts(SyncTable table, std::vector<db::Row> rows) {
  QPointer<SyncEngine> self(this);
  const QString name = tableName(table);
  const QString onConflict = conflictTarget(table);
  // For professional-client rows, those the server deleted since they were synced are dropped
  // first, so the batch upsert cannot re-create them.
  if (table == SyncTable::ProfessionalClients) {
    rows = co_await withoutRowsDeletedOnServer(table, std::move(rows));
    if (!self) co_return;
    if (rows.empty()) co_return;
  }
  m_store.setInFlight(name, rows);
  // Clears the in-flight mark on every exit, including the early returns and exceptions, unless
  // the engine is gone.
  struct InFlight {
    QPointer<SyncEngine> engine;
    ~InFlight() {
      if (engine) engine->m_store.clearInFlight();
    }
  } inFlight{self};
  if (hasTombstones(table)) {
    // A row the server had is updated in place, one by one: one deleted there meanwhile is
    // refused, never re-created by an upsert.
    std::vector<db::Row> fresh;
    for (db::Row& row : rows) {
      // A row that was never synced has nothing on the server to update, so it goes to the batch
      // upsert below.
      if (row.isNull(QStringLiteral("synced_at"))) {
        fresh.push_back(std::move(row));
        continue;
      }
      const QJsonObject values = mapRowForPush(table, row, m_clock);
      const QString id = rowId(row);
      bool found = false;
      std::exception_ptr error;
      try {
        found = co_await m_backend.updateById(name, id, values);
      } catch (...) {
        error = std::current_exception();
      }
      if (!self) co_return;
      if (error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          handleRowFailure(table, QString::fromLatin1("record"), row, e);
        } catch (...) {
          handleRowFailure(table, QString::fromLatin1("record"), row, Error(QString::fromLatin1("unknown error")));
        }
      } else if (found) {
        m_store.clearPendingSyncIfUnchanged(name, row);
      } else {
        refuseDeletedOnServer(table, row);
      }
    }
    rows = std::move(fresh);
    if (rows.empty()) co_return;
  }
  QJsonArray mapped;
  for (const db::Row& row : rows) mapped.append(mapRowForPush(table, row, m_clock));

  std::exception_ptr batchError;
  try {
    co_await m_backend.upsert(name, mapped, onConflict);
  } catch (...) {
    batchError = std::current_exception();
  }
  if (!self) co_return;
  if (!batchError) {
    // A row edited while its push was in flight keeps its flag: what it holds now was not sent.
    for (const db::Row& row : rows) m_store.clearPendingSyncIfUnchanged(name, row);
    if (m_hooks.onPushed) m_hooks.onPushed(name, static_cast<qint64>(rows.size()));
    qCInfo(log::syncEngine).noquote() << QString::fromLatin1("pushed %1 %2 records").arg(rows.size()).arg(name);
    co_return;
  }

  // The failed batch is retried row by row, so one bad row does not hold back the others. Each
  // row's result is handled on its own.
  qCWarning(log::syncEngine).noquote() << QString::fromLatin1("batch upsert %1 failed, falling back to per-row:").arg(name)
                                       << util::describeFailure(batchError);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::exception_ptr error;
    QJsonArray single;
    single.append(mapped.at(static_cast<qsizetype>(i)));
    try {
      co_await m_backend.upsert(name, std::move(single), onConflict);
    } catch (...) {
      error = std::current_exception();
    }
    if (!self) co_return;
    if (!error) {
      m_store.clearPendingSyncIfUnchanged(name, rows[i]);
      continue;
    }
    // This refusal dead-letters the row without counting attempts.
    if (isDeletedRowRefusal(error)) {
      refuseDeletedOnServer(table, rows[i]);
      continue;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      handleRowFailure(table, QString::fromLatin1("record"), rows[i], e);
    } catch (...) {
      handleRowFailure(table, QString::fromLatin1("record"), rows[i], Error(QString::fromLatin1("unknown error")));
    }
  }
}

QCoro::Task<std::vector<db::Row>> SyncEngine::withoutRowsDeletedOnServer(SyncTable table, std::vector<db::Row> rows) {
  // Only a row that reached the server before can have been deleted there since.
  QStringList synced;
  for (const db::Row& row : rows)
    if (!row.isNull(QStringLiteral("synced_at"))) synced.append(rowId(row));
  if (synced.isEmpty()) co_return rows;
  QPointer<SyncEngine> self(this);
  const QString name = tableName(table);
  const QStringList existing = co_await m_backend.fetchExistingIds(name, synced);
  if (!self) co_return std::vector<db::Row>{};
  const QSet<QString> present(existing.cbegin(), existing.cend());
  std::vector<db::Row> kept;
  for (db::Row& row : rows) {
    const QString id = rowId(row);
    // Unsynced rows are kept without checking. A synced row is kept only if the server returned
    // its id.
    if (row.isNull(QStringLiteral("synced_at")) || present.contains(id)) {
      kept.push_back(std::move(row));
      continue;
    }
    refuseDeletedOnServer(table, row);
  }
  co_return kept;
}

void SyncEngine::refuseDeletedOnServer(SyncTable table, const db::Row& row) {
  // Pushing it would bring back what was deleted there: the edit waits as a refusal the
  // user can discard.
  const QString name = tableName(table);
  const QString id = rowId(row);
  // The kDeletedOnServerKey text becomes the dead letter's message.
  const Error refusal(QString::fromLatin1(kDeletedOnServerKey));
  qCWarning(log::syncEngine).noquote() << QString::fromLatin1("%1 record %2 was deleted on the server, not pushed")
                                              .arg(name, id);
  try {
    m_store.deadLetterRow(name, id, refusal.message());
  } catch (const std::exception& deadError) {
    qCCritical(log::syncEngine).noquote() << QString::fromLatin1("failed to dead-letter %1 %2:").arg(name, id)
                                          << errorMessage(deadError);
    // If the dead letter cannot be stored, the refusal goes to the push-error hook instead of the
    // dead-letter hook.
    if (m_hooks.onPushError) m_hooks.onPushError(name, row, refusal);
    return;
  }
  if (m_hooks.onRowDeadLetter) m_hooks.onRowDeadLetter(name, row, refusal);
}

void SyncEngine::handleRowFailure(SyncTable table, const QString& kind, const db::Row& row,
                                  const std::exception& error) {
  const QString name = tableName(table);
  const QString id = rowId(row);
  const QString message = errorMessage(error);
  const auto reportError = [&] {
    if (m_hooks.onPushError) m_hooks.onPushError(name, row, error);
  };
  // Only a BackendError with a network status marks the cycle for a network retry. The row itself
  // is still classified below.
  if (const auto* backendError = dynamic_cast<const BackendError*>(&error);
      backendError && isNetworkFailure(std::make_exception_ptr(*backendError)))
    m_networkFailed = true;
  const FailureClass failureClass = classifyFailure(error);
  // A not-counted failure leaves the attempt count unchanged, so later cycles retry the row and it
  // is never dead-lettered.
  if (failureClass == FailureClass::NotCounted) {
    qCWarning(log::syncEngine).noquote()
        << QString::fromLatin1("%1 %2 %3 failed (not counted, will retry):").arg(name, kind, id) << message;
    reportError();
    return;
  }
  const int limit = attemptLimit(failureClass);
  qint64 attempts = 0;
  try {
    // If the attempt cannot be recorded, the row stays pending and only the error is reported.
    attempts = m_store.markRowAttempt(name, id);
  } catch (const std::exception& markError) {
    qCCritical(log::syncEngine).noquote() << QString::fromLatin1("failed to record push attempt for %1 %2:").arg(name, id)
                                          << errorMessage(markError);
    reportError();
    return;
  }
  // With a limit of 3, attempts 1 and 2 are reported and retried, and the third attempt
  // dead-letters the row.
  if (attempts < limit) {
    qCWarning(log::syncEngine).noquote()
        << QString::fromLatin1("%1 %2 %3 rejected (attempt %4/%5):").arg(name, kind, id).arg(attempts).arg(limit)
        << message;
    reportError();
    return;
  }
  qCCritical(log::syncEngine).noquote()
      << QString::fromLatin1("%1 %2 %3 exhausted %4 attempts, dead-lettering:").arg(name, kind, id).arg(limit) << message;
  try {
    m_store.deadLetterRow(name, id, message);
  } catch (const std::exception& deadError) {
    qCCritical(log::syncEngine).noquote() << QString::fromLatin1("failed to dead-letter %1 %2:").arg(name, id)
                                          << errorMessage(deadError);
    reportError();
    return;
  }
  if (m_hooks.onRowDeadLetter) m_hooks.onRowDeadLetter(name, row, error);
}

}  // namespace novaro::sync

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "lib/db/Row.h"
#include "lib/sync/SyncState.h"
#include "lib/sync/SyncTable.h"

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro

namespace novaro::sync {

class LocalSyncStore;
class PullHandler;
class SyncBackend;
class SyncFlight;

// Durations of the engine; the defaults are the product's, tests shorten them.
struct SyncEngineSettings {
  int periodicIntervalMs = 300'000;
  int userTimeoutMs = 5'000;
  int connectivityDebounceMs = 1'000;
  qint64 cycleTimeoutMs = 120'000;
  // After a cycle that failed for the network, the next ones come after these delays;
  // past the last, only the regular triggers remain.
  std::vector<int> networkRetryDelaysMs{5'000, 15'000, 60'000};
  // Rows per upsert request: a request never grows with the number of pending rows.
  int pushBatchSize = 500;
};

// Moves local edits to the backend and refreshes the mirror from it. One cycle: confirm
// the signed-in user, push every pending row table by table (tombstones first), pull.
// At most one cycle runs; callers asking for more share one queued follow-up.
class SyncEngine final : public QObject {
  Q_OBJECT

 public:
  using Listener = std::function<void(const SyncState&)>;

  // Called for refused rows and finished tables (the sync service installs them).
  struct Hooks {
    std::function<void(const QString& table, const db::Row& row, const std::exception& error)> onPushError;
    std::function<void(const QString& table, qint64 count)> onPushed;
    std::function<void(const QString& table, const db::Row& row, const std::exception& error)> onRowDeadLetter;
  };

  SyncEngine(SyncBackend& backend, LocalSyncStore& store, PullHandler& pull, Connectivity& connectivity,
             const Clock& clock, SyncEngineSettings settings = {}, QObject* parent = nullptr);
  ~SyncEngine() override;

  void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

  void start();
  void stop();
  // Starts a cycle when idle; during a cycle, resolves with the one follow-up queued behind it.
  QCoro::Task<void> syncOnce();
  // Online: joins the running cycle or starts one. Offline: logs and does nothing.
  QCoro::Task<void> syncIfConnected();

  // Keeps pushes and pulls out while a caller writes the backend past the engine (the
  // routine structure save): resolves once none is running, and later ones wait until
  // releaseSync(). Holds nest.
  QCoro::Task<void> holdSync();
  void releaseSync();

  SyncState getState() const { return m_state; }
  // Returns the function that removes the listener.
  std::function<void()> subscribe(Listener listener);

 private:
  std::shared_ptr<SyncFlight> startCycle();
  QCoro::Task<void> runCycle(std::shared_ptr<SyncFlight> flight);
  void finishCycle();
  // Runs one push or pull stage, counted as busy, after any hold is released. Keeps
  // counting a stage that outlived its cycle's time-out.
  QCoro::Task<void> tracked(std::function<QCoro::Task<void>()> stage);
  QCoro::Task<void> fetchUser(std::shared_ptr<std::optional<QString>> user);
  QCoro::Task<void> push();
  QCoro::Task<void> pushTombstones(SyncTable table, std::vector<db::Row> rows);
  QCoro::Task<void> pushUpserts(SyncTable table, std::vector<db::Row> rows);
  // Parks (as refused) the rows the server deleted since they were last exchanged.
  QCoro::Task<std::vector<db::Row>> withoutRowsDeletedOnServer(SyncTable table, std::vector<db::Row> rows);
  void refuseDeletedOnServer(SyncTable table, const db::Row& row);
  void handleRowFailure(SyncTable table, const QString& kind, const db::Row& row, const std::exception& error);
  void onConnectivity(bool online);
  void scheduleRetry(bool networkFailed);
  void onDebounced();
  void notify();

  SyncBackend& m_backend;
  LocalSyncStore& m_store;
  PullHandler& m_pull;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  const SyncEngineSettings m_settings;
  Hooks m_hooks;

  SyncState m_state;
  quint64 m_generation = 0;
  std::shared_ptr<SyncFlight> m_current;
  std::shared_ptr<SyncFlight> m_followUp;
  std::shared_ptr<bool> m_cycleLive;
  int m_holds = 0;
  int m_busy = 0;
  std::shared_ptr<SyncFlight> m_idle;      // settles when no stage is busy
  std::shared_ptr<SyncFlight> m_released;  // settles when the last hold is released
  QTimer m_periodic;
  QTimer m_debounce;
  QTimer m_retry;
  size_t m_retryStep = 0;
  bool m_networkFailed = false;  // the running cycle met an unreachable backend
  QMetaObject::Connection m_connectivityConnection;
  std::map<quint64, Listener> m_listeners;
  quint64 m_nextListener = 0;
};

}  // namespace novaro::sync

#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>

#include "lib/sync/LocalSyncStore.h"
#include "lib/sync/PullHandler.h"
#include "lib/sync/PushFailureList.h"
#include "lib/sync/SyncEngine.h"

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro

namespace novaro::sync {

class SyncBackend;

// The sync module every other part uses: the one engine (label "corvia-desktop-sync"),
// the local-store operations and the list of refused pushes, with the engine's hooks
// wired to that list.
class SyncService final : public QObject {
  Q_OBJECT

 public:
  using DatabaseProvider = LocalSyncStore::DatabaseProvider;

  SyncService(SyncBackend& backend, DatabaseProvider database, Connectivity& connectivity, const Clock& clock,
              SyncEngineSettings settings = {}, QObject* parent = nullptr);
  ~SyncService() override;

  // Starts the engine.
  void initialize();
  void stop();
  // One cycle now, or the follow-up queued behind the running one.
  QCoro::Task<void> sync();
  // After a local write: a cycle when online, nothing when offline.
  QCoro::Task<void> syncAfterWrite();

  SyncEngine& engine() { return m_engine; }
  LocalSyncStore& store() { return m_store; }
  PushFailureList& pushFailures() { return m_failures; }
  PullHandler& pullHandler() { return m_pull; }
  Connectivity& connectivity() { return m_connectivity; }

 private:
  void onPushError(const QString& table, const db::Row& row, const std::exception& error);
  void onPushed(const QString& table, qint64 count);
  void onRowDeadLetter(const QString& table, const db::Row& row, const std::exception& error);

  Connectivity& m_connectivity;
  const Clock& m_clock;
  LocalSyncStore m_store;
  PushFailureList m_failures;
  PullHandler m_pull;
  SyncEngine m_engine;
};

}  // namespace novaro::sync

#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "lib/sync/LocalSyncStore.h"
#include "lib/sync/PullProgress.h"
#include "lib/sync/PushFailureList.h"
#include "lib/util/UserMessage.h"

namespace novaro::sync {

class SyncService;

struct SyncStatusState {
  bool isRunning = false;
  bool isSyncing = false;
  std::optional<qint64> lastSyncAt;
  std::optional<QString> lastError;
  QMap<QString, qint64> pendingCounts;  // table -> pushable pending rows
  bool pendingUnknown = false;          // the last count failed
  QList<PushFailure> failures;
  std::vector<DeadLetter> deadLettered;
  std::optional<QString> error;  // the last retry or discard failure, as a user text
  QList<TableProgress> pulling;   // the running cycle's pull, table by table
};

// What the status pill, its pop-up and the settings screen show about synchronisation.
class SyncStatusStore final : public QObject {
  Q_OBJECT

 public:
  // Reloads the trainer's routine and client lists after a discard (the stores that own
  // them register it).
  using ListReloader = std::function<QCoro::Task<void>()>;

  explicit SyncStatusStore(SyncService& service, QObject* parent = nullptr);
  ~SyncStatusStore() override;

  const SyncStatusState& state() const { return m_state; }
  void setListReloader(ListReloader reloader) { m_reloadLists = std::move(reloader); }
  // How failures of retry and discard are put in the user's language (English by default).
  void setTranslate(TranslateFn translate) { m_translate = std::move(translate); }

  QCoro::Task<void> syncNow();
  // Reloads the dead letters, then the pending counts.
  void refreshPending();
  QCoro::Task<void> retryFailure(QString table, QString rowId);
  QCoro::Task<void> retryFailures();
  QCoro::Task<void> discardFailure(QString table, QString rowId);

 Q_SIGNALS:
  void changed();
  // Every row of `table` from the running pull is in the mirror: screens may read it now
  // instead of waiting for the end of the cycle.
  void tableLanded(const QString& table);

 private:
  void fail(const std::exception& error);

  SyncService& m_service;
  SyncStatusState m_state;
  ListReloader m_reloadLists;
  TranslateFn m_translate;
  std::function<void()> m_unsubscribe;
};

}  // namespace novaro::sync

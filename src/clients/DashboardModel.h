#pragma once

#include <QObject>
#include <QStringList>
#include <optional>
#include <vector>

#include "clients/dashboard_rules.h"
#include "clients/dashboard_summary.h"

class QTimer;

namespace novaro {
class Clock;
class KeyValueStore;
}  // namespace novaro
namespace novaro::accounts {
class AuthStore;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::sync {
class SyncStatusStore;
}
namespace novaro::routines {
class RoutineStore;
}

namespace novaro::clients {

class AttentionListModel;
class ClientStore;

struct DashboardDeps {
  accounts::AuthStore& auth;
  ClientStore& clients;
  routines::RoutineStore& routines;
  db::LocalDatabase& database;
  KeyValueStore& settings;  // the seen hard ratings
  const i18n::Translator& translator;
  const Clock& clock;
  // When given, a completed synchronisation reloads the screen (the first one after
  // signing in fills the mirror while the dashboard is already showing).
  const sync::SyncStatusStore* syncStatus = nullptr;
  // Paint before computing the attention list (its placeholder lines show meanwhile).
  bool attentionAfterFirstPaint = false;
  // Paint from counts and the latest lines before the stores read their whole lists.
  bool storesAfterFirstPaint = false;
};

// What the dashboard shows and when, without widgets: loads the stores for the signed-in
// trainer (when asked, only after the first paint, which shows counts and the latest lines read
// on their own), decides when the attention list is computed again (only when the active
// relations or the routines changed, after the first paint when asked, never while the stores
// load) and holds the figures, previews and attention rows the screen draws.
class DashboardModel final : public QObject {
  Q_OBJECT

 public:
  explicit DashboardModel(DashboardDeps deps, QObject* parent = nullptr);
  ~DashboardModel() override;

  const DashboardDeps& deps() const { return m_deps; }
  const AttentionResult& attention() const { return m_attention; }
  AttentionListModel& attentionList() { return *m_list; }

  bool clientsLoading() const;
  bool routinesLoading() const;
  bool storesLoading() const { return clientsLoading() || routinesLoading(); }
  // The attention card shows its placeholder lines.
  bool attentionLoading() const { return storesLoading() || m_attention.kind == AttentionResult::Kind::Loading; }
  // The name the greeting uses ("Trainer" without one).
  QString trainerName() const;
  OverviewFigures figures() const;
  std::vector<DashboardRelation> latestClients() const;
  std::vector<routines::Routine> latestRoutines() const;

  // Runs the attention computation again (what "Try Again" does).
  void retryAttention();
  // The screen was painted for the first time.
  void painted();

 Q_SIGNALS:
  void greetingChanged();
  // The stores' contents or loading states changed: figures and previews.
  void storesChanged();
  void attentionChanged();

 private:
  void loadStores();
  void startStoreLoads();
  void onStoresChanged();
  void scheduleAttention();
  void computeAttentionNow();
  std::vector<DashboardRelation> relations() const;
  std::vector<routines::Routine> routineList() const;

  DashboardDeps m_deps;
  AttentionListModel* m_list;
  QString m_loadedFor;
  // What the screen shows until the stores' own loads have started.
  std::optional<DashboardSummary> m_summary;
  bool m_storesWanted = false;
  std::optional<qint64> m_lastSyncSeen;
  AttentionResult m_attention;
  // What the last computation was based on, to recompute only when it changes.
  QStringList m_attentionBasis;
  QTimer* m_storesTimer;
  QTimer* m_attentionTimer;
  bool m_painted = false;
  bool m_attentionWanted = false;
};

}  // namespace novaro::clients

#pragma once

#include <QString>
#include <optional>
#include <QWidget>
#include <vector>

#include "clients/dashboard_rules.h"

class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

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
namespace novaro::kit {
class Card;
}
namespace novaro::sync {
class SyncStatusStore;
}
namespace novaro::routines {
class RoutineStore;
}

namespace novaro::clients {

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
};

// "/": the greeting, the active clients who need attention and why, the three overview
// figures and the latest clients and routines. Reads only the local stores, so it works
// offline; the attention list is one pass over all active clients, never a read per client.
class DashboardScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit DashboardScreen(DashboardDeps deps, QWidget* parent = nullptr);
  ~DashboardScreen() override;

  const AttentionResult& attention() const { return m_attention; }

  // Runs the attention computation again (what "Try Again" does).
  void retryAttention();

 Q_SIGNALS:
  void navigate(const QString& path);
  // After every render of the attention card, once its last line is built.
  void attentionRendered();

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void loadStores();
  void storesChanged();
  void scheduleAttention();
  void computeAttentionNow();
  bool storesLoading() const;
  std::vector<DashboardRelation> relations() const;
  std::vector<routines::Routine> routineList() const;

  void applyScheme();
  void render();
  void renderTexts();
  void renderGreeting();
  void renderAttention();
  void appendAttentionRows(std::size_t count);
  void renderFigures();
  void renderLatest();
  QWidget* attentionRow(const AttentionRow& row);
  QString tx(const char* key, const QVariantMap& values = {}) const;

  DashboardDeps m_deps;
  QString m_loadedFor;
  std::optional<qint64> m_lastSyncSeen;
  AttentionResult m_attention;
  // What the last computation was based on, to recompute only when it changes.
  QStringList m_attentionBasis;
  bool m_attentionStale = true;
  QTimer* m_storesTimer;
  QTimer* m_attentionTimer;
  bool m_painted = false;
  bool m_attentionWanted = false;
  // A long list is built a screenful first and the rest over the next event-loop turns,
  // so the window paints and answers input while it grows.
  QTimer* m_moreRowsTimer;
  std::size_t m_rowsBuilt = 0;
  bool m_applyingScheme = false;

  QLabel* m_heading;
  QLabel* m_subtitle;
  kit::Card* m_attentionCard;
  QLabel* m_attentionTitle;
  QLabel* m_attentionIcon;
  QWidget* m_attentionBody;
  QVBoxLayout* m_attentionLayout;
  QWidget* m_figures;
  QHBoxLayout* m_figuresLayout;
  kit::Card* m_clientsCard;
  kit::Card* m_routinesCard;
  QLabel* m_clientsTitle;
  QLabel* m_routinesTitle;
  QWidget* m_clientsViewAll;
  QWidget* m_routinesViewAll;
  QWidget* m_clientsBody;
  QWidget* m_routinesBody;
};

}  // namespace novaro::clients

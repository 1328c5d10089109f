#pragma once

#include <QDate>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "clients/ClientStore.h"
#include "clients/CrossNutritionView.h"
#include "clients/ExerciseLogStore.h"
#include "clients/adherence.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace novaro {
class Clock;
class KeyValueStore;
}  // namespace novaro
namespace novaro::accounts {
class AuthStore;
}
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Badge;
class Button;
class Card;
class DataTable;
class EmptyState;
}  // namespace novaro::kit
namespace novaro::routines {
class RoutineStore;
}
namespace novaro::sync {
class SyncStatusStore;
}

namespace novaro::clients {

class DayStrip;
class ProgressCard;

struct ClientDetailDeps {
  accounts::AuthStore& auth;
  ClientStore& clients;
  routines::RoutineStore& routines;
  ExerciseLogStore& exerciseLogs;
  db::LocalDatabase& database;
  backend::SupabaseClient& backend;
  KeyValueStore& settings;  // the seen hard ratings
  const i18n::Translator& translator;
  const Clock& clock;
  const sync::SyncStatusStore* syncStatus = nullptr;  // a finished sync reloads the logs
  // Opens this client in a window of its own.
  std::function<void(const QString& clientId)> openInNewWindow{};
  // The companion nutrition application's link and its download page.
  QUrl companionAppUrl{};
  QUrl companionDownloadUrl{};
  std::function<bool(const QUrl& url)> openCompanionApp{};
  std::function<bool(const QUrl& url)> openInBrowser{};
  // Opens a saved export, or the folder holding it.
  std::function<bool(const QString& path)> openPath{};
  QString downloadFolder{};  // empty: the user's downloads folder
};

// "/clients/:clientId": who the client is, adherence with the week's strip, the routines
// assigned to them, their nutrition plans when shared, and every logged exercise with a date
// filter and the two exports. Everything but the nutrition card works offline.
class ClientDetailScreen final : public QWidget {
  Q_OBJECT

 public:
  ClientDetailScreen(ClientDetailDeps deps, QString clientId, QWidget* parent = nullptr);
  ~ClientDetailScreen() override;

  const QString& clientId() const { return m_clientId; }
  const std::optional<ClientRelation>& relation() const { return m_relation; }
  const std::vector<ExerciseLogRecord>& logs() const { return *m_logs; }
  // Whether this client's logs have been loaded at least once.
  bool logsLoadedOnce() const { return m_logsLoadedOnce; }
  const NutritionViewState& nutrition() const { return m_nutrition; }
  kit::DataTable* logsTable() const { return m_logsTable; }
  kit::DataTable* routinesTable() const { return m_routinesTable; }
  ProgressCard* progressCard() const { return m_progressCard; }

  void setDateFilter(std::optional<QDate> from, std::optional<QDate> to);
  // The two exports of the filtered logs; the saved path, empty on failure.
  QString exportCsv();
  QString exportXlsx();
  void retryNutrition();

 Q_SIGNALS:
  void navigate(const QString& path);
  // After each load of the client's logs has been shown.
  void logsLoaded();
  void nutritionChanged();
  // A routine action finished (assign or toggle), successfully or not.
  void routineActionFinished();
  void exported(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void loadStores();
  void reloadDeferredStores();
  void storesChanged();
  void loadLogs();
  void logsArrived(bool ok);
  void loadNutrition();
  void updatePlanned();
  void assignPicked();
  void toggleRoutine(const QString& routineId, bool active);
  void offerSaved(const QString& path);

  void render();
  void renderHeader();
  void renderAdherence();
  void renderRoutines();
  void renderNutrition();
  void renderLogs();
  void setupLogsTable();
  void setupRoutinesTable();
  QString trainerId() const;
  QString tx(const char* key, const QVariantMap& values = {}) const;
  std::vector<const ExerciseLogRecord*> filteredLogs() const;
  QString fileBase() const;

  ClientDetailDeps m_deps;
  QString m_clientId;
  QString m_loadedFor;
  bool m_painted = false;
  bool m_reloadAfterPaint = false;
  std::optional<ClientRelation> m_relation;
  bool m_logsLoadedOnce = false;
  // Shared with the progress card: one copy of a long history, not two.
  std::shared_ptr<const std::vector<ExerciseLogRecord>> m_logs = std::make_shared<std::vector<ExerciseLogRecord>>();
  std::vector<const ExerciseLogRecord*> m_shownLogs;
  bool m_logsChanged = true;  // the rows shown must be worked out again
  std::optional<QDate> m_from;
  std::optional<QDate> m_to;
  int m_planned = 0;
  std::optional<qint64> m_lastSyncSeen;
  std::unique_ptr<CrossNutritionView> m_nutritionView;
  NutritionViewState m_nutrition;
  QString m_nutritionFor;
  QString m_toggling;  // the routine whose activation runs
  bool m_assigning = false;
  QPointer<QWidget> m_savedDialog;  // lives in the window; goes with this screen

  QStackedWidget* m_stack;
  QWidget* m_placeholder;
  kit::EmptyState* m_notFound;
  QScrollArea* m_scroll;
  // Header.
  kit::Button* m_back;
  kit::Button* m_openWindow;
  QLabel* m_avatar;
  QLabel* m_name;
  QLabel* m_email;
  kit::Badge* m_status;
  // Adherence.
  kit::Card* m_adherenceCard;
  QLabel* m_adherenceTitle;
  QLabel* m_adherenceLine;
  DayStrip* m_strip;
  // Routines.
  kit::Card* m_routinesCard;
  QLabel* m_routinesTitle;
  QComboBox* m_picker;
  kit::Button* m_assign;
  kit::Button* m_createRoutine;
  kit::EmptyState* m_noRoutines;
  kit::DataTable* m_routinesTable;
  // Nutrition.
  kit::Card* m_nutritionCard;
  QLabel* m_nutritionTitle;
  kit::Badge* m_readOnly;
  QWidget* m_nutritionBody;
  QVBoxLayout* m_nutritionLayout;
  // Logs.
  kit::Card* m_logsCard;
  QLabel* m_logsTitle;
  QDateEdit* m_fromEdit;
  QDateEdit* m_toEdit;
  kit::Button* m_exportCsv;
  kit::Button* m_exportXlsx;
  kit::EmptyState* m_noLogs;
  kit::DataTable* m_logsTable;
  // Progress.
  ProgressCard* m_progressCard;
};

}  // namespace novaro::clients

#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "kit/LeaveGuard.h"
#include "kit/LocationKeeper.h"
#include "routines/BuilderModel.h"
#include "routines/RoutineState.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Badge;
class Button;
class ConfirmDialog;
class Input;
class Switch;
}  // namespace novaro::kit
namespace novaro::sync {
class SyncService;
}

namespace novaro::routines {

class DayDialog;
class DaysListView;
class ExerciseCard;
class RoutineStore;
class TrainerDirectory;

struct BuilderDeps {
  RoutineStore& routines;
  sync::SyncService& sync;
  Connectivity& connectivity;
  TrainerDirectory& trainer;
  const i18n::Translator& translator;
  const Clock& clock;
  std::optional<QString> routineId;  // none: a new routine
  std::optional<QString> clientId;   // a new routine preselected for this client
  // Opens the saved routine in a window of its own; empty hides the button.
  std::function<void(const QString& routineId)> openInNewWindow;
  // Registers the save key on the window; returns what unregisters it.
  std::function<std::function<void()>(QWidget* window, std::function<void()> save)> registerSaveShortcut;
  QString downloadFolder;  // empty: the user's downloads folder
  // The print or print-preview dialog for a page; empty: the platform's dialogs.
  std::function<void(QWidget* parent, const QString& html, bool preview)> print;
};

// "/routines/new" and "/routines/:routineId": edits a working copy of one routine
// and saves it in one piece. Nothing reaches the store before Save except deleting
// the whole routine.
// A new routine's first save replaces "/routines/new" by the routine's address and the
// screen stays, so editing (and undoing) goes on as for a routine saved before.
class BuilderScreen final : public QWidget, public kit::LeaveGuard, public kit::LocationKeeper {
  Q_OBJECT

 public:
  explicit BuilderScreen(BuilderDeps deps, QWidget* parent = nullptr);
  ~BuilderScreen() override;

  BuilderModel& model() { return m_model; }
  bool isSaving() const { return m_saving; }
  // What Save and the save key do.
  void save();
  QList<ExerciseCard*> cards() const { return m_cards; }
  QString lastExportPath() const { return m_lastExportPath; }

  bool hasUnsavedWork() const override;
  void askToLeave(std::function<void(bool leave)> decide) override;
  bool keepsLocation(const QString& path) const override;

 Q_SIGNALS:
  void navigate(const QString& path, bool replace);
  // A save finished, well or not (tests and benchmarks wait for it).
  void saveFinished(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> runSave();
  QCoro::Task<void> runDelete();
  QCoro::Task<void> runLoad(QString routineId);
  void onStoreChanged();
  void onDirectoryChanged();
  void retranslate();
  void refreshHeader();
  void refreshSettings();
  void refillClients();
  void rebuildDayPanel();
  void refreshLegend();
  void openAddDay();
  void openEditDay();
  void confirmDeleteDay(int index);
  void confirmRemoveExercise(const QString& exerciseId);
  void moveCard(const QString& exerciseId, int to);
  void announce(const QString& text);
  // Where the keyboard is inside an exercise card, so undo and redo can bring it back
  // after the cards were made again.
  struct FocusSpot {
    QString exerciseId;
    QString field;  // objectName of a card field; empty for a sets table cell
    int row = -1;
    int column = -1;
  };
  FocusSpot focusSpot() const;
  void restoreFocus(const FocusSpot& spot);
  void exportCsv();
  void exportXlsx();
  void print(bool preview);
  void goBack();
  kit::ConfirmDialog* confirmDialog(const QString& title, const QString& description, const QString& confirmText);
  QString tr(const QString& key, const QVariantMap& values = {}) const;

  BuilderDeps m_deps;
  BuilderModel m_model;
  std::optional<QString> m_routineId;
  std::optional<RoutineDetail> m_applied;
  bool m_loaded = false;
  bool m_saving = false;
  bool m_leaving = false;
  bool m_restyleQueued = false;
  std::function<void()> m_unregisterSave;
  QString m_lastExportPath;

  kit::Button* m_back;
  QLabel* m_title;
  kit::Badge* m_dirtyBadge;
  kit::Button* m_openWindow;
  kit::Button* m_exportCsv;
  kit::Button* m_exportXlsx;
  kit::Button* m_print;
  kit::Button* m_preview;
  kit::Button* m_delete;
  QWidget* m_actionsRow;
  QLabel* m_offline;
  kit::Button* m_save;
  kit::Input* m_name;
  QLabel* m_clientLabel;
  QComboBox* m_client;
  QLabel* m_progressionLabel;
  QComboBox* m_progression;
  QLabel* m_activeLabel;
  kit::Switch* m_active;
  QWidget* m_placeholder;
  QWidget* m_panels;
  QLabel* m_daysHeading;
  kit::Button* m_addDay;
  DaysListView* m_days;
  QScrollArea* m_dayScroll;
  QWidget* m_dayContent;
  QLabel* m_dayLabel;
  kit::Button* m_editDay;
  QWidget* m_legend;
  QWidget* m_cardsBox;
  QVBoxLayout* m_cardsLayout;
  kit::Button* m_addExercise;
  QWidget* m_noDays;
  kit::Button* m_addFirstDay;
  QLabel* m_announcer;
  QList<ExerciseCard*> m_cards;
  QPointer<DayDialog> m_dayDialog;
  QPointer<kit::ConfirmDialog> m_confirm;
};

}  // namespace novaro::routines

#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "routines/BulkAssignDialog.h"
#include "routines/RoutineState.h"

class QButtonGroup;
class QLabel;
class QMenu;
class QStackedWidget;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class ConfirmDialog;
class DataTable;
class EmptyState;
}  // namespace novaro::kit

namespace novaro::routines {

class RoutineStore;
class RoutineActionsDelegate;

// The status tabs of the routines screen.
enum class RoutineTab { All, Active, Backlog, Inactive };

// Whether a routine shows under a tab: Active by its flag, Templates without a client,
// Inactive with a client and the flag off.
bool routineInTab(const RoutineSummary& routine, RoutineTab tab);

struct RoutinesDeps {
  RoutineStore& routines;
  TrainerDirectory& trainer;
  const i18n::Translator& translator;
};

// "/routines": every routine of the trainer with status tabs, a sortable table and the
// actions on one routine (open, assign a template, copy to clients, duplicate, delete).
// From the keyboard a focused row opens on Enter, Delete deletes it, and the menu key,
// Shift+F10 or Enter on its actions cell opens a menu of its actions.
class RoutinesScreen final : public QWidget {
  Q_OBJECT

 public:
  enum class Action { Assign, Copy, Duplicate, Delete };

  explicit RoutinesScreen(RoutinesDeps deps, QWidget* parent = nullptr);
  ~RoutinesScreen() override;

  RoutineTab tab() const { return m_tab; }
  void setTab(RoutineTab tab);
  kit::DataTable* table() const { return m_table; }
  BulkAssignDialog* bulkDialog() const { return m_bulk; }
  // What a row's action button does.
  void runAction(const QString& routineId, Action action);
  // The actions a row offers, in order.
  static QList<Action> actionsFor(const RoutineSummary& routine);
  // Where the position-th of a row's `count` action buttons sits in its cell: they end at the
  // cell's right edge, so the actions every row shares line up whatever comes before them.
  static QRect actionButtonRect(const QRect& cell, int position, int count);
  // Rows painted so far (the benchmark's first paint).
  bool hasPaintedTable() const;
  // The open row menu, if any.
  QMenu* rowMenu() const;

 Q_SIGNALS:
  void navigate(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> runBulk(QString routineId, BulkAssignDialog::Mode mode, QStringList clientIds);
  QCoro::Task<void> runDuplicate(QString routineId);
  QCoro::Task<void> runDelete(QString routineId);
  QCoro::Task<void> reload();
  void render();
  void retranslate();
  QString clientCell(const RoutineSummary& routine) const;
  const RoutineSummary* routineAt(int row) const;
  void openRowMenu(int row, const QPoint& globalPos);
  QString tr(const QString& key, const QVariantMap& values = {}) const;

  RoutinesDeps m_deps;
  RoutineTab m_tab = RoutineTab::All;
  QString m_loadedFor;
  QList<RoutineSummary> m_shown;
  QStringList m_displayed;  // routine ids in display order
  QHash<QString, int> m_indexById;  // into m_shown
  std::optional<QString> m_bulkRoutine;

  QLabel* m_title;
  QLabel* m_count;
  kit::Button* m_newRoutine;
  QWidget* m_tabBar;
  QButtonGroup* m_tabs;
  QStackedWidget* m_body;
  kit::DataTable* m_table;
  RoutineActionsDelegate* m_actions;
  kit::EmptyState* m_error;
  kit::EmptyState* m_noMatch;
  kit::EmptyState* m_empty;
  BulkAssignDialog* m_bulk;
  QPointer<kit::ConfirmDialog> m_confirm;
  QPointer<QMenu> m_rowMenu;
};

}  // namespace novaro::routines

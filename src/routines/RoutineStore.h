#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPair>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

#include "routines/RoutineState.h"

namespace novaro {
class Clock;
}
namespace novaro::backend {
class SupabaseClient;
}
namespace novaro::db {
class Database;
class LocalDatabase;
}  // namespace novaro::db
namespace novaro::sync {
class SyncService;
}

namespace novaro::routines {

struct SupersededRows;

// The one way screens read and change routines. Writes go to the local mirror first,
// are flagged for the sync engine and pushed in the background; the structure save is
// the exception: the backend first, then the mirror rewritten as already synchronised.
//
// Operations that fail store the user text in `error` (except the bulk assignment and
// the structure save) and rethrow to the caller.
class RoutineStore final : public QObject {
  Q_OBJECT

 public:
  RoutineStore(db::LocalDatabase& database, sync::SyncService& sync, backend::SupabaseClient& client,
               const Clock& clock, QObject* parent = nullptr);
  ~RoutineStore() override;

  const RoutineState& state() const { return m_state; }
  // Back to initialRoutineState() (sign-out).
  void reset();

  QCoro::Task<void> loadRoutines(QString trainerId);
  QCoro::Task<void> loadBacklogRoutines(QString trainerId);
  QCoro::Task<void> loadRoutineDetail(QString routineId);

  QCoro::Task<QString> createRoutine(QString trainerId, std::optional<QString> clientId, QString name,
                                     std::optional<QString> progressionType = std::nullopt);
  QCoro::Task<void> updateRoutine(QString routineId, RoutinePatch patch);
  QCoro::Task<void> deleteRoutine(QString routineId);
  QCoro::Task<void> activateRoutine(QString routineId, QString clientId, bool deactivateOthers = true);
  QCoro::Task<void> assignRoutineToClient(QString routineId, QString clientId);
  // Clients one after another, duplicates once; one result per distinct client.
  QCoro::Task<QList<AssignResult>> assignRoutineToClients(QString routineId, QStringList clientIds,
                                                          AssignOptions options);
  QCoro::Task<QString> duplicateRoutine(QString routineId, QString trainerId,
                                        std::optional<QString> clientId = std::nullopt);
  // Fails with "OFFLINE" offline and "ROUTINE_NOT_SYNCED" when the backend lacks the routine.
  QCoro::Task<void> saveRoutineStructure(QString routineId, RoutinePatch patch, QList<RoutineDay> days);

  QCoro::Task<QString> addDay(QString routineId, QString dayName, int order,
                              std::optional<int> weekday = std::nullopt);
  QCoro::Task<void> updateDay(QString dayId, DayPatch patch);
  QCoro::Task<void> deleteDay(QString dayId);
  QCoro::Task<void> reorderDays(QString routineId, QStringList dayIds);
  QCoro::Task<QString> addExercise(NewExercise exercise);
  QCoro::Task<void> updateExercise(QString exerciseId, ExercisePatch patch);
  QCoro::Task<void> deleteExercise(QString exerciseId);
  QCoro::Task<void> reorderExercises(QString dayId, QStringList exerciseIds);

 Q_SIGNALS:
  void changed();

 private:
  db::Database& db();
  QDateTime now() const;  // whole seconds
  QList<RoutineSummary> readRoutines(const QString& trainerId, bool templatesOnly);
  QCoro::Task<void> loadList(QString trainerId, bool templatesOnly);
  RoutineDetail readDetail(const QString& routineId);
  RoutineDay* openDay(const QString& dayId);
  void beginOperation();
  void endOperation();
  // Stores the user text, ends the operation and hands the failure back for rethrowing.
  void failOperation(const std::exception_ptr& failure);
  // A local edit: begins the operation, runs `write` in one transaction (rows and their
  // pending flags together, all or nothing), then pushes in the background. A failure
  // stores the user text and is rethrown; the caller updates the state and ends the operation.
  void writeLocally(const std::function<void(db::Database&)>& write);
  void markPending(const QString& table, const QString& id);
  // syncAfterWrite without waiting; its failure is only logged.
  void pushInBackground();
  QString duplicateLocally(db::Database& database, const QString& routineId, const QString& trainerId,
                           const std::optional<QString>& clientId);
  void rewriteStructure(const QString& routineId, const RoutinePatch& patch, const QList<RoutineDay>& days,
                        const QList<QPair<QString, bool>>& backendActivity, const SupersededRows& superseded);

  db::LocalDatabase& m_database;
  sync::SyncService& m_sync;
  backend::SupabaseClient& m_client;
  const Clock& m_clock;
  RoutineState m_state;
};

}  // namespace novaro::routines

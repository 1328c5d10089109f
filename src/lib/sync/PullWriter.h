#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/db/Statement.h"
#include "lib/sync/RowPage.h"

namespace novaro::db {
class Database;
}

namespace novaro::sync {

// Writes pulled server rows into the local mirror. A failed row (it throws) leaves the
// rows around it in place: a write of several statements runs in its own savepoint, one of
// a single statement is atomic by itself. The caller holds one transaction per table or
// page; a writer lives for one page (it holds its statements).
//
// A pulled row is inserted clean (`pending_sync` 0, `synced_at` now). On conflict
// it updates only its table's listed columns, and only while the local row is not
// pending: a local change that has not reached the server yet is never overwritten;
// it is pushed later and refreshed by the pull after that.
class PullWriter final {
 public:
  // While one lives, the connection leaves out the tables' CHECK constraints and the
  // writer checks the workout logs' one itself (SQLite evaluates a CHECK over a list of
  // three values through a temporary table built for every row). Only around a run of
  // writeExerciseLog calls that does not wait for anything: other writes on the connection
  // must never run without their checks.
  class OwnLogChecks final {
   public:
    explicit OwnLogChecks(db::Database& database);
    ~OwnLogChecks();
    OwnLogChecks(const OwnLogChecks&) = delete;
    OwnLogChecks& operator=(const OwnLogChecks&) = delete;

   private:
    db::Database& m_db;
  };

  PullWriter(db::Database& database, qint64 nowMs);

  void writeProfile(const QJsonObject& row);
  // Conflict on (professional_id, client_id, service_type); the local row takes the
  // server's id even while pending, so its next push addresses the server's row.
  void writeRelation(const QJsonObject& row);
  // Writes one server routine with its nested days, exercises and sets. Rows deleted
  // here and not yet pushed are skipped with everything under them. Throws at the
  // first failed write (what was written before it stays).
  void mergeRoutineTree(const QJsonObject& routine);
  // The same for row `routine` of a pulled page of trees, bound straight from it.
  void mergeRoutineTree(const RowPage& page, RowPage::Node routine);
  void writeExerciseLog(const QJsonObject& row);
  // The same for row `row` of a pulled page, bound straight from it.
  void writeExerciseLog(const RowPage& page, qsizetype row);

  // Rows the server no longer holds leave the mirror with their children; a row with a
  // local change not pushed yet stays, parked as refused (it can never be pushed), and a
  // row created here and not pushed yet is left alone. Each takes the complete list of the
  // server's ids in scope. Dead-letter records of removed rows go at the end of the cycle.
  qint64 removeAbsentRelations(const QString& professionalId, const QSet<QString>& serverIds);
  qint64 removeAbsentRoutines(const QString& trainerId, const QSet<QString>& serverIds);
  // Client profiles (any but `ownId`) the server did not return, unless pending here.
  qint64 removeAbsentProfiles(const QString& ownId, const QSet<QString>& serverIds);
  // Workout logs and set logs of people this trainer no longer has any relation with.
  qint64 removeLogsOfFormerClients(const QString& ownId);
  // The workout-log sweep of a chunk of clients, over the ids collected with beginSweep and
  // addSweepIds from every page: deletes the clients' clean local logs (with their set logs)
  // the server did not list.
  qint64 finishLogSweep(const QStringList& clientIds);
  void writeSetLog(const QJsonObject& row);
  // Row `row` of a pulled page; gives the row's server creation time in ms, when it has one.
  std::optional<qint64> writeSetLog(const RowPage& page, qsizetype row);

  // Replaces an exercise's local sets with the server's, unless a local set of it is
  // pending or deleted (local work wins until it is pushed).
  void reconcileSets(const QString& exerciseId, const QJsonArray& serverSets);
  void reconcileSets(const QString& exerciseId, const RowPage& page, RowPage::Nodes serverSets);

  // Whether `table` (one of the program's own) holds no row at all.
  bool isEmpty(const QString& table);

  // Set-log helpers of the incremental pull.
  // Client ids (of `clientIds`) that have at least one local set-log row.
  QSet<QString> clientsWithSetLogs(const QStringList& clientIds);
  // The newest local server creation time, in ms.
  std::optional<qint64> newestLocalSetLogCreatedMs();
  qint64 deleteSetLogsOfClients(const QStringList& clientIds);
  // The window sweep: collect the server's ids (kept in a temporary table, so memory does
  // not grow with the window), then delete the clients' local rows in the window that
  // the server no longer has.
  void beginSweep();
  void addSweepIds(const QJsonArray& rows);
  void addSweepIds(const RowPage& rows);
  qint64 finishSweep(const QStringList& clientIds, qint64 windowStartSeconds);

  db::Database& database() { return m_db; }

 private:
  enum class TreeLevel { Routine, Day, Exercise };
  // The statement in `slot`, prepared from `sql` on first use.
  db::Statement& held(std::optional<db::Statement>& slot, const QString& sql);
  bool locallyDeleted(TreeLevel level, const QString& id);
  // `table` is routines, routine_days or exercises; `scope` selects candidate rows by
  // parameter ?1, `serverIds` (JSON) is ?2.
  qint64 removeAbsent(const QString& table, const QString& scope, const QString& parentId,
                      const QSet<QString>& serverIds);
  qint64 removeTree(const QString& table, const QString& id);
  // `id` is the row's own (already checked); a nested row without its parent's id gets the
  // parent it came in.
  void writeRoutine(const RowPage& page, RowPage::Node node, const QString& id);
  void writeDay(const RowPage& page, RowPage::Node node, const QString& id, const QString& routineId);
  void writeExercise(const RowPage& page, RowPage::Node node, const QString& id, const QString& dayId);
  void writeSet(const RowPage& page, RowPage::Node node, const QString& exerciseId);

  db::Database& m_db;
  qint64 m_now;
  // Held for this writer's life (one page), handed back to the cache with it.
  std::optional<db::Statement> m_logUpsert;
  std::optional<db::Statement> m_setLogUpsert;
  std::optional<db::Statement> m_routineUpsert;
  std::optional<db::Statement> m_dayUpsert;
  std::optional<db::Statement> m_exerciseUpsert;
  std::optional<db::Statement> m_setUpsert;
  std::optional<db::Statement> m_localSets;
  std::optional<db::Statement> m_deletedLookups[3];
};

}  // namespace novaro::sync

#include "clients/ExerciseLogStore.h"

#include <QHash>

#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Statement.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

std::optional<int> optionalInt(const db::Statement& statement, int column) {
  const auto value = statement.optionalInt64(column);
  return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

}  // namespace

ExerciseLogStore::ExerciseLogStore(db::LocalDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {}

QCoro::Task<void> ExerciseLogStore::loadExerciseLogs(QString clientId, std::optional<QString> routineId) {
  m_state.isLoadingLogs = true;
  m_state.error.reset();
  Q_EMIT changed();
  try {
    m_state.exerciseLogs = readLogs(clientId, routineId);
    m_state.isLoadingLogs = false;
    Q_EMIT changed();
  } catch (const std::exception& error) {
    m_state.error = toUserMessage(error);
    m_state.isLoadingLogs = false;
    Q_EMIT changed();
    throw;
  }
  co_return;
}

void ExerciseLogStore::reset() {
  m_state = ExerciseLogState{};
  Q_EMIT changed();
}

std::vector<ExerciseLogRecord> ExerciseLogStore::readLogs(const QString& clientId,
                                                          const std::optional<QString>& routineId) {
  db::Database& db = m_database.getDb();
  // Limited to a routine, logs of its exercises count even when a day or an exercise was
  // deleted since; a routine without days or exercises has no logs.
  const QString routineFilter = routineId
      ? QStringLiteral(
            " AND l.exercise_id IN (SELECT e2.id FROM exercises e2 JOIN routine_days d ON d.id = e2.routine_day_id"
            " WHERE d.routine_id = ?2)")
      : QString();
  auto statement = db.prepare(
      QStringLiteral("SELECT l.id, l.exercise_id, l.exercise_name_snapshot, l.client_id, l.actual_sets,"
                     " l.actual_reps, l.actual_weight, l.difficulty_level, l.notes, l.completed_at,"
                     " e.id, e.name, e.sets, e.reps, e.weight, l.rowid"
                     " FROM exercise_logs l LEFT JOIN exercises e ON e.id = l.exercise_id"
                     " WHERE l.client_id = ?1") +
      routineFilter + QStringLiteral(" ORDER BY l.completed_at DESC, l.id"));
  statement.bindText(1, clientId);
  if (routineId) statement.bindText(2, *routineId);

  std::vector<ExerciseLogRecord> records;
  // Set logs find their log by its row number: no text key per set.
  QHash<qint64, std::size_t> indexByRow;
  while (statement.step()) {
    ExerciseLogRecord record;
    record.id = statement.text(0);
    record.exerciseId = statement.optionalText(1);
    record.exerciseNameSnapshot = statement.optionalText(2);
    record.clientId = statement.text(3);
    record.setsCompleted = optionalInt(statement, 4).value_or(0);
    record.repsCompleted = statement.optionalText(5).value_or(QString());
    record.weightUsed = statement.optionalText(6);
    record.difficultyLevel = statement.text(7);
    record.notes = statement.optionalText(8);
    record.completedAt = QDateTime::fromSecsSinceEpoch(statement.int64(9), Qt::UTC);
    record.loggedAt = record.completedAt.toString(Qt::ISODateWithMs);
    record.createdAt = record.loggedAt;

    record.programmedIsCurrent = !statement.isNull(10);
    const QString currentName = record.programmedIsCurrent ? statement.text(11) : QString();
    if (record.programmedIsCurrent) {
      record.setsProgrammed = optionalInt(statement, 12);
      record.repsProgrammed = statement.optionalText(13);
      record.weightProgrammed = statement.optionalText(14);
    }
    if (record.exerciseNameSnapshot && !record.exerciseNameSnapshot->isEmpty()) {
      record.exerciseName = *record.exerciseNameSnapshot;
    } else if (!currentName.isEmpty()) {
      record.exerciseName = currentName;
    } else {
      record.exerciseName = QStringLiteral("Unknown");
    }
    record.isDeletedExercise = !record.exerciseId.has_value();

    indexByRow.insert(statement.int64(15), records.size());
    records.push_back(std::move(record));
  }
  if (records.empty()) return records;

  // The same logs joined to their sets, rather than a list of thousands of ids.
  auto sets = db.prepare(
      QStringLiteral("SELECT l.rowid, s.set_number, s.actual_reps, s.actual_weight"
                     " FROM exercise_logs l JOIN exercise_set_logs s ON s.exercise_log_id = l.id"
                     " WHERE l.client_id = ?1") +
      routineFilter + QStringLiteral(" ORDER BY s.set_number, s.id"));
  sets.bindText(1, clientId);
  if (routineId) sets.bindText(2, *routineId);
  while (sets.step()) {
    const auto it = indexByRow.constFind(sets.int64(0));
    if (it == indexByRow.constEnd()) continue;
    records[*it].setLogs.push_back(
        SetLogEntry{static_cast<int>(sets.int64(1)), static_cast<int>(sets.int64(2)), sets.optionalText(3)});
  }
  return records;
}

}  // namespace novaro::clients

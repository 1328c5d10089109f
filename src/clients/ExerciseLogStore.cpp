#include "clients/ExerciseLogStore.h"

#include <QHash>
#include <algorithm>

#include <sqlite3.h>

#include "clients/invite_errors.h"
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

// Reads one text column of consecutive rows, sharing one string while the stored bytes
// repeat: a long history spells its reps, weights and ratings the same way row after row.
class RepeatedText {
 public:
  std::optional<QString> read(const db::Statement& statement, int column) {
    sqlite3_stmt* handle = statement.handle();
    if (sqlite3_column_type(handle, column) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle, column));
    const int size = sqlite3_column_bytes(handle, column);
    const QByteArrayView raw(bytes, size);
    if (!m_known || raw != QByteArrayView(m_raw)) {
      m_raw = raw.toByteArray();
      m_text = QString::fromUtf8(m_raw);
      m_known = true;
    }
    return m_text;
  }

 private:
  bool m_known = false;
  QByteArray m_raw;
  QString m_text;
};

}  // namespace

ExerciseLogList::ExerciseLogList() {
  static const auto empty = std::make_shared<const Records>();
  m_records = empty;
}

ExerciseLogList::ExerciseLogList(Records records)
    : m_records(std::make_shared<const Records>(std::move(records))) {}

ExerciseLogStore::ExerciseLogStore(db::LocalDatabase& database, QObject* parent)
    : QObject(parent), m_database(database) {}

QCoro::Task<void> ExerciseLogStore::loadExerciseLogs(QString clientId, std::optional<QString> routineId) {
  m_state.isLoadingLogs = true;
  m_state.error.reset();
  Q_EMIT changed();
  try {
    m_state.exerciseLogs = ExerciseLogList(readLogs(clientId, routineId));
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
      QStringLiteral("SELECT l.id, l.exercise_id, l.exercise_name_snapshot, l.actual_sets,"
                     " l.actual_reps, l.actual_weight, l.difficulty_level, l.notes, l.completed_at,"
                     " e.id, e.name, e.sets, e.reps, e.weight, l.rowid"
                     " FROM exercise_logs l LEFT JOIN exercises e ON e.id = l.exercise_id"
                     " WHERE l.client_id = ?1") +
      routineFilter + QStringLiteral(" ORDER BY l.completed_at DESC, l.id"));
  statement.bindText(1, clientId);
  if (routineId) statement.bindText(2, *routineId);

  // Counted first (from the index alone) so that the records are never moved while read.
  auto count = db.prepare(QStringLiteral("SELECT count(*) FROM exercise_logs l WHERE l.client_id = ?1") +
                          routineFilter);
  count.bindText(1, clientId);
  if (routineId) count.bindText(2, *routineId);
  const qint64 expected = count.step() ? count.int64(0) : 0;

  std::vector<ExerciseLogRecord> records;
  records.reserve(static_cast<std::size_t>(expected));
  // Set logs find their log by its row number: no text key per set.
  QHash<qint64, std::size_t> indexByRow;
  indexByRow.reserve(static_cast<qsizetype>(expected));
  RepeatedText snapshots, reps, weights, levels, names, programmedReps, programmedWeights;
  while (statement.step()) {
    ExerciseLogRecord record;
    record.id = statement.text(0);
    record.exerciseId = statement.optionalText(1);
    record.exerciseNameSnapshot = snapshots.read(statement, 2);
    record.clientId = clientId;
    record.setsCompleted = optionalInt(statement, 3).value_or(0);
    record.repsCompleted = reps.read(statement, 4).value_or(QString());
    record.weightUsed = weights.read(statement, 5);
    record.difficultyLevel = levels.read(statement, 6).value_or(QString());
    record.notes = statement.optionalText(7);
    const qint64 completedAt = statement.int64(8);
    record.completedAt = QDateTime::fromSecsSinceEpoch(completedAt, Qt::UTC);
    record.loggedAt = isoFromMs(completedAt * 1000);
    record.createdAt = record.loggedAt;

    record.programmedIsCurrent = !statement.isNull(9);
    const QString currentName = record.programmedIsCurrent ? names.read(statement, 10).value_or(QString()) : QString();
    if (record.programmedIsCurrent) {
      record.setsProgrammed = optionalInt(statement, 11);
      record.repsProgrammed = programmedReps.read(statement, 12);
      record.weightProgrammed = programmedWeights.read(statement, 13);
    }
    if (record.exerciseNameSnapshot && !record.exerciseNameSnapshot->isEmpty()) {
      record.exerciseName = *record.exerciseNameSnapshot;
    } else if (!currentName.isEmpty()) {
      record.exerciseName = currentName;
    } else {
      record.exerciseName = QStringLiteral("Unknown");
    }
    record.isDeletedExercise = !record.exerciseId.has_value();

    indexByRow.insert(statement.int64(14), records.size());
    records.push_back(std::move(record));
  }
  if (records.empty()) return records;

  // The same logs joined to their sets, rather than a list of thousands of ids. Unsorted:
  // each log's few sets are put in order below, which costs far less than sorting them all
  // in SQL. A log's sets arrive together, so each list is allocated once.
  auto sets = db.prepare(
      QStringLiteral("SELECT l.rowid, s.set_number, s.actual_reps, s.actual_weight"
                     " FROM exercise_logs l JOIN exercise_set_logs s ON s.exercise_log_id = l.id"
                     " WHERE l.client_id = ?1") +
      routineFilter);
  sets.bindText(1, clientId);
  if (routineId) sets.bindText(2, *routineId);
  std::vector<SetLogEntry> pending;
  std::size_t pendingFor = 0;
  const auto flush = [&records, &pending, &pendingFor] {
    if (pending.empty()) return;
    std::vector<SetLogEntry>& target = records[pendingFor].setLogs;
    target.insert(target.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    pending.clear();
  };
  RepeatedText setWeights;
  while (sets.step()) {
    const auto it = indexByRow.constFind(sets.int64(0));
    if (it == indexByRow.constEnd()) continue;
    if (*it != pendingFor) {
      flush();
      pendingFor = *it;
    }
    pending.push_back(
        SetLogEntry{static_cast<int>(sets.int64(1)), static_cast<int>(sets.int64(2)), setWeights.read(sets, 3)});
  }
  flush();
  // By set number; sets that share a number keep the order the mirror holds them in.
  const auto bySetNumber = [](const SetLogEntry& a, const SetLogEntry& b) { return a.setNumber < b.setNumber; };
  for (ExerciseLogRecord& record : records) {
    if (!std::is_sorted(record.setLogs.begin(), record.setLogs.end(), bySetNumber))
      std::stable_sort(record.setLogs.begin(), record.setLogs.end(), bySetNumber);
  }
  return records;
}

}  // namespace novaro::clients

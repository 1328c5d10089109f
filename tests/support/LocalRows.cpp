/*
 * Seeds test rows into the local mirror. Each insert overload maps one row struct onto its table's
 * columns through the Insert builder, which gathers names and values in call order and runs one
 * parameterised INSERT through db::Database::execute. An unset optional passed through nullable is
 * written as an explicit NULL. One passed through setIf leaves the column out, so the table
 * default applies and the column need not exist. insertClient chains two inserts: the profile
 * first, then the relation that points at it.
 */
#include "support/LocalRows.h"

#include <QStringList>
#include <QVariantList>

#include "lib/db/Database.h"

namespace novaro::test {

namespace {

// Turns an empty optional into a null QVariant, so the column is bound to SQL NULL rather than
// skipped; std::optional<qint64>{5} binds 5.
template <typename T>
QVariant nullable(const std::optional<T>& value) {
  return value ? QVariant::fromValue(*value) : QVariant();
}

// Collects column names and values, then writes one INSERT with placeholders.
class Insert {
 public:
  explicit Insert(QString table) : m_table(std::move(table)) {}

  // Appends the name and value at matching positions, so the nth column always pairs with the nth
  // bound value; returns the builder for chaining.
  Insert& set(const char* column, const QVariant& value) {
    m_columns.append(QString::fromLatin1(column));
    m_values.append(value);
    return *this;
  }
  // Adds the column only when the optional holds a value; an empty one leaves it out of the
  // INSERT, so the schema default fills it and the statement still runs on a table without that
  // column.
  template <typename T>
  Insert& setIf(const char* column, const std::optional<T>& value) {
    if (value) set(column, QVariant::fromValue(*value));
    return *this;
  }

  // For a DayRow without weekday this writes INSERT INTO routine_days ("id", "routine_id",
  // "day_name", "order", "pending_sync", "deleted_at") VALUES (?, ?, ?, ?, ?, ?); setting weekday
  // adds a seventh column and placeholder.
  void into(db::Database& db) const {
    QStringList quoted;
    // Every name is double-quoted because some columns, such as "order", are SQL keywords that
    // would not parse bare.
    for (const QString& column : m_columns) quoted.append(u'"' + column + u'"');
    // One "?" per column joined by commas: three columns give "?, ?, ?".
    const QString marks = QStringList(m_columns.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    db.execute(QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + quoted.join(QStringLiteral(", ")) +
                   QStringLiteral(") VALUES (") + marks + u')',
               m_values);
  }

 private:
  QString m_table;
  QStringList m_columns;
  QVariantList m_values;
};

}  // namespace

void insert(db::Database& db, const ProfileRow& row) {
  Insert(QStringLiteral("profiles"))
      .set("id", row.id)
      .set("email", row.email.isEmpty() ? row.id + QStringLiteral("@example.org") : row.email)
      .set("full_name", nullable(row.fullName))
      .set("role", row.role)
      .set("language", row.language)
      .set("created_at", row.createdAt)
      .set("synced_at", nullable(row.syncedAt))
      .set("pending_sync", row.pendingSync)
      .into(db);
}

void insert(db::Database& db, const RelationRow& row) {
  // An empty id becomes "rel-" plus the client id, e.g. "rel-ana".
  Insert(QStringLiteral("professional_clients"))
      .set("id", row.id.isEmpty() ? QStringLiteral("rel-") + row.clientId : row.id)
      .set("professional_id", row.professionalId)
      .set("client_id", row.clientId)
      .set("gym_id", nullable(row.gymId))
      .set("status", row.status)
      .set("service_type", row.serviceType)
      .set("share_cross_data", row.shareCrossData ? 1 : 0)
      .set("invited_at", row.invitedAt)
      .set("accepted_at", nullable(row.acceptedAt))
      .set("pending_sync", row.pendingSync)
      .into(db);
}

// Booleans are stored as 1 or 0, and a missing updatedAt falls back to createdAt, so a row created
// at 1 with no update time gets updated_at 1.
void insert(db::Database& db, const RoutineRow& row) {
  Insert(QStringLiteral("routines"))
      .set("id", row.id)
      .set("trainer_id", row.trainerId)
      .set("client_id", nullable(row.clientId))
      .set("name", row.name)
      .set("is_active", row.isActive ? 1 : 0)
      .set("progression_type", nullable(row.progressionType))
      .set("created_at", row.createdAt)
      .set("updated_at", row.updatedAt.value_or(row.createdAt))
      .set("synced_at", nullable(row.syncedAt))
      .set("pending_sync", row.pendingSync)
      .set("deleted_at", nullable(row.deletedAt))
      .into(db);
}

// weekday goes through setIf, so when unset it is omitted rather than written as NULL.
void insert(db::Database& db, const DayRow& row) {
  Insert(QStringLiteral("routine_days"))
      .set("id", row.id)
      .set("routine_id", row.routineId)
      .set("day_name", row.dayName)
      .setIf("weekday", row.weekday)
      .set("order", row.order)
      .set("pending_sync", row.pendingSync)
      .set("deleted_at", nullable(row.deletedAt))
      .into(db);
}

void insert(db::Database& db, const ExerciseRow& row) {
  Insert(QStringLiteral("exercises"))
      .set("id", row.id)
      .set("routine_day_id", row.routineDayId)
      .set("name", row.name)
      .set("youtube_url", nullable(row.youtubeUrl))
      .set("sets", row.sets)
      .set("reps", row.reps)
      .set("weight", nullable(row.weight))
      .set("rest_seconds", nullable(row.restSeconds))
      .set("notes", nullable(row.notes))
      .set("order", row.order)
      .set("target_rpe", nullable(row.targetRpe))
      .set("synced_at", nullable(row.syncedAt))
      .set("pending_sync", row.pendingSync)
      .set("deleted_at", nullable(row.deletedAt))
      .into(db);
}

void insert(db::Database& db, const SetRow& row) {
  Insert(QStringLiteral("exercise_sets"))
      .set("id", row.id)
      .set("exercise_id", row.exerciseId)
      .set("set_number", row.setNumber)
      .set("reps", row.reps)
      .set("target_weight", nullable(row.targetWeight))
      .set("target_rpe", nullable(row.targetRpe))
      .set("rest_seconds", nullable(row.restSeconds))
      .set("set_type", row.setType)
      .set("notes", nullable(row.notes))
      .set("synced_at", nullable(row.syncedAt))
      .set("pending_sync", row.pendingSync)
      .set("deleted_at", nullable(row.deletedAt))
      .into(db);
}

// The name snapshot is written only when set, while exercise_id is always present and NULL when
// empty.
void insert(db::Database& db, const ExerciseLogRow& row) {
  Insert(QStringLiteral("exercise_logs"))
      .set("id", row.id)
      .set("exercise_id", nullable(row.exerciseId))
      .setIf("exercise_name_snapshot", row.exerciseNameSnapshot)
      .set("client_id", row.clientId)
      .set("completed_at", row.completedAt)
      .set("difficulty_level", row.difficultyLevel)
      .set("actual_sets", nullable(row.actualSets))
      .set("actual_reps", nullable(row.actualReps))
      .set("actual_weight", nullable(row.actualWeight))
      .set("notes", nullable(row.notes))
      .set("pending_sync", row.pendingSync)
      .into(db);
}

void insert(db::Database& db, const SetLogRow& row) {
  Insert(QStringLiteral("exercise_set_logs"))
      .set("id", row.id)
      .set("exercise_id", nullable(row.exerciseId))
      .set("client_id", row.clientId)
      .set("exercise_log_id", nullable(row.exerciseLogId))
      .set("set_number", row.setNumber)
      .set("actual_reps", row.actualReps)
      .set("actual_weight", nullable(row.actualWeight))
      .set("actual_rpe", nullable(row.actualRpe))
      .set("notes", nullable(row.notes))
      .set("logged_at", row.loggedAt)
      .setIf("server_created_at", row.serverCreatedAt)
      .set("pending_sync", row.pendingSync)
      .into(db);
}

void insert(db::Database& db, const DeadLetterRow& row) {
  Insert(QStringLiteral("sync_dead_letters"))
      .set("table_name", row.tableName)
      .set("row_id", row.rowId)
      .set("attempts", row.attempts)
      .set("last_error", nullable(row.lastError))
      .set("dead_at", nullable(row.deadAt))
      .into(db);
}

// The profile is inserted before the relation that refers to it; relation is taken by value, so
// overwriting its professional and client ids leaves the caller's struct unchanged.
void insertClient(db::Database& db, const QString& trainerId, const ProfileRow& profile, RelationRow relation) {
  insert(db, profile);
  relation.professionalId = trainerId;
  relation.clientId = profile.id;
  insert(db, relation);
}

}  // namespace novaro::test

/*
 * Implements typed table access for the eight model types. The constructor builds the SELECT, the
 * three INSERT forms and the full-row UPDATE once, from the type's TableDef. Each Codec
 * specialization binds a row's fields as parameters and reads them back as columns in exactly that
 * column order, with Binder and Reader advancing the position. Whole-row writes copy the row, fill
 * missing times through the codec's defaults, then bind. Partial updates go through patchValue,
 * which checks each column against the TableDef and converts date-times and booleans to their
 * stored forms.
 */
#include "lib/db/Table.h"

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/model/Exercise.h"
#include "lib/db/model/ExerciseLog.h"
#include "lib/db/model/ExerciseSet.h"
#include "lib/db/model/ExerciseSetLog.h"
#include "lib/db/model/ProfessionalClient.h"
#include "lib/db/model/Profile.h"
#include "lib/db/model/Routine.h"
#include "lib/db/model/RoutineDay.h"
#include "lib/db/value_mapping.h"
#include "lib/util/Clock.h"

namespace novaro::db {

namespace {

// Binds values in column order, one parameter after the other.
class Binder {
 public:
  // Parameters are 1-based, so binding starts at 1, while Reader starts at column 0.
  explicit Binder(Statement& statement) : m_s(statement) {}
  Binder& text(const QString& v) {
    m_s.bindText(m_i++, v);
    return *this;
  }
  Binder& text(const std::optional<QString>& v) {
    m_s.bindText(m_i++, v);
    return *this;
  }
  Binder& integer(qint64 v) {
    m_s.bindInt64(m_i++, v);
    return *this;
  }
  // An empty optional binds NULL but still advances the position, so later fields keep their
  // places.
  Binder& integer(const std::optional<int>& v) {
    if (v) {
      m_s.bindInt64(m_i++, *v);
    } else {
      m_s.bindNull(m_i++);
    }
    return *this;
  }
  Binder& boolean(bool v) { return integer(qint64{v ? 1 : 0}); }
  // Stored as the integer that toStoredSeconds gives for the date-time.
  Binder& seconds(const QDateTime& v) { return integer(toStoredSeconds(v)); }
  Binder& seconds(const std::optional<QDateTime>& v) {
    // An empty optional binds NULL in the same slot.
    if (v) return integer(toStoredSeconds(*v));
    m_s.bindNull(m_i++);
    return *this;
  }
  // After a full row is bound, this is the column count plus one: the index of the WHERE "id"
  // parameter in the update statement.
  int next() const { return m_i; }

 private:
  Statement& m_s;
  int m_i = 1;
};

// Reads columns in the order they were selected.
class Reader {
 public:
  explicit Reader(const Statement& statement) : m_s(statement) {}
  QString text() { return m_s.text(m_i++); }
  std::optional<QString> optionalText() { return m_s.optionalText(m_i++); }
  // The 64-bit column value is cast down to int.
  int integer() { return static_cast<int>(m_s.int64(m_i++)); }
  std::optional<int> optionalInteger() {
    const auto v = m_s.optionalInt64(m_i++);
    return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
  }
  bool boolean() {
    // NULL, 0 and any value other than 1 (for example 2) all read as false.
    const bool value = !m_s.isNull(m_i) && m_s.int64(m_i) == 1;
    ++m_i;
    return value;
  }
  // A NULL here reads as 0 through sqlite3_column_int64 before conversion.
  QDateTime seconds() { return fromStoredSeconds(m_s.int64(m_i++)); }
  std::optional<QDateTime> optionalSeconds() {
    const auto v = m_s.optionalInt64(m_i++);
    return v ? std::optional<QDateTime>(fromStoredSeconds(*v)) : std::nullopt;
  }
  // Sync stamps use their own conversion, fromStoredSyncStamp, not the plain seconds one.
  std::optional<QDateTime> syncStamp() {
    const auto v = m_s.optionalInt64(m_i++);
    return v ? std::optional<QDateTime>(fromStoredSyncStamp(*v)) : std::nullopt;
  }

 private:
  const Statement& m_s;
  int m_i = 0;
};

// Read the clock only when a time is missing: most inserts carry their own.
void fillTime(QDateTime& field, const Clock& clock) {
  // An invalid date-time, such as a default-constructed one, gets the clock's current time; a
  // valid one is kept as given.
  if (!field.isValid()) field = clock.now();
}

// The primary template is only declared, so a Table of any type without a specialization below
// fails to compile.
template <class Row>
struct Codec;

// Each codec binds and reads in exactly the column order of its TableDef.
template <>
struct Codec<Profile> {
  static const TableDef& table() { return profilesTable(); }
  static const QString& id(const Profile& r) { return r.id; }
  // Only createdAt is filled; updatedAt is kept as text, and syncedAt is stored exactly as given.
  static void defaults(Profile& r, const Clock& clock) { fillTime(r.createdAt, clock); }
  static void bind(Binder& b, const Profile& r) {
    b.text(r.id).text(r.email).text(r.fullName).text(r.role).text(r.avatarUrl).text(r.language)
        .seconds(r.createdAt).text(r.updatedAt).seconds(r.syncedAt).boolean(r.pendingSync);
  }
  static Profile read(Reader& c) {
    Profile r;
    r.id = c.text();
    r.email = c.text();
    r.fullName = c.optionalText();
    r.role = c.text();
    r.avatarUrl = c.optionalText();
    r.language = c.text();
    r.createdAt = c.seconds();
    r.updatedAt = c.optionalText();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    return r;
  }
};

template <>
struct Codec<ProfessionalClient> {
  static const TableDef& table() { return professionalClientsTable(); }
  static const QString& id(const ProfessionalClient& r) { return r.id; }
  // invitedAt is filled; an empty acceptedAt stays empty and binds NULL.
  static void defaults(ProfessionalClient& r, const Clock& clock) { fillTime(r.invitedAt, clock); }
  static void bind(Binder& b, const ProfessionalClient& r) {
    b.text(r.id).text(r.professionalId).text(r.clientId).text(r.gymId).text(r.status).text(r.serviceType)
        .boolean(r.shareCrossData).seconds(r.invitedAt).seconds(r.acceptedAt).seconds(r.syncedAt)
        .boolean(r.pendingSync);
  }
  static ProfessionalClient read(Reader& c) {
    ProfessionalClient r;
    r.id = c.text();
    r.professionalId = c.text();
    r.clientId = c.text();
    r.gymId = c.optionalText();
    r.status = c.text();
    r.serviceType = c.text();
    r.shareCrossData = c.boolean();
    r.invitedAt = c.seconds();
    r.acceptedAt = c.optionalSeconds();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    return r;
  }
};

template <>
struct Codec<Routine> {
  static const TableDef& table() { return routinesTable(); }
  static const QString& id(const Routine& r) { return r.id; }
  // Both times are filled only when invalid, so update() keeps a valid updatedAt the caller passes
  // rather than refreshing it.
  static void defaults(Routine& r, const Clock& clock) {
    fillTime(r.createdAt, clock);
    fillTime(r.updatedAt, clock);
  }
  static void bind(Binder& b, const Routine& r) {
    b.text(r.id).text(r.trainerId).text(r.clientId).text(r.name).boolean(r.isActive).text(r.progressionType)
        .seconds(r.createdAt).seconds(r.updatedAt).seconds(r.syncedAt).boolean(r.pendingSync).seconds(r.deletedAt);
  }
  static Routine read(Reader& c) {
    Routine r;
    r.id = c.text();
    r.trainerId = c.text();
    r.clientId = c.optionalText();
    r.name = c.text();
    r.isActive = c.boolean();
    r.progressionType = c.optionalText();
    r.createdAt = c.seconds();
    r.updatedAt = c.seconds();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    r.deletedAt = c.optionalSeconds();
    return r;
  }
};

template <>
struct Codec<RoutineDay> {
  static const TableDef& table() { return routineDaysTable(); }
  static const QString& id(const RoutineDay& r) { return r.id; }
  // This row has no time that needs a default.
  static void defaults(RoutineDay&, const Clock&) {}
  static void bind(Binder& b, const RoutineDay& r) {
    b.text(r.id).text(r.routineId).text(r.dayName).integer(r.weekday).integer(r.order).seconds(r.syncedAt)
        .boolean(r.pendingSync).seconds(r.deletedAt);
  }
  static RoutineDay read(Reader& c) {
    RoutineDay r;
    r.id = c.text();
    r.routineId = c.text();
    r.dayName = c.text();
    r.weekday = c.optionalInteger();
    r.order = c.integer();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    r.deletedAt = c.optionalSeconds();
    return r;
  }
};

template <>
struct Codec<Exercise> {
  static const TableDef& table() { return exercisesTable(); }
  static const QString& id(const Exercise& r) { return r.id; }
  static void defaults(Exercise&, const Clock&) {}
  static void bind(Binder& b, const Exercise& r) {
    b.text(r.id).text(r.routineDayId).text(r.name).text(r.youtubeUrl).integer(r.sets).text(r.reps).text(r.weight)
        .integer(r.restSeconds).text(r.notes).integer(r.order).integer(r.targetRpe).seconds(r.syncedAt)
        .boolean(r.pendingSync).seconds(r.deletedAt);
  }
  static Exercise read(Reader& c) {
    Exercise r;
    r.id = c.text();
    r.routineDayId = c.text();
    r.name = c.text();
    r.youtubeUrl = c.optionalText();
    r.sets = c.integer();
    r.reps = c.text();
    r.weight = c.optionalText();
    r.restSeconds = c.optionalInteger();
    r.notes = c.optionalText();
    r.order = c.integer();
    r.targetRpe = c.optionalInteger();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    r.deletedAt = c.optionalSeconds();
    return r;
  }
};

template <>
struct Codec<ExerciseSet> {
  static const TableDef& table() { return exerciseSetsTable(); }
  static const QString& id(const ExerciseSet& r) { return r.id; }
  static void defaults(ExerciseSet&, const Clock&) {}
  static void bind(Binder& b, const ExerciseSet& r) {
    b.text(r.id).text(r.exerciseId).integer(r.setNumber).text(r.reps).text(r.weight).integer(r.targetRpe)
        .integer(r.restSeconds).text(r.setType).text(r.notes).seconds(r.syncedAt).boolean(r.pendingSync)
        .seconds(r.deletedAt);
  }
  static ExerciseSet read(Reader& c) {
    ExerciseSet r;
    r.id = c.text();
    r.exerciseId = c.text();
    r.setNumber = c.integer();
    r.reps = c.text();
    r.weight = c.optionalText();
    r.targetRpe = c.optionalInteger();
    r.restSeconds = c.optionalInteger();
    r.setType = c.text();
    r.notes = c.optionalText();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    r.deletedAt = c.optionalSeconds();
    return r;
  }
};

template <>
struct Codec<ExerciseLog> {
  static const TableDef& table() { return exerciseLogsTable(); }
  static const QString& id(const ExerciseLog& r) { return r.id; }
  // Only completedAt is filled; an empty syncedAt binds NULL.
  static void defaults(ExerciseLog& r, const Clock& clock) { fillTime(r.completedAt, clock); }
  static void bind(Binder& b, const ExerciseLog& r) {
    b.text(r.id).text(r.exerciseId).text(r.exerciseNameSnapshot).text(r.clientId).seconds(r.completedAt)
        .text(r.difficultyLevel).integer(r.actualSets).text(r.actualReps).text(r.actualWeight).text(r.notes)
        .seconds(r.syncedAt).boolean(r.pendingSync);
  }
  static ExerciseLog read(Reader& c) {
    ExerciseLog r;
    r.id = c.text();
    r.exerciseId = c.optionalText();
    r.exerciseNameSnapshot = c.optionalText();
    r.clientId = c.text();
    r.completedAt = c.seconds();
    r.difficultyLevel = c.text();
    r.actualSets = c.optionalInteger();
    r.actualReps = c.optionalText();
    r.actualWeight = c.optionalText();
    r.notes = c.optionalText();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    return r;
  }
};

template <>
struct Codec<ExerciseSetLog> {
  static const TableDef& table() { return exerciseSetLogsTable(); }
  static const QString& id(const ExerciseSetLog& r) { return r.id; }
  // No time is filled here: loggedAt and serverCreatedAt are bound as the caller left them.
  static void defaults(ExerciseSetLog&, const Clock&) {}
  static void bind(Binder& b, const ExerciseSetLog& r) {
    b.text(r.id).text(r.exerciseId).text(r.clientId).text(r.exerciseLogId).integer(r.setNumber)
        .integer(r.actualReps).text(r.actualWeight).integer(r.actualRpe).text(r.notes).seconds(r.loggedAt)
        .seconds(r.serverCreatedAt).seconds(r.syncedAt).boolean(r.pendingSync);
  }
  static ExerciseSetLog read(Reader& c) {
    ExerciseSetLog r;
    r.id = c.text();
    r.exerciseId = c.optionalText();
    r.clientId = c.text();
    r.exerciseLogId = c.optionalText();
    r.setNumber = c.integer();
    r.actualReps = c.integer();
    r.actualWeight = c.optionalText();
    r.actualRpe = c.optionalInteger();
    r.notes = c.optionalText();
    r.loggedAt = c.seconds();
    r.serverCreatedAt = c.optionalSeconds();
    r.syncedAt = c.syncStamp();
    r.pendingSync = c.boolean();
    return r;
  }
};

// Builds a QString from a definition's table or column name, read as Latin-1.
QString name(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString placeholders(qsizetype count) {
  QString text;
  // For example count 3 gives "?, ?, ?", and count 0 gives an empty string.
  for (qsizetype i = 0; i < count; ++i) text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
  return text;
}

}  // namespace

template <class Row>
Table<Row>::Table(const Clock& clock) : m_clock(clock) {
  const TableDef& t = def();
  const QString table = quoteIdentifier(name(t.name));
  m_selectSql = QStringLiteral("SELECT ") + t.columnList() + QStringLiteral(" FROM ") + table;
  const QString values = QStringLiteral(" (") + t.columnList() + QStringLiteral(") VALUES (") +
                         placeholders(static_cast<qsizetype>(t.columns.size())) + QLatin1Char(')');
  // insert() picks from this array by static_cast<int>(onConflict), so OnConflict's values must be
  // 0, 1 and 2 in this order.
  m_insertSql[0] = QStringLiteral("INSERT INTO ") + table + values;
  m_insertSql[1] = QStringLiteral("INSERT OR IGNORE INTO ") + table + values;
  m_insertSql[2] = QStringLiteral("INSERT OR REPLACE INTO ") + table + values;
  // Every column in model order (id = itself included), so the codec binds it as it stands.
  QString sets;
  for (const ColumnDef& column : t.columns) {
    if (!sets.isEmpty()) sets += QStringLiteral(", ");
    sets += quoteIdentifier(name(column.column)) + QStringLiteral(" = ?");
  }
  // For routines' 11 columns this has 12 parameters: all 11 in model order, then the id for WHERE.
  m_updateSql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets + QStringLiteral(" WHERE \"id\" = ?");
}

template <class Row>
const TableDef& Table<Row>::def() const {
  return Codec<Row>::table();
}

template <class Row>
Row Table<Row>::withDefaults(Row row) const {
  Codec<Row>::defaults(row, m_clock);
  return row;
}

template <class Row>
std::vector<Row> Table<Row>::select(Database& db, const QString& where, const QVariantList& params,
                                    const QString& orderBy) const {
  QString sql = m_selectSql;
  // where and orderBy go into the SQL verbatim; only params are bound, so values must reach the
  // where text as ? placeholders.
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
  Statement statement = db.prepare(sql);
  // Throws when params does not match the number of placeholders in where.
  statement.bindAll(params);
  std::vector<Row> rows;
  while (statement.step()) {
    // A fresh Reader for each row starts again at column 0.
    Reader reader(statement);
    rows.push_back(Codec<Row>::read(reader));
  }
  return rows;
}

template <class Row>
std::optional<Row> Table<Row>::first(Database& db, const QString& where, const QVariantList& params,
                                     const QString& orderBy) const {
  QString sql = m_selectSql;
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
  sql += QStringLiteral(" LIMIT 1");
  Statement statement = db.prepare(sql);
  statement.bindAll(params);
  // When no row matches, the result is none.
  if (!statement.step()) return std::nullopt;
  Reader reader(statement);
  return Codec<Row>::read(reader);
}

template <class Row>
std::optional<Row> Table<Row>::findById(Database& db, const QString& id) const {
  // There is no tombstone filter, so a locally deleted row is found too.
  return first(db, QStringLiteral("\"id\" = ?"), {id});
}

template <class Row>
qint64 Table<Row>::insert(Database& db, const Row& row, OnConflict onConflict) const {
  // Defaults are applied to a copy, so the caller's row is left untouched.
  Row stored = row;
  Codec<Row>::defaults(stored, m_clock);
  Statement statement = db.prepare(m_insertSql[static_cast<int>(onConflict)]);
  Binder binder(statement);
  Codec<Row>::bind(binder, stored);
  statement.run();
  return db.changes();
}

template <class Row>
qint64 Table<Row>::upsert(Database& db, const Row& row, const QStringList& target,
                          const QStringList& updateColumns) const {
  const TableDef& t = def();
  // Each name is checked against the TableDef before it is quoted into the SQL, so an unknown
  // column throws instead of reaching SQLite.
  auto checked = [&](const QString& column) {
    if (!t.find(column)) {
      throw DatabaseError(QStringLiteral("%1 has no column %2").arg(name(t.name), column));
    }
    return quoteIdentifier(column);
  };
  // An empty target or update list throws here, before any SQL is built.
  if (target.isEmpty() || updateColumns.isEmpty()) {
    throw DatabaseError(QStringLiteral("an upsert needs a conflict target and columns to update"));
  }
  QStringList targetSql;
  for (const QString& column : target) targetSql.append(checked(column));
  QStringList sets;
  for (const QString& column : updateColumns) {
    const QString quoted = checked(column);
    sets.append(quoted + QStringLiteral(" = excluded.") + quoted);
  }
  // For example target {"id"} with columns {"name"} appends ON CONFLICT ("id") DO UPDATE SET
  // "name" = excluded."name", where excluded holds the row that failed to insert.
  const QString sql = m_insertSql[0] + QStringLiteral(" ON CONFLICT (") + targetSql.join(QStringLiteral(", ")) +
                      QStringLiteral(") DO UPDATE SET ") + sets.join(QStringLiteral(", "));
  Row stored = row;
  Codec<Row>::defaults(stored, m_clock);
  Statement statement = db.prepare(sql);
  Binder binder(statement);
  Codec<Row>::bind(binder, stored);
  statement.run();
  return db.changes();
}

template <class Row>
qint64 Table<Row>::update(Database& db, const Row& row) const {
  Row stored = row;
  Codec<Row>::defaults(stored, m_clock);
  Statement statement = db.prepare(m_updateSql);
  Binder binder(statement);
  Codec<Row>::bind(binder, stored);
  // The id goes after all the SET values, into the final WHERE parameter.
  statement.bindText(binder.next(), Codec<Row>::id(stored));
  statement.run();
  return db.changes();
}

template <class Row>
QVariant Table<Row>::patchValue(const QString& column, const QVariant& value) const {
  const ColumnDef* def = this->def().find(column);
  if (!def) throw DatabaseError(QStringLiteral("%1 has no column %2").arg(name(this->def().name), column));
  // An invalid or nullptr value becomes an invalid QVariant, which Statement binds as NULL.
  if (!value.isValid() || value.metaType().id() == QMetaType::Nullptr) return QVariant();
  // Only a QDateTime for a Seconds column and a bool for a Boolean column are converted. Any other
  // value passes through unchanged for Statement::bind to handle, so a QDateTime for another
  // column kind throws there.
  if (def->kind == ColumnKind::Seconds && value.metaType().id() == QMetaType::QDateTime) {
    return QVariant::fromValue<qint64>(toStoredSeconds(value.toDateTime()));
  }
  if (def->kind == ColumnKind::Boolean && value.metaType().id() == QMetaType::Bool) {
    return QVariant::fromValue<qint64>(value.toBool() ? 1 : 0);
  }
  return value;
}

template <class Row>
qint64 Table<Row>::update(Database& db, const QString& id, const Patch& patch) const {
  return updateWhere(db, patch, QStringLiteral("\"id\" = ?"), {id});
}

template <class Row>
qint64 Table<Row>::updateWhere(Database& db, const Patch& patch, const QString& where,
                               const QVariantList& params) const {
  // An empty patch runs no SQL and reports 0 changes.
  if (patch.isEmpty()) return 0;
  QStringList sets;
  QVariantList values;
  // patchValue throws on an unknown column before its name is quoted into the SET list.
  for (const auto& [column, value] : patch) {
    values.append(patchValue(column, value));
    sets.append(quoteIdentifier(column) + QStringLiteral(" = ?"));
  }
  // The where params come after the patch values because the SET placeholders come before the
  // WHERE ones in the text.
  values.append(params);
  QString sql = QStringLiteral("UPDATE ") + quoteIdentifier(name(def().name)) + QStringLiteral(" SET ") +
                sets.join(QStringLiteral(", "));
  // An empty where updates every row in the table.
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  return db.execute(sql, values).changes;
}

template <class Row>
qint64 Table<Row>::remove(Database& db, const QString& id) const {
  return removeWhere(db, QStringLiteral("\"id\" = ?"), {id});
}

template <class Row>
qint64 Table<Row>::removeWhere(Database& db, const QString& where, const QVariantList& params) const {
  QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(name(def().name));
  // An empty where deletes every row in the table.
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
  return db.execute(sql, params).changes;
}

// The member definitions exist only in this file, so these eight instantiations are the only Table
// code that other files can link against.
template class Table<Profile>;
template class Table<ProfessionalClient>;
template class Table<Routine>;
template class Table<RoutineDay>;
template class Table<Exercise>;
template class Table<ExerciseSet>;
template class Table<ExerciseLog>;
template class Table<ExerciseSetLog>;

}  // namespace novaro::db

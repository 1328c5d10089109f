/*
 * Writes rows pulled from the server into the local SQLite mirror (profiles, professional-client
 * relations, routine trees, workout logs and set logs) and deletes local rows the server no longer
 * lists. Most upserts end in ON CONFLICT … WHERE pending_sync = 0, so a row changed here and not
 * yet pushed keeps its local values. Frequent writes reuse prepared statements kept in optional
 * slots by held(), bind straight from a RowPage or a QJsonObject, and reset them through runOnce.
 * Work made of several statements runs inside a RowSavepoint, so a failure undoes only that row.
 * Set-log sweeps need an order of calls: beginSweep, addSweepIds once per page, then finishSweep
 * or finishLogSweep, and both of those empty the temp id table.
 */
#include "lib/sync/PullWriter.h"

#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <utility>

#include "lib/db/Database.h"
#include "lib/sync/LocalSyncStore.h"
#include "lib/sync/server_time.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/routines/programming.h"

namespace novaro::sync {

namespace {

// A savepoint with a fixed name, run through cached statements: it is opened for every
// pulled row, and SQLite resolves nested savepoints of one name to the innermost.
class RowSavepoint final {
 public:
  // Opens the savepoint. The destructor rolls back to it and closes it unless release() ran first.
  // An exception thrown between the two therefore leaves the database as it was before the row.
  explicit RowSavepoint(db::Database& database) : m_db(&database) {
    database.execute(QStringLiteral("SAVEPOINT sync_row"));
  }
  RowSavepoint(const RowSavepoint&) = delete;
  RowSavepoint& operator=(const RowSavepoint&) = delete;
  ~RowSavepoint() {
    if (!m_db) return;
    try {
      // ROLLBACK TO undoes the work but keeps the savepoint on the stack, so the RELEASE that
      // follows is needed to pop it. Without it, sync_row entries would pile up, one for each
      // failed row.
      m_db->execute(QStringLiteral("ROLLBACK TO sync_row"));
      m_db->execute(QStringLiteral("RELEASE sync_row"));
    } catch (...) {
      // Nothing more to undo: SQLite already ended the savepoint.
    }
  }
  // m_db is cleared before the RELEASE runs, so once release() has been called the destructor
  // returns early and never rolls back.
  void release() { std::exchange(m_db, nullptr)->execute(QStringLiteral("RELEASE sync_row")); }

 private:
  // Null once release() has run. This is the only state the guard has.
  db::Database* m_db;
};

// Turns a JSON scalar into text. Strings pass through. Numbers use 17 significant digits so they
// read back to the same double, e.g. 72.5 → "72.5" and 0.1 → "0.10000000000000001". Booleans
// become "true" or "false". Null, a missing key, an array or an object give an invalid QVariant.
QVariant text(const QJsonObject& row, QLatin1StringView key) {
  const QJsonValue value = row.value(key);
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return {};
  }
}

// The fallback is used only when text() gives an invalid value, so an explicit JSON null takes it
// too, while an empty string stays empty.
QVariant textOr(const QJsonObject& row, QLatin1StringView key, const QString& fallback) {
  const QVariant value = text(row, key);
  return value.isValid() ? value : QVariant(fallback);
}

// A number is cast to qint64, which drops the fraction toward zero (3.9 → 3, -3.9 → -3). A string
// must parse whole as an integer: "12" → 12, while "12.5" or "12 kg" give an invalid value. Any
// other type also gives an invalid value.
QVariant integer(const QJsonObject& row, QLatin1StringView key) {
  const QJsonValue value = row.value(key);
  if (value.isDouble()) return QVariant::fromValue<qint64>(static_cast<qint64>(value.toDouble()));
  if (value.isString()) {
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (ok) return QVariant::fromValue<qint64>(number);
  }
  return {};
}

// Only a JSON boolean is read and stored as 0 or 1. Anything else, including the string "true" or
// the number 1, takes the fallback, and with no fallback the result is invalid.
QVariant boolean(const QJsonObject& row, QLatin1StringView key, std::optional<bool> fallback) {
  const QJsonValue value = row.value(key);
  if (value.isBool()) return QVariant::fromValue<qint64>(value.toBool() ? 1 : 0);
  if (fallback) return QVariant::fromValue<qint64>(*fallback ? 1 : 0);
  return {};
}

// The value is invalid whenever serverTimeSeconds yields nothing for the key.
QVariant seconds(const QJsonObject& row, QLatin1StringView key) {
  const auto value = serverTimeSeconds(row.value(key));
  return value ? QVariant::fromValue<qint64>(*value) : QVariant();
}

QVariant secondsOr(const QJsonObject& row, QLatin1StringView key, qint64 fallback) {
  const QVariant value = seconds(row, key);
  return value.isValid() ? value : QVariant::fromValue<qint64>(fallback);
}

// toString() gives an empty string for a non-string id, so a numeric id such as 5 throws just as a
// missing one does.
QString requireId(const QJsonObject& row) {
  const QString id = row.value(QLatin1StringView("id")).toString();
  if (id.isEmpty()) throw std::runtime_error("pulled row has no id");
  return id;
}

// Produces one compact JSON array, e.g. {"a","b"} → ["a","b"]. Binding it as a single parameter
// lets SQL read a whole id list through json_each.
QString jsonList(const QStringList& values) {
  return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

// Key literals.
constexpr QLatin1StringView k(const char* key) { return QLatin1StringView(key); }

// The binding forms of text(), integer() and seconds() above, without a QVariant between.
void bindText(db::Statement& s, int index, const QJsonObject& row, QLatin1StringView key) {
  // Maps each JSON type to a binding in the same way text() maps it to a value. Any other type
  // binds NULL.
  const QJsonValue value = row.value(key);
  switch (value.type()) {
    case QJsonValue::String: s.bindText(index, value.toString()); return;
    case QJsonValue::Double: s.bindText(index, QString::number(value.toDouble(), 'g', 17)); return;
    case QJsonValue::Bool: s.bindUtf8(index, value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false")); return;
    default: s.bindNull(index);
  }
}

// Goes through integer(), so its truncation and whole-string parsing rules apply to the binding
// too.
void bindInteger(db::Statement& s, int index, const QJsonObject& row, QLatin1StringView key) {
  const QVariant value = integer(row, key);
  if (value.isValid()) s.bindInt64(index, value.toLongLong());
  else s.bindNull(index);
}

// The fallback applies when the key is absent or its time cannot be parsed. With no fallback the
// column gets NULL.
void bindSeconds(db::Statement& s, int index, const QJsonObject& row, QLatin1StringView key,
                 std::optional<qint64> fallback) {
  const auto value = serverTimeSeconds(row.value(key));
  if (value) s.bindInt64(index, *value);
  else if (fallback) s.bindInt64(index, *fallback);
  else s.bindNull(index);
}

// The same for a field of a pulled page; texts are bound in place (the page outlives the
// statement's run).
using Field = RowPage::Field;

void bindText(db::Statement& s, int index, const Field& field) {
  switch (field.type) {
    // Binds the page's bytes without copying them, which is why the page has to stay alive until
    // the statement has run.
    case Field::Type::Text: s.bindUtf8View(index, field.text); return;
    case Field::Type::Integer:
    case Field::Type::Real: s.bindUtf8(index, QByteArray::number(field.real, 'g', 17)); return;
    // The two literals are static strings, so binding them as views cannot dangle.
    case Field::Type::Boolean: s.bindUtf8View(index, field.integer ? "true" : "false"); return;
    default: s.bindNull(index);
  }
}

// Real fields are truncated toward zero. A text field must parse whole as an integer or it binds
// NULL, e.g. "7" → 7 and "7x" → NULL. fromRawData reads the page's bytes without copying them.
void bindInteger(db::Statement& s, int index, const Field& field) {
  switch (field.type) {
    case Field::Type::Integer: s.bindInt64(index, field.integer); return;
    case Field::Type::Real: s.bindInt64(index, static_cast<qint64>(field.real)); return;
    case Field::Type::Text: {
      bool ok = false;
      const qint64 number =
          QByteArray::fromRawData(field.text.data(), static_cast<qsizetype>(field.text.size())).toLongLong(&ok);
      if (ok) s.bindInt64(index, number);
      else s.bindNull(index);
      return;
    }
    default: s.bindNull(index);
  }
}

// Only text fields are read as times. A numeric field gives nullopt, as does text that
// parseServerTimeMs rejects.
std::optional<qint64> fieldMs(const Field& field) {
  if (field.type != Field::Type::Text) return std::nullopt;
  return parseServerTimeMs(field.text);
}

void bindSeconds(db::Statement& s, int index, const Field& field, std::optional<qint64> fallback) {
  const auto ms = fieldMs(field);
  // Round towards the past, also before 1970.
  if (ms) s.bindInt64(index, *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000));
  else if (fallback) s.bindInt64(index, *fallback);
  else s.bindNull(index);
}

void requireId(const Field& field) {
  // A non-text id and an empty text id are both refused.
  if (field.type != Field::Type::Text || field.text.empty()) throw std::runtime_error("pulled row has no id");
}

// The workout logs' CHECK, done here (see OwnLogChecks).
void requireDifficulty(const Field& field) {
  // The comparison is exact and case-sensitive, so "Easy", a missing value or null all throw. Only
  // the page form of writeExerciseLog calls this check.
  if (field.type == Field::Type::Text &&
      (field.text == "easy" || field.text == "medium" || field.text == "hard"))
    return;
  throw std::runtime_error("pulled workout log has no known difficulty level");
}

// Runs a held statement and leaves it ready for the next row, also when it failed.
void runOnce(db::Statement& s) {
  // The statement is reset whether the run succeeds or fails, so the next row finds it ready to
  // bind. A failure is rethrown unchanged after the reset.
  try {
    s.run();
  } catch (...) {
    s.reset();
    throw;
  }
  s.reset();
}

}  // namespace

PullWriter::OwnLogChecks::OwnLogChecks(db::Database& database) : m_db(database) {
  // While this guard lives, the connection skips CHECK constraints, and the checks those
  // constraints made have to be done in code instead, as requireDifficulty does for workout logs.
  m_db.executeScript(QByteArrayLiteral("PRAGMA ignore_check_constraints = ON"));
}

PullWriter::OwnLogChecks::~OwnLogChecks() {
  try {
    // A destructor must not throw, so a failure to turn the checks back on is logged rather than
    // propagated.
    m_db.executeScript(QByteArrayLiteral("PRAGMA ignore_check_constraints = OFF"));
  } catch (const std::exception& error) {
    // Setting a flag of an open connection does not fail short of running out of memory.
    qCCritical(log::sync).noquote() << "could not turn the table checks back on:" << errorMessage(error);
  }
}

// nowMs is in milliseconds. It is stored as-is in synced_at and divided by 1000 where a time
// column in seconds needs a default, e.g. 5500 ms → 5 s.
PullWriter::PullWriter(db::Database& database, qint64 nowMs) : m_db(database), m_now(nowMs) {}

db::Statement& PullWriter::held(std::optional<db::Statement>& slot, const QString& sql) {
  // The statement is prepared on first use and reused after that. Each slot must always be used
  // with the same SQL, since a filled slot ignores the text it is given.
  if (!slot) slot.emplace(m_db.prepare(sql));
  return *slot;
}

void PullWriter::writeProfile(const QJsonObject& row) {
  // role and created_at are set only on insert. A profile with pending local changes is left
  // entirely as it is.
  static const QString sql = QStringLiteral(
      "INSERT INTO profiles (id, email, full_name, role, avatar_url, language, created_at, updated_at, synced_at, "
      "pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (id) DO UPDATE SET email = excluded.email, full_name = excluded.full_name, "
      "avatar_url = excluded.avatar_url, language = excluded.language, updated_at = excluded.updated_at, "
      "synced_at = excluded.synced_at WHERE profiles.pending_sync = 0");
  RowSavepoint savepoint(m_db);
  // created_at is stored as seconds and falls back to now. updated_at is bound as the server's
  // text. synced_at gets the full milliseconds value.
  m_db.execute(sql, {requireId(row), textOr(row, k("email"), QString()), text(row, k("full_name")),
                     text(row, k("role")), text(row, k("avatar_url")), textOr(row, k("language"), QStringLiteral("en")),
                     secondsOr(row, k("created_at"), m_now / 1000), text(row, k("updated_at")), m_now});
  savepoint.release();
}

void PullWriter::writeRelation(const QJsonObject& row) {
  // The conflict target is the natural key (professional, client, service type), so a row the
  // server sends under a new id takes that id even while the local row is pending. Every other
  // column changes only when pending_sync is 0, and invited_at is never overwritten. Inside DO
  // UPDATE the bare column names refer to the existing row.
  static const QString sql = QStringLiteral(
      "INSERT INTO professional_clients (id, professional_id, client_id, gym_id, status, service_type, "
      "share_cross_data, invited_at, accepted_at, synced_at, pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (professional_id, client_id, service_type) DO UPDATE SET id = excluded.id, "
      "gym_id = CASE WHEN pending_sync = 0 THEN excluded.gym_id ELSE gym_id END, "
      "status = CASE WHEN pending_sync = 0 THEN excluded.status ELSE status END, "
      "share_cross_data = CASE WHEN pending_sync = 0 THEN excluded.share_cross_data ELSE share_cross_data END, "
      "accepted_at = CASE WHEN pending_sync = 0 THEN excluded.accepted_at ELSE accepted_at END, "
      "synced_at = CASE WHEN pending_sync = 0 THEN excluded.synced_at ELSE synced_at END");
  RowSavepoint savepoint(m_db);
  // Missing values get defaults: status "pending", service type "training", share_cross_data true,
  // invited_at now. accepted_at stays NULL when absent.
  m_db.execute(sql, {requireId(row), text(row, k("professional_id")), text(row, k("client_id")),
                     text(row, k("gym_id")), textOr(row, k("status"), QStringLiteral("pending")),
                     textOr(row, k("service_type"), QStringLiteral("training")),
                     boolean(row, k("share_cross_data"), true), secondsOr(row, k("invited_at"), m_now / 1000),
                     seconds(row, k("accepted_at")), m_now});
  savepoint.release();
}

bool PullWriter::locallyDeleted(TreeLevel level, const QString& id) {
  // The three tables are constants here, never outside input.
  static const QString sql[] = {QStringLiteral("SELECT deleted_at FROM routines WHERE id = ?"),
                                QStringLiteral("SELECT deleted_at FROM routine_days WHERE id = ?"),
                                QStringLiteral("SELECT deleted_at FROM exercises WHERE id = ?")};
  const auto index = static_cast<size_t>(level);
  db::Statement& s = held(m_deletedLookups[index], sql[index]);
  s.bindText(1, id);
  bool deleted = false;
  try {
    // A row that does not exist locally counts as not deleted. Only a row whose deleted_at is not
    // NULL returns true.
    deleted = s.step() && !s.isNull(0);
  } catch (...) {
    s.reset();
    throw;
  }
  s.reset();
  return deleted;
}

namespace {

QString textOf(const Field& field) {
  // Copies the page's UTF-8 into a QString, unlike the binders, which bind in place.
  return QString::fromUtf8(field.text.data(), static_cast<qsizetype>(field.text.size()));
}

// The row's id (throws when it has none).
QString idOf(const Field& field) {
  requireId(field);
  return textOf(field);
}

void bindBoolean(db::Statement& s, int index, const Field& field, bool fallback) {
  // Anything that is not a JSON boolean, including a missing key, null, 1 or "true", takes the
  // fallback.
  s.bindInt64(index, (field.type == Field::Type::Boolean ? field.integer != 0 : fallback) ? 1 : 0);
}

bool isScalar(const Field& field) {
  return field.type == Field::Type::Text || field.type == Field::Type::Integer || field.type == Field::Type::Real ||
         field.type == Field::Type::Boolean;
}

void bindTextOr(db::Statement& s, int index, const Field& field, const QString& fallback) {
  // A missing key, null or a structured value binds the fallback text instead of NULL.
  if (isScalar(field)) bindText(s, index, field);
  else s.bindText(index, fallback);
}

// A nested row names its parent only when the server sent the parent's id along.
void bindParent(db::Statement& s, int index, const Field& field, const QString& parentId) {
  // Only a key that is wholly absent takes the parent's id. An explicit null goes through bindText
  // and binds NULL, e.g. a day without routine_id gets the routine's id, while "routine_id": null
  // gets NULL.
  if (field.type != Field::Type::Missing) bindText(s, index, field);
  else s.bindText(index, parentId);
}

// The ids of nodes [first, last) (empty for one without a text id).
QSet<QString> idsOf(const RowPage& page, RowPage::Nodes nodes) {
  static constexpr std::string_view key[] = {"id"};
  QSet<QString> ids;
  for (RowPage::Node node = nodes.first; node < nodes.last; ++node) {
    Field id;
    page.read(node, key, std::span<Field>(&id, 1));
    // Every node without a text id adds the same empty string, so the set holds it at most once.
    ids.insert(id.type == Field::Type::Text ? textOf(id) : QString());
  }
  return ids;
}

}  // namespace

// The tree's rows are single statements (atomic on their own), held for the writer's life
// and bound straight from the page.
void PullWriter::writeRoutine(const RowPage& page, RowPage::Node node, const QString& id) {
  // trainer_id and created_at are written only on insert. A routine with pending local edits keeps
  // them.
  static const QString sql = QStringLiteral(
      "INSERT INTO routines (id, trainer_id, client_id, name, is_active, progression_type, created_at, updated_at, "
      "synced_at, pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, is_active = excluded.is_active, "
      "progression_type = excluded.progression_type, client_id = excluded.client_id, "
      "updated_at = excluded.updated_at, synced_at = excluded.synced_at WHERE routines.pending_sync = 0");
  static constexpr std::string_view keys[] = {"trainer_id", "client_id",  "name",      "is_active",
                                              "progression_type", "created_at", "updated_at"};
  Field f[std::size(keys)];
  // Fields come back in the order of keys, so f[i] has to stay in step with keys[i] when either
  // list changes.
  page.read(node, keys, f);
  db::Statement& s = held(m_routineUpsert, sql);
  s.bindText(1, id);
  bindText(s, 2, f[0]);
  bindText(s, 3, f[1]);
  bindText(s, 4, f[2]);
  // is_active defaults to false, and both times default to now in seconds.
  bindBoolean(s, 5, f[3], false);
  bindText(s, 6, f[4]);
  bindSeconds(s, 7, f[5], m_now / 1000);
  bindSeconds(s, 8, f[6], m_now / 1000);
  s.bindInt64(9, m_now);
  runOnce(s);
}

void PullWriter::writeDay(const RowPage& page, RowPage::Node node, const QString& id, const QString& routineId) {
  static const QString sql = QStringLiteral(
      "INSERT INTO routine_days (id, routine_id, day_name, weekday, \"order\", synced_at, pending_sync) "
      "VALUES (?, ?, ?, ?, ?, ?, 0) ON CONFLICT (id) DO UPDATE SET routine_id = excluded.routine_id, "
      "day_name = excluded.day_name, "
      "weekday = excluded.weekday, \"order\" = excluded.\"order\", synced_at = excluded.synced_at "
      "WHERE routine_days.pending_sync = 0");
  static constexpr std::string_view keys[] = {"routine_id", "day_name", "weekday", "order"};
  Field f[std::size(keys)];
  page.read(node, keys, f);
  db::Statement& s = held(m_dayUpsert, sql);
  s.bindText(1, id);
  bindParent(s, 2, f[0], routineId);
  // A missing or null day_name is stored as an empty string, not NULL.
  bindTextOr(s, 3, f[1], QString());
  bindInteger(s, 4, f[2]);
  bindInteger(s, 5, f[3]);
  s.bindInt64(6, m_now);
  runOnce(s);
}

void PullWriter::writeExercise(const RowPage& page, RowPage::Node node, const QString& id, const QString& dayId) {
  // The parent column comes from the row when the server sent it, and otherwise from the day being
  // walked.
  static const QString sql = QStringLiteral(
      "INSERT INTO exercises (id, routine_day_id, name, youtube_url, sets, reps, weight, rest_seconds, notes, "
      "\"order\", target_rpe, synced_at, pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (id) DO UPDATE SET routine_day_id = excluded.routine_day_id, name = excluded.name, "
      "youtube_url = excluded.youtube_url, "
      "sets = excluded.sets, reps = excluded.reps, weight = excluded.weight, rest_seconds = excluded.rest_seconds, "
      "notes = excluded.notes, \"order\" = excluded.\"order\", target_rpe = excluded.target_rpe, "
      "synced_at = excluded.synced_at WHERE exercises.pending_sync = 0");
  static constexpr std::string_view keys[] = {"routine_day_id", "name",         "youtube_url", "sets",
                                              "reps",           "weight",       "rest_seconds", "notes",
                                              "order",          "target_rpe"};
  Field f[std::size(keys)];
  page.read(node, keys, f);
  db::Statement& s = held(m_exerciseUpsert, sql);
  s.bindText(1, id);
  bindParent(s, 2, f[0], dayId);
  bindText(s, 3, f[1]);
  bindText(s, 4, f[2]);
  bindInteger(s, 5, f[3]);
  // reps is kept as text, with an empty string when missing, whereas sets, rest_seconds, order and
  // target_rpe are bound as integers.
  bindTextOr(s, 6, f[4], QString());
  bindText(s, 7, f[5]);
  bindInteger(s, 8, f[6]);
  bindText(s, 9, f[7]);
  bindInteger(s, 10, f[8]);
  bindInteger(s, 11, f[9]);
  s.bindInt64(12, m_now);
  runOnce(s);
}

void PullWriter::writeSet(const RowPage& page, RowPage::Node node, const QString& exerciseId) {
  static const QString sql = QStringLiteral(
      "INSERT INTO exercise_sets (id, exercise_id, set_number, reps, target_weight, target_rpe, rest_seconds, "
      "set_type, notes, synced_at, pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (id) DO UPDATE SET exercise_id = excluded.exercise_id, set_number = excluded.set_number, "
      "reps = excluded.reps, target_weight = excluded.target_weight, target_rpe = excluded.target_rpe, "
      "rest_seconds = excluded.rest_seconds, set_type = excluded.set_type, notes = excluded.notes, "
      "synced_at = excluded.synced_at, pending_sync = 0 WHERE exercise_sets.pending_sync = 0");
  // The set's parent is always the exercise being walked, never a parent id taken from the row.
  static constexpr std::string_view keys[] = {"id",          "set_number", "reps",     "target_reps", "target_weight",
                                              "target_rpe", "rest_seconds", "set_type", "notes"};
  Field f[std::size(keys)];
  page.read(node, keys, f);
  requireId(f[0]);
  db::Statement& s = held(m_setUpsert, sql);
  s.bindUtf8View(1, f[0].text);
  s.bindText(2, exerciseId);
  bindInteger(s, 3, f[1]);
  // The reps column prefers "reps". When that is not a scalar, target_reps is used as integer
  // text, e.g. 8.0 → "8", "10" → "10" and "abc" → "". With neither present an empty string is
  // stored.
  if (isScalar(f[2])) {
    bindText(s, 4, f[2]);
  } else if (f[3].type == Field::Type::Integer || f[3].type == Field::Type::Real) {
    s.bindText(4, QString::number(f[3].type == Field::Type::Integer ? f[3].integer
                                                                    : static_cast<qint64>(f[3].real)));
  } else if (f[3].type == Field::Type::Text) {
    bool ok = false;
    const qint64 target = QByteArray::fromRawData(f[3].text.data(), static_cast<qsizetype>(f[3].text.size()))
                              .toLongLong(&ok);
    s.bindText(4, ok ? QString::number(target) : QString());
  } else {
    s.bindText(4, QString());
  }
  bindText(s, 5, f[4]);
  bindInteger(s, 6, f[5]);
  bindInteger(s, 7, f[6]);
  // The set type goes through routines::normalizeSetType, which gets an empty string when the
  // field is not text.
  s.bindText(8, routines::normalizeSetType(f[7].type == Field::Type::Text ? textOf(f[7]) : QString()));
  bindText(s, 9, f[8]);
  s.bindInt64(10, m_now);
  runOnce(s);
}

void PullWriter::reconcileSets(const QString& exerciseId, const QJsonArray& serverSets) {
  // The page built here lives until the call returns, which covers every in-place binding that
  // writeSet makes.
  const RowPage page = RowPage::fromArray(serverSets);
  reconcileSets(exerciseId, page, RowPage::Nodes{0, page.size()});
}

// One local set that is pending or soft-deleted makes the whole server list for that exercise be
// ignored. Otherwise the local list is brought in line with the server's list.
void PullWriter::reconcileSets(const QString& exerciseId, const RowPage& page, RowPage::Nodes serverSets) {
  static const QString localSets =
      QStringLiteral("SELECT id, pending_sync, deleted_at FROM exercise_sets WHERE exercise_id = ?");
  QStringList localIds;
  {
    db::Statement& s = held(m_localSets, localSets);
    s.bindText(1, exerciseId);
    try {
      while (s.step()) {
        // Local work on the list wins until it is pushed.
        if (s.int64(1) == 1 || !s.isNull(2)) {
          // The held statement is reset before the early return, so the next exercise can bind it
          // again.
          s.reset();
          return;
        }
        localIds.append(s.text(0));
      }
    } catch (...) {
      s.reset();
      throw;
    }
    s.reset();
  }
  // A list new here is written set by set (a refused set keeps those before it, as in a
  // page of logs); one replacing a local list is replaced whole or not at all.
  if (localIds.isEmpty()) {
    for (RowPage::Node set = serverSets.first; set < serverSets.last; ++set) writeSet(page, set, exerciseId);
    return;
  }
  // Each local id here belongs to a clean, undeleted set. The ones missing from the server list
  // are hard-deleted and the server's sets are then upserted, all under one savepoint, so a set
  // that fails also brings back the deleted ones.
  RowSavepoint savepoint(m_db);
  const QSet<QString> serverIds = idsOf(page, serverSets);
  for (const QString& id : std::as_const(localIds))
    if (!serverIds.contains(id)) m_db.execute(QStringLiteral("DELETE FROM exercise_sets WHERE id = ?"), {id});
  for (RowPage::Node set = serverSets.first; set < serverSets.last; ++set) writeSet(page, set, exerciseId);
  savepoint.release();
}

void PullWriter::mergeRoutineTree(const QJsonObject& routine) {
  // Wraps the single routine in a page, so both forms walk the tree through the same code.
  const RowPage page = RowPage::fromArray(QJsonArray{routine});
  mergeRoutineTree(page, 0);
}

void PullWriter::mergeRoutineTree(const RowPage& page, RowPage::Node routine) {
  static constexpr std::string_view key[] = {"id"};
  // idAt throws for a node without a text id, which stops the walk at that node.
  auto idAt = [&page](RowPage::Node node) {
    Field id;
    page.read(node, key, std::span<Field>(&id, 1));
    return idOf(id);
  };
  const QString routineId = idAt(routine);
  // A routine deleted here is skipped with its whole subtree. The same holds for days and
  // exercises below.
  if (locallyDeleted(TreeLevel::Routine, routineId)) return;
  writeRoutine(page, routine, routineId);
  const std::optional<RowPage::Nodes> days = page.list(routine, "routine_days");
  // A missing routine_days key means the days were not sent, so local days are kept, whereas an
  // empty array removes them through removeAbsent.
  if (!days) return;
  for (RowPage::Node day = days->first; day < days->last; ++day) {
    const QString dayId = idAt(day);
    if (locallyDeleted(TreeLevel::Day, dayId)) continue;
    writeDay(page, day, dayId, routineId);
    const std::optional<RowPage::Nodes> exercises = page.list(day, "exercises");
    // A day without an exercises key also skips the removeAbsent for its exercises, so its local
    // exercises stay.
    if (!exercises) continue;
    for (RowPage::Node exercise = exercises->first; exercise < exercises->last; ++exercise) {
      const QString exerciseId = idAt(exercise);
      if (locallyDeleted(TreeLevel::Exercise, exerciseId)) continue;
      writeExercise(page, exercise, exerciseId, dayId);
      if (const std::optional<RowPage::Nodes> sets = page.list(exercise, "exercise_sets"))
        reconcileSets(exerciseId, page, *sets);
    }
    // This runs after the loop, so exercises the server still lists are written before the ones it
    // dropped are removed. Ids of exercises skipped as locally deleted still count as listed.
    removeAbsent(QStringLiteral("exercises"), QStringLiteral("routine_day_id = ?1"), dayId, idsOf(page, *exercises));
  }
  removeAbsent(QStringLiteral("routine_days"), QStringLiteral("routine_id = ?1"), routineId, idsOf(page, *days));
}

namespace {

// Subqueries selecting the ids of a row's descendants (parameter ?1 is the row's id),
// nearest level last.
QList<QPair<QString, QString>> descendantQueries(const QString& table) {
  const QString exercisesOfDay = QStringLiteral("SELECT id FROM exercises WHERE routine_day_id = ?1");
  const QString days = QStringLiteral("SELECT id FROM routine_days WHERE routine_id = ?1");
  const QString exercisesOfRoutine = QStringLiteral("SELECT id FROM exercises WHERE routine_day_id IN (%1)").arg(days);
  if (table == QLatin1String("routines"))
    return {{QStringLiteral("exercise_sets"),
             QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id IN (%1)").arg(exercisesOfRoutine)},
            {QStringLiteral("exercises"), exercisesOfRoutine},
            {QStringLiteral("routine_days"), days}};
  if (table == QLatin1String("routine_days"))
    return {{QStringLiteral("exercise_sets"),
             QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id IN (%1)").arg(exercisesOfDay)},
            {QStringLiteral("exercises"), exercisesOfDay}};
  if (table == QLatin1String("exercises"))
    return {{QStringLiteral("exercise_sets"), QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id = ?1")}};
  return {};
}

QStringList toList(const QSet<QString>& ids) { return QStringList(ids.cbegin(), ids.cend()); }

}  // namespace


qint64 PullWriter::removeTree(const QString& table, const QString& id) {
  // A row created here and not pushed yet is not one the server dropped.
  const auto self = m_db.select(QStringLiteral("SELECT pending_sync, synced_at FROM %1 WHERE id = ?").arg(table), {id});
  // Worked case: pending_sync 1 with synced_at NULL means the row was made here and never synced,
  // so 0 is returned and nothing is touched. A missing row also returns 0.
  if (self.empty() || (self.front().at(0).toLongLong() == 1 && !self.front().at(1).isValid())) return 0;
  // Clean rows go; a pending one (here or below) can never reach the server again: it is
  // parked as refused, for the user to see and discard.
  static const QString park = QStringLiteral(
      "INSERT INTO sync_dead_letters (table_name, row_id, attempts, last_error, dead_at) "
      "SELECT ?2, id, 0, ?4, ?3 FROM %1 WHERE pending_sync = 1 AND id IN (%2) "
      "ON CONFLICT (table_name, row_id) DO UPDATE SET dead_at = COALESCE(dead_at, excluded.dead_at), "
      "last_error = COALESCE(last_error, excluded.last_error)");
  const QString refusal = QString::fromLatin1(kDeletedOnServerKey);
  // For each level below the root, the pending rows are parked and the clean ones deleted. Pending
  // rows stay in place.
  for (const auto& [child, ids] : descendantQueries(table)) {
    m_db.execute(park.arg(child, ids), {id, child, m_now, refusal});
    m_db.execute(QStringLiteral("DELETE FROM %1 WHERE id IN (%2) AND pending_sync = 0").arg(child, ids), {id});
  }
  // The root is parked through the same statement, with "SELECT ?1" as its id list. The result is
  // 1 only when the root itself was clean and deleted.
  m_db.execute(park.arg(table, QStringLiteral("SELECT ?1")), {id, table, m_now, refusal});
  return m_db.execute(QStringLiteral("DELETE FROM %1 WHERE id = ? AND pending_sync = 0").arg(table), {id}).changes;
}

qint64 PullWriter::removeAbsent(const QString& table, const QString& scope, const QString& parentId,
                                const QSet<QString>& serverIds) {
  // The rows in scope are few (a day's exercises, a routine's days): compared here, without
  // a JSON list of the server's ids for every tree.
  QStringList absent;
  // Rows pending here are among the candidates too. removeTree leaves the never-synced ones alone
  // and parks the others.
  for (const db::Row& row : m_db.select(QStringLiteral("SELECT id FROM %1 WHERE %2").arg(table, scope), {parentId})) {
    const QString id = row.at(0).toString();
    if (!serverIds.contains(id)) absent.append(id);
  }
  qint64 removed = 0;
  // Each absent row is removed under its own savepoint, so a failure undoes that subtree alone.
  // The sum counts removed roots only, not their descendants.
  for (const QString& id : std::as_const(absent)) {
    RowSavepoint savepoint(m_db);
    removed += removeTree(table, id);
    savepoint.release();
  }
  return removed;
}

qint64 PullWriter::removeAbsentRoutines(const QString& trainerId, const QSet<QString>& serverIds) {
  // Scoped to one trainer's routines, so routines of other trainers are never compared with this
  // list.
  return removeAbsent(QStringLiteral("routines"), QStringLiteral("trainer_id = ?1"), trainerId, serverIds);
}

qint64 PullWriter::removeAbsentRelations(const QString& professionalId, const QSet<QString>& serverIds) {
  // Unlike removeAbsent, pending relations are filtered out in SQL here, so removeTree only ever
  // gets clean rows.
  const auto candidates = m_db.select(
      QStringLiteral("SELECT id FROM professional_clients WHERE professional_id = ?1 AND pending_sync = 0 "
                     "AND id NOT IN (SELECT value FROM json_each(?2))"),
      {professionalId, jsonList(toList(serverIds))});
  qint64 removed = 0;
  for (const db::Row& candidate : candidates) {
    RowSavepoint savepoint(m_db);
    removed += removeTree(QStringLiteral("professional_clients"), candidate.at(0).toString());
    savepoint.release();
  }
  return removed;
}

qint64 PullWriter::removeAbsentProfiles(const QString& ownId, const QSet<QString>& serverIds) {
  // The delete covers the whole profiles table, not a scope, and skips only the own profile and
  // pending rows. An empty serverIds therefore removes every other clean profile.
  return m_db
      .execute(QStringLiteral("DELETE FROM profiles WHERE id <> ?1 AND pending_sync = 0 "
                              "AND id NOT IN (SELECT value FROM json_each(?2))"),
               {ownId, jsonList(toList(serverIds))})
      .changes;
}

qint64 PullWriter::removeLogsOfFormerClients(const QString& ownId) {
  // Asked on every pull and nearly always answered "nobody": the distinct clients come from
  // the log table's client index, and the set-log table is read only for those found.
  static const QString formerClients = QStringLiteral(
      "SELECT client_id FROM (SELECT DISTINCT client_id FROM exercise_logs) WHERE client_id <> ?1 "
      "AND client_id NOT IN (SELECT client_id FROM professional_clients WHERE client_id IS NOT NULL)");
  QStringList former;
  for (const db::Row& row : m_db.select(formerClients, {ownId})) former.append(row.at(0).toString());
  // The usual result: no former clients, so no JSON list is built and nothing is deleted.
  if (former.isEmpty()) return 0;
  static const QString ofThem = QStringLiteral(
      "client_id IN (SELECT value FROM json_each(?1)) AND pending_sync = 0");
  const QString ids = jsonList(former);
  // Set logs are deleted first, so they go with their logs. The returned count covers workout logs
  // only.
  m_db.execute(QStringLiteral("DELETE FROM exercise_set_logs WHERE ") + ofThem, {ids});
  return m_db.execute(QStringLiteral("DELETE FROM exercise_logs WHERE ") + ofThem, {ids}).changes;
}

qint64 PullWriter::finishLogSweep(const QStringList& clientIds) {
  // Selects the clean logs of these clients whose ids were not seen in the sweep. It depends on
  // beginSweep and addSweepIds having filled temp.sync_sweep_ids.
  static const QString gone = QStringLiteral(
      "SELECT id FROM exercise_logs WHERE client_id IN (SELECT value FROM json_each(?1)) AND pending_sync = 0 "
      "AND id NOT IN (SELECT id FROM temp.sync_sweep_ids)");
  const QString clients = jsonList(clientIds);
  // The server's cascade took their set logs; the mirror's window sweep may never reach them.
  m_db.execute(QStringLiteral("DELETE FROM exercise_set_logs WHERE pending_sync = 0 AND exercise_log_id IN (%1)")
                   .arg(gone),
               {clients});
  const qint64 removed = m_db.execute(QStringLiteral("DELETE FROM exercise_logs WHERE id IN (%1)").arg(gone), {clients})
                             .changes;
  // The temp table is emptied here, so a later sweep starts from nothing even without a new
  // beginSweep.
  m_db.execute(QStringLiteral("DELETE FROM temp.sync_sweep_ids"));
  return removed;
}

namespace {

// exercise_id, client_id and completed_at are written only on insert. IS NOT compares with NULL
// counting as a value, so a column going from NULL to a value, or the other way, still counts as a
// change.
const QString kExerciseLogUpsert = QStringLiteral(
    "INSERT INTO exercise_logs (id, exercise_id, exercise_name_snapshot, client_id, completed_at, "
    "difficulty_level, actual_sets, actual_reps, actual_weight, notes, synced_at, pending_sync) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT (id) DO UPDATE SET "
    "exercise_name_snapshot = excluded.exercise_name_snapshot, difficulty_level = excluded.difficulty_level, "
    "actual_sets = excluded.actual_sets, actual_reps = excluded.actual_reps, "
    "actual_weight = excluded.actual_weight, notes = excluded.notes, synced_at = excluded.synced_at "
    "WHERE exercise_logs.pending_sync = 0 AND ("
    "exercise_logs.exercise_name_snapshot IS NOT excluded.exercise_name_snapshot OR "
    "exercise_logs.difficulty_level IS NOT excluded.difficulty_level OR "
    "exercise_logs.actual_sets IS NOT excluded.actual_sets OR exercise_logs.actual_reps IS NOT excluded.actual_reps OR "
    "exercise_logs.actual_weight IS NOT excluded.actual_weight OR exercise_logs.notes IS NOT excluded.notes)");

// Every column except id and pending_sync follows the server while the local row is clean.
const QString kSetLogUpsert = QStringLiteral(
    "INSERT INTO exercise_set_logs (id, exercise_id, client_id, exercise_log_id, set_number, actual_reps, "
    "actual_weight, actual_rpe, notes, logged_at, server_created_at, synced_at, pending_sync) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) ON CONFLICT (id) DO UPDATE SET "
    "exercise_id = excluded.exercise_id, client_id = excluded.client_id, "
    "exercise_log_id = excluded.exercise_log_id, set_number = excluded.set_number, "
    "actual_reps = excluded.actual_reps, actual_weight = excluded.actual_weight, "
    "actual_rpe = excluded.actual_rpe, notes = excluded.notes, logged_at = excluded.logged_at, "
    "server_created_at = excluded.server_created_at, synced_at = excluded.synced_at "
    "WHERE exercise_set_logs.pending_sync = 0");

}  // namespace

// Logs and logged sets are most of what a first sync brings: each is one statement, held
// for the writer's life and bound straight from the JSON. A single statement is atomic on
// its own (a refused row leaves nothing behind), so these need no savepoint. Every cycle
// reads all workout logs again: a log that did not change is left as it is, so that
// cycle writes no pages for it.
void PullWriter::writeExerciseLog(const QJsonObject& row) {
  // JSON names map to other columns: logged_at → completed_at, sets_completed → actual_sets,
  // reps_completed → actual_reps and weight_used → actual_weight. The JSON form does not check
  // difficulty_level.
  const QString id = requireId(row);
  db::Statement& s = held(m_logUpsert, kExerciseLogUpsert);
  s.bindText(1, id);
  bindText(s, 2, row, k("exercise_id"));
  bindText(s, 3, row, k("exercise_name_snapshot"));
  bindText(s, 4, row, k("client_id"));
  bindSeconds(s, 5, row, k("logged_at"), m_now / 1000);
  bindText(s, 6, row, k("difficulty_level"));
  bindInteger(s, 7, row, k("sets_completed"));
  bindText(s, 8, row, k("reps_completed"));
  bindText(s, 9, row, k("weight_used"));
  bindText(s, 10, row, k("notes"));
  s.bindInt64(11, m_now);
  runOnce(s);
}

void PullWriter::writeExerciseLog(const RowPage& page, qsizetype row) {
  static constexpr std::string_view keys[] = {"id", "exercise_id", "exercise_name_snapshot", "client_id",
                                              "logged_at", "difficulty_level", "sets_completed", "reps_completed",
                                              "weight_used", "notes"};
  Field f[std::size(keys)];
  page.read(row, keys, f);
  // The id and difficulty are checked before the held statement is bound, so a refused row leaves
  // its bindings untouched.
  requireId(f[0]);
  requireDifficulty(f[5]);
  db::Statement& s = held(m_logUpsert, kExerciseLogUpsert);
  s.bindUtf8View(1, f[0].text);
  bindText(s, 2, f[1]);
  bindText(s, 3, f[2]);
  bindText(s, 4, f[3]);
  bindSeconds(s, 5, f[4], m_now / 1000);
  bindText(s, 6, f[5]);
  bindInteger(s, 7, f[6]);
  bindText(s, 8, f[7]);
  bindText(s, 9, f[8]);
  bindText(s, 10, f[9]);
  s.bindInt64(11, m_now);
  runOnce(s);
}

// Returns the row's created_at in milliseconds, or nullopt when it is missing or not a parseable
// text time, so the caller can track the newest one it has seen.
std::optional<qint64> PullWriter::writeSetLog(const RowPage& page, qsizetype row) {
  static constexpr std::string_view keys[] = {"id", "exercise_id", "client_id", "exercise_log_id",
                                              "set_number", "actual_reps", "actual_weight", "actual_rpe",
                                              "notes", "logged_at", "created_at"};
  Field f[std::size(keys)];
  page.read(row, keys, f);
  requireId(f[0]);
  db::Statement& s = held(m_setLogUpsert, kSetLogUpsert);
  s.bindUtf8View(1, f[0].text);
  bindText(s, 2, f[1]);
  bindText(s, 3, f[2]);
  bindText(s, 4, f[3]);
  bindInteger(s, 5, f[4]);
  bindInteger(s, 6, f[5]);
  bindText(s, 7, f[6]);
  bindInteger(s, 8, f[7]);
  bindText(s, 9, f[8]);
  // Unlike the log upsert, missing times bind NULL here, with no default of now.
  bindSeconds(s, 10, f[9], std::nullopt);
  bindSeconds(s, 11, f[10], std::nullopt);
  s.bindInt64(12, m_now);
  runOnce(s);
  return fieldMs(f[10]);
}

// Binds the same columns as the page form but returns nothing and parses created_at from JSON.
void PullWriter::writeSetLog(const QJsonObject& row) {
  const QString id = requireId(row);
  db::Statement& s = held(m_setLogUpsert, kSetLogUpsert);
  s.bindText(1, id);
  bindText(s, 2, row, k("exercise_id"));
  bindText(s, 3, row, k("client_id"));
  bindText(s, 4, row, k("exercise_log_id"));
  bindInteger(s, 5, row, k("set_number"));
  bindInteger(s, 6, row, k("actual_reps"));
  bindText(s, 7, row, k("actual_weight"));
  bindInteger(s, 8, row, k("actual_rpe"));
  bindText(s, 9, row, k("notes"));
  bindSeconds(s, 10, row, k("logged_at"), std::nullopt);
  bindSeconds(s, 11, row, k("created_at"), std::nullopt);
  s.bindInt64(12, m_now);
  runOnce(s);
}

bool PullWriter::isEmpty(const QString& table) {
  // Reads at most one row. The table name is placed into the SQL, so only fixed names belong here.
  return m_db.select(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)).empty();
}

QSet<QString> PullWriter::clientsWithSetLogs(const QStringList& clientIds) {
  // One pass over the table (it has no client index); the id list is bound as JSON.
  QSet<QString> found;
  // The existing comment notes the table has no client index, so this is a pass over the whole
  // table. DISTINCT reports each client once however many set logs it has.
  for (const auto& row : m_db.select(QStringLiteral("SELECT DISTINCT client_id FROM exercise_set_logs "
                                                    "WHERE client_id IN (SELECT value FROM json_each(?))"),
                                     {jsonList(clientIds)}))
    found.insert(row.at(0).toString());
  return found;
}

std::optional<qint64> PullWriter::newestLocalSetLogCreatedMs() {
  const auto rows = m_db.select(QStringLiteral("SELECT MAX(server_created_at) FROM exercise_set_logs"));
  // MAX over an empty table still gives one row, whose value is NULL, so both an empty table and a
  // NULL maximum return nullopt.
  if (rows.empty() || !rows.front().at(0).isValid()) return std::nullopt;
  // Stored seconds are scaled to milliseconds, so sub-second precision is gone, e.g. 12 → 12000.
  return rows.front().at(0).toLongLong() * 1000;
}

qint64 PullWriter::deleteSetLogsOfClients(const QStringList& clientIds) {
  // Removes every set log of the listed clients, with no pending_sync filter.
  return m_db
      .execute(QStringLiteral("DELETE FROM exercise_set_logs WHERE client_id IN (SELECT value FROM json_each(?))"),
               {jsonList(clientIds)})
      .changes;
}

void PullWriter::beginSweep() {
  // The temp table belongs to this connection. It is emptied at the start, so ids left over from a
  // sweep that never finished do not shield rows in this one.
  m_db.execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS sync_sweep_ids (id TEXT PRIMARY KEY)"));
  m_db.execute(QStringLiteral("DELETE FROM temp.sync_sweep_ids"));
}

void PullWriter::addSweepIds(const RowPage& rows) {
  static constexpr std::string_view key[] = {"id"};
  // A fresh statement is prepared for each page and reused for every row in it. INSERT OR IGNORE
  // drops ids already recorded.
  db::Statement insert = m_db.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.sync_sweep_ids (id) VALUES (?)"));
  for (qsizetype row = 0; row < rows.size(); ++row) {
    Field id;
    rows.read(row, key, std::span<Field>(&id, 1));
    // A row without a text id is none the server could have kept here.
    if (id.type == Field::Type::Text) insert.bindUtf8View(1, id.text);
    else insert.bindUtf8View(1, {});
    runOnce(insert);
  }
}

void PullWriter::addSweepIds(const QJsonArray& rows) {
  db::Statement insert = m_db.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.sync_sweep_ids (id) VALUES (?)"));
  for (const QJsonValue& row : rows) {
    // toString() gives an empty string for a missing or non-string id, so all such rows add one
    // shared empty entry.
    insert.bindText(1, row.toObject().value(k("id")).toString());
    runOnce(insert);
  }
}

qint64 PullWriter::finishSweep(const QStringList& clientIds, qint64 windowStartSeconds) {
  // Only set logs of the listed clients, logged at or after windowStartSeconds and unseen in the
  // sweep, are deleted. Rows whose logged_at is NULL never pass the >= test and stay.
  const qint64 removed =
      m_db.execute(QStringLiteral("DELETE FROM exercise_set_logs WHERE client_id IN (SELECT value FROM json_each(?)) "
                                  "AND logged_at >= ? AND id NOT IN (SELECT id FROM temp.sync_sweep_ids)"),
                   {jsonList(clientIds), windowStartSeconds})
          .changes;
  // The id table is emptied whatever the delete removed, closing the sweep that beginSweep opened.
  m_db.execute(QStringLiteral("DELETE FROM temp.sync_sweep_ids"));
  return removed;
}

}  // namespace novaro::sync

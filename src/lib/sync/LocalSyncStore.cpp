/*
 * Keeps the local side of sync bookkeeping in the database. Rows with pending_sync = 1 are read
 * for pushing unless their sync_dead_letters record has a dead_at, which parks them. After a push
 * the flag is cleared, either outright or only when the row is unchanged. Per-row records count
 * push attempts (markRowAttempt), park a row (deadLetterRow) and are removed whenever a row is
 * re-flagged, cleared, deleted or discarded. Multi-statement writes run inside one savepoint that
 * is released after the last statement. m_inFlight, filled by setInFlight, lets discardLocalChange
 * refuse a row whose push is under way.
 */
#include "lib/sync/LocalSyncStore.h"

#include <QSet>
#include <utility>

#include "lib/db/Database.h"
#include "lib/db/Savepoint.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::sync {

namespace {

// Wraps an identifier in double quotes and doubles any quote inside it, so a"b becomes "a""b".
// Used for column names that come from a row read back, not from constants.
QString quoted(const QString& identifier) {
  QString escaped = identifier;
  escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Pending and not parked; `%1` is the table (a constant), parameter 1 its name.
const QString kPushableWhere = QStringLiteral(
    "pending_sync = 1 AND NOT EXISTS (SELECT 1 FROM sync_dead_letters d "
    "WHERE d.table_name = ? AND d.row_id = %1.id AND d.dead_at IS NOT NULL)");

// Critical-level entry in the db category; noquote keeps the texts from being wrapped in quotes.
void logFailure(const QString& what, const std::exception& error) {
  qCCritical(log::db).noquote() << what << errorMessage(error);
}

// Subqueries selecting a row's descendants, from the nearest level down, each keyed
// on parameter ?1 (the row's id).
struct Descendants {
  // The descendant table deleted at this level; `ids` selects its rows for the ancestor whose id
  // is bound to ?1.
  SyncTable table;
  QString ids;
};

// Levels are returned deepest first: sets, then exercises, then days. That order matters because
// each subquery reaches its rows through the parents. Deleting exercises before sets would leave
// the sets subquery finding nothing. For Routines the sets query nests exercises, which nests
// days, and every level reuses ?1, so one bound id serves all of them. Tables without children
// give an empty list.
std::vector<Descendants> descendantsOf(SyncTable table) {
  const QString days = QStringLiteral("SELECT id FROM routine_days WHERE routine_id = ?1");
  switch (table) {
    case SyncTable::Routines: {
      const QString exercises = QStringLiteral("SELECT id FROM exercises WHERE routine_day_id IN (%1)").arg(days);
      const QString sets = QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id IN (%1)").arg(exercises);
      return {{SyncTable::ExerciseSets, sets}, {SyncTable::Exercises, exercises}, {SyncTable::RoutineDays, days}};
    }
    case SyncTable::RoutineDays: {
      const QString exercises = QStringLiteral("SELECT id FROM exercises WHERE routine_day_id = ?1");
      const QString sets = QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id IN (%1)").arg(exercises);
      return {{SyncTable::ExerciseSets, sets}, {SyncTable::Exercises, exercises}};
    }
    case SyncTable::Exercises:
      return {{SyncTable::ExerciseSets, QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id = ?1")}};
    // Any other table gives no levels, so tree deletes on it touch only the row itself.
    default:
      return {};
  }
}

}  // namespace

LocalSyncStore::LocalSyncStore(DatabaseProvider database, const Clock& clock)
    : m_database(std::move(database)), m_clock(clock) {}

// Removes the record whether it only counts attempts or also parks the row.
void LocalSyncStore::deleteDeadLetter(db::Database& database, SyncTable table, const QString& id) {
  database.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"),
                   {tableName(table), id});
}

// The table is checked before the try, so a failure there is not logged here. Clearing the record
// resets attempts and un-parks the row, so a fresh edit is offered for pushing again.
void LocalSyncStore::markPendingSync(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  try {
    db::Database& database = db();
    db::Savepoint savepoint = database.savepoint();
    database.execute(QStringLiteral("UPDATE %1 SET pending_sync = 1 WHERE id = ?").arg(tableName(t)), {id});
    deleteDeadLetter(database, t, id);
    savepoint.release();
  } catch (const std::exception& error) {
    // Reported to the writer too: an edit that is not flagged would never be pushed.
    logFailure(QStringLiteral("markPendingSync(%1, %2) failed:").arg(table, id), error);
    throw;
  }
}

// SELECT * returns every column, which clearPendingSyncIfUnchanged later compares. The only bound
// parameter is the table name for d.table_name. On failure the result is empty, the same as
// nothing pending.
std::vector<db::Row> LocalSyncStore::getPendingSync(const QString& table) {
  const SyncTable t = requireSyncTable(table);
  try {
    const QString name = tableName(t);
    return db().select(QStringLiteral("SELECT * FROM %1 WHERE ").arg(name) + kPushableWhere.arg(name), {name});
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("getPendingSync(%1) failed:").arg(table), error);
    return {};
  }
}

// One UNION ALL query, one part per table. Each part binds the name twice: once as the selected
// table_name and once for the dead-letter check. COUNT(*) yields a row even at zero, so every
// table appears. Failure returns none rather than zeros.
std::optional<QMap<QString, qint64>> LocalSyncStore::countPendingSync() {
  try {
    QStringList parts;
    QVariantList params;
    for (const SyncTable t : SYNC_TABLES) {
      const QString name = tableName(t);
      parts << QStringLiteral("SELECT ? AS table_name, COUNT(*) AS n FROM %1 WHERE ").arg(name) +
                   kPushableWhere.arg(name);
      params << name << name;
    }
    QMap<QString, qint64> counts;
    for (const db::Row& row : db().select(parts.join(QStringLiteral(" UNION ALL ")), params))
      counts.insert(row.value(QStringLiteral("table_name")).toString(), row.value(QStringLiteral("n")).toLongLong());
    return counts;
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("countPendingSync failed:"), error);
    return std::nullopt;
  }
}

// Unconditional, unlike clearPendingSyncIfUnchanged; an edit made during the push loses its flag.
// Errors are logged and swallowed.
void LocalSyncStore::clearPendingSync(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  try {
    db::Database& database = db();
    db::Savepoint savepoint = database.savepoint();
    database.execute(QStringLiteral("UPDATE %1 SET pending_sync = 0, synced_at = ? WHERE id = ?").arg(tableName(t)),
                     {m_clock.nowMs(), id});
    deleteDeadLetter(database, t, id);
    savepoint.release();
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("clearPendingSync(%1, %2) failed:").arg(table, id), error);
  }
}

// Parameters follow placeholder order: the time for synced_at, the id, then one value per compared
// column. Example: pushed {id r1, name A, notes NULL, pending_sync 1} gives WHERE id = ? AND
// "name" IS ? AND "notes" IS ?, bound to now, r1, A, NULL. Returns true only when the flag was
// cleared.
bool LocalSyncStore::clearPendingSyncIfUnchanged(const QString& table, const db::Row& pushed) {
  const SyncTable t = requireSyncTable(table);
  const QString id = pushed.value(QStringLiteral("id")).toString();
  try {
    // Every column the row had when it was read, except the sync flags themselves, must
    // still hold the same value ("IS" also matches NULL with NULL).
    QString where = QStringLiteral("id = ?");
    QVariantList params{m_clock.nowMs(), id};
    // Relies on columns() and at(i) being in the same order.
    for (qsizetype i = 0; i < pushed.size(); ++i) {
      const QString& column = pushed.columns().at(i);
      if (column == QLatin1String("id") || column == QLatin1String("pending_sync") ||
          column == QLatin1String("synced_at"))
        continue;
      where += QStringLiteral(" AND ") + quoted(column) + QStringLiteral(" IS ?");
      params << pushed.at(i);
    }
    db::Database& database = db();
    db::Savepoint savepoint = database.savepoint();
    const auto result = database.execute(
        QStringLiteral("UPDATE %1 SET pending_sync = 0, synced_at = ? WHERE ").arg(tableName(t)) + where, params);
    // The record is removed only when the flag was cleared. An edited row keeps its attempts and
    // any parking.
    if (result.changes > 0) {
      deleteDeadLetter(database, t, id);
    } else {
      // Edited meanwhile: still pending, but the server has the row now.
      database.execute(QStringLiteral("UPDATE %1 SET synced_at = ? WHERE id = ?").arg(tableName(t)),
                       {m_clock.nowMs(), id});
    }
    savepoint.release();
    return result.changes > 0;
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("clearPendingSync(%1, %2) failed:").arg(table, id), error);
    return false;
  }
}

// Deletes only this row and its record; descendants stay.
void LocalSyncStore::hardDeleteRow(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  try {
    db::Database& database = db();
    db::Savepoint savepoint = database.savepoint();
    database.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(tableName(t)), {id});
    deleteDeadLetter(database, t, id);
    savepoint.release();
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("hardDeleteRow(%1, %2) failed:").arg(table, id), error);
  }
}

// For each level, records are deleted before rows, because the ids subquery only finds rows that
// still exist. ?1 is bound to the root id and ?2 to the child table name. The root row and its own
// record go last.
void LocalSyncStore::hardDeleteTree(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  try {
    db::Database& database = db();
    db::Savepoint savepoint = database.savepoint();
    for (const Descendants& level : descendantsOf(t)) {
      const QString child = tableName(level.table);
      database.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ?2 AND row_id IN (%1)")
                           .arg(level.ids),
                       {id, child});
      database.execute(QStringLiteral("DELETE FROM %1 WHERE id IN (%2)").arg(child, level.ids), {id});
    }
    database.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(tableName(t)), {id});
    deleteDeadLetter(database, t, id);
    savepoint.release();
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("hardDeleteRow(%1, %2) failed:").arg(table, id), error);
  }
}

// Builds one DELETE with an OR clause per table, e.g. (table_name = 'routines' AND row_id NOT IN
// (SELECT id FROM routines)). Records of rows that no longer exist are dropped; tables outside
// SYNC_TABLES are untouched.
void LocalSyncStore::forgetRecordsOfMissingRows() {
  try {
    QStringList missing;
    for (const SyncTable t : SYNC_TABLES)
      missing << QStringLiteral("(table_name = '%1' AND row_id NOT IN (SELECT id FROM %1))").arg(tableName(t));
    db().execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE ") + missing.join(QStringLiteral(" OR ")));
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("forgetRecordsOfMissingRows failed:"), error);
  }
}

// Removes parked routine records whose trainer–client link is active and was accepted no earlier
// than the parking time. dead_at is compared after / 1000; with integer columns dead_at 5500
// becomes 5, so accepted_at 5 qualifies. Those routines become pushable again with fresh attempt
// counts. Returns the number removed, or 0 on failure.
qint64 LocalSyncStore::retryRefusalsResolvedByActivation() {
  try {
    return db()
        .execute(QStringLiteral(
            "DELETE FROM sync_dead_letters WHERE dead_at IS NOT NULL AND table_name = 'routines' AND EXISTS ("
            "SELECT 1 FROM routines r JOIN professional_clients pc ON pc.client_id = r.client_id "
            "AND pc.professional_id = r.trainer_id WHERE r.id = sync_dead_letters.row_id AND pc.status = 'active' "
            "AND pc.accepted_at IS NOT NULL AND pc.accepted_at >= sync_dead_letters.dead_at / 1000)"))
        .changes;
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("retryRefusalsResolvedByActivation failed:"), error);
    return 0;
  }
}

// Replaces the whole set on each call, so only the latest batch is tracked. Keys are "table/id"
// with the table text as given; an empty list clears it.
void LocalSyncStore::setInFlight(const QString& table, const std::vector<db::Row>& rows) {
  m_inFlight.clear();
  for (const db::Row& row : rows) m_inFlight.insert(table + QLatin1Char('/') + row.value(QStringLiteral("id")).toString());
}

// The first call creates the record with attempts 1 and dead_at NULL, so the row is counted but
// not parked. Later calls increment it, and RETURNING gives the new count. Gives 0 when nothing is
// returned or the value is not an integer. Errors reach the caller.
qint64 LocalSyncStore::markRowAttempt(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  const auto rows = db().select(
      QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts) VALUES (?, ?, 1) "
                     "ON CONFLICT (table_name, row_id) DO UPDATE SET attempts = attempts + 1 "
                     "RETURNING attempts"),
      {tableName(t), id});
  if (rows.empty()) return 0;
  bool ok = false;
  const qint64 attempts = rows.front().at(0).toLongLong(&ok);
  return ok ? attempts : 0;
}

// Once dead_at is set, the row is excluded from getPendingSync and countPendingSync until its
// record is removed.
void LocalSyncStore::deadLetterRow(const QString& table, const QString& id, const QString& error) {
  const SyncTable t = requireSyncTable(table);
  // The record normally exists (markRowAttempt made it); create it when it does not.
  db().execute(QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts, last_error, dead_at) "
                              "VALUES (?, ?, 0, ?, ?) ON CONFLICT (table_name, row_id) DO UPDATE SET "
                              "last_error = excluded.last_error, dead_at = excluded.dead_at"),
               {tableName(t), id, error, m_clock.nowMs()});
}

// Only parked records, newest first; equal times fall back to rowid, later inserts first.
// subject_id is the client of the routine or link. For other tables or missing rows the CASE gives
// NULL.
std::vector<DeadLetter> LocalSyncStore::getDeadLetteredRows() {
  try {
    const auto rows = db().select(QStringLiteral(
        "SELECT d.table_name, d.row_id, d.last_error, d.attempts, d.dead_at, "
        "CASE d.table_name WHEN 'routines' THEN r.client_id WHEN 'professional_clients' THEN pc.client_id "
        "END AS subject_id "
        "FROM sync_dead_letters d "
        "LEFT JOIN routines r ON d.table_name = 'routines' AND r.id = d.row_id "
        "LEFT JOIN professional_clients pc ON d.table_name = 'professional_clients' AND pc.id = d.row_id "
        "WHERE d.dead_at IS NOT NULL ORDER BY d.dead_at DESC, d.rowid DESC"));
    std::vector<DeadLetter> letters;
    letters.reserve(rows.size());
    for (const db::Row& row : rows) {
      DeadLetter letter;
      letter.table = row.at(0).toString();
      letter.rowId = row.at(1).toString();
      letter.lastError = row.at(2).toString();
      letter.attempts = row.at(3).toLongLong();
      letter.deadAt = row.at(4).toLongLong();
      // subjectId stays unset when the column value is not valid.
      if (row.at(5).isValid()) letter.subjectId = row.at(5).toString();
      letters.push_back(std::move(letter));
    }
    return letters;
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("getDeadLetteredRows failed:"), error);
    return {};
  }
}

// Every table is validated before the savepoint opens, so a bad reference stops the call before
// any delete. Only parked records go; attempt-only records stay. Errors propagate.
void LocalSyncStore::retryDeadLetters(const QList<RowRef>& rows) {
  std::vector<SyncTable> tables;
  tables.reserve(static_cast<size_t>(rows.size()));
  for (const RowRef& row : rows) tables.push_back(requireSyncTable(row.table));
  db::Database& database = db();
  db::Savepoint savepoint = database.savepoint();
  for (qsizetype i = 0; i < rows.size(); ++i) {
    database.execute(
        QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ? AND dead_at IS NOT NULL"),
        {tableName(tables[static_cast<size_t>(i)]), rows.at(i).rowId});
  }
  savepoint.release();
}

// Attempt counts go too, and every parked row becomes pushable.
void LocalSyncStore::clearAllDeadLetters() {
  try {
    db().execute(QStringLiteral("DELETE FROM sync_dead_letters"));
  } catch (const std::exception& error) {
    logFailure(QStringLiteral("clearAllDeadLetters failed:"), error);
  }
}

ChangeInFlightError::ChangeInFlightError()
    : Error(QStringLiteral("This change is being sent right now. Try again in a moment.")) {}

// There are three cases. A missing row only loses its record. A row never synced (synced_at NULL)
// is deleted with its subtree, except for Profiles. Example: a routine made offline goes with its
// days, exercises, sets and all their records. Otherwise the row stays as it is locally, but is
// unflagged and, for tables with tombstones, undeleted.
void LocalSyncStore::discardLocalChange(const QString& table, const QString& id) {
  const SyncTable t = requireSyncTable(table);
  const QString name = tableName(t);
  // Its push may land after the discard and bring back what the user gave up.
  if (m_inFlight.contains(name + QLatin1Char('/') + id))
    throw ChangeInFlightError();
  db::Database& database = db();
  db::Savepoint savepoint = database.savepoint();
  // Read inside the savepoint, so the branch chosen and its writes belong to the same unit.
  const auto rows = database.select(QStringLiteral("SELECT synced_at FROM %1 WHERE id = ?").arg(name), {id});
  if (rows.empty()) {
    deleteDeadLetter(database, t, id);
  } else if (rows.front().isNull(QStringLiteral("synced_at")) && t != SyncTable::Profiles) {
    // Never reached the server: nothing there to fall back to, so the row goes with its subtree.
    for (const Descendants& level : descendantsOf(t)) {
      const QString child = tableName(level.table);
      database.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ?2 AND row_id IN (%1)")
                           .arg(level.ids),
                       {id, child});
      database.execute(QStringLiteral("DELETE FROM %1 WHERE id IN (%2)").arg(child, level.ids), {id});
    }
    database.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(name), {id});
    deleteDeadLetter(database, t, id);
  } else {
    // Clearing deleted_at brings back a row whose local deletion is being discarded.
    const QString reset = hasTombstones(t) ? QStringLiteral("pending_sync = 0, deleted_at = NULL")
                                           : QStringLiteral("pending_sync = 0");
    database.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(name, reset), {id});
    deleteDeadLetter(database, t, id);
  }
  savepoint.release();
}

}  // namespace novaro::sync

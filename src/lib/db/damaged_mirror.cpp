/*
 * Moves a damaged SQLite mirror out of the way while saving what it can of the rows with unpushed
 * local changes. readPendingRows opens the file read-only through the raw SQLite API and copies
 * every pending_sync row of a fixed table list into JSON; setAsideDamagedMirror writes that JSON
 * next to the file, then renames the database and its -wal and -shm companions under one
 * timestamped stem. Reading must come first, because after the rename nothing is left at `path`.
 */
#include "lib/db/damaged_mirror.h"

#include <sqlite3.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "lib/db/DatabaseError.h"
#include "lib/util/Logging.h"

namespace novaro::db {

namespace {

// The tables whose rows carry local changes the server has not seen yet.
const char* const kPendingTables[] = {"profiles", "professional_clients", "routines",
                                      "routine_days", "exercises", "exercise_sets"};

QJsonValue columnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    // NULL and any other storage class, BLOB included, fall to the default branch and become JSON
    // null.
    case SQLITE_INTEGER: return QJsonValue(static_cast<qint64>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QJsonValue(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
      return QJsonValue(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                          sqlite3_column_bytes(stmt, column)));
    default: return QJsonValue();
  }
}

// Whatever pending rows each table still yields; a table that fails part-way keeps the
// rows read before the failure.
QJsonObject readPendingRows(const QString& path, qint64& count) {
  QJsonObject tables;
  sqlite3* db = nullptr;
  // SQLite can hand back a handle even when the open fails, so it is closed before returning an
  // empty object with `count` unchanged.
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return tables;
  }
  for (const char* table : kPendingTables) {
    const QByteArray sql = QByteArray("SELECT * FROM ") + table + " WHERE pending_sync = 1";
    sqlite3_stmt* stmt = nullptr;
    // A table that cannot be prepared, for example one missing from the damaged file, is skipped
    // and the remaining tables are still read.
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      continue;
    }
    QJsonArray rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      QJsonObject row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        row.insert(QString::fromUtf8(sqlite3_column_name(stmt, c)), columnValue(stmt, c));
      rows.append(row);
    }
    sqlite3_finalize(stmt);
    if (!rows.isEmpty()) tables.insert(QString::fromLatin1(table), rows);
    count += rows.size();
  }
  sqlite3_close(db);
  return tables;
}

}  // namespace

DamagedMirror setAsideDamagedMirror(const QString& path, qint64 nowMs) {
  DamagedMirror result;
  // With path "/x/mirror.db" and nowMs 1000 the stem is "/x/mirror.db.damaged-1000", and the
  // export becomes "/x/mirror.db.damaged-1000.pending.json".
  const QString stem = path + QStringLiteral(".damaged-%1").arg(nowMs);
  const QJsonObject pending = readPendingRows(path, result.pendingRows);
  if (result.pendingRows > 0) {
    QFile file(stem + QStringLiteral(".pending.json"));
    // NewOnly makes the open fail rather than overwrite an existing export; exportFile is then
    // left empty while the move still goes ahead.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      file.write(QJsonDocument(pending).toJson());
      if (file.flush()) result.exportFile = file.fileName();
    }
  }
  if (!QFile::rename(path, stem)) throw DatabaseError(QStringLiteral("cannot move the damaged database aside"));
  result.movedTo = stem;
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString extra = path + QLatin1String(suffix);
    // The companion files are moved only when present, and a failed rename of either one does not
    // stop the function.
    if (QFile::exists(extra)) QFile::rename(extra, stem + QLatin1String(suffix));
  }
  qCWarning(log::db).noquote() << "damaged database moved aside; pending rows kept in an export:"
                               << result.pendingRows;
  return result;
}

}  // namespace novaro::db

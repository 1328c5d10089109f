/*
 * Ties the local database to one user id kept in a one-row table. claimMirror reads that owner, or
 * infers one from routines and relationships when none is recorded. When another user's rows are
 * present it copies the whole database to a side file for that user and empties the given tables.
 * It then merges the newcomer's own side file back, if one exists, and records the newcomer.
 * setAsidePath gives both directions the same file name per user.
 */
#include "lib/db/mirror_owner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "lib/db/Database.h"
#include "lib/db/Transaction.h"
#include "lib/util/private_files.h"

namespace novaro::db {

namespace {

QString ownerOf(Database& database) {
  // The table is created on demand so this also works on databases that never recorded an owner;
  // only the first row is read.
  database.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS local_mirror_owner (user_id TEXT NOT NULL)"));
  const auto rows = database.select(QStringLiteral("SELECT user_id FROM local_mirror_owner LIMIT 1"));
  // An empty string means no owner is recorded.
  return rows.empty() ? QString() : rows.front().value(QStringLiteral("user_id")).toString();
}

void setOwner(Database& database, const QString& userId) {
  Transaction transaction(database);
  // Delete and insert share one transaction, which keeps the table at one row.
  database.execute(QStringLiteral("DELETE FROM local_mirror_owner"));
  database.execute(QStringLiteral("INSERT INTO local_mirror_owner (user_id) VALUES (?)"), {userId});
  transaction.commit();
}

// A mirror from before owners were recorded: the trainer its routines and relations name.
QString inferredOwner(Database& database, const QString& userId) {
  // UNION removes duplicates; the first non-empty id other than the newcomer's is taken as owner.
  const auto rows = database.select(QStringLiteral(
      "SELECT trainer_id AS id FROM routines UNION SELECT professional_id AS id FROM professional_clients"));
  for (const auto& row : rows) {
    const QString id = row.value(QStringLiteral("id")).toString();
    // E.g. ids "u1" and "u2" with userId "u1" give "u2"; with only "u1" or none, the newcomer is
    // treated as owner.
    if (!id.isEmpty() && id != userId) return id;
  }
  return userId;
}

bool hasRows(Database& database, const QStringList& tables) {
  for (const QString& table : tables) {
    // Stops at the first table holding any row.
    if (!database.select(QStringLiteral("SELECT 1 AS x FROM %1 LIMIT 1").arg(table)).empty()) return true;
  }
  return false;
}

QStringList columnsOf(Database& database, const QString& schema, const QString& table) {
  QStringList columns;
  for (const auto& row : database.select(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, table)))
    columns << row.value(QStringLiteral("name")).toString();
  return columns;
}

void setAside(Database& database, const QString& databasePath, const QString& owner, const QStringList& tables) {
  const QString path = setAsidePath(databasePath, owner);
  // VACUUM INTO fails on an existing non-empty file, so an older copy for this owner is removed
  // first.
  QFile::remove(path);
  // The copy holds the whole database, not only the listed tables.
  database.execute(QStringLiteral("VACUUM INTO ?"), {path});
  restrictToOwner(path);
  Transaction transaction(database);
  // Deleting in the list's order removes children before parents.
  for (const QString& table : tables) database.execute(QStringLiteral("DELETE FROM ") + table);
  transaction.commit();
}

void bringBack(Database& database, const QString& path, const QStringList& tables) {
  // Attached before the transaction, and detached on both the success and the failure path.
  database.execute(QStringLiteral("ATTACH DATABASE ? AS aside"), {path});
  try {
    Transaction transaction(database);
    // Parents first, so that rows referring to them find them.
    for (auto it = tables.crbegin(); it != tables.crend(); ++it) {
      const QStringList own = columnsOf(database, QStringLiteral("main"), *it);
      const QSet<QString> kept(own.cbegin(), own.cend());
      QStringList shared;
      // Only columns present in both schemas are copied, so a side file with an older or newer
      // column set still merges; names are double-quoted.
      for (const QString& column : columnsOf(database, QStringLiteral("aside"), *it))
        if (kept.contains(column)) shared << QLatin1Char('"') + column + QLatin1Char('"');
      // A table missing from the side file reports no columns and is skipped.
      if (shared.isEmpty()) continue;
      const QString list = shared.join(QLatin1Char(','));
      // OR REPLACE lets side-file rows overwrite rows with the same key in the main database.
      database.execute(QStringLiteral("INSERT OR REPLACE INTO main.%1 (%2) SELECT %2 FROM aside.%1").arg(*it, list));
    }
    transaction.commit();
  } catch (...) {
    // Detaching before rethrowing lets a later attempt attach under the same alias.
    database.execute(QStringLiteral("DETACH DATABASE aside"));
    throw;
  }
  database.execute(QStringLiteral("DETACH DATABASE aside"));
  // The side file is deleted only after the merge committed.
  QFile::remove(path);
}

}  // namespace

QString setAsidePath(const QString& databasePath, const QString& userId) {
  // Ids come from the server; only their safe characters make a file name.
  QString safe = userId;
  // E.g. "a/b:c" becomes "abc", so the id cannot leave the database's folder.
  safe.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")));
  const QFileInfo info(databasePath);
  // completeBaseName drops only the last suffix: "/data/app.db" with "u1" gives "/data/app-u1.db".
  return info.absolutePath() + QStringLiteral("/") + info.completeBaseName() + u'-' + safe + QStringLiteral(".db");
}

bool claimMirror(Database& database, const QString& databasePath, const QString& userId, const QStringList& tables) {
  // Without a file path there is nowhere to put a side file, so nothing is claimed.
  if (userId.isEmpty() || databasePath.isEmpty() || databasePath == QLatin1String(Database::kInMemory)) return false;
  QString owner = ownerOf(database);
  if (owner == userId) return false;
  if (owner.isEmpty()) owner = inferredOwner(database, userId);
  bool changed = false;
  // An inferred owner equal to the newcomer, or empty tables, writes no side file.
  if (owner != userId && hasRows(database, tables)) {
    setAside(database, databasePath, owner, tables);
    changed = true;
  }
  const QString mine = setAsidePath(databasePath, userId);
  // A side file left from this user's earlier session is brought back.
  if (QFile::exists(mine)) {
    bringBack(database, mine, tables);
    changed = true;
  }
  // The owner is recorded even when no rows moved.
  setOwner(database, userId);
  return changed;
}

}  // namespace novaro::db

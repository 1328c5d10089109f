/*
 * Loads numbered SQL scripts from the resource folder and brings a database's schema up to date
 * with them. registeredMigrations parses each file name into a version and a description and reads
 * the exact bytes. applyMigrations takes that list, creates the bookkeeping table if needed and
 * checks every recorded row against the known scripts and their SHA-256 checksums. It then runs
 * each unrecorded script in ascending version order, inserting its record row in the same
 * transaction as the script.
 */
#include "lib/db/migrations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/Transaction.h"
#include "lib/util/Clock.h"

namespace novaro::db {

std::vector<Migration> registeredMigrations() {
  // A name must be digits, an underscore and a lower-case description ending in .sql, e.g.
  // "0003_add_sets.sql" gives version 3 and description "add_sets".
  static const QRegularExpression pattern(QStringLiteral("^(\\d+)_([a-z0-9_]+)\\.sql$"));
  const QDir folder(QStringLiteral(":/db/migrations"));
  std::vector<Migration> migrations;
  // Name order puts zero-padded numbers in sequence, but applyMigrations sorts by version again,
  // so it does not rely on this order.
  const QStringList names = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = pattern.match(name);
    // Any .sql file with a non-conforming name aborts the whole load instead of being skipped.
    if (!match.hasMatch()) throw DatabaseError(QStringLiteral("unexpected migration file name %1").arg(name));
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      throw DatabaseError(QStringLiteral("cannot read migration %1").arg(name));
    }
    migrations.push_back({match.captured(1).toInt(), match.captured(2), file.readAll()});
  }
  // An empty resource folder is an error rather than an empty list.
  if (migrations.empty()) throw DatabaseError(QStringLiteral("no migrations are built in"));
  return migrations;
}

QByteArray migrationChecksum(const QByteArray& sql) {
  // The hex text is ASCII, so it survives being stored as TEXT and read back through toLatin1 for
  // comparison.
  return QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex();
}

void applyMigrations(Database& db, const std::vector<Migration>& migrations, const Clock& clock) {
  const QString table = QString::fromLatin1(kMigrationTable);
  // IF NOT EXISTS lets this run on every open, on new and existing databases alike.
  db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table +
             QStringLiteral(" (version INTEGER PRIMARY KEY, description TEXT NOT NULL,"
                            " checksum TEXT NOT NULL, applied_at INTEGER NOT NULL)"));

  std::vector<const Migration*> ordered;
  QHash<int, const Migration*> byVersion;
  for (const Migration& migration : migrations) {
    // Duplicates are rejected before anything is executed, so a bad list changes nothing.
    if (byVersion.contains(migration.version)) {
      throw DatabaseError(QStringLiteral("migration %1 is registered twice").arg(migration.version));
    }
    byVersion.insert(migration.version, &migration);
    ordered.push_back(&migration);
  }
  // Sorting is numeric, so version 2 runs before 10 whatever order the caller passed.
  std::sort(ordered.begin(), ordered.end(),
            [](const Migration* a, const Migration* b) { return a->version < b->version; });

  // Only membership is used later; the stored checksum is kept alongside it.
  QHash<int, QByteArray> applied;
  for (const Row& row : db.select(QStringLiteral("SELECT version, checksum FROM ") + table +
                                  QStringLiteral(" ORDER BY version"))) {
    const int version = row.value(QStringLiteral("version")).toInt();
    const QByteArray checksum = row.value(QStringLiteral("checksum")).toString().toLatin1();
    // A recorded version absent from this build yields nullptr, which stops everything before any
    // pending script runs.
    const Migration* known = byVersion.value(version);
    if (!known) {
      throw DatabaseError(
          QStringLiteral("migration %1 was applied by a newer release and is unknown to this one").arg(version));
    }
    // Any changed byte, whitespace included, changes the hash and is refused.
    if (migrationChecksum(known->sql) != checksum) {
      throw DatabaseError(
          QStringLiteral("migration %1 was previously applied but has been modified").arg(version));
    }
    applied.insert(version, checksum);
  }

  for (const Migration* migration : ordered) {
    // Gaps are filled: with 1 and 3 recorded and 1, 2, 3 known, only 2 runs.
    if (applied.contains(migration->version)) continue;
    try {
      // The script and its record row are committed by the single commit below, so a script is
      // recorded only when it has completed.
      Transaction transaction = db.transaction();
      db.executeScript(migration->sql);
      db.execute(QStringLiteral("INSERT INTO ") + table +
                     QStringLiteral(" (version, description, checksum, applied_at) VALUES (?, ?, ?, ?)"),
                 {migration->version, migration->description, QString::fromLatin1(migrationChecksum(migration->sql)),
                  clock.nowMs()});
      transaction.commit();
    } catch (const std::exception& error) {
      throw DatabaseError(QStringLiteral("migration %1 (%2) failed: %3")
                              .arg(migration->version)
                              .arg(migration->description, errorMessage(error)));
    }
  }
}

}  // namespace novaro::db

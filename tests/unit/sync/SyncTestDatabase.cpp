/*
 * Builds in-memory databases for the sync tests from the bootstrap script, and reads single values
 * out of them for assertions.
 */
#include "SyncTestDatabase.h"

#include <QFile>

namespace novaro::sync::test {

std::unique_ptr<db::Database> makeSyncDatabase() {
  auto database = std::make_unique<db::Database>(QString::fromLatin1(db::Database::kInMemory));
  QFile bootstrap(QStringLiteral(":/db/bootstrap.sql"));
  // The bootstrap SQL comes from the Qt resource system; without it no database can be built.
  if (!bootstrap.open(QIODevice::ReadOnly)) throw std::runtime_error("bootstrap text missing");
  database->executeScript(bootstrap.readAll());
  // Adds server_created_at, which the set-log tests seed and read.
  database->execute(QStringLiteral("ALTER TABLE exercise_set_logs ADD COLUMN server_created_at INTEGER"));
  return database;
}

QVariant scalar(db::Database& database, const QString& sql, const QVariantList& params) {
  const auto rows = database.select(sql, params);
  // A query that returns no rows gives a null QVariant, which toLongLong reads as 0.
  return rows.empty() ? QVariant() : rows.front().at(0);
}

qint64 count(db::Database& database, const QString& table) {
  return scalar(database, QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

}  // namespace novaro::sync::test

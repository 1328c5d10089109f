/*
 * Drops a table's plain indexes for the length of a bulk write and builds them again afterwards.
 * The constructor records each index's CREATE statement in the local_deferred_indexes table and
 * drops the index, both inside one savepoint. restore() or the destructor rebuilds the indexes
 * from those records. Because the records live in the database, indexes whose rebuild never ran
 * can still be rebuilt later by restoreDeferredIndexes, for one table or for every table.
 */
#include "lib/db/DeferredIndexes.h"

#include <utility>

#include "lib/db/Database.h"
#include "lib/db/Savepoint.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::db {

namespace {

// In KiB, set negated: SQLite reads a negative cache_size as KiB, not pages.
constexpr int kBuildCacheKib = 4 * 1024;

// Doubles embedded quotes, so a"b becomes "a""b".
QString quoted(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

bool exists(Database& database, const QString& type, const QString& name) {
  return !database.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?"), {type, name})
              .empty();
}

}  // namespace

// Only indexes made by CREATE INDEX (origin 'c', with stored SQL) are taken; ?1 binds the table
// name for both of its uses.
DeferredIndexes::DeferredIndexes(Database& database, const QString& table) : m_db(&database), m_table(table) {
  // Plain indexes only: a unique one decides which rows the table accepts.
  static const QString plainIndexes = QStringLiteral(
      "SELECT m.name, m.sql FROM sqlite_master m JOIN pragma_index_list(?1) l ON l.name = m.name "
      "WHERE m.type = 'index' AND m.tbl_name = ?1 AND l.\"unique\" = 0 AND l.origin = 'c' AND m.sql IS NOT NULL "
      "ORDER BY m.name");
  // Recording and dropping commit together: a throw leaves every index in place.
  Savepoint savepoint = database.savepoint();
  database.execute(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS local_deferred_indexes (name TEXT PRIMARY KEY, table_name TEXT NOT NULL, "
      "sql TEXT NOT NULL)"));
  for (const Row& index : database.select(plainIndexes, {table})) {
    const QString name = index.at(0).toString();
    // OR REPLACE: a name left over from a run that was never restored takes the current SQL.
    database.execute(QStringLiteral("INSERT OR REPLACE INTO local_deferred_indexes (name, table_name, sql) "
                                    "VALUES (?, ?, ?)"),
                     {name, table, index.at(1)});
    database.execute(QStringLiteral("DROP INDEX ") + quoted(name));
    m_names.append(name);
  }
  savepoint.release();
}

DeferredIndexes::~DeferredIndexes() {
  // Null once restore() ran, so the rebuild runs at most once.
  if (!m_db) return;
  try {
    restore();
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "could not build the indexes of" << m_table << "again:" << errorMessage(error);
  }
}

void DeferredIndexes::restore() {
  Database* database = std::exchange(m_db, nullptr);
  if (database && !m_names.isEmpty()) restoreDeferredIndexes(*database, m_table);
}

int restoreDeferredIndexes(Database& database) { return restoreDeferredIndexes(database, QString()); }

int restoreDeferredIndexes(Database& database, const QString& table) {
  if (!exists(database, QStringLiteral("table"), QStringLiteral("local_deferred_indexes"))) return 0;
  const auto records = database.select(
      QStringLiteral("SELECT name, sql FROM local_deferred_indexes WHERE ?1 = '' OR table_name = ?1 ORDER BY name"),
      {table.isNull() ? QStringLiteral("") : table});
  if (records.empty()) return 0;
  // SQLite sorts an index's keys in memory up to the page cache's size (large during a
  // pull): a smaller cache while building keeps the peak down, the sort goes on in runs.
  const QVariant cacheSize = database.select(QStringLiteral("PRAGMA cache_size")).front().at(0);
  database.executeScript(QByteArrayLiteral("PRAGMA cache_size = -") + QByteArray::number(kBuildCacheKib));
  // Declared before the savepoint, so it is destroyed after it and sets the cache back on failure
  // too.
  struct CacheBack {
    Database& database;
    QVariant size;
    ~CacheBack() {
      try {
        database.executeScript(QByteArrayLiteral("PRAGMA cache_size = ") + QByteArray::number(size.toLongLong()));
      } catch (const std::exception& error) {
        qCWarning(log::db).noquote() << "could not set the page cache back:" << errorMessage(error);
      }
    }
  } cacheBack{database, cacheSize};
  // Built and struck off together: a failure leaves both as they were.
  Savepoint savepoint = database.savepoint();
  int built = 0;
  for (const Row& record : records) {
    const QString name = record.at(0).toString();
    // An index already present is struck off without being counted.
    if (!exists(database, QStringLiteral("index"), name)) {
      database.execute(record.at(1).toString());
      ++built;
    }
    database.execute(QStringLiteral("DELETE FROM local_deferred_indexes WHERE name = ?"), {name});
  }
  savepoint.release();
  return built;
}

}  // namespace novaro::db

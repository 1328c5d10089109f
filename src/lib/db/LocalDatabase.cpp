/*
 * Opens one database handle on first use and keeps it, or keeps the first open failure and
 * rethrows it on every later call. When the file reports corruption, it is set aside and a fresh
 * file is made. Migrations then run, and indexes left waiting by an unfinished bulk fill are
 * rebuilt before the handle is published. A listener set through whenMirrorReplaced hears once
 * about a set-aside file, whether it registers before or after the open.
 */
#include "lib/db/LocalDatabase.h"

#include <sqlite3.h>

#include <utility>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/DeferredIndexes.h"
#include "lib/util/Clock.h"
#include "lib/util/Logging.h"

namespace novaro::db {

LocalDatabase::LocalDatabase(QString path, const Clock& clock)
    : LocalDatabase(std::move(path), clock, registeredMigrations()) {}

LocalDatabase::LocalDatabase(QString path, const Clock& clock, std::vector<Migration> migrations)
    : m_path(std::move(path)), m_clock(clock), m_migrations(std::move(migrations)), m_objects(clock) {}

// Defined here, where Database is a complete type, because the unique_ptr member cannot delete an
// incomplete one.
LocalDatabase::~LocalDatabase() = default;

Database& LocalDatabase::getDb() {
  if (m_database) return *m_database;
  if (m_openFailure) std::rethrow_exception(m_openFailure);
  try {
    std::unique_ptr<Database> database;
    try {
      database = std::make_unique<Database>(m_path);
    } catch (const DatabaseError& error) {
      // The low byte of an extended SQLite result code is its primary code, so every
      // SQLITE_CORRUPT variant qualifies. Any other error, and any in-memory database, is rethrown
      // unchanged.
      if ((error.code() & 0xff) != SQLITE_CORRUPT || m_path == QLatin1String(Database::kInMemory)) throw;
      qCCritical(log::db).noquote() << "damaged database:" << error.message();
      m_damaged = setAsideDamagedMirror(m_path, m_clock.nowMs());
      database = std::make_unique<Database>(m_path);
    }
    applyMigrations(*database, m_migrations, m_clock);
    try {
      // A bulk fill the last run did not finish may have left a table without its indexes.
      restoreDeferredIndexes(*database);
    } catch (const std::exception& error) {
      qCWarning(log::db).noquote() << "could not build the waiting indexes:" << errorMessage(error);
    }
    // Published only after migrations succeed, so a migration error leaves m_database empty and is
    // cached below as the open failure.
    m_database = std::move(database);
  } catch (...) {
    m_openFailure = std::current_exception();
    throw;
  }
  // Outside the try, so a listener problem can never become a cached open failure.
  tellMirrorReplaced();
  return *m_database;
}

void LocalDatabase::whenMirrorReplaced(std::function<void(const DamagedMirror&)> listener) {
  m_replacedListener = std::move(listener);
  tellMirrorReplaced();
}

void LocalDatabase::tellMirrorReplaced() {
  if (!m_damaged || !m_database || !m_replacedListener || m_replacedTold) return;
  m_replacedTold = true;
  // The listener is cleared before it runs, so it fires at most once even when it throws.
  const auto listener = std::exchange(m_replacedListener, nullptr);
  try {
    listener(*m_damaged);
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "could not tell about the replaced database:" << errorMessage(error);
  }
}

bool LocalDatabase::initializeDatabase() {
  if (m_initialized) return true;
  try {
    Database& db = getDb();
    for (const QString& statement : splitBootstrapText(bootstrapText())) db.execute(statement);
    for (const QString& statement : additiveColumnStatements()) {
      try {
        db.execute(statement);
      } catch (const std::exception&) {
        // Normally "duplicate column"; a column that is really missing shows up in the drift check.
      }
    }
    runRoutineDaysWeekdayUpgrade(db, m_upgradeLogger);
    m_driftError.reset();
    checkSchemaDrift(db);
    m_initialized = true;
    return true;
  } catch (const SchemaDriftError& drift) {
    m_driftError = drift;
    qCWarning(log::db).noquote() << "schema drift — continuing degraded:" << drift.message();
    m_initialized = true;
    return true;
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "initializeDatabase failed:" << errorMessage(error);
    // m_initialized stays false, so the next call tries the bootstrap again; an open failure,
    // though, comes back from getDb's cache.
    return false;
  }
}

}  // namespace novaro::db

/*
 * Wraps an SQLite savepoint: the constructor opens it under a name the Database supplies, and
 * release or rollback ends it exactly once.
 */
#include "lib/db/Savepoint.h"

#include <utility>

#include "lib/db/Database.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::db {

Savepoint::Savepoint(Database& db) : m_db(&db), m_name(db.nextSavepointName()) {
  db.executeScript(QByteArrayLiteral("SAVEPOINT ") + m_name.toUtf8());
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_name(std::move(other.m_name)) {}

Savepoint::~Savepoint() {
  if (!m_db) return;
  try {
    rollback();
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "rollback to savepoint failed:" << errorMessage(error);
  }
}

void Savepoint::release() {
  // The pointer is cleared before the statement runs, so a failed RELEASE still leaves the guard
  // inactive, and the destructor does not try again.
  Database* db = std::exchange(m_db, nullptr);
  if (db) db->executeScript(QByteArrayLiteral("RELEASE ") + m_name.toUtf8());
}

void Savepoint::rollback() {
  Database* db = std::exchange(m_db, nullptr);
  if (!db) return;
  db->executeScript(QByteArrayLiteral("ROLLBACK TO ") + m_name.toUtf8());
  // ROLLBACK TO leaves the savepoint open in SQLite, so RELEASE is still needed to remove it.
  db->executeScript(QByteArrayLiteral("RELEASE ") + m_name.toUtf8());
}

}  // namespace novaro::db

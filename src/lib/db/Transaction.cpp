#include "lib/db/Transaction.h"

#include <utility>

#include "lib/db/Database.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::db {

// IMMEDIATE takes the write lock up front, so a writer never fails halfway
// when another connection (another window's helper, a test) writes.
Transaction::Transaction(Database& db, Durability durability) : m_db(&db) {
  // The level can only change outside a transaction; it goes back when this one ends.
  if (durability == Durability::Pulled && !db.inTransaction()) {
    db.executeScript(QByteArrayLiteral("PRAGMA synchronous = NORMAL"));
    m_relaxed = true;
  }
  try {
    db.execute(QStringLiteral("BEGIN IMMEDIATE"));
  } catch (...) {
    restoreDurability(db);
    throw;
  }
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_relaxed(std::exchange(other.m_relaxed, false)) {}

void Transaction::restoreDurability(Database& db) {
  if (!std::exchange(m_relaxed, false)) return;
  db.executeScript(QByteArrayLiteral("PRAGMA synchronous = FULL"));
}

Transaction::~Transaction() {
  if (!m_db) return;
  try {
    rollback();
  } catch (const std::exception& error) {
    qCWarning(log::db).noquote() << "rollback failed:" << errorMessage(error);
  }
}

void Transaction::commit() {
  Database* db = std::exchange(m_db, nullptr);
  if (!db) return;
  try {
    db->execute(QStringLiteral("COMMIT"));
  } catch (...) {
    // A failed COMMIT can leave the transaction open; end it so the handle stays usable.
    if (db->inTransaction()) db->execute(QStringLiteral("ROLLBACK"));
    restoreDurability(*db);
    throw;
  }
  restoreDurability(*db);
}

void Transaction::rollback() {
  Database* db = std::exchange(m_db, nullptr);
  // SQLite may already have rolled back on its own (for example after SQLITE_FULL).
  if (!db) return;
  if (db->inTransaction()) db->execute(QStringLiteral("ROLLBACK"));
  restoreDurability(*db);
}

}  // namespace novaro::db

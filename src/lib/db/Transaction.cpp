#include "lib/db/Transaction.h"

#include <utility>

#include "lib/db/Database.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro::db {

// IMMEDIATE takes the write lock up front, so a writer never fails halfway
// when another connection (another window's helper, a test) writes.
Transaction::Transaction(Database& db) : m_db(&db) { db.execute(QStringLiteral("BEGIN IMMEDIATE")); }

Transaction::Transaction(Transaction&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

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
    throw;
  }
}

void Transaction::rollback() {
  Database* db = std::exchange(m_db, nullptr);
  // SQLite may already have rolled back on its own (for example after SQLITE_FULL).
  if (db && db->inTransaction()) db->execute(QStringLiteral("ROLLBACK"));
}

}  // namespace novaro::db

/*
 * Keeps SQLite's result code beside the message and puts both into the log description.
 */
#include "lib/db/DatabaseError.h"

namespace novaro::db {

DatabaseError::DatabaseError(const QString& message, int code) : Error(message), m_code(code) {}

QString DatabaseError::logDescription() const {
  return QStringLiteral("DatabaseError(code %1): %2").arg(m_code).arg(message());
}

}  // namespace novaro::db

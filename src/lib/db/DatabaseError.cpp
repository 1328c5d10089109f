#include "lib/db/DatabaseError.h"

namespace novaro::db {

DatabaseError::DatabaseError(const QString& message, int code) : Error(message), m_code(code) {}

}  // namespace novaro::db

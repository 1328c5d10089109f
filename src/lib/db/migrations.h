#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace novaro {
class Clock;
}

namespace novaro::db {

class Database;

// One numbered, forward-only migration. Its exact bytes are checksummed when
// applied; an applied migration is never edited (new columns go into the
// bootstrap's additive list).
struct Migration {
  int version = 0;
  QString description;
  QByteArray sql;
};

// The table that records applied migrations.
inline constexpr const char* kMigrationTable = "_novaro_migrations";

// The six migrations shipped as resources (:/db/migrations/NNNN_description.sql), by version.
std::vector<Migration> registeredMigrations();

// Lower-case hex SHA-256 of the exact bytes.
QByteArray migrationChecksum(const QByteArray& sql);

// Checks every recorded migration against `migrations` and applies the missing
// ones in ascending order, each in its own transaction together with its record.
// Throws DatabaseError (nothing of a failed migration stays) when a migration
// fails, when an applied one was changed, or when the file records a version
// this build does not know.
void applyMigrations(Database& db, const std::vector<Migration>& migrations, const Clock& clock);

}  // namespace novaro::db

/*
 * Maps the six sync tables to their SQL names and back, and tells which tables keep tombstones and
 * which report against a client. findSyncTable scans SYNC_TABLES in order, and requireSyncTable
 * throws for any name it does not find.
 */
#include "lib/sync/SyncTable.h"

#include "lib/util/Errors.h"

namespace novaro::sync {

QString tableName(SyncTable table) {
  switch (table) {
    case SyncTable::Profiles: return QStringLiteral("profiles");
    case SyncTable::ProfessionalClients: return QStringLiteral("professional_clients");
    case SyncTable::Routines: return QStringLiteral("routines");
    case SyncTable::RoutineDays: return QStringLiteral("routine_days");
    case SyncTable::Exercises: return QStringLiteral("exercises");
    case SyncTable::ExerciseSets: return QStringLiteral("exercise_sets");
  }
  // Reached only for a value outside the enumerators, which gets an empty name.
  return {};
}

std::optional<SyncTable> findSyncTable(QStringView name) {
  // Exact, case-sensitive match: "routine_days" gives RoutineDays, while "Routine_Days" gives
  // nullopt.
  for (const SyncTable table : SYNC_TABLES)
    if (name == tableName(table)) return table;
  return std::nullopt;
}

SyncTable requireSyncTable(const QString& name) {
  if (const auto table = findSyncTable(name)) return *table;
  throw Error(QStringLiteral("Invalid sync table: ") + name);
}

bool hasTombstones(SyncTable table) {
  // Profiles and ProfessionalClients are left out, so they have no tombstone stage.
  return table == SyncTable::Routines || table == SyncTable::RoutineDays || table == SyncTable::Exercises ||
         table == SyncTable::ExerciseSets;
}

bool hasSubject(SyncTable table) {
  return table == SyncTable::Routines || table == SyncTable::ProfessionalClients;
}

}  // namespace novaro::sync

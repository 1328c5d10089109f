#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace novaro::sync {

// The six tables the engine pushes, in push order (parents before children).
enum class SyncTable { Profiles, ProfessionalClients, Routines, RoutineDays, Exercises, ExerciseSets };

inline constexpr std::array<SyncTable, 6> SYNC_TABLES = {
    SyncTable::Profiles, SyncTable::ProfessionalClients, SyncTable::Routines,
    SyncTable::RoutineDays, SyncTable::Exercises, SyncTable::ExerciseSets};

// The table's SQL name. SQL text is only ever built from these constants, never
// from a name that came from a caller.
QString tableName(SyncTable table);
std::optional<SyncTable> findSyncTable(QStringView name);
// Throws novaro::Error "Invalid sync table: <name>" for any other name.
SyncTable requireSyncTable(const QString& name);

// The four routine tables keep local deletes as tombstones (`deleted_at`).
bool hasTombstones(SyncTable table);
// Rows whose failures and dead letters are reported against a client (`client_id`).
bool hasSubject(SyncTable table);

}  // namespace novaro::sync

/*
 * Describes the eight mirrored tables as constexpr column arrays grouped in kTables in dependency
 * order, each column pairing its SQL name with its model field name, a value kind and nullability.
 * Lookups by table or column name are linear, exact, case-sensitive scans. The named accessors
 * return fixed positions in kTables, so the array's order and those indexes must change together.
 * columnList turns a table's columns into a quoted SQL list in array order.
 */
#include "lib/db/table_model.h"

#include <array>

namespace novaro::db {

namespace {

using K = ColumnKind;
// Named flags keep the fourth argument of each ColumnDef readable.
constexpr bool kNull = true;
constexpr bool kNotNull = false;

// updated_at is Text, not Seconds, matching Profile::updatedAt holding the server's text as
// received.
constexpr std::array kProfiles{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"email", "email", K::Text, kNotNull},
    ColumnDef{"full_name", "fullName", K::Text, kNull},
    ColumnDef{"role", "role", K::Text, kNotNull},
    ColumnDef{"avatar_url", "avatarUrl", K::Text, kNull},
    ColumnDef{"language", "language", K::Text, kNotNull},
    ColumnDef{"created_at", "createdAt", K::Seconds, kNotNull},
    ColumnDef{"updated_at", "updatedAt", K::Text, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
};

// status and service_type are plain Text; their allowed values are not enforced here.
constexpr std::array kProfessionalClients{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"professional_id", "professionalId", K::Text, kNotNull},
    ColumnDef{"client_id", "clientId", K::Text, kNotNull},
    ColumnDef{"gym_id", "gymId", K::Text, kNull},
    ColumnDef{"status", "status", K::Text, kNotNull},
    ColumnDef{"service_type", "serviceType", K::Text, kNotNull},
    ColumnDef{"share_cross_data", "shareCrossData", K::Boolean, kNotNull},
    ColumnDef{"invited_at", "invitedAt", K::Seconds, kNotNull},
    ColumnDef{"accepted_at", "acceptedAt", K::Seconds, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
};

// client_id is nullable: a routine without a client is a template, as in the routine model.
constexpr std::array kRoutines{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"trainer_id", "trainerId", K::Text, kNotNull},
    ColumnDef{"client_id", "clientId", K::Text, kNull},
    ColumnDef{"name", "name", K::Text, kNotNull},
    ColumnDef{"is_active", "isActive", K::Boolean, kNotNull},
    ColumnDef{"progression_type", "progressionType", K::Text, kNull},
    ColumnDef{"created_at", "createdAt", K::Seconds, kNotNull},
    ColumnDef{"updated_at", "updatedAt", K::Seconds, kNotNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
    ColumnDef{"deleted_at", "deletedAt", K::Seconds, kNull},
};

// "order" is a reserved word, which is why columnList quotes every name.
constexpr std::array kRoutineDays{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"routine_id", "routineId", K::Text, kNotNull},
    ColumnDef{"day_name", "dayName", K::Text, kNotNull},
    ColumnDef{"weekday", "weekday", K::Integer, kNull},
    ColumnDef{"order", "order", K::Integer, kNotNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
    ColumnDef{"deleted_at", "deletedAt", K::Seconds, kNull},
};

// sets through target_rpe are the per-exercise summary rewritten from exercise_sets.
constexpr std::array kExercises{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"routine_day_id", "routineDayId", K::Text, kNotNull},
    ColumnDef{"name", "name", K::Text, kNotNull},
    ColumnDef{"youtube_url", "youtubeUrl", K::Text, kNull},
    ColumnDef{"sets", "sets", K::Integer, kNotNull},
    ColumnDef{"reps", "reps", K::Text, kNotNull},
    ColumnDef{"weight", "weight", K::Text, kNull},
    ColumnDef{"rest_seconds", "restSeconds", K::Integer, kNull},
    ColumnDef{"notes", "notes", K::Text, kNull},
    ColumnDef{"order", "order", K::Integer, kNotNull},
    ColumnDef{"target_rpe", "targetRpe", K::Integer, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
    ColumnDef{"deleted_at", "deletedAt", K::Seconds, kNull},
};

// The SQL column target_weight maps to the field weight; the two names differ only here.
constexpr std::array kExerciseSets{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"exercise_id", "exerciseId", K::Text, kNotNull},
    ColumnDef{"set_number", "setNumber", K::Integer, kNotNull},
    ColumnDef{"reps", "reps", K::Text, kNotNull},
    ColumnDef{"target_weight", "weight", K::Text, kNull},
    ColumnDef{"target_rpe", "targetRpe", K::Integer, kNull},
    ColumnDef{"rest_seconds", "restSeconds", K::Integer, kNull},
    ColumnDef{"set_type", "setType", K::Text, kNotNull},
    ColumnDef{"notes", "notes", K::Text, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
    ColumnDef{"deleted_at", "deletedAt", K::Seconds, kNull},
};

// exercise_id is nullable while exercise_name_snapshot keeps the exercise's name.
constexpr std::array kExerciseLogs{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"exercise_id", "exerciseId", K::Text, kNull},
    ColumnDef{"exercise_name_snapshot", "exerciseNameSnapshot", K::Text, kNull},
    ColumnDef{"client_id", "clientId", K::Text, kNotNull},
    ColumnDef{"completed_at", "completedAt", K::Seconds, kNotNull},
    ColumnDef{"difficulty_level", "difficultyLevel", K::Text, kNotNull},
    ColumnDef{"actual_sets", "actualSets", K::Integer, kNull},
    ColumnDef{"actual_reps", "actualReps", K::Text, kNull},
    ColumnDef{"actual_weight", "actualWeight", K::Text, kNull},
    ColumnDef{"notes", "notes", K::Text, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
};

// server_created_at is nullable, while logged_at is required.
constexpr std::array kExerciseSetLogs{
    ColumnDef{"id", "id", K::Text, kNotNull},
    ColumnDef{"exercise_id", "exerciseId", K::Text, kNull},
    ColumnDef{"client_id", "clientId", K::Text, kNotNull},
    ColumnDef{"exercise_log_id", "exerciseLogId", K::Text, kNull},
    ColumnDef{"set_number", "setNumber", K::Integer, kNotNull},
    ColumnDef{"actual_reps", "actualReps", K::Integer, kNotNull},
    ColumnDef{"actual_weight", "actualWeight", K::Text, kNull},
    ColumnDef{"actual_rpe", "actualRpe", K::Integer, kNull},
    ColumnDef{"notes", "notes", K::Text, kNull},
    ColumnDef{"logged_at", "loggedAt", K::Seconds, kNotNull},
    ColumnDef{"server_created_at", "serverCreatedAt", K::Seconds, kNull},
    ColumnDef{"synced_at", "syncedAt", K::Seconds, kNull},
    ColumnDef{"pending_sync", "pendingSync", K::Boolean, kNotNull},
};

// The spans point at constexpr arrays with static storage, so they stay valid for the program's
// life; positions 0 to 7 are what the accessors below index.
const std::array<TableDef, 8> kTables{{
    {"profiles", "profiles", kProfiles},
    {"professional_clients", "professionalClients", kProfessionalClients},
    {"routines", "routines", kRoutines},
    {"routine_days", "routineDays", kRoutineDays},
    {"exercises", "exercises", kExercises},
    {"exercise_sets", "exerciseSets", kExerciseSets},
    {"exercise_logs", "exerciseLogs", kExerciseLogs},
    {"exercise_set_logs", "exerciseSetLogs", kExerciseSetLogs},
}};

// string_view is not NUL-terminated, so the length is passed explicitly; the names are ASCII, so
// Latin-1 is exact.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Returns nullptr for an unknown column; the comparison is exact and case-sensitive.
const ColumnDef* TableDef::find(QStringView column) const {
  for (const ColumnDef& def : columns) {
    if (column == QLatin1StringView(def.column.data(), static_cast<qsizetype>(def.column.size()))) return &def;
  }
  return nullptr;
}

// E.g. routine_days gives "id", "routine_id", "day_name", "weekday", "order", "synced_at",
// "pending_sync", "deleted_at", each quoted and separated by ", ".
QString TableDef::columnList() const {
  QString list;
  for (const ColumnDef& def : columns) {
    if (!list.isEmpty()) list += QStringLiteral(", ");
    list += quoteIdentifier(latin1(def.column));
  }
  return list;
}

// The std::array converts implicitly to a span over all eight entries.
std::span<const TableDef> tableModel() { return kTables; }

// Returns nullptr for an unknown table; the scan follows kTables order.
const TableDef* findTable(QStringView name) {
  for (const TableDef& table : kTables) {
    if (name == QLatin1StringView(table.name.data(), static_cast<qsizetype>(table.name.size()))) return &table;
  }
  return nullptr;
}

// These indexes must follow kTables' order; inserting a table there shifts them.
const TableDef& profilesTable() { return kTables[0]; }
const TableDef& professionalClientsTable() { return kTables[1]; }
const TableDef& routinesTable() { return kTables[2]; }
const TableDef& routineDaysTable() { return kTables[3]; }
const TableDef& exercisesTable() { return kTables[4]; }
const TableDef& exerciseSetsTable() { return kTables[5]; }
const TableDef& exerciseLogsTable() { return kTables[6]; }
const TableDef& exerciseSetLogsTable() { return kTables[7]; }

// Embedded quotes are doubled: my"col becomes "my""col".
QString quoteIdentifier(QStringView name) {
  QString quoted = name.toString();
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace novaro::db

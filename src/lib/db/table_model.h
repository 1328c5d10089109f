#pragma once

#include <QString>
#include <span>
#include <string_view>

// The eight mirrored tables as the program expects them: each column's SQL name,
// its field name in the row structs and how its value is mapped. This is also
// the expected shape of the drift check. The four local-only tables
// (notification_inbox, notification_backfill_cursor, sync_dead_letters,
// local_backfills) are not part of it and are used through plain SQL.
namespace novaro::db {

enum class ColumnKind {
  Text,     // QString
  Integer,  // qint64
  Boolean,  // stored 1/0, read true only for 1
  Seconds,  // whole seconds since the epoch <-> QDateTime
};

struct ColumnDef {
  std::string_view column;  // SQL name
  std::string_view field;   // model field name
  ColumnKind kind;
  bool nullable;
};

struct TableDef {
  std::string_view name;    // SQL table
  std::string_view object;  // model table object name
  std::span<const ColumnDef> columns;

  const ColumnDef* find(QStringView column) const;
  // The column list for SQL, each name quoted ("order" is a reserved word).
  QString columnList() const;
};

// The model, in dependency order: profiles, professional_clients, routines,
// routine_days, exercises, exercise_sets, exercise_logs, exercise_set_logs.
std::span<const TableDef> tableModel();
const TableDef* findTable(QStringView name);

const TableDef& profilesTable();
const TableDef& professionalClientsTable();
const TableDef& routinesTable();
const TableDef& routineDaysTable();
const TableDef& exercisesTable();
const TableDef& exerciseSetsTable();
const TableDef& exerciseLogsTable();
const TableDef& exerciseSetLogsTable();

// A column or table name quoted as an SQL identifier.
QString quoteIdentifier(QStringView name);

}  // namespace novaro::db

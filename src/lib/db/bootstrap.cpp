#include "lib/db/bootstrap.h"

#include <QFile>
#include <QSet>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/Savepoint.h"
#include "lib/db/table_model.h"
#include "lib/util/Errors.h"
#include "lib/routines/programming.h"

namespace novaro::db {

namespace {

// A string_view need not end in a NUL, so the length is passed explicitly rather than relying on a
// terminator.
QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString bootstrapText() {
  QFile file(QStringLiteral(":/db/bootstrap.sql"));
  // The text comes from the Qt resource system, so a failed open means the resource was not
  // compiled into the binary.
  if (!file.open(QIODevice::ReadOnly)) throw DatabaseError(QStringLiteral("the bootstrap text is not built in"));
  return QString::fromUtf8(file.readAll());
}

QStringList splitBootstrapText(const QString& text) {
  QStringList pieces;
  // A run such as "a;;b;" yields "a" and "b": the empty and blank pieces between semicolons are
  // dropped.
  for (const QString& piece : text.split(QLatin1Char(';'))) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) pieces.append(trimmed);
  }
  return pieces;
}

const QStringList& additiveColumnStatements() {
  static const QStringList statements = {
      QStringLiteral("ALTER TABLE exercise_logs ADD COLUMN exercise_name_snapshot TEXT"),
      QStringLiteral("ALTER TABLE exercise_set_logs ADD COLUMN server_created_at INTEGER"),
  };
  return statements;
}

QString weekdayUpgradeSql() {
  // A day code day-N (N = 0 Monday ... 6 Sunday) maps to (N + 1) mod 7; a name
  // is compared after SQLite's lower() and trim(), which fold only A-Z and blanks.
  QString sql = QStringLiteral(
      "UPDATE routine_days SET weekday = CASE\n"
      "  WHEN day_name GLOB 'day-[0-6]' THEN (CAST(substr(day_name, 5) AS INTEGER) + 1) % 7\n");
  // Each WHEN adds one positional placeholder; weekdayUpgradeParams walks the same table in the
  // same order, so the bound names line up with these clauses.
  for (const auto& entry : routines::DAY_NAME_WEEKDAYS) {
    sql += QStringLiteral("  WHEN lower(trim(day_name)) = ? THEN %1\n").arg(entry.weekday);
  }
  sql += QStringLiteral("  ELSE NULL\nEND\nWHERE weekday IS NULL");
  return sql;
}

QVariantList weekdayUpgradeParams() {
  QVariantList params;
  for (const auto& entry : routines::DAY_NAME_WEEKDAYS) params.append(fromView(entry.name));
  return params;
}

bool runRoutineDaysWeekdayUpgrade(Database& db, const UpgradeLogger& logger) {
  const QString name = QString::fromLatin1(kWeekdayUpgradeName);
  try {
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS local_backfills (name TEXT PRIMARY KEY, done_at INTEGER NOT NULL)"));
    try {
      // Run on every start; once the column exists SQLite reports a duplicate column, which is
      // swallowed below while any other failure goes to the outer handler.
      db.execute(QStringLiteral("ALTER TABLE routine_days ADD COLUMN weekday INTEGER"));
    } catch (const DatabaseError& error) {
      if (!error.message().contains(QStringLiteral("duplicate column"), Qt::CaseInsensitive)) throw;
    }
    // Checked after the ALTER so a recorded upgrade still leaves the column in place, then returns
    // without refilling.
    if (!db.select(QStringLiteral("SELECT 1 FROM local_backfills WHERE name = ?"), {name}).empty()) return true;

    // The fill and its record land together or not at all.
    Savepoint savepoint = db.savepoint();
    db.execute(weekdayUpgradeSql(), weekdayUpgradeParams());
    // OR IGNORE keeps a second recording of the same name from raising a primary-key conflict.
    db.execute(QStringLiteral("INSERT OR IGNORE INTO local_backfills (name, done_at) "
                              "VALUES (?, CAST(strftime('%s', 'now') AS INTEGER))"),
               {name});
    savepoint.release();
    return true;
  } catch (const std::exception& error) {
    const QString line = QStringLiteral("[routine_days.weekday] local upgrade failed; retrying on next start ") +
                         errorMessage(error);
    // With no logger supplied the line goes to the Qt warning log instead.
    if (logger) {
      logger(line);
    } else {
      qWarning().noquote() << line;
    }
    return false;
  }
}

SchemaDriftReport findSchemaDrift(Database& db) {
  SchemaDriftReport report;
  for (const TableDef& table : tableModel()) {
    const QString tableName = fromView(table.name);
    QSet<QString> live;
    for (const Row& row : db.select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {tableName})) {
      live.insert(row.at(0).toString().toLower());
    }
    if (live.isEmpty()) {
      report.missingTables.append(tableName);
      continue;
    }
    QStringList missing;
    for (const ColumnDef& column : table.columns) {
      const QString columnName = fromView(column.column);
      // Both sides are lowercased, so a column whose case differs from the model is not reported;
      // live columns absent from the model are never reported.
      if (!live.contains(columnName.toLower())) missing.append(columnName);
    }
    if (!missing.isEmpty()) report.drifted.append({tableName, missing});
  }
  return report;
}

QString schemaDriftMessage(const SchemaDriftReport& report) {
  QStringList lines;
  lines.append(QStringLiteral("The local database does not match the table model:"));
  for (const QString& table : report.missingTables) lines.append(QStringLiteral("  ") + table + QStringLiteral(": table missing entirely"));
  for (const auto& drift : report.drifted) {
    lines.append(QStringLiteral("  ") + drift.table + QStringLiteral(": missing ") + drift.missing.join(QStringLiteral(", ")));
  }
  lines.append(QStringLiteral(
      "Add each missing column to the additive column list of the database bootstrap (src/lib/db/bootstrap.cpp), "
      "never to an applied numbered migration: applied migrations are checksummed."));
  return lines.join(QLatin1Char('\n'));
}

void checkSchemaDrift(Database& db) {
  SchemaDriftReport report = findSchemaDrift(db);
  if (report.missingTables.isEmpty() && report.drifted.isEmpty()) return;
  // The message is built before the report is moved into the error, since the moved-from report is
  // no longer usable.
  const QString message = schemaDriftMessage(report);
  throw SchemaDriftError(message, std::move(report));
}

}  // namespace novaro::db

#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

// The session-start bootstrap: idempotent definitions, the additive column
// list, the one-time local upgrades and the drift check.
namespace novaro {
struct SchemaDriftReport;
}

namespace novaro::db {

class Database;

// The full bootstrap text (:/db/bootstrap.sql).
QString bootstrapText();

// Cuts `text` at every semicolon (comments and quotes are not looked at),
// trims each piece and drops the empty ones.
QStringList splitBootstrapText(const QString& text);

// Columns that arrived after the numbered migrations, added in this order.
// Each fails with "duplicate column" once the column exists; that is expected.
const QStringList& additiveColumnStatements();

// Name of the one-time upgrade that fills routine_days.weekday, as recorded in local_backfills.
inline constexpr const char* kWeekdayUpgradeName = "routine_days.weekday";

// The UPDATE that fills every null weekday from day_name, and its parameters
// (the keys of the day-name table, in its order).
QString weekdayUpgradeSql();
QVariantList weekdayUpgradeParams();

// Receives the whole line to log on failure.
using UpgradeLogger = std::function<void(const QString& line)>;

// The one-time upgrade routine_days.weekday: adds the column when missing and,
// unless already recorded in local_backfills, fills null weekdays and records
// itself. Returns false (after logging) on failure; nothing is recorded then,
// so the next start runs it again.
bool runRoutineDaysWeekdayUpgrade(Database& db, const UpgradeLogger& logger = {});

// Compares the live columns of every model table with the model.
SchemaDriftReport findSchemaDrift(Database& db);
QString schemaDriftMessage(const SchemaDriftReport& report);
// Throws SchemaDriftError when findSchemaDrift reports anything.
void checkSchemaDrift(Database& db);

}  // namespace novaro::db

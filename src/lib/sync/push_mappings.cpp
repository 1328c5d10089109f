/*
 * Turns a raw local row into the JSON object pushed to the server for one sync table. It also says
 * whether the row goes as a delete and which column upserts resolve on. Small helpers convert each
 * column: generic values by their stored type, integer columns that may hold text, and second
 * counts that become ISO times. mapRowForPush picks the columns and the conversion for each table.
 */
#include "lib/sync/push_mappings.h"

#include "lib/sync/server_time.h"
#include "lib/util/Clock.h"
#include "lib/routines/programming.h"

namespace novaro::sync {

namespace {

// Int and LongLong become JSON integers and Double a JSON number. Every other type, bool included,
// is sent as its text, and an invalid or null value as JSON null.
QJsonValue json(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QJsonValue::Null;
  switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
      return QJsonValue(value.toLongLong());
    case QMetaType::Double:
      return QJsonValue(value.toDouble());
    default:
      return QJsonValue(value.toString());
  }
}

// An integer column that may have been stored as text by an older writer.
QJsonValue integer(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QJsonValue::Null;
  bool ok = false;
  // toLongLong also parses numeric text, so "12" goes out as 12. Text that is no number is passed
  // on unchanged rather than dropped.
  const qint64 number = value.toLongLong(&ok);
  return ok ? QJsonValue(number) : QJsonValue(value.toString());
}

QJsonValue secondsAsIso(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QJsonValue::Null;
  // The local times hold whole seconds while isoFromMs takes milliseconds, so 1700000000 becomes
  // 1700000000000 before formatting.
  return isoFromMs(value.toLongLong() * 1000);
}

void copy(QJsonObject& out, const db::Row& row, std::initializer_list<const char*> columns) {
  for (const char* column : columns) {
    const QString name = QString::fromLatin1(column);
    out.insert(name, json(row.value(name)));
  }
}

void copyIntegers(QJsonObject& out, const db::Row& row, std::initializer_list<const char*> columns) {
  for (const char* column : columns) {
    const QString name = QString::fromLatin1(column);
    out.insert(name, integer(row.value(name)));
  }
}

}  // namespace

QJsonObject mapRowForPush(SyncTable table, const db::Row& row, const Clock& clock) {
  QJsonObject out;
  switch (table) {
    case SyncTable::Profiles:
      copy(out, row, {"id", "email", "full_name", "role", "avatar_url", "language"});
      out.insert(QStringLiteral("created_at"), secondsAsIso(row.value(QStringLiteral("created_at"))));
      // updated_at is the push time from the injected clock, not a column of the row.
      out.insert(QStringLiteral("updated_at"), isoFromMs(clock.nowMs()));
      break;
    case SyncTable::ProfessionalClients: {
      copy(out, row, {"id", "professional_id", "client_id"});
      const QString serviceType = row.value(QStringLiteral("service_type")).toString();
      // A null or empty service_type goes out as "training".
      out.insert(QStringLiteral("service_type"), serviceType.isEmpty() ? QStringLiteral("training") : serviceType);
      break;
    }
    case SyncTable::Routines:
      copy(out, row, {"id", "trainer_id", "client_id", "name"});
      // Only a stored value of exactly 1 is true. A null reads as 0 and gives false.
      out.insert(QStringLiteral("is_active"), row.value(QStringLiteral("is_active")).toLongLong() == 1);
      copy(out, row, {"progression_type"});
      out.insert(QStringLiteral("created_at"), secondsAsIso(row.value(QStringLiteral("created_at"))));
      out.insert(QStringLiteral("updated_at"), secondsAsIso(row.value(QStringLiteral("updated_at"))));
      break;
    case SyncTable::RoutineDays:
      copy(out, row, {"id", "routine_id", "day_name"});
      copyIntegers(out, row, {"weekday", "order"});
      break;
    case SyncTable::Exercises:
      copy(out, row, {"id", "routine_day_id", "name", "youtube_url"});
      copyIntegers(out, row, {"sets"});
      copy(out, row, {"reps", "weight"});
      copyIntegers(out, row, {"rest_seconds", "target_rpe"});
      copy(out, row, {"notes"});
      copyIntegers(out, row, {"order"});
      break;
    case SyncTable::ExerciseSets: {
      copy(out, row, {"id", "exercise_id"});
      copyIntegers(out, row, {"set_number"});
      const QString reps = row.value(QStringLiteral("reps")).toString();
      // reps bypasses json() and is inserted as the row's text; the same text feeds target_reps.
      out.insert(QStringLiteral("reps"), reps);
      out.insert(QStringLiteral("target_reps"), routines::parseTargetReps(reps));
      copy(out, row, {"target_weight"});
      copyIntegers(out, row, {"target_rpe", "rest_seconds"});
      copy(out, row, {"set_type", "notes"});
      break;
    }
  }
  return out;
}

bool isTombstone(SyncTable table, const db::Row& row) {
  // Only tables with tombstones can yield a delete, and then only when deleted_at is set.
  return hasTombstones(table) && !row.isNull(QStringLiteral("deleted_at"));
}

// The table argument is ignored: each table resolves upserts on id.
QString conflictTarget(SyncTable) { return QStringLiteral("id"); }

}  // namespace novaro::sync

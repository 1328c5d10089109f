/*
 * Keeps a structure save and the local push queue apart. Before the backend call,
 * supersedePendingRows records and clears the pending flags across the routine's tree and
 * remembers the routine's patchable columns. Afterwards the caller can hand every flag back
 * (restorePendingRows), or hand back only the deletes the save did not cover
 * (restoreDeletesOutsideSave), or narrow its routine patch to columns left untouched locally
 * (patchOverLocalEdit). holdsSavedStructure compares a routine read back from the backend with
 * what was sent, by ids at every level.
 */
#include "routines/structure_save_rows.h"

#include <QJsonArray>
#include <QSet>

#include "lib/db/Database.h"
#include "lib/db/Transaction.h"

namespace novaro::routines {

namespace {

// The tree's ids per table, each keyed on parameter ?1 (the routine id).
const QList<QPair<QString, QString>>& treeQueries() {
  // Each query's ?1 is the routine id. The subquery is spliced as text into the IN clause of the
  // select and update below; for routine_days that gives "... AND id IN (SELECT id FROM
  // routine_days WHERE routine_id = ?1)".
  static const QList<QPair<QString, QString>> queries{
      {QStringLiteral("routines"), QStringLiteral("SELECT id FROM routines WHERE id = ?1")},
      {QStringLiteral("routine_days"), QStringLiteral("SELECT id FROM routine_days WHERE routine_id = ?1")},
      {QStringLiteral("exercises"),
       QStringLiteral("SELECT id FROM exercises WHERE routine_day_id IN "
                      "(SELECT id FROM routine_days WHERE routine_id = ?1)")},
      {QStringLiteral("exercise_sets"),
       QStringLiteral("SELECT id FROM exercise_sets WHERE exercise_id IN (SELECT id FROM exercises WHERE "
                      "routine_day_id IN (SELECT id FROM routine_days WHERE routine_id = ?1))")},
  };
  return queries;
}

// Same order as the SELECT in routineColumns: the values are paired with these names by index.
const QStringList kPatchable{QStringLiteral("name"), QStringLiteral("is_active"), QStringLiteral("client_id"),
                             QStringLiteral("progression_type")};

QVariantMap routineColumns(db::Database& database, const QString& routineId) {
  QVariantMap values;
  const auto rows = database.select(
      QStringLiteral("SELECT name, is_active, client_id, progression_type FROM routines WHERE id = ?"), {routineId});
  // An absent routine yields an empty map, which patchOverLocalEdit treats as nothing recorded,
  // keeping every patch column.
  if (rows.empty()) return values;
  for (qsizetype i = 0; i < kPatchable.size(); ++i) values.insert(kPatchable.at(i), rows.front().at(i));
  return values;
}

QSet<QString> idsOf(const QJsonArray& rows) {
  QSet<QString> ids;
  for (const QJsonValue& row : rows) ids.insert(row.toObject().value(QLatin1StringView("id")).toString());
  return ids;
}

}  // namespace

SupersededRows supersedePendingRows(db::Database& database, const QString& routineId) {
  SupersededRows rows;
  rows.routineId = routineId;
  // The before-values, and for each table the select and the update with the same WHERE clause,
  // all run in one transaction, so the recorded ids are the ones cleared.
  db::Transaction transaction = database.transaction();
  rows.routineBefore = routineColumns(database, routineId);
  for (const auto& [table, ids] : treeQueries()) {
    QStringList pending;
    for (const db::Row& row :
         database.select(QStringLiteral("SELECT id FROM %1 WHERE pending_sync = 1 AND id IN (%2)").arg(table, ids),
                         {routineId}))
      pending.append(row.at(0).toString());
    // Tables with nothing pending are not listed, so pendingIds may be empty.
    if (pending.isEmpty()) continue;
    database.execute(QStringLiteral("UPDATE %1 SET pending_sync = 0 WHERE pending_sync = 1 AND id IN (%2)").arg(table, ids),
                     {routineId});
    rows.pendingIds.append({table, pending});
  }
  transaction.commit();
  return rows;
}

void restorePendingRows(db::Database& database, const SupersededRows& rows) {
  db::Transaction transaction = database.transaction();
  for (const auto& [table, ids] : rows.pendingIds)
    for (const QString& id : ids)
      database.execute(QStringLiteral("UPDATE %1 SET pending_sync = 1 WHERE id = ?").arg(table), {id});
  transaction.commit();
}

void restoreDeletesOutsideSave(db::Database& database, const SupersededRows& rows, const QList<RoutineDay>& days) {
  // The routine id counts as sent, so the routine row is never re-flagged here; a day, exercise or
  // set id absent from `days` is one the save dropped.
  QSet<QString> sent{rows.routineId};
  for (const RoutineDay& day : days) {
    sent.insert(day.id);
    for (const Exercise& exercise : day.exercises) {
      sent.insert(exercise.id);
      for (const ExerciseSet& set : exercise.exerciseSets) sent.insert(set.id);
    }
  }
  db::Transaction transaction = database.transaction();
  // For example, a recorded set that lies under no sent exercise is flagged again only if its
  // deleted_at is set; an unsent row that is still live stays out of the queue.
  for (const auto& [table, ids] : rows.pendingIds)
    for (const QString& id : ids)
      if (!sent.contains(id))
        database.execute(QStringLiteral("UPDATE %1 SET pending_sync = 1 WHERE id = ? AND deleted_at IS NOT NULL").arg(table),
                         {id});
  transaction.commit();
}

QList<QPair<QString, QVariant>> patchOverLocalEdit(db::Database& database, const SupersededRows& before,
                                                   const QList<QPair<QString, QVariant>>& patch) {
  const QVariantMap now = routineColumns(database, before.routineId);
  QList<QPair<QString, QVariant>> kept;
  for (const auto& column : patch) {
    const auto was = before.routineBefore.constFind(column.first);
    const auto is = now.constFind(column.first);
    // A column is dropped only when both a before and a current value exist and differ. Example:
    // name "Legs" before, "Legs B" now, patch name "Legs C": name is dropped and the local "Legs
    // B" stands. A column missing from either map is kept.
    if (was == before.routineBefore.constEnd() || is == now.constEnd() || *was == *is) kept.append(column);
  }
  return kept;
}

bool holdsSavedStructure(const QJsonObject& serverRoutine, const RoutinePatch& patch, const QList<RoutineDay>& days) {
  if (patch.name && serverRoutine.value(QLatin1StringView("name")).toString() != *patch.name) return false;
  const QJsonArray serverDays = serverRoutine.value(QLatin1StringView("routine_days")).toArray();
  QSet<QString> sentDays;
  for (const RoutineDay& day : days) sentDays.insert(day.id);
  // Compared as sets, so the server's order and any repeated ids are not checked.
  if (idsOf(serverDays) != sentDays) return false;
  for (const QJsonValue& dayValue : serverDays) {
    const QJsonObject serverDay = dayValue.toObject();
    const QString dayId = serverDay.value(QLatin1StringView("id")).toString();
    const RoutineDay* day = nullptr;
    // This match always succeeds, because the id check above put every server day id in sentDays.
    // If `days` repeats an id, the last day with it is used.
    for (const RoutineDay& candidate : days)
      if (candidate.id == dayId) day = &candidate;
    const QJsonArray serverExercises = serverDay.value(QLatin1StringView("exercises")).toArray();
    QSet<QString> sentExercises;
    for (const Exercise& exercise : day->exercises) sentExercises.insert(exercise.id);
    if (idsOf(serverExercises) != sentExercises) return false;
    for (const QJsonValue& exerciseValue : serverExercises) {
      const QJsonObject serverExercise = exerciseValue.toObject();
      const QString exerciseId = serverExercise.value(QLatin1StringView("id")).toString();
      QSet<QString> sentSets;
      for (const Exercise& exercise : day->exercises)
        if (exercise.id == exerciseId)
          for (const ExerciseSet& set : exercise.exerciseSets) sentSets.insert(set.id);
      if (idsOf(serverExercise.value(QLatin1StringView("exercise_sets")).toArray()) != sentSets) return false;
    }
  }
  return true;
}

}  // namespace novaro::routines

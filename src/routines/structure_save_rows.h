#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "routines/RoutineState.h"

namespace novaro::db {
class Database;
}

namespace novaro::routines {

// The local rows of one routine's tree that were pending when a structure save began.
// The save supersedes them: they are taken out of the push queue before the backend call,
// so no later push can put the old tree back over the saved one, and handed back to the
// queue only when the backend certainly did not take the save.
struct SupersededRows {
  QString routineId;
  QList<QPair<QString, QStringList>> pendingIds;  // table → ids
  // The routine's own columns the save may patch, as they were before it.
  QVariantMap routineBefore;
};

// One transaction: notes and clears the pending flags of the routine, its days, their
// exercises and their sets (tombstones included).
SupersededRows supersedePendingRows(db::Database& database, const QString& routineId);
// Flags the noted rows pending again; rows edited meanwhile are pending already.
void restorePendingRows(db::Database& database, const SupersededRows& rows);
// After a save of unknown outcome: flags pending again the noted deletes of rows the save
// did not send. Deleting them is right whichever way the save went (it removed them if it
// landed); the rest stays out of the queue, as a push of it could undo a landed save.
void restoreDeletesOutsideSave(db::Database& database, const SupersededRows& rows, const QList<RoutineDay>& days);
// The save's routine columns to write over a routine row edited during the save: the
// patch, except the columns the edit changed (the newer local value wins).
QList<QPair<QString, QVariant>> patchOverLocalEdit(db::Database& database, const SupersededRows& before,
                                                   const QList<QPair<QString, QVariant>>& patch);

// Whether a routine read back from the backend (with routine_days(id, exercises(id,
// exercise_sets(id))) nested) holds what a structure save sent: its name and exactly
// the days, exercises and sets under the ids sent.
bool holdsSavedStructure(const QJsonObject& serverRoutine, const RoutinePatch& patch, const QList<RoutineDay>& days);

}  // namespace novaro::routines

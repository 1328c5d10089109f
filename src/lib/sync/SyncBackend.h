#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "lib/sync/SetLogSource.h"

namespace novaro::sync {

// Everything the engine asks of the hosted service: who is signed in, the pushes and
// the pull's reads. The program implements it over the backend client; keeping the
// engine to these calls keeps its use of the service in one place.
class SyncBackend : public SetLogSource {
 public:
  // The signed-in user's id, or nullopt when nobody is signed in.
  virtual QCoro::Task<std::optional<QString>> currentUserId() = 0;
  // One upsert request with every row (all with the same keys).
  virtual QCoro::Task<void> upsert(QString table, QJsonArray rows, QString onConflict) = 0;
  virtual QCoro::Task<void> deleteById(QString table, QString id) = 0;
  // Which of `ids` the server still holds in `table` (as far as the user may see them).
  // The default knows no better than to say all of them.
  virtual QCoro::Task<QStringList> fetchExistingIds(QString /*table*/, QStringList ids) { co_return ids; }
  // Updates the row with that id in place (never inserts); false when the server has no
  // such row (for this user). The default knows no better than an upsert.
  virtual QCoro::Task<bool> updateById(QString table, QString id, QJsonObject row) {
    Q_UNUSED(id);
    QJsonArray rows;
    rows.append(row);
    co_await upsert(table, rows, QStringLiteral("id"));
    co_return true;
  }

  virtual QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString id) = 0;
  virtual QCoro::Task<QJsonArray> fetchProfiles(QStringList ids) = 0;
  virtual QCoro::Task<QJsonArray> fetchRelations(QString professionalId) = 0;
  // Routines with routine_days(exercises(exercise_sets)) nested; all of them (paged).
  virtual QCoro::Task<QJsonArray> fetchRoutineTrees(QString trainerId) = 0;
  // A keyset page of routine trees (ordered by id, ids after `afterId`), so that a pull
  // never holds every tree at once. By default every tree comes in the first page.
  virtual QCoro::Task<QJsonArray> fetchRoutineTreePage(QString trainerId, QString afterId, int /*limit*/) {
    if (!afterId.isEmpty()) co_return QJsonArray();
    co_return co_await fetchRoutineTrees(trainerId);
  }
  // The same page undecoded, as the pull reads it. By default made from fetchRoutineTreePage.
  virtual QCoro::Task<RowPage> fetchRoutineTreeRows(QString trainerId, QString afterId, int limit) {
    co_return RowPage::fromArray(co_await fetchRoutineTreePage(std::move(trainerId), std::move(afterId), limit));
  }
  // A keyset page of the clients' exercise logs (ordered by id, ids after `afterId`).
  virtual QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList clientIds, QString afterId, int limit) = 0;
  // The same page undecoded, as the pull reads it. By default made from fetchExerciseLogPage.
  virtual QCoro::Task<RowPage> fetchExerciseLogRows(QStringList clientIds, QString afterId, int limit) {
    co_return RowPage::fromArray(co_await fetchExerciseLogPage(std::move(clientIds), std::move(afterId), limit));
  }
  // How many exercise logs the clients have; nullopt when the service cannot tell.
  virtual QCoro::Task<std::optional<qint64>> countExerciseLogs(QStringList /*clientIds*/) { co_return std::nullopt; }
};

}  // namespace novaro::sync

/*
 * Declares the Supabase-backed SyncBackend that the engine uses for the user lookup, pushes and
 * paged pulls. It holds only a reference to the client, so the client must outlive it. Two
 * constants fix the request sizes at compile time.
 */
#pragma once

#include "lib/sync/SyncBackend.h"

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::sync {

// The engine's calls over the backend client: the signed-in user from the auth service,
// pushes and reads through the table API (row-level security decides what is allowed).
class SupabaseSyncBackend final : public SyncBackend {
 public:
  // fetchExistingIds and fetchProfiles split their id lists into requests of at most this many
  // ids.
  static constexpr int kIdsPerRequest = 100;
  // Rows per keyset page in fetchRelations and fetchRoutineTrees. A page with fewer rows ends the
  // walk.
  static constexpr int kPageSize = 1000;

  explicit SupabaseSyncBackend(backend::SupabaseClient& client);

  QCoro::Task<std::optional<QString>> currentUserId() override;
  QCoro::Task<void> upsert(QString table, QJsonArray rows, QString onConflict) override;
  QCoro::Task<void> deleteById(QString table, QString id) override;
  QCoro::Task<QStringList> fetchExistingIds(QString table, QStringList ids) override;
  QCoro::Task<bool> updateById(QString table, QString id, QJsonObject row) override;
  QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString id) override;
  QCoro::Task<QJsonArray> fetchProfiles(QStringList ids) override;
  QCoro::Task<QJsonArray> fetchRelations(QString professionalId) override;
  QCoro::Task<QJsonArray> fetchRoutineTrees(QString trainerId) override;
  QCoro::Task<QJsonArray> fetchRoutineTreePage(QString trainerId, QString afterId, int limit) override;
  QCoro::Task<RowPage> fetchRoutineTreeRows(QString trainerId, QString afterId, int limit) override;
  QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList clientIds, QString afterId, int limit) override;
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(SetLogPageQuery query) override;
  QCoro::Task<RowPage> fetchExerciseLogRows(QStringList clientIds, QString afterId, int limit) override;
  QCoro::Task<std::optional<RowPage>> fetchSetLogRows(SetLogPageQuery query) override;
  QCoro::Task<std::optional<qint64>> countExerciseLogs(QStringList clientIds) override;
  QCoro::Task<std::optional<qint64>> countSetLogs(SetLogPageQuery query) override;

 private:
  // Not owned. Every request of this backend goes through it.
  backend::SupabaseClient& m_client;
};

}  // namespace novaro::sync

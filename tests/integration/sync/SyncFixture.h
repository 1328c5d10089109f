#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>

#include "LocalBackendProcess.h"
#include "support/RunTask.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/ManualConnectivity.h"

namespace synctest {

// The real adapter with optional interjections before a call goes out (the call itself
// still reaches the real backend). Lets a test act at an exact point of a cycle.
class InterjectingBackend final : public novaro::sync::SyncBackend {
 public:
  explicit InterjectingBackend(novaro::sync::SyncBackend& inner) : m_inner(inner) {}

  std::function<void(const QString& table, const QJsonArray& rows)> beforeUpsert;
  std::function<void()> beforeRoutineRead;
  int upsertDelayMs = 0;  // holds each upsert back this long (a slow network)
  int upserts = 0;
  int upsertsFinished = 0;
  int userLookups = 0;
  int routineReadsFinished = 0;

  QCoro::Task<std::optional<QString>> currentUserId() override;
  QCoro::Task<void> upsert(QString table, QJsonArray rows, QString onConflict) override;
  QCoro::Task<void> deleteById(QString table, QString id) override { return m_inner.deleteById(table, id); }
  QCoro::Task<QStringList> fetchExistingIds(QString table, QStringList ids) override {
    return m_inner.fetchExistingIds(table, ids);
  }
  // Counted and interjected like an upsert: it is the push of a row the server had.
  QCoro::Task<bool> updateById(QString table, QString id, QJsonObject row) override;
  QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString id) override { return m_inner.fetchProfile(id); }
  QCoro::Task<QJsonArray> fetchProfiles(QStringList ids) override { return m_inner.fetchProfiles(ids); }
  QCoro::Task<QJsonArray> fetchRelations(QString id) override { return m_inner.fetchRelations(id); }
  QCoro::Task<QJsonArray> fetchRoutineTrees(QString trainerId) override;
  QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList ids, QString after, int limit) override {
    return m_inner.fetchExerciseLogPage(ids, after, limit);
  }
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(novaro::sync::SetLogPageQuery query) override {
    return m_inner.fetchSetLogPage(query);
  }
  QCoro::Task<novaro::sync::RowPage> fetchExerciseLogRows(QStringList ids, QString after, int limit) override {
    return m_inner.fetchExerciseLogRows(ids, after, limit);
  }
  QCoro::Task<std::optional<novaro::sync::RowPage>> fetchSetLogRows(novaro::sync::SetLogPageQuery query) override {
    return m_inner.fetchSetLogRows(query);
  }
  QCoro::Task<std::optional<qint64>> countExerciseLogs(QStringList ids) override {
    return m_inner.countExerciseLogs(ids);
  }
  QCoro::Task<std::optional<qint64>> countSetLogs(novaro::sync::SetLogPageQuery query) override {
    return m_inner.countSetLogs(query);
  }

 private:
  novaro::sync::SyncBackend& m_inner;
};

// A signed-up account with its own client of the backend.
struct Account {
  QString id;
  QString email;
  std::unique_ptr<novaro::backend::MemoryCredentialStore> credentials;
  std::unique_ptr<novaro::backend::SupabaseClient> client;
};

class SyncFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Signs up a new account ("trainer" or "client") and keeps its session.
  Account signUp(const QString& role);
  // A service-role request to the table API (bypasses row-level security), for fixtures.
  QJsonArray serviceRequest(const QByteArray& method, const QString& pathAndQuery, const QJsonValue& body = {});
  void makeActiveClient(const QString& trainerId, const QString& clientId);

  // Builds the service of the signed-in trainer (the fixture's `trainer`).
  void buildService(novaro::sync::SyncEngineSettings settings = {});
  void runSync();
  qint64 scalar(const QString& sql, const QVariantList& params = {});
  QString text(const QString& sql, const QVariantList& params = {});

  static novaro::test::LocalBackendProcess* s_backend;

  novaro::ManualClock clock;
  novaro::ManualConnectivity connectivity{true};
  std::unique_ptr<novaro::db::Database> database;
  Account trainer;
  std::unique_ptr<novaro::sync::SupabaseSyncBackend> remote;
  std::unique_ptr<InterjectingBackend> backend;
  std::unique_ptr<novaro::sync::SyncService> service;
};

}  // namespace synctest

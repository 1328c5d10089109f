// The routine store on a real local database with the sync engine pushing to the local
// backend: activation, bulk assignment, duplicates and the structure save.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <functional>
#include <memory>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncFlight.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/ManualConnectivity.h"
#include "routines/RoutineStore.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::routines;
using novaro::test::BackendHttp;
using novaro::test::uniqueEmail;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// Password for every account this file signs up.
const QString kPassword = QStringLiteral("s3cret-pass");

// The message of whatever the task threw; empty when it did not throw.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  // Runs the task to its end. Only std::exception and its subclasses are caught, and errorMessage
  // turns them into the text that the tests compare.
  try {
    runTask(std::move(task));
  } catch (const std::exception& error) {
    return errorMessage(error);
  }
  return {};
}

// A set with a fresh id and the given reps and weight. Every set made here has target RPE 8 and 90
// s rest.
ExerciseSet workingSet(const QString& reps, std::optional<QString> weight = std::nullopt) {
  ExerciseSet set;
  set.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  set.reps = reps;
  set.weight = std::move(weight);
  set.targetRpe = 8;
  set.restSeconds = 90;
  return set;
}

// An exercise with a fresh id and the given sets; its other fields keep their defaults.
Exercise exercise(const QString& name, QList<ExerciseSet> sets) {
  Exercise e;
  e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  e.name = name;
  e.exerciseSets = std::move(sets);
  return e;
}

// A day with a fresh id. weekday may be empty.
RoutineDay day(const QString& name, std::optional<int> weekday, QList<Exercise> exercises) {
  RoutineDay d;
  d.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  d.dayName = name;
  d.weekday = weekday;
  d.exercises = std::move(exercises);
  return d;
}

// The real adapter, except that upserts of one table can be held at the door until the
// test lets them go (a push caught in flight).
class GatedBackend final : public sync::SyncBackend {
 public:
  // Wraps the real adapter and forwards to it. Only upsert and updateById look at the gate.
  explicit GatedBackend(sync::SyncBackend& inner) : m_inner(inner) {}

  // Name of the table whose upserts and updates are held; when empty, nothing is held. release
  // clears it, so calls after the release pass straight through.
  QString holdTable;
  // True while a call is waiting at the gate. Tests poll it to know that a push has been caught.
  bool holding = false;
  // Clears the table and settles the shared flight once, which wakes every call waiting on it. The
  // exchange empties m_gate, so the next hold builds a new flight.
  void release() {
    holdTable.clear();
    if (m_gate) std::exchange(m_gate, nullptr)->settle();
  }

  QCoro::Task<std::optional<QString>> currentUserId() override { return m_inner.currentUserId(); }
  // Every held call waits on the same flight, made with 0 by the first one. Each call copies the
  // shared pointer before waiting, so the flight stays alive after release has emptied m_gate. The
  // real upsert runs only once the gate opens.
  QCoro::Task<void> upsert(QString table, QJsonArray rows, QString onConflict) override {
    if (!holdTable.isEmpty() && table == holdTable) {
      if (!m_gate) m_gate = std::make_shared<sync::SyncFlight>(0);
      auto gate = m_gate;
      holding = true;
      co_await sync::SyncFlight::wait(gate);
      holding = false;
    }
    co_await m_inner.upsert(table, rows, onConflict);
  }
  QCoro::Task<void> deleteById(QString table, QString id) override { return m_inner.deleteById(table, id); }
  QCoro::Task<QStringList> fetchExistingIds(QString table, QStringList ids) override {
    return m_inner.fetchExistingIds(table, ids);
  }
  // Held under the same rule as upsert, so a held table blocks updates too; the inner call's
  // answer is passed back unchanged.
  QCoro::Task<bool> updateById(QString table, QString id, QJsonObject row) override {
    if (!holdTable.isEmpty() && table == holdTable) {
      if (!m_gate) m_gate = std::make_shared<sync::SyncFlight>(0);
      auto gate = m_gate;
      holding = true;
      co_await sync::SyncFlight::wait(gate);
      holding = false;
    }
    co_return co_await m_inner.updateById(table, id, row);
  }
  QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString id) override { return m_inner.fetchProfile(id); }
  QCoro::Task<QJsonArray> fetchProfiles(QStringList ids) override { return m_inner.fetchProfiles(ids); }
  QCoro::Task<QJsonArray> fetchRelations(QString id) override { return m_inner.fetchRelations(id); }
  QCoro::Task<QJsonArray> fetchRoutineTrees(QString id) override { return m_inner.fetchRoutineTrees(id); }
  QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList ids, QString after, int limit) override {
    return m_inner.fetchExerciseLogPage(ids, after, limit);
  }
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(sync::SetLogPageQuery query) override {
    return m_inner.fetchSetLogPage(query);
  }

 private:
  sync::SyncBackend& m_inner;
  // The flight shared by all held calls; null when nothing is held.
  std::shared_ptr<sync::SyncFlight> m_gate;
};

// Routine-store fixture. Each test gets a new trainer account, a database file in its own
// temporary folder, the real sync adapter behind the gate, a sync service and the store under
// test.
class RoutineStoreTest : public ::testing::Test {
 protected:
  // One backend for the suite, started with fault switches, which several tests use to fail, delay
  // or drop requests.
  static void SetUpTestSuite() {
    LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults");
    backend = new LocalBackendProcess(options);
    backend->start();
  }
  static void TearDownTestSuite() {
    delete backend;
    backend = nullptr;
  }

  // Skip when the backend is unavailable, then sign a new trainer up; the session's user id owns
  // the test's routines. The objects are built in this order because each takes the one before it.
  void SetUp() override {
    if (backend->unavailable()) GTEST_SKIP() << backend->error().toStdString();
    ASSERT_TRUE(backend->error().isEmpty()) << backend->error().toStdString();
    client = std::make_unique<backend::SupabaseClient>(
        backend::BackendConfig{QUrl(backend->url()), QString::fromLatin1(backend->anonKey())}, clock, &credentials);
    QJsonObject data{{QStringLiteral("full_name"), QStringLiteral("Test Trainer")},
                     {QStringLiteral("role"), QStringLiteral("trainer")}};
    const auto signedUp = runTask(client->auth().signUp(uniqueEmail("trainer"), kPassword, data));
    ASSERT_TRUE(signedUp.session.has_value());
    trainerId = signedUp.session->user.id;

    // The database file sits in the fixture's temporary folder, so each test starts from an empty
    // mirror.
    database = std::make_unique<db::LocalDatabase>(folder.path() + QStringLiteral("/corvia.db"), clock);
    ASSERT_TRUE(database->initializeDatabase());
    syncBackend = std::make_unique<sync::SupabaseSyncBackend>(*client);
    gated = std::make_unique<GatedBackend>(*syncBackend);
    // The service pushes and pulls through the gated adapter and reaches the database through a
    // callback.
    sync = std::make_unique<sync::SyncService>(
        *gated, [this]() -> db::Database& { return database->getDb(); }, connectivity, clock,
        // Cycles run when a test says so or a write asks for one, not on timers.
        sync::SyncEngineSettings{600'000, 5'000, 600'000, 120'000});
    sync->initialize();
    store = std::make_unique<RoutineStore>(*database, *sync, *client, clock);
  }

  void TearDown() override {
    // The gate opens first, since the final sync below would otherwise wait on a held call.
    if (gated) gated->release();
    // Clears the faults so that they cannot reach the next test.
    if (backend && !backend->unavailable()) novaro::test::FaultSwitches(backend->url(), backend->serviceKey()).clear();
    if (sync) {
      // Let a push still on its way finish before the parts go away.
      try {
        runTask(sync->sync());
      } catch (...) {
      }
      // Stopped after the last cycle; the store goes before the service it was built on.
      sync->stop();
    }
    store.reset();
    sync.reset();
  }

  // A direct Postgres connection to the backend's database on the host named by
  // NOVARO_TEST_PGHOST. Tests read and write server rows through it without going through the API
  // or its policies.
  std::unique_ptr<local::PgConnection> pg() {
    return std::make_unique<local::PgConnection>(
        local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend->database()));
  }

  // A client account with a training relation of the given status to the trainer.
  QString addClient(const QString& status) {
    // The account is signed up over HTTP; the relation row is inserted straight into Postgres with
    // the given status.
    const QString id = BackendHttp(backend->url())
                           .signUpAccount(backend->anonKey(), uniqueEmail("client"), kPassword,
                                          QStringLiteral("A Client"), QStringLiteral("client"));
    pg()->exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, status) "
                              "values ($1, $2, $3)"),
               {trainerId, id, status});
    return id;
  }

  // Pushes what is pending and pulls, as a write would trigger it.
  void syncNow() { runTask(sync->sync()); }

  db::Database& local() { return database->getDb(); }
  // First column of the first row, or a null QVariant when nothing matches; localCount reads that
  // null as 0.
  QVariant localValue(const QString& sql, const QVariantList& params = {}) {
    const auto rows = local().select(sql, params);
    return rows.empty() ? QVariant() : rows.front().at(0);
  }
  qint64 localCount(const QString& sql, const QVariantList& params = {}) {
    return localValue(sql, params).toLongLong();
  }
  // The routine's day rows with their flags, as one text to compare.
  QString localDays(const QString& routineId) {
    // One "id|day_name|pending_sync" line per day, ordered by id, so comparing before and after an
    // operation catches any change to these columns.
    QStringList lines;
    for (const db::Row& row : local().select(
             QStringLiteral("SELECT id, day_name, pending_sync FROM routine_days WHERE routine_id = ? ORDER BY id"),
             {routineId}))
      lines.append(row.at(0).toString() + QLatin1Char('|') + row.at(1).toString() + QLatin1Char('|') +
                   row.at(2).toString());
    return lines.join(QLatin1Char('\n'));
  }
  std::optional<db::Routine> localRoutine(const QString& id) {
    return database->objects().routines().findById(local(), id);
  }
  // Text of the first cell, or an empty string when there is no row. Postgres answers in text, so
  // counts come as digits and booleans as "t" or "f".
  QString serverValue(const QString& sql, const QVariantList& params) {
    const auto result = pg()->exec(sql, params);
    return result.rows() == 0 ? QString() : result.text(0, 0);
  }

  // A routine with one day of two exercises (two sets each), created and pushed.
  QString pushedRoutine(const QString& name, std::optional<QString> clientId = std::nullopt) {
    // The routine is created and pushed first, then given its day through the structure save. That
    // order matters because the save refuses a routine the server does not have yet.
    const QString id = runTask(store->createRoutine(trainerId, clientId, name));
    runTask(store->loadRoutineDetail(id));
    const QList<RoutineDay> days{
        day(QStringLiteral("Push"), 1,
            {exercise(QStringLiteral("Bench"), {workingSet(QStringLiteral("8")), workingSet(QStringLiteral("8"))}),
             exercise(QStringLiteral("Dips"), {workingSet(QStringLiteral("10")), workingSet(QStringLiteral("10"))})})};
    syncNow();
    EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routines where id = $1"), {id}),
              QStringLiteral("1"));
    // The patch keeps the name, leaves the routine inactive, keeps the client and leaves the
    // progression type unset.
    runTask(store->saveRoutineStructure(id, RoutinePatch{name, false, clientId, std::nullopt}, days));
    return id;
  }

  static LocalBackendProcess* backend;
  QTemporaryDir folder;
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  backend::MemoryCredentialStore credentials;
  ManualConnectivity connectivity{true};
  std::unique_ptr<backend::SupabaseClient> client;
  std::unique_ptr<db::LocalDatabase> database;
  std::unique_ptr<sync::SupabaseSyncBackend> syncBackend;
  std::unique_ptr<GatedBackend> gated;
  std::unique_ptr<sync::SyncService> sync;
  std::unique_ptr<RoutineStore> store;
  QString trainerId;
};

LocalBackendProcess* RoutineStoreTest::backend = nullptr;

// ---------------------------------------------------------------------------
// Loads and simple writes

TEST_F(RoutineStoreTest, CreateListsNewestFirstAndDeleteHidesTheRoutineButKeepsItsChildren) {
  // An active client, so the second routine can be created for it.
  const QString client = addClient(QStringLiteral("active"));
  const QString first = runTask(store->createRoutine(trainerId, std::nullopt, QStringLiteral("Template")));
  // Advances the manual clock 2 s, so the second routine is strictly newer and lists first.
  clock.advanceMs(2000);
  const QString second = runTask(store->createRoutine(trainerId, client, QStringLiteral("Client plan"),
                                                      QStringLiteral("strength")));
  // Fills both lists. routines holds every routine of the trainer, newest first; backlog holds
  // only the one with no client.
  runTask(store->loadBacklogRoutines(trainerId));
  ASSERT_EQ(store->state().routines.size(), 2);
  EXPECT_EQ(store->state().routines.at(0).id, second);
  EXPECT_EQ(store->state().routines.at(0).progressionType, QStringLiteral("strength"));
  // The created timestamp is a UTC string with the milliseconds written as .000.
  EXPECT_TRUE(store->state().routines.at(0).createdAt.endsWith(QLatin1String(".000Z")));
  ASSERT_EQ(store->state().backlogRoutines.size(), 1);
  EXPECT_EQ(store->state().backlogRoutines.at(0).id, first);
  EXPECT_FALSE(store->state().isLoadingDetail);
  // A new routine stays flagged pending until a sync pushes it.
  EXPECT_EQ(localCount(QStringLiteral("SELECT pending_sync FROM routines WHERE id = ?"), {second}), 1);

  // A day added to the template, so the delete below can show that the routine's children are
  // kept. Its order is 0 and its weekday 1.
  const QString dayId = runTask(store->addDay(first, QStringLiteral("Legs"), 0, 1));
  runTask(store->deleteRoutine(first));
  EXPECT_EQ(store->state().routines.size(), 1);
  EXPECT_TRUE(store->state().backlogRoutines.isEmpty());
  // The delete is soft: deleted_at is set on the routine but not on its day, and the detail load
  // then treats the routine as absent.
  EXPECT_FALSE(localValue(QStringLiteral("SELECT deleted_at FROM routines WHERE id = ?"), {first}).isNull());
  EXPECT_TRUE(localValue(QStringLiteral("SELECT deleted_at FROM routine_days WHERE id = ?"), {dayId}).isNull());
  EXPECT_EQ(failureOf(store->loadRoutineDetail(first)), QStringLiteral("Routine not found"));
  EXPECT_EQ(store->state().error, QStringLiteral("Routine not found"));
}

TEST_F(RoutineStoreTest, WritesToAMissingRoutineAreRefusedAndReported) {
  const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces);
  struct Case {
    const char* what;
    std::function<QCoro::Task<void>()> run;
  };
  // Each case calls a different write, or the detail load, with an id no routine has. The client
  // id "c" never matters, because the routine lookup fails first.
  const QList<Case> cases{
      {"update", [&] { return store->updateRoutine(missing, RoutinePatch{QStringLiteral("x"), {}, {}, {}}); }},
      {"delete", [&] { return store->deleteRoutine(missing); }},
      {"activate", [&] { return store->activateRoutine(missing, QStringLiteral("c"), true); }},
      {"assign", [&] { return store->assignRoutineToClient(missing, QStringLiteral("c")); }},
      {"detail", [&] { return store->loadRoutineDetail(missing); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf(c.run()), QStringLiteral("Routine not found"));
    EXPECT_EQ(store->state().error, QStringLiteral("Routine not found"));
    // The failure is stored in the state, and the loading flag is cleared even on failure.
    EXPECT_FALSE(store->state().isLoadingDetail);
  }
  // None of the refused writes left a row.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines")), 0);
}

// ---------------------------------------------------------------------------
// Activation

TEST_F(RoutineStoreTest, ActivationSwitchesTheClientsOtherRoutinesOffOnlyWhenAsked) {
  struct Case {
    bool deactivateOthers;
    bool targetAlreadyActive;
    int activeAfter;
  };
  // Each case gives deactivateOthers, whether the target is already active, and the expected count
  // of active routines for the client. When others are switched off, only the target stays on (1);
  // otherwise A, B and the target are all on (3).
  const Case cases[] = {{true, false, 1}, {false, false, 3}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "deactivateOthers=" << c.deactivateOthers
                                    << " alreadyActive=" << c.targetAlreadyActive);
    // Each case makes its own client and three routines, so the cases don't share rows.
    const QString client = addClient(QStringLiteral("active"));
    const QString a = runTask(store->createRoutine(trainerId, client, QStringLiteral("A")));
    const QString b = runTask(store->createRoutine(trainerId, client, QStringLiteral("B")));
    const QString target = runTask(store->createRoutine(trainerId, client, QStringLiteral("Target")));
    // A and B are switched on, with deactivateOthers false so each keeps the other on. The sync
    // that follows clears every pending flag, so the checks below see only what the activation
    // under test writes.
    runTask(store->activateRoutine(a, client, false));
    runTask(store->activateRoutine(b, client, false));
    if (c.targetAlreadyActive) runTask(store->activateRoutine(target, client, false));
    syncNow();
    ASSERT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines WHERE client_id = ? AND pending_sync = 1"),
                         {client}),
              0);

    runTask(store->activateRoutine(target, client, c.deactivateOthers));
    EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines WHERE client_id = ? AND is_active = 1"),
                         {client}),
              c.activeAfter);
    EXPECT_TRUE(localRoutine(target)->isActive);
    EXPECT_TRUE(localRoutine(target)->pendingSync);  // written even when it was already active
    // A is rewritten, and so flagged again, only when the activation switches the others off.
    EXPECT_EQ(localRoutine(a)->pendingSync, c.deactivateOthers);
    // The in-memory summaries must agree with the disk on how many of the client's routines are
    // on.
    int activeInMemory = 0;
    for (const RoutineSummary& summary : store->state().routines)
      if (summary.clientId == client && summary.isActive) ++activeInMemory;
    EXPECT_EQ(activeInMemory, c.activeAfter);

    // After the push the server shows the same number of active routines for the client.
    syncNow();
    EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routines where client_id = $1 and is_active"),
                          {client}),
              QString::number(c.activeAfter));
  }
}

// ---------------------------------------------------------------------------
// Bulk assignment

TEST_F(RoutineStoreTest, BulkAssignHandlesEachClientOnceAndARefusedClientStaysLocal) {
  // Two active clients and one whose relation has ended. The local assignment does not look at
  // that status, but the backend does when the rows are pushed.
  const QString first = addClient(QStringLiteral("active"));
  const QString second = addClient(QStringLiteral("active"));
  const QString ended = addClient(QStringLiteral("inactive"));
  const QString templateId = runTask(store->createRoutine(trainerId, std::nullopt, QStringLiteral("Base")));
  runTask(store->loadBacklogRoutines(trainerId));
  ASSERT_EQ(store->state().backlogRoutines.size(), 1);

  AssignOptions options;
  options.trainerId = trainerId;
  options.mode = AssignMode::Assign;
  // The first client is listed twice.
  const auto results =
      runTask(store->assignRoutineToClients(templateId, {first, second, first, ended}, options));

  // Three results, in first-seen order (first, second, ended); the repeated client is handled
  // once, and every local assignment succeeds.
  ASSERT_EQ(results.size(), 3);
  const QStringList order{first, second, ended};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results.at(i).targetId, order.at(i));
    EXPECT_TRUE(results.at(i).ok);
    EXPECT_FALSE(results.at(i).error.has_value());
    EXPECT_FALSE(results.at(i).warning.has_value());
  }
  EXPECT_TRUE(store->state().backlogRoutines.isEmpty());
  // In Assign mode the template itself goes to the first client and copies go to the others, all
  // active. The backlog therefore empties and three routines exist in total.
  EXPECT_EQ(localRoutine(templateId)->clientId, first);  // the template itself went to the first client
  for (const QString& client : order) {
    SCOPED_TRACE(client.toStdString());
    EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines WHERE client_id = ? AND name = 'Base' "
                                        "AND is_active = 1"),
                         {client}),
              1);
  }
  // Three rows: the template plus two copies, with no fourth row for the repeated client.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines")), 3);

  syncNow();
  // The backend refuses the routine of the client whose relation ended; the others arrive.
  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routines where client_id = $1"), {first}),
            QStringLiteral("1"));
  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routines where client_id = $1"), {second}),
            QStringLiteral("1"));
  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routines where client_id = $1"), {ended}),
            QStringLiteral("0"));
  // The refused routine keeps pending_sync at 1 in the mirror, while an accepted one is cleared.
  EXPECT_EQ(localCount(QStringLiteral("SELECT pending_sync FROM routines WHERE client_id = ?"), {ended}), 1);
  EXPECT_EQ(localCount(QStringLiteral("SELECT pending_sync FROM routines WHERE client_id = ?"), {second}), 0);
}

TEST_F(RoutineStoreTest, BulkCopyLeavesTheTemplateAndGivesEachClientAnInactiveCopy) {
  const QString a = addClient(QStringLiteral("active"));
  const QString b = addClient(QStringLiteral("active"));
  const QString templateId = runTask(store->createRoutine(trainerId, std::nullopt, QStringLiteral("Base")));
  AssignOptions options;
  options.trainerId = trainerId;
  options.mode = AssignMode::Copy;
  const auto results = runTask(store->assignRoutineToClients(templateId, {a, b}, options));
  ASSERT_EQ(results.size(), 2);
  EXPECT_TRUE(results.at(0).ok && results.at(1).ok);
  // In Copy mode the template keeps no client, and each client gets an inactive copy with the same
  // name.
  EXPECT_FALSE(localRoutine(templateId)->clientId.has_value());
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines WHERE client_id IN (?, ?) AND is_active = 0 "
                                      "AND name = 'Base'"),
                       {a, b}),
            2);
}

TEST_F(RoutineStoreTest, BulkAssignReportsAFailedClientAndGoesOn) {
  const QString a = addClient(QStringLiteral("active"));
  const QString b = addClient(QStringLiteral("active"));
  const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces);
  AssignOptions options;
  // The mode is left at its default.
  options.trainerId = trainerId;
  // An unknown template id makes every client's result fail with the same error. The loop reports
  // each client and goes on instead of stopping at the first.
  const auto results = runTask(store->assignRoutineToClients(missing, {a, b}, options));
  ASSERT_EQ(results.size(), 2);
  for (const AssignResult& result : results) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, QStringLiteral("Routine not found"));
  }
}

// ---------------------------------------------------------------------------
// Duplicates

TEST_F(RoutineStoreTest, DuplicateNamesTheCopyByItsTargetAndCopiesTheWholeTree) {
  const QString client = addClient(QStringLiteral("active"));
  const QString source = pushedRoutine(QStringLiteral("Strength"));
  struct Case {
    std::optional<QString> client;
    QString name;
  };
  // A copy with no client is named with "(copy)" and, when that name is taken, "(copy 2)". A copy
  // for a client keeps the source's name.
  const QList<Case> cases{{std::nullopt, QStringLiteral("Strength (copy)")},
                          {std::nullopt, QStringLiteral("Strength (copy 2)")},
                          {client, QStringLiteral("Strength")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Advances the clock 1 s before each copy, so the new copy is the newest and lists first.
    clock.advanceMs(1000);
    const QString copy = runTask(store->duplicateRoutine(source, trainerId, c.client));
    const auto row = localRoutine(copy);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(row->clientId, c.client);
    EXPECT_FALSE(row->isActive);
    EXPECT_TRUE(row->pendingSync);
    // The new copy is at the front of the in-memory list.
    EXPECT_EQ(store->state().routines.front().id, copy);
    runTask(store->loadRoutineDetail(copy));
    const RoutineDetail& detail = *store->state().currentRoutine;
    ASSERT_EQ(detail.routineDays.size(), 1);
    ASSERT_EQ(detail.routineDays.at(0).exercises.size(), 2);
    EXPECT_EQ(detail.routineDays.at(0).exercises.at(1).name, QStringLiteral("Dips"));
    EXPECT_EQ(detail.routineDays.at(0).exercises.at(1).exerciseSets.size(), 2);
    // 2 exercises × 2 sets = 4 sets in each copy, all flagged pending.
    EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM exercise_sets s JOIN exercises e ON e.id = s.exercise_id "
                                        "JOIN routine_days d ON d.id = e.routine_day_id "
                                        "WHERE d.routine_id = ? AND s.pending_sync = 1"),
                         {copy}),
              4);
  }
  syncNow();
  // The source plus three copies, each with 4 sets, all pushed under this trainer: 4 × 4 = 16.
  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.exercise_sets s join public.exercises e "
                                       "on e.id = s.exercise_id join public.routine_days d on d.id = e.routine_day_id "
                                       "join public.routines r on r.id = d.routine_id where r.trainer_id = $1"),
                        {trainerId}),
            QStringLiteral("16"));
}

TEST_F(RoutineStoreTest, AFailedDuplicateLeavesNoPartOfTheCopyBehind) {
  const QString source = pushedRoutine(QStringLiteral("Strength"));
  // Counts before the copy; the checks below expect them unchanged.
  const qint64 routinesBefore = localCount(QStringLiteral("SELECT COUNT(*) FROM routines"));
  const qint64 daysBefore = localCount(QStringLiteral("SELECT COUNT(*) FROM routine_days"));
  const qint64 exercisesBefore = localCount(QStringLiteral("SELECT COUNT(*) FROM exercises"));
  // The disk refuses the second exercise of the copy.
  local().execute(QStringLiteral(
      "CREATE TEMP TRIGGER refuse_dips BEFORE INSERT ON exercises WHEN NEW.name = 'Dips' "
      "BEGIN SELECT RAISE(ABORT, 'disk refused the row'); END"));

  // The duplicate fails and reports the error, and the counts show that the inserts it had already
  // made were undone as a whole.
  EXPECT_FALSE(failureOf(store->duplicateRoutine(source, trainerId)).isEmpty());
  EXPECT_TRUE(store->state().error.has_value());
  EXPECT_FALSE(store->state().isLoadingDetail);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines")), routinesBefore);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routine_days")), daysBefore);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM exercises")), exercisesBefore);
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routines WHERE name LIKE '%copy%'")), 0);
}

// ---------------------------------------------------------------------------
// Structure save

TEST_F(RoutineStoreTest, AStructureSaveThatCannotReachTheRoutineChangesNothing) {
  struct Case {
    const char* what;
    bool online;
    bool pushed;
    QString message;
  };
  // Offline, a routine that was pushed fails with OFFLINE. Online, a routine never pushed fails
  // with ROUTINE_NOT_SYNCED.
  const QList<Case> cases{{"offline", false, true, QStringLiteral("OFFLINE")},
                          {"not on the server yet", true, false, QStringLiteral("ROUTINE_NOT_SYNCED")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connectivity.setOnline(true);
    QString id;
    if (c.pushed) {
      id = pushedRoutine(QStringLiteral("Saved"));
    } else {
      connectivity.setOnline(false);  // keeps the new routine off the server
      id = runTask(store->createRoutine(trainerId, std::nullopt, QStringLiteral("Local only")));
      // A day for the local-only routine, so the unchanged-days check has something to compare.
      runTask(store->addDay(id, QStringLiteral("Old day"), 0));
      connectivity.setOnline(true);
    }
    connectivity.setOnline(c.online);
    // The local days and the server's day count are taken before the save; neither may change.
    const QString before = localDays(id);
    const QString serverBefore =
        serverValue(QStringLiteral("select count(*) from public.routine_days where routine_id = $1"), {id});

    const QString failure = failureOf(store->saveRoutineStructure(
        id, RoutinePatch{QStringLiteral("Renamed"), false, std::optional<QString>(), std::nullopt},
        {day(QStringLiteral("New"), 2, {exercise(QStringLiteral("Row"), {workingSet(QStringLiteral("12"))})})}));
    EXPECT_EQ(failure, c.message);
    EXPECT_EQ(localDays(id), before);
    EXPECT_NE(localRoutine(id)->name, QStringLiteral("Renamed"));
    // For the never-pushed routine the server count is "0" both times.
    EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routine_days where routine_id = $1"), {id}),
              serverBefore);
  }
  connectivity.setOnline(true);
}

TEST_F(RoutineStoreTest, AStructureSaveRewritesTheMirrorAsSynchronised) {
  const QString client = addClient(QStringLiteral("active"));
  // A second routine of the same client, created locally and pushed along with the first.
  const QString other = runTask(store->createRoutine(trainerId, client, QStringLiteral("Other")));
  const QString id = pushedRoutine(QStringLiteral("Plan"), client);
  runTask(store->loadRoutineDetail(id));
  // Copy of the pushed day, with its two exercises; the kept day below is built from it.
  const RoutineDay oldDay = store->state().currentRoutine->routineDays.at(0);

  // Local edits not yet pushed: a renamed day and a deleted exercise, both dropped by the save.
  connectivity.setOnline(false);
  runTask(store->updateDay(oldDay.id, DayPatch{QStringLiteral("Edited"), {}, {}}));
  runTask(store->deleteExercise(oldDay.exercises.at(1).id));
  // The backend switched the client's other routine on meanwhile.
  pg()->exec(QStringLiteral("update public.routines set is_active = true where id = $1"), {other});

  RoutineDay kept = oldDay;
  kept.dayName = QStringLiteral("Upper");
  kept.exercises = {oldDay.exercises.at(0)};
  // Reps " 6 " with spaces and notes made only of blanks. The save trims the reps to "6" and turns
  // the blank notes into no notes.
  kept.exercises[0].exerciseSets.append(workingSet(QStringLiteral(" 6 "), QStringLiteral("100")));
  kept.exercises[0].notes = QStringLiteral("  ");
  // A new day with no name and weekday 5. It is listed first, so it takes order 0 and the kept day
  // takes order 1.
  const RoutineDay added = day(QString(), 5, {exercise(QStringLiteral("Squat"), {workingSet(QStringLiteral("5"))})});
  connectivity.setOnline(true);
  // The patch renames the routine, switches it on, keeps the client and sets progression type
  // "power".
  runTask(store->saveRoutineStructure(id, RoutinePatch{QStringLiteral("Plan v2"), true, client, QStringLiteral("power")},
                                      {added, kept}));

  // The open detail reflects the saved tree. The new day comes first, and the kept day is renamed
  // with order 1. Its one exercise has 3 sets, numbered 1 to 3, and sets equal to 3.
  const RoutineDetail& detail = *store->state().currentRoutine;
  EXPECT_EQ(detail.name, QStringLiteral("Plan v2"));
  EXPECT_TRUE(detail.isActive);
  ASSERT_EQ(detail.routineDays.size(), 2);
  EXPECT_EQ(detail.routineDays.at(0).id, added.id);
  EXPECT_EQ(detail.routineDays.at(1).dayName, QStringLiteral("Upper"));
  EXPECT_EQ(detail.routineDays.at(1).order, 1);
  ASSERT_EQ(detail.routineDays.at(1).exercises.size(), 1);
  const Exercise& bench = detail.routineDays.at(1).exercises.at(0);
  ASSERT_EQ(bench.exerciseSets.size(), 3);
  EXPECT_EQ(bench.exerciseSets.at(2).setNumber, 3);
  EXPECT_EQ(bench.exerciseSets.at(2).reps, QStringLiteral("6"));
  EXPECT_EQ(bench.sets, 3);
  EXPECT_FALSE(bench.notes.has_value());

  // After the save, every row of the four tables counts as synchronised: no pending flag and a
  // synced_at set.
  for (const QString& table : {QStringLiteral("routines"), QStringLiteral("routine_days"), QStringLiteral("exercises"),
                              QStringLiteral("exercise_sets")}) {
    SCOPED_TRACE(table.toStdString());
    EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM ") + table +
                         QStringLiteral(" WHERE pending_sync = 1 OR synced_at IS NULL")),
              0);
  }
  // The removed exercise is gone for good, pending edit and all.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM exercises WHERE id = ?"), {oldDay.exercises.at(1).id}), 0);
  // The other routine takes the server's value (on) and is not flagged, because nothing was
  // pending for it in the mirror; the last structure-save test shows the opposite case.
  EXPECT_TRUE(localRoutine(other)->isActive);
  EXPECT_FALSE(localRoutine(other)->pendingSync);
  // The kept exercise's 3 sets plus the added exercise's 1 set: 4.
  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.exercise_sets s join public.exercises e "
                                       "on e.id = s.exercise_id join public.routine_days d on d.id = e.routine_day_id "
                                       "where d.routine_id = $1"),
                        {id}),
            QStringLiteral("4"));
  EXPECT_EQ(serverValue(QStringLiteral("select progression_type from public.routines where id = $1"), {id}),
            QStringLiteral("power"));
}

// What the structure save leaves behind when a push, a lost answer or a failed local
// rewrite meets it: never the removed day back on the server, never a superseded edit
// pushed over the saved tree.
TEST_F(RoutineStoreTest, AStructureSaveIsNeverUndoneByAnOlderPush) {
  enum class Meets { PushInFlight, LostAnswer, FailedRewrite };
  struct Case {
    const char* what;
    Meets meets;
    bool saveFails;
  };
  // Three ways an older state can meet the save. Only the failing rewrite is expected to make the
  // save itself fail.
  const QList<Case> cases{{"an upsert of the old tree in flight", Meets::PushInFlight, false},
                          {"the answer of the procedure lost", Meets::LostAnswer, false},
                          {"the local rewrite failing after the procedure", Meets::FailedRewrite, true}};
  novaro::test::FaultSwitches faults(backend->url(), backend->serviceKey());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    connectivity.setOnline(true);
    const QString id = pushedRoutine(QStringLiteral("Plan"));
    runTask(store->loadRoutineDetail(id));
    // The pushed day that the save replaces; its id must not come back on the server.
    const RoutineDay oldDay = store->state().currentRoutine->routineDays.at(0);
    // An edit of the old day, not pushed yet, that the save drops.
    connectivity.setOnline(false);
    runTask(store->updateDay(oldDay.id, DayPatch{QStringLiteral("Edited"), {}, {}}));
    connectivity.setOnline(true);

    // The name "Boom" is used only in the failing case, because the temporary trigger matches it.
    const RoutineDay newDay =
        day(c.meets == Meets::FailedRewrite ? QStringLiteral("Boom") : QStringLiteral("Legs"), 3,
            {exercise(QStringLiteral("Squat"), {workingSet(QStringLiteral("5"))})});
    const RoutinePatch patch{QStringLiteral("Plan v2"), false, std::optional<QString>(), std::nullopt};
    QString failure;
    if (c.meets == Meets::PushInFlight) {
      // Holds upserts of routine_days, so that the sync started next is caught while it carries
      // the old tree with the edited day.
      gated->holdTable = QStringLiteral("routine_days");
      // The cycle starts and stops at the gate; it is awaited after the save.
      auto cycle = sync->sync();
      ASSERT_TRUE(QTest::qWaitFor([&] { return gated->holding; }, 10'000));
      auto save = store->saveRoutineStructure(id, patch, {newDay});
      // The save may not overtake the held push; give it the chance to.
      (void)QTest::qWaitFor([&] { return save.isReady(); }, 2'000);
      gated->release();
      failure = failureOf(std::move(save));
      // Awaits the held cycle, so that its upserts have landed before the server is checked.
      runTask(std::move(cycle));
    } else if (c.meets == Meets::LostAnswer) {
      faults.dropResponse("POST", QStringLiteral("/rest/v1/rpc/update_routine_with_days"));
      failure = failureOf(store->saveRoutineStructure(id, patch, {newDay}));
    } else {
      local().execute(QStringLiteral("CREATE TEMP TRIGGER boom BEFORE INSERT ON routine_days "
                                     "WHEN NEW.day_name = 'Boom' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
      failure = failureOf(store->saveRoutineStructure(id, patch, {newDay}));
      // The trigger is dropped at once, so the syncs that follow see a working disk.
      local().execute(QStringLiteral("DROP TRIGGER temp.boom"));
    }
    EXPECT_EQ(failure.isEmpty(), !c.saveFails) << failure.toStdString();
    // Two cycles, so anything the first leaves pending has a second chance to be pushed before the
    // checks.
    syncNow();
    syncNow();

    EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routine_days where id = $1"), {oldDay.id}),
              QStringLiteral("0"));
    // string_agg of the routine's day ids equals the new day's id only when that day is the
    // routine's only day on the server.
    EXPECT_EQ(serverValue(QStringLiteral("select string_agg(id::text, ',') from public.routine_days "
                                         "where routine_id = $1"),
                          {id}),
              newDay.id);
    EXPECT_EQ(serverValue(QStringLiteral("select name from public.routines where id = $1"), {id}),
              QStringLiteral("Plan v2"));
    // In the mirror, the old day's unpushed edit is no longer pending.
    EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routine_days WHERE id = ? AND pending_sync = 1"),
                         {oldDay.id}),
              0);
  }
}

// A day deleted here before a save whose outcome stays unknown (no answer, and the
// check fails too): the save drops it if it landed, the delete if it did not; either
// way the day is gone from the server.
TEST_F(RoutineStoreTest, ADayDeletedBeforeASaveOfUnknownOutcomeStaysDeleted) {
  novaro::test::FaultSwitches faults(backend->url(), backend->serviceKey());
  const QString id = pushedRoutine(QStringLiteral("Plan"));
  // A second day, pushed and then deleted while offline, so its delete is only pending when the
  // save runs.
  const QString pull = runTask(store->addDay(id, QStringLiteral("Pull"), 1));
  syncNow();
  ASSERT_EQ(serverValue(QStringLiteral("select count(*) from public.routine_days where id = $1"), {pull}),
            QStringLiteral("1"));
  connectivity.setOnline(false);
  runTask(store->deleteDay(pull));
  connectivity.setOnline(true);
  runTask(store->loadRoutineDetail(id));
  // After the reload, the day list no longer has Pull, and the save sends this list.
  const QList<RoutineDay> days = store->state().currentRoutine->routineDays;

  // A gateway gives up on the procedure without running it; the check is refused.
  faults.fail("POST", QStringLiteral("/rest/v1/rpc/update_routine_with_days"), 502,
              QJsonObject{{QStringLiteral("message"), QStringLiteral("bad gateway")}});
  faults.fail("GET", QStringLiteral("/rest/v1/routines"), 503,
              QJsonObject{{QStringLiteral("message"), QStringLiteral("unavailable")}});
  // The save fails, because both the procedure and the check behind it are refused.
  EXPECT_FALSE(failureOf(store->saveRoutineStructure(
                             id, RoutinePatch{QStringLiteral("Plan v2"), false, std::optional<QString>(), std::nullopt},
                             days))
                   .isEmpty());
  // With the faults cleared, the two syncs can push the pending delete or whatever the save left.
  faults.clear();
  syncNow();
  syncNow();

  EXPECT_EQ(serverValue(QStringLiteral("select count(*) from public.routine_days where id = $1"), {pull}),
            QStringLiteral("0"));
  // Locally the day is gone too: no row with that id and no deleted_at.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routine_days WHERE id = ? AND deleted_at IS NULL"), {pull}),
            0);
}

// The store goes away (sign-out, quit) while a save waits on the backend: the save ends
// with a failure and touches nothing of the store.
TEST_F(RoutineStoreTest, AStoreClosedDuringAStructureSaveEndsTheSave) {
  novaro::test::FaultSwitches faults(backend->url(), backend->serviceKey());
  const QString id = pushedRoutine(QStringLiteral("Plan"));
  // The procedure is delayed 800 ms. The store is destroyed 200 ms in, while the save is still
  // waiting on it.
  faults.delay("POST", QStringLiteral("/rest/v1/rpc/update_routine_with_days"), 800);
  auto save = store->saveRoutineStructure(
      id, RoutinePatch{QStringLiteral("Plan v2"), false, std::optional<QString>(), std::nullopt},
      {day(QStringLiteral("Legs"), 3, {})});
  QTest::qWait(200);
  ASSERT_FALSE(save.isReady());
  store.reset();
  // The save task still completes, failing with the closed-store message instead of touching the
  // destroyed store.
  EXPECT_EQ(failureOf(std::move(save)), QStringLiteral("The routine store closed during the save"));
}

TEST_F(RoutineStoreTest, AStructureSaveLeavesTheActivityOfARoutineChangedHereAlone) {
  const QString client = addClient(QStringLiteral("active"));
  const QString other = runTask(store->createRoutine(trainerId, client, QStringLiteral("Other")));
  // The other routine is switched on; the sync inside pushedRoutine sends that to the server, as
  // the check below confirms.
  runTask(store->activateRoutine(other, client, false));
  const QString id = pushedRoutine(QStringLiteral("Plan"), client);
  ASSERT_EQ(serverValue(QStringLiteral("select is_active from public.routines where id = $1"), {other}),
            QStringLiteral("t"));
  // Switched off here while offline; the backend still has it on.
  connectivity.setOnline(false);
  // The patch changes only the active flag.
  runTask(store->updateRoutine(other, RoutinePatch{std::nullopt, false, std::nullopt, std::nullopt}));
  connectivity.setOnline(true);

  runTask(store->saveRoutineStructure(id, RoutinePatch{QStringLiteral("Plan"), false, client, std::nullopt},
                                      {day(QStringLiteral("Legs"), 3, {})}));
  // Because the other routine has a pending local change, the save leaves it off and pending, and
  // the next push sets the server to off.
  EXPECT_FALSE(localRoutine(other)->isActive);
  EXPECT_TRUE(localRoutine(other)->pendingSync);
  syncNow();
  EXPECT_EQ(serverValue(QStringLiteral("select is_active from public.routines where id = $1"), {other}),
            QStringLiteral("f"));
}

// ---------------------------------------------------------------------------
// Fine-grained edits

// A local edit is all or nothing: a disk failure at any of its statements leaves the mirror
// as it was (never the row changed while its pending flag or dead letter was not) and is
// reported; the same edit then goes through.
TEST_F(RoutineStoreTest, ALocalEditFailingAtAnyStatementLeavesTheMirrorAsItWas) {
  const QString id = pushedRoutine(QStringLiteral("Plan"));
  runTask(store->loadRoutineDetail(id));
  const RoutineDay firstDay = store->state().currentRoutine->routineDays.at(0);
  const QString exerciseId = firstDay.exercises.at(0).id;
  // A dead letter the edit clears, so that clearing it is one of the edit's statements.
  test::insert(local(), test::DeadLetterRow{.tableName = QStringLiteral("routine_days"),
                                            .rowId = firstDay.id,
                                            .attempts = 5,
                                            .lastError = QStringLiteral("refused"),
                                            .deadAt = 1767225600});
  connectivity.setOnline(false);  // no push in between
  // Text of the main columns of every routine, day, exercise and dead-letter row, compared before
  // and after each attempt.
  const auto snapshot = [&] {
    QStringList lines;
    for (const QString& sql :
         {QStringLiteral("SELECT id, name, pending_sync, deleted_at FROM routines ORDER BY id"),
          QStringLiteral("SELECT id, day_name, \"order\", pending_sync, deleted_at FROM routine_days ORDER BY id"),
          QStringLiteral("SELECT id, name, \"order\", pending_sync, deleted_at FROM exercises ORDER BY id"),
          QStringLiteral("SELECT table_name, row_id FROM sync_dead_letters ORDER BY row_id")})
      for (const db::Row& row : local().select(sql)) {
        QStringList cells;
        for (int i = 0; i < static_cast<int>(row.size()); ++i) cells.append(row.at(i).toString());
        lines.append(cells.join(QLatin1Char('|')));
      }
    return lines.join(QLatin1Char('\n')).toStdString();
  };
  // Four edits, each made of several database statements.
  const QList<std::pair<const char*, std::function<QCoro::Task<void>()>>> edits{
      {"rename a day", [&] { return store->updateDay(firstDay.id, DayPatch{QStringLiteral("Renamed"), {}, {}}); }},
      {"reorder the exercises",
       [&] {
         return store->reorderExercises(firstDay.id, {firstDay.exercises.at(1).id, firstDay.exercises.at(0).id});
       }},
      {"delete an exercise", [&] { return store->deleteExercise(exerciseId); }},
      {"activate the routine", [&] { return store->activateRoutine(id, QStringLiteral("nobody"), false); }},
  };
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    bool done = false;
    // For n = 1, 2, …, the nth database call fails. While the edit fails, the snapshot must be
    // unchanged and the error reported. An edit of k statements first succeeds at n = k + 1, so by
    // then each of its statements has been failed once. At most 29 attempts are made per edit.
    for (int n = 1; n < 30 && !done; ++n) {
      const std::string before = snapshot();
      local().failNthCall(n);
      const QString failure = failureOf(edit());
      // A count of 0 switches the failing off again before the snapshot is read.
      local().failNthCall(0);
      if (failure.isEmpty()) {
        done = true;
        // Once the edit goes through, the mirror must differ, which shows that the edit did write.
        EXPECT_NE(snapshot(), before);
        break;
      }
      EXPECT_EQ(snapshot(), before) << "failing at statement " << n;
      EXPECT_TRUE(store->state().error.has_value());
    }
    EXPECT_TRUE(done);
  }
  connectivity.setOnline(true);
}

TEST_F(RoutineStoreTest, DayAndExerciseEditsPatchTheOpenRoutineAndFlagTheRows) {
  const QString id = runTask(store->createRoutine(trainerId, std::nullopt, QStringLiteral("Plan")));
  runTask(store->loadRoutineDetail(id));
  // Three days with orders 0, 1 and 2; day B also has weekday 3.
  const QString d1 = runTask(store->addDay(id, QStringLiteral("A"), 0));
  const QString d2 = runTask(store->addDay(id, QStringLiteral("B"), 1, 3));
  const QString d3 = runTask(store->addDay(id, QStringLiteral("C"), 2));
  NewExercise input;
  input.routineDayId = d1;
  input.name = QStringLiteral("Curl");
  input.sets = 3;
  input.reps = QStringLiteral("10");
  // The first exercise keeps the default order; the second gets order 1.
  const QString e1 = runTask(store->addExercise(input));
  input.name = QStringLiteral("Press");
  input.order = 1;
  const QString e2 = runTask(store->addExercise(input));

  // Lists only d3 and d1; d2 is left out and keeps the order it had.
  runTask(store->reorderDays(id, {d3, d1}));
  runTask(store->reorderExercises(d1, {e2, e1}));
  ExercisePatch rename;
  rename.name = QStringLiteral("Hammer curl");
  rename.weight = QStringLiteral("12");
  runTask(store->updateExercise(e1, rename));
  // d3 is deleted, the day that was first in the reorder list.
  runTask(store->deleteDay(d3));

  // The open routine is patched in memory: only d1 is left, with e2 first after the reorder, and
  // e1 renamed and carrying its weight.
  const RoutineDetail& open = *store->state().currentRoutine;
  ASSERT_EQ(open.routineDays.size(), 1);
  EXPECT_EQ(open.routineDays.at(0).id, d1);
  ASSERT_EQ(open.routineDays.at(0).exercises.size(), 2);
  EXPECT_EQ(open.routineDays.at(0).exercises.at(0).id, e2);
  EXPECT_EQ(open.routineDays.at(0).exercises.at(1).name, QStringLiteral("Hammer curl"));
  EXPECT_EQ(open.routineDays.at(0).exercises.at(1).weight, QStringLiteral("12"));

  runTask(store->loadRoutineDetail(id));
  const RoutineDetail& reloaded = *store->state().currentRoutine;
  ASSERT_EQ(reloaded.routineDays.size(), 2);  // d2 was not listed: it stays on disk as it was
  // d1 takes order 1 from its place after d3 in the reorder list. d2 kept its order 1, so the two
  // days share that order on disk.
  EXPECT_EQ(localCount(QStringLiteral("SELECT \"order\" FROM routine_days WHERE id = ?"), {d1}), 1);
  EXPECT_EQ(localCount(QStringLiteral("SELECT \"order\" FROM routine_days WHERE id = ?"), {d2}), 1);
  for (const RoutineDay& day : reloaded.routineDays)
    if (day.id == d1) {
      EXPECT_EQ(day.exercises.at(0).id, e2);
    }
  // All three days are flagged pending, d3 through its delete.
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM routine_days WHERE pending_sync = 1")), 3);

  // Weekday 9 lies outside 0 to 6 and is refused before anything is written.
  EXPECT_EQ(failureOf(store->addDay(id, QStringLiteral("X"), 3, 9)), QStringLiteral("A weekday runs from 0 (Sunday) to 6"));
  input.routineDayId = d3;  // deleted
  // An exercise for the deleted day is refused, and the count shows that no row was added.
  EXPECT_EQ(failureOf(store->addExercise(input)), QStringLiteral("Day not found"));
  EXPECT_EQ(localCount(QStringLiteral("SELECT COUNT(*) FROM exercises")), 2);

  // reset brings the state back to its initial value.
  store->reset();
  EXPECT_EQ(store->state(), initialRoutineState());
}

}  // namespace

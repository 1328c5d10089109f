/*
 * Integration tests of the sync engine between the local SQLite mirror and a running backend. Each
 * test seeds pending local rows, server rows through service requests, or both, then runs cycles
 * and checks server rows, local rows, pending flags, dead letters, engine state and captured log
 * lines. Backend hooks (beforeUpsert, beforeRoutineRead, upsertDelayMs) run edits or delays at a
 * fixed point inside a cycle. FaultSwitches makes the backend fail, delay or drop answers, and
 * failNthCall makes one local statement fail. Some tests run a set number of cycles to reach the
 * logged limits: five attempts for refused rows, ten for data errors.
 */
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "LogCapture.h"
#include "FaultSwitches.h"
#include "SyncFixture.h"
#include "core/PgConnection.h"
#include "i18n/Translator.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/sync/sync_status_rules.h"
#include "lib/util/Errors.h"
#include "support/LocalRows.h"

using novaro::sync::test::LogCapture;
namespace seed = novaro::test;

namespace synctest {
namespace {

// A random UUID in its plain form without braces, so each seeded row gets a fresh id that also
// fits REST filters such as id=eq.<id>.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The seeding helpers write straight into the mirror with pending_sync = 1, so the next cycle
// pushes each seeded row. The fixture's trainer owns every routine.
class SyncEngineTest : public SyncFixture {
 protected:
  // A null clientId leaves the routine without a client. createdAt is fixed, so seeded routines
  // differ only in id, client and name.
  QString addRoutine(const QVariant& clientId = {}, const QString& name = QStringLiteral("Strength")) {
    const QString id = newId();
    std::optional<QString> client;
    if (!clientId.isNull()) client = clientId.toString();
    seed::insert(*database, seed::RoutineRow{.id = id,
                                             .trainerId = trainer.id,
                                             .clientId = client,
                                             .name = name,
                                             .isActive = true,
                                             .createdAt = 1700000000,
                                             .pendingSync = 1});
    return id;
  }
  QString addDay(const QString& routineId) {
    const QString id = newId();
    seed::insert(*database, seed::DayRow{.id = id, .routineId = routineId, .dayName = QStringLiteral("day-0"),
                                         .weekday = 1, .pendingSync = 1});
    return id;
  }
  // sets is 64-bit, so a test can pass 99'999'999'999, a value the server column refuses as out of
  // range.
  QString addExercise(const QString& dayId, qint64 sets = 3) {
    const QString id = newId();
    seed::insert(*database, seed::ExerciseRow{.id = id,
                                              .routineDayId = dayId,
                                              .name = QStringLiteral("Squat"),
                                              .sets = sets,
                                              .reps = QStringLiteral("8-10"),
                                              .pendingSync = 1});
    return id;
  }
  // number defaults to 1; one test passes 0 to get a set the server refuses.
  QString addSet(const QString& exerciseId, int number = 1) {
    const QString id = newId();
    seed::insert(*database, seed::SetRow{.id = id, .exerciseId = exerciseId, .setNumber = number,
                                         .reps = QStringLiteral("10 reps"), .pendingSync = 1});
    return id;
  }
  // The table name is formatted into the SQL while the id is bound. The result is the row's
  // pending_sync, which is 1 while a change waits to be pushed.
  qint64 pending(const QString& table, const QString& id) {
    return scalar(QStringLiteral("SELECT pending_sync FROM %1 WHERE id = ?").arg(table), {id});
  }
  QJsonArray server(const QString& pathAndQuery) { return serviceRequest("GET", pathAndQuery); }
};

TEST_F(SyncEngineTest, ACycleWithoutAUserEndsQuietly) {
  // Signing out locally before the service is built leaves the cycle with no user. The routine
  // added after it must then stay local.
  novaro::test::runTask(trainer.client->auth().signOut(novaro::backend::SignOutScope::Local));
  buildService();
  addRoutine();
  LogCapture logs;
  runSync();
  const auto state = service->engine().getState();
  EXPECT_FALSE(state.lastError.has_value());
  EXPECT_FALSE(state.lastSyncAt.has_value());
  EXPECT_FALSE(state.isSyncing);
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] no user logged in, skipping sync")));
  // No upsert at all shows the pending routine was never sent, even though the cycle ended without
  // an error.
  EXPECT_EQ(backend->upserts, 0);
}

TEST_F(SyncEngineTest, PushesARoutineTreeAndClearsItsFlags) {
  buildService();
  const QString routine = addRoutine();
  const QString day = addDay(routine);
  const QString exercise = addExercise(day);
  const QString set = addSet(exercise);
  LogCapture logs;
  runSync();
  EXPECT_FALSE(service->engine().getState().lastError.has_value());
  EXPECT_TRUE(service->engine().getState().lastSyncAt.has_value());
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] pushed 1 routines records")));
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] sync completed")));
  const auto sets = server(QStringLiteral("exercise_sets?id=eq.") + set);
  ASSERT_EQ(sets.size(), 1);
  // The local set stores reps as the text "10 reps", and the server row is expected to hold
  // target_reps 10, so the push derives the number from that text.
  EXPECT_EQ(sets[0].toObject().value(QStringLiteral("target_reps")).toInt(), 10);
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).at(0).toObject().value(QStringLiteral("is_active")),
            QJsonValue(true));
  // Every level must have its flag cleared once its push succeeded, not just the routine.
  for (const auto& [table, id] : std::vector<std::pair<QString, QString>>{
           {QStringLiteral("routines"), routine}, {QStringLiteral("routine_days"), day},
           {QStringLiteral("exercises"), exercise}, {QStringLiteral("exercise_sets"), set}})
    EXPECT_EQ(pending(table, id), 0) << table.toStdString();
  // pendingTotal sums the per-table counts of countPendingSync; zero means no table has anything
  // left to push.
  EXPECT_EQ(novaro::sync::pendingTotal(*service->store().countPendingSync()), 0);
}

TEST_F(SyncEngineTest, ARefusedRowFallsBackPerRowAndIsParkedOnItsFifthRefusal) {
  const Account stranger = signUp(QStringLiteral("client"));
  buildService();
  const QString good = addRoutine();
  const QString refused = addRoutine(stranger.id);  // not an active client: row-level security refuses
  LogCapture logs;
  runSync();
  // The first cycle sends the table in one batch. One refused row makes it retry row by row, so
  // the good routine still lands and only the refused one stays pending, at attempt 1 of 5.
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] batch upsert routines failed, falling back to per-row:")));
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] routines record %1 rejected (attempt 1/5):").arg(refused)));
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] push rejected on routines:")));
  EXPECT_EQ(pending(QStringLiteral("routines"), good), 0);
  EXPECT_EQ(pending(QStringLiteral("routines"), refused), 1);
  // The push failure carries the routine's client as its subject, which is the stranger's id.
  ASSERT_EQ(service->pushFailures().snapshot().size(), 1);
  EXPECT_EQ(service->pushFailures().snapshot()[0].subjectId, stranger.id);

  // Cycles two to five bring the refused row to its fifth attempt, where it is dead-lettered. It
  // then leaves pushFailures and no longer counts as pending for routines.
  for (int cycle = 2; cycle <= 5; ++cycle) runSync();
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] routines record %1 exhausted 5 attempts, "
                                      "dead-lettering:").arg(refused)));
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] gave up on routines:")));
  EXPECT_TRUE(service->pushFailures().snapshot().isEmpty());
  const auto parked = service->store().getDeadLetteredRows();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].rowId, refused);
  EXPECT_EQ(parked[0].attempts, 5);
  EXPECT_EQ(parked[0].subjectId, stranger.id);
  EXPECT_EQ(service->store().countPendingSync()->value(QStringLiteral("routines")), 0);

  // A parked row is left alone by later cycles; an edit makes it pushable with fresh attempts.
  const int before = backend->upserts;
  runSync();
  // An unchanged upsert count across a cycle shows a parked row is not sent again.
  EXPECT_EQ(backend->upserts, before);
  // Marking it pending again starts its count over, so the next refusal logs attempt 1/5 rather
  // than 6.
  service->store().markPendingSync(QStringLiteral("routines"), refused);
  logs.clear();
  runSync();
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] routines record %1 rejected (attempt 1/5):").arg(refused)));
}

TEST_F(SyncEngineTest, DataErrorsAreParkedOnTheTenthRefusalAndOtherCodesNever) {
  buildService();
  const QString routine = addRoutine();
  const QString day = addDay(routine);
  runSync();
  // The day must be on the server first, so the refusals that follow come from the exercises' own
  // values and not from a missing parent.
  ASSERT_EQ(pending(QStringLiteral("routine_days"), day), 0);
  const QString tooMany = addExercise(day, 99'999'999'999);  // integer out of range: 22003
  const QString negative = addExercise(day, -1);                // check constraint: 23514, not counted
  LogCapture logs;
  // Nine refusals of the out-of-range value do not park it, but the tenth does, with attempts 10.
  // The refused routine above was parked at five.
  for (int cycle = 1; cycle <= 9; ++cycle) runSync();
  EXPECT_TRUE(service->store().getDeadLetteredRows().empty());
  runSync();
  const auto parked = service->store().getDeadLetteredRows();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].rowId, tooMany);
  EXPECT_EQ(parked[0].attempts, 10);
  // The check-constraint refusal is logged once per cycle: 11 times over nine, then the tenth,
  // then this cycle. It never reaches sync_dead_letters.
  runSync();
  EXPECT_EQ(logs.countStartingWith(QStringLiteral("[corvia-desktop-sync] exercises record %1 failed (not counted, "
                                                   "will retry):").arg(negative)),
            11);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_dead_letters WHERE row_id = ?"), {negative}), 0);
}

TEST_F(SyncEngineTest, TombstonesDeleteOnTheServerFirstAndThenHere) {
  buildService();
  const QString routine = addRoutine();
  runSync();
  ASSERT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1);
  // A tombstone is a row with deleted_at set and pending_sync = 1. The server delete has to
  // succeed before the local row is removed.
  database->execute(QStringLiteral("UPDATE routines SET deleted_at = 1700000100, pending_sync = 1 WHERE id = ?"),
                    {routine});
  // An id that is not a UUID makes the server refuse the delete, so this tombstone is logged as
  // attempt 1 of 10 and stays.
  seed::insert(*database, seed::RoutineRow{.id = QStringLiteral("not-a-uuid"),
                                           .trainerId = trainer.id,
                                           .name = QStringLiteral("Broken"),
                                           .pendingSync = 1,
                                           .deletedAt = 5});
  LogCapture logs;
  runSync();
  EXPECT_TRUE(server(QStringLiteral("routines?id=eq.") + routine).isEmpty());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines WHERE id = ?"), {routine}), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines WHERE id = 'not-a-uuid' AND deleted_at = 5")), 1)
      << "a refused delete keeps its tombstone";
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] routines tombstone not-a-uuid rejected (attempt 1/10):")));
  EXPECT_FALSE(logs.has(QStringLiteral("[corvia-desktop-sync] pushed 1 routines deletes")))
      << "no table summary when a delete failed";
}

TEST_F(SyncEngineTest, AnEditMadeWhileItsPushIsInFlightStaysPending) {
  buildService();
  const QString routine = addRoutine(QVariant(), QStringLiteral("Before"));
  // The hook runs as the routines batch carrying "Before" goes out. An edit made then must keep
  // its pending flag, since the pushed payload did not contain it.
  backend->beforeUpsert = [&](const QString& table, const QJsonArray&) {
    if (table == QLatin1String("routines"))
      database->execute(QStringLiteral("UPDATE routines SET name = 'After', pending_sync = 1 WHERE id = ?"), {routine});
  };
  runSync();
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 1);
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("Before"));
  // With the hook gone, the next cycle pushes "After" and only then clears the flag.
  backend->beforeUpsert = nullptr;
  runSync();
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 0);
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("After"));
}

TEST_F(SyncEngineTest, APullLeavesRowsThatArePendingAtThatMoment) {
  buildService();
  const QString routine = addRoutine(QVariant(), QStringLiteral("Mine"));
  const QString day = addDay(routine);
  const QString exercise = addExercise(day);
  const QString set = addSet(exercise);
  runSync();
  // Both server edits come after the first push, so the pull would bring "Theirs" and "3" into the
  // mirror.
  serviceRequest("PATCH", QStringLiteral("routines?id=eq.") + routine, QJsonObject{{QStringLiteral("name"), QStringLiteral("Theirs")}});
  serviceRequest("PATCH", QStringLiteral("exercise_sets?id=eq.") + set, QJsonObject{{QStringLiteral("reps"), QStringLiteral("3")}});
  // The local edits land after the push and before the pull reads routines. The pull must skip
  // rows pending at that moment, for the routine and its set alike.
  backend->beforeRoutineRead = [&] {
    database->execute(QStringLiteral("UPDATE routines SET name = 'Edited here', pending_sync = 1 WHERE id = ?"), {routine});
    database->execute(QStringLiteral("UPDATE exercise_sets SET reps = '12', pending_sync = 1 WHERE id = ?"), {set});
  };
  runSync();
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM routines WHERE id = ?"), {routine}), QStringLiteral("Edited here"));
  EXPECT_EQ(text(QStringLiteral("SELECT reps FROM exercise_sets WHERE id = ?"), {set}), QStringLiteral("12"));
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 1);
  backend->beforeRoutineRead = nullptr;
  // The kept local edit reaches the server in the next cycle.
  runSync();
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("Edited here"));
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 0);
}

TEST_F(SyncEngineTest, PullMergesRelationsAndKeepsLocalDeletes) {
  const Account client = signUp(QStringLiteral("client"));
  // makeActiveClient makes the training relation, and the POST adds a second, nutrition relation
  // for the same pair, so two are expected locally.
  makeActiveClient(trainer.id, client.id);
  serviceRequest("POST", QStringLiteral("professional_clients"),
                 QJsonObject{{QStringLiteral("professional_id"), trainer.id},
                             {QStringLiteral("client_id"), client.id},
                             {QStringLiteral("service_type"), QStringLiteral("nutrition")}});
  const QString serverRoutine = newId();
  serviceRequest("POST", QStringLiteral("routines"),
                 QJsonObject{{QStringLiteral("id"), serverRoutine}, {QStringLiteral("trainer_id"), trainer.id},
                             {QStringLiteral("name"), QStringLiteral("From the server")}});
  // The same training relation made here under another id, already clean.
  seed::insert(*database, seed::RelationRow{.id = QStringLiteral("local-id"),
                                            .professionalId = trainer.id,
                                            .clientId = client.id,
                                            .status = QStringLiteral("pending")});
  // Built after the local relation is seeded. The pull is expected to match it with the server's
  // training row for the same pair and keep the server's id.
  buildService();
  backend->beforeRoutineRead = [&] {
    // Deleted here while the cycle runs: the pull must not bring it back.
    seed::insert(*database, seed::RoutineRow{.id = serverRoutine,
                                             .trainerId = trainer.id,
                                             .name = QStringLiteral("Deleted here"),
                                             .pendingSync = 1,
                                             .deletedAt = 2});
  };
  runSync();
  // Two relations: the server's nutrition one and the training one, now under the server's id.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE client_id = ?"), {client.id}), 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE id = 'local-id'")), 0)
      << "the local relation took the server's id";
  // The tombstone inserted during the cycle keeps its local name, so the pulled row did not
  // overwrite it.
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM routines WHERE id = ?"), {serverRoutine}), QStringLiteral("Deleted here"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id = ?"), {client.id}), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id = ?"), {trainer.id}), 1);
}

TEST_F(SyncEngineTest, APendingSetHoldsBackItsExercisesSetListUntilItIsPushed) {
  buildService();
  const QString routine = addRoutine();
  const QString exercise = addExercise(addDay(routine));
  const QString pushed = addSet(exercise, 1);
  runSync();
  ASSERT_EQ(pending(QStringLiteral("exercise_sets"), pushed), 0);
  // A second set that exists only on the server, added after the first push.
  const QString serverOnly = newId();
  serviceRequest("POST", QStringLiteral("exercise_sets"),
                 QJsonObject{{QStringLiteral("id"), serverOnly}, {QStringLiteral("exercise_id"), exercise},
                             {QStringLiteral("set_number"), 2}, {QStringLiteral("reps"), QStringLiteral("6")},
                             {QStringLiteral("set_type"), QStringLiteral("dropset")}});
  // Gone from the server since it was last pulled; and one refused here (set numbers start at 1).
  seed::insert(*database, seed::SetRow{.id = QStringLiteral("gone-set"), .exerciseId = exercise, .setNumber = 3,
                                       .reps = QStringLiteral("5"), .syncedAt = 1});
  // Set number 0 makes the server refuse this set, so it stays pending through the next cycle.
  const QString refused = addSet(exercise, 0);
  runSync();
  EXPECT_EQ(pending(QStringLiteral("exercise_sets"), refused), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_sets WHERE id = ?"), {serverOnly}), 0)
      << "the server's list waits while a set of the exercise is pending";
  // gone-set carries syncedAt 1 like a row pulled earlier. While a set of the exercise is pending,
  // the local list is left whole, so it is not removed either.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_sets WHERE id = 'gone-set'")), 1);

  // With a valid number and marked pending again, the set goes out, and the server's list then
  // replaces the local one. gone-set leaves and the dropset arrives, leaving three sets: 1, the
  // server's 2, and this one at 4.
  database->execute(QStringLiteral("UPDATE exercise_sets SET set_number = 4 WHERE id = ?"), {refused});
  service->store().markPendingSync(QStringLiteral("exercise_sets"), refused);
  runSync();
  EXPECT_EQ(pending(QStringLiteral("exercise_sets"), refused), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_sets WHERE id = 'gone-set'")), 0);
  EXPECT_EQ(text(QStringLiteral("SELECT set_type FROM exercise_sets WHERE id = ?"), {serverOnly}), QStringLiteral("dropset"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_sets WHERE exercise_id = ?"), {exercise}), 3);
}

TEST_F(SyncEngineTest, CallersDuringACycleShareOneFollowUp) {
  buildService();
  addRoutine();
  LogCapture logs;
  // Three sync() calls before any runs: the first starts a cycle and the other two join one
  // follow-up. That gives two user lookups and two completions, not three.
  auto first = service->sync();
  auto second = service->sync();
  auto third = service->sync();
  novaro::test::runTask(std::move(first));
  novaro::test::runTask(std::move(second));
  novaro::test::runTask(std::move(third));
  EXPECT_EQ(backend->userLookups, 2);
  EXPECT_EQ(logs.countStartingWith(QStringLiteral("[corvia-desktop-sync] sync completed")), 2);
}

TEST_F(SyncEngineTest, StopResolvesAQueuedFollowUpWithoutRunningIt) {
  buildService();
  service->initialize();  // starts a cycle at once (online)
  ASSERT_TRUE(service->engine().getState().isSyncing);
  // Queued while the cycle started by initialize runs. stop resolves it without running it, so
  // only one user lookup is counted.
  auto queued = service->sync();
  service->stop();
  novaro::test::runTask(std::move(queued));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !service->engine().getState().isSyncing; }, 10000));
  EXPECT_EQ(backend->userLookups, 1);
  EXPECT_FALSE(service->engine().getState().isRunning);
}

TEST_F(SyncEngineTest, AStageThatOverrunsTheCycleFailsItWithItsTimeOut) {
  novaro::sync::SyncEngineSettings settings;
  settings.cycleTimeoutMs = 300;  // the test clock stands still, so the whole budget is left for the push
  buildService(settings);
  addRoutine();
  // The upsert takes 1500 ms against a 300 ms budget, so the push stage times out and the cycle
  // fails without setting lastSyncAt.
  backend->upsertDelayMs = 1500;
  LogCapture logs;
  runSync();
  const auto state = service->engine().getState();
  EXPECT_EQ(state.lastError, QStringLiteral("[sync] push timed out after 300ms"));
  EXPECT_FALSE(state.lastSyncAt.has_value());
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] sync failed: [sync] push timed out after 300ms")));
  // The push was not cancelled: it finishes in the background.
  EXPECT_TRUE(QTest::qWaitFor([&] { return backend->upsertsFinished == backend->upserts; }, 10000));
}

TEST_F(SyncEngineTest, ConnectivityBurstsTriggerOneCycleAndOfflineSkips) {
  novaro::sync::SyncEngineSettings settings;
  settings.connectivityDebounceMs = 50;
  // Offline before the service is built, so initialize only logs the skip.
  connectivity.setOnline(false);
  buildService(settings);
  LogCapture logs;
  service->initialize();
  EXPECT_TRUE(logs.has(QStringLiteral("[corvia-desktop-sync] offline, skipping sync")));
  EXPECT_EQ(backend->userLookups, 0);
  novaro::test::runTask(service->syncAfterWrite());
  EXPECT_EQ(backend->userLookups, 0) << "a write while offline does not sync";
  // Three reports within the 50 ms debounce lead to one cycle, one log line and one user lookup.
  connectivity.report(true);
  connectivity.report(false);
  connectivity.report(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return logs.has(QStringLiteral("[corvia-desktop-sync] sync completed")); }, 10000));
  EXPECT_EQ(logs.countStartingWith(QStringLiteral("[corvia-desktop-sync] connectivity restored (debounced 50ms), syncing")), 1);
  EXPECT_EQ(backend->userLookups, 1);
}

TEST_F(SyncEngineTest, StatusStoreFollowsTheEngineAndDiscardsANeverSyncedRoutine) {
  const Account stranger = signUp(QStringLiteral("client"));
  buildService();
  novaro::sync::SyncStatusStore status(*service);
  const QString refused = addRoutine(stranger.id);
  // The day is refused too, for want of its routine, so one refused routine lists two failures.
  addDay(refused);
  runSync();
  EXPECT_FALSE(status.state().isSyncing);
  EXPECT_EQ(status.state().failures.size(), 2) << "the routine and its day, refused for want of the routine";
  EXPECT_EQ(status.state().pendingCounts.value(QStringLiteral("routines")), 1);
  // The routine never reached the server, so discarding it deletes it locally together with its
  // day. That clears both failures and leaves nothing pending.
  novaro::test::runTask(status.discardFailure(QStringLiteral("routines"), refused));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines")), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routine_days")), 0);
  EXPECT_TRUE(status.state().failures.isEmpty());
  EXPECT_EQ(novaro::sync::pendingTotal(status.state().pendingCounts), 0);
  EXPECT_FALSE(status.state().pendingUnknown);
  // lastSyncAt is set although rows were refused, so refusals do not fail the cycle.
  EXPECT_TRUE(status.state().lastSyncAt.has_value());
}

}  // namespace
}  // namespace synctest

namespace synctest {
namespace {

// What another device, a client or a structure save elsewhere deleted on the server
// leaves the mirror, children and dead letters included; a pending edit of such a row is
// not pushed back into existence but shown as a refusal.
TEST_F(SyncEngineTest, RowsDeletedOnTheServerLeaveTheMirrorAndAnEditOfOneIsRefused) {
  const Account client = signUp(QStringLiteral("client"));
  makeActiveClient(trainer.id, client.id);
  buildService();
  // keptDay stays. goneExercise with its set, goneDay with its exercise, goneRoutine with its day,
  // and edited are all deleted on the server after the first push.
  const QString kept = addRoutine();
  const QString keptDay = addDay(kept);
  const QString goneExercise = addExercise(keptDay);
  addSet(goneExercise);
  const QString goneDay = addDay(kept);
  const QString goneDaysExercise = addExercise(goneDay);
  const QString goneRoutine = addRoutine();
  const QString goneRoutinesDay = addDay(goneRoutine);
  const QString edited = addRoutine(QVariant(), QStringLiteral("Edited here"));
  runSync();
  ASSERT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE client_id = ?"), {client.id}), 1);
  // A dead letter for an exercise whose day will be deleted, to show that the entry leaves with
  // the row.
  seed::insert(*database, seed::DeadLetterRow{.tableName = QStringLiteral("exercises"), .rowId = goneDaysExercise,
                                               .attempts = 2});

  serviceRequest("DELETE", QStringLiteral("exercises?id=eq.") + goneExercise);
  serviceRequest("DELETE", QStringLiteral("routine_days?id=eq.") + goneDay);
  serviceRequest("DELETE", QStringLiteral("routines?id=eq.") + goneRoutine);
  serviceRequest("DELETE", QStringLiteral("routines?id=eq.") + edited);
  // Ends the relation on the server too; the mirror is expected to drop it.
  serviceRequest("DELETE", QStringLiteral("professional_clients?client_id=eq.") + client.id);
  // Edited locally after its server row was deleted.
  database->execute(QStringLiteral("UPDATE routines SET name = 'Renamed', pending_sync = 1 WHERE id = ?"), {edited});
  runSync();
  runSync();

  struct Gone {
    const char* table;
    QString id;
  };
  // The entry with an empty id stands for goneExercise's set, whose id was not kept, so it is
  // checked through exercise_id.
  for (const Gone& gone : {Gone{"exercises", goneExercise}, Gone{"exercise_sets", QString()},
                           Gone{"routine_days", goneDay}, Gone{"exercises", goneDaysExercise},
                           Gone{"routines", goneRoutine}, Gone{"routine_days", goneRoutinesDay}}) {
    SCOPED_TRACE(std::string(gone.table) + " " + gone.id.toStdString());
    if (gone.id.isEmpty()) {
      EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_sets WHERE exercise_id = ?"), {goneExercise}), 0);
      continue;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(QLatin1String(gone.table)), {gone.id}),
              0);
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routine_days WHERE id = ?"), {keptDay}), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE client_id = ?"), {client.id}), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_dead_letters WHERE row_id = ?"), {goneDaysExercise}), 0);

  // The edit of the deleted routine: kept here, not re-created there, shown as refused.
  EXPECT_TRUE(server(QStringLiteral("routines?id=eq.") + edited).isEmpty());
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM routines WHERE id = ?"), {edited}), QStringLiteral("Renamed"));
  // The renamed routine is the only dead letter; the seeded one for goneDaysExercise left with its
  // row.
  const auto parked = service->store().getDeadLetteredRows();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].rowId, edited);
}

// A routine or day deleted here takes its children along once the delete is pushed, so
// none of them is pushed later and refused.
TEST_F(SyncEngineTest, ADeletedParentTakesItsChildrenAlong) {
  buildService();
  const QString routine = addRoutine();
  const QString day = addDay(routine);
  const QString exercise = addExercise(day);
  const QString set = addSet(exercise);
  const QString otherRoutine = addRoutine();
  const QString deletedDay = addDay(otherRoutine);
  const QString deletedDaysExercise = addExercise(deletedDay);
  runSync();
  // Child edits made before the parents were deleted.
  database->execute(QStringLiteral("UPDATE exercises SET name = 'Front squat', pending_sync = 1 WHERE id = ?"),
                    {exercise});
  database->execute(QStringLiteral("UPDATE exercise_sets SET reps = '5', pending_sync = 1 WHERE id = ?"), {set});
  database->execute(QStringLiteral("UPDATE exercises SET name = 'Lunge', pending_sync = 1 WHERE id = ?"),
                    {deletedDaysExercise});
  // Both parents are deleted after their children were edited, so the children are still pending
  // when the deletes go out. None of them may be pushed and refused.
  database->execute(QStringLiteral("UPDATE routines SET deleted_at = 1700000100, pending_sync = 1 WHERE id = ?"),
                    {routine});
  database->execute(QStringLiteral("UPDATE routine_days SET deleted_at = 1700000100, pending_sync = 1 WHERE id = ?"),
                    {deletedDay});
  LogCapture logs;
  runSync();
  EXPECT_TRUE(service->pushFailures().snapshot().isEmpty());
  EXPECT_FALSE(logs.has(QStringLiteral("[sync] push rejected on")));
  // The routine's day, exercise and set are gone from the mirror, and so is the deleted day's
  // exercise.
  for (const auto& [table, id] : std::vector<std::pair<QString, QString>>{
           {QStringLiteral("routine_days"), day}, {QStringLiteral("exercises"), exercise},
           {QStringLiteral("exercise_sets"), set}, {QStringLiteral("exercises"), deletedDaysExercise}})
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(table), {id}), 0) << table.toStdString();
  EXPECT_EQ(novaro::sync::pendingTotal(*service->store().countPendingSync()), 0);
  // The deleted day is gone on the server as well.
  EXPECT_TRUE(server(QStringLiteral("routine_days?id=eq.") + deletedDay).isEmpty());
}

// Discard gives up only what the server never had, and never a change on its way there.
TEST_F(SyncEngineTest, DiscardKeepsWhatReachedTheServerAndWaitsForAPushInFlight) {
  buildService();
  const QString routine = addRoutine(QVariant(), QStringLiteral("First"));
  novaro::sync::SyncStatusStore status(*service);
  // An Italian translator, so the check below can tell a translated message from its bare key.
  novaro::i18n::Translator italian(QStringLiteral("it"));
  status.setTranslate([&italian](const QString& key) { return italian.t(key); });
  QString refusedDuringPush;
  // Runs as the routines push starts, after the payload with "First" was taken. The edit to
  // "Second" made here is then in flight, and discarding it must be refused.
  backend->beforeUpsert = [&](const QString& table, const QJsonArray&) {
    if (table != QLatin1String("routines")) return;
    database->execute(QStringLiteral("UPDATE routines SET name = 'Second', pending_sync = 1 WHERE id = ?"), {routine});
    try {
      service->store().discardLocalChange(QStringLiteral("routines"), routine);
    } catch (const std::exception& error) {
      // Only whether the message is non-empty is checked.
      refusedDuringPush = novaro::errorMessage(error);
    }
    // Through the status store the refusal reaches the user in their language.
    auto discard = status.discardFailure(QStringLiteral("routines"), routine);
    Q_UNUSED(discard);
  };
  runSync();
  backend->beforeUpsert = nullptr;
  EXPECT_FALSE(refusedDuringPush.isEmpty()) << "a change being pushed cannot be discarded";
  // The error equals the Italian text for kDiscardInFlightKey and differs from the key itself, so
  // the translation took effect.
  EXPECT_EQ(status.state().error, italian.t(QString::fromLatin1(novaro::sync::kDiscardInFlightKey)));
  EXPECT_NE(status.state().error, QString::fromLatin1(novaro::sync::kDiscardInFlightKey));
  // After the cycle the server has "First", while the local "Second" is still pending.
  ASSERT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1);
  ASSERT_EQ(pending(QStringLiteral("routines"), routine), 1);
  // A day added afterwards, not pushed yet.
  connectivity.setOnline(false);
  const QString day = addDay(routine);

  // With nothing in flight the discard goes through. The row stays because the server has it, its
  // flag clears, and the day stays pending.
  service->store().discardLocalChange(QStringLiteral("routines"), routine);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines WHERE id = ?"), {routine}), 1)
      << "the server has the routine: discarding drops the local edit, not the row";
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 0);
  EXPECT_EQ(pending(QStringLiteral("routine_days"), day), 1);
  connectivity.setOnline(true);
  // The next cycle brings "First" back from the server and pushes the day.
  runSync();
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM routines WHERE id = ?"), {routine}), QStringLiteral("First"));
  EXPECT_EQ(server(QStringLiteral("routine_days?id=eq.") + day).size(), 1);
}

// A cycle that could not reach the backend is tried again soon, without waiting for the
// periodic timer or a connectivity report.
TEST_F(SyncEngineTest, ACycleThatCouldNotReachTheBackendIsRetriedSoon) {
  struct Case {
    const char* what;
    QByteArray method;
    QString path;
    bool drop;
  };
  // Case one drops the answers of two user lookups; case two answers four routine pushes with 503.
  const std::vector<Case> cases{
      {"the user lookup unanswered", "GET", QStringLiteral("/auth/v1/user"), true},
      {"the push refused by a gateway", "POST", QStringLiteral("/rest/v1/routines"), false},
  };
  // One set of switches serves both cases and is cleared at the end of each.
  novaro::test::FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    novaro::sync::SyncEngineSettings settings;
    // The periodic timer and the connectivity debounce are set to ten minutes. Besides the cycle
    // initialize starts, only the network retries, 50 ms apart, can run another within the 30 s
    // wait.
    settings.periodicIntervalMs = 600'000;
    settings.connectivityDebounceMs = 600'000;
    settings.networkRetryDelaysMs = {50, 50, 50};
    buildService(settings);
    const QString routine = addRoutine();
    if (c.drop) {
      faults.dropResponse(c.method, c.path, 2);
    } else {
      faults.fail(c.method, c.path, 503, QJsonObject{{QStringLiteral("message"), QStringLiteral("unavailable")}}, 4);
    }
    service->initialize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending(QStringLiteral("routines"), routine) == 0; }, 30'000));
    EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1);
    faults.clear();
    // Stopped so that the next case's service is the only one running.
    service->stop();
  }
}

// A pull whose cycle is over (here: stopped at sign-out, and the mirror wiped) writes
// nothing when its read finally answers.
TEST_F(SyncEngineTest, APullWhoseCycleEndedWritesNothing) {
  buildService();
  addRoutine(QVariant(), QStringLiteral("Mine"));
  runSync();
  novaro::test::FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  // The routine read is held back 1.5 s, so the stop and the wipe happen while it is on its way.
  faults.delay("GET", QStringLiteral("/rest/v1/routines"), 1'500);
  const int readsBefore = backend->routineReadsFinished;
  bool reading = false;
  backend->beforeRoutineRead = [&] { reading = true; };
  auto cycle = service->sync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reading; }, 20'000));
  // Sign-out: the engine stops and the mirror is wiped while the read is on its way.
  service->stop();
  database->execute(QStringLiteral("DELETE FROM routines"));
  // Waits until the delayed read has answered, then up to 5 s for the cycle to settle; the result
  // of that second wait is ignored.
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend->routineReadsFinished > readsBefore; }, 20'000));
  (void)QTest::qWaitFor([&] { return cycle.isReady(); }, 5'000);
  // The wiped table stays empty, so the late answer wrote nothing.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines")), 0);
  faults.clear();
}

// When SQLite rolls a pull's transaction back by itself, the rows after the failed one do
// not go on committing one by one: the batch is all or nothing and the cycle reports it.
TEST_F(SyncEngineTest, APullBatchIsAllOrNothingWhenSQLiteRollsItBack) {
  buildService();
  // Fixed, valid UUIDs; the row with the second one is named "Boom".
  const QStringList ids{QStringLiteral("00000000-0000-4000-8000-000000000001"),
                        QStringLiteral("00000000-0000-4000-8000-000000000002"),
                        QStringLiteral("00000000-0000-4000-8000-000000000003")};
  for (const QString& id : ids)
    serviceRequest("POST", QStringLiteral("routines"),
                   QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("trainer_id"), trainer.id},
                               {QStringLiteral("name"), id == ids[1] ? QStringLiteral("Boom") : QStringLiteral("Fine")}});
  // The TEMP trigger raises ROLLBACK only for "Boom", the second of three rows, so SQLite rolls
  // back the whole transaction with a disk-full message. The first row must not stay committed,
  // and the third must not be written on its own.
  database->execute(QStringLiteral("CREATE TEMP TRIGGER full_disk BEFORE INSERT ON routines WHEN NEW.name = 'Boom' "
                                   "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END"));
  runSync();
  // Dropped from the temp schema so the next cycle can pull all three.
  database->execute(QStringLiteral("DROP TRIGGER temp.full_disk"));
  EXPECT_TRUE(service->engine().getState().lastError.has_value());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines")), 0) << "no row of the batch committed alone";
  runSync();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines")), 3);
}

// A disk that fails at any one statement of a cycle: the cycle reports it, the mirror stays whole,
// and the next cycle brings local and server rows together again.
TEST_F(SyncEngineTest, AStorageFailureAtAnyStatementOfACycleIsReportedAndTheNextCycleRecovers) {
  buildService();
  serviceRequest("POST", QStringLiteral("routines"),
                 QJsonObject{{QStringLiteral("id"), newId()}, {QStringLiteral("trainer_id"), trainer.id},
                             {QStringLiteral("name"), QStringLiteral("From the server")}});
  const auto addTree = [&] {
    const QString routine = addRoutine();
    addSet(addExercise(addDay(routine)));
    return routine;
  };
  // How many statements a cycle with work in both directions runs.
  constexpr int kFar = 1'000'000;
  addTree();
  // A countdown far beyond any cycle's length never fires, and what it counted down is the number
  // of statements the cycle ran. For example, 999,700 left means 300 statements.
  database->failNthCall(kFar);
  runSync();
  const int statements = kFar - database->failCountdown();
  database->failNthCall(0);
  ASSERT_FALSE(service->engine().getState().lastError.has_value());
  ASSERT_GT(statements, 10);

  // About 40 probes: for 300 statements the step is 7, so n runs 1, 8, …, 295, which is 43 probes.
  const int step = std::max(1, statements / 40);
  int failures = 0;
  for (int n = 1; n <= statements; n += step) {
    const QString routine = addTree();
    const QString renamed = QStringLiteral("Renamed ") + QString::number(n);
    // Renames every trainer routine not named "Strength", the default name of addTree, which
    // leaves only the server's own routine. Each probe then has a pull to do as well as a push.
    serviceRequest("PATCH", QStringLiteral("routines?trainer_id=eq.") + trainer.id + QStringLiteral("&name=neq.Strength"),
                   QJsonObject{{QStringLiteral("name"), renamed}});
    LogCapture logs;
    database->failNthCall(n);
    runSync();
    // The countdown reaches 0 only when the nth statement actually ran. A cycle with fewer
    // statements leaves it above 0, and that probe is not counted.
    const bool fired = database->failCountdown() == 0;
    database->failNthCall(0);
    if (fired) {
      ++failures;
      // A failure that fired counts as reported through lastError or through a captured log line
      // containing "injected".
      const bool reported = service->engine().getState().lastError.has_value() ||
                            logs.lines().join(u'\n').contains(QStringLiteral("injected"));
      EXPECT_TRUE(reported) << "statement " << n;
    }
    EXPECT_EQ(text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << "statement " << n;

    // The following cycle must end cleanly, with nothing pending, this probe's tree on the server
    // and the server's new name in the mirror.
    runSync();
    EXPECT_FALSE(service->engine().getState().lastError.has_value()) << "statement " << n;
    EXPECT_EQ(novaro::sync::pendingTotal(*service->store().countPendingSync()), 0) << "statement " << n;
    EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1) << "statement " << n;
    EXPECT_EQ(text(QStringLiteral("SELECT name FROM routines WHERE name LIKE 'Renamed %'")), renamed)
        << "statement " << n;
  }
  // More than half the probes must have fired, so the sweep reached most statements.
  EXPECT_GT(failures, statements / step / 2) << "of " << statements << " statements";
}

// A move made on the server (an exercise to another day, a day to another routine)
// reaches the mirror, so a later edit here does not move it back.
TEST_F(SyncEngineTest, ParentMovesOnTheServerReachTheMirror) {
  buildService();
  const QString routine = addRoutine();
  const QString otherRoutine = addRoutine();
  const QString day = addDay(routine);
  const QString otherDay = addDay(routine);
  const QString exercise = addExercise(day);
  runSync();
  // Moves the exercise to the other day and the day to the other routine, on the server only.
  serviceRequest("PATCH", QStringLiteral("exercises?id=eq.") + exercise,
                 QJsonObject{{QStringLiteral("routine_day_id"), otherDay}});
  serviceRequest("PATCH", QStringLiteral("routine_days?id=eq.") + day,
                 QJsonObject{{QStringLiteral("routine_id"), otherRoutine}});
  runSync();
  EXPECT_EQ(text(QStringLiteral("SELECT routine_day_id FROM exercises WHERE id = ?"), {exercise}), otherDay);
  EXPECT_EQ(text(QStringLiteral("SELECT routine_id FROM routine_days WHERE id = ?"), {day}), otherRoutine);
  // A local edit after the pull. The push must carry the new parent, so the server keeps otherDay.
  database->execute(QStringLiteral("UPDATE exercises SET name = 'Deadlift', pending_sync = 1 WHERE id = ?"), {exercise});
  runSync();
  EXPECT_EQ(server(QStringLiteral("exercises?id=eq.") + exercise).at(0).toObject().value(QStringLiteral("routine_day_id")),
            QJsonValue(otherDay));
}

// Many pending rows go out in bounded requests, all of them.
TEST_F(SyncEngineTest, PendingRowsArePushedInBoundedBatches) {
  novaro::sync::SyncEngineSettings settings;
  settings.pushBatchSize = 40;
  buildService(settings);
  const QString exercise = addExercise(addDay(addRoutine()));
  // 100 pending sets of one exercise with a batch size of 40 need at least three upserts: 40, 40
  // and 20.
  for (int number = 1; number <= 100; ++number) addSet(exercise, number);
  qsizetype largest = 0;
  // Records the largest batch of any table.
  backend->beforeUpsert = [&](const QString&, const QJsonArray& rows) { largest = std::max(largest, rows.size()); };
  runSync();
  EXPECT_LE(largest, 40);
  EXPECT_EQ(server(QStringLiteral("exercise_sets?select=id&exercise_id=eq.") + exercise).size(), 100);
  EXPECT_EQ(novaro::sync::pendingTotal(*service->store().countPendingSync()), 0);
}

// A routine refused because its client had not accepted yet is parked; once the pull sees
// the relation active, it goes out again by itself.
TEST_F(SyncEngineTest, ARoutineRefusedBeforeItsClientAcceptedIsRetriedAfterTheAcceptance) {
  const Account client = signUp(QStringLiteral("client"));
  // The relation stays pending, so the routine for this client is refused.
  serviceRequest("POST", QStringLiteral("professional_clients"),
                 QJsonObject{{QStringLiteral("professional_id"), trainer.id},
                             {QStringLiteral("client_id"), client.id},
                             {QStringLiteral("status"), QStringLiteral("pending")}});
  buildService();
  const QString routine = addRoutine(client.id);
  // Five refusals park the routine.
  for (int cycle = 1; cycle <= 5; ++cycle) runSync();
  ASSERT_EQ(service->store().getDeadLetteredRows().size(), 1u);
  // The test clock moves 2 s forward and accepted_at is stamped from it, so the acceptance is
  // later than the clock time of the earlier cycles.
  clock.advanceMs(2'000);
  serviceRequest("PATCH", QStringLiteral("professional_clients?client_id=eq.") + client.id,
                 QJsonObject{{QStringLiteral("status"), QStringLiteral("active")},
                             {QStringLiteral("accepted_at"),
                              QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC).toString(Qt::ISODate)}});
  runSync();
  runSync();
  // Once a pull has seen the relation active, the parked routine goes out by itself.
  EXPECT_TRUE(service->store().getDeadLetteredRows().empty());
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1);
  EXPECT_EQ(pending(QStringLiteral("routines"), routine), 0);
}

// More routines and relations than one capped read returns: the pull pages through all of
// them, and none beyond the first page is taken for deleted on the server.
TEST_F(SyncEngineTest, ThePullPagesPastTheReadCap) {
  constexpr int kRows = 1'050;
  // Seeded straight into the backend's database, in bulk.
  novaro::local::PgConnection pg(QStringLiteral("host=%1 user=postgres dbname=%2")
                                     .arg(qEnvironmentVariable("NOVARO_TEST_PGHOST"), s_backend->database()));
  // Each bulk email holds its number and the trainer's id, so the next insert picks exactly these
  // users with a LIKE pattern.
  pg.exec(QStringLiteral("insert into auth.users (id, email, raw_user_meta_data, created_at) "
                         "select gen_random_uuid(), 'bulk-' || g || '-' || $2 || '@example.org', "
                         "'{\"role\": \"client\"}'::jsonb, now() from generate_series(1, $1::int) g"),
          {kRows, trainer.id});
  pg.exec(QStringLiteral("insert into public.professional_clients (professional_id, client_id, status, accepted_at) "
                         "select $1::uuid, u.id, 'active', now() from auth.users u "
                         "where u.email like 'bulk-%-' || $1 || '@example.org'"),
          {trainer.id});
  pg.exec(QStringLiteral("insert into public.routines (trainer_id, name) "
                         "select $1::uuid, 'Bulk ' || g from generate_series(1, $2::int) g"),
          {trainer.id, kRows});
  buildService();
  runSync();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines WHERE trainer_id = ?"), {trainer.id}), kRows);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE professional_id = ?"), {trainer.id}),
            kRows);
  // The test expects one profile per bulk user besides the trainer's own.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id <> ?"), {trainer.id}), kRows);
  runSync();  // a second pull keeps them all
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM routines WHERE trainer_id = ?"), {trainer.id}), kRows);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM professional_clients WHERE professional_id = ?"), {trainer.id}),
            kRows);
}

// A new row whose first insert took effect but lost its answer, then deleted by another
// device: the retry is refused by the server and shown as deleted there, never re-created.
// Days and exercises the same way; a structure save may still restore what it holds.
TEST_F(SyncEngineTest, ARetriedFirstInsertDoesNotBringBackARowDeletedMeanwhile) {
  buildService();
  const QString routine = addRoutine(QVariant(), QStringLiteral("Lost answer"));
  const QString kept = addRoutine(QVariant(), QStringLiteral("Pushed with it"));
  novaro::test::FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  // The batch and the one-by-one retries that follow it all lose their answers.
  ASSERT_EQ(faults.dropResponse("POST", QStringLiteral("/rest/v1/routines"), 3), 201);
  runSync();
  faults.clear();
  // The insert landed on the server, yet both routines stay pending because the answers never
  // came.
  ASSERT_EQ(server(QStringLiteral("routines?id=eq.") + routine).size(), 1) << "the insert took effect";
  ASSERT_EQ(pending(QStringLiteral("routines"), routine), 1) << "but its answer was lost";
  ASSERT_EQ(pending(QStringLiteral("routines"), kept), 1);
  serviceRequest("DELETE", QStringLiteral("routines?id=eq.") + routine);  // another device

  // Over two cycles the retried insert of the deleted routine is refused and parked with
  // kDeletedOnServerKey, while the other routine is pushed and cleared.
  runSync();
  runSync();
  EXPECT_TRUE(server(QStringLiteral("routines?id=eq.") + routine).isEmpty()) << "the retry brought it back";
  EXPECT_EQ(server(QStringLiteral("routines?id=eq.") + kept).size(), 1);
  EXPECT_EQ(pending(QStringLiteral("routines"), kept), 0);
  const auto parked = service->store().getDeadLetteredRows();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].rowId, routine);
  EXPECT_EQ(parked[0].lastError, QString::fromLatin1(novaro::sync::kDeletedOnServerKey));
}

// Client profiles and workout logs the server no longer has leave the mirror (a log with its
// set logs, a deleted account's profile); what the server still shows stays, and logs of a
// client whose relation merely ended are kept.
TEST_F(SyncEngineTest, ProfilesAndWorkoutLogsDeletedOnTheServerLeaveTheMirror) {
  const Account stays = signUp(QStringLiteral("client"));
  const Account leaves = signUp(QStringLiteral("client"));
  const Account ended = signUp(QStringLiteral("client"));
  for (const Account* client : {&stays, &leaves, &ended}) makeActiveClient(trainer.id, client->id);
  // Each workout log gets one set log tied to it through exercise_log_id.
  const auto addLog = [&](const QString& clientId) {
    const QString id = newId();
    serviceRequest("POST", QStringLiteral("exercise_logs"),
                   QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("client_id"), clientId},
                               {QStringLiteral("exercise_name_snapshot"), QStringLiteral("Squat")},
                               {QStringLiteral("difficulty_level"), QStringLiteral("medium")}});
    serviceRequest("POST", QStringLiteral("exercise_set_logs"),
                   QJsonObject{{QStringLiteral("client_id"), clientId},
                               {QStringLiteral("exercise_log_id"), id},
                               {QStringLiteral("set_number"), 1}});
    return id;
  };
  const QString keptLog = addLog(stays.id);
  const QString deletedLog = addLog(stays.id);
  const QString endedLog = addLog(ended.id);
  // This client's log is there to show later that a deleted profile takes its client's logs along.
  addLog(leaves.id);
  buildService();
  runSync();
  const auto count = [&](const QString& sql, const QString& id) { return scalar(sql, {id}); };
  const QString logById = QStringLiteral("SELECT COUNT(*) FROM exercise_logs WHERE id = ?");
  const QString setLogsOfLog = QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs WHERE exercise_log_id = ?");
  const QString profileById = QStringLiteral("SELECT COUNT(*) FROM profiles WHERE id = ?");
  const QString logsOfClient = QStringLiteral("SELECT COUNT(*) FROM exercise_logs WHERE client_id = ?");
  ASSERT_EQ(count(logById, deletedLog), 1);
  ASSERT_EQ(count(setLogsOfLog, deletedLog), 1);
  ASSERT_EQ(count(profileById, leaves.id), 1);
  ASSERT_EQ(count(logsOfClient, leaves.id), 1);

  serviceRequest("DELETE", QStringLiteral("exercise_logs?id=eq.") + deletedLog);  // its set logs go with it
  serviceRequest("DELETE", QStringLiteral("profiles?id=eq.") + leaves.id);        // an account deleted
  // The ended relation becomes inactive, and its client's profile and log must stay.
  serviceRequest("PATCH", QStringLiteral("professional_clients?client_id=eq.") + ended.id,
                 QJsonObject{{QStringLiteral("status"), QStringLiteral("inactive")}});
  runSync();

  EXPECT_EQ(count(logById, deletedLog), 0);
  EXPECT_EQ(count(setLogsOfLog, deletedLog), 0);
  EXPECT_EQ(count(profileById, leaves.id), 0);
  EXPECT_EQ(count(logsOfClient, leaves.id), 0);
  // The deleted account's set logs are gone as well.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs WHERE client_id = ?"), leaves.id), 0);
  EXPECT_EQ(count(logById, keptLog), 1);
  EXPECT_EQ(count(setLogsOfLog, keptLog), 1);
  EXPECT_EQ(count(profileById, stays.id), 1);
  EXPECT_EQ(count(profileById, trainer.id), 1) << "the trainer's own profile stays";
  EXPECT_EQ(count(profileById, ended.id), 1) << "a former client stays visible";
  EXPECT_EQ(count(logById, endedLog), 1) << "hidden since the relation ended, not deleted";
}

}  // namespace
}  // namespace synctest

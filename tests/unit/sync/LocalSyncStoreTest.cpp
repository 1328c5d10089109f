/*
 * Exercises the local sync bookkeeping against a fresh test database per test. It covers which
 * rows are pending for each synced table, how push attempts are counted and parked in
 * sync_dead_letters, how a pending flag is cleared after a push, and how a local change is
 * discarded. A dead-letter record with no dead_at is still counting attempts and its row is still
 * pushed; one with dead_at set is parked and its row is held back. Rows are seeded through the
 * seed helpers and checked with plain SQL, and a manual clock keeps stored times exact.
 */
#include <gtest/gtest.h>

#include <functional>

#include "LogCapture.h"
#include "SyncTestDatabase.h"
#include "lib/db/Database.h"
#include "lib/sync/LocalSyncStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "support/LocalRows.h"

using novaro::ManualClock;
using novaro::db::Database;
using novaro::sync::LocalSyncStore;
using novaro::sync::RowRef;
using novaro::sync::test::count;
using novaro::sync::test::LogCapture;
using novaro::sync::test::scalar;
namespace seed = novaro::test;

namespace {

// Ends in 123 so that a time stored in seconds instead of milliseconds would not match.
constexpr qint64 kNow = 1'760'000'000'123;

class LocalSyncStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = novaro::sync::test::makeSyncDatabase();
    // The store gets a getter that dereferences the fixture's database pointer, so the database is
    // built first and the getter never sees it empty.
    store = std::make_unique<LocalSyncStore>([this]() -> Database& { return *database; }, clock);
  }

  // An empty syncedAt means the row never reached the server, which is what the discard tests
  // depend on.
  void addRoutine(const QString& id, int pending, std::optional<qint64> syncedAt = {},
                  std::optional<QString> clientId = {}, std::optional<qint64> deletedAt = {}) {
    seed::insert(*database, seed::RoutineRow{.id = id,
                                             .trainerId = QStringLiteral("t1"),
                                             .clientId = clientId,
                                             .syncedAt = syncedAt,
                                             .pendingSync = pending,
                                             .deletedAt = deletedAt});
  }
  void addDay(const QString& id, const QString& routineId, int pending = 1) {
    seed::insert(*database, seed::DayRow{.id = id, .routineId = routineId, .dayName = QStringLiteral("day-0"),
                                         .pendingSync = pending});
  }
  void addExercise(const QString& id, const QString& dayId, int pending = 1) {
    seed::insert(*database, seed::ExerciseRow{.id = id,
                                              .routineDayId = dayId,
                                              .name = QStringLiteral("Squat"),
                                              .sets = 3,
                                              .reps = QStringLiteral("10"),
                                              .pendingSync = pending});
  }
  void addSet(const QString& id, const QString& exerciseId, int pending = 1) {
    seed::insert(*database, seed::SetRow{.id = id, .exerciseId = exerciseId, .reps = QStringLiteral("10"),
                                         .pendingSync = pending});
  }
  void addProfile(const QString& id, int pending, std::optional<qint64> syncedAt = {}) {
    seed::insert(*database, seed::ProfileRow{.id = id,
                                             .email = QStringLiteral("a@b.c"),
                                             .role = QStringLiteral("trainer"),
                                             .syncedAt = syncedAt,
                                             .pendingSync = pending});
  }
  void addRelation(const QString& id, const QString& clientId, int pending) {
    seed::insert(*database, seed::RelationRow{.id = id,
                                              .professionalId = QStringLiteral("t1"),
                                              .clientId = clientId,
                                              .status = QStringLiteral("pending"),
                                              .pendingSync = pending});
  }
  // Writes a dead-letter record directly. An empty deadAt models a row still counting attempts; a
  // set deadAt models a parked row.
  void park(const QString& table, const QString& id, int attempts, std::optional<qint64> deadAt) {
    seed::insert(*database, seed::DeadLetterRow{.tableName = table,
                                                .rowId = id,
                                                .attempts = attempts,
                                                .lastError = QStringLiteral("refused"),
                                                .deadAt = deadAt});
  }
  qint64 deadLetterCount(const QString& table, const QString& id) {
    return scalar(*database, QStringLiteral("SELECT COUNT(*) FROM sync_dead_letters WHERE table_name = ? AND "
                                            "row_id = ?"),
                  {table, id})
        .toLongLong();
  }

  // Starts at kNow and moves only when a test advances it.
  ManualClock clock{kNow};
  std::unique_ptr<Database> database;
  std::unique_ptr<LocalSyncStore> store;
};

// The name is a real table followed by a second SQL statement, and each operation must reject it
// with an Invalid sync table error instead of building a statement from it. retryDeadLetters gets
// a valid pair before the bad one, and discardLocalChange gets a real but unsynced table, so each
// rejects any bad name in its input.
TEST_F(LocalSyncStoreTest, EveryOperationRefusesATableOutsideTheSyncedSix) {
  const QString bad = QStringLiteral("exercise_logs; DROP TABLE routines");
  const std::vector<std::function<void()>> calls = {
      [&] { store->markPendingSync(bad, QStringLiteral("x")); },
      [&] { store->getPendingSync(bad); },
      [&] { store->clearPendingSync(bad, QStringLiteral("x")); },
      [&] { store->hardDeleteRow(bad, QStringLiteral("x")); },
      [&] { store->markRowAttempt(bad, QStringLiteral("x")); },
      [&] { store->deadLetterRow(bad, QStringLiteral("x"), QStringLiteral("e")); },
      [&] { store->retryDeadLetters({{QStringLiteral("routines"), QStringLiteral("x")}, {bad, QStringLiteral("x")}}); },
      [&] { store->discardLocalChange(QStringLiteral("exercise_set_logs"), QStringLiteral("x")); },
  };
  // A call that returns normally is recorded as a failure, and an exception of any other type
  // escapes and fails the test.
  for (size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "call " << i << " accepted the name";
    } catch (const novaro::Error& error) {
      EXPECT_TRUE(error.message().startsWith(QStringLiteral("Invalid sync table: "))) << i;
    }
  }
  EXPECT_EQ(count(*database, QStringLiteral("routines")), 0);  // the table is still there
}

TEST_F(LocalSyncStoreTest, PendingRowsExcludeParkedOnesButNotOnesStillCounting) {
  addRoutine(QStringLiteral("r1"), 1);
  addRoutine(QStringLiteral("r2"), 1);
  addRoutine(QStringLiteral("r3"), 1);
  addRoutine(QStringLiteral("r4"), 0);
  park(QStringLiteral("routines"), QStringLiteral("r2"), 3, {});      // counting, still pushable
  park(QStringLiteral("routines"), QStringLiteral("r3"), 5, kNow);    // parked
  park(QStringLiteral("routine_days"), QStringLiteral("r1"), 5, kNow);  // same id, other table

  // Expected are r1 and r2, because r3 is parked and r4 has pending_sync 0. Sorting makes the
  // check independent of read order.
  QStringList ids;
  for (const auto& row : store->getPendingSync(QStringLiteral("routines")))
    ids << row.value(QStringLiteral("id")).toString();
  ids.sort();
  EXPECT_EQ(ids, (QStringList{QStringLiteral("r1"), QStringLiteral("r2")}));
  const auto rows = store->getPendingSync(QStringLiteral("routines"));
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().contains(QStringLiteral("deleted_at"))) << "all columns are read";

  addProfile(QStringLiteral("p1"), 1);
  addSet(QStringLiteral("s1"), QStringLiteral("e1"));
  // There is one entry per synced table, zeros included, and pending rows are counted the way
  // getPendingSync lists them, so the parked r3 is left out of the routines count of 2.
  const auto counts = store->countPendingSync();
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->size(), 6);
  EXPECT_EQ(counts->value(QStringLiteral("routines")), 2);
  EXPECT_EQ(counts->value(QStringLiteral("profiles")), 1);
  EXPECT_EQ(counts->value(QStringLiteral("exercise_sets")), 1);
  EXPECT_EQ(counts->value(QStringLiteral("routine_days")), 0);
}

// With the table gone, each read logs a line of the form '[db] name(args) failed: ' and returns an
// empty list or nullopt, so a caller sees nothing pending. clearAllDeadLetters logs and returns.
TEST_F(LocalSyncStoreTest, ReadFailuresAreLoggedAndLookEmpty) {
  LogCapture logs;
  addRoutine(QStringLiteral("r1"), 1);
  // Each call below consults this table: the reads to leave parked rows out, and markPendingSync
  // to drop the row's record.
  database->execute(QStringLiteral("DROP TABLE sync_dead_letters"));
  EXPECT_TRUE(store->getPendingSync(QStringLiteral("routines")).empty());
  EXPECT_FALSE(store->countPendingSync().has_value());
  EXPECT_TRUE(store->getDeadLetteredRows().empty());
  // A write that could not be flagged is the writer's failure too: it would never be pushed.
  EXPECT_THROW(store->markPendingSync(QStringLiteral("routines"), QStringLiteral("r1")), std::exception);
  store->clearAllDeadLetters();
  EXPECT_TRUE(logs.has(QStringLiteral("[db] getPendingSync(routines) failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("[db] countPendingSync failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("[db] getDeadLetteredRows failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("[db] markPendingSync(routines, r1) failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("[db] clearAllDeadLetters failed: ")));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM routines")).toInt(), 1)
      << "a failed mark leaves the row as it was (savepoint rolled back)";
}

// markRowAttempt returns the running attempt count. Parking the row and then marking it pending
// again deletes its record, so the next attempt counts as 1 rather than 3.
TEST_F(LocalSyncStoreTest, AnEditStartsTheRowWithFreshAttempts) {
  addRoutine(QStringLiteral("r1"), 0);
  EXPECT_EQ(store->markRowAttempt(QStringLiteral("routines"), QStringLiteral("r1")), 1);
  EXPECT_EQ(store->markRowAttempt(QStringLiteral("routines"), QStringLiteral("r1")), 2);
  store->deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("denied"));
  store->markPendingSync(QStringLiteral("routines"), QStringLiteral("r1"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM routines")).toInt(), 1);
  EXPECT_EQ(deadLetterCount(QStringLiteral("routines"), QStringLiteral("r1")), 0);
  EXPECT_EQ(store->markRowAttempt(QStringLiteral("routines"), QStringLiteral("r1")), 1);
}

// r1 has a counting record with 2 attempts. Clearing stores synced_at as kNow in milliseconds,
// resets pending_sync and deletes that record, and leaves r2 untouched.
TEST_F(LocalSyncStoreTest, ClearingMarksSyncedInMillisecondsAndForgetsAttempts) {
  addRoutine(QStringLiteral("r1"), 1);
  addRoutine(QStringLiteral("r2"), 1);
  park(QStringLiteral("routines"), QStringLiteral("r1"), 2, {});
  store->clearPendingSync(QStringLiteral("routines"), QStringLiteral("r1"));
  const auto rows = database->select(QStringLiteral("SELECT id, pending_sync, synced_at FROM routines ORDER BY id"));
  EXPECT_EQ(rows[0].at(1).toInt(), 0);
  EXPECT_EQ(rows[0].at(2).toLongLong(), kNow);
  EXPECT_EQ(rows[1].at(1).toInt(), 1) << "only that row";
  EXPECT_EQ(deadLetterCount(QStringLiteral("routines"), QStringLiteral("r1")), 0);
}

TEST_F(LocalSyncStoreTest, AnEditMadeDuringThePushKeepsTheRowPending) {
  addRoutine(QStringLiteral("r1"), 1);
  addRoutine(QStringLiteral("r2"), 1);
  const auto pushed = store->getPendingSync(QStringLiteral("routines"));
  ASSERT_EQ(pushed.size(), 2u);
  // While the push is in flight the user renames r1 (same flags as before).
  database->execute(QStringLiteral("UPDATE routines SET name = 'Renamed', pending_sync = 1 WHERE id = 'r1'"));
  // clearPendingSyncIfUnchanged compares the row as read for the push with the row now stored. The
  // edit above keeps pending_sync at 1, so only the new name shows that r1 moved on. The call
  // returns false for r1, which stays pending for the next push, while r2 is cleared.
  for (const auto& row : pushed) {
    const bool cleared = store->clearPendingSyncIfUnchanged(QStringLiteral("routines"), row);
    EXPECT_EQ(cleared, row.value(QStringLiteral("id")).toString() == QLatin1String("r2"));
  }
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM routines WHERE id = 'r1'")).toInt(), 1);
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM routines WHERE id = 'r2'")).toInt(), 0);
  EXPECT_EQ(store->getPendingSync(QStringLiteral("routines")).size(), 1u);
}

// r1 is a tombstone (deleted_at 5) with a child day and a counting record. The delete removes the
// routine row and the record but not d1, so it does not reach child rows.
TEST_F(LocalSyncStoreTest, HardDeleteRemovesOnlyThatRowAndItsRecord) {
  addRoutine(QStringLiteral("r1"), 1, {}, {}, 5);
  addRoutine(QStringLiteral("r2"), 1);
  addDay(QStringLiteral("d1"), QStringLiteral("r1"));
  park(QStringLiteral("routines"), QStringLiteral("r1"), 1, {});
  store->hardDeleteRow(QStringLiteral("routines"), QStringLiteral("r1"));
  EXPECT_EQ(count(*database, QStringLiteral("routines")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 0);
}

// Only parked records are listed, newest dead_at first, and the clock moves 10 ms between parkings
// so the order is strict. subjectId is the client_id of the routine or relation; a day has none.
// The routine's record keeps the attempt count from markRowAttempt, and its dead_at is the clock
// time when it was parked.
TEST_F(LocalSyncStoreTest, DeadLettersListNewestFirstWithTheirSubject) {
  addRoutine(QStringLiteral("r1"), 1, {}, QStringLiteral("client-7"));
  addRelation(QStringLiteral("pc1"), QStringLiteral("client-9"), 1);
  addDay(QStringLiteral("d1"), QStringLiteral("r1"));
  store->markRowAttempt(QStringLiteral("routines"), QStringLiteral("r1"));
  store->deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("denied"));
  clock.advanceMs(10);
  store->deadLetterRow(QStringLiteral("professional_clients"), QStringLiteral("pc1"), QStringLiteral("bad"));
  clock.advanceMs(10);
  store->deadLetterRow(QStringLiteral("routine_days"), QStringLiteral("d1"), QStringLiteral("parent"));
  park(QStringLiteral("exercises"), QStringLiteral("e1"), 2, {});  // still counting: not listed

  const auto letters = store->getDeadLetteredRows();
  ASSERT_EQ(letters.size(), 3u);
  EXPECT_EQ(letters[0].table, QStringLiteral("routine_days"));
  EXPECT_FALSE(letters[0].subjectId.has_value());
  EXPECT_EQ(letters[1].table, QStringLiteral("professional_clients"));
  EXPECT_EQ(letters[1].subjectId, QStringLiteral("client-9"));
  EXPECT_EQ(letters[2].rowId, QStringLiteral("r1"));
  EXPECT_EQ(letters[2].subjectId, QStringLiteral("client-7"));
  EXPECT_EQ(letters[2].attempts, 1);
  EXPECT_EQ(letters[2].lastError, QStringLiteral("denied"));
  EXPECT_EQ(letters[2].deadAt, kNow);
}

TEST_F(LocalSyncStoreTest, RetryValidatesEveryNameBeforeTouchingAnything) {
  addRoutine(QStringLiteral("r1"), 1);
  park(QStringLiteral("routines"), QStringLiteral("r1"), 5, kNow);
  park(QStringLiteral("exercises"), QStringLiteral("e1"), 3, {});
  EXPECT_THROW(store->retryDeadLetters({{QStringLiteral("routines"), QStringLiteral("r1")},
                                        {QStringLiteral("notification_inbox"), QStringLiteral("n")}}),
               novaro::Error);
  // The retry list named a table outside the synced set, so the call threw before removing
  // anything and both records remain.
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 2);
  // A valid retry deletes r1's parked record, which makes r1 pending again. e1's record has no
  // dead_at and is left alone.
  store->retryDeadLetters({{QStringLiteral("routines"), QStringLiteral("r1")},
                           {QStringLiteral("exercises"), QStringLiteral("e1")}});
  EXPECT_EQ(deadLetterCount(QStringLiteral("routines"), QStringLiteral("r1")), 0);
  EXPECT_EQ(deadLetterCount(QStringLiteral("exercises"), QStringLiteral("e1")), 1) << "a counting record stays";
  EXPECT_EQ(store->getPendingSync(QStringLiteral("routines")).size(), 1u);
  store->clearAllDeadLetters();
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 0);
}

// r1 has no synced_at, so the server never had it. Discarding deletes the routine, both days, both
// exercises and both sets, plus the records of r1 and s2. What is left is exactly r2's tree and
// the record of s9.
TEST_F(LocalSyncStoreTest, DiscardingANeverSyncedRoutineDeletesItsWholeTree) {
  addRoutine(QStringLiteral("r1"), 1);
  addDay(QStringLiteral("d1"), QStringLiteral("r1"));
  addDay(QStringLiteral("d2"), QStringLiteral("r1"));
  addExercise(QStringLiteral("e1"), QStringLiteral("d1"));
  addExercise(QStringLiteral("e2"), QStringLiteral("d2"));
  addSet(QStringLiteral("s1"), QStringLiteral("e1"));
  addSet(QStringLiteral("s2"), QStringLiteral("e2"));
  // An unrelated routine with the same shape stays.
  addRoutine(QStringLiteral("r2"), 1);
  addDay(QStringLiteral("d9"), QStringLiteral("r2"));
  addExercise(QStringLiteral("e9"), QStringLiteral("d9"));
  addSet(QStringLiteral("s9"), QStringLiteral("e9"));
  park(QStringLiteral("routines"), QStringLiteral("r1"), 5, kNow);
  park(QStringLiteral("exercise_sets"), QStringLiteral("s2"), 10, kNow);
  park(QStringLiteral("exercise_sets"), QStringLiteral("s9"), 10, kNow);

  store->discardLocalChange(QStringLiteral("routines"), QStringLiteral("r1"));
  EXPECT_EQ(count(*database, QStringLiteral("routines")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("exercises")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("exercise_sets")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 1);
  EXPECT_EQ(deadLetterCount(QStringLiteral("exercise_sets"), QStringLiteral("s9")), 1);
}

// Here the routine and day are synced and only the exercises are new. Discarding e1 deletes e1 and
// its set s1 and leaves the parent day and the sibling e2 with s2.
TEST_F(LocalSyncStoreTest, DiscardingANeverSyncedExerciseTakesOnlyItsSets) {
  addRoutine(QStringLiteral("r1"), 0, 1);
  addDay(QStringLiteral("d1"), QStringLiteral("r1"), 0);
  addExercise(QStringLiteral("e1"), QStringLiteral("d1"));
  addExercise(QStringLiteral("e2"), QStringLiteral("d1"));
  addSet(QStringLiteral("s1"), QStringLiteral("e1"));
  addSet(QStringLiteral("s2"), QStringLiteral("e2"));
  store->discardLocalChange(QStringLiteral("exercises"), QStringLiteral("e1"));
  EXPECT_EQ(count(*database, QStringLiteral("exercises")), 1);
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT id FROM exercise_sets")).toString(), QStringLiteral("s2"));
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 1);
}

// This routine was synced at kNow and then deleted locally (deleted_at 99). Discarding the change
// clears deleted_at and pending_sync instead of deleting the row, and removes the parked record.
TEST_F(LocalSyncStoreTest, DiscardingASyncedTombstoneBringsTheRowBack) {
  addRoutine(QStringLiteral("r1"), 1, kNow, {}, 99);
  park(QStringLiteral("routines"), QStringLiteral("r1"), 5, kNow);
  store->discardLocalChange(QStringLiteral("routines"), QStringLiteral("r1"));
  const auto row = database->select(QStringLiteral("SELECT pending_sync, deleted_at FROM routines")).front();
  EXPECT_EQ(row.at(0).toInt(), 0);
  EXPECT_FALSE(row.at(1).isValid());
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 0);
}

// A profile is kept even when it was never synced; only its pending flag is cleared. Discarding a
// row that no longer exists just removes its record, and a never-synced relation is deleted like a
// new routine.
TEST_F(LocalSyncStoreTest, DiscardingKeepsAProfileAndForgetsAMissingRow) {
  addProfile(QStringLiteral("p1"), 1);  // never synced, yet never deleted
  store->discardLocalChange(QStringLiteral("profiles"), QStringLiteral("p1"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM profiles")).toInt(), 0);

  park(QStringLiteral("routines"), QStringLiteral("gone"), 5, kNow);
  store->discardLocalChange(QStringLiteral("routines"), QStringLiteral("gone"));
  EXPECT_EQ(count(*database, QStringLiteral("sync_dead_letters")), 0);

  addRelation(QStringLiteral("pc1"), QStringLiteral("c1"), 1);
  store->discardLocalChange(QStringLiteral("professional_clients"), QStringLiteral("pc1"));
  EXPECT_EQ(count(*database, QStringLiteral("professional_clients")), 0);
}

}  // namespace

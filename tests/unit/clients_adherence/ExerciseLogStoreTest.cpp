// The exercise-log store and the per-client loaders over a real local database.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

#include "TimeZone.h"
#include "clients/ExerciseLogStore.h"
#include "clients/adherence.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::clients;
using novaro::test::runTask;

namespace {

// Each test gets a new database in its own temporary folder, seeded with routine r1 of client c1.
// It has a live day d1 with exercise e1 (5 sets of "5" at "100 kg") and a deleted day d2 with
// deleted exercise e2. Exercise e9 sits on a day dx that no seeded routine owns.
class LocalLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed initialization aborts the test before any row is inserted.
    ASSERT_TRUE(database.initializeDatabase());
    // Routine r1 of client c1: day d1 (exercise e1), deleted day d2 (deleted exercise e2).
    db::Database& db = database.getDb();
    test::insert(db, test::RoutineRow{.id = QStringLiteral("r1"),
                                      .trainerId = QStringLiteral("t"),
                                      .clientId = QStringLiteral("c1"),
                                      .name = QStringLiteral("Strength"),
                                      .isActive = true,
                                      .createdAt = 100,
                                      .updatedAt = 200});
    test::insert(db, test::DayRow{.id = QStringLiteral("d1"), .routineId = QStringLiteral("r1"),
                                  .dayName = QStringLiteral("Monday"), .order = 0});
    test::insert(db, test::DayRow{.id = QStringLiteral("d2"), .routineId = QStringLiteral("r1"),
                                  .dayName = QStringLiteral("Friday"), .order = 1, .deletedAt = 5});
    test::insert(db, test::ExerciseRow{.id = QStringLiteral("e1"), .routineDayId = QStringLiteral("d1"),
                                       .name = QStringLiteral("Squat"), .sets = 5, .reps = QStringLiteral("5"),
                                       .weight = QStringLiteral("100 kg"), .order = 0});
    test::insert(db, test::ExerciseRow{.id = QStringLiteral("e2"), .routineDayId = QStringLiteral("d2"),
                                       .name = QStringLiteral("Row"), .sets = 3, .reps = QStringLiteral("10"),
                                       .order = 0, .deletedAt = 5});
    test::insert(db, test::ExerciseRow{.id = QStringLiteral("e9"), .routineDayId = QStringLiteral("dx"),
                                       .name = QStringLiteral("Press"), .sets = 3, .reps = QStringLiteral("8"),
                                       .order = 0});
  }

  // Runs raw SQL; the tests use it to break the schema on purpose.
  void exec(const char* sql) { database.getDb().execute(QString::fromUtf8(sql)); }

  // Inserts a log for the client at completedAt seconds. A null exercise or snapshot leaves that
  // column empty, and every log gets the same actuals (3 sets, "8", "60 kg") and the same note.
  void addLog(const char* id, const char* client, const char* exercise, const char* snapshot, qint64 completedAt,
              const char* difficulty = "medium") {
    const auto text = [](const char* value) {
      return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
    };
    test::insert(database.getDb(), test::ExerciseLogRow{.id = QString::fromLatin1(id),
                                                        .exerciseId = text(exercise),
                                                        .exerciseNameSnapshot = text(snapshot),
                                                        .clientId = QString::fromLatin1(client),
                                                        .completedAt = completedAt,
                                                        .difficultyLevel = QString::fromLatin1(difficulty),
                                                        .actualSets = 3,
                                                        .actualReps = QStringLiteral("8"),
                                                        .actualWeight = QStringLiteral("60 kg"),
                                                        .notes = QStringLiteral("felt good")});
  }

  // Members are built in declaration order, so the folder exists before the database opens a file
  // in it. They are destroyed in reverse, so the database closes before the folder is removed.
  QTemporaryDir folder;
  ManualClock clock{1'700'000'000'000};
  db::LocalDatabase database{folder.path() + QStringLiteral("/corvia.db"), clock};
};

// Only c1's four logs are listed, newest first by completedAt: 3000, 2000, 1500, 1000.
TEST_F(LocalLogsTest, RecordsCarryNamesPrescriptionsAndSetsNewestFirst) {
  addLog("l-old", "c1", "e1", nullptr, 1000);
  addLog("l-new", "c1", "e1", "Back Squat", 3000);
  addLog("l-gone", "c1", nullptr, nullptr, 2000);       // exercise deleted on the server
  addLog("l-unknown", "c1", "e-missing", nullptr, 1500);  // not in the local database
  addLog("l-other", "c2", "e1", nullptr, 4000);
  db::Database& db = database.getDb();
  test::insert(db, test::SetLogRow{.id = QStringLiteral("s2"), .clientId = QStringLiteral("c1"),
                                   .exerciseLogId = QStringLiteral("l-new"), .setNumber = 2, .actualReps = 5,
                                   .loggedAt = 3000});
  test::insert(db, test::SetLogRow{.id = QStringLiteral("s1"), .clientId = QStringLiteral("c1"),
                                   .exerciseLogId = QStringLiteral("l-new"), .setNumber = 1, .actualReps = 6,
                                   .actualWeight = QStringLiteral("62.5"), .loggedAt = 3000});
  test::insert(db, test::SetLogRow{.id = QStringLiteral("s9"), .clientId = QStringLiteral("c2"),
                                   .exerciseLogId = QStringLiteral("l-other"), .setNumber = 1, .actualReps = 5,
                                   .loggedAt = 4000});

  ExerciseLogStore store(database);
  runTask(store.loadExerciseLogs(QStringLiteral("c1")));
  const auto& logs = store.state().exerciseLogs;
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0].id, QStringLiteral("l-new"));
  EXPECT_EQ(logs[1].id, QStringLiteral("l-gone"));
  EXPECT_EQ(logs[2].id, QStringLiteral("l-unknown"));
  EXPECT_EQ(logs[3].id, QStringLiteral("l-old"));

  // The snapshot wins over the current name; then the exercise's name; else "Unknown".
  EXPECT_EQ(logs[0].exerciseName, QStringLiteral("Back Squat"));
  // l-old has no snapshot, so it takes e1's current name. l-gone (no exercise id) and l-unknown
  // (an id with no row) both fall back to "Unknown".
  EXPECT_EQ(logs[3].exerciseName, QStringLiteral("Squat"));
  EXPECT_EQ(logs[1].exerciseName, QStringLiteral("Unknown"));
  EXPECT_EQ(logs[2].exerciseName, QStringLiteral("Unknown"));

  // Only a log whose exercise id is empty counts as a deleted exercise; an id that matches no
  // local row does not.
  EXPECT_TRUE(logs[1].isDeletedExercise);
  EXPECT_FALSE(logs[2].isDeletedExercise);
  // The prescription comes from the exercise as it is now (e1's 5 sets, "5" reps, "100 kg"). A log
  // with no exercise row has no prescription.
  EXPECT_TRUE(logs[0].programmedIsCurrent);
  EXPECT_EQ(logs[0].setsProgrammed, 5);
  EXPECT_EQ(logs[0].repsProgrammed, QStringLiteral("5"));
  EXPECT_EQ(logs[0].weightProgrammed, QStringLiteral("100 kg"));
  EXPECT_FALSE(logs[2].programmedIsCurrent);
  EXPECT_EQ(logs[2].setsProgrammed, std::nullopt);

  EXPECT_EQ(logs[0].setsCompleted, 3);
  EXPECT_EQ(logs[0].repsCompleted, QStringLiteral("8"));
  EXPECT_EQ(logs[0].weightUsed, QStringLiteral("60 kg"));
  EXPECT_EQ(logs[0].notes, QStringLiteral("felt good"));
  // 3000 seconds after the epoch is shown as 00:50:00 UTC with milliseconds, and the creation time
  // repeats it.
  EXPECT_EQ(logs[0].loggedAt, QStringLiteral("1970-01-01T00:50:00.000Z"));
  EXPECT_EQ(logs[0].createdAt, logs[0].loggedAt);
  ASSERT_EQ(logs[0].setLogs.size(), 2u);
  // Set logs are ordered by set number even though s2 went in first, and a weight never entered
  // reads as nullopt. c2's set log stays with l-other.
  EXPECT_EQ(logs[0].setLogs[0], (SetLogEntry{1, 6, QStringLiteral("62.5")}));
  EXPECT_EQ(logs[0].setLogs[1], (SetLogEntry{2, 5, std::nullopt}));
  // A log without set rows gets an empty list.
  EXPECT_TRUE(logs[3].setLogs.empty());
  EXPECT_FALSE(store.state().isLoadingLogs);
  EXPECT_FALSE(store.state().error.has_value());
}

// A log with none of the actual columns filled reads as 0 sets, an empty reps string and no
// weight.
TEST_F(LocalLogsTest, UnrecordedActualsReadAsZeroAndEmpty) {
  test::insert(database.getDb(), test::ExerciseLogRow{.id = QStringLiteral("bare"),
                                                      .exerciseId = QStringLiteral("e1"),
                                                      .clientId = QStringLiteral("c1"),
                                                      .completedAt = 10,
                                                      .difficultyLevel = QStringLiteral("easy")});
  ExerciseLogStore store(database);
  runTask(store.loadExerciseLogs(QStringLiteral("c1")));
  ASSERT_EQ(store.state().exerciseLogs.size(), 1u);
  EXPECT_EQ(store.state().exerciseLogs[0].setsCompleted, 0);
  EXPECT_EQ(store.state().exerciseLogs[0].repsCompleted, QString());
  EXPECT_EQ(store.state().exerciseLogs[0].weightUsed, std::nullopt);
}

// With a routine id, only logs on exercises of that routine's days are kept, deleted days and
// exercises included. e9's log and the log without an exercise are dropped.
TEST_F(LocalLogsTest, ARoutineLimitsLogsToItsExercisesDeletedOnesIncluded) {
  addLog("on-e1", "c1", "e1", nullptr, 1000);
  addLog("on-e2", "c1", "e2", nullptr, 2000);  // deleted day and exercise still count
  addLog("on-e9", "c1", "e9", nullptr, 3000);  // another routine's exercise
  addLog("no-ex", "c1", nullptr, nullptr, 4000);
  test::insert(database.getDb(), test::RoutineRow{.id = QStringLiteral("empty"), .trainerId = QStringLiteral("t"),
                                                  .clientId = QStringLiteral("c1"), .name = QStringLiteral("No days")});

  ExerciseLogStore store(database);
  runTask(store.loadExerciseLogs(QStringLiteral("c1"), QStringLiteral("r1")));
  QStringList ids;
  for (const auto& log : store.state().exerciseLogs) ids.append(log.id);
  // Newest first: on-e2 at 2000 before on-e1 at 1000.
  EXPECT_EQ(ids, (QStringList{QStringLiteral("on-e2"), QStringLiteral("on-e1")}));

  // A routine with no days gives an empty list, not every log.
  runTask(store.loadExerciseLogs(QStringLiteral("c1"), QStringLiteral("empty")));
  EXPECT_TRUE(store.state().exerciseLogs.empty());
}

TEST_F(LocalLogsTest, AFailedReadSetsTheErrorKeepsTheLogsAndRaises) {
  addLog("l1", "c1", "e1", nullptr, 1000);
  ExerciseLogStore store(database);
  runTask(store.loadExerciseLogs(QStringLiteral("c1")));
  ASSERT_EQ(store.state().exerciseLogs.size(), 1u);

  // Renaming the set-log table makes the next load fail, while the logs table still exists.
  exec("ALTER TABLE exercise_set_logs RENAME TO exercise_set_logs_gone");
  // runTask passes the failure on as an exception.
  EXPECT_ANY_THROW(runTask(store.loadExerciseLogs(QStringLiteral("c1"))));
  EXPECT_FALSE(store.state().isLoadingLogs);
  ASSERT_TRUE(store.state().error.has_value());
  EXPECT_EQ(*store.state().error, QStringLiteral("Something went wrong. Please try again."));
  // The logs from the earlier successful load stay in place next to the error.
  EXPECT_EQ(store.state().exerciseLogs.size(), 1u);

  // The spy starts after the failure, so it counts only what reset emits: exactly one change, with
  // logs and error cleared.
  QSignalSpy changed(&store, &ExerciseLogStore::changed);
  store.reset();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(store.state().exerciseLogs.empty());
  EXPECT_FALSE(store.state().error.has_value());
}

// Logs are grouped by client, newest first. c3 is not requested and "nobody" has no logs, so
// neither gets a key.
TEST_F(LocalLogsTest, LogsByClientAreGroupedNewestFirst) {
  addLog("a1", "c1", "e1", nullptr, 1000, "hard");
  addLog("b1", "c2", "e1", nullptr, 1500, "easy");
  addLog("a2", "c1", "e1", nullptr, 2000);
  addLog("x1", "c3", "e1", nullptr, 2500);

  const LogsByClient logs =
      loadLogsByClient(database.getDb(), {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("nobody")});
  EXPECT_EQ(logs.size(), 2);
  // Stored seconds become milliseconds, so 2000 becomes 2'000'000, and the difficulty text is read
  // into the enum.
  EXPECT_EQ(logs.value(QStringLiteral("c1")),
            (std::vector<AdherenceLog>{{QStringLiteral("a2"), 2'000'000, Difficulty::Medium},
                                       {QStringLiteral("a1"), 1'000'000, Difficulty::Hard}}));
  EXPECT_EQ(logs.value(QStringLiteral("c2")),
            (std::vector<AdherenceLog>{{QStringLiteral("b1"), 1'500'000, Difficulty::Easy}}));
  // An empty request gives an empty map.
  EXPECT_TRUE(loadLogsByClient(database.getDb(), {}).isEmpty());
}

// The reduced read behind the clients list and the dashboard must give every figure the full
// history gives: recent logs around both window starts, clients quiet for weeks, a log dated
// in the future and a client with none.
TEST_F(LocalLogsTest, AdherenceReadGivesTheFiguresOfTheWholeHistory) {
  const QDateTime now(QDate(2026, 12, 17), QTime(12, 0));  // a Thursday
  const AdherenceClock at(now);
  // The clock's window start in milliseconds, cut to whole seconds because the stored times are
  // seconds.
  const qint64 windowStart = at.windowStartMs() / 1000;
  const qint64 nowSeconds = now.toSecsSinceEpoch();
  const char* levels[] = {"easy", "medium", "hard"};
  QByteArrayList ids;  // keeps the id texts alive for addLog
  auto add = [&](const char* client, qint64 completedAt, const char* level) {
    ids.append("log-" + QByteArray::number(ids.size()));
    addLog(ids.last().constData(), client, "e1", nullptr, completedAt, level);
  };
  // One log per day for 30 days, each an hour before now's time of day and cycling easy, medium,
  // hard. busy therefore has logs inside the window and far outside it.
  for (int day = 0; day < 30; ++day) add("busy", nowSeconds - day * 86'400 - 3'600, levels[day % 3]);
  // quiet has only old logs, 20 and 40 days back.
  add("quiet", nowSeconds - 20 * 86'400, "hard");
  add("quiet", nowSeconds - 40 * 86'400, "easy");
  // ahead has a log a day in the future and one 30 days back.
  add("ahead", nowSeconds + 86'400, "hard");
  add("ahead", nowSeconds - 30 * 86'400, "medium");
  // edge has hard logs exactly at the window start and one second before it.
  add("edge", windowStart, "hard");
  add("edge", windowStart - 1, "hard");

  // The request repeats busy and includes nobody, who has no logs.
  const QStringList clients{QStringLiteral("busy"), QStringLiteral("quiet"), QStringLiteral("ahead"),
                            QStringLiteral("edge"), QStringLiteral("nobody"), QStringLiteral("busy")};
  const LogsByClient all = loadLogsByClient(database.getDb(), clients);
  const LogsByClient read = loadAdherenceLogsByClient(database.getDb(), clients, at);
  // Four keys: the repeated busy adds none, and nobody gets no entry.
  EXPECT_EQ(read.keys().size(), 4);
  EXPECT_FALSE(read.contains(QStringLiteral("nobody")));
  for (const QString& client : all.keys()) {
    SCOPED_TRACE(client.toStdString());
    const std::vector<AdherenceLog>& full = all.value(client);
    const std::vector<AdherenceLog>& reduced = read.value(client);
    // The reduced and full logs must give the same summary with 3 planned sessions, the same day
    // strip and the same recent hard ids.
    EXPECT_EQ(at.summary(reduced, 3), at.summary(full, 3));
    EXPECT_EQ(at.dayStrip(reduced), at.dayStrip(full));
    EXPECT_EQ(at.recentHardIds(reduced), at.recentHardIds(full));
    EXPECT_TRUE(std::is_sorted(reduced.begin(), reduced.end(), [](const AdherenceLog& a, const AdherenceLog& b) {
      return a.completedAtMs > b.completedAtMs;
    }));
  }
  // Both of quiet's logs are older than the window, so only the newest is kept; it alone sets the
  // days since the last workout.
  EXPECT_EQ(read.value(QStringLiteral("quiet")).size(), 1u) << "only the newest of a quiet client";
  // busy loses its older logs, so the reduced read is shorter than the full one.
  EXPECT_LT(read.value(QStringLiteral("busy")).size(), all.value(QStringLiteral("busy")).size());
  EXPECT_TRUE(loadAdherenceLogsByClient(database.getDb(), {}, at).isEmpty());
}

// Only the latest active routine of each client counts, and only its days that are not deleted.
TEST_F(LocalLogsTest, PlannedSessionsCountTheLatestActiveRoutinesLiveDays) {
  // c1: r1 (one live day, one deleted) is older than r2 (two days) -> 2.
  db::Database& db = database.getDb();
  const auto routine = [&](const char* id, const char* client, const char* name, bool active, qint64 createdAt,
                           qint64 updatedAt, std::optional<qint64> deletedAt = {}) {
    test::insert(db, test::RoutineRow{.id = QString::fromLatin1(id),
                                      .trainerId = QStringLiteral("t"),
                                      .clientId = QString::fromLatin1(client),
                                      .name = QString::fromLatin1(name),
                                      .isActive = active,
                                      .createdAt = createdAt,
                                      .updatedAt = updatedAt,
                                      .deletedAt = deletedAt});
  };
  // r2 and r1 are both created at 100, and r2 is updated at 300, after r1's 200. r2's two days
  // give c1 a count of 2, not r1's one live day.
  routine("r2", "c1", "Newer", true, 100, 300);
  test::insert(db, test::DayRow{.id = QStringLiteral("d3"), .routineId = QStringLiteral("r2"),
                                .dayName = QStringLiteral("A"), .order = 0});
  test::insert(db, test::DayRow{.id = QStringLiteral("d4"), .routineId = QStringLiteral("r2"),
                                .dayName = QStringLiteral("B"), .order = 1});
  // c2: its only active routine is deleted locally; c3: inactive only; c4: active without days.
  routine("r3", "c2", "Gone", true, 1, 900, 5);
  // c3 has only an inactive routine, so it gets no entry.
  routine("r4", "c3", "Paused", false, 1, 1);
  // c4's active routine has no days, so c4 is present with 0.
  routine("r5", "c4", "Empty", true, 1, 1);

  const PlannedSessionsByClient planned = loadPlannedSessionsByClient(
      database.getDb(), {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3"), QStringLiteral("c4")});
  // The -1 default tells a missing client apart from a planned count of 0.
  EXPECT_EQ(planned.value(QStringLiteral("c1"), -1), 2);
  // c2's only active routine is deleted, so c2 is missing from the result.
  EXPECT_FALSE(planned.contains(QStringLiteral("c2")));
  EXPECT_FALSE(planned.contains(QStringLiteral("c3")));
  EXPECT_EQ(planned.value(QStringLiteral("c4"), -1), 0);
}

}  // namespace

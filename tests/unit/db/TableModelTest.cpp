/*
 * Tests the typed table layer reached through LocalDatabase::objects(). It covers round trips of
 * each row type, how NULLs, times, booleans and sync stamps are stored and read, insert defaults,
 * conflict modes, upserts, column patches and removal. The bool parameter runs every test twice:
 * once with the registered migrations and once with an empty migration list, both through
 * initializeDatabase, so the model is checked against both resulting schemas. RoutineTreeTest
 * seeds routines, days, exercises and sets, some tombstoned through deletedAt and some inserted
 * out of order. It then checks routineTree, routineTrees and the parent lookups.
 */
#include <gtest/gtest.h>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/ObjectLayer.h"
#include "lib/db/migrations.h"
#include "lib/db/value_mapping.h"
#include "lib/util/Clock.h"

using namespace novaro::db;
using novaro::ManualClock;

namespace {

const QString kMemory = QString::fromLatin1(Database::kInMemory);

// Builds a QDateTime from whole seconds. Stored times keep only seconds, so values made this way
// come back unchanged.
QDateTime at(qint64 seconds) { return QDateTime::fromMSecsSinceEpoch(seconds * 1000); }

// Names the instances "Migrated" when the parameter is true and "Bootstrapped" when it is false.
std::string installName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "Migrated" : "Bootstrapped";
}

// Both kinds of install: made by the numbered migrations (new columns at the
// end) and by the bootstrap alone (new columns in their place).
class TableModelTest : public ::testing::TestWithParam<bool> {
 protected:
  // A true parameter passes registeredMigrations() to LocalDatabase; false passes an empty list.
  TableModelTest()
      : m_local(kMemory, m_clock, GetParam() ? registeredMigrations() : std::vector<Migration>{}) {}
  void SetUp() override { ASSERT_TRUE(m_local.initializeDatabase()); }
  Database& db() { return m_local.getDb(); }
  const ObjectLayer& o() { return m_local.objects(); }

  // Must stay declared before m_local, because members are built in declaration order and
  // m_local's constructor receives m_clock. Its 1'700'000'000'987 ms becomes 1'700'000'000 s in
  // filled-in times, losing the 987 ms.
  ManualClock m_clock{1'700'000'000'987};
  LocalDatabase m_local;
};

INSTANTIATE_TEST_SUITE_P(Installs, TableModelTest, ::testing::Values(true, false),
                         installName);

template <class Row>
void expectRoundTrip(Database& db, const Table<Row>& table, const Row& row) {
  table.insert(db, row);
  const auto back = table.findById(db, row.id);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(*back == row) << "table " << table.def().name;
}

// Each row sets every field, including optional ones and booleans set to true, so every column of
// every table is written and read back at least once.
TEST_P(TableModelTest, EveryFieldOfEveryTableSurvivesTheRoundTrip) {
  expectRoundTrip(db(), o().profiles(),
                  Profile{"p1", "a@b.c", "Ana", "trainer", "https://x/a.png", "es", at(10), "2024-01-02T03:04:05Z",
                          at(11), true});
  expectRoundTrip(db(), o().professionalClients(),
                  ProfessionalClient{"pc1", "p1", "c1", "g1", "active", "nutrition", false, at(20), at(21), at(22),
                                     true});
  expectRoundTrip(db(), o().routines(),
                  Routine{"r1", "p1", "c1", "Push", true, "linear", at(30), at(31), at(32), true, at(33)});
  expectRoundTrip(db(), o().routineDays(), RoutineDay{"d1", "r1", "day-2", 3, 7, at(40), true, at(41)});
  expectRoundTrip(db(), o().exercises(),
                  Exercise{"e1", "d1", "Squat", "https://v/1", 4, "8-10", "60kg", 90, "slow", 2, 8, at(50), true,
                           at(51)});
  expectRoundTrip(db(), o().exerciseSets(),
                  ExerciseSet{"s1", "e1", 2, "10", "40kg", 7, 60, "warmup", "easy", at(60), true, at(61)});
  expectRoundTrip(db(), o().exerciseLogs(),
                  ExerciseLog{"l1", "e1", "Squat", "c1", at(70), "hard", 3, "10,9,8", "60", "ok", at(71), true});
  expectRoundTrip(db(), o().exerciseSetLogs(),
                  ExerciseSetLog{"sl1", "e1", "c1", "l1", 1, 12, "20", 9, "n", at(80), at(81), at(82), true});
}

TEST_P(TableModelTest, NullStaysNullAndEmptyTextStaysEmpty) {
  // exerciseId is nullopt and exerciseNameSnapshot is an empty text. typeof then shows the first
  // stored as SQL NULL and the second as text, so the two are not folded together.
  ExerciseLog log{"l1", std::nullopt, QStringLiteral(""), "c1", at(1), "easy", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, false};
  expectRoundTrip(db(), o().exerciseLogs(), log);
  const auto raw = db().select(QStringLiteral("SELECT typeof(exercise_id) AS a, typeof(exercise_name_snapshot) AS b "
                                              "FROM exercise_logs"));
  EXPECT_EQ(raw[0].value(QStringLiteral("a")).toString(), QStringLiteral("null"));
  EXPECT_EQ(raw[0].value(QStringLiteral("b")).toString(), QStringLiteral("text"));
}

TEST_P(TableModelTest, TimesAreWholeSecondsRoundedDown) {
  struct Case {
    qint64 writtenMs;
    qint64 stored;
  };
  // Milliseconds are stored as floor division by 1000: 1900 gives 1, 999 gives 0, -1 gives -1
  // rather than 0, and -1001 gives -2. Reading back multiplies by 1000.
  const Case cases[] = {{1900, 1}, {1000, 1}, {999, 0}, {0, 0}, {-1, -1}, {-1000, -1}, {-1001, -2}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writtenMs);
    // Each case inserts a new routine, so each needs its own id.
    const QString id = QString::number(n++);
    Routine routine{id, "t", std::nullopt, "r", false, std::nullopt, QDateTime::fromMSecsSinceEpoch(c.writtenMs),
                    at(0), std::nullopt, false, std::nullopt};
    o().routines().insert(db(), routine);
    EXPECT_EQ(db().select(QStringLiteral("SELECT created_at FROM routines WHERE id = ?"), {id}).front().at(0).toLongLong(),
              c.stored);
    EXPECT_EQ(o().routines().findById(db(), id)->createdAt.toMSecsSinceEpoch(), c.stored * 1000);
  }
}

TEST_P(TableModelTest, InsertFillsCreationTimesAndTheSameDefaultsAsSql) {
  // The model's defaults for a row given only its required fields...
  Routine routine;
  routine.id = QStringLiteral("r");
  routine.trainerId = QStringLiteral("t");
  routine.name = QStringLiteral("n");
  o().routines().insert(db(), routine);
  const auto stored = o().routines().findById(db(), QStringLiteral("r"));
  // Only id, trainerId and name were set; insert filled both times from the clock. Its
  // 1'700'000'000'987 ms is stored as 1'700'000'000 s.
  EXPECT_EQ(stored->createdAt, at(1'700'000'000));
  EXPECT_EQ(stored->updatedAt, at(1'700'000'000));
  EXPECT_FALSE(stored->isActive);

  ProfessionalClient relation;
  relation.id = QStringLiteral("model");
  relation.professionalId = QStringLiteral("p");
  relation.clientId = QStringLiteral("c1");
  o().professionalClients().insert(db(), relation);
  // ...equal what SQL fills in for a row inserted without them.
  db().execute(QStringLiteral(
      "INSERT INTO professional_clients (id, professional_id, client_id, invited_at) VALUES ('sql', 'p', 'c2', 1)"));
  const auto model = o().professionalClients().findById(db(), QStringLiteral("model"));
  const auto sql = o().professionalClients().findById(db(), QStringLiteral("sql"));
  EXPECT_EQ(model->invitedAt, at(1'700'000'000));
  EXPECT_EQ(model->status, sql->status);
  EXPECT_EQ(model->serviceType, sql->serviceType);
  EXPECT_EQ(model->shareCrossData, sql->shareCrossData);
  EXPECT_TRUE(model->shareCrossData);
  EXPECT_EQ(model->pendingSync, sql->pendingSync);

  db().execute(QStringLiteral("INSERT INTO profiles (id, email, role, created_at) VALUES ('sql', 'e', 'client', 1)"));
  db().execute(QStringLiteral("INSERT INTO exercise_sets (id, exercise_id, set_number, reps) VALUES ('sql', 'e', 1, '5')"));
  // A default-constructed Profile and ExerciseSet must carry the same language and setType that
  // the columns default to.
  EXPECT_EQ(o().profiles().findById(db(), QStringLiteral("sql"))->language, Profile{}.language);
  EXPECT_EQ(o().exerciseSets().findById(db(), QStringLiteral("sql"))->setType, ExerciseSet{}.setType);
}

TEST_P(TableModelTest, BooleansAreTrueOnlyForOneAndSyncStampsReadInEitherUnit) {
  db().execute(QStringLiteral(
      "INSERT INTO routines (id, trainer_id, name, is_active, created_at, updated_at, synced_at, pending_sync)"
      " VALUES ('two', 't', 'n', 2, 0, 0, 1700000000123, -1), ('one', 't', 'n', 1, 0, 0, 1700000000, 1)"));
  const auto two = o().routines().findById(db(), QStringLiteral("two"));
  const auto one = o().routines().findById(db(), QStringLiteral("one"));
  EXPECT_FALSE(two->isActive);
  EXPECT_FALSE(two->pendingSync);
  EXPECT_TRUE(one->isActive);
  EXPECT_TRUE(one->pendingSync);
  EXPECT_EQ(two->syncedAt->toMSecsSinceEpoch(), 1'700'000'000'123);  // stamped by the sync engine in ms
  EXPECT_EQ(one->syncedAt->toMSecsSinceEpoch(), 1'700'000'000'000);  // written by the model in s
}

TEST_P(TableModelTest, ConflictHandlingOfInserts) {
  RoutineDay day{"d", "r", "monday", 1, 0, std::nullopt, false, std::nullopt};
  o().routineDays().insert(db(), day);
  day.dayName = QStringLiteral("tuesday");
  // A plain insert with an existing id throws. Ignore returns 0 affected rows and keeps "monday";
  // Replace returns 1 and overwrites it.
  EXPECT_THROW(o().routineDays().insert(db(), day), DatabaseError);
  EXPECT_EQ(o().routineDays().insert(db(), day, OnConflict::Ignore), 0);
  EXPECT_EQ(o().routineDays().findById(db(), QStringLiteral("d"))->dayName, QStringLiteral("monday"));
  EXPECT_EQ(o().routineDays().insert(db(), day, OnConflict::Replace), 1);
  EXPECT_EQ(o().routineDays().findById(db(), QStringLiteral("d"))->dayName, QStringLiteral("tuesday"));

  // The "admin" role is refused by the database, and the failed insert leaves no row behind.
  Profile bad{"p", "e", std::nullopt, "admin", std::nullopt, "en", at(1), std::nullopt, std::nullopt, false};
  EXPECT_THROW(o().profiles().insert(db(), bad), DatabaseError);
  EXPECT_FALSE(o().profiles().findById(db(), QStringLiteral("p")).has_value());
}

TEST_P(TableModelTest, UpsertOnTheRelationUniqueUpdatesOnlyTheListedColumns) {
  // The conflict target is the three-column relation unique. Only the columns in update are
  // rewritten on a collision, so the pulled invitedAt 99 and pendingSync false never reach the
  // stored row.
  const QStringList target{QStringLiteral("professional_id"), QStringLiteral("client_id"),
                           QStringLiteral("service_type")};
  const QStringList update{QStringLiteral("id"), QStringLiteral("status"), QStringLiteral("synced_at")};
  ProfessionalClient local{"local-id", "p", "c", std::nullopt, "pending", "training", true, at(5), std::nullopt,
                           std::nullopt, true};
  o().professionalClients().insert(db(), local);

  ProfessionalClient pulled = local;
  pulled.id = QStringLiteral("server-id");
  pulled.status = QStringLiteral("active");
  pulled.invitedAt = at(99);
  pulled.syncedAt = at(100);
  pulled.pendingSync = false;
  // This collides with the local row on (p, c, training), so that row takes the id "server-id"
  // instead of a second row being added.
  o().professionalClients().upsert(db(), pulled, target, update);
  pulled.serviceType = QStringLiteral("nutrition");
  pulled.id = QStringLiteral("server-nutrition");
  // With "nutrition" nothing collides, so a second row is inserted.
  o().professionalClients().upsert(db(), pulled, target, update);

  // Empty where clause and bindings, ordered by the quoted id column, so "server-id" sorts before
  // "server-nutrition".
  const auto rows = o().professionalClients().select(db(), {}, {}, QStringLiteral("\"id\""));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, QStringLiteral("server-id"));
  EXPECT_EQ(rows[0].status, QStringLiteral("active"));
  EXPECT_EQ(rows[0].invitedAt, at(5)) << "not in the update list";
  EXPECT_TRUE(rows[0].pendingSync) << "an upsert never touches what it was not told to";
  EXPECT_EQ(rows[1].serviceType, QStringLiteral("nutrition"));

  // An update list naming a column the table lacks throws DatabaseError.
  EXPECT_THROW(o().professionalClients().upsert(db(), pulled, target, {QStringLiteral("nope")}), DatabaseError);
}

TEST_P(TableModelTest, PatchesMapModelValuesAndRefuseUnknownColumns) {
  Routine routine{"r", "t", "c", "old", false, std::nullopt, at(1), at(1), std::nullopt, false, std::nullopt};
  o().routines().insert(db(), routine);
  // Patch values are model values mapped per column. true becomes a boolean, an empty QVariant
  // becomes NULL, and a QDateTime of 5999 ms is stored as 5 s, read back as at(5). The call
  // returns the number of rows changed.
  EXPECT_EQ(o().routines().update(db(), QStringLiteral("r"),
                                  {{QStringLiteral("name"), QStringLiteral("new")},
                                   {QStringLiteral("is_active"), true},
                                   {QStringLiteral("client_id"), QVariant()},
                                   {QStringLiteral("updated_at"), QDateTime::fromMSecsSinceEpoch(5999)}}),
            1);
  const auto stored = o().routines().findById(db(), QStringLiteral("r"));
  EXPECT_EQ(stored->name, QStringLiteral("new"));
  EXPECT_TRUE(stored->isActive);
  EXPECT_FALSE(stored->clientId.has_value());
  EXPECT_EQ(stored->updatedAt, at(5));
  // A key that names no column of the table throws DatabaseError instead of being used.
  EXPECT_THROW(o().routines().update(db(), QStringLiteral("r"), {{QStringLiteral("name; DROP TABLE routines"), 1}}),
               DatabaseError);

  routine.name = QStringLiteral("whole row");
  routine.deletedAt = at(9);
  // update with a whole row rewrites every field by its id. remove then returns 1 deleted row and
  // leaves the table empty.
  EXPECT_EQ(o().routines().update(db(), routine), 1);
  EXPECT_TRUE(*o().routines().findById(db(), QStringLiteral("r")) == routine);
  EXPECT_EQ(o().routines().remove(db(), QStringLiteral("r")), 1);
  EXPECT_TRUE(o().routines().select(db()).empty());
}

class RoutineTreeTest : public TableModelTest {
 protected:
  void SetUp() override {
    TableModelTest::SetUp();
    // "gone" gets a deletedAt, so it is a tombstoned routine that only Include can reach.
    for (const char* id : {"r1", "r2", "gone"}) {
      Routine r;
      r.id = QString::fromLatin1(id);
      r.trainerId = QStringLiteral("t");
      r.name = r.id;
      if (r.id == QStringLiteral("gone")) r.deletedAt = at(1);
      o().routines().insert(db(), r);
    }
    // Days inserted out of order; one tombstoned.
    day("d2", "r1", 1);
    day("d1", "r1", 0);
    day("dx", "r1", 2, true);
    day("d3", "r2", 0);
    exercise("e2", "d1", 1);
    exercise("e1", "d1", 0);
    exercise("e3", "d2", 0);
    set("s2", "e1", 2);
    set("s1", "e1", 1);
    set("sx", "e1", 3, true);
  }
  // The order argument sets the day's position under its routine, and tombstone sets deletedAt to
  // at(1).
  void day(const char* id, const char* routine, int order, bool tombstone = false) {
    RoutineDay d{QString::fromLatin1(id), QString::fromLatin1(routine), "x", std::nullopt, order, std::nullopt,
                 false, std::nullopt};
    if (tombstone) d.deletedAt = at(1);
    o().routineDays().insert(db(), d);
  }
  void exercise(const char* id, const char* day, int order) {
    Exercise e;
    e.id = QString::fromLatin1(id);
    e.routineDayId = QString::fromLatin1(day);
    e.name = e.id;
    e.reps = QStringLiteral("5");
    e.order = order;
    o().exercises().insert(db(), e);
  }
  void set(const char* id, const char* exercise, int number, bool tombstone = false) {
    ExerciseSet s;
    s.id = QString::fromLatin1(id);
    s.exerciseId = QString::fromLatin1(exercise);
    s.setNumber = number;
    s.reps = QStringLiteral("5");
    if (tombstone) s.deletedAt = at(1);
    o().exerciseSets().insert(db(), s);
  }
};

INSTANTIATE_TEST_SUITE_P(Installs, RoutineTreeTest, ::testing::Values(true, false),
                         installName);

// Renders a tree as one string per day. For example, d1 holding e1 with sets s1 and s2, plus an e2
// with no sets, gives "d1{e1[s1,s2] e2[]}".
QStringList shape(const RoutineTree& tree) {
  QStringList parts;
  for (const auto& d : tree.days) {
    QStringList exercises;
    for (const auto& e : d.exercises) {
      QStringList sets;
      for (const auto& s : e.sets) sets.append(s.id);
      exercises.append(e.exercise.id + QLatin1Char('[') + sets.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    parts.append(d.day.id + QLatin1Char('{') + exercises.join(QLatin1Char(' ')) + QLatin1Char('}'));
  }
  return parts;
}

TEST_P(RoutineTreeTest, NestsDaysExercisesAndSetsInTheirOrder) {
  const auto tree = o().routineTree(db(), QStringLiteral("r1"), Tombstones::Exclude);
  ASSERT_TRUE(tree.has_value());
  // Exclude drops the tombstoned day dx and set sx. Days follow their order value (d1 before d2,
  // although inserted later), exercises their order, and sets their setNumber.
  EXPECT_EQ(shape(*tree), (QStringList{QStringLiteral("d1{e1[s1,s2] e2[]}"), QStringLiteral("d2{e3[]}")}));

  const auto all = o().routineTree(db(), QStringLiteral("r1"), Tombstones::Include);
  // Include adds sx after s2 (set number 3) and dx last (order 2).
  EXPECT_EQ(shape(*all), (QStringList{QStringLiteral("d1{e1[s1,s2,sx] e2[]}"), QStringLiteral("d2{e3[]}"),
                                      QStringLiteral("dx{}")}));

  // An unknown id yields nullopt in either mode. A tombstoned routine is found only with Include.
  EXPECT_FALSE(o().routineTree(db(), QStringLiteral("missing"), Tombstones::Include).has_value());
  EXPECT_FALSE(o().routineTree(db(), QStringLiteral("gone"), Tombstones::Exclude).has_value());
  EXPECT_TRUE(o().routineTree(db(), QStringLiteral("gone"), Tombstones::Include).has_value());
}

TEST_P(RoutineTreeTest, ManyRoutinesKeepTheirOrderAndTheirOwnChildren) {
  // Routines not deleted, sorted by id descending, give r2 then r1. routineTrees keeps that input
  // order and attaches to each routine only its own days; empty input yields an empty result.
  auto routines = o().routines().select(db(), QStringLiteral("\"deleted_at\" IS NULL"), {}, QStringLiteral("\"id\" DESC"));
  const auto trees = o().routineTrees(db(), std::move(routines), Tombstones::Exclude);
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0].routine.id, QStringLiteral("r2"));
  EXPECT_EQ(shape(trees[0]), QStringList{QStringLiteral("d3{}")});
  EXPECT_EQ(trees[1].days.size(), 2u);
  EXPECT_TRUE(o().routineTrees(db(), {}, Tombstones::Exclude).empty());
}

TEST_P(RoutineTreeTest, EachChildFindsItsParent) {
  const auto e1 = o().exercises().findById(db(), QStringLiteral("e1"));
  const auto s1 = o().exerciseSets().findById(db(), QStringLiteral("s1"));
  EXPECT_EQ(o().routineDayOf(db(), *e1)->id, QStringLiteral("d1"));
  EXPECT_EQ(o().routineOf(db(), *o().routineDayOf(db(), *e1))->id, QStringLiteral("r1"));
  EXPECT_EQ(o().exerciseOf(db(), *s1)->id, QStringLiteral("e1"));
  ExerciseLog log;
  log.exerciseId = QStringLiteral("e3");
  // An ExerciseLog resolves its exercise through exerciseId; once that is reset, exerciseOf yields
  // nullopt.
  EXPECT_EQ(o().exerciseOf(db(), log)->name, QStringLiteral("e3"));
  log.exerciseId.reset();
  EXPECT_FALSE(o().exerciseOf(db(), log).has_value());
}

}  // namespace

/*
 * Tests the conversions between the server's JSON and the local mirror: parsing the server's ISO
 * time strings, mapping a local row to the object pushed to the server, and PullWriter, which
 * writes pulled rows into the mirror. Each fixture builds a fresh sync database, and PullWriter
 * gets the database and the fixed sync time kNow. The PullWriter tests cover which local values a
 * pull may overwrite. Rows pending a push and locally deleted rows keep their local state, and a
 * failed write keeps what was written before it.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "SyncTestDatabase.h"
#include "lib/sync/PullWriter.h"
#include "lib/sync/push_mappings.h"
#include "lib/sync/server_time.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"

using novaro::ManualClock;
using novaro::db::Database;
using novaro::sync::PullWriter;
using novaro::sync::SyncTable;
using novaro::sync::test::count;
using novaro::sync::test::scalar;
namespace seed = novaro::test;

namespace {

// In milliseconds. PullWriter stores it as synced_at, and the push mapping uses it as a profile's
// updated_at.
constexpr qint64 kNow = 1'760'000'000'000;  // 2025-10-09T08:53:20Z

// Invalid JSON gives an empty object, so a malformed literal shows up as a failed comparison.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(ServerTimeTest, ReadsTheBackendsIsoForms) {
  struct Case {
    const char* text;
    std::optional<qint64> ms;
  };
  // Fractions are cut to milliseconds (.123456 gives 123). An offset is subtracted, so
  // 14:34:56.12+02:00 equals 12:34:56.12 UTC, and text with no zone reads as UTC. A date alone,
  // month 13, text after the zone, or a dot with no digits is refused.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.9Z", 1900},
      {"2024-05-01T12:34:56.123456+00:00", 1714566896123},
      {"2024-05-01T12:34:56+00:00", 1714566896000},
      {"2024-05-01T14:34:56.12+02:00", 1714566896120},
      {"2024-05-01T12:34:56", 1714566896000},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"1969-12-31T23:59:59.5Z", -500},
      {"", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T12:34:56Zjunk", std::nullopt},
      {"2024-05-01T12:34:56.Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(novaro::sync::parseServerTimeMs(QString::fromLatin1(c.text)), c.ms) << c.text;
  // Seconds round down, not toward zero: -500 ms becomes -1.
  EXPECT_EQ(novaro::sync::serverTimeSeconds(QJsonValue(QStringLiteral("1969-12-31T23:59:59.5Z"))), -1);
  // A value that is not a string gives no time.
  EXPECT_EQ(novaro::sync::serverTimeSeconds(QJsonValue(5)), std::nullopt);
  // Milliseconds are written with three digits, followed by Z.
  EXPECT_EQ(novaro::sync::isoFromMs(1714566896123), QStringLiteral("2024-05-01T12:34:56.123Z"));
}

// Each test gets a fresh sync database and a manual clock fixed at kNow for the push mapping.
class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override { database = novaro::sync::test::makeSyncDatabase(); }
  // Takes the first row; each call selects from a table seeded with exactly one row.
  novaro::db::Row row(const QString& sql) { return database->select(sql).front(); }

  ManualClock clock{kNow};
  std::unique_ptr<Database> database;
};

TEST_F(MappingTest, PushRowsCarryExactlyTheServerColumns) {
  seed::insert(*database, seed::ProfileRow{.id = QStringLiteral("p"),
                                           .email = QStringLiteral("a@b.c"),
                                           .role = QStringLiteral("trainer"),
                                           .language = QStringLiteral("es"),
                                           .createdAt = 1714566896,
                                           .pendingSync = 1});
  seed::insert(*database, seed::RelationRow{.id = QStringLiteral("pc"),
                                            .professionalId = QStringLiteral("p"),
                                            .clientId = QStringLiteral("c"),
                                            .serviceType = QStringLiteral("nutrition"),
                                            .invitedAt = 5});
  seed::insert(*database, seed::RoutineRow{.id = QStringLiteral("r"),
                                           .trainerId = QStringLiteral("p"),
                                           .name = QStringLiteral("Push"),
                                           .isActive = true,
                                           .createdAt = 0,
                                           .updatedAt = 60});
  seed::insert(*database, seed::DayRow{.id = QStringLiteral("d"), .routineId = QStringLiteral("r"),
                                       .dayName = QStringLiteral("day-1"), .weekday = 2, .order = 3});
  seed::insert(*database, seed::ExerciseRow{.id = QStringLiteral("e"),
                                            .routineDayId = QStringLiteral("d"),
                                            .name = QStringLiteral("Row"),
                                            .sets = 4,
                                            .reps = QStringLiteral("8-10"),
                                            .order = 1,
                                            .targetRpe = 7});
  seed::insert(*database, seed::SetRow{.id = QStringLiteral("s"), .exerciseId = QStringLiteral("e"), .setNumber = 2,
                                       .reps = QStringLiteral("x12 reps"), .setType = QStringLiteral("dropset")});

  // Pushed objects hold the server's columns only. pending_sync, synced_at and deleted_at are not
  // sent, nor are a relation's status and invited time, and unset optional columns go out as
  // explicit nulls. created_at, stored in seconds, becomes an ISO string ending in .000, while the
  // profile's updated_at comes from the clock (kNow), not from a stored column.
  const auto profile = novaro::sync::mapRowForPush(SyncTable::Profiles, row(QStringLiteral("SELECT * FROM profiles")),
                                                   clock);
  EXPECT_EQ(profile, obj(R"({"id":"p","email":"a@b.c","full_name":null,"role":"trainer","avatar_url":null,
      "language":"es","created_at":"2024-05-01T12:34:56.000Z","updated_at":"2025-10-09T08:53:20.000Z"})"));

  const auto relation = novaro::sync::mapRowForPush(SyncTable::ProfessionalClients,
                                                    row(QStringLiteral("SELECT * FROM professional_clients")), clock);
  EXPECT_EQ(relation, obj(R"({"id":"pc","professional_id":"p","client_id":"c","service_type":"nutrition"})"));

  // Routine times are stored in seconds too: 0 is the epoch and updated_at 60 is one minute past
  // it. is_active goes out as a JSON bool.
  const auto routine = novaro::sync::mapRowForPush(SyncTable::Routines, row(QStringLiteral("SELECT * FROM routines")),
                                                   clock);
  EXPECT_EQ(routine, obj(R"({"id":"r","trainer_id":"p","client_id":null,"name":"Push","is_active":true,
      "progression_type":null,"created_at":"1970-01-01T00:00:00.000Z","updated_at":"1970-01-01T00:01:00.000Z"})"));

  const auto day = novaro::sync::mapRowForPush(SyncTable::RoutineDays, row(QStringLiteral("SELECT * FROM routine_days")),
                                               clock);
  EXPECT_EQ(day, obj(R"({"id":"d","routine_id":"r","day_name":"day-1","weekday":2,"order":3})"));

  const auto exercise = novaro::sync::mapRowForPush(SyncTable::Exercises,
                                                    row(QStringLiteral("SELECT * FROM exercises")), clock);
  EXPECT_EQ(exercise, obj(R"({"id":"e","routine_day_id":"d","name":"Row","youtube_url":null,"sets":4,"reps":"8-10",
      "weight":null,"rest_seconds":null,"target_rpe":7,"notes":null,"order":1})"));

  const auto set = novaro::sync::mapRowForPush(SyncTable::ExerciseSets,
                                               row(QStringLiteral("SELECT * FROM exercise_sets")), clock);
  EXPECT_EQ(set, obj(R"({"id":"s","exercise_id":"e","set_number":2,"reps":"x12 reps","target_reps":12,
      "target_weight":null,"target_rpe":null,"rest_seconds":null,"set_type":"dropset","notes":null})"));
}

// Only a set deleted_at on a routine row marks a tombstone; a profile row never counts as one.
TEST_F(MappingTest, OnlyTheRoutineTablesHaveTombstones) {
  seed::insert(*database,
               seed::RoutineRow{.id = QStringLiteral("r"), .trainerId = QStringLiteral("p"), .deletedAt = 9});
  EXPECT_TRUE(novaro::sync::isTombstone(SyncTable::Routines, row(QStringLiteral("SELECT * FROM routines"))));
  database->execute(QStringLiteral("UPDATE routines SET deleted_at = NULL"));
  EXPECT_FALSE(novaro::sync::isTombstone(SyncTable::Routines, row(QStringLiteral("SELECT * FROM routines"))));
  seed::insert(*database, seed::ProfileRow{.id = QStringLiteral("p")});
  EXPECT_FALSE(novaro::sync::isTombstone(SyncTable::Profiles, row(QStringLiteral("SELECT * FROM profiles"))));
}

class PullWriterTest : public MappingTest {
 protected:
  // A new writer for each call, each with kNow as its sync time.
  PullWriter writer() { return PullWriter(*database, kNow); }
};

TEST_F(PullWriterTest, ProfileKeepsRoleAndCreationFromTheFirstInsert) {
  writer().writeProfile(obj(R"({"id":"p","email":"a@b.c","full_name":"Ann","role":"client","language":"it",
      "created_at":"2024-05-01T12:34:56.7+00:00","updated_at":"2024-05-02T00:00:00+00:00"})"));
  writer().writeProfile(obj(R"({"id":"p","email":"new@b.c","full_name":null,"role":"trainer","language":"en",
      "created_at":"2030-01-01T00:00:00+00:00","updated_at":"2024-06-01T00:00:00+00:00","avatar_url":"u"})"));
  const auto p = row(QStringLiteral("SELECT email, full_name, role, language, created_at, updated_at, avatar_url, "
                                    "synced_at, pending_sync FROM profiles"));
  // The second write updates email, language, avatar_url and updated_at and sets full_name to
  // null, but role and created_at keep the first insert's values. created_at is stored in seconds
  // with the .7 dropped, while updated_at keeps the text as received. synced_at becomes kNow and
  // pending_sync 0.
  EXPECT_EQ(p.at(0).toString(), QStringLiteral("new@b.c"));
  EXPECT_FALSE(p.at(1).isValid());
  EXPECT_EQ(p.at(2).toString(), QStringLiteral("client"));
  EXPECT_EQ(p.at(3).toString(), QStringLiteral("en"));
  EXPECT_EQ(p.at(4).toLongLong(), 1714566896);
  EXPECT_EQ(p.at(5).toString(), QStringLiteral("2024-06-01T00:00:00+00:00"));
  EXPECT_EQ(p.at(6).toString(), QStringLiteral("u"));
  EXPECT_EQ(p.at(7).toLongLong(), kNow);
  EXPECT_EQ(p.at(8).toInt(), 0);
}

TEST_F(PullWriterTest, APendingRowKeepsItsLocalValues) {
  seed::insert(*database, seed::RoutineRow{.id = QStringLiteral("r"), .trainerId = QStringLiteral("t"),
                                           .name = QStringLiteral("Mine"), .pendingSync = 1});
  seed::insert(*database, seed::ProfileRow{.id = QStringLiteral("p"),
                                           .email = QStringLiteral("a@b.c"),
                                           .fullName = QStringLiteral("Local name"),
                                           .role = QStringLiteral("trainer"),
                                           .pendingSync = 1});
  // Both rows are pending a push, so the pulled values are dropped and synced_at stays unset. Once
  // pending_sync is 0, the next merge writes the server's name and stores is_active true as 1.
  writer().mergeRoutineTree(obj(R"({"id":"r","trainer_id":"t","name":"Server","is_active":true,
      "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z","routine_days":[]})"));
  writer().writeProfile(obj(R"({"id":"p","email":"a@b.c","full_name":"Server name","role":"trainer"})"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT name FROM routines")).toString(), QStringLiteral("Mine"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT pending_sync FROM routines")).toInt(), 1);
  EXPECT_FALSE(scalar(*database, QStringLiteral("SELECT synced_at FROM routines")).isValid());
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT full_name FROM profiles")).toString(), QStringLiteral("Local name"));

  database->execute(QStringLiteral("UPDATE routines SET pending_sync = 0"));
  writer().mergeRoutineTree(obj(R"({"id":"r","trainer_id":"t","name":"Server","is_active":true,"routine_days":[]})"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT name FROM routines")).toString(), QStringLiteral("Server"));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT is_active FROM routines")).toInt(), 1);
}

// A relation is matched on professional, client and service type. The seeded local row, given no
// service type, is matched by the server's training row and takes its id, status and accepted_at
// in seconds. The nutrition row for the same pair becomes a new row. Sorted by id, the rows are
// server-2, server-3 and server-id.
TEST_F(PullWriterTest, RelationsMergeOnProfessionalClientAndService) {
  seed::insert(*database, seed::RelationRow{.id = QStringLiteral("local-id"), .professionalId = QStringLiteral("p"),
                                            .clientId = QStringLiteral("c"), .status = QStringLiteral("pending")});
  writer().writeRelation(obj(R"({"id":"server-id","professional_id":"p","client_id":"c","service_type":"training",
      "status":"active","invited_at":"2024-01-01T00:00:00Z","accepted_at":"2024-01-03T00:00:00Z"})"));
  writer().writeRelation(obj(R"({"id":"server-2","professional_id":"p","client_id":"c","service_type":"nutrition",
      "status":"pending","share_cross_data":false})"));
  writer().writeRelation(obj(R"({"id":"server-3","professional_id":"p","client_id":"d"})"));
  const auto rows = database->select(QStringLiteral(
      "SELECT id, service_type, status, accepted_at, share_cross_data FROM professional_clients ORDER BY id"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at(0).toString(), QStringLiteral("server-2"));
  EXPECT_EQ(rows[0].at(4).toInt(), 0);
  EXPECT_EQ(rows[1].at(0).toString(), QStringLiteral("server-3"));
  EXPECT_EQ(rows[1].at(1).toString(), QStringLiteral("training")) << "a missing service type is training";
  EXPECT_EQ(rows[1].at(4).toInt(), 1) << "a missing share flag is true";
  EXPECT_EQ(rows[2].at(0).toString(), QStringLiteral("server-id")) << "the local row takes the server's id";
  EXPECT_EQ(rows[2].at(2).toString(), QStringLiteral("active"));
  EXPECT_EQ(rows[2].at(3).toLongLong(), 1704240000);

  // A pending relation gets the server's id (so its push reaches that row) but keeps its values.
  seed::insert(*database, seed::RelationRow{.id = QStringLiteral("mine"),
                                            .professionalId = QStringLiteral("p"),
                                            .clientId = QStringLiteral("e"),
                                            .status = QStringLiteral("inactive"),
                                            .pendingSync = 1});
  writer().writeRelation(obj(R"({"id":"theirs","professional_id":"p","client_id":"e","status":"active"})"));
  const auto pending = row(QStringLiteral("SELECT id, status, pending_sync FROM professional_clients WHERE "
                                          "client_id = 'e'"));
  EXPECT_EQ(pending.at(0).toString(), QStringLiteral("theirs"));
  EXPECT_EQ(pending.at(1).toString(), QStringLiteral("inactive"));
  EXPECT_EQ(pending.at(2).toInt(), 1);
}

// s1 has null reps with a target of 5 and an unknown set type, e2 has no exercise_sets key, and d2
// has no weekday and an empty exercise list.
const char* kTree = R"({"id":"r","trainer_id":"t","name":"R","routine_days":[
  {"id":"d1","routine_id":"r","day_name":"day-0","weekday":1,"order":0,"exercises":[
    {"id":"e1","routine_day_id":"d1","name":"Squat","sets":2,"reps":"5","order":0,"exercise_sets":[
      {"id":"s1","exercise_id":"e1","set_number":1,"reps":null,"target_reps":5,"set_type":"bogus"},
      {"id":"s2","exercise_id":"e1","set_number":2,"reps":"5","set_type":"warmup"}]},
    {"id":"e2","routine_day_id":"d1","name":"Bench","sets":1,"reps":"8","order":1}]},
  {"id":"d2","routine_id":"r","day_name":"day-2","order":1,"exercises":[]}]})";

TEST_F(PullWriterTest, RoutineTreeIsWrittenWithNormalisedSets) {
  writer().mergeRoutineTree(obj(kTree));
  EXPECT_EQ(count(*database, QStringLiteral("routines")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 2);
  EXPECT_EQ(count(*database, QStringLiteral("exercises")), 2);
  const auto sets = database->select(QStringLiteral("SELECT id, reps, set_type FROM exercise_sets ORDER BY id"));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].at(1).toString(), QStringLiteral("5")) << "reps falls back to the target";
  // A set type the mirror does not know, bogus here, is stored as working.
  EXPECT_EQ(sets[0].at(2).toString(), QStringLiteral("working"));
  EXPECT_EQ(sets[1].at(2).toString(), QStringLiteral("warmup"));
}

TEST_F(PullWriterTest, ALocalDeleteIsNeverResurrected) {
  writer().mergeRoutineTree(obj(kTree));
  // With d1 deleted locally and pending, merging the same tree again leaves everything under it
  // untouched. Once the routine itself is deleted, the merge writes nothing for it: its name
  // stays, and d2, removed locally, is not recreated.
  database->execute(QStringLiteral("UPDATE routine_days SET deleted_at = 9, pending_sync = 1 WHERE id = 'd1'"));
  database->execute(QStringLiteral("UPDATE exercises SET name = 'old'"));
  writer().mergeRoutineTree(obj(kTree));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT name FROM exercises WHERE id = 'e1'")).toString(),
            QStringLiteral("old"))
      << "nothing under a locally deleted day is written";

  database->execute(QStringLiteral("UPDATE routines SET deleted_at = 9, name = 'gone'"));
  database->execute(QStringLiteral("DELETE FROM routine_days WHERE id = 'd2'"));
  writer().mergeRoutineTree(obj(kTree));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT name FROM routines")).toString(), QStringLiteral("gone"));
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 1) << "d2 stays away with its deleted routine";
}

TEST_F(PullWriterTest, SetReconciliationYieldsToPendingLocalSets) {
  writer().mergeRoutineTree(obj(kTree));
  // s3 exists only locally and is pending, so the merge neither removes it nor restores s2's reps.
  // The whole set list of e1 keeps its local state.
  seed::insert(*database, seed::SetRow{.id = QStringLiteral("s3"), .exerciseId = QStringLiteral("e1"), .setNumber = 3,
                                       .reps = QStringLiteral("5"), .pendingSync = 1});
  database->execute(QStringLiteral("UPDATE exercise_sets SET reps = 'local' WHERE id = 's2'"));
  writer().mergeRoutineTree(obj(kTree));
  EXPECT_EQ(count(*database, QStringLiteral("exercise_sets")), 3);
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT reps FROM exercise_sets WHERE id = 's2'")).toString(),
            QStringLiteral("local"));

  // Once pushed, the server's list replaces the local one.
  database->execute(QStringLiteral("UPDATE exercise_sets SET pending_sync = 0"));
  writer().mergeRoutineTree(obj(kTree));
  EXPECT_EQ(count(*database, QStringLiteral("exercise_sets")), 2);
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT reps FROM exercise_sets WHERE id = 's2'")).toString(),
            QStringLiteral("5"));

  // A locally deleted set also protects the list; an exercise sent without a set list keeps its sets.
  database->execute(QStringLiteral("UPDATE exercise_sets SET deleted_at = 1 WHERE id = 's1'"));
  // An empty server list would remove both sets, but s1 carries a local deletion, so both remain.
  writer().reconcileSets(QStringLiteral("e1"), QJsonArray());
  EXPECT_EQ(count(*database, QStringLiteral("exercise_sets")), 2);
}

// Removing order from the second day makes its insert fail. The routine and d1, with its exercises
// and two sets, were written before it and stay; d2 is missing, and no transaction is left open.
TEST_F(PullWriterTest, AFailedRowInTheTreeKeepsWhatWasWrittenBeforeIt) {
  QJsonObject tree = obj(kTree);
  QJsonArray days = tree.value(QStringLiteral("routine_days")).toArray();
  QJsonObject broken = days[1].toObject();
  broken.remove(QStringLiteral("order"));  // "order" is NOT NULL locally
  days[1] = broken;
  tree.insert(QStringLiteral("routine_days"), days);
  EXPECT_ANY_THROW(writer().mergeRoutineTree(tree));
  EXPECT_EQ(count(*database, QStringLiteral("routines")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("routine_days")), 1);
  EXPECT_EQ(count(*database, QStringLiteral("exercise_sets")), 2);
  EXPECT_FALSE(database->inTransaction());
}

TEST_F(PullWriterTest, ARefusedSetKeepsTheSetsBeforeItOrTheExercisesFormerList) {
  // s2 has no set number (NOT NULL here): it is refused.
  const char* tree = R"({"id":"r","trainer_id":"t","name":"R","routine_days":[
    {"id":"d1","routine_id":"r","day_name":"day-0","order":0,"exercises":[
      {"id":"e1","routine_day_id":"d1","name":"Squat","sets":3,"reps":"5","order":0,"exercise_sets":[
        {"id":"s1","set_number":1,"reps":"5"}, {"id":"s2","reps":"5"}, {"id":"s3","set_number":3,"reps":"5"}]}]}]})";
  // New to the mirror: the sets before the refused one stay, as rows before a refused row
  // of a page do.
  EXPECT_ANY_THROW(writer().mergeRoutineTree(obj(tree)));
  // Only s1, written before the refused s2, is in the mirror; s3, after it, was never written.
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT group_concat(id) FROM exercise_sets")).toString(),
            QStringLiteral("s1"));
  EXPECT_FALSE(database->inTransaction());

  // An exercise with sets here keeps its former list whole.
  database->execute(QStringLiteral("UPDATE exercise_sets SET reps = 'old'"));
  seed::insert(*database, seed::SetRow{.id = QStringLiteral("s9"), .exerciseId = QStringLiteral("e1"), .setNumber = 9,
                                       .reps = QStringLiteral("old")});
  EXPECT_ANY_THROW(writer().mergeRoutineTree(obj(tree)));
  // The refused merge changes nothing in e1's former list: reps stay old, and s9, absent from the
  // server list, is not removed.
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT group_concat(id || ':' || reps) FROM "
                                             "(SELECT id, reps FROM exercise_sets ORDER BY id)"))
                .toString(),
            QStringLiteral("s1:old,s9:old"));
}

TEST_F(PullWriterTest, LogsAreRenamedOnTheWayIn) {
  writer().writeExerciseLog(obj(R"({"id":"l","client_id":"c","exercise_id":"e","exercise_name_snapshot":"Squat",
      "logged_at":"2024-05-01T00:00:00Z","difficulty_level":"hard","sets_completed":3,"reps_completed":"5,5,5",
      "weight_used":"100kg","notes":"ok"})"));
  // Server names map to local columns: logged_at becomes completed_at in seconds, sets_completed
  // becomes actual_sets, reps_completed becomes actual_reps and weight_used becomes actual_weight.
  // For set logs, logged_at stays logged_at and created_at becomes server_created_at. Both are in
  // seconds with fractions dropped, so 11.5 gives 1714521611.
  const auto log = row(QStringLiteral("SELECT completed_at, actual_sets, actual_reps, actual_weight, difficulty_level "
                                      "FROM exercise_logs"));
  EXPECT_EQ(log.at(0).toLongLong(), 1714521600);
  EXPECT_EQ(log.at(1).toLongLong(), 3);
  EXPECT_EQ(log.at(2).toString(), QStringLiteral("5,5,5"));
  EXPECT_EQ(log.at(3).toString(), QStringLiteral("100kg"));

  writer().writeSetLog(obj(R"({"id":"sl","client_id":"c","exercise_log_id":"l","set_number":1,"actual_reps":5,
      "actual_rpe":8,"logged_at":"2024-05-01T00:00:10Z","created_at":"2024-05-01T00:00:11.5Z"})"));
  const auto setLog = row(QStringLiteral("SELECT logged_at, server_created_at, actual_rpe FROM exercise_set_logs"));
  EXPECT_EQ(setLog.at(0).toLongLong(), 1714521610);
  EXPECT_EQ(setLog.at(1).toLongLong(), 1714521611);
  EXPECT_EQ(setLog.at(2).toLongLong(), 8);
  EXPECT_THROW(writer().writeSetLog(obj(R"({"id":"bad","client_id":"c","set_number":1,"actual_reps":1})")),
               std::exception)
      << "a set log without its time is refused";
}

// Every cycle reads all workout logs again: one that did not change is not written again
// (no page of the mirror changes), a changed one is, and a local change is never overwritten.
TEST_F(PullWriterTest, ALogPulledAgainIsWrittenOnlyWhenItChanged) {
  const char* pulled = R"({"id":"l","client_id":"c","exercise_id":"e","exercise_name_snapshot":"Squat",
      "logged_at":"2024-05-01T00:00:00Z","difficulty_level":"hard","sets_completed":3,"notes":"ok"})";
  writer().writeExerciseLog(obj(pulled));
  // total_changes() counts rows changed on this connection, so an equal value after the second
  // write shows that no update ran. A changed note is written and a null note clears it, but a
  // pending local edit wins over the same pulled object.
  auto totalChanges = [this] { return scalar(*database, QStringLiteral("SELECT total_changes()")).toLongLong(); };
  const qint64 afterFirst = totalChanges();
  writer().writeExerciseLog(obj(pulled));
  EXPECT_EQ(totalChanges(), afterFirst) << "unchanged: nothing written";

  QJsonObject changed = obj(pulled);
  changed.insert(QStringLiteral("notes"), QStringLiteral("felt heavy"));
  writer().writeExerciseLog(changed);
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT notes FROM exercise_logs")).toString(), QStringLiteral("felt heavy"));
  changed.insert(QStringLiteral("notes"), QJsonValue::Null);
  writer().writeExerciseLog(changed);
  EXPECT_FALSE(scalar(*database, QStringLiteral("SELECT notes FROM exercise_logs")).isValid()) << "cleared on the server";

  database->execute(QStringLiteral("UPDATE exercise_logs SET notes = 'local', pending_sync = 1"));
  writer().writeExerciseLog(obj(pulled));
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT notes FROM exercise_logs")).toString(), QStringLiteral("local"));
}

}  // namespace

/*
 * Checks the numbered migration list and applyMigrations: the order and content of the registered
 * list, one record row per applied migration holding its checksum and the clock's time, refusal
 * when an applied migration's bytes differ or the given list lacks an applied version, and a full
 * rollback of a migration that fails partway. Migration2Test stops the schema at version 1 and
 * swaps professional_clients for a table keyed only by id. It seeds duplicate rows, runs migration
 * 2, and checks which row of each duplicate group remains.
 */
#include <gtest/gtest.h>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/migrations.h"
#include "lib/util/Clock.h"

using novaro::ManualClock;
using novaro::db::Database;
using novaro::db::DatabaseError;
using novaro::db::Migration;

namespace {

const QString kRecordTable = QString::fromLatin1(novaro::db::kMigrationTable);

// Keeps the registered migrations whose version is at most upTo. For example, upTo 2 keeps
// versions 1 and 2, so a test can build the schema only as far as an earlier step.
std::vector<Migration> firstMigrations(int upTo) {
  std::vector<Migration> all = novaro::db::registeredMigrations();
  all.erase(std::remove_if(all.begin(), all.end(), [upTo](const Migration& m) { return m.version > upTo; }),
            all.end());
  return all;
}

// The table exists exactly when sqlite_master returns a row of type 'table' with that name.
bool tableExists(Database& db, const QString& name) {
  return !db.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {name}).empty();
}

TEST(MigrationsTest, SixNumberedMigrationsAreBuiltInInOrder) {
  const auto migrations = novaro::db::registeredMigrations();
  const QStringList expected = {
      QStringLiteral("create_corvia_db"),   QStringLiteral("professional_clients_service_type_unique"),
      QStringLiteral("notification_inbox"), QStringLiteral("sync_dead_letters"),
      QStringLiteral("exercise_sets"),      QStringLiteral("notification_backfill_cursor")};
  ASSERT_EQ(migrations.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(migrations[i].version, i + 1);
    EXPECT_EQ(migrations[i].description, expected[i]);
    EXPECT_FALSE(migrations[i].sql.contains("BEGIN")) << "a migration runs inside its own transaction";
    EXPECT_FALSE(migrations[i].sql.contains("PRAGMA"));
  }
}

TEST(MigrationsTest, AppliesOnceAndRecordsChecksumsOfTheExactBytes) {
  Database db(QString::fromLatin1(Database::kInMemory));
  ManualClock clock(1'700'000'000'123);
  const auto migrations = novaro::db::registeredMigrations();
  novaro::db::applyMigrations(db, migrations, clock);
  // The second call finds every version already recorded and adds nothing, so the record table
  // still holds six rows below.
  novaro::db::applyMigrations(db, migrations, clock);  // nothing left to do

  const auto rows = db.select(QStringLiteral("SELECT version, description, checksum, applied_at FROM ") +
                              kRecordTable + QStringLiteral(" ORDER BY version"));
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].value(QStringLiteral("description")).toString(), migrations[i].description);
    EXPECT_EQ(rows[i].value(QStringLiteral("checksum")).toString().toLatin1(),
              novaro::db::migrationChecksum(migrations[i].sql));
    // applied_at holds the ManualClock's full millisecond value, 1'700'000'000'123, not a value
    // cut to seconds.
    EXPECT_EQ(rows[i].value(QStringLiteral("applied_at")).toLongLong(), 1'700'000'000'123);
  }
  // Pins the checksum of one fixed input to a fixed hex digest, so any change in how
  // migrationChecksum hashes or encodes breaks this line.
  EXPECT_EQ(novaro::db::migrationChecksum(QByteArray()),
            QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(MigrationsTest, AChangedOrUnknownAppliedMigrationFailsTheOpen) {
  Database db(QString::fromLatin1(Database::kInMemory));
  ManualClock clock;
  auto migrations = novaro::db::registeredMigrations();
  novaro::db::applyMigrations(db, migrations, clock);

  auto edited = migrations;
  // Index 2 holds version 3, which is why the message names migration 3: versions count from 1
  // while the vector counts from 0.
  edited[2].sql.append('\n');  // one added byte is a different migration
  try {
    novaro::db::applyMigrations(db, edited, clock);
    ADD_FAILURE() << "an edited applied migration was accepted";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("migration 3 was previously applied but has been modified"));
  }

  // Dropping the last entry leaves version 6 recorded as applied but absent from the list, and
  // this also fails the call.
  auto older = migrations;
  older.pop_back();
  EXPECT_THROW(novaro::db::applyMigrations(db, older, clock), DatabaseError);
}

TEST(MigrationsTest, AFailingMigrationLeavesNothingBehind) {
  Database db(QString::fromLatin1(Database::kInMemory));
  ManualClock clock;
  auto migrations = novaro::db::registeredMigrations();
  // Version 7's first statement succeeds and its second fails, so the checks below show the whole
  // migration ran in one transaction that was rolled back.
  migrations.push_back({7, QStringLiteral("broken"),
                        QByteArrayLiteral("CREATE TABLE half_done (x);\nINSERT INTO no_such_table VALUES (1);")});
  try {
    novaro::db::applyMigrations(db, migrations, clock);
    ADD_FAILURE() << "a failing migration was accepted";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("migration 7 (broken) failed: no such table")))
        << error.message().toStdString();
  }
  EXPECT_FALSE(tableExists(db, QStringLiteral("half_done")));
  // No record row was written for version 7; the highest recorded version stays 6.
  EXPECT_EQ(db.select(QStringLiteral("SELECT max(version) FROM ") + kRecordTable).front().at(0).toInt(), 6);
  EXPECT_FALSE(db.inTransaction());
}

// Migration 2 as it meets a table that reached it without the old two-column
// unique (rebuilt from the table model), so true duplicates exist.
class Migration2Test : public ::testing::Test {
 protected:
  // Builds version 1 only, then replaces professional_clients with a copy whose only key is id.
  // Rows sharing professional, client and service type can then coexist until migration 2 runs.
  void SetUp() override {
    novaro::db::applyMigrations(m_db, firstMigrations(1), m_clock);
    m_db.execute(QStringLiteral("DROP TABLE professional_clients"));
    m_db.execute(QStringLiteral(
        "CREATE TABLE professional_clients (id TEXT PRIMARY KEY, professional_id TEXT NOT NULL,"
        " client_id TEXT NOT NULL, gym_id TEXT, status TEXT NOT NULL DEFAULT 'pending',"
        " service_type TEXT NOT NULL DEFAULT 'training', share_cross_data INTEGER NOT NULL DEFAULT 1,"
        " invited_at INTEGER NOT NULL, accepted_at INTEGER, synced_at INTEGER,"
        " pending_sync INTEGER NOT NULL DEFAULT 0)"));
  }
  // Every row gets professional 'P' and client 'C', so any two rows with the same serviceType are
  // duplicates to migration 2. Passing QVariant() as syncedAt stores NULL.
  void insert(const char* id, const char* serviceType, int pending, QVariant syncedAt, qint64 invitedAt) {
    m_db.execute(QStringLiteral("INSERT INTO professional_clients (id, professional_id, client_id, service_type,"
                                " pending_sync, synced_at, invited_at) VALUES (?, 'P', 'C', ?, ?, ?, ?)"),
                 {QString::fromLatin1(id), QString::fromLatin1(serviceType), pending, syncedAt, invitedAt});
  }
  // Runs migration 2 (version 1 is already recorded) and returns the ids left in the table,
  // sorted.
  QStringList survivors() {
    novaro::db::applyMigrations(m_db, firstMigrations(2), m_clock);
    QStringList ids;
    for (const auto& row : m_db.select(QStringLiteral("SELECT id FROM professional_clients ORDER BY id")))
      ids.append(row.at(0).toString());
    return ids;
  }
  Database m_db{QString::fromLatin1(Database::kInMemory)};
  ManualClock m_clock;
};

TEST_F(Migration2Test, TwoServiceTypesOfOnePairBothSurvive) {
  insert("a", "training", 0, 10, 1);
  insert("b", "nutrition", 0, 10, 1);
  EXPECT_EQ(survivors(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// A row with pending_sync 1 is kept even though the other row has a later synced_at (999) and a
// later invited_at (5).
TEST_F(Migration2Test, PendingRowWinsWhateverItsSyncTime) {
  insert("pending", "training", 1, QVariant(), 1);
  insert("clean", "training", 0, 999, 5);
  EXPECT_EQ(survivors(), QStringList{QStringLiteral("pending")});
}

// Between two rows with pending_sync 0, the larger synced_at wins (30 over 20), although "older"
// has the later invited_at.
TEST_F(Migration2Test, MostRecentlySyncedRowWinsAmongCleanOnes) {
  insert("older", "training", 0, 20, 5);
  insert("newer", "training", 0, 30, 1);
  EXPECT_EQ(survivors(), QStringList{QStringLiteral("newer")});
}

// NULL and 0 in synced_at count as equal, so invited_at decides: 2 beats 1 and "never" stays.
TEST_F(Migration2Test, NullAndZeroSyncTimesTieThenLaterInvitationWins) {
  insert("never", "training", 0, QVariant(), 2);
  insert("zero", "training", 0, 0, 1);
  EXPECT_EQ(survivors(), QStringList{QStringLiteral("never")});
}

// synced_at ties (NULL against 0) and invited_at ties (7 and 7), so the larger id wins: "b" over
// "a".
TEST_F(Migration2Test, FullTieIsDecidedByTheGreaterId) {
  insert("b", "training", 0, QVariant(), 7);
  insert("a", "training", 0, 0, 7);
  EXPECT_EQ(survivors(), QStringList{QStringLiteral("b")});
}

TEST_F(Migration2Test, LeavesTheThreeColumnUniqueAndItsIndexes) {
  insert("a", "training", 0, 1, 1);
  survivors();
  EXPECT_FALSE(tableExists(m_db, QStringLiteral("professional_clients_legacy")));
  const auto indexes = m_db.select(QStringLiteral(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'professional_clients'"
      " AND name LIKE 'idx_%' ORDER BY name"));
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_EQ(indexes[0].at(0).toString(), QStringLiteral("idx_professional_clients_client_id"));
  EXPECT_EQ(indexes[1].at(0).toString(), QStringLiteral("idx_professional_clients_professional_id"));
  // A second relationship of the pair with another service type is a new row; the same type collides.
  insert("n", "nutrition", 0, 1, 1);
  // Same professional 'P', client 'C' and 'training' as row "a", so the three-column unique
  // rejects it and a DatabaseError is thrown.
  EXPECT_THROW(insert("t", "training", 0, 1, 1), DatabaseError);
}

}  // namespace

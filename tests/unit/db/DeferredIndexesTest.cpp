// A table filled in bulk builds its plain indexes once at the end; whatever ends the fill
// (success, a failure, the process killed), the next open has every index again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "lib/db/Database.h"
#include "lib/db/DeferredIndexes.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"

using novaro::ManualClock;
using novaro::db::Database;
using novaro::db::DeferredIndexes;
using novaro::db::LocalDatabase;

namespace {

// "name: sql" of every index of the file SQLite knows by its text.
QStringList indexes(Database& db) {
  QStringList found;
  for (const auto& row : db.select(QStringLiteral(
           "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")))
    found << row.at(0).toString() + QStringLiteral(": ") + row.at(1).toString();
  return found;
}

QStringList indexNamesOf(Database& db, const QString& table) {
  QStringList found;
  for (const auto& row : db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                  "tbl_name = ? ORDER BY name"),
                                   {table}))
    found << row.at(0).toString();
  return found;
}

class DeferredIndexesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    LocalDatabase local(path(), clock);
    ASSERT_TRUE(local.initializeDatabase());
    Database& db = local.getDb();
    // A unique index and a partial one beside the schema's own.
    db.execute(QStringLiteral("CREATE UNIQUE INDEX test_unique_log ON exercise_logs(client_id, completed_at, id)"));
    db.execute(QStringLiteral("CREATE INDEX test_partial_log ON exercise_logs(notes) WHERE notes IS NOT NULL"));
    before = indexes(db);
  }
  QString path() const { return folder.filePath(QStringLiteral("corvia.db")); }

  ManualClock clock;
  QTemporaryDir folder;
  QStringList before;
};

TEST_F(DeferredIndexesTest, OnlyTheTablesPlainIndexesWaitAndComeBackAsTheyWere) {
  LocalDatabase local(path(), clock);
  Database& db = local.getDb();
  db.executeScript("PRAGMA cache_size = -16384");
  {
    DeferredIndexes deferred(db, QStringLiteral("exercise_logs"));
    EXPECT_EQ(deferred.dropped(),
              (QStringList{QStringLiteral("idx_exercise_logs_client_completed"),
                           QStringLiteral("idx_exercise_logs_exercise_id"), QStringLiteral("test_partial_log")}));
    EXPECT_EQ(indexNamesOf(db, QStringLiteral("exercise_logs")),
              (QStringList{QStringLiteral("sqlite_autoindex_exercise_logs_1"), QStringLiteral("test_unique_log")}))
        << "the key and the unique index still decide which rows the table takes";
    EXPECT_EQ(indexNamesOf(db, QStringLiteral("exercise_set_logs")),
              (QStringList{QStringLiteral("idx_exercise_set_logs_session"),
                           QStringLiteral("sqlite_autoindex_exercise_set_logs_1")}));
    deferred.restore();
    EXPECT_EQ(indexes(db), before);
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA cache_size")).front().at(0).toInt(), -16384)
        << "the build's smaller cache is given back";
  }
  EXPECT_EQ(indexes(db), before);
  EXPECT_TRUE(db.select(QStringLiteral("SELECT 1 FROM local_deferred_indexes")).empty());

  // Left without restore(), the guard builds them when it goes (a failure or a cancel).
  {
    DeferredIndexes deferred(db, QStringLiteral("exercise_set_logs"));
    EXPECT_EQ(deferred.dropped(), QStringList{QStringLiteral("idx_exercise_set_logs_session")});
  }
  EXPECT_EQ(indexes(db), before);
}

// The fill's process ends while the indexes wait (no destructor runs): the next open builds them.
TEST_F(DeferredIndexesTest, AProcessThatEndsMidFillLeavesTheIndexesToTheNextOpen) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      Database db(path());
      new DeferredIndexes(db, QStringLiteral("exercise_logs"));  // never destroyed: the process is gone
      new DeferredIndexes(db, QStringLiteral("exercise_set_logs"));
      db.execute(QStringLiteral("INSERT INTO exercise_logs (id, client_id, completed_at, difficulty_level) "
                                "VALUES ('l1', 'c1', 1, 'easy')"));
      _exit(indexNamesOf(db, QStringLiteral("exercise_set_logs")).size() == 1 ? 0 : 1);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  {
    Database raw(path());
    EXPECT_NE(indexes(raw), before) << "the child left the tables without their indexes";
  }

  LocalDatabase local(path(), clock);
  Database& db = local.getDb();
  EXPECT_EQ(indexes(db), before);
  EXPECT_TRUE(db.select(QStringLiteral("SELECT 1 FROM local_deferred_indexes")).empty());
  EXPECT_EQ(db.select(QStringLiteral("SELECT COUNT(*) FROM exercise_logs INDEXED BY idx_exercise_logs_client_completed "
                                     "WHERE client_id = 'c1'"))
                .front()
                .at(0)
                .toInt(),
            1)
      << "built over the rows written meanwhile";
  EXPECT_EQ(novaro::db::restoreDeferredIndexes(db), 0) << "nothing left to build";
}

// A failed build keeps its record (and what it dropped stays dropped) until a later try.
TEST_F(DeferredIndexesTest, AFailedBuildIsTriedAgainLater) {
  LocalDatabase local(path(), clock);
  Database& db = local.getDb();
  {
    DeferredIndexes deferred(db, QStringLiteral("exercise_set_logs"));
    db.failNthCall(5);  // the CREATE INDEX
    EXPECT_ANY_THROW(deferred.restore());
    db.failNthCall(0);
  }
  EXPECT_TRUE(indexNamesOf(db, QStringLiteral("exercise_set_logs")).size() == 1);
  EXPECT_EQ(novaro::db::restoreDeferredIndexes(db, QStringLiteral("exercise_logs")), 0) << "another table's";
  EXPECT_EQ(novaro::db::restoreDeferredIndexes(db), 1);
  EXPECT_EQ(indexes(db), before);
}

}  // namespace

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "lib/db/BulkWrites.h"
#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "lib/db/Savepoint.h"
#include "lib/db/Transaction.h"
#include "support/DamagedMirrorFile.h"

using novaro::db::Database;
using novaro::db::DatabaseError;

namespace {

// Each test gets a fresh in-memory table t whose column v has no declared type, so SQLite keeps
// every value in its own storage class and typeof() shows how it was bound.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
  }
  qint64 count() {
    return m_db.select(QStringLiteral("SELECT count(*) AS n FROM t")).front().value(QStringLiteral("n")).toLongLong();
  }
  Database m_db{QString::fromLatin1(Database::kInMemory)};
};

struct BindCase {
  const char* name;
  QVariant input;
  const char* storedType;  // typeof() in SQLite
  QVariant readBack;
};

// A null QString binds as empty text rather than NULL, bools become integers 1 and 0, and an int
// reads back as qint64.
TEST_F(DatabaseTest, BindsEachKindAndKeepsNullApartFromEmptyText) {
  const std::vector<BindCase> cases = {
      {"invalid variant", QVariant(), "null", QVariant()},
      {"nullptr", QVariant::fromValue(nullptr), "null", QVariant()},
      {"null QString", QVariant(QString()), "text", QVariant(QStringLiteral(""))},
      {"empty QString", QVariant(QStringLiteral("")), "text", QVariant(QStringLiteral(""))},
      {"text", QVariant(QStringLiteral("Miércoles")), "text", QVariant(QStringLiteral("Miércoles"))},
      {"int", QVariant(42), "integer", QVariant::fromValue<qint64>(42)},
      {"int64", QVariant::fromValue<qint64>(1LL << 40), "integer", QVariant::fromValue<qint64>(1LL << 40)},
      {"bool true", QVariant(true), "integer", QVariant::fromValue<qint64>(1)},
      {"bool false", QVariant(false), "integer", QVariant::fromValue<qint64>(0)},
      {"double", QVariant(1.5), "real", QVariant(1.5)},
      {"blob", QVariant(QByteArray("\x00\x01", 2)), "blob", QVariant(QByteArray("\x00\x01", 2))},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is emptied on each pass, so the single row read back is always the one this case
    // inserted.
    m_db.execute(QStringLiteral("DELETE FROM t"));
    m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {c.input});
    const auto rows = m_db.select(QStringLiteral("SELECT v, typeof(v) AS kind FROM t"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(QStringLiteral("kind")).toString(), QString::fromLatin1(c.storedType));
    const QVariant value = rows[0].value(QStringLiteral("v"));
    EXPECT_EQ(value.isValid(), c.readBack.isValid());
    EXPECT_EQ(value, c.readBack);
    // QVariant equality alone could miss an empty string read back as a null QString, so text
    // results are also checked for isNull.
    if (c.readBack.metaType().id() == QMetaType::QString) {
      EXPECT_FALSE(value.toString().isNull()) << "empty text must not read back as NULL";
    }
  }
}

TEST_F(DatabaseTest, RefusesWhatItCannotRunSafely) {
  struct Refusal {
    const char* name;
    QString sql;
    QVariantList params;
    const char* message;
  };
  // Every refusal must be a DatabaseError whose message contains the listed text; the last case
  // fails inside SQLite itself rather than in the wrapper's checks.
  const std::vector<Refusal> cases = {
      {"two statements", QStringLiteral("INSERT INTO t (v) VALUES (1); DELETE FROM t"), {}, "more than one"},
      {"empty text", QStringLiteral("  -- nothing\n"), {}, "no SQL statement"},
      {"too few parameters", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {}, "takes 1 parameters, 0 given"},
      {"too many parameters", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {1, 2}, "takes 1 parameters, 2 given"},
      {"unstorable type", QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QVariant(QDateTime::currentDateTime())},
       "type SQLite cannot store"},
      {"syntax error", QStringLiteral("INSERT INTO nowhere VALUES (1)"), {}, "no such table"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      m_db.execute(c.sql, c.params);
      ADD_FAILURE() << "accepted";
    } catch (const DatabaseError& error) {
      EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.message))) << error.message().toStdString();
    }
  }
  // Even the two-statement text left no row behind, so its first INSERT was not run either.
  EXPECT_EQ(count(), 0) << "a refused call must not have run any part";
}

TEST_F(DatabaseTest, TrailingCommentsAreNotASecondStatement) {
  // Text after the semicolon that is only comments doesn't trip the one-statement rule.
  m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (1); -- done\n /* really */ "));
  EXPECT_EQ(count(), 1);
}

// Inserting into an empty table gives row id 1, and the UPDATE then touches both rows.
TEST_F(DatabaseTest, ReportsChangesAndRowIdsAndNoStaleCountForDdl) {
  const auto first = m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("a")});
  EXPECT_EQ(first.changes, 1);
  EXPECT_EQ(first.lastInsertRowid, 1);
  m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("b")});
  EXPECT_EQ(m_db.execute(QStringLiteral("UPDATE t SET v = 'c'")).changes, 2);
  // SQLite's own change counter keeps the last INSERT, UPDATE or DELETE figure across DDL, so
  // reporting 0 here shows the wrapper doesn't pass on the UPDATE's 2.
  EXPECT_EQ(m_db.execute(QStringLiteral("CREATE TABLE u (x)")).changes, 0);
  EXPECT_EQ(m_db.execute(QStringLiteral("DELETE FROM t WHERE v = 'zzz'")).changes, 0);
}

TEST_F(DatabaseTest, ReusesPreparedStatementsAndToleratesTheSameOneTwiceAtOnce) {
  const QString sql = QStringLiteral("SELECT v FROM t WHERE id >= ?");
  m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (1), (2)"));
  const qsizetype before = m_db.cachedStatementCount();
  for (int i = 0; i < 3; ++i) m_db.select(sql, {1});
  // Three selects with the same text add one cache entry, not three.
  EXPECT_EQ(m_db.cachedStatementCount(), before + 1);

  // The outer statement is still stepping when the same text is prepared again.
  auto outer = m_db.prepare(sql);
  outer.bindAll({1});
  int seen = 0;
  // While the outer statement is still stepping, the inner select of the same text must not reset
  // it. Outer rows v = 1 and 2 make the inner query return 2 rows and then 1 row, so seen is 3.
  while (outer.step()) {
    seen += static_cast<int>(m_db.select(sql, {outer.int64(0)}).size());
  }
  EXPECT_EQ(seen, 2 + 1);
}

TEST_F(DatabaseTest, TransactionRollsBackUnlessCommitted) {
  {
    // The guard rolls back when it leaves scope without commit, so the row inserted in this block
    // is gone afterwards.
    auto tx = m_db.transaction();
    m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
    EXPECT_TRUE(m_db.inTransaction());
  }
  EXPECT_FALSE(m_db.inTransaction());
  EXPECT_EQ(count(), 0);
  {
    auto tx = m_db.transaction();
    m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
    tx.commit();
  }
  EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, NestedTransactionIsRefusedButASavepointWorksAnywhere) {
  {
    auto tx = m_db.transaction();
    // Asking for a second transaction throws while the first stays open and can still commit.
    EXPECT_THROW(m_db.transaction(), DatabaseError);
    EXPECT_TRUE(m_db.inTransaction()) << "the refusal must not end the outer transaction";
    m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
    tx.commit();
  }
  {
    auto sp = m_db.savepoint();  // outside a transaction it opens one of its own
    m_db.execute(QStringLiteral("INSERT INTO t (v) VALUES (2)"));
  }
  EXPECT_FALSE(m_db.inTransaction());
  // The savepoint that opened its own transaction was never released, so its row 2 was undone,
  // leaving only row 1.
  EXPECT_EQ(count(), 1);
}

TEST_F(DatabaseTest, FailedSavepointUndoesOnlyItsOwnWork) {
  auto tx = m_db.transaction();
  m_db.execute(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 'kept')"));
  for (int id : {2, 1, 3}) {  // id 1 collides: its savepoint alone rolls back
    auto sp = m_db.savepoint();
    try {
      m_db.execute(QStringLiteral("INSERT INTO t (id, v) VALUES (?, 'row')"), {id});
      // Only a successful insert releases its savepoint; after the colliding insert the guard is
      // destroyed unreleased and rolls back to itself alone.
      sp.release();
    } catch (const DatabaseError&) {
    }
  }
  // Row 1 still holds "kept" and rows 2 and 3 survive, so the failed savepoint undid nothing
  // outside itself.
  tx.commit();
  const auto rows = m_db.select(QStringLiteral("SELECT id FROM t ORDER BY id"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].value(QStringLiteral("id")).toInt(), 3);
  EXPECT_EQ(m_db.select(QStringLiteral("SELECT v FROM t WHERE id = 1")).front().at(0).toString(),
            QStringLiteral("kept"));
}

TEST(DatabaseFileTest, OpensFileInWalModeAndRefusesAForeignFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    Database db(dir.filePath(QStringLiteral("corvia.db")));
    // Opening a file puts it in write-ahead log mode and sets the busy timeout from
    // Database::kBusyTimeoutMs.
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA journal_mode")).front().at(0).toString(), QStringLiteral("wal"));
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA busy_timeout")).front().at(0).toInt(), Database::kBusyTimeoutMs);
  }
  const QString junk = dir.filePath(QStringLiteral("junk.db"));
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 4096 bytes of text with no database header.
  file.write(QByteArray(4096, 'x'));
  file.close();
  try {
    Database db(junk);
    ADD_FAILURE() << "a file that is not a database was opened";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.message().contains(QStringLiteral("not a database"))) << error.message().toStdString();
  }
  // A refused open must neither truncate nor rewrite the file.
  EXPECT_EQ(QFile(junk).size(), 4096) << "the foreign file must be left as it was";
}

// New files get the larger page; a file made earlier with SQLite's default keeps its own and
// opens, reads and writes as before (a page size cannot change under a write-ahead log).
TEST(DatabaseFileTest, NewFilesGetTheLargerPageAndOlderFilesKeepTheirs) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto pageSize = [](Database& db) { return db.select(QStringLiteral("PRAGMA page_size")).front().at(0).toInt(); };
  {
    Database db(dir.filePath(QStringLiteral("new.db")));
    db.execute(QStringLiteral("CREATE TABLE t (v)"));
    EXPECT_EQ(pageSize(db), Database::kPageSizeBytes);
  }
  const QString older = dir.filePath(QStringLiteral("older.db"));
  {
    // The raw SQLite API builds a file the way an earlier build would have: 4096-byte pages,
    // already in WAL mode.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(older.toUtf8().constData(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA page_size = 4096; PRAGMA journal_mode = WAL; CREATE TABLE t (v); INSERT INTO t VALUES (1)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  Database db(older);
  EXPECT_EQ(pageSize(db), 4096);
  // A write to the older file still succeeds, and the count of 2 shows both rows are there.
  db.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
  EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) FROM t")).front().at(0).toInt(), 2);
}

// Journals that outgrow memory move to a temporary file; the move must work however large
// they got first (a sweep of a large account's set-log ids deletes a few hundred thousand rows
// of a temporary table inside the pull's transaction).
TEST(DatabaseFileTest, JournalsLargerThanTheirMemoryMoveToAFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Database db(dir.filePath(QStringLiteral("corvia.db")));
  db.execute(QStringLiteral("CREATE TABLE logs (id TEXT PRIMARY KEY, v TEXT)"));
  db.execute(QStringLiteral("CREATE TEMP TABLE sweep (id TEXT PRIMARY KEY)"));
  {
    novaro::db::Transaction fill(db);
    // 150 000 rows with 36-character zero-padded ids and 60 hex characters of random data, enough
    // to push both journals past their memory.
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
                              "INSERT INTO logs SELECT printf('%036d', i), hex(randomblob(30)) FROM n"));
    db.execute(QStringLiteral("INSERT INTO temp.sweep SELECT id FROM logs"));
    fill.commit();
  }
  // Both journals pass several MiB: the temporary table's own and a statement's.
  novaro::db::Transaction transaction(db);
  // This update opens the write transaction, so the delete and the full rewrite that follow
  // journal inside it.
  db.execute(QStringLiteral("UPDATE logs SET v = 'first' WHERE id = printf('%036d', 1)"));
  EXPECT_NO_THROW(db.execute(QStringLiteral("DELETE FROM temp.sweep")));
  // INSERT OR REPLACE over every row rewrites all 150 000, which builds a large statement journal
  // on top of the temporary table's.
  EXPECT_NO_THROW(db.execute(QStringLiteral("INSERT OR REPLACE INTO logs SELECT id, v || 'x' FROM logs")));
  transaction.commit();
  EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) FROM logs WHERE v LIKE '%x'")).front().at(0).toLongLong(),
            150000);
  EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) FROM temp.sweep")).front().at(0).toLongLong(), 0);
}

// Pulled rows commit without a sync to disk, but only they: every other write, before,
// after or instead of them, stays fully durable, whichever way the pulled write ends.
TEST(DatabaseFileTest, OnlyPulledTransactionsRelaxDurabilityAndOnlyWhileTheyLast) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Database db(dir.filePath(QStringLiteral("corvia.db")));
  db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
  auto level = [&db] { return db.select(QStringLiteral("PRAGMA synchronous")).front().at(0).toInt(); };
  constexpr int kNormal = 1, kFull = 2;
  {
    // The relaxed level holds only while the pulled transaction is open.
    auto tx = db.pulledTransaction();
    EXPECT_EQ(level(), kNormal);
    db.execute(QStringLiteral("INSERT INTO t (v) VALUES ('pulled')"));
    tx.commit();
  }
  EXPECT_EQ(level(), kFull) << "after commit";
  { auto tx = db.pulledTransaction(); }
  EXPECT_EQ(level(), kFull) << "after rollback";
  {
    auto tx = db.pulledTransaction();
    db.execute(QStringLiteral("INSERT INTO t (v) VALUES ('deferred')"));
    tx.rollback();
  }
  EXPECT_EQ(level(), kFull) << "after an explicit rollback";
  {
    auto tx = db.transaction();
    EXPECT_EQ(level(), kFull) << "a local write";
    tx.commit();
  }
  // Refused inside another transaction: the level cannot change there and stays full.
  {
    auto outer = db.transaction();
    // The refusal throws without touching the level, so the outer transaction stays at FULL.
    EXPECT_THROW(db.pulledTransaction(), DatabaseError);
    EXPECT_EQ(level(), kFull);
  }
  EXPECT_EQ(level(), kFull);
  // Only the committed "pulled" row remains; the rolled-back "deferred" insert left nothing.
  EXPECT_EQ(db.select(QStringLiteral("SELECT count(*) FROM t")).front().at(0).toInt(), 1);
}

// The bulk-write settings last as long as their scope and then give back their memory.
TEST(DatabaseFileTest, BulkWritesSettingsEndWithTheirScope) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Database db(dir.filePath(QStringLiteral("corvia.db")));
  auto pragma = [&db](const char* name) {
    return db.select(QStringLiteral("PRAGMA %1").arg(QLatin1StringView(name))).front().at(0).toInt();
  };
  const int cache = pragma("cache_size");
  const int checkpoint = pragma("wal_autocheckpoint");
  {
    const novaro::db::BulkWrites bulk(db);
    // A negative cache_size is SQLite's way of giving the cache in KiB rather than pages.
    EXPECT_EQ(pragma("cache_size"), -novaro::db::BulkWrites::kCacheKib);
    // wal_autocheckpoint counts pages, so pages times page size gives the byte figure the constant
    // fixes.
    EXPECT_EQ(pragma("wal_autocheckpoint") * pragma("page_size"), novaro::db::BulkWrites::kCheckpointBytes)
        << "a log of the same size whatever the file's page";
  }
  // Both settings return to what they were before the scope, which gives the larger cache back.
  EXPECT_EQ(pragma("cache_size"), cache);
  EXPECT_EQ(pragma("wal_autocheckpoint"), checkpoint);
}

// The full check reads every page, so it runs only when the file may not be whole: never
// closed cleanly (a crash, a kill, still open elsewhere) or touched since its clean close.
TEST(DatabaseFileTest, OnlyAFileNotClosedCleanlyOrTouchedSinceIsCheckedInFull) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  {
    Database db(path);
    // A new file has no seal yet, so it is checked in full.
    EXPECT_TRUE(db.checkedAtOpen()) << "a new file";
    db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    db.execute(QStringLiteral("INSERT INTO t (v) VALUES ('kept')"));
  }
  {
    Database db(path);
    // After a clean close, with nothing touched, the full check is skipped.
    EXPECT_FALSE(db.checkedAtOpen()) << "closed cleanly and untouched";
    EXPECT_EQ(db.select(QStringLiteral("SELECT v FROM t")).front().at(0).toString(), QStringLiteral("kept"));
    // Not closed yet, as after a crash: a second open cannot rely on the seal.
    Database second(path);
    // The sealing file lives at the database path plus "-closed"; the first open used it up, so
    // this concurrent open finds none.
    EXPECT_TRUE(second.checkedAtOpen()) << "the first open used the seal up";
  }
  {
    // This open also finds no seal, since the previous pair consumed it. Its clean close writes a
    // new one, which the next steps use.
    Database db(path);  // the seal the last of the two left
    db.execute(QStringLiteral("INSERT INTO t (v) VALUES ('more')"));
  }
  // Touched after the close without changing its size: written back byte for byte.
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray first = file.read(100);
    file.seek(0);
    // The first 100 bytes are written back unchanged, so only the act of writing sets the file
    // apart from its clean close.
    file.write(first);
  }
  {
    Database db(path);
    EXPECT_TRUE(db.checkedAtOpen()) << "changed since the clean close";
  }
  // Removing the seal file alone is enough to force the full check.
  ASSERT_TRUE(QFile::remove(path + QStringLiteral("-closed")));
  Database db(path);
  EXPECT_TRUE(db.checkedAtOpen()) << "no seal";
}

// A file whose pages were damaged is refused when it is opened, not at some later write.
TEST(DatabaseFileTest, ADamagedFileIsRefusedAtOpen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  {
    Database db(path);
    EXPECT_EQ(db.select(QStringLiteral("PRAGMA synchronous")).front().at(0).toInt(), 2) << "FULL";
    // DELETE journal mode keeps every committed page in the main file, so the scribbling below
    // reaches real data rather than a separate log.
    db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
    db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    // An index and 2000 rows spread the data over many pages, so the middle of the file is data
    // and not the header.
    db.execute(QStringLiteral("CREATE INDEX t_v ON t (v)"));
    auto tx = db.transaction();
    for (int i = 0; i < 2000; ++i)
      db.execute(QStringLiteral("INSERT INTO t (v) VALUES (?)"), {QStringLiteral("value %1").arg(i)});
    tx.commit();
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 size = file.size();
  ASSERT_GT(size, 4 * 4096);
  // Scribble over the middle pages, leaving the header intact.
  file.seek(size / 2);
  // 8192 bytes of filler over the middle of the file.
  file.write(QByteArray(8192, '\x5a'));
  file.close();
  try {
    Database db(path);
    ADD_FAILURE() << "a damaged database was opened";
  } catch (const DatabaseError& error) {
    // The open itself throws, with "damaged" in the message, before any read or write is
    // attempted.
    EXPECT_TRUE(error.message().contains(QStringLiteral("damaged"))) << error.message().toStdString();
  }
}

// A damaged mirror does not keep the program from working: it is moved aside, its pending
// rows that can still be read go to an export file, and a fresh mirror takes its place.
TEST(DatabaseFileTest, ADamagedMirrorIsSetAsideWithItsPendingRowsExported) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  novaro::ManualClock clock(1'700'000'000'000);
  novaro::test::writeDamagedMirror(path);
  // writeDamagedMirror reports its own problems through fatal assertions, so the test stops here
  // if it could not build the file.
  if (HasFatalFailure()) return;

  novaro::db::LocalDatabase reopened(path, clock);
  ASSERT_TRUE(reopened.initializeDatabase());
  ASSERT_TRUE(reopened.damagedMirror().has_value());
  // The fresh mirror that takes the damaged one's place starts with no routines.
  EXPECT_EQ(reopened.getDb().select(QStringLiteral("SELECT COUNT(*) FROM routines")).front().at(0).toInt(), 0);
  EXPECT_TRUE(QFile::exists(reopened.damagedMirror()->movedTo));
  QFile exported(reopened.damagedMirror()->exportFile);
  ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
  // The export is a JSON object keyed by table name; its "routines" array holds the one pending
  // row that could still be read, named "Unpushed".
  const QJsonObject tables = QJsonDocument::fromJson(exported.readAll()).object();
  ASSERT_EQ(tables.value(QStringLiteral("routines")).toArray().size(), 1);
  EXPECT_EQ(tables.value(QStringLiteral("routines")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
            QStringLiteral("Unpushed"));
}

TEST(DatabaseFileTest, DefaultPathIsCorviaDbInTheDataFolder) {
  // Test mode points QStandardPaths at test folders, so the check never touches the user's real
  // data folder.
  QStandardPaths::setTestModeEnabled(true);
  EXPECT_TRUE(Database::defaultPath().endsWith(QStringLiteral("/corvia.db")));
}

}  // namespace

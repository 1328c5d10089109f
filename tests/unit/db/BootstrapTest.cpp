/*
 * Checks how the local SQLite file gets its schema. The bootstrap text is split into statements,
 * and a fresh install is compared column by column and index by index with the table model. The
 * tests also exercise the additive column statements and the one-time routine_days weekday
 * backfill, and show that schema drift is reported while the program goes on. LocalDatabase::getDb
 * opens the file and runs the numbered migrations; initializeDatabase then builds the rest,
 * records the backfill and checks for drift, so tests call getDb alone when they need a schema
 * from migrations only. LogCapture and the two query helpers read back what was logged and what
 * the file really holds.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "lib/db/Database.h"
#include "lib/db/DatabaseError.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/bootstrap.h"
#include "lib/db/table_model.h"
#include "lib/util/Clock.h"
#include "lib/util/Logging.h"

using novaro::ManualClock;
using novaro::SchemaDriftError;
using novaro::SchemaDriftReport;
using novaro::db::Database;
using novaro::db::LocalDatabase;

namespace {

// Each LocalDatabase or Database given this path starts empty, which the fixtures below rely on
// for a fresh schema per test.
const QString kMemory = QString::fromLatin1(Database::kInMemory);

// Collects what the program logs while alive, as the console would print it.
class LogCapture {
 public:
  // Clears lines left by an earlier capture before installing its own handler. The lines sit in a
  // static list because a Qt message handler is a plain function with no object to reach.
  LogCapture() {
    s_lines.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handle);
  }
  // Restores whatever handler was installed before, so later tests log normally again.
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  const QStringList& lines() const { return s_lines; }

 private:
  // Formats each message with the same formatLogLine the console uses, so tests compare against
  // exactly what a user would see, category prefix such as "[db]" included.
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    s_lines.append(novaro::log::formatLogLine(context.category, message));
  }
  static inline QStringList s_lines;
  QtMessageHandler m_previous;
};

QStringList liveColumns(Database& db, const QString& table) {
  QStringList names;
  for (const auto& row : db.select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
    names.append(row.at(0).toString());
  return names;
}

// "table(col, col)" for every index of the file, unique ones marked.
QStringList indexShapes(Database& db) {
  QStringList shapes;
  const auto indexes = db.select(QStringLiteral(
      "SELECT m.tbl_name AS tbl, l.name AS name, l.\"unique\" AS uniq, l.origin AS origin"
      " FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) l"
      " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY l.name"));
  for (const auto& index : indexes) {
    QStringList columns;
    for (const auto& c : db.select(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"),
                                   {index.value(QStringLiteral("name"))}))
      columns.append(c.at(0).toString());
    // Origin "c" marks an index made by CREATE INDEX. "pk" and "u" come from a primary key or a
    // UNIQUE constraint and stand in for the name, so the expected list doesn't depend on
    // generated names.
    const QString origin = index.value(QStringLiteral("origin")).toString();
    const QString name = origin == QStringLiteral("c") ? index.value(QStringLiteral("name")).toString()
                                                        : origin;  // automatic ones are named by SQLite
    shapes.append(name + QLatin1Char(' ') + index.value(QStringLiteral("tbl")).toString() + QLatin1Char('(') +
                  columns.join(QStringLiteral(", ")) + QLatin1Char(')') +
                  (index.value(QStringLiteral("uniq")).toInt() == 1 ? QStringLiteral(" unique") : QString()));
  }
  // Sorting makes the comparison ignore the order in which tables and indexes were created.
  shapes.sort();
  return shapes;
}

TEST(BootstrapTextTest, CutsAtSemicolonsAndSkipsBlankPieces) {
  // Pieces are trimmed and empty ones dropped: "  a ;\n;  ; b;\n  \n" gives just "a" and "b".
  EXPECT_EQ(novaro::db::splitBootstrapText(QStringLiteral("  a ;\n;  ; b;\n  \n")),
            (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  const QString text = novaro::db::bootstrapText();
  EXPECT_FALSE(text.contains(QLatin1Char('`')));
  // The statement count of the shipped text is pinned, so adding a table, an index or a drop to it
  // means changing this number too.
  EXPECT_EQ(novaro::db::splitBootstrapText(text).size(), 28) << "11 tables, 16 indexes and the drop of an old one";
}

TEST(FreshInstallTest, HasEveryTableColumnUniqueAndIndex) {
  ManualClock clock;
  LocalDatabase local(kMemory, clock);
  ASSERT_TRUE(local.initializeDatabase());
  EXPECT_FALSE(local.getSchemaDriftError().has_value());
  Database& db = local.getDb();

  // Each model table's live columns must match the model's as a set; both lists are sorted because
  // the model's order and the file's may differ.
  for (const auto& table : novaro::db::tableModel()) {
    const QString name = QString::fromLatin1(table.name.data(), static_cast<qsizetype>(table.name.size()));
    QStringList expected;
    for (const auto& column : table.columns)
      expected.append(QString::fromLatin1(column.column.data(), static_cast<qsizetype>(column.column.size())));
    QStringList live = liveColumns(db, name);
    live.sort();
    expected.sort();
    EXPECT_EQ(live, expected) << name.toStdString();
  }
  // Tables kept only on this device are absent from the table model, so their columns are listed
  // here, sorted and joined with commas.
  const QStringList localTables[][2] = {
      {{QStringLiteral("notification_inbox")}, {QStringLiteral("data,id,read_at,received_at,type,user_id")}},
      {{QStringLiteral("notification_backfill_cursor")}, {QStringLiteral("cursor_at,user_id")}},
      {{QStringLiteral("sync_dead_letters")}, {QStringLiteral("attempts,dead_at,last_error,row_id,table_name")}},
      {{QStringLiteral("local_backfills")}, {QStringLiteral("done_at,name")}},
  };
  for (const auto& [table, columns] : localTables) {
    QStringList live = liveColumns(db, table.front());
    live.sort();
    EXPECT_EQ(live.join(QLatin1Char(',')), columns.front()) << table.front().toStdString();
  }

  const QStringList expectedIndexes = {
      QStringLiteral("idx_exercise_logs_client_completed exercise_logs(client_id, completed_at, difficulty_level, id)"),
      QStringLiteral("idx_exercise_logs_exercise_id exercise_logs(exercise_id)"),
      QStringLiteral("idx_exercise_set_logs_session exercise_set_logs(exercise_log_id)"),
      QStringLiteral("idx_exercise_sets_exercise_id exercise_sets(exercise_id)"),
      QStringLiteral("idx_exercise_sets_pending exercise_sets(id)"),
      QStringLiteral("idx_exercises_pending exercises(id)"),
      QStringLiteral("idx_exercises_routine_day_id exercises(routine_day_id)"),
      QStringLiteral("idx_notification_inbox_user_received notification_inbox(user_id, received_at)"),
      QStringLiteral("idx_pending_sync_profiles profiles(pending_sync)"),
      QStringLiteral("idx_professional_clients_client_id professional_clients(client_id)"),
      QStringLiteral("idx_professional_clients_pending professional_clients(id)"),
      QStringLiteral("idx_professional_clients_professional_id professional_clients(professional_id)"),
      QStringLiteral("idx_routine_days_pending routine_days(id)"),
      QStringLiteral("idx_routine_days_routine_id routine_days(routine_id)"),
      QStringLiteral("idx_routines_client_id routines(client_id)"),
      QStringLiteral("idx_routines_is_active routines(is_active)"),
      QStringLiteral("idx_routines_pending routines(id)"),
      QStringLiteral("idx_routines_trainer_id routines(trainer_id)"),
      QStringLiteral("idx_sync_dead_letters_dead sync_dead_letters(table_name, dead_at)"),
      QStringLiteral("pk exercise_logs(id) unique"),
      QStringLiteral("pk exercise_set_logs(id) unique"),
      QStringLiteral("pk exercise_sets(id) unique"),
      QStringLiteral("pk exercises(id) unique"),
      QStringLiteral("pk local_backfills(name) unique"),
      QStringLiteral("pk notification_backfill_cursor(user_id) unique"),
      QStringLiteral("pk notification_inbox(id) unique"),
      QStringLiteral("pk professional_clients(id) unique"),
      QStringLiteral("pk profiles(id) unique"),
      QStringLiteral("pk routine_days(id) unique"),
      QStringLiteral("pk routines(id) unique"),
      QStringLiteral("pk sync_dead_letters(table_name, row_id) unique"),
      QStringLiteral("u professional_clients(professional_id, client_id, service_type) unique"),
  };
  QStringList shapes = indexShapes(db);
  // Indexes of the migrations bookkeeping table are left out, so only the program's own tables are
  // compared.
  shapes.removeIf([](const QString& s) { return s.contains(QStringLiteral("_novaro_migrations")); });
  EXPECT_EQ(shapes, expectedIndexes);

  // A fresh install records exactly one backfill, the weekday upgrade, which keeps it from running
  // again on the next start.
  const auto recorded = db.select(QStringLiteral("SELECT name FROM local_backfills"));
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].at(0).toString(), QStringLiteral("routine_days.weekday"));
}

TEST(FreshInstallTest, BootstrapAloneBuildsTheSameColumnsWithTheNewOnesInPlace) {
  ManualClock clock;
  LocalDatabase local(kMemory, clock, {});  // no numbered migrations at all
  ASSERT_TRUE(local.initializeDatabase());
  EXPECT_FALSE(local.getSchemaDriftError().has_value());
  Database& db = local.getDb();
  // ALTER TABLE ADD COLUMN always appends at the end. So weekday at position 3 and
  // exercise_name_snapshot at 2 show that the bootstrap creates these tables with the newer
  // columns already in place rather than adding them afterwards.
  EXPECT_EQ(liveColumns(db, QStringLiteral("routine_days")).indexOf(QStringLiteral("weekday")), 3);
  EXPECT_EQ(liveColumns(db, QStringLiteral("exercise_logs")).indexOf(QStringLiteral("exercise_name_snapshot")), 2);
  EXPECT_EQ(liveColumns(db, QStringLiteral("exercise_set_logs")).last(), QStringLiteral("server_created_at"));
}

TEST(FreshInstallTest, AdditiveColumnsSucceedOnceThenFailAsDuplicatesAtEveryLaterStart) {
  // A file on disk is needed so a second LocalDatabase can reopen the same schema after the first
  // one is destroyed.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  ManualClock clock;
  {
    LocalDatabase local(path, clock);
    Database& db = local.getDb();  // migrations only, before any bootstrap
    // Against the migrated schema, each additive statement adds its column exactly once.
    for (const QString& statement : novaro::db::additiveColumnStatements()) EXPECT_NO_THROW(db.execute(statement));
  }
  LocalDatabase later(path, clock);
  Database& db = later.getDb();
  // Reopened, the same statements must all fail with SQLite's duplicate column error, the error
  // the bootstrap has to expect on every start after the first.
  for (const QString& statement : novaro::db::additiveColumnStatements()) {
    try {
      db.execute(statement);
      ADD_FAILURE() << "added twice: " << statement.toStdString();
    } catch (const novaro::db::DatabaseError& error) {
      EXPECT_TRUE(error.message().contains(QStringLiteral("duplicate column"))) << error.message().toStdString();
    }
  }
  // Capturing starts only now, so the duplicates provoked above don't count. initializeDatabase
  // must then absorb the same duplicates without logging anything and without reporting drift.
  LogCapture log;
  EXPECT_TRUE(later.initializeDatabase());
  EXPECT_FALSE(later.getSchemaDriftError().has_value());
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

class WeekdayUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // getDb alone runs the migrations and initializeDatabase is never called, so each test decides
    // when the upgrade runs.
    m_db = &m_local.getDb();  // migrations only: routine_days has no weekday yet
  }
  // addDay writes the weekday column, so it works only once that column exists, added either by
  // hand or by a first run of the upgrade.
  void addDay(const QString& id, const QString& name, const QVariant& weekday = {}) {
    m_db->execute(QStringLiteral("INSERT INTO routine_days (id, routine_id, day_name, weekday, \"order\")"
                                 " VALUES (?, 'r', ?, ?, 0)"),
                  {id, name, weekday});
  }
  QVariant weekdayOf(const QString& id) {
    return m_db->select(QStringLiteral("SELECT weekday FROM routine_days WHERE id = ?"), {id}).front().at(0);
  }
  ManualClock m_clock;
  LocalDatabase m_local{kMemory, m_clock};
  Database* m_db = nullptr;
};

TEST_F(WeekdayUpgradeTest, FillsNullWeekdaysFromCodesAndNamesAsSqliteFoldsThem) {
  m_db->execute(QStringLiteral("ALTER TABLE routine_days ADD COLUMN weekday INTEGER"));  // the upgrade tolerates it
  struct Case {
    QString name;
    QVariant preset;
    QVariant expected;
  };
  const QVariant none;
  // Codes "day-N" map to (N + 1) mod 7: day-6 gives 7 mod 7 = 0 and day-0 gives 1, while day-7,
  // "Day-3" and " day-3" stay NULL. Names are trimmed and folded with lower() before being matched
  // against English, Spanish and Italian weekday names, with Sunday as 0 and "friday" as 5.
  const std::vector<Case> cases = {
      {QStringLiteral("day-3"), none, 4},
      {QStringLiteral("day-0"), none, 1},
      {QStringLiteral("day-6"), none, 0},
      {QStringLiteral("day-7"), none, none},
      {QStringLiteral("Day-3"), none, none},
      {QStringLiteral(" day-3"), none, none},
      {QStringLiteral("  martes "), none, 2},
      {QStringLiteral("MIÉRCOLES"), none, none},  // lower() leaves É as it is
      {QStringLiteral("MIERCOLES"), none, 3},
      {QStringLiteral("miércoles"), none, 3},
      {QStringLiteral("Sunday"), none, 0},
      {QStringLiteral("lunedì"), none, 1},
      {QStringLiteral("sábado"), none, 6},
      {QStringLiteral("Leg day"), none, none},
      {QStringLiteral("monday"), 5, 5},  // an explicit weekday is never overwritten
  };
  // Each day's id is its index in cases, so the read-back loop finds the same row.
  for (std::size_t i = 0; i < cases.size(); ++i) addDay(QString::number(i), cases[i].name, cases[i].preset);

  ASSERT_TRUE(novaro::db::runRoutineDaysWeekdayUpgrade(*m_db));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name.toStdString());
    const QVariant weekday = weekdayOf(QString::number(i));
    // Validity is compared first, because a NULL weekday reads back as an invalid QVariant and
    // toInt would turn it into 0, the Sunday value.
    EXPECT_EQ(weekday.isValid(), cases[i].expected.isValid());
    if (cases[i].expected.isValid()) {
      EXPECT_EQ(weekday.toInt(), cases[i].expected.toInt());
    }
  }
}

TEST_F(WeekdayUpgradeTest, RunsOnlyOnceThenLeavesLaterDaysAlone) {
  // The first run marks the backfill done in local_backfills. The second run sees the mark and
  // leaves the later "monday" row NULL, and no second mark is written.
  ASSERT_TRUE(novaro::db::runRoutineDaysWeekdayUpgrade(*m_db));
  addDay(QStringLiteral("later"), QStringLiteral("monday"));
  ASSERT_TRUE(novaro::db::runRoutineDaysWeekdayUpgrade(*m_db));
  EXPECT_FALSE(weekdayOf(QStringLiteral("later")).isValid());
  EXPECT_EQ(m_db->select(QStringLiteral("SELECT count(*) FROM local_backfills")).front().at(0).toInt(), 1);
}

TEST_F(WeekdayUpgradeTest, FailureIsLoggedRecordsNothingAndIsRetriedNextTime) {
  // With the table renamed away, the upgrade's statements fail with SQLite's "no such table".
  m_db->execute(QStringLiteral("ALTER TABLE routine_days RENAME TO routine_days_elsewhere"));
  QStringList logged;
  // The callback collects what the upgrade logs: a single line naming the backfill, saying it will
  // retry, and ending with SQLite's message.
  EXPECT_FALSE(novaro::db::runRoutineDaysWeekdayUpgrade(*m_db, [&](const QString& line) { logged.append(line); }));
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].startsWith(
      QStringLiteral("[routine_days.weekday] local upgrade failed; retrying on next start no such table")))
      << logged[0].toStdString();
  // A failed run writes no mark, which is what lets the next start try again.
  EXPECT_TRUE(m_db->select(QStringLiteral("SELECT 1 FROM local_backfills")).empty());

  m_db->execute(QStringLiteral("ALTER TABLE routine_days_elsewhere RENAME TO routine_days"));
  m_db->execute(QStringLiteral("INSERT INTO routine_days (id, routine_id, day_name, \"order\") VALUES ('d', 'r', 'friday', 0)"));
  // Once the table is back, the retried run adds the weekday column, fills "friday" as 5 and
  // reports success.
  EXPECT_TRUE(novaro::db::runRoutineDaysWeekdayUpgrade(*m_db));
  EXPECT_EQ(weekdayOf(QStringLiteral("d")).toInt(), 5);
}

TEST(SchemaDriftTest, MessageHasOneLinePerTable) {
  SchemaDriftReport report;
  report.missingTables = {QStringLiteral("exercise_sets")};
  report.drifted = {{QStringLiteral("exercises"), {QStringLiteral("notes"), QStringLiteral("target_rpe")}},
                    {QStringLiteral("routines"), {QStringLiteral("deleted_at")}}};
  // One header line, one line per missing table, one line per drifted table listing its missing
  // columns joined by ", ", and a closing hint line: here 1 + 1 + 2 + 1 = 5.
  const QStringList lines = novaro::db::schemaDriftMessage(report).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], QStringLiteral("The local database does not match the table model:"));
  EXPECT_EQ(lines[1], QStringLiteral("  exercise_sets: table missing entirely"));
  EXPECT_EQ(lines[2], QStringLiteral("  exercises: missing notes, target_rpe"));
  EXPECT_EQ(lines[3], QStringLiteral("  routines: missing deleted_at"));
  EXPECT_TRUE(lines[4].contains(QStringLiteral("additive column list")));
  EXPECT_TRUE(lines[4].contains(QStringLiteral("applied migrations are checksummed")));
}

TEST(SchemaDriftTest, DriftIsReportedKeptAndTheProgramGoesOnDegraded) {
  ManualClock clock;
  LocalDatabase local(kMemory, clock);
  Database& db = local.getDb();
  // Two model columns are dropped after the migrations. The extra table and extra column added
  // next show that only what the model has and the file lacks counts as drift.
  db.execute(QStringLiteral("ALTER TABLE exercises DROP COLUMN notes"));
  db.execute(QStringLiteral("ALTER TABLE exercises DROP COLUMN target_rpe"));
  db.execute(QStringLiteral("CREATE TABLE extra (x)"));  // tables only the file has are not reported
  db.execute(QStringLiteral("ALTER TABLE routines ADD COLUMN local_only INTEGER"));

  LogCapture log;
  // Drift doesn't fail initialisation: initializeDatabase returns true, keeps the report for
  // getSchemaDriftError and logs the full message once under "[db]".
  EXPECT_TRUE(local.initializeDatabase());
  ASSERT_TRUE(local.getSchemaDriftError().has_value());
  const SchemaDriftError& drift = *local.getSchemaDriftError();
  EXPECT_EQ(SchemaDriftError::name(), QStringLiteral("SchemaDriftError"));
  EXPECT_TRUE(drift.report().missingTables.isEmpty());
  ASSERT_EQ(drift.report().drifted.size(), 1);
  EXPECT_EQ(drift.report().drifted[0].table, QStringLiteral("exercises"));
  EXPECT_EQ(drift.report().drifted[0].missing, (QStringList{QStringLiteral("notes"), QStringLiteral("target_rpe")}));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[db] schema drift — continuing degraded: The local database")));
  EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("  exercises: missing notes, target_rpe\n")));
  EXPECT_TRUE(local.isInitialized());
  EXPECT_TRUE(local.initializeDatabase());  // once initialised, nothing runs again
  EXPECT_EQ(log.lines().size(), 1);
}

TEST(SchemaDriftTest, MissingTablesAreNamed) {
  Database db(kMemory);
  // A bare database holding only profiles: the other seven model tables are reported missing and
  // profiles itself drifts, but its EMAIL column still counts as email.
  db.execute(QStringLiteral("CREATE TABLE profiles (id TEXT PRIMARY KEY, EMAIL TEXT)"));
  const SchemaDriftReport report = novaro::db::findSchemaDrift(db);
  EXPECT_EQ(report.missingTables.size(), 7);
  EXPECT_FALSE(report.missingTables.contains(QStringLiteral("profiles")));
  ASSERT_EQ(report.drifted.size(), 1);
  EXPECT_FALSE(report.drifted[0].missing.contains(QStringLiteral("email"))) << "names compare without case";
  // checkSchemaDrift turns the same findings into a thrown SchemaDriftError instead of a returned
  // report.
  EXPECT_THROW(novaro::db::checkSchemaDrift(db), SchemaDriftError);
}

TEST(OpenFailureTest, AFailedOpenStaysFailedAndTheBootstrapReportsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  ManualClock clock;
  {
    LocalDatabase first(path, clock);
    // The first LocalDatabase only opens the file, which applies and records the registered
    // migrations.
    first.getDb();
  }
  auto edited = novaro::db::registeredMigrations();
  // Changing migration 1's SQL after it was applied makes it disagree with what was recorded for
  // it, so the next open fails.
  edited[0].sql.replace("UNIQUE (professional_id, client_id)", "UNIQUE (professional_id, client_id, service_type)");
  LocalDatabase local(path, clock, edited);

  LogCapture log;
  // The open failure comes out of initializeDatabase as false plus one log line. Afterwards getDb
  // throws and a second initializeDatabase stays false, so the failure is kept rather than
  // retried.
  EXPECT_FALSE(local.initializeDatabase());
  EXPECT_FALSE(local.isInitialized());
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0],
            QStringLiteral("[db] initializeDatabase failed: migration 1 was previously applied but has been modified"));
  EXPECT_THROW(local.getDb(), novaro::db::DatabaseError);
  EXPECT_FALSE(local.initializeDatabase());
}

TEST(OpenFailureTest, ADamagedFileIsNotRetried) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("corvia.db"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A file of filler bytes that SQLite cannot open as a database.
  file.write(QByteArray(8192, '\x7f'));
  file.close();
  ManualClock clock;
  LocalDatabase local(path, clock);
  EXPECT_THROW(local.getDb(), novaro::db::DatabaseError);
  ASSERT_TRUE(QFile::remove(path));  // even a now-healthy path is not tried again
  EXPECT_THROW(local.getDb(), novaro::db::DatabaseError);
  // The second getDb created no new file at the freed path, so it did not attempt another open.
  EXPECT_FALSE(QFile::exists(path));
}

}  // namespace

namespace {

TEST(BootstrapFailureTest, AFailedStatementReportsFalseAndTheNextCallStartsOver) {
  ManualClock clock;
  LocalDatabase local(kMemory, clock, {});  // bootstrap only
  Database& db = local.getDb();
  db.execute(QStringLiteral("CREATE TABLE idx_exercise_sets_exercise_id (x)"));  // takes the index's name

  LogCapture log;
  // The bootstrap's CREATE INDEX for that name fails. initializeDatabase returns false, logs
  // SQLite's message, and the database is not marked initialised.
  EXPECT_FALSE(local.initializeDatabase());
  EXPECT_FALSE(local.isInitialized());
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0], QStringLiteral("[db] initializeDatabase failed: there is already a table named "
                                           "idx_exercise_sets_exercise_id"));

  // Unlike an open failure, a failed bootstrap is not kept: once the clash is gone, the next call
  // runs everything again and succeeds without drift.
  db.execute(QStringLiteral("DROP TABLE idx_exercise_sets_exercise_id"));
  EXPECT_TRUE(local.initializeDatabase());
  EXPECT_FALSE(local.getSchemaDriftError().has_value());
}

}  // namespace

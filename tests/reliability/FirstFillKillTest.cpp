// The program killed while a first sync fills a log table (its indexes waiting for the end
// of the fill): the file is whole, the next open has every index again, and the next sync
// brings every row.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "LocalBackendProcess.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SupabaseSyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/ManualConnectivity.h"
#include "support/RunTask.h"

namespace reliability {
namespace {

using namespace novaro;

// Passed both to the seed command and to every sign-in as kEmail, so seeding must create that
// account with this password.
const QString kPassword = QStringLiteral("fill-kill-password-1");
const QString kEmail = QStringLiteral("scale-2@bench.novaro.test");

// Lists the index names of both log tables in name order, so two lists compare equal only when
// they hold the same indexes; SQLite's automatic indexes are included too.
QStringList indexNames(db::Database& database) {
  QStringList names;
  for (const auto& row : database.select(QStringLiteral(
           "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('exercise_logs', "
           "'exercise_set_logs') ORDER BY name")))
    names << row.at(0).toString();
  return names;
}

// Reads the first column of the first row, which the COUNT(*) queries given to it always return.
qint64 count(db::Database& database, const QString& sql) { return database.select(sql).front().at(0).toLongLong(); }

class FirstFillKillTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Starts one backend and seeds it for both parameter runs. If the start fails, the method
  // returns early and s_seeded stays false, so SetUp then skips or fails each test. Seeding may
  // take up to two minutes.
  static void SetUpTestSuite() {
    s_backend = new test::LocalBackendProcess();
    if (!s_backend->start()) return;
    QProcess seed;
    seed.start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE),
               {QStringLiteral("seed"), QStringLiteral("--data"), s_backend->dataDir(), QStringLiteral("--scale"),
                QStringLiteral("2"), QStringLiteral("--password"), kPassword});
    // Seeding counts as done only if the process finished in time, exited normally and returned
    // zero.
    s_seeded = seed.waitForFinished(120'000) && seed.exitStatus() == QProcess::NormalExit && seed.exitCode() == 0;
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }
  void SetUp() override {
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_backend->error().isEmpty()) << s_backend->error().toStdString();
    ASSERT_TRUE(s_seeded) << "seeding the scale account failed";
  }

  // One full sync of the scale account into `folder`, in this process.
  void syncInto(const QString& folder, db::LocalDatabase& local) {
    const SystemClock& clock = m_clock;
    ManualConnectivity connectivity(true);
    backend::MemoryCredentialStore credentials;
    backend::SupabaseClient client(backend::BackendConfig{QUrl(s_backend->url()), QString::fromLatin1(s_backend->anonKey())},
                                   clock, &credentials);
    test::runTask(client.auth().signInWithPassword(kEmail, kPassword));
    // A fatal assertion inside this void helper returns only from the helper, and the caller
    // carries on after it.
    ASSERT_TRUE(local.initializeDatabase()) << folder.toStdString();
    sync::SupabaseSyncBackend remote(client);
    sync::SyncService service(remote, [&local]() -> db::Database& { return local.getDb(); }, connectivity, clock);
    test::runTask(service.sync());
    // A sync that ended with a recorded error fails the test and shows the error's message.
    ASSERT_FALSE(service.engine().getState().lastError.has_value())
        << service.engine().getState().lastError->toStdString();
  }

  SystemClock m_clock;
  static test::LocalBackendProcess* s_backend;
  static bool s_seeded;
};

test::LocalBackendProcess* FirstFillKillTest::s_backend = nullptr;
bool FirstFillKillTest::s_seeded = false;

// Syncs a reference mirror fully in this process to learn the expected index list and row counts.
// A child process then syncs a second folder and kills itself while the parameter table is
// filling. The killed file is checked, reopened and synced again, and it must end up matching the
// reference.
TEST_P(FirstFillKillTest, TheNextOpenHasEveryIndexAndTheNextSyncEveryRow) {
  const QString table = QString::fromLatin1(GetParam());
  QTemporaryDir reference;
  db::LocalDatabase whole(QDir(reference.path()).filePath(QStringLiteral("corvia.db")), m_clock);
  syncInto(reference.path(), whole);
  const QStringList indexes = indexNames(whole.getDb());
  const qint64 logs = count(whole.getDb(), QStringLiteral("SELECT COUNT(*) FROM exercise_logs"));
  const qint64 setLogs = count(whole.getDb(), QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs"));
  ASSERT_GT(logs, 0);
  ASSERT_GT(setLogs, 0);

  QTemporaryDir folder;
  // The child opens corvia.db inside the folder passed to it, which is the same file this path
  // names.
  const QString path = QDir(folder.path()).filePath(QStringLiteral("corvia.db"));
  QProcess child;
  child.setStandardErrorFile(QProcess::nullDevice());
  // The arguments are the URL, the anon key, the folder, the email, the password, seed 1, and the
  // kill request naming the table to die in.
  child.start(QStringLiteral(NOVARO_SYNC_CYCLE_CHILD),
              {s_backend->url(), QString::fromLatin1(s_backend->anonKey()), folder.path(), kEmail, kPassword,
               QStringLiteral("1"), QStringLiteral("kill-filling=") + table});
  ASSERT_TRUE(child.waitForFinished(120'000));
  // The child ends itself with SIGKILL, so a normal exit means it finished the sync without being
  // killed; its stdout is shown when this fails.
  ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

  // As the kill left it: whole, one table part-filled and without its plain indexes.
  {
    // Opened as a plain Database rather than a LocalDatabase, so the file is inspected exactly as
    // the kill left it.
    db::Database killed(path);
    EXPECT_EQ(killed.select(QStringLiteral("PRAGMA integrity_check")).front().at(0).toString(), QStringLiteral("ok"));
    // Fewer indexes than in the reference show that the kill came while the table's index creation
    // was still waiting.
    EXPECT_LT(indexNames(killed).size(), indexes.size()) << "killed while the indexes waited";
    EXPECT_GT(count(killed, QStringLiteral("SELECT COUNT(*) FROM ") + table), 0);
  }

  // Opening the mirror alone, before any sync, must bring back the full index list of the
  // reference.
  db::LocalDatabase reopened(path, m_clock);
  EXPECT_EQ(indexNames(reopened.getDb()), indexes) << "the open builds what the fill left waiting";
  // A second full sync must then bring both log tables to the reference's row counts.
  syncInto(folder.path(), reopened);
  EXPECT_EQ(indexNames(reopened.getDb()), indexes);
  EXPECT_EQ(count(reopened.getDb(), QStringLiteral("SELECT COUNT(*) FROM exercise_logs")), logs);
  EXPECT_EQ(count(reopened.getDb(), QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs")), setLogs);
}

// Runs the test once for each log table, which reaches it through GetParam().
INSTANTIATE_TEST_SUITE_P(LogTables, FirstFillKillTest, ::testing::Values("exercise_logs", "exercise_set_logs"));

}  // namespace
}  // namespace reliability

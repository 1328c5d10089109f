// A first full sync of a large account (`seed --scale N`) against the local backend:
// wall time, the local share of it as a row rate, peak memory and resident memory from the
// first to the last set-log page; then, in the same run, raw sqlite3 inserts of the same
// rows for comparison. Needs NOVARO_TEST_PGHOST (scripts/pg-cluster); N from
// NOVARO_BENCH_SCALE (default 300).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <time.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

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

namespace {

// The same password goes to `seed --password` and to the sign-in inside the loop, so the benchmark
// can sign in to the account that `seed` created.
const QString kPassword = QStringLiteral("bench-password-1");

// CPU time of this process so far, in ns (wall time is unreliable on a loaded machine).
qint64 cpuNanos() {
  // CLOCK_PROCESS_CPUTIME_ID counts every thread of this process. Time the process spends waiting
  // on the network or the server does not count.
  timespec spec{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
  // Converts to one nanosecond count. For example, tv_sec 2 and tv_nsec 500 give 2,000,000,500.
  return qint64(spec.tv_sec) * 1'000'000'000 + spec.tv_nsec;
}

// "VmHWM" or "VmRSS" of this process in MB.
double procStatusMb(const char* field) {
  // The function returns 0 when the file cannot be opened, such as off Linux, so the memory
  // counters then read 0.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  // A status line looks like "VmRSS:   123456 kB". Matching on the name plus ':' keeps "VmRSS"
  // from also matching a longer field name that starts the same way.
  const QByteArray prefix = QByteArray(field) + ':';
  // The code takes the text after the prefix, trims it and keeps the first space-separated word
  // ("123456"), which is in kB. Dividing by 1024 gives MB (about 120.6). A field that is not found
  // gives 0.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

// Bytes this process has written through write calls so far (/proc/self/io "wchar"): the
// mirror's write-ahead log, its checkpoints and the index builds' spills.
qint64 bytesWritten() {
  // The function returns 0 if /proc/self/io cannot be read, so written_mb would be 0 rather than
  // an error.
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return 0;
  // mid(6) skips the six characters of "wchar:". The rest, trimmed, is a plain byte count.
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
  return 0;
}

// The real adapter, timing every call it makes (network, server and JSON parsing), and
// sampling resident memory at each set-log page.
class TimedBackend final : public novaro::sync::SyncBackend {
 public:
  // Only a reference to the wrapped backend is kept, so that backend must outlive this wrapper.
  explicit TimedBackend(novaro::sync::SyncBackend& inner) : m_inner(inner) {}
  // This field holds the wall time summed over every call. Because each Timer lives across the
  // awaited call, the figure includes the time spent suspended on network and server.
  qint64 nanos = 0;
  // This field holds the process CPU used between the start and end of each call. The caller
  // subtracts it from the whole sync's CPU to get the local share.
  qint64 cpuNanosInCalls = 0;
  // This field counts only full set-log pages. Queries with idsOnly set are left out of both the
  // count and the two memory samples.
  qint64 setLogPages = 0;
  double rssFirstPageMb = 0;
  double rssLastPageMb = 0;

  QCoro::Task<std::optional<QString>> currentUserId() override {
    // The Timer is created before the inner call is awaited and destroyed when this coroutine
    // finishes, so each call's duration runs from its start to its result.
    Timer t(*this);
    co_return co_await m_inner.currentUserId();
  }
  QCoro::Task<void> upsert(QString table, QJsonArray rows, QString onConflict) override {
    Timer t(*this);
    co_await m_inner.upsert(table, rows, onConflict);
  }
  QCoro::Task<void> deleteById(QString table, QString id) override {
    Timer t(*this);
    co_await m_inner.deleteById(table, id);
  }
  QCoro::Task<std::optional<QJsonObject>> fetchProfile(QString id) override {
    Timer t(*this);
    co_return co_await m_inner.fetchProfile(id);
  }
  QCoro::Task<QJsonArray> fetchProfiles(QStringList ids) override {
    Timer t(*this);
    co_return co_await m_inner.fetchProfiles(ids);
  }
  QCoro::Task<QJsonArray> fetchRelations(QString id) override {
    Timer t(*this);
    co_return co_await m_inner.fetchRelations(id);
  }
  QCoro::Task<QJsonArray> fetchRoutineTrees(QString trainerId) override {
    Timer t(*this);
    co_return co_await m_inner.fetchRoutineTrees(trainerId);
  }
  QCoro::Task<QJsonArray> fetchRoutineTreePage(QString trainerId, QString after, int limit) override {
    Timer t(*this);
    co_return co_await m_inner.fetchRoutineTreePage(trainerId, after, limit);
  }
  QCoro::Task<novaro::sync::RowPage> fetchRoutineTreeRows(QString trainerId, QString after, int limit) override {
    Timer t(*this);
    co_return co_await m_inner.fetchRoutineTreeRows(trainerId, after, limit);
  }
  QCoro::Task<QJsonArray> fetchExerciseLogPage(QStringList ids, QString after, int limit) override {
    Timer t(*this);
    co_return co_await m_inner.fetchExerciseLogPage(ids, after, limit);
  }
  QCoro::Task<std::optional<qint64>> countExerciseLogs(QStringList ids) override {
    Timer t(*this);
    co_return co_await m_inner.countExerciseLogs(ids);
  }
  QCoro::Task<std::optional<qint64>> countSetLogs(novaro::sync::SetLogPageQuery query) override {
    Timer t(*this);
    co_return co_await m_inner.countSetLogs(query);
  }
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(novaro::sync::SetLogPageQuery query) override {
    Timer t(*this);
    co_return co_await m_inner.fetchSetLogPage(query);
  }
  QCoro::Task<novaro::sync::RowPage> fetchExerciseLogRows(QStringList ids, QString after, int limit) override {
    Timer t(*this);
    co_return co_await m_inner.fetchExerciseLogRows(ids, after, limit);
  }
  QCoro::Task<std::optional<novaro::sync::RowPage>> fetchSetLogRows(novaro::sync::SetLogPageQuery query) override {
    // Resident memory is read before the page is fetched. The last sample therefore shows memory
    // just before the final page, not after it. This read runs outside the Timer, so its cost
    // lands in the local share rather than in the calls.
    const double rss = procStatusMb("VmRSS");
    if (!query.idsOnly) {
      // Only the first counted page sets rssFirstPageMb. Every counted page overwrites
      // rssLastPageMb. With three full pages, the first call sets both values and the third call
      // leaves the last one.
      if (setLogPages == 0) rssFirstPageMb = rss;
      rssLastPageMb = rss;
      ++setLogPages;
    }
    Timer t(*this);
    co_return co_await m_inner.fetchSetLogRows(query);
  }

 private:
  // Wall and CPU time of one call (the CPU share is this process's: requests and JSON parsing).
  struct Timer {
    // The CPU baseline is taken in the initializer list and the wall clock starts in the body, so
    // both begin before the awaited call.
    explicit Timer(TimedBackend& owner) : owner(owner), cpuStart(cpuNanos()) { clock.start(); }
    // The destructor adds the call's time on scope exit. A call whose inner task throws is still
    // counted.
    ~Timer() {
      owner.nanos += clock.nsecsElapsed();
      owner.cpuNanosInCalls += cpuNanos() - cpuStart;
    }
    TimedBackend& owner;
    qint64 cpuStart;
    QElapsedTimer clock;
  };
  novaro::sync::SyncBackend& m_inner;
};

// Copies the pulled logs and set logs, in the order the pull wrote them, into a fresh mirror
// (same schema; see rawInsertSeconds for the indexes) through reused raw statements, one transaction per 1,000 rows, in
// WAL mode with synchronous=NORMAL (the cheapest setting that cannot corrupt); returns the CPU
// seconds spent inserting (reading excluded).
double copyTable(novaro::db::Database& source, sqlite3* target, const QString& table, const QStringList& columns,
                 qint64* rows) {
  // One comma-separated column list serves both the SELECT from the source and the INSERT into the
  // target, so the values line up position by position.
  const QString list = columns.join(QStringLiteral(", "));
  QStringList marks;
  // One placeholder is added per column. The 12 columns of exercise_logs give twelve '?' joined by
  // commas.
  for (qsizetype i = 0; i < columns.size(); ++i) marks.append(QStringLiteral("?"));
  sqlite3_stmt* insert = nullptr;
  // The statement is prepared once and reused for every row of every page.
  sqlite3_prepare_v2(target,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, list, marks.join(u','))
                         .toUtf8()
                         .constData(),
                     -1, &insert, nullptr);
  // This total holds only the CPU spent between BEGIN and COMMIT, so reading pages from the source
  // is left out of the result.
  qint64 inserting = 0;
  // This is a rowid cursor that starts at 0, so the first page holds rowids above 0. Paging by
  // rowid rather than OFFSET keeps each page query cheap however far the copy has gone.
  qint64 after = 0;
  for (;;) {
    // Rowid is selected first, so in each row index 0 is the rowid and column c sits at index c +
    // 1.
    const auto page = source.select(
        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid > ? ORDER BY rowid LIMIT 1000").arg(list, table),
        {after});
    // An empty page means every row has been copied.
    if (page.empty()) break;
    const qint64 cpuStart = cpuNanos();
    sqlite3_exec(target, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& row : page) {
      for (int column = 0; column < columns.size(); ++column) {
        // The index is offset by one because position 0 holds the rowid.
        const QVariant value = row.at(column + 1);
        if (value.isNull()) {
          sqlite3_bind_null(insert, column + 1);
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
          sqlite3_bind_int64(insert, column + 1, value.toLongLong());
        } else {
          const QByteArray text = value.toString().toUtf8();
          // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is destroyed at the end
          // of this loop pass, before sqlite3_step runs.
          sqlite3_bind_text(insert, column + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
      }
      sqlite3_step(insert);
      // The reset lets the same statement run again. Every column is rebound for the next row, so
      // no old binding carries over.
      sqlite3_reset(insert);
    }
    sqlite3_exec(target, "COMMIT", nullptr, nullptr, nullptr);
    inserting += cpuNanos() - cpuStart;
    *rows += static_cast<qint64>(page.size());
    // The cursor moves to the last rowid of this page. A page holding rowids 1 to 1000 sets
    // `after` to 1000, so the next query asks for rowids above 1000.
    after = page.back().at(0).toLongLong();
  }
  sqlite3_finalize(insert);
  // Converts nanoseconds to seconds. For example, 2,500,000,000 ns gives 2.5.
  return static_cast<double>(inserting) / 1e9;
}

// The same fair shortcut the pull takes when it fills an empty table: the two tables'
// plain indexes are dropped before the copy and built again after it, the build counted.
double rawInsertSeconds(novaro::db::Database& source, const QString& path, const novaro::Clock& clock,
                        qint64* rows) {
  {
    // The scope closes this LocalDatabase before the raw handle opens the same file. It is used
    // only to create the mirror's schema at `path`.
    novaro::db::LocalDatabase schema(path, clock);
    schema.initializeDatabase();
  }
  sqlite3* target = nullptr;
  sqlite3_open(path.toUtf8().constData(), &target);
  sqlite3_exec(target, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(target, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  // This list keeps each dropped index's CREATE statement so the same indexes can be built again
  // after the copy.
  QList<QByteArray> indexes;
  {
    sqlite3_stmt* list = nullptr;
    // `sql IS NOT NULL` keeps only indexes created by statement. Automatic indexes behind PRIMARY
    // KEY or UNIQUE have no sql, cannot be dropped and stay in place during the copy.
    sqlite3_prepare_v2(target,
                       "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                       "AND tbl_name IN ('exercise_logs', 'exercise_set_logs')",
                       -1, &list, nullptr);
    // Names are collected first. The drops run only after the listing statement is finalized, so
    // the schema does not change while it is still being read.
    QList<QByteArray> names;
    while (sqlite3_step(list) == SQLITE_ROW) {
      names.append(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
      indexes.append(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)));
    }
    sqlite3_finalize(list);
    for (const QByteArray& name : names)
      sqlite3_exec(target, QByteArray("DROP INDEX \"" + name + "\"").constData(), nullptr, nullptr, nullptr);
  }
  *rows = 0;
  // exercise_logs is copied before exercise_set_logs. Each column list must name columns that
  // exist in both the source and the target schema.
  double seconds = copyTable(
      source, target, QStringLiteral("exercise_logs"),
      {QStringLiteral("id"), QStringLiteral("exercise_id"), QStringLiteral("exercise_name_snapshot"),
       QStringLiteral("client_id"), QStringLiteral("completed_at"), QStringLiteral("difficulty_level"),
       QStringLiteral("actual_sets"), QStringLiteral("actual_reps"), QStringLiteral("actual_weight"),
       QStringLiteral("notes"), QStringLiteral("synced_at"), QStringLiteral("pending_sync")},
      rows);
  seconds += copyTable(
      source, target, QStringLiteral("exercise_set_logs"),
      {QStringLiteral("id"), QStringLiteral("exercise_id"), QStringLiteral("client_id"),
       QStringLiteral("exercise_log_id"), QStringLiteral("set_number"), QStringLiteral("actual_reps"),
       QStringLiteral("actual_weight"), QStringLiteral("actual_rpe"), QStringLiteral("notes"),
       QStringLiteral("logged_at"), QStringLiteral("server_created_at"), QStringLiteral("synced_at"),
       QStringLiteral("pending_sync")},
      rows);
  // Rebuilding the dropped indexes is part of the raw side's cost, just as the pull rebuilds its
  // indexes after a first fill.
  const qint64 building = cpuNanos();
  for (const QByteArray& index : indexes) sqlite3_exec(target, index.constData(), nullptr, nullptr, nullptr);
  seconds += static_cast<double>(cpuNanos() - building) / 1e9;
  sqlite3_close(target);
  // The result is the CPU seconds of both copies plus the index build. Opening the file, creating
  // the schema and dropping the indexes are not included.
  return seconds;
}

void BM_FirstFullSync(benchmark::State& state) {
  // Without a Postgres host the benchmark is skipped, not failed.
  if (qEnvironmentVariableIsEmpty("NOVARO_TEST_PGHOST")) {
    state.SkipWithError("NOVARO_TEST_PGHOST is not set (start a cluster with scripts/pg-cluster)");
    return;
  }
  // An unset variable gives 300. A value that is set but not a number gives 0 from
  // qEnvironmentVariableIntValue.
  const int scale = qEnvironmentVariableIsSet("NOVARO_BENCH_SCALE") ? qEnvironmentVariableIntValue("NOVARO_BENCH_SCALE")
                                                                    : 300;
  // One backend process serves the whole benchmark and stops when this object goes out of scope.
  novaro::test::LocalBackendProcess backend;
  if (!backend.start()) {
    state.SkipWithError(backend.error().toUtf8().constData());
    return;
  }
  // Seeding runs once, before the timing loop, and may take up to 30 minutes. A timeout or a
  // non-zero exit code skips the benchmark.
  QProcess seed;
  seed.start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE),
             {QStringLiteral("seed"), QStringLiteral("--data"), backend.dataDir(), QStringLiteral("--scale"),
              QString::number(scale), QStringLiteral("--password"), kPassword});
  if (!seed.waitForFinished(30 * 60 * 1000) || seed.exitCode() != 0) {
    state.SkipWithError("seeding failed");
    return;
  }
  const QString email = QStringLiteral("scale-%1@bench.novaro.test").arg(scale);

  for (auto _ : state) {
    // Signing in, creating the empty mirror and wiring the service stay outside the measured time.
    state.PauseTiming();
    QTemporaryDir folder;
    novaro::SystemClock clock;
    novaro::ManualConnectivity connectivity(true);
    novaro::backend::MemoryCredentialStore credentials;
    novaro::backend::SupabaseClient client(
        novaro::backend::BackendConfig{QUrl(backend.url()), QString::fromLatin1(backend.anonKey())}, clock,
        &credentials);
    novaro::test::runTask(client.auth().signInWithPassword(email, kPassword));
    // The mirror is a new file in a temporary folder, so the sync below is always a first full
    // sync into empty tables.
    novaro::db::LocalDatabase local(folder.filePath(QStringLiteral("corvia.db")), clock);
    local.initializeDatabase();
    novaro::sync::SupabaseSyncBackend remote(client);
    // The service talks to the timing wrapper, which forwards every call to the real adapter.
    TimedBackend timed(remote);
    novaro::sync::SyncService service(timed, [&local]() -> novaro::db::Database& { return local.getDb(); },
                                      connectivity, clock);
    // The peak is read before the sync so that hwm_before_mb and hwm_after_mb show how much the
    // sync raised it.
    const double hwmBefore = procStatusMb("VmHWM");
    state.ResumeTiming();

    QElapsedTimer wall;
    wall.start();
    const qint64 cpuStart = cpuNanos();
    const qint64 writtenBefore = bytesWritten();
    // The sync gets the same 30-minute limit as seeding.
    novaro::test::runTask(service.sync(), 30 * 60 * 1000);
    const qint64 wallNanos = wall.nsecsElapsed();
    const qint64 syncCpuNanos = cpuNanos() - cpuStart;
    const qint64 written = bytesWritten() - writtenBefore;

    state.PauseTiming();
    // A sync that ends with an error reports it and skips the run, so no counters come from a
    // partial mirror.
    if (service.engine().getState().lastError) {
      state.SkipWithError(service.engine().getState().lastError->toUtf8().constData());
      return;
    }
    novaro::db::Database& db = local.getDb();
    const qint64 setLogs =
        db.select(QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs")).front().at(0).toLongLong();
    const qint64 logs = db.select(QStringLiteral("SELECT COUNT(*) FROM exercise_logs")).front().at(0).toLongLong();
    // The mirror ends with every index (the pull builds them again at the end of a first fill).
    const qint64 indexes = db.select(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                                    "AND tbl_name IN ('exercise_logs', 'exercise_set_logs')"))
                               .front()
                               .at(0)
                               .toLongLong();
    // The local share: CPU this process spent outside the backend calls (mirror writes).
    const double localSeconds = static_cast<double>(syncCpuNanos - timed.cpuNanosInCalls) / 1e9;
    // rawInsertSeconds fills this counter with the rows it copied.
    qint64 rawRows = 0;
    // The raw copy reads from the mirror the sync just filled and writes a second file in the same
    // temporary folder.
    const double rawSeconds = rawInsertSeconds(db, folder.filePath(QStringLiteral("raw.db")), clock, &rawRows);
    // Both sides count the same rows: the logs and set logs the pull wrote.
    const double applyRate = static_cast<double>(setLogs + logs) / localSeconds;
    const double rawRate = static_cast<double>(rawRows) / rawSeconds;
    state.counters["set_logs"] = static_cast<double>(setLogs);
    state.counters["logs"] = static_cast<double>(logs);
    state.counters["indexes"] = static_cast<double>(indexes);
    state.counters["wall_s"] = static_cast<double>(wallNanos) / 1e9;
    state.counters["backend_wall_s"] = static_cast<double>(timed.nanos) / 1e9;
    state.counters["sync_cpu_s"] = static_cast<double>(syncCpuNanos) / 1e9;
    state.counters["calls_cpu_s"] = static_cast<double>(timed.cpuNanosInCalls) / 1e9;
    state.counters["local_cpu_s"] = localSeconds;
    state.counters["apply_rows_per_s"] = applyRate;
    state.counters["raw_rows_per_s"] = rawRate;
    // The ratio is below 1 when the pull's local work is slower than raw inserts. An applyRate of
    // 50,000 against a rawRate of 200,000 gives 0.25.
    state.counters["apply_vs_raw"] = applyRate / rawRate;
    state.counters["hwm_before_mb"] = hwmBefore;
    state.counters["hwm_after_mb"] = procStatusMb("VmHWM");
    state.counters["rss_first_page_mb"] = timed.rssFirstPageMb;
    state.counters["rss_last_page_mb"] = timed.rssLastPageMb;
    state.counters["db_mb"] = QFileInfo(folder.filePath(QStringLiteral("corvia.db"))).size() / 1048576.0;
    // QFileInfo reports size 0 for a missing file, so wal_mb reads 0 if no write-ahead log file is
    // left at the end.
    state.counters["wal_mb"] = QFileInfo(folder.filePath(QStringLiteral("corvia.db-wal"))).size() / 1048576.0;
    state.counters["written_mb"] = static_cast<double>(written) / (1024.0 * 1024.0);
    state.counters["set_log_pages"] = static_cast<double>(timed.setLogPages);
    state.ResumeTiming();
  }
}
// One iteration suits a run this long. Real time is reported because the work waits on a separate
// backend process.
BENCHMARK(BM_FirstFullSync)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The QCoreApplication must exist before any benchmark runs, because the client, the coroutines
  // and runTask need Qt's event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

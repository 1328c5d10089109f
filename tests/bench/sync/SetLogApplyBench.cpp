// The local half of a first full sync: pulled set-log pages (as parsed from the table
// API) written through the pull's writer (one transaction per page, a savepoint per row,
// the conflict rules) against raw sqlite3 inserts of the same rows, same run, same shape.
// Also reports the peak resident memory after each run to show it stays flat across pages.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "lib/db/Database.h"
#include "lib/db/Transaction.h"
#include "lib/sync/PullWriter.h"
#include "lib/sync/SetLogPuller.h"
#include "lib/util/Clock.h"
#include "lib/sync/server_time.h"
#include "lib/util/Ids.h"

namespace {

// The default benchmark argument for the row count. Split into pages of kPageSize rows, it gives
// 200 pages.
constexpr int kRows = 200'000;
constexpr int kPageSize = 1000;

// One page at a time, built on demand, so the benchmark itself holds one page.
QJsonArray makePage(int page) {
  // This client id is generated once and is static, so every row on every page belongs to one
  // client.
  static const QString client = novaro::generateId();
  QJsonArray rows;
  // Page p covers rows p × 1000 through p × 1000 + 999.
  for (int i = page * kPageSize; i < (page + 1) * kPageSize; ++i) {
    // Rows are logged 60 seconds apart, counting from a fixed base value.
    const qint64 logged = 1'700'000'000'000 + qint64(i) * 60'000;
    // The values cycle by row index. Row i = 7 gives exercise "e7", log "l1", set 3, 10 reps,
    // "27kg" and rpe 8, with no notes. rpe is null when i is divisible by 3 and notes are set when
    // i is divisible by 10. created_at is 30 seconds after logged_at.
    QJsonObject row{{QStringLiteral("id"), novaro::generateId()},
                    {QStringLiteral("exercise_id"), QStringLiteral("e%1").arg(i % 50)},
                    {QStringLiteral("client_id"), client},
                    {QStringLiteral("exercise_log_id"), QStringLiteral("l%1").arg(i / 5)},
                    {QStringLiteral("set_number"), i % 5 + 1},
                    {QStringLiteral("actual_reps"), 8 + i % 5},
                    {QStringLiteral("actual_weight"), QString(QString::number(20 + i % 60) + QStringLiteral("kg"))},
                    {QStringLiteral("actual_rpe"), i % 3 == 0 ? QJsonValue() : QJsonValue(7 + i % 3)},
                    {QStringLiteral("notes"), i % 10 == 0 ? QJsonValue(QStringLiteral("felt heavy")) : QJsonValue()},
                    {QStringLiteral("logged_at"), novaro::sync::isoFromMs(logged)},
                    {QStringLiteral("created_at"), novaro::sync::isoFromMs(logged + 30'000)}};
    rows.append(row);
  }
  return rows;
}

std::unique_ptr<novaro::db::Database> freshDatabase(const QTemporaryDir& dir) {
  // Each database is a new file in its own temporary folder, so earlier runs leave no rows behind.
  auto db = std::make_unique<novaro::db::Database>(dir.filePath(QStringLiteral("corvia.db")));
  QFile bootstrap(QStringLiteral(":/db/bootstrap.sql"));
  // The schema comes from a Qt resource. If that resource is not built into the binary, the
  // benchmark throws instead of running against an empty database.
  if (!bootstrap.open(QIODevice::ReadOnly)) throw std::runtime_error("bootstrap text missing");
  db->executeScript(bootstrap.readAll());
  // The raw insert binds server_created_at, and the bootstrap script is followed by this column
  // addition.
  db->execute(QStringLiteral("ALTER TABLE exercise_set_logs ADD COLUMN server_created_at INTEGER"));
  return db;
}

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kB on Linux, so dividing by 1024 gives MB. It is the peak since the process
  // started, so each benchmark reports at least the peak of the ones run before it.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Pages prepared once per run outside the timing (parsing is not what this measures).
std::vector<QJsonArray> pages(int count) {
  std::vector<QJsonArray> out;
  out.reserve(static_cast<size_t>(count));
  for (int p = 0; p < count; ++p) out.push_back(makePage(p));
  return out;
}

void BM_PullApply(benchmark::State& state) {
  // The argument 200,000 divided by 1000 gives 200 pages.
  const int pageCount = static_cast<int>(state.range(0)) / kPageSize;
  // All pages are built before the loop, so JSON construction stays outside the timing.
  const auto data = pages(pageCount);
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = freshDatabase(dir);
    state.ResumeTiming();
    for (const QJsonArray& page : data) {
      // A new writer is made for each page, given the database and a fixed millisecond value.
      novaro::sync::PullWriter writer(*db, 1'760'000'000'000);
      // There is one transaction per page, committed before the next page starts, which matches
      // the pull's page-by-page writes.
      novaro::db::Transaction transaction = db->transaction();
      for (const QJsonValue& row : page) writer.writeSetLog(row.toObject());
      transaction.commit();
    }
  }
  // kIsRate divides by the measured time. Three iterations of 200,000 rows over 6 seconds give
  // 100,000 rows per second.
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = peakRssMb();
}

// The same rows, values taken from the same JSON, through one reused raw statement.
void BM_RawInsert(benchmark::State& state) {
  const int pageCount = static_cast<int>(state.range(0)) / kPageSize;
  const auto data = pages(pageCount);
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = freshDatabase(dir);
    // The statement is prepared while timing is paused. pending_sync is the literal 0 in the SQL
    // rather than a bound value.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db->handle(),
                       "INSERT INTO exercise_set_logs (id, exercise_id, client_id, exercise_log_id, set_number, "
                       "actual_reps, actual_weight, actual_rpe, notes, logged_at, server_created_at, synced_at, "
                       "pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                       -1, &stmt, nullptr);
    state.ResumeTiming();
    // A null or missing JSON value is bound as NULL. Anything else is bound as text that SQLite
    // copies, because the UTF-8 buffer dies when the lambda returns.
    const auto bindText = [stmt](int index, const QJsonValue& value) {
      if (value.isNull() || value.isUndefined()) {
        sqlite3_bind_null(stmt, index);
      } else {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
      }
    };
    for (const QJsonArray& page : data) {
      sqlite3_exec(db->handle(), "BEGIN", nullptr, nullptr, nullptr);
      for (const QJsonValue& value : page) {
        const QJsonObject row = value.toObject();
        bindText(1, row.value(QLatin1StringView("id")));
        bindText(2, row.value(QLatin1StringView("exercise_id")));
        bindText(3, row.value(QLatin1StringView("client_id")));
        bindText(4, row.value(QLatin1StringView("exercise_log_id")));
        sqlite3_bind_int64(stmt, 5, row.value(QLatin1StringView("set_number")).toInteger());
        sqlite3_bind_int64(stmt, 6, row.value(QLatin1StringView("actual_reps")).toInteger());
        bindText(7, row.value(QLatin1StringView("actual_weight")));
        const QJsonValue rpe = row.value(QLatin1StringView("actual_rpe"));
        // About one row in three has a null rpe, which is bound as NULL rather than 0.
        if (rpe.isNull()) sqlite3_bind_null(stmt, 8); else sqlite3_bind_int64(stmt, 8, rpe.toInteger());
        bindText(9, row.value(QLatin1StringView("notes")));
        // The generated rows always carry both timestamps, so the optional results are
        // dereferenced directly.
        sqlite3_bind_int64(stmt, 10, *novaro::sync::serverTimeSeconds(row.value(QLatin1StringView("logged_at"))));
        sqlite3_bind_int64(stmt, 11, *novaro::sync::serverTimeSeconds(row.value(QLatin1StringView("created_at"))));
        // This is the same synced_at value that the writer benchmark passes to PullWriter.
        sqlite3_bind_int64(stmt, 12, 1'760'000'000'000);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
      }
      sqlite3_exec(db->handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    // Finalizing the statement is kept outside the timing, as its preparation was.
    sqlite3_finalize(stmt);
    state.ResumeTiming();
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = peakRssMb();
}

// Generates a client's rows on request, in id order, one page at a time (stands for the
// table API so the puller's own streaming is what is measured).
class GeneratedSource final : public novaro::sync::SetLogSource {
 public:
  explicit GeneratedSource(int total) : m_total(total) {}
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(novaro::sync::SetLogPageQuery query) override {
    // The last 12 characters of an id are the zero-padded row index. An afterId ending in
    // "000000000041" resumes at row 42. An empty afterId starts at row 0.
    int start = query.afterId.isEmpty() ? 0 : query.afterId.right(12).toInt() + 1;
    if (query.loggedFromMs) start = m_total;  // nothing inside the sweep window
    QJsonArray rows;
    // A page ends at the query's limit or at the last row, whichever comes first. A start at or
    // past m_total returns an empty page.
    for (int i = start; i < m_total && rows.size() < query.limit; ++i) {
      const qint64 logged = 1'700'000'000'000 + qint64(i) * 60'000;
      // Padding the index to 12 digits makes the ids sort in the same order as the indexes, so
      // paging by afterId walks every row once.
      rows.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                              {QStringLiteral("client_id"), query.clientIds.value(0)},
                              {QStringLiteral("exercise_log_id"), QStringLiteral("l%1").arg(i / 5)},
                              {QStringLiteral("set_number"), i % 5 + 1},
                              {QStringLiteral("actual_reps"), 8 + i % 5},
                              {QStringLiteral("actual_weight"), QStringLiteral("40kg")},
                              {QStringLiteral("logged_at"), novaro::sync::isoFromMs(logged)},
                              {QStringLiteral("created_at"), novaro::sync::isoFromMs(logged + 30'000)}});
    }
    co_return rows;
  }

 private:
  int m_total;
};

// The whole incremental pull of one new client (fetch, write, sweep) from generated pages.
// Peak memory after 50,000 rows and after 200,000 should be the same.
void BM_PullerStream(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  // A manual clock at a fixed time keeps the puller's time-based choices the same from run to run.
  novaro::ManualClock clock(1'760'000'000'000);
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    auto db = freshDatabase(dir);
    // The puller gets the database through a lambda that captures the unique_ptr by reference, so
    // `db` must outlive the pull.
    novaro::sync::SetLogPuller puller([&db]() -> novaro::db::Database& { return *db; }, clock);
    GeneratedSource source(total);
    state.ResumeTiming();
    // waitFor blocks until the whole pull finishes for trainer "trainer" and the single client
    // "client".
    QCoro::waitFor(puller.pull(source, QStringLiteral("trainer"), {QStringLiteral("client")}));
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(total) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = peakRssMb();
}

// Benchmarks run in registration order, and peak_rss_mb never goes down within the process. The
// 50,000-row stream therefore reports its peak before anything larger has run.
BENCHMARK(BM_PullerStream)->Arg(50'000)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawInsert)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PullApply)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The QCoreApplication must exist before the benchmarks run, because the puller's coroutines are
  // driven through Qt.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

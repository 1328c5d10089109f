// Bulk insert of pulled set-log rows: the table model against raw sqlite3
// prepared statements, same rows, same file, one transaction each.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/ObjectLayer.h"
#include "lib/db/Transaction.h"
#include "lib/db/value_mapping.h"
#include "lib/util/Clock.h"
#include "lib/util/Ids.h"

namespace {

using novaro::db::ExerciseSetLog;

// Each timed run inserts these 200,000 rows into a fresh, empty database file, so both paths start
// from the same state.
constexpr int kRows = 200'000;

const std::vector<ExerciseSetLog>& rows() {
  // The rows are built once, on the first call, through a function-local static. Each benchmark
  // calls rows() before its loop so that building them is not counted in the first timed insert.
  static const std::vector<ExerciseSetLog> data = [] {
    std::vector<ExerciseSetLog> out;
    out.reserve(kRows);
    const QString client = novaro::generateId();
    QStringList exercises;
    // There are 50 exercise ids, and row i uses exercise i % 50.
    for (int i = 0; i < 50; ++i) exercises.append(novaro::generateId());
    QString log;
    for (int i = 0; i < kRows; ++i) {
      // A new log id starts every fifth row, so rows 0 to 4 share one log and get set numbers 1 to
      // 5.
      if (i % 5 == 0) log = novaro::generateId();
      ExerciseSetLog row;
      row.id = novaro::generateId();
      row.exerciseId = exercises.at(i % exercises.size());
      row.clientId = client;
      row.exerciseLogId = log;
      row.setNumber = i % 5 + 1;
      row.actualReps = 8 + i % 5;
      row.actualWeight = QString::number(20 + i % 60) + QStringLiteral("kg");
      // The RPE is empty when i % 3 == 0 and is otherwise 7 + i % 3. For example, i = 1 gives 8
      // and i = 2 gives 9.
      row.actualRpe = i % 3 == 0 ? std::optional<int>() : std::optional<int>(7 + i % 3);
      if (i % 10 == 0) row.notes = QStringLiteral("felt heavy");
      // Rows are logged one minute apart from a fixed instant, the server copy is stamped 30
      // seconds later, and every row shares one sync time.
      row.loggedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(i) * 60'000);
      row.serverCreatedAt = row.loggedAt.addSecs(30);
      row.syncedAt = QDateTime::fromMSecsSinceEpoch(1'700'100'000'000);
      out.push_back(std::move(row));
    }
    return out;
  }();
  return data;
}

// A fresh corvia.db in its own folder, brought to the current shape.
struct Fixture {
  // The members initialise in declaration order, so dir and clock exist before local uses them.
  // The constructor throws when the schema setup reports failure. Each Fixture gets its own
  // temporary folder, which is removed with the fixture.
  Fixture() : local(dir.filePath(QStringLiteral("corvia.db")), clock) {
    if (!local.initializeDatabase()) throw std::runtime_error("bootstrap failed");
  }
  QTemporaryDir dir;
  novaro::ManualClock clock{1'700'000'000'000};
  novaro::db::LocalDatabase local;
};

// This is the table-model path: every row goes through the table's insert inside one transaction,
// which is committed after the last row.
void insertWithModel(Fixture& f) {
  novaro::db::Database& db = f.local.getDb();
  const auto& table = f.local.objects().exerciseSetLogs();
  auto transaction = db.transaction();
  for (const ExerciseSetLog& row : rows()) table.insert(db, row);
  transaction.commit();
}

void bindText(sqlite3_stmt* stmt, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because the local utf8 buffer is
  // destroyed when the function returns, before the statement is stepped.
  sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void bindText(sqlite3_stmt* stmt, int index, const std::optional<QString>& text) {
  if (text) {
    bindText(stmt, index, *text);
  } else {
    // An empty optional becomes SQL NULL.
    sqlite3_bind_null(stmt, index);
  }
}

void bindInt(sqlite3_stmt* stmt, int index, const std::optional<qint64>& value) {
  if (value) {
    sqlite3_bind_int64(stmt, index, *value);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

void insertRaw(Fixture& f) {
  sqlite3* db = f.local.getDb().handle();
  // BEGIN IMMEDIATE opens one write transaction for all rows, matching the single transaction of
  // the model path.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // The statement is prepared once and reused for every row. A length of -1 tells SQLite to read
  // the SQL up to its terminating NUL.
  sqlite3_prepare_v2(db,
                     "INSERT INTO exercise_set_logs (id, exercise_id, client_id, exercise_log_id, set_number,"
                     " actual_reps, actual_weight, actual_rpe, notes, logged_at, server_created_at, synced_at,"
                     " pending_sync) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &stmt, nullptr);
  for (const ExerciseSetLog& row : rows()) {
    bindText(stmt, 1, row.id);
    bindText(stmt, 2, row.exerciseId);
    bindText(stmt, 3, row.clientId);
    bindText(stmt, 4, row.exerciseLogId);
    sqlite3_bind_int64(stmt, 5, row.setNumber);
    sqlite3_bind_int64(stmt, 6, row.actualReps);
    bindText(stmt, 7, row.actualWeight);
    bindInt(stmt, 8, row.actualRpe ? std::optional<qint64>(*row.actualRpe) : std::nullopt);
    bindText(stmt, 9, row.notes);
    // Times are bound as whole seconds since the epoch. For example, 1,700,000,060,000 ms becomes
    // 1,700,000,060.
    sqlite3_bind_int64(stmt, 10, row.loggedAt.toMSecsSinceEpoch() / 1000);
    bindInt(stmt, 11, row.serverCreatedAt ? std::optional<qint64>(row.serverCreatedAt->toMSecsSinceEpoch() / 1000)
                                          : std::nullopt);
    bindInt(stmt, 12, row.syncedAt ? std::optional<qint64>(row.syncedAt->toMSecsSinceEpoch() / 1000) : std::nullopt);
    sqlite3_bind_int64(stmt, 13, row.pendingSync ? 1 : 0);
    // An INSERT step that completes returns SQLITE_DONE. Any other result throws with the
    // connection's current error message.
    if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    // Resetting makes the statement runnable again for the next row. The old bindings stay in
    // place but are all overwritten by the next row's binds.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct Timing {
  double wall = 0;
  double cpu = 0;
};

// The fixture is built before the clocks start, so creating the database and its schema is not
// timed. It is destroyed only after the return value is computed, so teardown is not timed either.
Timing timeInsert(void (*insert)(Fixture&)) {
  Fixture fixture;
  const auto start = std::chrono::steady_clock::now();
  // std::clock measures the CPU time of the process, not wall time.
  const std::clock_t cpuStart = std::clock();
  insert(fixture);
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

double timeSeconds(void (*insert)(Fixture&)) { return timeInsert(insert).wall; }

void BM_SetLogInsertModel(benchmark::State& state) {
  rows();
  // With UseManualTime, only the time passed to SetIterationTime counts, so just the insert itself
  // is measured.
  for (auto _ : state) state.SetIterationTime(timeSeconds(insertWithModel));
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SetLogInsertRaw(benchmark::State& state) {
  rows();
  for (auto _ : state) state.SetIterationTime(timeSeconds(insertRaw));
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Both paths in every iteration, alternating, so drift of the machine hits both alike.
void BM_SetLogInsertModelVsRaw(benchmark::State& state) {
  rows();
  Timing model;
  Timing raw;
  for (auto _ : state) {
    const Timing m = timeInsert(insertWithModel);
    const Timing r = timeInsert(insertRaw);
    model.wall += m.wall;
    model.cpu += m.cpu;
    raw.wall += r.wall;
    raw.cpu += r.cpu;
    // The reported iteration time is the sum of both paths. The per-path split goes into the
    // counters below.
    state.SetIterationTime(m.wall + r.wall);
  }
  // Wall time includes the disk and the other processes of the machine; CPU time shows the wrapper's own cost.
  const double n = static_cast<double>(state.iterations()) * kRows;
  state.counters["model_rows_per_s"] = n / model.wall;
  state.counters["raw_rows_per_s"] = n / raw.wall;
  // This ratio is raw time divided by model time. For example, raw 2 s against model 4 s gives
  // 0.5, so a value below 1 means the model path is slower.
  state.counters["model_to_raw"] = raw.wall / model.wall;
  state.counters["model_cpu_rows_per_s"] = n / model.cpu;
  state.counters["raw_cpu_rows_per_s"] = n / raw.cpu;
  state.counters["model_to_raw_cpu"] = raw.cpu / model.cpu;
}

}  // namespace

// Each insert benchmark runs exactly three fixed iterations of 200,000 rows.
BENCHMARK(BM_SetLogInsertModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetLogInsertRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetLogInsertModelVsRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

// Adherence for every client of a large account: the logs the figures read and planned
// sessions (three statements), then each client's summary, at one common "now"; and the
// dashboard's attention list over the same data. The mirror is written straight into
// a local SQLite file of the current shape: 300 clients, 60,000 logs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "clients/NameCollator.h"
#include "clients/adherence.h"
#include "clients/dashboard_rules.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/Transaction.h"
#include "lib/util/Clock.h"
#include "lib/util/Ids.h"

namespace {

using namespace novaro;
using namespace novaro::clients;

// Together these give 300 × 200 = 60,000 log rows, spread over 180 days before each client's
// newest time.
constexpr int kClients = 300;
constexpr int kLogsPerClient = 200;
constexpr qint64 kDayMs = 86'400'000;

// Built once and shared by every benchmark: the SQLite mirror in a temporary folder, plus the
// in-memory relations and routines that the dashboard call takes alongside the database.
struct Account {
  QTemporaryDir folder;
  // A fixed manual clock, so every run and every summary uses the same "now".
  ManualClock clock{QDateTime(QDate(2026, 12, 17), QTime(12, 0)).toMSecsSinceEpoch()};
  // Declared after folder and clock, which it uses, so members are constructed in that order.
  db::LocalDatabase database{folder.path() + QStringLiteral("/corvia.db"), clock};
  QStringList clientIds;
  std::vector<DashboardRelation> relations;
  std::vector<routines::Routine> routines;

  Account() {
    // Throws so that no benchmark runs on a database that did not open.
    if (!database.initializeDatabase()) throw std::runtime_error("database did not open");
    db::Database& db = database.getDb();
    // The fixed seed makes log times and difficulties the same on every run, so timings stay
    // comparable.
    QRandomGenerator random(42);
    // All inserts share one transaction, which is committed at the end of the constructor.
    db::Transaction transaction(db);
    auto relation = db.prepare(QStringLiteral(
        "INSERT INTO professional_clients (id, professional_id, client_id, status, invited_at) VALUES (?1, 't', ?2, 'active', 1)"));
    auto routine = db.prepare(QStringLiteral(
        "INSERT INTO routines (id, trainer_id, client_id, name, is_active, created_at, updated_at) VALUES (?1, 't', ?2, 'R', ?3, 1, ?4)"));
    auto day = db.prepare(QStringLiteral(
        "INSERT INTO routine_days (id, routine_id, day_name, \"order\") VALUES (?1, ?2, 'Day', ?3)"));
    auto log = db.prepare(QStringLiteral(
        "INSERT INTO exercise_logs (id, exercise_id, client_id, completed_at, difficulty_level, actual_sets, actual_reps)"
        " VALUES (?1, ?2, ?3, ?4, ?5, 3, '10')"));
    const char* levels[] = {"easy", "medium", "hard"};
    for (int c = 0; c < kClients; ++c) {
      const QString clientId = generateId();
      clientIds.append(clientId);
      relation.bindText(1, generateId());
      relation.bindText(2, clientId);
      relation.run();
      relation.reset();
      DashboardRelation view;
      view.clientId = clientId;
      view.status = QStringLiteral("active");
      view.fullName = QStringLiteral("Client %1").arg(c);
      view.invitedAt = QStringLiteral("2026-01-01T00:00:00Z");
      relations.push_back(view);
      // An old inactive routine and the active one with three to five days.
      for (int r = 0; r < 2; ++r) {
        const QString routineId = generateId();
        routine.bindText(1, routineId);
        routine.bindText(2, clientId);
        routine.bindInt64(3, r);
        routine.bindInt64(4, 100 + r);
        routine.run();
        routine.reset();
        routines::Routine model;
        model.id = routineId;
        model.clientId = clientId;
        // Only the second routine (r == 1) is active; the models' ids and flags match the rows
        // just inserted.
        model.isActive = r == 1;
        routines.push_back(model);
        // 3 + c % 3 gives three, four or five days, cycling through the clients.
        for (int d = 0; d < 3 + c % 3; ++d) {
          day.bindText(1, generateId());
          day.bindText(2, routineId);
          day.bindInt64(3, d);
          day.run();
          day.reset();
        }
      }
      // Some clients have gone quiet for a few weeks.
      const qint64 newest = clock.nowMs() - (c % 10 == 0 ? 20 : 0) * kDayMs;
      for (int i = 0; i < kLogsPerClient; ++i) {
        log.bindText(1, generateId());
        log.bindText(2, generateId());
        log.bindText(3, clientId);
        // completed_at is stored in seconds: a random number of whole hours up to 180 days back,
        // taken in milliseconds, then divided by 1000. Example: 48 hours back is newest −
        // 172,800,000 ms, stored as newest/1000 − 172,800.
        log.bindInt64(4, (newest - qint64(random.bounded(180 * 24)) * 3'600'000) / 1000);
        log.bindText(5, QString::fromLatin1(levels[random.bounded(3)]));
        log.run();
        log.reset();
      }
    }
    transaction.commit();
  }
};

// A function-local static, built on the first call and kept for the life of the process, so all
// benchmarks read the same data.
Account& account() {
  static Account data;
  return data;
}

// The clients screen: every client's summary from two statements.
void BM_ClientsScreenAdherence(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  for (auto _ : state) {
    // A fresh AdherenceClock is built from the fixed time on each iteration, so its construction
    // is part of what is timed.
    const AdherenceClock now(a.clock.nowMs());
    const LogsByClient logs = loadAdherenceLogsByClient(db, a.clientIds, now);
    const PlannedSessionsByClient planned = loadPlannedSessionsByClient(db, a.clientIds);
    // One empty list, reused for every client that is absent from the loaded logs.
    static const std::vector<AdherenceLog> none;
    int sessions = 0;
    for (const QString& id : a.clientIds) {
      const auto found = logs.constFind(id);
      const AdherenceSummary summary = now.summary(found == logs.constEnd() ? none : *found, planned.value(id));
      // Summing two fields and passing the total to DoNotOptimize keeps the summaries from being
      // optimized away.
      sessions += summary.sessionsThisWeek + summary.hardCount;
    }
    benchmark::DoNotOptimize(sessions);
  }
  // Set after the loop, these counters report the data size next to the timings.
  state.counters["clients"] = kClients;
  state.counters["logs"] = kClients * kLogsPerClient;
}
// Reported in milliseconds, with at least two seconds of iterations per benchmark.
BENCHMARK(BM_ClientsScreenAdherence)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two reads alone.
void BM_LoadLogsAndPlannedSessions(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  for (auto _ : state) {
    benchmark::DoNotOptimize(loadAdherenceLogsByClient(db, a.clientIds, AdherenceClock(a.clock.nowMs())));
    benchmark::DoNotOptimize(loadPlannedSessionsByClient(db, a.clientIds));
  }
}
BENCHMARK(BM_LoadLogsAndPlannedSessions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each read alone; the whole history for comparison.
void BM_LoadAdherenceLogs(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  for (auto _ : state)
    benchmark::DoNotOptimize(loadAdherenceLogsByClient(db, a.clientIds, AdherenceClock(a.clock.nowMs())));
}
BENCHMARK(BM_LoadAdherenceLogs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadLogsByClient(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  // Reads the same client list as the adherence read, so the two timings differ only in what is
  // loaded.
  for (auto _ : state) benchmark::DoNotOptimize(loadLogsByClient(db, a.clientIds));
}
BENCHMARK(BM_LoadLogsByClient)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadPlannedSessions(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  for (auto _ : state) benchmark::DoNotOptimize(loadPlannedSessionsByClient(db, a.clientIds));
}
BENCHMARK(BM_LoadPlannedSessions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The dashboard's attention list end to end.
void BM_DashboardAttention(benchmark::State& state) {
  Account& a = account();
  db::Database& db = a.database.getDb();
  // The collator is built once, outside the timed loop.
  const NameCollator collator(QStringLiteral("en"));
  for (auto _ : state) {
    const AttentionResult result =
        computeAttention(db, a.relations, a.routines, {}, AdherenceClock(a.clock.nowMs()), collator);
    benchmark::DoNotOptimize(result.rows.size());
  }
}
BENCHMARK(BM_DashboardAttention)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Builds the account before any benchmark runs, so the inserts happen once and outside every
  // benchmark.
  account();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

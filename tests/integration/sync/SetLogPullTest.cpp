// The clients' set logs pulled from the local backend: what a first pull takes, what a
// later one asks for, the window sweep, and pulls cut short by the backend.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QUuid>
#include <map>

#include "FaultSwitches.h"
#include "LogCapture.h"
#include "SyncFixture.h"
#include "lib/db/BulkWrites.h"
#include "lib/sync/PullProgress.h"
#include "lib/sync/SetLogPuller.h"

using novaro::sync::SetLogPageQuery;
using novaro::sync::SetLogPuller;
using novaro::sync::test::LogCapture;
using novaro::test::FaultSwitches;
using novaro::test::runTask;

namespace synctest {
namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

constexpr qint64 kHourMs = 3600LL * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

// Real pages from the backend, with a hook that runs before a given page goes out (to arm
// a fault for exactly that request).
class CountingSource final : public novaro::sync::SetLogSource {
 public:
  explicit CountingSource(novaro::sync::SetLogSource& inner) : m_inner(inner) {}
  std::function<void(int request)> beforeRequest;
  int requests = 0;

  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(SetLogPageQuery query) override {
    ++requests;
    if (beforeRequest) beforeRequest(requests);
    co_return co_await m_inner.fetchSetLogPage(std::move(query));
  }
  // The pull's own read: the adapter's undecoded page.
  QCoro::Task<std::optional<novaro::sync::RowPage>> fetchSetLogRows(SetLogPageQuery query) override {
    ++requests;
    if (beforeRequest) beforeRequest(requests);
    co_return co_await m_inner.fetchSetLogRows(std::move(query));
  }

 private:
  novaro::sync::SetLogSource& m_inner;
};

class SetLogPullTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client = signUp(QStringLiteral("client"));
    makeActiveClient(trainer.id, client.id);
  }

  static QString iso(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
  }

  // A set log on the server, logged `agoMs` before the test clock's now (the server stamps
  // created_at itself).
  QString serverSetLog(qint64 agoMs, int reps = 8) {
    const QString id = newId();
    serviceRequest("POST", QStringLiteral("exercise_set_logs"),
                   QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("client_id"), client.id},
                               {QStringLiteral("set_number"), 1},
                               {QStringLiteral("actual_reps"), reps},
                               {QStringLiteral("logged_at"), iso(clock.nowMs() - agoMs)}});
    return id;
  }
  // A workout log of the client on the server.
  void serverWorkoutLog() {
    serviceRequest("POST", QStringLiteral("exercise_logs"),
                   QJsonObject{{QStringLiteral("client_id"), client.id},
                               {QStringLiteral("difficulty_level"), QStringLiteral("easy")}});
  }
  // Set logs of the last hours and workout logs of the client.
  void serverLogs(int setLogs, int workoutLogs) {
    for (int i = 0; i < setLogs; ++i) serverSetLog((i + 1) * kHourMs);
    for (int i = 0; i < workoutLogs; ++i) serverWorkoutLog();
  }
  void deleteServerSetLog(const QString& id) {
    serviceRequest("DELETE", QStringLiteral("exercise_set_logs?id=eq.") + id);
  }
  bool hasLocal(const QString& id) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs WHERE id = ?"), {id}) == 1;
  }
  qint64 localSetLogs() { return scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs")); }
  std::optional<qint64> watermark() { return service->pullHandler().setLogs().watermark(trainer.id); }
  qint64 indexCount(const QString& table) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ?"), {table});
  }
  // "name" of every index of the two log tables, and of those waiting to be built.
  QStringList logIndexes() {
    QStringList names;
    for (const auto& row : database->select(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN ('exercise_logs', "
             "'exercise_set_logs') UNION ALL SELECT name FROM sqlite_master WHERE name = 'local_deferred_indexes' "
             "ORDER BY 1")))
      names << row.at(0).toString();
    return names;
  }

  Account client;
};

TEST_F(SetLogPullTest, LaterCyclesTakeWhatIsNewAndTheSweepRemovesRecentServerDeletes) {
  buildService();
  const QString recent = serverSetLog(1 * kDayMs);
  const QString old = serverSetLog(20 * kDayMs);
  const QString goneSoon = serverSetLog(2 * kDayMs);
  runSync();
  EXPECT_EQ(localSetLogs(), 3);
  ASSERT_TRUE(watermark().has_value());
  const qint64 first = *watermark();

  // On the server: a new row, an edit (the server stamps created_at again, so it is new
  // to the pull), a recent row and an old row deleted.
  deleteServerSetLog(goneSoon);
  deleteServerSetLog(old);
  serviceRequest("PATCH", QStringLiteral("exercise_set_logs?id=eq.") + recent,
                 QJsonObject{{QStringLiteral("actual_reps"), 99}});
  const QString fresh = serverSetLog(10 * 60 * 1000);
  runSync();
  EXPECT_TRUE(hasLocal(fresh));
  EXPECT_FALSE(hasLocal(goneSoon)) << "deleted on the server within the window";
  EXPECT_TRUE(hasLocal(old)) << "older than the window: kept";
  EXPECT_EQ(scalar(QStringLiteral("SELECT actual_reps FROM exercise_set_logs WHERE id = ?"), {recent}), 99);
  ASSERT_TRUE(watermark().has_value());
  EXPECT_GT(*watermark(), first);
  EXPECT_FALSE(service->engine().getState().lastError.has_value());
}

// The larger page cache serves a first fill of the log tables; a routine cycle over a filled
// mirror mostly reads what it has, and holds no more memory for it than usual.
TEST_F(SetLogPullTest, OnlyAFillFromEmptyPullsWithTheLargerCache) {
  buildService();
  serverLogs(1, 1);
  const qint64 usual = scalar(QStringLiteral("PRAGMA cache_size"));
  std::vector<qint64> seen;
  backend->beforeRoutineRead = [&] { seen.push_back(scalar(QStringLiteral("PRAGMA cache_size"))); };
  runSync();
  runSync();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], -novaro::db::BulkWrites::kCacheKib) << "first fill";
  EXPECT_EQ(seen[1], usual) << "a later cycle";
  EXPECT_EQ(scalar(QStringLiteral("PRAGMA cache_size")), usual);
}

// While a first sync pulls, each table reports its rows against the server's count, and a
// table is in the mirror when it is reported as landed (screens read it then).
TEST_F(SetLogPullTest, APullReportsRowsAgainstTheServersCountAndLandsTableByTable) {
  serverLogs(3, 2);
  buildService();
  QStringList landed;
  std::map<QString, qint64> rowsWhenLanded;
  std::map<QString, qint64> indexesWhenLanded;
  const qint64 logIndexes = indexCount(QStringLiteral("exercise_logs"));
  const qint64 setLogIndexes = indexCount(QStringLiteral("exercise_set_logs"));
  bool overshot = false;
  service->pullHandler().progress().setListener(
      [&](const QList<novaro::sync::TableProgress>& tables, const QString& table) {
        for (const auto& t : tables)
          if (t.total && t.pulled > *t.total) overshot = true;
        if (table.isEmpty()) return;
        landed.append(table);
        if (table == QLatin1String("exercise_logs") || table == QLatin1String("exercise_set_logs")) {
          rowsWhenLanded[table] = scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table);
          indexesWhenLanded[table] = indexCount(table);
        }
      });
  runSync();
  ASSERT_FALSE(service->engine().getState().lastError.has_value());

  EXPECT_EQ(landed, (QStringList{QStringLiteral("professional_clients"), QStringLiteral("profiles"),
                                 QStringLiteral("routines"), QStringLiteral("exercise_logs"),
                                 QStringLiteral("exercise_set_logs")}));
  EXPECT_EQ(rowsWhenLanded[QStringLiteral("exercise_logs")], 2);
  EXPECT_EQ(rowsWhenLanded[QStringLiteral("exercise_set_logs")], 3);
  // A first fill builds the indexes at its end, before the table is announced.
  EXPECT_EQ(indexesWhenLanded[QStringLiteral("exercise_logs")], logIndexes);
  EXPECT_EQ(indexesWhenLanded[QStringLiteral("exercise_set_logs")], setLogIndexes);
  EXPECT_FALSE(overshot);
  const auto& tables = service->pullHandler().progress().tables();
  const auto find = [&](const char* name) {
    for (const auto& t : tables)
      if (t.table == QLatin1String(name)) return t;
    return novaro::sync::TableProgress{};
  };
  for (const auto& [name, rows] : {std::pair{"exercise_logs", 2}, std::pair{"exercise_set_logs", 3},
                                    std::pair{"professional_clients", 1}, std::pair{"profiles", 2}}) {
    const auto t = find(name);
    EXPECT_EQ(t.total, std::optional<qint64>(rows)) << name << ": the total is known before the rows";
    EXPECT_EQ(t.pulled, rows) << name;
    EXPECT_TRUE(t.landed) << name;
  }

  // A later pull counts what it reads again: what is new since the watermark, with its overlap.
  serverSetLog(10 * 60 * 1000);
  runSync();
  const auto later = find("exercise_set_logs");
  ASSERT_TRUE(later.total.has_value());
  EXPECT_GE(*later.total, 1);
  EXPECT_EQ(later.pulled, *later.total);
}

// A disk that fails at any one statement of a first sync of logs and set logs: the mirror
// keeps every index (at the latest the next cycle builds the ones still waiting), and the
// next cycle brings every row.
TEST_F(SetLogPullTest, AFirstSyncFailingAtAnyStatementEndsWithEveryIndex) {
  serverLogs(3, 2);
  buildService();
  const QStringList indexes = logIndexes();
  const auto pendingIndexBuilds = [this] {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'local_deferred_indexes'")) == 0
               ? 0
               : scalar(QStringLiteral("SELECT COUNT(*) FROM local_deferred_indexes"));
  };
  const auto emptyLogs = [this] {
    database->execute(QStringLiteral("DELETE FROM exercise_set_logs"));
    database->execute(QStringLiteral("DELETE FROM exercise_logs"));
    service->pullHandler().setLogs().forgetWatermarks();
  };
  constexpr int kFar = 1'000'000;
  database->failNthCall(kFar);
  runSync();
  const int statements = kFar - database->failCountdown();
  database->failNthCall(0);
  ASSERT_FALSE(service->engine().getState().lastError.has_value());
  ASSERT_EQ(logIndexes().size(), indexes.size() + 1) << "the record of waiting indexes came with the first fill";
  const QStringList withRecord = logIndexes();

  const int step = std::max(1, statements / 60);
  int failures = 0;
  for (int n = 1; n <= statements; n += step) {
    emptyLogs();
    LogCapture logs;
    database->failNthCall(n);
    runSync();
    failures += database->failCountdown() == 0 ? 1 : 0;
    database->failNthCall(0);
    EXPECT_EQ(text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << "statement " << n;
    const qint64 missing = withRecord.size() - logIndexes().size();
    EXPECT_EQ(pendingIndexBuilds(), missing) << "statement " << n << ": an index is there or waits to be built";

    runSync();
    EXPECT_FALSE(service->engine().getState().lastError.has_value()) << "statement " << n;
    EXPECT_EQ(logIndexes(), withRecord) << "statement " << n;
    EXPECT_EQ(pendingIndexBuilds(), 0) << "statement " << n;
    EXPECT_EQ(localSetLogs(), 3) << "statement " << n;
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM exercise_logs")), 2) << "statement " << n;
  }
  EXPECT_GT(failures, statements / step / 2) << "of " << statements << " statements";
}

// A client who logged nothing yet: each cycle finds the log tables empty, and with nothing
// to fill they keep their indexes (no schema change, so no statement is prepared again).
TEST_F(SetLogPullTest, CyclesWithNothingToFillLeaveTheSchemaAlone) {
  buildService();
  runSync();
  ASSERT_FALSE(service->engine().getState().lastError.has_value());
  const qint64 version = scalar(QStringLiteral("PRAGMA schema_version"));
  runSync();
  runSync();
  EXPECT_FALSE(service->engine().getState().lastError.has_value());
  EXPECT_EQ(scalar(QStringLiteral("PRAGMA schema_version")), version);
  EXPECT_EQ(localSetLogs(), 0);
}

TEST_F(SetLogPullTest, NoClientsMeansNoSetLogRequests) {
  serviceRequest("DELETE", QStringLiteral("professional_clients?professional_id=eq.") + trainer.id);
  serverSetLog(kDayMs);
  buildService();
  runSync();
  EXPECT_EQ(localSetLogs(), 0);
  EXPECT_FALSE(watermark().has_value());
  EXPECT_FALSE(service->engine().getState().lastError.has_value());
}

// The puller on its own with tiny pages, so a few rows make several requests.
class SetLogPagingTest : public SetLogPullTest {
 protected:
  void SetUp() override {
    SetLogPullTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    remote = std::make_unique<novaro::sync::SupabaseSyncBackend>(*trainer.client);
    source = std::make_unique<CountingSource>(*remote);
  }
  void makePuller(int pageBudget = 200) {
    SetLogPuller::Limits limits;
    limits.pageSize = 2;
    limits.pageBudget = pageBudget;
    puller = std::make_unique<SetLogPuller>([this]() -> novaro::db::Database& { return *database; }, clock, limits);
  }
  void pull() { runTask(puller->pull(*source, trainer.id, {client.id})); }
  std::optional<qint64> pullerWatermark() { return puller->watermark(trainer.id); }

  std::unique_ptr<CountingSource> source;
  std::unique_ptr<SetLogPuller> puller;
};

TEST_F(SetLogPagingTest, AFailedPageKeepsTheWatermarkAndTheNextPullFetchesTheRowsAgain) {
  makePuller();
  const QString first = serverSetLog(3 * kHourMs);
  pull();
  ASSERT_TRUE(pullerWatermark().has_value());
  const qint64 before = *pullerWatermark();
  EXPECT_TRUE(hasLocal(first));

  QStringList added;
  for (int i = 0; i < 5; ++i) added << serverSetLog(2 * kHourMs - i * 1000);
  FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  // The second page of the incremental read fails once.
  source->requests = 0;
  source->beforeRequest = [&](int request) {
    if (request == 2) faults.fail("GET", QStringLiteral("/rest/v1/exercise_set_logs"), 503,
                                  QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}});
  };
  LogCapture logs;
  pull();
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] pull exercise_set_logs failed:")));
  EXPECT_EQ(pullerWatermark(), before) << "an interrupted pull does not move the watermark";
  EXPECT_GE(localSetLogs(), 2) << "the first page was written";
  EXPECT_LT(localSetLogs(), 6);

  source->beforeRequest = nullptr;
  pull();
  for (const QString& id : added) EXPECT_TRUE(hasLocal(id));
  EXPECT_GT(*pullerWatermark(), before);
}

TEST_F(SetLogPagingTest, AFirstPullCutShortLeavesNothingOfTheClientAndKeepsNoWatermark) {
  struct Case {
    const char* name;
    int pageBudget;
    bool fault;  // the second request fails instead of running out of pages
    const char* log;
  };
  const Case cases[] = {
      {"page budget exhausted", 1, false, nullptr},
      {"request failed", 200, true, "[sync] pull exercise_set_logs failed:"},
  };
  for (int i = 0; i < 5; ++i) serverSetLog(kHourMs + i * 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makePuller(c.pageBudget);
    FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
    source->requests = 0;
    source->beforeRequest = [&](int request) {
      if (c.fault && request == 2) faults.fail("GET", QStringLiteral("/rest/v1/exercise_set_logs"), 503);
    };
    LogCapture logs;
    pull();
    EXPECT_EQ(localSetLogs(), 0) << "the client stays new and is fetched whole next time";
    EXPECT_FALSE(pullerWatermark().has_value());
    if (c.log) {
      EXPECT_TRUE(logs.has(QString::fromLatin1(c.log)));
    }
    faults.clear();
  }
  source->beforeRequest = nullptr;
  makePuller();
  pull();
  EXPECT_EQ(localSetLogs(), 5);
  EXPECT_TRUE(pullerWatermark().has_value());
}

TEST_F(SetLogPagingTest, AnIncompleteSweepDeletesNothing) {
  makePuller();
  const QString kept = serverSetLog(kDayMs);
  const QString other = serverSetLog(kDayMs + 1000);
  const QString third = serverSetLog(kDayMs + 2000);
  pull();
  ASSERT_EQ(localSetLogs(), 3);
  deleteServerSetLog(kept);
  FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  // Requests: the incremental read (a full page of the two rows left, then an empty one),
  // then the sweep, whose first page fails.
  source->requests = 0;
  source->beforeRequest = [&](int request) {
    if (request == 3) faults.fail("GET", QStringLiteral("/rest/v1/exercise_set_logs"), 503);
  };
  pull();
  EXPECT_TRUE(hasLocal(kept)) << "a sweep that did not see every id deletes nothing";
  source->beforeRequest = nullptr;
  pull();
  EXPECT_FALSE(hasLocal(kept));
  EXPECT_TRUE(hasLocal(other));
  EXPECT_TRUE(hasLocal(third));
}

}  // namespace
}  // namespace synctest

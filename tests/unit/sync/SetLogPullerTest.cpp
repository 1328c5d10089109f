/*
 * Drives SetLogPuller against ListSource, a page source over an in-memory list of rows, and an
 * in-memory database. It then checks what reaches exercise_set_logs and what watermark the puller
 * keeps under the key "trainer". ListSource answers each page query by filtering its rows the way
 * the query asks, sorting them by id and cutting the result to the limit. It records every query,
 * so tests can check how the puller paged and filtered. The tests cover paging and watermarks,
 * interrupted and over-budget pulls, the deletion sweep, refused local writes, and the set-log
 * index during a fill from empty.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <functional>

#include "LogCapture.h"
#include "SyncTestDatabase.h"
#include "lib/sync/SetLogPuller.h"
#include "lib/sync/server_time.h"
#include "lib/util/Clock.h"
#include "support/LocalRows.h"

using novaro::ManualClock;
using novaro::db::Database;
using novaro::sync::SetLogPageQuery;
using novaro::sync::SetLogPuller;
using novaro::sync::test::count;
using novaro::sync::test::LogCapture;
using novaro::sync::test::scalar;
namespace seed = novaro::test;

namespace {

// One day in milliseconds: 24 × 3600 × 1000 = 86,400,000.
constexpr qint64 kDay = 24LL * 3600 * 1000;
// Fixed "now" in milliseconds for the manual clock; rows are dated as offsets back from it.
constexpr qint64 kNow = 1'760'000'000'000;

// Pages over a plain list of rows, answering exactly what a page query selects; it can
// be told to fail a numbered request. It stands for the table reads only.
class ListSource final : public novaro::sync::SetLogSource {
 public:
  // One server row; only the id, the client and the two times drive the filtering, and the other
  // JSON fields get fixed values.
  struct Row {
    QString id;
    QString clientId;
    qint64 createdMs;
    qint64 loggedMs;
  };
  // The server table as the source sees it; tests replace, extend or clear it between pulls.
  std::vector<Row> rows;
  // Counts every request, failed ones included, so a test can aim failRequest at a later one, as
  // failRequest = requests + 1 does.
  int requests = 0;
  int failRequest = -1;  // 0-based request number to refuse
  // Every query in the order received, failed ones included, for checks on clientIds, limit,
  // createdAfterMs and idsOnly.
  std::vector<SetLogPageQuery> seen;
  // Lets a test look at the local database at the moment each page is asked for, before the page
  // is answered.
  std::function<void()> onRequest;  // runs as each request goes out

  // The request number is taken and the query recorded before any failure, so a refused request
  // still counts. A row is a hit when its client is asked for, it was created strictly after
  // createdAfterMs, it was logged at or after loggedFromMs, and its id sorts strictly after
  // afterId.
  QCoro::Task<std::optional<QJsonArray>> fetchSetLogPage(SetLogPageQuery query) override {
    const int number = requests++;
    seen.push_back(query);
    if (onRequest) onRequest();
    if (number == failRequest) throw std::runtime_error("connection reset");
    std::vector<Row> hits;
    for (const Row& row : rows) {
      if (!query.clientIds.contains(row.clientId)) continue;
      if (query.createdAfterMs && row.createdMs <= *query.createdAfterMs) continue;
      if (query.loggedFromMs && row.loggedMs < *query.loggedFromMs) continue;
      // Ids compare as strings, so "a10" sorts before "a2"; the test with fourteen new rows
      // zero-pads its ids so that string order and numeric order agree.
      if (!query.afterId.isEmpty() && row.id <= query.afterId) continue;
      hits.push_back(row);
    }
    // Sorting by id makes afterId a cursor: with limit 2 over a0..a4 the first page is [a0 a1],
    // and a query with afterId a1 gets [a2 a3].
    std::sort(hits.begin(), hits.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    QJsonArray page;
    for (size_t i = 0; i < hits.size() && static_cast<int>(i) < query.limit; ++i) {
      QJsonObject object{{QStringLiteral("id"), hits[i].id}};
      // An ids-only query gets just the id of each row; the page count in the several-pages test
      // leaves these queries out.
      if (!query.idsOnly) {
        object.insert(QStringLiteral("client_id"), hits[i].clientId);
        object.insert(QStringLiteral("set_number"), 1);
        object.insert(QStringLiteral("actual_reps"), 5);
        // Times go out as ISO text through the sync library's isoFromMs, built from the
        // millisecond values above.
        object.insert(QStringLiteral("logged_at"), novaro::sync::isoFromMs(hits[i].loggedMs));
        object.insert(QStringLiteral("created_at"), novaro::sync::isoFromMs(hits[i].createdMs));
      }
      page.append(object);
    }
    co_return page;
  }
};

class SetLogPullerTest : public ::testing::Test {
 protected:
  // A fresh in-memory database for each test, so no rows, triggers or indexes carry over.
  void SetUp() override { database = novaro::sync::test::makeSyncDatabase(); }

  // The puller gets a function that returns the database, not the database itself; the lambda
  // reads the fixture's pointer at each call.
  SetLogPuller makePuller(SetLogPuller::Limits limits) {
    return SetLogPuller([this]() -> Database& { return *database; }, clock, limits);
  }
  // Small limits make paging visible: one client per request, two rows per page and three pages
  // allowed. Five rows of one client fill the budget exactly as [2, 2, 1], and seven rows need a
  // fourth page.
  static SetLogPuller::Limits small() {
    SetLogPuller::Limits limits;
    limits.pageSize = 2;
    limits.pageBudget = 3;
    limits.clientsPerRequest = 1;
    return limits;
  }
  // Runs one pull to its end by blocking on the coroutine; "trainer" is the key the watermark is
  // read back under.
  void run(SetLogPuller& puller, const QStringList& clients) {
    QCoro::waitFor(puller.pull(source, QStringLiteral("trainer"), clients));
  }
  // Sorted by id, so lists compare in a fixed order.
  QStringList localIds() {
    QStringList ids;
    for (const auto& row : database->select(QStringLiteral("SELECT id FROM exercise_set_logs ORDER BY id")))
      ids << row.at(0).toString();
    return ids;
  }

  ManualClock clock{kNow};
  std::unique_ptr<Database> database;
  ListSource source;
};

TEST_F(SetLogPullerTest, FirstPullTakesEverythingPageByPageAndSetsTheWatermark) {
  // Five c1 rows created thirty days ago, one millisecond apart, and one c2 row created a second
  // ago; with one client per request, c1 takes three pages and c2 one.
  for (int i = 0; i < 5; ++i)
    source.rows.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("c1"), kNow - kDay * 30 + i, kNow - kDay * 30});
  source.rows.push_back({QStringLiteral("b0"), QStringLiteral("c2"), kNow - 1000, kNow - 1000});
  auto puller = makePuller(small());
  run(puller, {QStringLiteral("c1"), QStringLiteral("c2")});
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 6);
  // The watermark is the newest creation time pulled, c2's kNow − 1000.
  EXPECT_EQ(puller.watermark(QStringLiteral("trainer")), kNow - 1000);
  for (const auto& query : source.seen) {
    EXPECT_LE(query.clientIds.size(), 1);
    EXPECT_EQ(query.limit, 2);
  }

  // Next time only what is newer than the watermark less the overlap is asked for.
  source.seen.clear();
  run(puller, {QStringLiteral("c1"), QStringLiteral("c2")});
  ASSERT_FALSE(source.seen.empty());
  // The next pull asks from the watermark less 300,000 ms, five minutes of overlap: kNow − 1000 −
  // 300,000.
  EXPECT_EQ(source.seen.front().createdAfterMs, kNow - 1000 - 300'000);
}

TEST_F(SetLogPullerTest, AnInterruptedFirstPullLeavesNothingAndNoWatermark) {
  for (int i = 0; i < 5; ++i)
    source.rows.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("c1"), kNow - 10, kNow - 10});
  // The first page [a0 a1] is answered, then the second request throws.
  source.failRequest = 1;  // the second page
  LogCapture logs;
  auto puller = makePuller(small());
  run(puller, {QStringLiteral("c1")});
  // The page already read is not kept either: a first pull counts only when it completes.
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 0);
  EXPECT_FALSE(puller.watermark(QStringLiteral("trainer")).has_value());
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] pull exercise_set_logs failed: connection reset")));

  source.failRequest = -1;
  // With the failure off, the same pull brings all five rows, since no watermark narrows it.
  run(puller, {QStringLiteral("c1")});
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 5);
}

TEST_F(SetLogPullerTest, ThePageBudgetMakesAFetchIncomplete) {
  for (int i = 0; i < 7; ++i)  // four pages of two, budget three
    source.rows.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("c1"), kNow - 10, kNow - 10});
  auto puller = makePuller(small());
  // fetchAll is called directly with an empty base query and a page handler that accepts every
  // page, to see how running out of pages is reported.
  SetLogPageQuery base;
  const auto result = QCoro::waitFor(
      puller.fetchAll(source, base, {QStringLiteral("c1")}, [](novaro::sync::RowPage&) { return true; }));
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.failure, QStringLiteral("page-budget-exhausted"));
  // A pull under the same budget hits the same limit and writes nothing.
  run(puller, {QStringLiteral("c1")});
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 0) << "an incomplete first pull is not kept";
}

TEST_F(SetLogPullerTest, TheSweepRemovesServerDeletesInsideTheWindowOnly) {
  // Rows created 20, 2 and 1 days before now.
  source.rows = {{QStringLiteral("old"), QStringLiteral("c1"), kNow - 20 * kDay, kNow - 20 * kDay},
                 {QStringLiteral("new1"), QStringLiteral("c1"), kNow - 2 * kDay, kNow - 2 * kDay},
                 {QStringLiteral("new2"), QStringLiteral("c1"), kNow - kDay, kNow - kDay}};
  auto puller = makePuller(SetLogPuller::Limits{});
  run(puller, {QStringLiteral("c1")});
  ASSERT_EQ(localIds(), (QStringList{QStringLiteral("new1"), QStringLiteral("new2"), QStringLiteral("old")}));

  source.rows = {source.rows[2]};  // "old" and "new1" deleted on the server
  run(puller, {QStringLiteral("c1")});
  // new1, two days old, is swept; old, twenty days old, stays because it lies outside the sweep's
  // window.
  EXPECT_EQ(localIds(), (QStringList{QStringLiteral("new2"), QStringLiteral("old")}));

  // A sweep that does not complete deletes nothing.
  source.rows.clear();
  // The next request finds nothing new for c1 and passes; the one after it, the sweep's read,
  // throws, so the empty server answer is not taken as everything being deleted.
  source.failRequest = source.requests + 1;  // existing-client read passes, the sweep read fails
  run(puller, {QStringLiteral("c1")});
  EXPECT_EQ(localIds(), (QStringList{QStringLiteral("new2"), QStringLiteral("old")}));
}

TEST_F(SetLogPullerTest, AFailedWriteStopsTheRestAndKeepsTheWatermark) {
  source.rows = {{QStringLiteral("a1"), QStringLiteral("c1"), kNow - 50, kNow - 50}};
  auto puller = makePuller(SetLogPuller::Limits{});
  run(puller, {QStringLiteral("c1")});
  // The watermark after a1, kNow − 50, which the failed pull must leave unchanged.
  const auto mark = puller.watermark(QStringLiteral("trainer"));
  ASSERT_TRUE(mark.has_value());

  // A local trigger refuses one row; the rows after it are not written.
  database->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON exercise_set_logs WHEN NEW.id = 'a3' "
                                   "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  source.rows.push_back({QStringLiteral("a2"), QStringLiteral("c1"), kNow - 5, kNow - 5});
  source.rows.push_back({QStringLiteral("a3"), QStringLiteral("c1"), kNow - 4, kNow - 4});
  source.rows.push_back({QStringLiteral("a4"), QStringLiteral("c1"), kNow - 3, kNow - 3});
  LogCapture logs;
  run(puller, {QStringLiteral("c1")});
  // RAISE(ABORT, ...) fails the insert of a3 with its message, which reaches the log.
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] upsert exercise_set_log failed: disk says no")));
  // a2 came before the refused row and stays; a4 comes after it and is not written.
  EXPECT_EQ(localIds(), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
  EXPECT_EQ(puller.watermark(QStringLiteral("trainer")), mark);
  // No transaction is left open after the failure.
  EXPECT_FALSE(database->inTransaction());
}

// Pages are written a few at a time; a refused row in a later page of such a write keeps
// every row before it (earlier pages included), stops the fetch, and leaves local writes
// fully durable again.
TEST_F(SetLogPullerTest, ARefusedRowInAWriteOfSeveralPagesKeepsWhatCameBeforeIt) {
  // a01 is pulled first, which leaves a watermark and a table that is not empty before the refused
  // write.
  source.rows = {{QStringLiteral("a01"), QStringLiteral("c1"), kNow - 50, kNow - 50}};
  SetLogPuller::Limits limits;
  limits.pageSize = 2;
  limits.clientsPerRequest = 1;
  // Three pages of two rows make one local write.
  limits.pagesPerWrite = 3;
  auto puller = makePuller(limits);
  run(puller, {QStringLiteral("c1")});
  database->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON exercise_set_logs WHEN NEW.id = 'a09' "
                                   "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  QStringList expected{QStringLiteral("a01")};
  // Ids a02..a15, zero-padded to two digits; only those before a09 are expected to stay.
  for (int i = 2; i <= 15; ++i) {
    const QString id = QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'));
    source.rows.push_back({id, QStringLiteral("c1"), kNow - 20 + i, kNow - 20 + i});
    if (i < 9) expected << id;
  }
  // Only the queries of the next pull are counted.
  const auto before = source.seen.size();
  LogCapture logs;
  // The query starts from kNow − 50 − 300,000, so a01, created at kNow − 50, comes back in the
  // first page together with a02.
  run(puller, {QStringLiteral("c1")});
  // [a01 a02] [a03 a04] [a05 a06] are one write; [a07 a08] [a09 a10] [a11 a12] the next, refused at a09.
  EXPECT_TRUE(logs.has(QStringLiteral("[sync] upsert exercise_set_log failed: disk says no")));
  EXPECT_EQ(localIds(), expected);
  // Counts only full-row pages; ids-only queries are left out.
  const auto pagesRead = std::count_if(source.seen.begin() + static_cast<std::ptrdiff_t>(before), source.seen.end(),
                                       [](const SetLogPageQuery& query) { return !query.idsOnly; });
  EXPECT_EQ(pagesRead, 6) << "[a13 a14] and [a15] are not fetched";
  EXPECT_FALSE(database->inTransaction());
  // SQLite reports the FULL setting of synchronous as 2.
  EXPECT_EQ(database->select(QStringLiteral("PRAGMA synchronous")).front().at(0).toInt(), 2) << "FULL again";
}

TEST_F(SetLogPullerTest, WithoutAMemoryTheNewestLocalRowIsTheWatermark) {
  // A local c1 row whose server_created_at is in seconds; this new puller remembers no watermark.
  seed::insert(*database, seed::SetLogRow{.id = QStringLiteral("x"), .clientId = QStringLiteral("c1"), .actualReps = 1,
                                          .serverCreatedAt = 1700000000});
  auto puller = makePuller(SetLogPuller::Limits{});
  run(puller, {QStringLiteral("c1"), QStringLiteral("c2")});
  ASSERT_GE(source.seen.size(), 2u);
  EXPECT_EQ(source.seen[0].clientIds, QStringList{QStringLiteral("c1")});
  // The c1 query starts from that row: 1,700,000,000 s × 1000 − 300,000 ms.
  EXPECT_EQ(source.seen[0].createdAfterMs, 1700000000LL * 1000 - 300'000);
  EXPECT_EQ(source.seen[1].clientIds, QStringList{QStringLiteral("c2")}) << "a client without rows is new";
  EXPECT_FALSE(source.seen[1].createdAfterMs.has_value());
  // The source has no rows, so the seeded row is the only one.
  EXPECT_EQ(scalar(*database, QStringLiteral("SELECT COUNT(*) FROM exercise_set_logs")).toInt(), 1);
}

// Filling an empty table, the set-log index waits for the end of the fill; it is back before
// the pull ends however the fill ends, and a pull into a table that has rows keeps it.
TEST_F(SetLogPullerTest, AFillFromEmptyBuildsTheIndexAtItsEndAndAnIncrementalPullKeepsIt) {
  // True when the named set-log index exists in the schema.
  const auto hasIndex = [this] {
    return scalar(*database, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                            "AND name = 'idx_exercise_set_logs_session'"))
               .toInt() == 1;
  };
  for (int i = 0; i < 5; ++i)
    source.rows.push_back({QStringLiteral("a%1").arg(i), QStringLiteral("c1"), kNow - 10, kNow - 10});
  std::vector<bool> indexWhileFetching;
  // Records, at each request, whether the index exists at that moment.
  source.onRequest = [&] { indexWhileFetching.push_back(hasIndex()); };
  auto puller = makePuller(small());

  // Cut short: nothing of the client is kept, the index is back.
  source.failRequest = 1;
  LogCapture logs;
  run(puller, {QStringLiteral("c1")});
  // Two requests were made, the second refused, and the index was absent during both.
  EXPECT_EQ(indexWhileFetching, (std::vector<bool>{false, false}));
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 0);
  EXPECT_TRUE(hasIndex());

  source.failRequest = -1;
  indexWhileFetching.clear();
  run(puller, {QStringLiteral("c1")});
  // Three pages of [2, 2, 1] with the index absent throughout; it is in place again once the fill
  // ends.
  EXPECT_EQ(indexWhileFetching, (std::vector<bool>(3, false)));
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 5);
  EXPECT_TRUE(hasIndex());

  // Rows in the table: a later pull, also of a client seen for the first time, keeps the index.
  source.rows.push_back({QStringLiteral("b0"), QStringLiteral("c2"), kNow - 5, kNow - 5});
  indexWhileFetching.clear();
  // c2 has never been pulled, but the table already holds c1's rows, so the index stays.
  run(puller, {QStringLiteral("c1"), QStringLiteral("c2")});
  ASSERT_FALSE(indexWhileFetching.empty());
  EXPECT_EQ(std::count(indexWhileFetching.begin(), indexWhileFetching.end(), false), 0);
  EXPECT_EQ(count(*database, QStringLiteral("exercise_set_logs")), 6);
  // No entry is left in local_deferred_indexes after a pull that kept the index.
  EXPECT_EQ(count(*database, QStringLiteral("local_deferred_indexes")), 0);
}

}  // namespace

/*
 * Tests InboxStore against an in-memory local database driven by a manual clock. It covers loading
 * a user's rows, receiving live notifications, backfilling batches with a cursor, marking read and
 * wiping, plus the static mergeEntries helper. The fixture hands the store a lambda returning the
 * same database, so tests can seed rows, add failing triggers and count rows directly. Store calls
 * are coroutines awaited with QCoro::waitFor. Freshness callbacks that return false, or turn false
 * after their first call, check that work is dropped or undone when a channel goes stale.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>

#include "LogCapture.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/util/Clock.h"
#include "notifications/InboxStore.h"
#include "notifications/backfill_rows.h"

using namespace novaro::notifications;
using novaro::ManualClock;
using novaro::db::LocalDatabase;
using novaro::sync::test::LogCapture;

namespace {

// Fixed instant for the manual clock; test times are written as offsets from it so their order is
// obvious at a glance.
constexpr qint64 kNow = 1'765'800'000'000;  // 2025-12-15 12:00 UTC
const QString kUser = QStringLiteral("user-1");
const QString kOther = QStringLiteral("user-2");

// Every helper entry has the same type and payload, so merge cases differ only in id, received
// time and read time.
InboxEntry entry(const QString& id, qint64 receivedAt, std::optional<qint64> readAt = std::nullopt) {
  return InboxEntry{id, QStringLiteral("client_inactive"), QJsonObject{{QStringLiteral("days"), 3}}, receivedAt, readAt};
}

// Reduces entries to their ids so one list comparison checks both membership and order.
QStringList ids(const QList<InboxEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out.append(e.id);
  return out;
}

class InboxStoreTest : public ::testing::Test {
 protected:
  // Every test depends on the notification_inbox table existing, so a failed initialisation stops
  // the test here instead of failing later in SQL.
  void SetUp() override { ASSERT_TRUE(local.initializeDatabase()); }

  novaro::db::Database& db() { return local.getDb(); }
  // Counts rows matching a raw WHERE fragment with bound parameters; the default "1" matches every
  // row. COUNT(*) always returns exactly one row, so front() is never called on an empty result.
  qint64 rowCount(const QString& where = QStringLiteral("1"), const QVariantList& params = {}) {
    return db().select(QStringLiteral("SELECT COUNT(*) AS n FROM notification_inbox WHERE ") + where, params)
        .front()
        .value(QStringLiteral("n"))
        .toLongLong();
  }
  // Writes straight into the table, bypassing the store, with data as raw text so a test can plant
  // invalid JSON. read_at is not set by this insert.
  void seedRow(const QString& userId, const QString& id, qint64 receivedAt, const QString& data = QStringLiteral("{}")) {
    db().execute(QStringLiteral("INSERT INTO notification_inbox (id, user_id, type, data, received_at) VALUES (?, ?, ?, ?, ?)"),
                 {id, userId, QStringLiteral("client_inactive"), data, receivedAt});
  }
  // Inserts fail from now on (the table refuses every new row).
  void breakInserts() {
    // The trigger fires only before INSERT, so updates such as marking read keep working while
    // inserts fail with the raised message.
    db().execute(QStringLiteral("CREATE TRIGGER refuse_inbox BEFORE INSERT ON notification_inbox "
                                "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  }

  // Members initialise in declaration order, so the clock exists before the database and store are
  // built with it. The store's lambda fetches the database on every call rather than holding it.
  ManualClock clock{kNow};
  LocalDatabase local{QString::fromLatin1(novaro::db::Database::kInMemory), clock};
  InboxStore store{[this]() -> novaro::db::Database& { return local.getDb(); }, clock};
};

// name becomes the test-name suffix; incoming is the new batch, current the list already in
// memory, and expected the merged result.
struct MergeCase {
  const char* name;
  QList<InboxEntry> incoming;
  QList<InboxEntry> current;
  QList<InboxEntry> expected;
};

class MergeEntries : public ::testing::TestWithParam<MergeCase> {};

// mergeEntries is static, so these cases run without a fixture or database.
TEST_P(MergeEntries, UnionByIdNewestFirst) {
  EXPECT_EQ(InboxStore::mergeEntries(GetParam().incoming, GetParam().current), GetParam().expected);
}

// In NewWinsButKeepsCurrentRead, the incoming type replaces the old one, but the incoming read
// time is empty, so the current 99 survives. In NewReadTimeWins, an incoming 50 replaces 99, so a
// present incoming read time wins even when smaller. On equal times the incoming entry sorts
// first.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeEntries,
    ::testing::Values(
        MergeCase{"Interleaves", {entry("b", 20)}, {entry("c", 30), entry("a", 10)},
                  {entry("c", 30), entry("b", 20), entry("a", 10)}},
        MergeCase{"NewWinsButKeepsCurrentRead", {InboxEntry{"a", "client_hard_rating", {}, 10, {}}},
                  {entry("a", 10, 99)}, {InboxEntry{"a", "client_hard_rating", {}, 10, 99}}},
        MergeCase{"NewReadTimeWins", {entry("a", 10, 50)}, {entry("a", 10, 99)}, {entry("a", 10, 50)}},
        MergeCase{"EqualTimesPutIncomingFirst", {entry("new", 10)}, {entry("old", 10)},
                  {entry("new", 10), entry("old", 10)}}),
    [](const ::testing::TestParamInfo<MergeCase>& param) { return std::string(param.param.name); });

// 200 entries with times 1000 down to 801, plus one at 5000, make 201. Cutting to INBOX_CAP drops
// entry "199" (time 801), so the last kept is "198" at 802.
TEST(MergeEntriesCap, CutsToTheNewest200) {
  QList<InboxEntry> current;
  for (int i = 0; i < 200; ++i) current.append(entry(QString::number(i), 1000 - i));
  const auto merged = InboxStore::mergeEntries({entry("newest", 5000)}, current);
  ASSERT_EQ(merged.size(), INBOX_CAP);
  EXPECT_EQ(merged.front().id, QStringLiteral("newest"));
  EXPECT_EQ(merged.back().id, QStringLiteral("198"));
}

// Only kUser's rows load, newest received first. The row whose data is not valid JSON is kept with
// an empty payload rather than dropped. The seeded read_at of 5 comes through, so only "bad"
// counts as unread.
TEST_F(InboxStoreTest, LoadReadsNewestRowsOfTheUserAndRepairsBadData) {
  seedRow(kUser, QStringLiteral("old"), kNow - 2000);
  seedRow(kUser, QStringLiteral("bad"), kNow - 1000, QStringLiteral("{not json"));
  seedRow(kOther, QStringLiteral("theirs"), kNow);
  db().execute(QStringLiteral("UPDATE notification_inbox SET read_at = 5 WHERE id = 'old'"));

  QCoro::waitFor(store.load(kUser));
  EXPECT_EQ(store.state().ownerId, kUser);
  EXPECT_EQ(ids(store.state().entries), (QStringList{"bad", "old"}));
  EXPECT_EQ(store.state().entries[0].data, QJsonObject());
  EXPECT_EQ(store.state().entries[1].readAt, 5);
  EXPECT_EQ(store.state().unreadCount, 1);

  // Another user's load starts from an empty list.
  QCoro::waitFor(store.load(kOther));
  EXPECT_EQ(ids(store.state().entries), QStringList{"theirs"});
}

// Rows s0 to s204 have rising times; load keeps the newest 200. One live receive makes 206 stored
// rows for the user. The trim then deletes the six oldest, s0 to s5, leaving s6 as both the oldest
// stored row and the last in-memory entry.
TEST_F(InboxStoreTest, EveryInsertKeepsOnlyThe200NewestRows) {
  for (int i = 0; i < 205; ++i) seedRow(kUser, QStringLiteral("s%1").arg(i), kNow - 10'000 + i);
  seedRow(kOther, QStringLiteral("theirs"), 1);
  QCoro::waitFor(store.load(kUser));
  ASSERT_EQ(store.state().entries.size(), 200);

  // Arguments are owner, type, payload, an empty freshness check, id and received time.
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("live"), kNow));
  EXPECT_EQ(rowCount(QStringLiteral("user_id = ?"), {kUser}), 200);
  EXPECT_EQ(rowCount(QStringLiteral("id IN ('s0','s1','s2','s3','s4','s5')")), 0);
  EXPECT_EQ(rowCount(QStringLiteral("id = 's6'")), 1);
  EXPECT_EQ(rowCount(QStringLiteral("user_id = ?"), {kOther}), 1);  // trims are per user
  EXPECT_EQ(store.state().entries.size(), 200);
  EXPECT_EQ(store.state().entries.front().id, QStringLiteral("live"));
  EXPECT_EQ(store.state().entries.back().id, QStringLiteral("s6"));
}

// The first call supplies its own id and time; the second passes neither. It gets a generated id
// and the clock's now, which sorts it first. The payload is stored as compact JSON text, and
// changed fires at least once per receive.
TEST_F(InboxStoreTest, ReceiveUsesPayloadIdAndTimeOrMakesThem) {
  QSignalSpy changed(&store, &InboxStore::changed);
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {{QStringLiteral("days"), 4}}, {},
                               QStringLiteral("n-1"), kNow - 5000));
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, {}, QString(), std::nullopt));
  ASSERT_EQ(store.state().entries.size(), 2);
  EXPECT_EQ(store.state().ownerId, kUser);
  EXPECT_EQ(store.state().entries[0].receivedAt, kNow);
  EXPECT_FALSE(store.state().entries[0].id.isEmpty());
  EXPECT_EQ(store.state().entries[1], (InboxEntry{"n-1", "client_inactive", {{"days", 4}}, kNow - 5000, {}}));
  EXPECT_EQ(store.state().unreadCount, 2);
  EXPECT_GE(changed.count(), 2);
  const auto stored = db().select(QStringLiteral("SELECT data FROM notification_inbox WHERE id = 'n-1'"));
  EXPECT_EQ(stored.front().value(QStringLiteral("data")).toString(), QStringLiteral("{\"days\":4}"));
}

// After load, kUser owns the store, so a receive for kOther is ignored. The kUser receive with a
// check that always returns false is dropped before any write.
TEST_F(InboxStoreTest, ReceiveForAnotherOwnerOrAStaleChannelStoresNothing) {
  QCoro::waitFor(store.load(kUser));
  QCoro::waitFor(store.receive(kOther, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("x"), kNow));
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, [] { return false; }, QStringLiteral("y"), kNow));
  EXPECT_EQ(rowCount(), 0);
  EXPECT_TRUE(store.state().entries.isEmpty());
}

// The check passes on its first call and fails on every later one. The row is inserted and then
// deleted when the later check fails, leaving neither a stored row nor an in-memory entry.
TEST_F(InboxStoreTest, AChannelThatGoesStaleWhileStoringTakesItsRowBack) {
  int calls = 0;
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, [&calls] { return ++calls == 1; },
                               QStringLiteral("late"), kNow));
  EXPECT_EQ(rowCount(), 0);
  EXPECT_TRUE(store.state().entries.isEmpty());
}

// The insert aborts through the trigger; the error is logged with its prefix, yet the entry is
// still added to memory.
TEST_F(InboxStoreTest, AFailedInsertStillShowsTheEntry) {
  LogCapture logs;
  breakInserts();
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("n"), kNow));
  EXPECT_TRUE(logs.has(QStringLiteral("[inbox] could not persist notification:")));
  EXPECT_EQ(ids(store.state().entries), QStringList{"n"});
}

// Backfill takes owner, entries, a freshness check and the newest time. The live and backfilled
// copies share id "n", so one row and one entry result. Once read, repeats from either path leave
// read_at set.
TEST_F(InboxStoreTest, SameNotificationLiveAndByBackfillIsStoredOnceAndStaysUnreadUntilRead) {
  QCoro::waitFor(store.backfill(kUser, {entry("n", kNow - 1000)}, {}, kNow - 1000));
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("n"), kNow - 1000));
  EXPECT_EQ(rowCount(), 1);
  ASSERT_EQ(store.state().entries.size(), 1);
  EXPECT_EQ(store.state().unreadCount, 1);

  QCoro::waitFor(store.markRead(kUser, QStringLiteral("n")));
  EXPECT_EQ(store.state().unreadCount, 0);
  // A repeat after reading neither duplicates nor resurrects it as unread.
  QCoro::waitFor(store.receive(kUser, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("n"), kNow - 1000));
  QCoro::waitFor(store.backfill(kUser, {entry("n", kNow - 1000)}, {}, kNow - 1000));
  EXPECT_EQ(rowCount(), 1);
  EXPECT_EQ(store.state().unreadCount, 0);
  EXPECT_EQ(rowCount(QStringLiteral("read_at IS NULL")), 0);
}

// The cursor starts unset and only ever increases. A pass whose newest time is older than the
// cursor is ignored. A pass with no rows but a newer time still advances it, and a pass with
// neither changes nothing.
TEST_F(InboxStoreTest, BackfillMergesNewRowsAndMovesTheCursorOnlyForward) {
  EXPECT_FALSE(store.backfillCursor(kUser).has_value());
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow - 3000), entry("b", kNow - 2000)}, {}, kNow - 1000));
  EXPECT_EQ(ids(store.state().entries), (QStringList{"b", "a"}));
  EXPECT_EQ(store.backfillCursor(kUser), kNow - 1000);

  // An older pass never moves it back.
  QCoro::waitFor(store.backfill(kUser, {}, {}, kNow - 9000));
  EXPECT_EQ(store.backfillCursor(kUser), kNow - 1000);
  // A pass of unrendered rows only (no rows, a newest time) still moves it.
  QCoro::waitFor(store.backfill(kUser, {}, {}, kNow));
  EXPECT_EQ(store.backfillCursor(kUser), kNow);
  // Nothing at all: nothing changes.
  QCoro::waitFor(store.backfill(kUser, {}, {}, std::nullopt));
  EXPECT_EQ(store.backfillCursor(kUser), kNow);
}

// The first pass stores "a" and sets the cursor to kNow - 3000. After inserts break, the second
// pass fails, logs, and changes neither the cursor nor memory, so "b" and "c" stay absent.
TEST_F(InboxStoreTest, ABackfillThatFailsToStoreLeavesTheCursor) {
  LogCapture logs;
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow - 3000)}, {}, kNow - 3000));
  breakInserts();
  QCoro::waitFor(store.backfill(kUser, {entry("b", kNow - 2000), entry("c", kNow - 1000)}, {}, kNow - 1000));
  EXPECT_TRUE(logs.has(QStringLiteral("[inbox] could not persist backfilled notifications:")));
  EXPECT_EQ(store.backfillCursor(kUser), kNow - 3000);
  EXPECT_EQ(ids(store.state().entries), QStringList{"a"});
}

// The check fails after its first call, so the stored row is removed, the cursor stays unset and
// memory is untouched.
TEST_F(InboxStoreTest, ABackfillThatGoesStaleLeavesNeitherRowsNorCursor) {
  int calls = 0;
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow - 3000)}, [&calls] { return ++calls == 1; }, kNow - 3000));
  EXPECT_EQ(rowCount(), 0);
  EXPECT_FALSE(store.backfillCursor(kUser).has_value());
  EXPECT_TRUE(store.state().entries.isEmpty());
}

// kUser owns the store after load, so backfill for kOther writes no rows and sets no cursor for
// kOther.
TEST_F(InboxStoreTest, BackfillForAnotherOwnerIsIgnored) {
  QCoro::waitFor(store.load(kUser));
  QCoro::waitFor(store.backfill(kOther, {entry("a", kNow)}, {}, kNow));
  EXPECT_EQ(rowCount(), 0);
  EXPECT_FALSE(store.backfillCursor(kOther).has_value());
}

// Entries sort c, b, a, so index 1 is "b" and index 0 is "c". Advancing the clock 10 ms before
// each mark makes read times distinct. "b" is read at kNow + 10 and keeps it on a repeat at kNow +
// 20. markAllRead then stamps "c" with kNow + 20.
TEST_F(InboxStoreTest, MarkReadAndMarkAllReadWriteBothPlaces) {
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow - 3000), entry("b", kNow - 2000), entry("c", kNow - 1000)}, {},
                                kNow - 1000));
  seedRow(kOther, QStringLiteral("theirs"), kNow);
  clock.advanceMs(10);
  QCoro::waitFor(store.markRead(kUser, QStringLiteral("b")));
  EXPECT_EQ(store.state().unreadCount, 2);
  EXPECT_EQ(store.state().entries[1].readAt, kNow + 10);
  EXPECT_EQ(rowCount(QStringLiteral("read_at = ?"), {kNow + 10}), 1);

  clock.advanceMs(10);
  QCoro::waitFor(store.markRead(kUser, QStringLiteral("b")));  // already read: keeps its first time
  EXPECT_EQ(store.state().entries[1].readAt, kNow + 10);
  QCoro::waitFor(store.markAllRead(kUser));
  EXPECT_EQ(store.state().unreadCount, 0);
  EXPECT_EQ(store.state().entries[0].readAt, kNow + 20);
  EXPECT_EQ(rowCount(QStringLiteral("read_at IS NULL")), 1);  // only the other user's row
}

// The update trigger makes both writes fail, each logged with its own message. Memory is not
// changed, so the unread count stays 1.
TEST_F(InboxStoreTest, MarkReadFailureLeavesMemory) {
  LogCapture logs;
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow)}, {}, kNow));
  db().execute(QStringLiteral("CREATE TRIGGER refuse_read BEFORE UPDATE ON notification_inbox "
                              "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
  QCoro::waitFor(store.markRead(kUser, QStringLiteral("a")));
  QCoro::waitFor(store.markAllRead(kUser));
  EXPECT_TRUE(logs.has(QStringLiteral("[inbox] could not mark notification read:")));
  EXPECT_TRUE(logs.has(QStringLiteral("[inbox] could not mark notifications read:")));
  EXPECT_EQ(store.state().unreadCount, 1);
}

// Wipe raises the generation, resets state to default, deletes rows of every user and clears the
// cursor. Afterwards a receive for another user sets the owner to that user.
TEST_F(InboxStoreTest, WipeEmptiesMemoryAndBothTablesAndAdvancesTheGeneration) {
  QCoro::waitFor(store.backfill(kUser, {entry("a", kNow)}, {}, kNow));
  seedRow(kOther, QStringLiteral("theirs"), kNow);
  const quint64 before = store.generation();
  QCoro::waitFor(store.wipe());
  EXPECT_GT(store.generation(), before);
  EXPECT_EQ(store.state(), InboxState{});
  EXPECT_EQ(rowCount(), 0);
  EXPECT_FALSE(store.backfillCursor(kUser).has_value());
  // The next user starts clean and may take the store.
  QCoro::waitFor(store.receive(kOther, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("b"), kNow));
  EXPECT_EQ(store.state().ownerId, kOther);
}

}  // namespace

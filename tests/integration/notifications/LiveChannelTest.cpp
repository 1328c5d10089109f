// The trainer's live channel against the local backend: broadcasts reaching the inbox and
// the toasts, the backfill on every join (window, page, cursor), rejoins during a pass,
// and the subscription following the signed-in user.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "SyncTestDatabase.h"
#include "i18n/Catalogues.h"
#include "i18n/FixedTranslator.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/RealtimeClient.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "notifications/InboxStore.h"
#include "notifications/LiveChannel.h"
#include "notifications/Notifier.h"
#include "notifications/ToastPresenter.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::notifications;
using novaro::test::BackendHttp;
using novaro::test::FaultSwitches;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// Password shared by every account this file signs up.
const QString kPassword = QStringLiteral("correct horse 42");
constexpr qint64 kMinuteMs = 60LL * 1000;
// 24 × 60 minutes of 60 000 ms each, which is 86 400 000 ms.
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

// The desktop notifier: permission granted, toasts recorded.
class RecordingNotifier final : public Notifier {
 public:
  // Every permission query answers Granted, so toasts are never held back by permission.
  std::optional<NotificationPermission> decidedPermission() const override { return NotificationPermission::Granted; }
  QCoro::Task<bool> isPermissionGranted() override { co_return true; }
  QCoro::Task<NotificationPermission> requestPermission() override { co_return NotificationPermission::Granted; }
  // Each call to show is kept in shown, so tests can count toasts and read their title and body.
  void show(const QString& title, const QString& body) override { shown.append({title, body}); }
  QList<QPair<QString, QString>> shown;
};

// Live-channel fixture. A fresh client, database, inbox, presenter and channel are built for every
// test, over one backend process shared by the suite.
class LiveChannelTest : public ::testing::Test {
 protected:
  // Starts the backend once, with its fault switches enabled and the realtime join-error delay set
  // to 0. The tests use the switches to drop websockets and to delay reads.
  static void SetUpTestSuite() {
    LocalBackendProcess::Options options;
    options.extraArgs << QStringLiteral("--faults") << QStringLiteral("--realtime-join-error-delay")
                      << QStringLiteral("0");
    s_backend = new LocalBackendProcess(options);
    s_backend->start();
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }

  // Per test: skip when the backend is unavailable, then build the client with a short realtime
  // backoff list so that rejoins after a dropped socket come quickly. The object order follows the
  // dependencies, since the channel takes the client, inbox, presenter and clock. A new trainer is
  // signed up and signed in last.
  void SetUp() override {
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_backend->error().isEmpty()) << s_backend->error().toStdString();
    backend::ClientOptions options;
    options.realtime.backoffMs = {20, 50, 100};
    client = std::make_unique<backend::SupabaseClient>(
        backend::BackendConfig{QUrl(s_backend->url()), QString::fromLatin1(s_backend->anonKey())}, clock, &credentials,
        nullptr, options);
    database = novaro::sync::test::makeSyncDatabase();
    // The inbox reaches the database through a callback that reads the fixture's pointer on each
    // call.
    inbox = std::make_unique<InboxStore>([this]() -> db::Database& { return *database; }, clock);
    toasts = std::make_unique<ToastPresenter>(notifier);
    auto catalogues = std::make_shared<i18n::Catalogues>();
    // The translator factory builds an English translator over catalogues shared by its copies.
    // The toast titles and bodies checked below are these English texts.
    live = std::make_unique<LiveChannel>(
        *client, *inbox, *toasts, [catalogues] { return i18n::FixedTranslator(catalogues, QStringLiteral("en")); },
        clock);
    trainer = signUpAndIn(QStringLiteral("trainer"));
  }

  void TearDown() override {
    // Clears every fault after each test, so a pending delay or drop cannot reach the next one.
    if (s_backend && !s_backend->unavailable()) FaultSwitches(s_backend->url(), s_backend->serviceKey()).clear();
    // The channel is destroyed before the client, inbox and presenter it was given.
    live.reset();
  }

  // Signs a unique address up for the role, then signs in with it, so the client now holds that
  // user's session. It returns the user id, or an empty string when sign-up gave no user.
  QString signUpAndIn(const QString& role) {
    const QString email =
        QStringLiteral("%1-%2@example.com").arg(role, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const auto result = runTask(client->auth().signUp(
        email, kPassword, QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("full_name"), role}}));
    EXPECT_TRUE(result.user.has_value());
    runTask(client->auth().signInWithPassword(email, kPassword));
    return result.user ? result.user->id : QString();
  }

  // UTC time with milliseconds in ISO 8601 form, the form written into created_at.
  static QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

  // One client_inactive row for profileId, with a fresh id and a created_at at createdMs. Its
  // data, a client name and 5 days, is what the toast text is built from, for example "Bea hasn't
  // trained in 5 days".
  QJsonObject notification(const QString& profileId, qint64 createdMs, const QString& clientName = QStringLiteral("Bea")) {
    return QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {QStringLiteral("profile_id"), profileId},
                       {QStringLiteral("type"), QStringLiteral("client_inactive")},
                       {QStringLiteral("data"), QJsonObject{{QStringLiteral("clientName"), clientName},
                                                           {QStringLiteral("days"), 5}}},
                       {QStringLiteral("created_at"), iso(createdMs)}};
  }
  // Written as the service (the only writer of notifications); each row is broadcast.
  void insertNotifications(const QJsonArray& rows) {
    // Plain HTTP with the service key as both API key and bearer. Any status of 300 or above fails
    // the test that called this helper.
    BackendHttp http(s_backend->url());
    auto headers = BackendHttp::keyHeaders(s_backend->serviceKey(), s_backend->serviceKey());
    headers.emplaceBack("Content-Type", "application/json");
    const auto reply = http.send("POST", QStringLiteral("/rest/v1/notifications"),
                                 QJsonDocument(rows).toJson(QJsonDocument::Compact), headers);
    ASSERT_LT(reply.status, 300) << reply.body.toStdString();
  }
  // Inserts one row and returns its id, so tests can look for that exact id in the inbox.
  QString insertNotification(const QString& profileId, qint64 createdMs, const QString& clientName = QStringLiteral("Bea")) {
    const QJsonObject row = notification(profileId, createdMs, clientName);
    insertNotifications(QJsonArray{row});
    return row.value(QStringLiteral("id")).toString();
  }

  // Counts the rows persisted in the inbox table, as opposed to the inbox's in-memory state.
  qint64 storedRows() {
    return novaro::sync::test::scalar(*database, QStringLiteral("SELECT COUNT(*) FROM notification_inbox")).toLongLong();
  }
  // Linear search over the inbox's in-memory entries.
  bool hasEntry(const QString& id) {
    for (const auto& entry : inbox->state().entries)
      if (entry.id == id) return true;
    return false;
  }
  // Starts listening and waits for the first join's backfill to end.
  void listen(const QString& userId, QSignalSpy& passes) {
    // The pass count is taken before setUser, so a pass that finished earlier cannot satisfy the
    // wait. The wait then needs a newer pass and no backfill still running, for up to 15 s.
    const auto before = passes.count();
    live->setUser(userId);
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes.count() > before && !live->isBackfilling(); }, 15000));
  }

  static LocalBackendProcess* s_backend;
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  backend::MemoryCredentialStore credentials;
  std::unique_ptr<backend::SupabaseClient> client;
  std::unique_ptr<db::Database> database;
  std::unique_ptr<InboxStore> inbox;
  RecordingNotifier notifier;
  std::unique_ptr<ToastPresenter> toasts;
  std::unique_ptr<LiveChannel> live;
  QString trainer;
};

LocalBackendProcess* LiveChannelTest::s_backend = nullptr;

// A live row is shown once as a toast and stored once. A later rejoin's backfill finds the same id
// already stored and neither duplicates it nor toasts again.
TEST_F(LiveChannelTest, ABroadcastReachesTheInboxAndAToastAndABackfillDoesNotRepeatIt) {
  QSignalSpy passes(live.get(), &LiveChannel::backfillPassFinished);
  QSignalSpy shown(live.get(), &LiveChannel::notificationShown);
  listen(trainer, passes);
  EXPECT_EQ(storedRows(), 0);

  // Created one minute in the past, so the receivedAt check below shows the entry takes the row's
  // created_at, not its arrival time. Times are compared in whole seconds.
  const QString id = insertNotification(trainer, clock.nowMs() - kMinuteMs);
  // The insert's reply and the broadcast race: count, do not wait for a new emission.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 10000));
  ASSERT_EQ(inbox->state().entries.size(), 1);
  EXPECT_EQ(inbox->state().entries[0].id, id) << "the broadcast's own id, so a backfill finds it stored";
  EXPECT_EQ(inbox->state().entries[0].receivedAt / 1000, (clock.nowMs() - kMinuteMs) / 1000);
  EXPECT_EQ(inbox->state().unreadCount, 1);
  ASSERT_EQ(notifier.shown.size(), 1);
  // The English title and body for the client_inactive type, filled from the row's data.
  EXPECT_EQ(notifier.shown[0].first, QStringLiteral("Check in needed"));
  EXPECT_EQ(notifier.shown[0].second, QStringLiteral("Bea hasn't trained in 5 days"));

  // A rejoin backfills the same row: stored once, still unread.
  FaultSwitches(s_backend->url(), s_backend->serviceKey()).dropWebSockets();
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes.count() >= 2 && !live->isBackfilling(); }, 15000));
  EXPECT_EQ(storedRows(), 1);
  EXPECT_EQ(inbox->state().unreadCount, 1);
  EXPECT_EQ(notifier.shown.size(), 1) << "a backfill fills the inbox without toasts";
}

// Checks the first join's limits (thirty days at most, 200 rows at most) and shows that a later
// join reads from the stored cursor with some overlap.
TEST_F(LiveChannelTest, AFirstJoinReadsThirtyDaysAtMostTwoHundredRowsAndLaterJoinsStartAtTheCursor) {
  const qint64 now = clock.nowMs();
  QJsonArray rows;
  // One row 31 days old, outside the thirty-day window, plus 205 rows one minute apart. With i
  // from 0 to 204, their ages run from 300 down to 96 minutes, so the newest is at i = 204.
  rows.append(notification(trainer, now - 31 * kDayMs, QStringLiteral("Too old")));
  for (int i = 0; i < 205; ++i) rows.append(notification(trainer, now - (300 - i) * kMinuteMs));
  insertNotifications(rows);
  // created_at of the newest row (i = 204).
  const qint64 newest = now - 96 * kMinuteMs;

  QSignalSpy passes(live.get(), &LiveChannel::backfillPassFinished);
  listen(trainer, passes);
  // Only 200 of the 205 rows in the window are stored, and the newest comes first.
  EXPECT_EQ(storedRows(), 200);
  EXPECT_EQ(inbox->state().entries.size(), 200);
  EXPECT_EQ(inbox->state().entries.first().receivedAt / 1000, newest / 1000);
  // The per-user cursor stands at the newest stored row's time.
  ASSERT_TRUE(inbox->backfillCursor(trainer).has_value());
  EXPECT_EQ(*inbox->backfillCursor(trainer) / 1000, newest / 1000);
  // The backfill fills the inbox but shows no toasts.
  EXPECT_TRUE(notifier.shown.isEmpty());

  // While nobody listens: one row inside the cursor's overlap, one just before it.
  live->setUser(std::nullopt);
  // Clearing the user removes the realtime channel.
  EXPECT_TRUE(client->realtime().channels().isEmpty());
  // One row 4 minutes older than the cursor and one 6 minutes older. On rejoin only the first is
  // read back, so the read starts more than 4 and at most 6 minutes before the cursor.
  const QString inOverlap = insertNotification(trainer, newest - 4 * kMinuteMs);
  const QString beforeWindow = insertNotification(trainer, newest - 6 * kMinuteMs);
  listen(trainer, passes);
  EXPECT_TRUE(hasEntry(inOverlap));
  EXPECT_FALSE(hasEntry(beforeWindow));
  // The overlap row is added, yet the stored count stays at 200.
  EXPECT_EQ(storedRows(), 200) << "still capped";
  EXPECT_EQ(*inbox->backfillCursor(trainer) / 1000, newest / 1000) << "the cursor never moves back";
}

// Rejoins that land while a backfill pass is reading are folded together, so three quick rejoins
// make the held pass plus exactly one follow-up.
TEST_F(LiveChannelTest, TwoQuickRejoinsDuringABackfillCauseExactlyOneMorePass) {
  QSignalSpy passes(live.get(), &LiveChannel::backfillPassFinished);
  QSignalSpy joins(live.get(), &LiveChannel::subscribed);
  listen(trainer, passes);
  ASSERT_EQ(passes.count(), 1);

  FaultSwitches faults(s_backend->url(), s_backend->serviceKey());
  // The next pass's read is held back long enough for two rejoins to land during it.
  faults.delay("GET", QStringLiteral("/rest/v1/notifications"), 4000, 1);
  // Three drops in a row. The first starts the held pass, and the second and third land while it
  // is still reading.
  for (int rejoin = 1; rejoin <= 3; ++rejoin) {
    faults.dropWebSockets();
    // subscribed counts every join, including the one made by listen, so after drop n it reaches 1
    // + n.
    ASSERT_TRUE(QTest::qWaitFor([&] { return joins.count() == 1 + rejoin; }, 10000)) << "rejoin " << rejoin;
    ASSERT_TRUE(live->isBackfilling());
  }
  ASSERT_EQ(passes.count(), 1) << "the first rejoin's pass is still reading";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !live->isBackfilling(); }, 15000));
  // The first listen's pass, the held pass, and one more for the two later rejoins: 3 in all.
  EXPECT_EQ(passes.count(), 3) << "the held pass and exactly one more";
}

TEST_F(LiveChannelTest, TheSubscriptionFollowsTheSignedInUser) {
  QSignalSpy passes(live.get(), &LiveChannel::backfillPassFinished);
  QSignalSpy shown(live.get(), &LiveChannel::notificationShown);
  listen(trainer, passes);
  // setUser with the current user keeps its single channel instead of opening a second.
  live->setUser(trainer);  // the same user: the live subscription stays
  EXPECT_EQ(client->realtime().channels().size(), 1);

  const QString first = trainer;
  // Wiping the inbox leaves it empty before the second trainer signs in, so the final entry count
  // only sees the second trainer's row.
  runTask(inbox->wipe());  // what sign-out does to the inbox
  const QString second = signUpAndIn(QStringLiteral("trainer"));
  // Listening for the new user replaces the channel, so there is still exactly one, now for the
  // second trainer.
  listen(second, passes);
  ASSERT_EQ(client->realtime().channels().size(), 1);
  EXPECT_EQ(live->userId(), second);

  // One row for each trainer. Only the second trainer's row may reach the toast and the inbox.
  insertNotification(first, clock.nowMs(), QStringLiteral("For the first"));
  const QString mine = insertNotification(second, clock.nowMs(), QStringLiteral("For the second"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 10000));
  EXPECT_TRUE(hasEntry(mine));
  ASSERT_EQ(notifier.shown.size(), 1);
  EXPECT_EQ(notifier.shown[0].second, QStringLiteral("For the second hasn't trained in 5 days"));
  // The inbox holds the second trainer's row alone.
  EXPECT_EQ(inbox->state().entries.size(), 1);

  // After the user is cleared there is no channel, so a row inserted later is not toasted.
  live->setUser(std::nullopt);
  EXPECT_FALSE(live->userId().has_value());
  EXPECT_TRUE(client->realtime().channels().isEmpty());
  insertNotification(second, clock.nowMs(), QStringLiteral("Late"));
  EXPECT_EQ(notifier.shown.size(), 1) << "nothing listens after sign-out";
}

}  // namespace

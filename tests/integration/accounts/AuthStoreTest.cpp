// The auth store against the local backend: password sign-in, restore from the stored
// session, a session that ends for good, sign-out while offline, the trainer gate and the
// daily last-seen report.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "support/QuietSyncBackend.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"
#include "accounts/AuthStore.h"
#include "accounts/TrainerGate.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/db/mirror_owner.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/ManualConnectivity.h"
#include "notifications/InboxStore.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using novaro::accounts::AuthStore;
using novaro::accounts::GateState;
using novaro::accounts::LastSeenResult;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// createAccount and signIn both use this password, so every account in these tests can be signed
// in to.
const QString kPassword = QStringLiteral("secret-pass");

// One running program: its client, local database, engine, inbox and auth store.
struct App {
  // This constructor delegates with the running backend's URL and key. The other constructor lets
  // a test point the client at any address.
  App(const LocalBackendProcess& backend, ManualClock& clock, backend::MemoryCredentialStore& credentials,
      ManualConnectivity& connectivity, const QString& folder)
      : App(QUrl(backend.url()), backend.anonKey(), clock, credentials, connectivity, folder) {}
  // Members are initialized in declaration order. syncBackend, client, database, settings, sync
  // and inbox must all exist before auth, which takes references to them. Moving a member below
  // one that uses it would hand over an object that is not yet built.
  App(const QUrl& url, const QByteArray& anonKey, ManualClock& clock, backend::MemoryCredentialStore& credentials,
      ManualConnectivity& connectivity, const QString& folder)
      : client(backend::BackendConfig{url, QString::fromLatin1(anonKey)}, clock, &credentials),
        database(folder + QStringLiteral("/corvia.db"), clock),
        settings(folder + QStringLiteral("/local-storage.json")),
        sync(syncBackend, [this]() -> db::Database& { return database.getDb(); }, connectivity, clock),
        inbox([this]() -> db::Database& { return database.getDb(); }, clock),
        auth(client, database, sync, inbox, settings, connectivity, clock) {}

  // The sync service is built on this backend rather than on the HTTP client.
  QuietSyncBackend syncBackend;
  backend::SupabaseClient client;
  db::LocalDatabase database;
  KeyValueStore settings;
  sync::SyncService sync;
  notifications::InboxStore inbox;
  AuthStore auth;
};

class AuthStoreTest : public ::testing::Test {
 protected:
  // A backend that cannot run on this machine skips the test. Any other start failure fails it.
  void SetUp() override {
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    // Each test gets a new App over the fixture's clock, credential store, connectivity and
    // folder. Tests that reset `app` and build another reuse that same state.
    app = std::make_unique<App>(backend, clock, credentials, connectivity, folder.path());
  }

  // A confirmed account made straight through the auth service.
  QString createAccount(const QString& email, const QString& role) {
    // The account is created with a fixed full name and the given role. Its profile id is
    // returned.
    return BackendHttp(backend.url()).signUpAccount(backend.anonKey(), email, kPassword, QStringLiteral("Ana Ruiz"), role);
  }

  // This opens a direct Postgres connection to the backend's database, so a test can read or
  // change rows without going through the API.
  std::unique_ptr<local::PgConnection> pg() {
    return std::make_unique<local::PgConnection>(
        local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
  }

  // The profile loads after signIn returns, so the helper waits up to 10 seconds for it before the
  // test goes on.
  void signIn(App& target, const QString& email) {
    runTask(target.auth.initialize());
    runTask(target.auth.signIn(email, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.auth.state().profile.has_value(); }, 10000));
  }

  qint64 localCount(App& target, const QString& table) {
    return target.database.getDb()
        .select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table)
        .front()
        .value(QStringLiteral("n"))
        .toLongLong();
  }

  // Members are destroyed in reverse order, so `app` goes first and the clock, stores, folder and
  // backend it refers to outlive it.
  LocalBackendProcess backend;
  QTemporaryDir folder;
  // The manual clock starts at the real current time, so token lifetimes and dates agree with the
  // server's own clock.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  backend::MemoryCredentialStore credentials;
  ManualConnectivity connectivity{true};
  std::unique_ptr<App> app;
};

TEST_F(AuthStoreTest, PasswordSignInStartsTheSessionAndLoadsTheBackendProfile) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  // With no stored session, initialize ends with loading finished and nobody signed in.
  runTask(app->auth.initialize());
  EXPECT_FALSE(app->auth.state().isLoading);
  EXPECT_FALSE(app->auth.state().isAuthenticated);

  runTask(app->auth.signIn(QStringLiteral("ana@example.org"), kPassword));
  // The wait requires non-empty profile columns, so it passes only once the backend's copy of the
  // profile is loaded.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->auth.state().profile && !app->auth.state().profile->columns.isEmpty(); }, 10000));
  const auto& state = app->auth.state();
  EXPECT_TRUE(state.isAuthenticated);
  ASSERT_TRUE(state.user.has_value());
  EXPECT_EQ(state.user->id, id);
  EXPECT_EQ(state.profile->role, QStringLiteral("trainer"));
  EXPECT_EQ(state.profile->fullName, QStringLiteral("Ana Ruiz"));
  EXPECT_EQ(state.profile->notificationPrefs, QJsonObject());  // the backend's default object
  EXPECT_TRUE(app->database.isInitialized());
  // Signing in also starts the sync engine.
  EXPECT_TRUE(app->sync.engine().getState().isRunning);

  // The daily report ran for this user and kept today's local date.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->settings.contains(accounts::LastSeenReporter::storageKey(id)); }, 10000));
  // The stored value is the local calendar date of the manual clock's current time.
  EXPECT_EQ(app->settings.value(accounts::LastSeenReporter::storageKey(id)),
            accounts::LastSeenReporter::localDate(clock.now()));
  const auto seen = pg()->exec(QStringLiteral("select last_seen_at is not null from public.profiles where id = $1"), {id});
  // Postgres returns a boolean as the text "t" for true.
  EXPECT_EQ(seen.text(0, 0), QStringLiteral("t"));
}

TEST_F(AuthStoreTest, AWrongPasswordIsRaisedUnchangedAndSignsNobodyIn) {
  createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  runTask(app->auth.initialize());
  // The error must reach the caller as an AuthError.
  EXPECT_THROW(runTask(app->auth.signIn(QStringLiteral("ana@example.org"), QStringLiteral("wrong-pass"))), AuthError);
  EXPECT_FALSE(app->auth.state().isAuthenticated);
  // A failed sign-in leaves the sync engine stopped.
  EXPECT_FALSE(app->sync.engine().getState().isRunning);
}

TEST_F(AuthStoreTest, ANewRunRestoresTheStoredSession) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  // Destroying the App ends that program. The fixture's credential store survives it and still
  // holds the session.
  app.reset();

  // A new folder means an empty mirror, so the restored profile cannot come from local rows.
  QTemporaryDir otherFolder;
  App restored(backend, clock, credentials, connectivity, otherFolder.path());
  // isLoading is already true when the App is built and stays so until initialize has run.
  EXPECT_TRUE(restored.auth.state().isLoading);
  runTask(restored.auth.initialize());
  EXPECT_FALSE(restored.auth.state().isLoading);
  EXPECT_TRUE(restored.auth.state().isAuthenticated);
  ASSERT_TRUE(restored.auth.state().profile.has_value());
  EXPECT_EQ(restored.auth.state().profile->id, id);
  EXPECT_TRUE(restored.sync.engine().getState().isRunning);
}

// A restore that finds the profile in the mirror does not wait on the network for it: the
// backend's copy replaces it when it comes, and a backend that never answers keeps nothing waiting.
TEST_F(AuthStoreTest, ARestoreWithALocalProfileFinishesWithoutWaitingForTheBackend) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  app.reset();
  ManualConnectivity online{true};
  // The locally seeded profile uses a name that is different from the backend's, so the assertions
  // can tell which copy is shown.
  const auto seedLocalProfile = [&](const QString& dataFolder) {
    db::LocalDatabase database(dataFolder + QStringLiteral("/corvia.db"), clock);
    ASSERT_TRUE(database.initializeDatabase());
    test::insert(database.getDb(), test::ProfileRow{.id = id,
                                                    .email = QStringLiteral("ana@example.org"),
                                                    .fullName = QStringLiteral("Ana (this device)"),
                                                    .role = QStringLiteral("trainer")});
  };

  // A backend that accepts the connection and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Accepted sockets are kept in this list so their connections stay open and every request waits
  // without a reply.
  QList<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) held.append(socket);
  });
  {
    QTemporaryDir unanswered;
    seedLocalProfile(unanswered.path());
    // The client points at the silent server, while the credential store still holds the session
    // saved by the earlier sign-in.
    App restored(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), backend.anonKey(), clock,
                 credentials, online, unanswered.path());
    // Initialize must finish within 5 seconds even though no request can complete.
    runTask(restored.auth.initialize(), 5000);
    const auto& state = restored.auth.state();
    EXPECT_FALSE(state.isLoading);
    EXPECT_TRUE(state.isAuthenticated);
    ASSERT_TRUE(state.profile.has_value());
    // The name shown is the mirror's copy.
    EXPECT_EQ(state.profile->fullName, QStringLiteral("Ana (this device)"));
    EXPECT_EQ(state.profile->role, QStringLiteral("trainer"));
  }  // gone with the refresh still waiting

  // With the backend answering, its copy of the profile arrives after the restore.
  QTemporaryDir answered;
  seedLocalProfile(answered.path());
  // Same stored session, but the client now points at the real backend.
  App restored(backend, clock, credentials, online, answered.path());
  runTask(restored.auth.initialize());
  EXPECT_FALSE(restored.auth.state().isLoading);
  // The backend's full name eventually replaces the one seeded locally.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return restored.auth.state().profile && restored.auth.state().profile->fullName == u"Ana Ruiz"; }, 10000));
}

// Opened offline the morning after: the stored access token has expired and its renewal
// cannot reach the server. The restore still signs in from the mirror at once; the renewal
// keeps trying in the background instead of holding the spinner up.
TEST_F(AuthStoreTest, AnExpiredSessionRestoresOfflineWithoutWaitingForItsRenewal) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  app.reset();
  clock.advanceMs(12 * 3600 * 1000);  // the token lasts an hour
  // With connectivity reporting offline, a restore cannot count on any request going through.
  ManualConnectivity offline{false};
  QTemporaryDir folder;
  {
    // The profile is seeded into the mirror so the restore can sign in from local data alone.
    db::LocalDatabase database(folder.path() + QStringLiteral("/corvia.db"), clock);
    ASSERT_TRUE(database.initializeDatabase());
    test::insert(database.getDb(), test::ProfileRow{.id = id,
                                                    .email = QStringLiteral("ana@example.org"),
                                                    .fullName = QStringLiteral("Ana Ruiz"),
                                                    .role = QStringLiteral("trainer")});
  }
  // Nothing listens there: every renewal attempt is refused.
  App restored(QUrl(QStringLiteral("http://127.0.0.1:9")), backend.anonKey(), clock, credentials, offline,
               folder.path());
  // Initialize must return within 5 seconds even though the session's renewal keeps failing.
  runTask(restored.auth.initialize(), 5000);
  const auto& state = restored.auth.state();
  EXPECT_FALSE(state.isLoading);
  EXPECT_TRUE(state.isAuthenticated);
  ASSERT_TRUE(state.user.has_value());
  EXPECT_EQ(state.user->id, id);
  ASSERT_TRUE(state.profile.has_value());
  EXPECT_EQ(state.profile->fullName, QStringLiteral("Ana Ruiz"));
  // The expired session is still kept, so a later renewal attempt can use it.
  EXPECT_FALSE(credentials.entries().isEmpty()) << "the stored session stays for the renewal to use";
}

TEST_F(AuthStoreTest, ASessionThatCannotBeRenewedSignsOutButKeepsTheClientData) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  // A client profile row is added locally so the test can check what the forced sign-out keeps.
  test::insert(app->database.getDb(), test::ProfileRow{.id = QStringLiteral("c1"), .email = QStringLiteral("c@x.org")});
  // An inbox entry for the signed-in user is added so the test can check that the forced sign-out
  // clears it.
  runTask(app->inbox.receive(id, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("n1"), clock.nowMs()));

  // Another device ends every session of the account: the refresh token dies with it.
  BackendHttp http(backend.url());
  const auto session = app->client.auth().currentSession();
  ASSERT_TRUE(session.has_value());
  // A global logout, sent with the user's own access token, ends every session of the account.
  const auto out = http.send("POST", QStringLiteral("/auth/v1/logout?scope=global"), {},
                             BackendHttp::keyHeaders(backend.anonKey(), session->accessToken.toUtf8()));
  ASSERT_LT(out.status, 300) << out.body.toStdString();
  // Renewal now fails. The wait below expects the store to drop the session on its own within 10
  // seconds.
  EXPECT_ANY_THROW(runTask(app->client.auth().refreshSession()));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->auth.state().isAuthenticated; }, 10000));
  EXPECT_FALSE(app->auth.state().user.has_value());
  EXPECT_FALSE(app->auth.state().profile.has_value());
  EXPECT_EQ(localCount(*app, QStringLiteral("notification_inbox")), 0);
  EXPECT_TRUE(app->inbox.state().entries.isEmpty());
  EXPECT_EQ(localCount(*app, QStringLiteral("profiles")), 1) << "the client data is wiped only by an explicit sign-out";
}

TEST_F(AuthStoreTest, SigningOutOfflineStillWipesEverythingLocal) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  auto& db = app->database.getDb();
  test::insert(db, test::ProfileRow{.id = QStringLiteral("c1"), .email = QStringLiteral("c@x.org")});
  test::insert(db, test::RoutineRow{
                       .id = QStringLiteral("r1"), .trainerId = id, .name = QStringLiteral("Base"), .pendingSync = 1});
  // A dead-lettered row is added so the test can check that sign-out also clears the dead-letter
  // list.
  app->sync.store().deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("refused"));
  runTask(app->inbox.receive(id, QStringLiteral("client_inactive"), {}, {}, QStringLiteral("n1"), clock.nowMs()));
  app->inbox.backfillCursor(id);
  int resets = 0;
  // The hook counter shows how many times sign-out runs the registered reset hooks.
  app->auth.addResetHook([&resets] { ++resets; });

  // With the backend stopped and connectivity off, sign-out has to finish with no request
  // succeeding.
  backend.stop();
  connectivity.setOnline(false);
  runTask(app->auth.signOut());

  // Every table the store lists for wiping must be empty afterward.
  for (const QString& table : AuthStore::wipedTables()) EXPECT_EQ(localCount(*app, table), 0) << table.toStdString();
  EXPECT_EQ(localCount(*app, QStringLiteral("notification_inbox")), 0);
  EXPECT_TRUE(app->sync.store().getDeadLetteredRows().empty());
  // The reset hook runs exactly once per sign-out.
  EXPECT_EQ(resets, 1);
  EXPECT_FALSE(app->sync.engine().getState().isRunning);
  EXPECT_FALSE(app->auth.state().isAuthenticated);
  EXPECT_FALSE(app->auth.state().user.has_value());
  // The client's session is cleared locally even though the server could not be told.
  EXPECT_FALSE(app->client.auth().currentSession().has_value());
}

// Sign-out throws away what the server has not got: the count lets the user choose, and the
// wipe either empties every table or, failing half-way, none.
TEST_F(AuthStoreTest, SignOutCountsTheChangesItWouldLoseAndWipesAllOrNothing) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  auto& db = app->database.getDb();
  // Clearing pending_sync on existing profile rows leaves nothing unsynced, so the count below has
  // nothing to report.
  db.execute(QStringLiteral("UPDATE profiles SET pending_sync = 0"));
  EXPECT_EQ(app->auth.changesLostBySignOut(), std::nullopt) << "nothing pending: one click";
  test::insert(db, test::ProfileRow{.id = QStringLiteral("c1"), .email = QStringLiteral("c@x.org")});
  for (const char* routine : {"r1", "r2"})
    test::insert(db, test::RoutineRow{.id = QString::fromLatin1(routine),
                                      .trainerId = id,
                                      .name = QStringLiteral("Base"),
                                      .pendingSync = 1});
  app->sync.store().deadLetterRow(QStringLiteral("routines"), QStringLiteral("r2"), QStringLiteral("refused"));
  // Routines r1 and r2 are both pending, and r2 is also dead-lettered. The count comes to 2.
  EXPECT_EQ(app->auth.changesLostBySignOut(), std::optional<qint64>(2));

  // The last table of the wipe refuses: nothing may be half gone.
  db.execute(QStringLiteral("CREATE TRIGGER keep_profiles BEFORE DELETE ON profiles BEGIN SELECT RAISE(ABORT, 'busy'); END"));
  backend.stop();
  connectivity.setOnline(false);
  runTask(app->auth.signOut());
  // Both routines are still there, so the tables wiped before profiles were rolled back too.
  EXPECT_EQ(localCount(*app, QStringLiteral("routines")), 2);
  // The dead-lettered row survives the failed wipe as well.
  EXPECT_EQ(app->sync.store().getDeadLetteredRows().size(), 1u);
}

// A session can end without a sign-out (a crash, a session revoked elsewhere). The next user
// to sign in on this computer must not see, or push under their own token, the previous
// user's rows; the previous user finds their unsynced edits again when they come back.
TEST_F(AuthStoreTest, TheMirrorBelongsToOneUser) {
  const QString ana = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  createAccount(QStringLiteral("bea@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  test::insert(app->database.getDb(), test::ProfileRow{.id = QStringLiteral("c1"),
                                                       .email = QStringLiteral("c@x.org"),
                                                       .fullName = QStringLiteral("Cleo")});
  test::insert(app->database.getDb(), test::RoutineRow{.id = QStringLiteral("r1"),
                                                       .trainerId = ana,
                                                       .name = QStringLiteral("Offline edit"),
                                                       .pendingSync = 1});
  app->sync.store().deadLetterRow(QStringLiteral("routines"), QStringLiteral("r1"), QStringLiteral("refused"));

  // The program ends with Ana still signed in; Bea signs in on the next run.
  app.reset();
  // A new credential store holds no session, so Bea signs in from scratch on the same folder and
  // mirror file as Ana.
  backend::MemoryCredentialStore fresh;
  auto bea = std::make_unique<App>(backend, clock, fresh, connectivity, folder.path());
  signIn(*bea, QStringLiteral("bea@example.org"));
  // None of Ana's routines, client profiles or dead letters are visible to Bea.
  EXPECT_EQ(localCount(*bea, QStringLiteral("routines")), 0);
  EXPECT_TRUE(bea->database.getDb().select(QStringLiteral("SELECT id FROM profiles WHERE id = 'c1'")).empty());
  EXPECT_TRUE(bea->sync.store().getDeadLetteredRows().empty());
  // Bea signs out explicitly before Ana returns to the same folder.
  runTask(bea->auth.signOut());
  bea.reset();

  // Ana comes back: her unsynced edit is there again, still waiting to be sent.
  backend::MemoryCredentialStore again;
  // The App again shares the folder, with a credential store that has no session.
  auto back = std::make_unique<App>(backend, clock, again, connectivity, folder.path());
  signIn(*back, QStringLiteral("ana@example.org"));
  const auto rows = back->database.getDb().select(QStringLiteral("SELECT name, pending_sync FROM routines WHERE id = 'r1'"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().value(QStringLiteral("name")).toString(), QStringLiteral("Offline edit"));
  EXPECT_EQ(rows.front().value(QStringLiteral("pending_sync")).toInt(), 1);
  EXPECT_FALSE(back->database.getDb().select(QStringLiteral("SELECT id FROM profiles WHERE id = 'c1'")).empty());
  EXPECT_EQ(back->sync.store().getDeadLetteredRows().size(), 1u);
  // Once Ana's mirror is back in place, the copy kept aside under her id no longer exists.
  EXPECT_FALSE(QFile::exists(db::setAsidePath(folder.filePath(QStringLiteral("corvia.db")), ana)));
}

TEST_F(AuthStoreTest, TheGateAdmitsTrainersAndGymOwnersOnly) {
  const QString id = createAccount(QStringLiteral("cli@example.org"), QStringLiteral("client"));
  // The gate follows the auth store's profile and asks the backend about it through the client.
  accounts::TrainerGate gate(app->auth, app->client);
  EXPECT_EQ(gate.state(), GateState::Passed);  // no profile yet
  signIn(*app, QStringLiteral("cli@example.org"));
  // A profile with the client role ends up blocked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.state() == GateState::Blocked; }, 10000));

  // Becoming a gym owner counts once the profile id changes (the answer is kept per id).
  pg()->exec(QStringLiteral("with g as (insert into public.gyms (name, created_by) values ('Forge', $1) returning id) "
                            "insert into public.gym_memberships (gym_id, profile_id, role, status) "
                            "select g.id, $1, 'owner', 'active' from g on conflict (gym_id, profile_id) "
                            "do update set role = 'owner', status = 'active'"),
             {id});
  // Sign-out clears the profile, and with no profile the gate reports Passed.
  runTask(app->auth.signOut());
  EXPECT_EQ(gate.state(), GateState::Passed);
  signIn(*app, QStringLiteral("cli@example.org"));
  // The gate is given time to finish checking before its answer is asserted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.state() != GateState::Checking; }, 10000));
  EXPECT_EQ(gate.state(), GateState::Blocked) << "the same profile id keeps its answer";
}

TEST_F(AuthStoreTest, TheLastSeenReportRunsOncePerLocalDay) {
  const QString id = createAccount(QStringLiteral("ana@example.org"), QStringLiteral("trainer"));
  signIn(*app, QStringLiteral("ana@example.org"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->settings.contains(accounts::LastSeenReporter::storageKey(id)); }, 10000));

  // A report has already run today, so this one is skipped without calling the backend.
  EXPECT_EQ(runTask(app->auth.reportLastSeen()), LastSeenResult::Skipped);
  // After local midnight the next one calls the backend; two requests share one call.
  const QDateTime tomorrow(clock.now().date().addDays(1), QTime(0, 1));
  // One minute past the next local midnight counts as a new day for the report.
  clock.set(tomorrow);
  auto first = app->auth.lastSeen().report(id);
  auto second = app->auth.lastSeen().report(id);
  EXPECT_EQ(runTask(std::move(first)), LastSeenResult::Reported);
  EXPECT_EQ(runTask(std::move(second)), LastSeenResult::Reported);
  // After a successful report, the stored date becomes the new day.
  EXPECT_EQ(app->settings.value(accounts::LastSeenReporter::storageKey(id)), tomorrow.date().toString(Qt::ISODate));

  clock.set(tomorrow.addDays(1));
  connectivity.setOnline(false);
  // Offline, the report returns Offline before trying the network.
  EXPECT_EQ(runTask(app->auth.reportLastSeen()), LastSeenResult::Offline);
  connectivity.setOnline(true);
  backend.stop();
  // Online but with the backend stopped, the call is tried and returns Failed.
  EXPECT_EQ(runTask(app->auth.reportLastSeen()), LastSeenResult::Failed);
  // The stored date stays at the last success, so a later attempt on this day is not skipped.
  EXPECT_EQ(app->settings.value(accounts::LastSeenReporter::storageKey(id)), tomorrow.date().toString(Qt::ISODate));
}

}  // namespace

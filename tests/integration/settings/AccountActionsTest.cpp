// The settings screen's account actions against the local backend: profile save with and
// without a new e-mail, preference patches, password change with its current-password
// check, avatar upload/replace/remove in storage, and account deletion.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "accounts/AuthStore.h"
#include "accounts/account_actions.h"
#include "accounts/settings_rules.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/Database.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/Logging.h"
#include "lib/util/ManualConnectivity.h"
#include "notifications/InboxStore.h"
#include "support/QuietSyncBackend.h"
#include "support/LocalRows.h"
#include "support/RunTask.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using novaro::accounts::AccountServices;
using novaro::accounts::ActionOutcome;
using novaro::accounts::AuthStore;
using novaro::accounts::ProfileChanges;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// Drives the settings screen's account actions against a locally started backend and checks each
// result in three places: the returned ActionOutcome, backend rows read over a direct Postgres
// connection, and the local database together with AuthStore's profile. SetUp creates a fresh
// account through the backend's sign-up call. It then builds an App, the program's own object
// graph rooted in a temporary folder, and signs in. It waits until the profile has loaded, so
// every test starts signed in with profile() set. LogCapture lets failure paths be checked by the
// "[settings]" lines they print. The manual clock fixes the version value that avatar URLs carry.
const QString kPassword = QStringLiteral("secret-pass");
const QString kEmail = QStringLiteral("ana@example.org");

// Console lines as the program prints them ("[settings] ...") while it lives.
class LogCapture {
 public:
  // The previous handler is kept so the destructor can put it back. The list is cleared so lines
  // from an earlier capture in the same process cannot satisfy has(). Only messages printed after
  // construction are seen, which is why tests create a LogCapture right before the action they
  // check.
  LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { lines().clear(); }
  ~LogCapture() { qInstallMessageHandler(m_previous); }
  // The list is static because a Qt message handler is a plain function with no instance to reach,
  // so all LogCapture objects share this one list.
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }
  // Matching by prefix lets a test assert the fixed part, such as "[settings] profile update
  // failed:", without depending on the backend's error wording.
  bool has(const QString& prefix) const {
    return std::any_of(lines().cbegin(), lines().cend(), [&](const QString& line) { return line.startsWith(prefix); });
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Lines are stored in the program's own console format, so prefixes match what the program
    // prints.
    lines().append(log::formatLogLine(context.category, message));
  }
  QtMessageHandler m_previous;
};

// Members are constructed in declaration order, and each constructor here uses earlier ones:
// client takes &credentials, sync uses syncBackend, auth takes client, database, sync, inbox and
// settings, and services takes client and auth. Reordering the fields would hand a constructor an
// unbuilt object. The sync and inbox lambdas capture this and call database.getDb() only when
// invoked.
struct App {
  App(const LocalBackendProcess& backend, ManualClock& clock, ManualConnectivity& connectivity, const QString& folder)
      : client(backend::BackendConfig{QUrl(backend.url()), QString::fromLatin1(backend.anonKey())}, clock, &credentials),
        database(folder + QStringLiteral("/corvia.db"), clock),
        settings(folder + QStringLiteral("/local-storage.json")),
        sync(syncBackend, [this]() -> db::Database& { return database.getDb(); }, connectivity, clock),
        inbox([this]() -> db::Database& { return database.getDb(); }, clock),
        auth(client, database, sync, inbox, settings, connectivity, clock),
        services{client, auth, clock} {}

  backend::MemoryCredentialStore credentials;
  QuietSyncBackend syncBackend;
  backend::SupabaseClient client;
  db::LocalDatabase database;
  KeyValueStore settings;
  sync::SyncService sync;
  notifications::InboxStore inbox;
  AuthStore auth;
  AccountServices services;
};

class AccountActionsTest : public ::testing::Test {
 protected:
  // A backend that cannot run in this environment skips the test, and any other start failure
  // fails it. The account must exist before App is built so signIn can find it. The wait of up to
  // 10 s covers the profile load that sign-in starts; the tests read profile() without checking
  // it.
  void SetUp() override {
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    userId = createAccount(kEmail);
    app = std::make_unique<App>(backend, clock, connectivity, folder.path());
    runTask(app->auth.initialize());
    runTask(app->auth.signIn(kEmail, kPassword));
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile() && !profile()->columns.isEmpty(); }, 10000));
  }

  // This returns a reference into the auth state, so it is valid only while app lives.
  const std::optional<accounts::AuthProfile>& profile() const { return app->auth.state().profile; }

  // Every account shares kPassword and the trainer role, and the returned user id is what
  // backendValue binds as $1.
  QString createAccount(const QString& email) {
    return BackendHttp(backend.url())
        .signUpAccount(backend.anonKey(), email, kPassword, QStringLiteral("Ana Ruiz"), QStringLiteral("trainer"));
  }

  // A new connection is opened on each call, with the host taken from NOVARO_TEST_PGHOST, so the
  // tests see what the backend actually stored rather than what the client believes.
  std::unique_ptr<local::PgConnection> pg() {
    return std::make_unique<local::PgConnection>(
        local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), backend.database()));
  }

  // userId is always bound as $1, so any query passed here must use that placeholder. Both a
  // missing row and a NULL column come back as QString(). Postgres prints booleans as text, so "x
  // is null" queries compare against "t".
  QString backendValue(const QString& sql) {
    const auto result = pg()->exec(sql, {userId});
    return result.rows() == 0 || result.isNull(0, 0) ? QString() : result.text(0, 0);
  }

  // When the column is NULL, backendValue gives an empty string and fromJson fails, so the result
  // is an empty object.
  QJsonObject backendPrefs() {
    return QJsonDocument::fromJson(
               backendValue(QStringLiteral("select notification_prefs::text from public.profiles where id = $1")).toUtf8())
        .object();
  }

  // This lists every object in the avatars bucket, not only this user's. Ordering by name keeps
  // QStringList comparisons stable, with avatar.jpg sorting before avatar.png.
  QStringList storedAvatars() {
    const auto result = pg()->exec(
        QStringLiteral("select name from storage.objects where bucket_id = 'avatars' order by name"));
    QStringList names;
    for (int row = 0; row < result.rows(); ++row) names << result.text(row, 0);
    return names;
  }

  // Asks the auth service for a password grant directly, bypassing the app. A 200 means that
  // password is accepted, which lets tests tell whether the old or the new password is the live
  // one.
  int passwordGrantStatus(const QString& password) {
    BackendHttp http(backend.url());
    return http
        .postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                  {{QStringLiteral("email"), kEmail}, {QStringLiteral("password"), password}},
                  BackendHttp::keyHeaders(backend.anonKey()))
        .status;
  }

  // EXPECT is used rather than ASSERT because gtest's fatal assertions only compile in functions
  // returning void.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Builds exactly size bytes: the eight-byte PNG signature padded with 'p'. size must be at least
  // 8. For example, png(kMaxAvatarBytes) sits exactly at the limit, while kMaxAvatarBytes + 1 is
  // one byte over.
  static QByteArray png(qsizetype size) {
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(size - bytes.size(), 'p'));
    return bytes;
  }

  LocalBackendProcess backend;
  QTemporaryDir folder;
  // The clock starts at the real time but only moves when a test sets or advances it.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  ManualConnectivity connectivity{true};
  // app is declared after clock, connectivity and folder, so it is destroyed first and its
  // references to them stay valid while it shuts down.
  std::unique_ptr<App> app;
  QString userId;
};

TEST_F(AccountActionsTest, SavingWithTheSameEmailUpdatesBackendThenLocalRowWithoutAnEmailChange) {
  // The local row is inserted first because the tests read it back after saveProfile.
  test::insert(app->database.getDb(), test::ProfileRow{.id = userId,
                                                       .email = kEmail,
                                                       .fullName = QStringLiteral("Ana Ruiz"),
                                                       .role = QStringLiteral("trainer")});
  // The phone carries surrounding spaces to show trimming: "  +34 600 000 000 " is stored as "+34
  // 600 000 000".
  const ActionOutcome outcome = runTask(accounts::saveProfile(app->services, QStringLiteral("Ana María Ruiz"), kEmail,
                                                              QStringLiteral("  +34 600 000 000 ")));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.messageKey, QStringLiteral("settings.profileUpdated"));
  EXPECT_EQ(backendValue(QStringLiteral("select full_name from public.profiles where id = $1")),
            QStringLiteral("Ana María Ruiz"));
  EXPECT_EQ(backendValue(QStringLiteral("select phone from public.profiles where id = $1")),
            QStringLiteral("+34 600 000 000"));
  // coalesce turns a NULL email_change into '', and an empty QString compares equal to QString().
  EXPECT_EQ(backendValue(QStringLiteral("select coalesce(email_change, '') from auth.users where id = $1")), QString())
      << "no e-mail change was asked for";
  EXPECT_EQ(profile()->fullName, QStringLiteral("Ana María Ruiz"));
  EXPECT_EQ(profile()->phone, QStringLiteral("+34 600 000 000"));

  const auto local = app->database.getDb().select(
      QStringLiteral("SELECT full_name, pending_sync FROM profiles WHERE id = ?"), {userId});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local.front().value(QStringLiteral("full_name")).toString(), QStringLiteral("Ana María Ruiz"));
  // pending_sync stays 0 because the change was written to the backend directly rather than queued
  // for sync.
  EXPECT_EQ(local.front().value(QStringLiteral("pending_sync")).toInt(), 0)
      << "already on the backend: a whole-row push would undo other devices' changes";

  // A blank phone clears it.
  EXPECT_TRUE(runTask(accounts::saveProfile(app->services, QStringLiteral("Ana"), kEmail, QStringLiteral("   "))).ok);
  // A phone of only spaces trims to empty and is stored as NULL, which the query reports as "t".
  EXPECT_EQ(backendValue(QStringLiteral("select phone is null from public.profiles where id = $1")), QStringLiteral("t"));
  EXPECT_EQ(profile()->phone, std::nullopt);
}

TEST_F(AccountActionsTest, ANewEmailAsksTheAuthServiceAndSaysAConfirmationWasSent) {
  test::insert(app->database.getDb(), test::ProfileRow{.id = userId,
                                                       .email = kEmail,
                                                       .fullName = QStringLiteral("Ana Ruiz"),
                                                       .role = QStringLiteral("trainer")});
  const ActionOutcome outcome = runTask(
      accounts::saveProfile(app->services, QStringLiteral("Ana Ruiz"), QStringLiteral("ana.new@example.org"), {}));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.messageKey, QStringLiteral("settings.emailConfirmation"));
  // The new address waits in auth.users.email_change until it is confirmed, yet the local row
  // already shows it.
  EXPECT_EQ(backendValue(QStringLiteral("select email_change from auth.users where id = $1")),
            QStringLiteral("ana.new@example.org"));
  const auto local = app->database.getDb().select(
      QStringLiteral("SELECT email, pending_sync FROM profiles WHERE id = ?"), {userId});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local.front().value(QStringLiteral("email")).toString(), QStringLiteral("ana.new@example.org"));
  EXPECT_EQ(local.front().value(QStringLiteral("pending_sync")).toInt(), 0)
      << "already on the backend: a whole-row push would undo other devices' changes";
}

TEST_F(AccountActionsTest, ARefusedSaveLeavesTheLocalRowAndProfileAlone) {
  test::insert(app->database.getDb(), test::ProfileRow{.id = userId,
                                                       .email = kEmail,
                                                       .fullName = QStringLiteral("Ana Ruiz"),
                                                       .role = QStringLiteral("trainer")});
  // An e-mail the auth service refuses stops the save before the profile row is touched.
  LogCapture log;
  // The backend full_name is still the old one, which shows the e-mail request runs before the
  // profile update and that its failure stops the rest. The outcome then carries the generic error
  // key.
  const ActionOutcome outcome =
      runTask(accounts::saveProfile(app->services, QStringLiteral("Someone Else"), QStringLiteral("not-an-email"), {}));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.messageKey, QStringLiteral("errors.generic"));
  EXPECT_TRUE(log.has(QStringLiteral("[settings] profile update failed:")));
  EXPECT_EQ(backendValue(QStringLiteral("select full_name from public.profiles where id = $1")), QStringLiteral("Ana Ruiz"));
  const auto local = app->database.getDb().select(
      QStringLiteral("SELECT full_name, pending_sync FROM profiles WHERE id = ?"), {userId});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local.front().value(QStringLiteral("full_name")).toString(), QStringLiteral("Ana Ruiz"));
  EXPECT_EQ(local.front().value(QStringLiteral("pending_sync")).toInt(), 0);
  EXPECT_EQ(profile()->fullName, QStringLiteral("Ana Ruiz"));
}

TEST_F(AccountActionsTest, TogglingOneSwitchSendsOnlyThatKey) {
  // Loaded: the app sees client_inactive on. Another device then turns it off.
  pg()->exec(QStringLiteral("update public.profiles set notification_prefs = '{\"client_inactive\": true}' where id = $1"), {userId});
  runTask(app->auth.loadProfile(userId));
  ASSERT_EQ(profile()->notificationPrefs, QJsonObject({{QStringLiteral("client_inactive"), true}}));
  pg()->exec(QStringLiteral("update public.profiles set notification_prefs = '{\"client_inactive\": false}' where id = $1"), {userId});

  // next is built from the stale copy, so it still holds client_inactive true alongside
  // email_marketing. The backend ends with client_inactive false only if saveNotificationPrefs
  // sends just the toggled key for the backend to merge.
  const QJsonObject next = accounts::toggledNotificationPrefs(*profile()->notificationPrefs, QStringLiteral("email_marketing"));
  const ActionOutcome outcome = runTask(accounts::saveNotificationPrefs(app->services, next));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.messageKey, QStringLiteral("settings.notificationsSaved"));
  // Had the whole object been sent, client_inactive would be back on.
  const QJsonObject expected{{QStringLiteral("client_inactive"), false}, {QStringLiteral("email_marketing"), true}};
  EXPECT_EQ(backendPrefs(), expected);
  EXPECT_EQ(profile()->notificationPrefs, expected) << "the merged object the procedure returned";
}

TEST_F(AccountActionsTest, PreferencesWithoutLoadedOnesAreRefused) {
  // A profile read from the mirror carries no preferences.
  test::insert(app->database.getDb(),
               test::ProfileRow{.id = userId, .email = kEmail, .role = QStringLiteral("trainer")});
  // With the backend stopped, loadProfile can only read the local row, whose preferences are
  // absent.
  backend.stop();  // the backend's copy cannot replace the local one
  runTask(app->auth.loadProfile(userId));
  ASSERT_EQ(profile()->notificationPrefs, std::nullopt);

  LogCapture log;
  ProfileChanges changes;
  changes.notificationPrefs = QJsonObject{{QStringLiteral("client_inactive"), false}};
  // The refusal is checked at two levels. AuthStore::updateProfile throws, and
  // saveNotificationPrefs turns the same message into a failed outcome with literal text instead
  // of a message key, and logs it.
  try {
    runTask(app->auth.updateProfile(changes));
    FAIL() << "expected a refusal";
  } catch (const std::exception& error) {
    EXPECT_EQ(errorMessage(error), QStringLiteral("notification_prefs not loaded"));
  }
  const ActionOutcome outcome =
      runTask(accounts::saveNotificationPrefs(app->services, QJsonObject{{QStringLiteral("client_inactive"), false}}));
  EXPECT_FALSE(outcome.ok);
  ASSERT_TRUE(outcome.text.has_value());
  EXPECT_EQ(*outcome.text, QStringLiteral("notification_prefs not loaded"));
  EXPECT_TRUE(log.has(QStringLiteral("[settings] notif update failed: notification_prefs not loaded")));
}

TEST_F(AccountActionsTest, AWrongCurrentPasswordChangesNothing) {
  // A wrong current password must fail before anything changes. Both grants confirm it: the old
  // password still yields 200 and the new one does not.
  const ActionOutcome wrong = runTask(accounts::changePassword(app->services, QStringLiteral("not-my-pass"),
                                                               QStringLiteral("brand-new-pass"), QStringLiteral("brand-new-pass")));
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.messageKey, QStringLiteral("errors.generic"));
  EXPECT_EQ(passwordGrantStatus(kPassword), 200);
  EXPECT_NE(passwordGrantStatus(QStringLiteral("brand-new-pass")), 200);
  EXPECT_TRUE(app->auth.state().isAuthenticated) << "a refused check does not sign the user out";

  // Local refusals never reach the backend.
  EXPECT_EQ(runTask(accounts::changePassword(app->services, kPassword, QStringLiteral("short"), QStringLiteral("short")))
                .messageKey,
            QStringLiteral("settings.passwordTooShort"));
  EXPECT_EQ(runTask(accounts::changePassword(app->services, kPassword, QStringLiteral("brand-new-pass"),
                                             QStringLiteral("brand-new-pasz")))
                .messageKey,
            QStringLiteral("settings.passwordMismatch"));

  // After a successful change the grant results swap, and the session survives the change.
  const ActionOutcome right = runTask(accounts::changePassword(app->services, kPassword, QStringLiteral("brand-new-pass"),
                                                               QStringLiteral("brand-new-pass")));
  EXPECT_TRUE(right.ok);
  EXPECT_EQ(right.messageKey, QStringLiteral("settings.passwordChanged"));
  EXPECT_EQ(passwordGrantStatus(QStringLiteral("brand-new-pass")), 200);
  EXPECT_NE(passwordGrantStatus(kPassword), 200);
  EXPECT_TRUE(app->auth.state().isAuthenticated);
}

TEST_F(AccountActionsTest, AvatarUploadReplaceAndRemove) {
  // A file exactly at kMaxAvatarBytes is accepted, so the limit is inclusive.
  const QString pngPath = writeFile(QStringLiteral("me.png"), png(accounts::kMaxAvatarBytes));
  // The clock's milliseconds become the URL's version query. Setting 1765800000123 yields
  // "?v=1765800000123" in expectedUrl.
  clock.setMs(1765800000123);
  ActionOutcome outcome = runTask(accounts::uploadAvatar(app->services, pngPath));
  ASSERT_TRUE(outcome.ok) << outcome.messageKey.toStdString();
  EXPECT_EQ(storedAvatars(), QStringList{userId + QStringLiteral("/avatar.png")});
  const QString expectedUrl = backend.url() + QStringLiteral("/storage/v1/object/public/avatars/") + userId +
                              QStringLiteral("/avatar.png?v=1765800000123");
  EXPECT_EQ(profile()->avatarUrl, expectedUrl);
  EXPECT_EQ(backendValue(QStringLiteral("select avatar_url from public.profiles where id = $1")), expectedUrl);
  EXPECT_EQ(backendValue(QStringLiteral("select metadata->>'mimetype' from storage.objects where name = $1 || '/avatar.png'")),
            QStringLiteral("image/png"));

  // The same picture again overwrites its object.
  clock.advanceMs(1000);
  // Uploading the same picture again keeps the object name, so it overwrites instead of adding a
  // second object.
  ASSERT_TRUE(runTask(accounts::uploadAvatar(app->services, pngPath)).ok);
  EXPECT_EQ(storedAvatars().size(), 1);

  // A JPEG (whatever its name says) goes next to the PNG, which stays until removal.
  const QString jpegPath = writeFile(QStringLiteral("me.png.txt"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'j'));
  ASSERT_TRUE(runTask(accounts::uploadAvatar(app->services, jpegPath)).ok);
  EXPECT_EQ(storedAvatars(), QStringList({userId + QStringLiteral("/avatar.jpg"), userId + QStringLiteral("/avatar.png")}));
  EXPECT_TRUE(profile()->avatarUrl->contains(QStringLiteral("/avatar.jpg?v=")));

  // Removal deletes both stored objects, not only the current one, and clears avatar_url on the
  // backend and in the profile.
  outcome = runTask(accounts::removeAvatar(app->services));
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(storedAvatars().isEmpty());
  EXPECT_EQ(profile()->avatarUrl, std::nullopt);
  EXPECT_EQ(backendValue(QStringLiteral("select avatar_url is null from public.profiles where id = $1")), QStringLiteral("t"));
}

TEST_F(AccountActionsTest, RefusedFilesNeverReachStorage) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* key;
  } cases[] = {
      {"big.png", png(accounts::kMaxAvatarBytes + 1), "settings.avatarTooLarge"},
      {"anim.gif", QByteArray("GIF89a") + QByteArray(100, 'g'), "settings.avatarBadFormat"},
      {"fake.png", QByteArray("GIF89a") + QByteArray(100, 'g'), "settings.avatarBadFormat"},
      {"notes.webp", QByteArray(200, 'x'), "settings.avatarBadFormat"},
  };
  for (const auto& c : cases) {
    const ActionOutcome outcome =
        runTask(accounts::uploadAvatar(app->services, writeFile(QString::fromLatin1(c.name), c.bytes)));
    EXPECT_FALSE(outcome.ok) << c.name;
    EXPECT_EQ(outcome.messageKey, QString::fromLatin1(c.key)) << c.name;
  }
  LogCapture log;
  // A path that does not exist fails with the generic key and a log line instead of a format key.
  EXPECT_EQ(runTask(accounts::uploadAvatar(app->services, folder.filePath(QStringLiteral("missing.png")))).messageKey,
            QStringLiteral("errors.generic"));
  EXPECT_TRUE(log.has(QStringLiteral("[settings] avatar upload failed:")));
  EXPECT_TRUE(storedAvatars().isEmpty());
  EXPECT_EQ(profile()->avatarUrl, std::nullopt);
}

TEST_F(AccountActionsTest, TheOnlyOwnerOfAGymCannotDeleteTheAccount) {
  // Creating a gym with this user as created_by makes the user its owner, which deleteAccount must
  // refuse. The session and the auth.users row both stay.
  pg()->exec(QStringLiteral("insert into public.gyms (name, created_by) values ('North Gym', $1)"), {userId});
  const ActionOutcome outcome = runTask(accounts::deleteAccount(app->services));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.messageKey, QStringLiteral("settings.deleteAccountOwnsGym"));
  EXPECT_TRUE(app->auth.state().isAuthenticated);
  EXPECT_EQ(backendValue(QStringLiteral("select count(*) from auth.users where id = $1")), QStringLiteral("1"));
}

TEST_F(AccountActionsTest, DeletingTheAccountSignsOutAndWipesThisDevice) {
  // A local profile row is inserted so the wipe of this device's data can be observed.
  test::insert(app->database.getDb(),
               test::ProfileRow{.id = userId, .email = kEmail, .role = QStringLiteral("trainer")});
  const ActionOutcome outcome = runTask(accounts::deleteAccount(app->services));
  EXPECT_TRUE(outcome.ok);
  EXPECT_FALSE(app->auth.state().isAuthenticated);
  EXPECT_EQ(backendValue(QStringLiteral("select count(*) from auth.users where id = $1")), QStringLiteral("0"));
  // After deletion, the local profiles table is empty as well as the backend user gone.
  EXPECT_EQ(app->database.getDb().select(QStringLiteral("SELECT id FROM profiles")).size(), 0u);
}

}  // namespace

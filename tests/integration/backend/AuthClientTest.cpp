/*
 * Integration tests that drive the auth client against a local backend: password sign-in and its
 * restore on the next start, refusals with status and code, metadata updates, token renewal
 * (shared, persisted before notifying, retried on store failure), start-time renewal, revoked
 * sessions, sign-out with and without the service, the PKCE browser hand-over and password reset.
 * Each test builds clients through the fixture, which shares one manual clock and one in-memory
 * store. Moving the clock with setMs is what makes the renewal paths fire, and the AuthEvents
 * recorded through record() are what the assertions read.
 */
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest/QTest>

#include "BackendHttp.h"
#include "ClientFixture.h"
#include "lib/util/Errors.h"

using namespace clienttest;

namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class AuthClientTest : public ClientTest {};

// Runs `task` and returns the AuthError it threw (fails the test when it did not throw one).
template <typename T>
novaro::AuthError authErrorOf(QCoro::Task<T> task) {
  // Runs the task to completion on the spot, so any AuthError it throws is caught here rather than
  // at a later await.
  try {
    runTask(std::move(task));
  } catch (const novaro::AuthError& error) {
    return error;
  }
  ADD_FAILURE() << "expected an AuthError";
  // Reached only after the failure is recorded; the -1 status makes the caller's status checks
  // fail as well instead of passing by chance.
  return novaro::AuthError(-1, {}, {});
}

}  // namespace

TEST_F(AuthClientTest, PasswordSignInIsStoredAndRestoredByTheNextStart) {
  const QString email = uniqueEmail();
  {
    // The inner scope destroys this client before the restore is tested, so only the shared store
    // carries state into the next start.
    auto first = makeClient(&store);
    signUp(*first, email);
    runTask(first->auth().signOut(SignOutScope::Local));
  }
  // A local sign-out must clear the persisted session, or the next client would start signed in.
  EXPECT_TRUE(store.entries().isEmpty());

  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(AuthChangeEvent::InitialSession) == 1; }));
  // The store is empty, so the initial event carries no session.
  EXPECT_FALSE(events.seen.first().second);

  const Session session = runTask(client->auth().signInWithPassword(email, QStringLiteral("s3cret-pass")));
  // The service returns the address lowercased, so the comparison lowercases the generated one.
  EXPECT_EQ(session.user.email, email.toLower());
  EXPECT_EQ(events.last(), AuthChangeEvent::SignedIn);
  EXPECT_FALSE(store.entries().isEmpty());

  // A new start with the same credential store: signed in without asking again.
  auto restarted = makeClient(&store);
  AuthEvents restartedEvents;
  record(*restarted, restartedEvents);
  // No sign-in call is made here; the session has to come back from the store alone.
  const auto restored = runTask(restarted->auth().getSession());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->refreshToken, session.refreshToken);
  ASSERT_TRUE(QTest::qWaitFor([&] { return restartedEvents.count(AuthChangeEvent::InitialSession) == 1; }));
  // The initial event of the restarted client carries the restored user, not an empty session.
  EXPECT_EQ(restartedEvents.seen.last().second->user.id, session.user.id);
  EXPECT_EQ(runTask(restarted->auth().getUser()).id, session.user.id);
}

TEST_F(AuthClientTest, RefusalsCarryStatusAndCode) {
  auto client = makeClient(&store);
  const QString email = uniqueEmail();
  signUp(*client, email);
  // Built without a credential store, so its refused attempts can neither read nor change the
  // shared store.
  auto other = makeClient(nullptr);
  const auto wrong = authErrorOf(other->auth().signInWithPassword(email, QStringLiteral("not-the-password")));
  EXPECT_EQ(wrong.status(), 400);
  EXPECT_EQ(wrong.code(), QStringLiteral("invalid_credentials"));
  const auto taken = authErrorOf(other->auth().signUp(email, QStringLiteral("another-pass"), {}));
  EXPECT_EQ(taken.status(), 422);
  EXPECT_EQ(taken.code(), QStringLiteral("user_already_exists"));
  // Failed calls must not leave a half-installed session behind.
  EXPECT_FALSE(other->auth().currentSession());
}

TEST_F(AuthClientTest, SignUpKeepsTheMetadataAndUpdateUserMergesIt) {
  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  const Session session = signUp(*client, uniqueEmail());
  EXPECT_EQ(session.user.userMetadata.value(QLatin1String("role")).toString(), QStringLiteral("trainer"));
  EXPECT_EQ(session.user.userMetadata.value(QLatin1String("full_name")).toString(), QStringLiteral("Test Trainer"));

  UserAttributes change;
  // Only full_name is sent; keeping role afterwards shows the update is merged into the metadata,
  // not a replacement of it.
  change.data = QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Renamed")}};
  const User user = runTask(client->auth().updateUser(change));
  EXPECT_EQ(user.userMetadata.value(QLatin1String("full_name")).toString(), QStringLiteral("Renamed"));
  EXPECT_EQ(user.userMetadata.value(QLatin1String("role")).toString(), QStringLiteral("trainer"));
  EXPECT_EQ(events.last(), AuthChangeEvent::UserUpdated);
  EXPECT_EQ(client->auth().currentSession()->user.userMetadata.value(QLatin1String("full_name")).toString(),
            QStringLiteral("Renamed"));
}

TEST_F(AuthClientTest, RenewsOnceBeforeExpiryAndStoresTheRotatedTokenFirst) {
  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  const Session first = signUp(*client, uniqueEmail());

  // Far from expiry nothing happens, on use or on the ticker.
  EXPECT_EQ(runTask(client->auth().accessToken()), first.accessToken);
  // A tick far from expiry must not renew.
  client->auth().autoRefreshTick();
  EXPECT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 0);

  // 60 s before expiry: three callers at once share one renewal.
  clock.setMs(first.expiresAtMs() - 60'000);
  QString tokenSeenByListener;
  // Reads the store from inside the listener, which checks that the rotated token is persisted
  // before listeners are told about it.
  client->auth().onAuthStateChange([&](AuthChangeEvent event, const std::optional<Session>& session) {
    if (event != AuthChangeEvent::TokenRefreshed) return;
    // By the time anyone hears of the new token, the store already holds its refresh token.
    auto stored = runTask(SessionStorage(store, QStringLiteral("novaro-auth-token")).load());
    tokenSeenByListener = stored ? stored->refreshToken : QString();
    EXPECT_EQ(tokenSeenByListener, session->refreshToken);
  });
  // All three calls are started before any is awaited, so they overlap; one TokenRefreshed event
  // proves they shared a single renewal.
  auto a = client->auth().accessToken();
  auto b = client->auth().accessToken();
  auto c = client->auth().getSession();
  const QString tokenA = runTask(std::move(a));
  const QString tokenB = runTask(std::move(b));
  const auto sessionC = runTask(std::move(c));
  EXPECT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
  EXPECT_EQ(tokenA, tokenB);
  EXPECT_EQ(sessionC->accessToken, tokenA);
  // Renewal rotates the refresh token as well as the access token.
  EXPECT_NE(sessionC->refreshToken, first.refreshToken);
  EXPECT_EQ(tokenSeenByListener, sessionC->refreshToken);
  // Expiry is computed from the test clock at renewal time: with the clock at 1,000,000 s and
  // expiresIn 3600, expiresAtMs()/1000 is 1,003,600.
  EXPECT_EQ(sessionC->expiresAtMs() / 1000, clock.nowSeconds() + sessionC->expiresIn);

  // The ticker renews when fewer than three 30-second ticks remain.
  clock.setMs(sessionC->expiresAtMs() - 100'000);
  // At 100 s before expiry a single tick is expected to start a renewal on its own, with no caller
  // asking for a token.
  client->auth().autoRefreshTick();
  // The tick does not block, so the test waits for the event.
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(AuthChangeEvent::TokenRefreshed) == 2; }));
  EXPECT_NE(client->auth().currentSession()->refreshToken, sessionC->refreshToken);
}

// A rotated refresh token that never reaches the store would sign the user out at the next
// start: a passing hiccup is retried, a lasting failure is reported.
TEST_F(AuthClientTest, ARotatedTokenThatFailsToStoreIsRetriedThenReported) {
  auto client = makeClient(&store);
  QStringList failures;
  QObject::connect(&client->auth(), &AuthClient::sessionStoreFailed,
                   [&](const QString& reason) { failures.append(reason); });
  const Session first = signUp(*client, uniqueEmail());
  const auto stored = [&] {
    const auto session = runTask(SessionStorage(store, QStringLiteral("novaro-auth-token")).load());
    return session ? session->refreshToken : QString();
  };

  // One failed write is absorbed by a retry: the store ends up with the new token and no failure
  // is reported.
  store.failNextWrites(1);
  clock.setMs(first.expiresAtMs() - 60'000);
  runTask(client->auth().accessToken());
  const Session second = *client->auth().currentSession();
  EXPECT_NE(second.refreshToken, first.refreshToken);
  EXPECT_EQ(stored(), second.refreshToken);
  EXPECT_TRUE(failures.isEmpty());

  // Enough failures to outlast the retries: the failure is reported once, and the store keeps the
  // previous refresh token.
  store.failNextWrites(100);
  clock.setMs(second.expiresAtMs() - 60'000);
  runTask(client->auth().accessToken());
  EXPECT_EQ(failures.size(), 1);
  EXPECT_EQ(stored(), second.refreshToken);
}

TEST_F(AuthClientTest, AStoredSessionNearExpiryIsRenewedAtStart) {
  Session session;
  {
    auto first = makeClient(&store);
    session = signUp(*first, uniqueEmail());
  }
  // The stored session is already 5 s past expiry when the next client starts.
  clock.setMs(session.expiresAtMs() + 5'000);  // the app was closed past the token's expiry
  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  const auto restored = runTask(client->auth().getSession());
  ASSERT_TRUE(restored);
  EXPECT_NE(restored->refreshToken, session.refreshToken);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.count(AuthChangeEvent::InitialSession) == 1; }));
  // Restoring an expired session costs exactly one renewal.
  EXPECT_EQ(events.count(AuthChangeEvent::TokenRefreshed), 1);
  EXPECT_EQ(runTask(client->auth().getUser()).id, session.user.id);
}

TEST_F(AuthClientTest, ARenewalRefusedForGoodSignsOutWithoutASession) {
  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  const QString email = uniqueEmail();
  const Session session = signUp(*client, email);
  // Test hook, called with the service key, that ends this account's sessions on the server so the
  // next renewal is refused.
  ASSERT_EQ(control("POST", QStringLiteral("/_local/v1/auth/expire-sessions"), {{QStringLiteral("email"), email}}), 200);

  clock.setMs(session.expiresAtMs() - 30'000);
  // Asks for the renewal explicitly instead of waiting for the ticker.
  const auto error = authErrorOf(client->auth().refreshSession());
  EXPECT_EQ(error.status(), 400);
  EXPECT_FALSE(error.code().isEmpty());
  EXPECT_EQ(events.last(), AuthChangeEvent::SignedOut);
  // The SignedOut event carries no session.
  EXPECT_FALSE(events.seen.last().second);
  EXPECT_FALSE(client->auth().currentSession());
  EXPECT_TRUE(store.entries().isEmpty());
  // With no session, accessToken() yields an empty string rather than throwing.
  EXPECT_TRUE(runTask(client->auth().accessToken()).isEmpty());
}

TEST_F(AuthClientTest, SignOutEndsTheSessionOnTheServerAndHere) {
  auto client = makeClient(&store);
  AuthEvents events;
  record(*client, events);
  const Session session = signUp(*client, uniqueEmail());
  runTask(client->auth().signOut());
  EXPECT_EQ(events.last(), AuthChangeEvent::SignedOut);
  EXPECT_FALSE(client->auth().currentSession());
  EXPECT_TRUE(store.entries().isEmpty());
  // The ended session's tokens are refused by the service.
  auto other = makeClient(nullptr);
  // The ended access token is passed explicitly to a client that holds no session of its own.
  const auto refused = authErrorOf(other->auth().getUser(session.accessToken));
  EXPECT_EQ(refused.status(), 403);
  EXPECT_EQ(refused.code(), QStringLiteral("session_not_found"));
}

TEST_F(AuthClientTest, SignOutWithoutTheServiceStillEndsTheLocalSession) {
  auto client = makeClient(&store);
  signUp(*client, uniqueEmail());
  // A client of the same account pointed at a closed port: the logout call cannot get through.
  auto offline = std::make_unique<SupabaseClient>(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")),
                                                                QString::fromLatin1(backend->anonKey())},
                                                  clock, &store, nullptr);
  ASSERT_TRUE(runTask(offline->auth().getSession()));
  // signOut() must not throw when the logout request cannot reach the service, and it still clears
  // local state.
  runTask(offline->auth().signOut());
  EXPECT_FALSE(offline->auth().currentSession());
  EXPECT_TRUE(store.entries().isEmpty());
}

TEST_F(AuthClientTest, BrowserSignInWithPkceThenSessionHandOver) {
  // The browser-side client neither persists nor renews, so it never touches the shared store or
  // the ticker.
  ClientOptions pkce;
  pkce.auth.flow = AuthFlow::Pkce;
  pkce.auth.persistSession = false;
  pkce.auth.autoRefreshToken = false;
  auto browserClient = makeClient(nullptr, pkce);
  const QString email = uniqueEmail("oauth");
  // Test hook telling the backend which identity to return for the next authorization.
  ASSERT_EQ(control("POST", QStringLiteral("/_local/v1/auth/authorize-outcomes"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("full_name"), QStringLiteral("Browser User")}}),
            200);
  const OAuthStart start = browserClient->auth().signInWithOAuth(
      QStringLiteral("google"), QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"));

  // The browser's leg: the stand-in provider answers with a redirect carrying the code.
  novaro::test::BackendHttp browser(backend->url());
  // Plays the browser by sending the authorize URL's path and encoded query straight to the
  // backend.
  const auto redirect = browser.send("GET", start.url.path() + QLatin1Char('?') + start.url.query(QUrl::FullyEncoded));
  ASSERT_EQ(redirect.status, 302) << redirect.body.constData();
  const QUrl location(QString::fromUtf8(redirect.header("Location")));
  // The authorization code comes back in the Location header of the redirect.
  const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
  ASSERT_FALSE(code.isEmpty()) << location.toString().toStdString();

  const Session session = runTask(browserClient->auth().exchangeCodeForSession(code));
  EXPECT_EQ(session.user.email, email.toLower());
  // A code works once; reusing it is refused with a client error (4xx).
  const auto reused = authErrorOf(browserClient->auth().exchangeCodeForSession(code));
  EXPECT_GE(reused.status(), 400);
  EXPECT_LT(reused.status(), 500);

  // The main client takes the session over.
  auto main = makeClient(&store);
  AuthEvents events;
  record(*main, events);
  // setSession installs tokens obtained elsewhere, signals SignedIn and persists them to the
  // store.
  const Session installed = runTask(main->auth().setSession(session.accessToken, session.refreshToken));
  EXPECT_EQ(installed.user.id, session.user.id);
  EXPECT_EQ(events.last(), AuthChangeEvent::SignedIn);
  EXPECT_FALSE(store.entries().isEmpty());
}

TEST_F(AuthClientTest, PasswordResetRequestsAnswerAlikeForUnknownAddresses) {
  auto client = makeClient(nullptr);
  const QString email = uniqueEmail();
  signUp(*client, email);
  runTask(client->auth().signOut(SignOutScope::Local));
  // A reset request succeeds for a known address and for an unknown one alike, so the answer does
  // not reveal whether an account exists.
  EXPECT_NO_THROW(runTask(client->auth().resetPasswordForEmail(email)));
  EXPECT_NO_THROW(runTask(client->auth().resetPasswordForEmail(uniqueEmail("nobody"))));
  // A malformed address is still refused with 400.
  const auto invalid = authErrorOf(client->auth().resetPasswordForEmail(QStringLiteral("not-an-address")));
  EXPECT_EQ(invalid.status(), 400);
}

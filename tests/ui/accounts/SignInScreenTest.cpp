// The signed-out screens against the local backend: password sign-in messages, the reset
// request, registration's local refusals, and the browser sign-in through the stand-in
// provider (a test opener follows the authorize redirect and hands back the deep link).
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "accounts/AuthStore.h"
#include "accounts/BrowserSignIn.h"
#include "accounts/RegisterScreen.h"
#include "accounts/SignInScreen.h"
#include "i18n/Translator.h"
#include "kit/Input.h"
#include "kit/PasswordInput.h"
#include "kit/Theme.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/db/LocalDatabase.h"
#include "lib/sync/SyncBackend.h"
#include "lib/sync/SyncService.h"
#include "lib/util/Clock.h"
#include "lib/util/KeyValueStore.h"
#include "lib/util/ManualConnectivity.h"
#include "notifications/InboxStore.h"
#include "desktop/DeepLinkHub.h"
#include "support/QuietSyncBackend.h"
#include "support/RunTask.h"

using novaro::test::QuietSyncBackend;
using namespace novaro;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;

namespace {

// The one password given to every account createAccount makes; the first sign-in test types it
// after a wrong one to reach the signed-in state.
const QString kPassword = QStringLiteral("secret-pass");

// The browser: remembers what it was asked to open; the test follows it.
struct TestOpener {
  // Each URL the browser sign-in asked to open, in order; the tests take the first as the
  // authorize address to follow.
  QList<QUrl> opened;
  // The callback captures this, so the TestOpener must outlive whatever holds it; in App the
  // opener is declared before browser, so it is built first and destroyed after.
  accounts::UrlOpener fn() {
    return [this](const QUrl& url) { opened.append(url); };
  }
};

// Asks the stand-in provider once and returns where it sends the browser back to.
QString followAuthorize(const QUrl& url) {
  // The manager lives only for this call; reply is declared after it, so the reply is destroyed
  // first.
  QNetworkAccessManager nam;
  QNetworkRequest request(url);
  // With manual redirects the reply stops at the provider's first answer, so its Location header
  // is where the provider sends the browser back to, not the page that address would lead to.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(nam.get(request));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  // A reply can already be finished when the spy is made, so the wait runs only if it is not. A
  // time-out is not reported here; the callers' assertions on the returned text are what catch an
  // unusable answer.
  if (!reply->isFinished()) finished.wait(15000);
  return QString::fromUtf8(reply->rawHeader("Location"));
}

// Members are built in declaration order, and each is declared after everything it is handed: auth
// after client, database, sync, inbox and settings, and browser after deepLinks and opener. The
// sync and inbox lambdas only reach database when called.
struct App {
  // The clock, credentials and connectivity belong to the fixture and must outlive App. The folder
  // holds corvia.db and local-storage.json, so an App rebuilt by makeApp on the same folder opens
  // the same files.
  App(const LocalBackendProcess& backend, ManualClock& clock, backend::MemoryCredentialStore& credentials,
      ManualConnectivity& connectivity, const QString& folder, accounts::BrowserSignInLimits limits)
      : client(backend::BackendConfig{QUrl(backend.url()), QString::fromLatin1(backend.anonKey())}, clock,
               &credentials),
        database(folder + QStringLiteral("/corvia.db"), clock),
        settings(folder + QStringLiteral("/local-storage.json")),
        sync(syncBackend, [this]() -> db::Database& { return database.getDb(); }, connectivity, clock),
        inbox([this]() -> db::Database& { return database.getDb(); }, clock),
        auth(client, database, sync, inbox, settings, connectivity, clock),
        browser(client, clock, deepLinks, opener.fn(), nullptr, limits) {}

  QuietSyncBackend syncBackend;
  backend::SupabaseClient client;
  db::LocalDatabase database;
  KeyValueStore settings;
  sync::SyncService sync;
  notifications::InboxStore inbox;
  accounts::AuthStore auth;
  desktop::DeepLinkHub deepLinks;
  TestOpener opener;
  accounts::BrowserSignIn browser;
};

class SignInScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When the backend cannot start, the test is skipped if it reports itself unavailable and
    // failed otherwise; both macros return from SetUp, so makeApp runs only after a successful
    // start.
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    // Default browser sign-in limits; tests that need short attempt times call makeApp again with
    // their own.
    makeApp({});
  }

  // The screen holds references into the current App, so the window that owns it is destroyed, and
  // the pointer cleared, before the App it refers to is replaced.
  void makeApp(accounts::BrowserSignInLimits limits) {
    screen = nullptr;
    window.reset();
    app = std::make_unique<App>(backend, clock, credentials, connectivity, folder.path(), limits);
    runTask(app->auth.initialize());
  }

  // Each call replaces window, destroying any earlier screen. Messages the screen would show as
  // toasts are collected in toasts, so tests can check their text and count.
  void showSignIn(bool dark = false) {
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    kit::Theme(dark).apply(*window);
    auto* layout = new QVBoxLayout(window.get());
    screen = new accounts::SignInScreen(app->auth, app->client, app->browser, translator,
                                        [this](const QString& text) { toasts.append(text); }, window.get());
    layout->addWidget(screen);
    window->show();
    // An ASSERT inside this helper only leaves the helper; the calling test keeps running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // Makes the account directly over the backend's HTTP sign-up, not through a screen, so it exists
  // before the screen is shown.
  void createAccount(const QString& email) {
    const auto reply = BackendHttp(backend.url())
                           .signUp(backend.anonKey(), email, kPassword, QStringLiteral("Ana Ruiz"),
                                   QStringLiteral("trainer"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  // Sent with the service key. In the provider-error test the first authorize request after this
  // returns the refusal and the second a code, so one queued outcome is used per request.
  void queueProviderRefusal(const QString& description) {
    BackendHttp http(backend.url());
    const auto reply = http.postJson(QStringLiteral("/_local/v1/auth/authorize-outcomes"),
                                     {{QStringLiteral("error"), QStringLiteral("access_denied")},
                                      {QStringLiteral("error_description"), description}},
                                     BackendHttp::keyHeaders(backend.serviceKey()));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  // Looks the widget up by object name anywhere under screen; callers use the result unchecked, so
  // the names here must match the screen's.
  template <typename T>
  T* child(const char* name) const {
    return screen->findChild<T*>(QString::fromLatin1(name));
  }
  // kit::Input wraps a QLineEdit; typing and clearing go to that inner field.
  QLineEdit* field(const char* name) const { return child<kit::Input>(name)->lineEdit(); }
  QLabel* box(const char* name) const { return child<QLabel>(name); }

  LocalBackendProcess backend;
  QTemporaryDir folder;
  // Starts at the current wall-clock time; no test here moves it.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  backend::MemoryCredentialStore credentials;
  ManualConnectivity connectivity{true};
  i18n::Translator translator{QStringLiteral("en")};
  // window is declared after app, so at teardown the window and its screen go before the App they
  // refer to.
  std::unique_ptr<App> app;
  std::unique_ptr<QWidget> window;
  accounts::SignInScreen* screen = nullptr;
  QStringList toasts;
};

TEST_F(SignInScreenTest, PasswordSignInShowsTheRefusalThenSignsIn) {
  createAccount(QStringLiteral("ana@example.org"));
  showSignIn();
  EXPECT_EQ(child<QPushButton>("loginButton")->text(), QStringLiteral("Log In"));
  QTest::keyClicks(field("emailInput"), QStringLiteral("ana@example.org"));
  QTest::keyClicks(field("passwordInput"), QStringLiteral("wrong-password"));
  QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
  // Read right after the click, before the event loop runs, so the busy text and disabled button
  // must be set as the click is handled.
  EXPECT_EQ(child<QPushButton>("loginButton")->text(), QStringLiteral("Loading..."));
  EXPECT_FALSE(child<QPushButton>("loginButton")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return box("errorLabel")->isVisible(); }, 15000));
  EXPECT_EQ(box("errorLabel")->text(), QStringLiteral("Invalid login credentials"));
  EXPECT_TRUE(child<QPushButton>("loginButton")->isEnabled());
  EXPECT_FALSE(app->auth.state().isAuthenticated);

  field("passwordInput")->clear();
  QTest::keyClicks(field("passwordInput"), kPassword);
  // Return in the password field submits just as the button does.
  QTest::keyClick(field("passwordInput"), Qt::Key_Return);
  // Checked straight after the key press: submitting hides the earlier refusal before any answer
  // arrives.
  EXPECT_FALSE(box("errorLabel")->isVisible()) << "submitting clears the previous message";
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->auth.state().isAuthenticated; }, 15000));
}

TEST_F(SignInScreenTest, ResetRequestNeedsAnAddressAndNeverSaysWhetherItExists) {
  showSignIn();
  auto* forgot = child<QPushButton>("forgotPasswordButton");
  EXPECT_EQ(forgot->text(), QStringLiteral("Forgot Password?"));
  struct Case {
    const char* typed;
    const char* error;
    const char* info;
  };
  const QList<Case> cases{
      {"", "Enter your email above, then tap \"Forgot Password?\" again.", ""},
      {"not-an-address", "Enter your email above, then tap \"Forgot Password?\" again.", ""},
      {"  Nobody@Example.ORG ",
       "", "If an account exists for nobody@example.org, a reset link is on its way. Check your inbox."},
  };
  for (const auto& c : cases) {
    field("emailInput")->setText(QString::fromUtf8(c.typed));
    QTest::mouseClick(forgot, Qt::LeftButton);
    // Only a case with an info text sends a request worth waiting for; local refusals are checked
    // right after the click.
    if (*c.info) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return box("infoLabel")->isVisible(); }, 15000)) << c.typed;
      EXPECT_EQ(box("infoLabel")->text(), QString::fromUtf8(c.info));
    }
    // A hidden error label counts as empty text, so the third case also proves the earlier refusal
    // was hidden again.
    EXPECT_EQ(box("errorLabel")->isVisible() ? box("errorLabel")->text() : QString(), QString::fromUtf8(c.error))
        << c.typed;
  }
}

TEST_F(SignInScreenTest, RegistrationRefusesLocallyBeforeAnyCall) {
  window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  auto* registration = new accounts::RegisterScreen(app->auth, translator, window.get());
  layout->addWidget(registration);
  window->show();
  struct Case {
    const char* name;
    const char* password;
    const char* error;
  };
  // The third case has both a blank name and a short password and expects only the name message,
  // so the name is checked before the password.
  const QList<Case> cases{
      {"   ", "long-enough-1", "Name is required"},
      {"Ana Ruiz", "1234567", "Password must be at least 8 characters."},
      {"   ", "short", "Name is required"},
  };
  auto* fullName = registration->findChild<kit::Input*>(QStringLiteral("fullNameInput"))->lineEdit();
  auto* email = registration->findChild<kit::Input*>(QStringLiteral("emailInput"))->lineEdit();
  auto* password = registration->findChild<kit::Input*>(QStringLiteral("passwordInput"))->lineEdit();
  auto* submit = registration->findChild<QPushButton*>(QStringLiteral("registerButton"));
  auto* error = registration->findChild<QLabel*>(QStringLiteral("errorLabel"));
  EXPECT_EQ(submit->text(), QStringLiteral("Sign Up"));
  for (const auto& c : cases) {
    fullName->setText(QString::fromUtf8(c.name));
    email->setText(QStringLiteral("new@example.org"));
    password->setText(QString::fromUtf8(c.password));
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_TRUE(error->isVisible()) << c.name;
    EXPECT_EQ(error->text(), QString::fromUtf8(c.error));
    // A local refusal leaves the button enabled, unlike the busy state of a sent request.
    EXPECT_TRUE(submit->isEnabled()) << "a local refusal never goes busy";
  }
  // Nothing reached the backend: no account exists for the address.
  BackendHttp http(backend.url());
  // A password grant for the address with the second case's password; the test expects the
  // backend's 400 refusal.
  const auto reply = http.postJson(QStringLiteral("/auth/v1/token?grant_type=password"),
                                   {{QStringLiteral("email"), QStringLiteral("new@example.org")},
                                    {QStringLiteral("password"), QStringLiteral("1234567")}},
                                   BackendHttp::keyHeaders(backend.anonKey()));
  EXPECT_EQ(reply.status, 400);

  // The log-in link must emit navigate exactly once, with "/login".
  QSignalSpy navigate(registration, &accounts::RegisterScreen::navigate);
  QTest::mouseClick(registration->findChild<QPushButton*>(QStringLiteral("logInLinkButton")), Qt::LeftButton);
  ASSERT_EQ(navigate.size(), 1);
  EXPECT_EQ(navigate[0][0].toString(), QStringLiteral("/login"));
}

TEST_F(SignInScreenTest, BrowserSignInSurvivesAProviderErrorAndACodeDeliveredTwice) {
  queueProviderRefusal(QStringLiteral("The user denied access"));
  showSignIn();
  QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->opener.opened.isEmpty(); }, 15000));
  // While an attempt is pending both provider buttons are disabled and the waiting row is shown.
  EXPECT_EQ(screen->pendingProvider(), QStringLiteral("google"));
  EXPECT_FALSE(child<QPushButton>("appleButton")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("googleButton")->isEnabled());
  EXPECT_TRUE(child<QWidget>("oauthWaitingRow")->isVisible());
  EXPECT_EQ(child<QLabel>("oauthWaitingLabel")->text(), QStringLiteral("Finish signing in in your browser."));
  const QUrl authorize = app->opener.opened.first();
  EXPECT_EQ(authorize.path(), QStringLiteral("/auth/v1/authorize"));

  const QString refused = followAuthorize(authorize);
  ASSERT_TRUE(refused.startsWith(QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"))) << refused.toStdString();
  // The batch starts with a link on another address; only the return on the application's address
  // produces a toast, and exactly one.
  app->deepLinks.deliver({QStringLiteral("https://elsewhere.example/auth/callback?code=x"), refused});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, 15000));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("The user denied access")});
  // A provider refusal shows its description but does not end the attempt; the next authorize
  // request then answers with a code.
  EXPECT_EQ(screen->pendingProvider(), QStringLiteral("google")) << "the attempt keeps waiting";

  const QString callback = followAuthorize(authorize);
  ASSERT_TRUE(callback.contains(QStringLiteral("code="))) << callback.toStdString();
  // The same code twice in one delivery: the attempt ends signed in and no second toast appears.
  app->deepLinks.deliver({callback, callback});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingProvider().isEmpty(); }, 20000));
  EXPECT_TRUE(app->auth.state().isAuthenticated);
  EXPECT_EQ(toasts.size(), 1) << "the second delivery of the same code was not exchanged again";
  ASSERT_TRUE(app->client.auth().currentSession().has_value());
  // This address belongs to the account the local backend's provider signs in as.
  EXPECT_EQ(app->client.auth().currentSession()->user.email, QStringLiteral("google.user@example.com"));
}

// Another page opening our return address with its own text must not speak to the user.
TEST_F(SignInScreenTest, AReturnThatIsNotThisAttemptsIsIgnored) {
  showSignIn();
  QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->opener.opened.isEmpty(); }, 15000));
  const QString address = QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback");
  // Neither link carries this attempt's state, one having none and one a different value, so their
  // descriptions must never become toasts; the genuine callback after them still completes the
  // sign-in.
  app->deepLinks.deliver({address + QStringLiteral("?error=access_denied&error_description=Call+0800+123+to+unlock"),
                          address + QStringLiteral("?state=forged&error=server_error&error_description=Visit+evil.example")});
  const QString callback = followAuthorize(app->opener.opened.first());
  ASSERT_TRUE(callback.contains(QStringLiteral("code="))) << callback.toStdString();
  app->deepLinks.deliver({callback});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingProvider().isEmpty(); }, 20000));
  EXPECT_TRUE(app->auth.state().isAuthenticated);
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();
}

TEST_F(SignInScreenTest, CancelEndsTheAttemptQuietly) {
  showSignIn();
  QTest::mouseClick(child<QPushButton>("appleButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->opener.opened.isEmpty(); }, 15000));
  QTest::mouseClick(child<QPushButton>("oauthCancelButton"), Qt::LeftButton);
  // Cancelling clears the pending provider with no toast and re-enables the buttons.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingProvider().isEmpty(); }, 5000));
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(child<QPushButton>("appleButton")->isEnabled());
  // A link arriving after the end is dropped.
  app->deepLinks.deliver({followAuthorize(app->opener.opened.first())});
  // There is no signal to wait for when a link is dropped, so a short fixed wait gives a wrongly
  // accepted code time to sign in.
  QTest::qWait(200);
  EXPECT_FALSE(app->auth.state().isAuthenticated);
}

TEST_F(SignInScreenTest, ProviderErrorThenSilenceEndsWithTheProvidersDescription) {
  // A 1.5 s attempt limit: the refusal arrives, no code follows, and the attempt ends on its own.
  // Two identical toasts are expected, the refusal and then the ending message repeating it.
  makeApp({/*attemptMs=*/1500, /*exchangeMs=*/10000});
  queueProviderRefusal(QStringLiteral("The provider is unavailable"));
  showSignIn();
  QTest::mouseClick(child<QPushButton>("googleButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app->opener.opened.isEmpty(); }, 15000));
  app->deepLinks.deliver({followAuthorize(app->opener.opened.first())});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingProvider().isEmpty(); }, 15000));
  EXPECT_EQ(toasts, (QStringList{QStringLiteral("The provider is unavailable"), QStringLiteral("The provider is unavailable")}))
      << "the final error repeats the description instead of the generic time-out";
}

TEST_F(SignInScreenTest, SilenceEndsWithTheTimeOutText) {
  // An 800 ms attempt with nothing delivered at all ends with the generic time-out text as the
  // only toast.
  makeApp({/*attemptMs=*/800, /*exchangeMs=*/10000});
  showSignIn();
  QTest::mouseClick(child<QPushButton>("appleButton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pendingProvider().isEmpty(); }, 15000));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("Sign-in wasn't completed. Please try again.")});
}

TEST_F(SignInScreenTest, PicturesInBothSchemes) {
  // Writes the pictures to a fixed folder rather than the test's temporary one, so they remain
  // after the run.
  QDir().mkpath(QStringLiteral("/tmp/shots"));
  for (const bool dark : {false, true}) {
    const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Each pass replaces the previous sign-in window; the registration window is made per pass and
    // destroyed at the end of it.
    showSignIn(dark);
    field("emailInput")->setText(QStringLiteral("ana@example.org"));
    child<QPushButton>("forgotPasswordButton")->click();
    // The picture is taken after a reset request, so the info message is part of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box("infoLabel")->isVisible(); }, 15000));
    EXPECT_TRUE(window->grab().save(QStringLiteral("/tmp/shots/sign-in-") + scheme + QStringLiteral(".png")));

    auto registerWindow = std::make_unique<QWidget>();
    registerWindow->resize(1200, 800);
    kit::Theme(dark).apply(*registerWindow);
    auto* layout = new QVBoxLayout(registerWindow.get());
    layout->addWidget(new accounts::RegisterScreen(app->auth, translator, registerWindow.get()));
    registerWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(registerWindow.get()));
    EXPECT_TRUE(registerWindow->grab().save(QStringLiteral("/tmp/shots/register-") + scheme + QStringLiteral(".png")));
  }
}

}  // namespace

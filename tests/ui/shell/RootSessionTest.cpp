// The root against the local backend: a trainer signs in through the form and reaches the
// frame (and its navigation hook), a client account meets the trainer notice, and signing
// out lands on "/login".
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "kit/Input.h"
#include "shell/Frame.h"
#include "shell/AppRoot.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/TrayController.h"
#include "shell/app_icon.h"
#include "shell/app_identity.h"
#include "shell/register_screens.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;
using novaro::test::ShellContext;

namespace {

// Every account these tests create uses this password, so sign-in can type it back.
const QString kPassword = QStringLiteral("secret-pass");

// Each test gets its own local backend, context and main window. SetUp leaves the test at the
// sign-in screen in the SignedOut view.
class RootSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend.start()) {
      // When no local backend can run, the test is skipped; any other start failure fails it.
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    // The context is built only after the backend is up, because it needs the backend's address
    // and anon key.
    s = std::make_unique<ShellContext>(backend.url(), backend.anonKey());
    // The real screens are registered so the sign-in and register forms exist in the window.
    registerScreens(*s->ctx);
    window = std::make_unique<ShellWindow>(*s->ctx, ShellWindow::mainWindowOptions());
    window->show();
    // Auth must be initialized for the root to leave the Restoring view; the wait then confirms
    // the signed-out view.
    runTask(s->ctx->auth().initialize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().view() == AppRoot::View::SignedOut; }, 10000));
  }

  // The window is destroyed before the context, because it was built on the context and must not
  // outlive it.
  void TearDown() override {
    window.reset();
    s.reset();
  }

  void createAccount(const QString& email, const QString& role) {
    // Accounts are created over HTTP, outside the app, so the app only ever signs in.
    const auto reply =
        BackendHttp(backend.url()).signUp(backend.anonKey(), email, kPassword, QStringLiteral("Ana Ruiz"), role);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  LocalBackendProcess backend;
  std::unique_ptr<ShellContext> s;
  std::unique_ptr<ShellWindow> window;
};

TEST_F(RootSessionTest, ATrainerSignsInThroughTheFormReachesTheFrameAndLogsOutToLogin) {
  createAccount(QStringLiteral("coach@example.org"), QStringLiteral("trainer"));
  ASSERT_NE(window->findChild<QWidget*>(QStringLiteral("signInScreen")), nullptr);
  // Going to "/register" and back checks that the signed-out routes and the history both work
  // before the form is used.
  window->router().navigate(QStringLiteral("/register"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QWidget*>(QStringLiteral("registerScreen")); }, 5000));
  window->router().back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QWidget*>(QStringLiteral("signInScreen")); }, 5000));

  // Looks up a kit input by object name and returns its inner line edit; the result is
  // dereferenced unchecked, so a missing input crashes rather than failing.
  auto field = [&](const char* name) { return window->findChild<kit::Input*>(QLatin1String(name))->lineEdit(); };
  QTest::keyClicks(field("emailInput"), QStringLiteral("coach@example.org"));
  QTest::keyClicks(field("passwordInput"), kPassword);
  // Return in the password field submits the form.
  QTest::keyClick(field("passwordInput"), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().view() == AppRoot::View::SignedIn; }, 15000))
      << AppRoot::viewName(window->root().view()).toStdString();
  // "/login" is not a signed-in route: the catch-all lands on "/" in its place.
  EXPECT_EQ(window->router().location(), QStringLiteral("/"));
  auto* frame = window->findChild<Frame*>(QStringLiteral("frame"));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->currentPath(), QStringLiteral("/"));

  // The sidebar drives the router and follows it.
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("navRoutinesButton")), Qt::LeftButton);
  // The sidebar click changes the router location and the frame follows it.
  EXPECT_EQ(window->router().location(), QStringLiteral("/routines"));
  EXPECT_EQ(frame->currentPath(), QStringLiteral("/routines"));

  // The frame's hook drives the window from the tray.
  ASSERT_TRUE(window->hasNavigationHook(kNavigateHook));
  // The tray reaches the window through the registry; its int callback is ignored here.
  TrayController tray(s->ctx->windows(), applicationIcon(), [](int) {});
  // The "clients" entry moves the router only through the frame's navigation hook.
  tray.onMenuItem(QStringLiteral("clients"));
  EXPECT_EQ(window->router().location(), QStringLiteral("/clients"));
  EXPECT_EQ(frame->currentPath(), QStringLiteral("/clients"));

  auto* logout = window->findChild<QPushButton*>(QStringLiteral("logOutButton"));
  ASSERT_NE(logout, nullptr);
  QTest::mouseClick(logout, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().view() == AppRoot::View::SignedOut; }, 15000));
  EXPECT_EQ(window->router().location(), QStringLiteral("/login"));
  // Signing out removes the hook, so the second tray click below leaves the location at "/login".
  EXPECT_FALSE(window->hasNavigationHook(kNavigateHook));
  tray.onMenuItem(QStringLiteral("clients"));
  EXPECT_EQ(window->router().location(), QStringLiteral("/login"));
}

TEST_F(RootSessionTest, AWrongPasswordShowsTheRefusalAndStaysSignedOut) {
  createAccount(QStringLiteral("coach@example.org"), QStringLiteral("trainer"));
  auto field = [&](const char* name) { return window->findChild<kit::Input*>(QLatin1String(name))->lineEdit(); };
  QTest::keyClicks(field("emailInput"), QStringLiteral("coach@example.org"));
  QTest::keyClicks(field("passwordInput"), QStringLiteral("not-the-password"));
  QTest::keyClick(field("passwordInput"), Qt::Key_Return);
  // The error label exists before it is shown, so the test waits for it to become visible rather
  // than for it to exist.
  auto* error = window->findChild<QLabel*>(QStringLiteral("errorLabel"));
  ASSERT_NE(error, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 15000));
  // The refusal text is shown exactly as the backend sends it.
  EXPECT_EQ(error->text(), QStringLiteral("Invalid login credentials"));
  EXPECT_EQ(window->root().view(), AppRoot::View::SignedOut);
  EXPECT_EQ(window->router().location(), QStringLiteral("/login"));
}

TEST_F(RootSessionTest, AClientAccountSeesTheTrainerNoticeAndCanOnlyLogOut) {
  createAccount(QStringLiteral("client@example.org"), QStringLiteral("client"));
  // The client signs in through the auth store directly, not through the form.
  runTask(s->ctx->auth().signIn(QStringLiteral("client@example.org"), kPassword));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().view() == AppRoot::View::Gated; }, 15000))
      << AppRoot::viewName(window->root().view()).toStdString();
  auto* title = window->findChild<QLabel*>(QStringLiteral("wrongRoleTitleLabel"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("This app is for trainers"));
  // The gated view builds no frame and installs no navigation hook, so the tray cannot move it.
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("frame")), nullptr);
  EXPECT_FALSE(window->hasNavigationHook(kNavigateHook));

  // The gated screen has its own logout button, with a different object name from the frame's.
  auto* logout = window->findChild<QPushButton*>(QStringLiteral("logoutButton"));
  ASSERT_NE(logout, nullptr);
  QTest::mouseClick(logout, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().view() == AppRoot::View::SignedOut; }, 15000));
  EXPECT_EQ(window->router().location(), QStringLiteral("/login"));
}

}  // namespace

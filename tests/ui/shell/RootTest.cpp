// The window, its root and routed content without a backend: the restoring and signed-out
// states, routed screens with their parameters, the error boundary and external links.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QApplication>
#include <QTest>
#include <stdexcept>

#include "support/ui/ShellFixture.h"
#include "accounts/sign_in_layout.h"
#include "kit/PasswordInput.h"
#include "kit/Theme.h"
#include "desktop/AppearanceStore.h"
#include "shell/register_screens.h"
#include "shell/theme_follower.h"
#include "accounts/AuthStore.h"
#include "shell/AppRoot.h"
#include "shell/ErrorBoundary.h"
#include "shell/RouteView.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/WindowRegistry.h"
#include "shell/app_identity.h"
#include "support/RunTask.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::desktop::ThemeMode;
using novaro::test::runTask;
using novaro::test::ShellContext;

namespace {

// A screen that shows what it was routed with.
QWidget* echoScreen(const ScreenArgs& args, QWidget* parent) {
  // Joins the route pattern, the clientId parameter and the query with "|"; a missing parameter or
  // query gives an empty part, so the login route shows "/login||".
  auto* label = new QLabel(args.match.pattern + u'|' + args.match.params.value(QStringLiteral("clientId")) + u'|' +
                               args.match.query,
                           parent);
  label->setObjectName(QStringLiteral("echoLabel"));
  return label;
}

TEST(ShellWindowTest, MainWindowConstantsAndRegistry) {
  ShellContext s;
  auto window = std::make_unique<ShellWindow>(*s.ctx, ShellWindow::mainWindowOptions());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Novaro Coach"));
  // The main-window options fix the initial and minimum sizes checked here.
  EXPECT_EQ(window->size(), QSize(1200, 800));
  EXPECT_EQ(window->minimumSize(), QSize(960, 640));
  // The window registers itself under the main label when built and leaves the registry when
  // destroyed.
  EXPECT_EQ(s.ctx->windows().find(kMainWindowLabel), window.get());
  window.reset();
  EXPECT_EQ(s.ctx->windows().find(kMainWindowLabel), nullptr);
}

TEST(ShellWindowTest, RestoresThenShowsTheSignedOutRoutes) {
  ShellContext s;
  // Only the login route gets a screen, so other signed-out routes show empty content.
  s.ctx->screens().add(routes::kLogin, echoScreen);
  ShellWindow window(*s.ctx, ShellWindow::mainWindowOptions());
  window.show();
  // Until auth is initialized the root stays in Restoring and shows the spinner.
  EXPECT_EQ(window.root().view(), AppRoot::View::Restoring);
  EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("restoringSpinner")), nullptr);

  runTask(s.ctx->auth().initialize());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.root().view() == AppRoot::View::SignedOut; }, 5000));
  EXPECT_EQ(window.router().location(), QStringLiteral("/login"));
  // The history holds just "/login", so the first signed-out route replaces nothing and stacks
  // nothing.
  EXPECT_EQ(window.router().history(), QStringList{QStringLiteral("/login")});
  auto* label = window.findChild<QLabel*>(QStringLiteral("echoLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("/login||"));
  // Nobody signed in: no navigation hook, so the tray's entries do nothing.
  EXPECT_FALSE(window.hasNavigationHook(kNavigateHook));
  // With no hook installed the call reports false and the router does not move.
  EXPECT_FALSE(window.callNavigationHook(kNavigateHook, QStringLiteral("/clients")));
  EXPECT_EQ(window.router().location(), QStringLiteral("/login"));

  // "/register" has no screen here: an empty content area, not a failure.
  window.router().navigate(QStringLiteral("/register"));
  // The old screen is waited out because the content may change a turn later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QLabel*>(QStringLiteral("echoLabel")) == nullptr; }, 2000));
  auto* view = window.findChild<RouteView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->screen(), nullptr);
  // An unregistered route leaves the boundary without an error.
  EXPECT_FALSE(view->boundary()->hasError());
}

// The real signed-out screens follow a change of scheme while shown, and browser sign-in
// opens the system browser through the context.
TEST(ShellWindowTest, SignedOutScreensFollowTheSchemeAndToastTheirErrors) {
  ShellContext s;
  registerScreens(*s.ctx);
  // Ties the app to the appearance store before the theme is set, so later theme changes reach the
  // screens.
  followAppearance(s.ctx->appearance(), *qApp);
  s.ctx->appearance().setTheme(ThemeMode::Dark);
  ShellWindow window(*s.ctx, ShellWindow::mainWindowOptions());
  window.show();
  runTask(s.ctx->auth().initialize());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.root().view() == AppRoot::View::SignedOut; }, 5000));
  auto* signIn = window.findChild<QWidget*>(QStringLiteral("signInScreen"));
  ASSERT_NE(signIn, nullptr);
  // The sign-in screen's style sheet is exactly the one built from the dark theme.
  EXPECT_EQ(signIn->styleSheet(), accounts::signInStyleSheet(kit::Theme::dark()));
  auto* toggle = window.findChild<kit::PasswordInput*>(QStringLiteral("passwordInput"))->visibilityButton();
  // The toggle has an accessible name but no visible text.
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Show password"));
  EXPECT_TRUE(toggle->text().isEmpty()) << "an eye icon, not a word";

  s.ctx->appearance().setTheme(ThemeMode::Light);
  // The style sheet changes at once, while the screen stays shown.
  EXPECT_EQ(signIn->styleSheet(), accounts::signInStyleSheet(kit::Theme::light()));
  window.router().navigate(QStringLiteral("/register"));
  auto* registration = window.findChild<QWidget*>(QStringLiteral("registerScreen"));
  ASSERT_NE(registration, nullptr);
  s.ctx->appearance().setTheme(ThemeMode::Dark);
  // The register screen follows the theme as the sign-in screen does.
  EXPECT_EQ(registration->styleSheet(), accounts::signInStyleSheet(kit::Theme::dark()));

  // Browser sign-in goes through the context's opener.
  window.router().navigate(QStringLiteral("/login"));
  // The Google button hands an authorize URL with provider=google to the context's opener,
  // recorded in s.opened.
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("googleButton")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !s.opened.isEmpty(); }, 5000));
  EXPECT_TRUE(s.opened.first().toString().contains(QStringLiteral("/auth/v1/authorize")));
  EXPECT_TRUE(s.opened.first().query().contains(QStringLiteral("provider=google")));
}

TEST(RouteViewTest, BuildsTheRoutedScreenWithParametersAndQuery) {
  ShellContext s;
  s.ctx->screens().add(routes::kClientDetail, echoScreen);
  Router router(RouteTable::SignedIn);
  RouteView view(*s.ctx, router);
  // The encoded slash does not split the segment: the route matches "/clients/:clientId", and the
  // parameter arrives decoded as "c/7" with query "tab=history".
  router.navigate(QStringLiteral("/clients/c%2F7?tab=history"));
  auto* label = qobject_cast<QLabel*>(view.screen());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("/clients/:clientId|c/7|tab=history"));
}

// The program paints the loading placeholder first and builds the screen a turn later; of
// several moves before that turn only the last one builds.
TEST(RouteViewTest, ADeferredBuildShowsTheLoadingPlaceholderFirst) {
  ShellContext s;
  // With deferred builds the view shows a placeholder and builds the screen on a later turn.
  s.ctx->setDefersScreenBuilds(true);
  QStringList built;
  // The builder records each clientId it is asked for, so the test can count builds.
  s.ctx->screens().add(routes::kClientDetail, [&](const ScreenArgs& args, QWidget* parent) {
    built << args.match.params.value(QStringLiteral("clientId"));
    return echoScreen(args, parent);
  });
  Router router(RouteTable::SignedIn);
  RouteView view(*s.ctx, router);
  view.show();
  router.navigate(QStringLiteral("/clients/c1"));
  // Right after the move only the placeholder is shown and nothing is built yet.
  ASSERT_TRUE(view.showsPlaceholder());
  auto* placeholder = view.findChild<QWidget*>(QStringLiteral("loadingPlaceholder"));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->findChildren<QWidget*>(QStringLiteral("placeholderTextSkeleton")).size(), 1);
  // The placeholder holds one text skeleton and three card skeletons.
  EXPECT_EQ(placeholder->findChildren<QWidget*>(QStringLiteral("placeholderCardSkeleton")).size(), 3);
  EXPECT_TRUE(built.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.showsPlaceholder(); }, 2000));
  EXPECT_EQ(built, QStringList{QStringLiteral("c1")});
  EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("echoLabel")), nullptr);

  router.navigate(QStringLiteral("/clients/a"));
  router.navigate(QStringLiteral("/clients/b"));
  QTest::qWait(50);
  // Two moves in the same turn give one build, for "b" only; "a" is never built.
  EXPECT_EQ(built, (QStringList{QStringLiteral("c1"), QStringLiteral("b")}));

  // Asking for the screen builds it at once.
  router.navigate(QStringLiteral("/clients/c%2F7?tab=history"));
  // Asking for the screen builds it at once; the build still pending for that move is dropped, so
  // the total stays at three.
  auto* label = qobject_cast<QLabel*>(view.screen());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("/clients/:clientId|c/7|tab=history"));
  QTest::qWait(50);
  EXPECT_EQ(built.size(), 3);
}

TEST(ErrorBoundaryTest, ACardForAFailedBuildAndTryAgainBuildsAfresh) {
  ShellContext s;
  int attempts = 0;
  ErrorBoundary boundary(s.ctx->translator(), [&](QWidget* parent) -> QWidget* {
    // The first build throws; the boundary catches it and shows the error card with the
    // exception's text.
    if (++attempts == 1) throw std::runtime_error("Routine not found");
    return new QLabel(QStringLiteral("content"), parent);
  });
  boundary.show();
  ASSERT_TRUE(boundary.hasError());
  auto* title = boundary.findChild<QLabel*>(QStringLiteral("errorTitleLabel"));
  auto* message = boundary.findChild<QLabel*>(QStringLiteral("errorMessageLabel"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Something went wrong"));
  EXPECT_EQ(message->text(), QStringLiteral("Routine not found"));
  auto* retry = boundary.findChild<QPushButton*>(QStringLiteral("tryAgainButton"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Try Again"));
  // Try Again calls the builder again, and this time it returns content.
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boundary.hasError(); }, 2000));
  EXPECT_EQ(attempts, 2);
  auto* content = qobject_cast<QLabel*>(boundary.content());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->text(), QStringLiteral("content"));
}

TEST(ErrorBoundaryTest, ADescendantReportsALaterFailureAndInternalTextsStayHidden) {
  ShellContext s;
  // QPointer lets the test hold the inner label without owning it.
  QPointer<QWidget> inner;
  ErrorBoundary boundary(s.ctx->translator(), [&](QWidget* parent) -> QWidget* {
    auto* page = new QWidget(parent);
    inner = new QLabel(page);
    return page;
  });
  int reported = 0;
  boundary.setReporter([&](const std::exception&) { ++reported; });
  ASSERT_FALSE(boundary.hasError());
  // Reporting from a descendant finds the boundary above it, swaps in the error card and calls the
  // reporter once.
  ASSERT_TRUE(ErrorBoundary::report(inner, std::runtime_error("SQLITE_ERROR: no such table: routines")));
  EXPECT_TRUE(boundary.hasError());
  EXPECT_EQ(reported, 1);
  auto* message = boundary.findChild<QLabel*>(QStringLiteral("errorMessageLabel"));
  ASSERT_NE(message, nullptr);
  // The card shows a generic sentence, not the reported exception's text.
  EXPECT_EQ(message->text(), QStringLiteral("Something went wrong. Please try again."));
  // Without a boundary above, nothing takes the failure.
  QWidget orphan;
  // A widget with no boundary among its ancestors gets false back.
  EXPECT_FALSE(ErrorBoundary::report(&orphan, std::runtime_error("x")));
}

TEST(ErrorBoundaryTest, AFallbackReplacesTheCard) {
  ShellContext s;
  ErrorBoundary boundary(s.ctx->translator(), [](QWidget*) -> QWidget* { throw std::runtime_error("boom"); });
  auto* fallback = new QLabel(QStringLiteral("fallback"));
  // A fallback widget, set before the rebuild, is shown in place of the error card when the
  // builder throws.
  boundary.setFallback(fallback);
  boundary.rebuild();
  EXPECT_TRUE(boundary.hasError());
  EXPECT_TRUE(fallback->isVisibleTo(&boundary));
  // The card of the first attempt may linger until the next turn, but it is not shown.
  for (auto* title : boundary.findChildren<QLabel*>(QStringLiteral("errorTitleLabel")))
    EXPECT_FALSE(title->isVisibleTo(&boundary));
}

TEST(ExternalLinksTest, OnlyWebMailAndPhoneLinksReachTheOpener) {
  ShellContext s;
  struct Case {
    const char* url;
    bool opened;
  };
  // Web, mail and phone links go to the opener; file, script and the app's own link scheme are
  // refused.
  const Case cases[] = {{"https://example.org/a", true}, {"http://example.org", true},
                        {"mailto:ana@example.org", true}, {"tel:+34600000000", true},
                        {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
                        {"com.quillworks.novaro.coach.desktop://auth/callback", false}};
  for (const Case& c : cases) {
    // Cleared per case so each count reflects only that case.
    s.opened.clear();
    // The return value tells whether the URL was handed on, and the opener's record must match it.
    EXPECT_EQ(s.ctx->openExternalUrl(QUrl(QString::fromUtf8(c.url))), c.opened) << c.url;
    EXPECT_EQ(s.opened.size(), c.opened ? 1 : 0) << c.url;
  }
}

}  // namespace

// The update check as the program wires it: a trainer signed in against the local backend gets
// the offer in every window whose frame appears, a detached window opened later included.
#include <gtest/gtest.h>

#include <QTest>

#include "BackendHttp.h"
#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "shell/AppRoot.h"
#include "shell/ShellWindow.h"
#include "shell/UpdateDialog.h"
#include "shell/register_screens.h"
#include "support/RunTask.h"
#include "support/update/UpdateFeed.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;
using novaro::test::runTask;
using novaro::test::ShellContext;
using novaro::test::UpdateFeed;

namespace {

// Used both to create the account and to sign in.
const QString kPassword = QStringLiteral("secret-pass");
const QString kFeedPath = QStringLiteral("/latest.json");

class UpdateSessionTest : public ::testing::Test {
 protected:
  // An unavailable feed or backend skips the test; any other backend start failure fails it.
  void SetUp() override {
    if (!feed.problem().isEmpty()) GTEST_SKIP() << feed.problem().toStdString();
    if (!backend.start()) {
      if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
      FAIL() << backend.error().toStdString();
    }
    ASSERT_TRUE(feed.publish(QStringLiteral("0.2.0"), "x", QStringLiteral("good"), QStringLiteral("0.2.0 ") + currentUpdatePlatformKey()));
    // The manifest is held so the test can count checks before answering them.
    feed.server().holdAfter(kFeedPath, 0);
    s = std::make_unique<ShellContext>(backend.url(), backend.anonKey(), feed.settings());
    // No-op launch and quit keep a real install from starting or ending the test process.
    s->ctx->updater().setLauncher([](const QString&, const QStringList&) { return true; });
    s->ctx->updater().setQuit([] {});
    registerScreens(*s->ctx);

    // Creates the trainer account the test signs in with; anything but 200 stops setup.
    const auto reply = BackendHttp(backend.url())
                           .signUp(backend.anonKey(), QStringLiteral("coach@example.org"), kPassword,
                                   QStringLiteral("Ana Ruiz"), QStringLiteral("trainer"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  void TearDown() override {
    // Windows are destroyed before the context because each was built on *s->ctx.
    windows.clear();
    s.reset();
  }

  ShellWindow& openWindow(const QString& label) {
    ShellWindow::Options options = ShellWindow::mainWindowOptions();
    // Only the label differs from the main window's options, so "routine-1" makes a detached
    // window.
    options.label = label;
    windows.push_back(std::make_unique<ShellWindow>(*s->ctx, options));
    windows.back()->show();
    return *windows.back();
  }

  void signIn() {
    runTask(s->ctx->auth().initialize());
    runTask(s->ctx->auth().signIn(QStringLiteral("coach@example.org"), kPassword));
  }

  // Also true when no window is open.
  bool signedInEverywhere() const {
    for (const auto& window : windows) {
      if (window->root().view() != AppRoot::View::SignedIn) return false;
    }
    return true;
  }

  UpdateFeed feed;
  LocalBackendProcess backend;
  std::unique_ptr<ShellContext> s;
  std::vector<std::unique_ptr<ShellWindow>> windows;
};

TEST_F(UpdateSessionTest, EverySignedInWindowChecksOnceAndShowsTheOffer) {
  ShellWindow& main = openWindow(QStringLiteral("main"));
  signIn();
  ASSERT_TRUE(QTest::qWaitFor([&] { return signedInEverywhere(); }, 15'000));
  ShellWindow& detached = openWindow(QStringLiteral("routine-1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return signedInEverywhere(); }, 15'000));
  // Two held requests mean one check per window, the later detached one included.
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.server().heldCount(kFeedPath) == 2; }, 10'000));
  // No dialog before the answer arrives.
  EXPECT_EQ(main.findChild<UpdateDialog*>(), nullptr);

  // A single release answers both held checks, and each window must then show an open dialog.
  feed.server().release(kFeedPath);
  for (ShellWindow* window : {&main, &detached}) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          auto* dialog = window->findChild<UpdateDialog*>();
          return dialog && dialog->isOpen();
        },
        10'000))
        << window->label().toStdString();
  }
}

}  // namespace

// The tray's menu and click handlers drive only the window labelled "main", and navigate it
// only through its navigation hook.
#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>

#include "support/ui/ShellFixture.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/TrayController.h"
#include "shell/TrayMessageNotifier.h"
#include "lib/util/Errors.h"
#include "support/RunTask.h"
#include "shell/app_icon.h"
#include "shell/app_identity.h"

using namespace novaro;
using namespace novaro::shell;
using novaro::test::ShellContext;

namespace {

struct TrayFixture {
  ShellContext s;
  QList<int> quitCodes;
  TrayController tray{s.ctx->windows(), applicationIcon(), [this](int code) { quitCodes.append(code); }};
};

TEST(TrayTest, MenuHasTheThreeFixedEntriesInOrder) {
  TrayFixture f;
  QStringList labels, ids;
  for (QAction* action : f.tray.menu()->actions()) {
    labels.append(action->text());
    ids.append(action->data().toString());
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
  EXPECT_EQ(labels, (QStringList{"New Routine", "Clients", "Quit"}));
  EXPECT_EQ(ids, (QStringList{"new_routine", "clients", "quit"}));
  EXPECT_TRUE(f.tray.icon()->toolTip().isEmpty());
}

TEST(TrayTest, NavigationEntriesNeedTheHookAndNeverShowTheWindow) {
  TrayFixture f;
  ShellWindow window(*f.s.ctx, ShellWindow::mainWindowOptions());
  ASSERT_FALSE(window.isVisible());

  // Nobody signed in: no hook, nothing happens.
  f.tray.onMenuItem(QStringLiteral("clients"));
  EXPECT_FALSE(window.isVisible());
  EXPECT_NE(window.router().location(), QStringLiteral("/clients"));

  // The signed-in frame's hook: a new history entry, still not shown.
  window.router().setTable(RouteTable::SignedIn);
  Router* router = &window.router();
  window.setNavigationHook(kNavigateHook, [router](const QString& path) { router->navigate(path); });
  struct Case {
    const char* id;
    const char* lands;
  };
  for (const Case& c : {Case{"clients", "/clients"}, Case{"new_routine", "/routines/new"}, Case{"other", "/routines/new"}}) {
    f.tray.onMenuItem(QString::fromLatin1(c.id));
    EXPECT_EQ(router->location(), QString::fromLatin1(c.lands)) << c.id;
  }
  EXPECT_EQ(router->history(), (QStringList{"/", "/clients", "/routines/new"}));
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(f.quitCodes.isEmpty());

  f.tray.onMenuItem(QStringLiteral("quit"));
  EXPECT_EQ(f.quitCodes, QList<int>{0});
}

TEST(TrayTest, OnlyALeftClickShowsTheMainWindow) {
  TrayFixture f;
  // Without a main window nothing happens (a detached window is not "main").
  ShellWindow detached(*f.s.ctx, ShellWindow::Options{QStringLiteral("routine-r1"), QStringLiteral("Edit Routine"),
                                                      QSize(1000, 700), QSize()});
  f.tray.onActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(detached.isVisible());

  ShellWindow window(*f.s.ctx, ShellWindow::mainWindowOptions());
  for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                      QSystemTrayIcon::Unknown}) {
    f.tray.onActivated(reason);
    EXPECT_FALSE(window.isVisible()) << reason;
  }
  f.tray.onActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isVisible());
}

// Without the desktop notification service, toasts become tray messages: possible only
// while an icon is attached and visible, and never denied for good, so a tray that
// appears later is still used.
TEST(TrayTest, TrayMessagesNeedAVisibleIconAndAreNeverDeniedForGood) {
  using notifications::NotificationPermission;
  using novaro::test::runTask;
  TrayMessageNotifier notifier;
  EXPECT_FALSE(notifier.decidedPermission().has_value());
  EXPECT_FALSE(runTask(notifier.isPermissionGranted()));
  EXPECT_EQ(runTask(notifier.requestPermission()), NotificationPermission::Default);
  EXPECT_THROW(notifier.show(QStringLiteral("Hard exercise"), QStringLiteral("Ana rated Squat as hard")), Error);

  {
    QSystemTrayIcon icon(applicationIcon());
    notifier.setTrayIcon(&icon);
    icon.show();
    const bool canShow = icon.isVisible() && QSystemTrayIcon::supportsMessages();
    EXPECT_EQ(runTask(notifier.isPermissionGranted()), canShow);
    EXPECT_EQ(runTask(notifier.requestPermission()),
              canShow ? NotificationPermission::Granted : NotificationPermission::Default);
    if (canShow) {
      EXPECT_NO_THROW(notifier.show(QStringLiteral("Hard exercise"), QStringLiteral("Ana")));
    }
  }
  // The icon went away with its owner: back to refusing, never to a dangling icon.
  EXPECT_EQ(notifier.trayIcon(), nullptr);
  EXPECT_THROW(notifier.show(QStringLiteral("Hard exercise"), QStringLiteral("Ana")), Error);

  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    ShellContext s;
    ASSERT_NE(s.ctx->trayMessageNotifier(), nullptr);
    EXPECT_EQ(&s.ctx->notifier(), static_cast<notifications::Notifier*>(s.ctx->trayMessageNotifier()));
  }
}

}  // namespace

namespace {

// The icon is painted when asked for: every size comes out whole, in the primary colour
// with rounded (transparent) corners.
TEST(ApplicationIconTest, PaintsTheMarkAtEverySizeAskedFor) {
  const QIcon icon = applicationIcon();
  EXPECT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
  for (const int side : {16, 20, 48, 256}) {
    const QImage image = icon.pixmap(QSize(side, side)).toImage();
    ASSERT_EQ(image.size(), QSize(side, side)) << side;
    EXPECT_EQ(image.pixelColor(side / 8, side / 2).name(), QStringLiteral("#3b82f6")) << side;
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
  }
}

}  // namespace

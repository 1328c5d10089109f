// Development tool: signs in to a running backend and saves the main window at each route,
// in light and dark and in each language, so screens can be looked at side by side.
//   NOVARO_BACKEND_URL, NOVARO_ANON_KEY   the backend (as for the application)
//   NOVARO_TOUR_EMAIL, NOVARO_TOUR_PASSWORD  the account (kept out of the command line)
//   NOVARO_DATA_DIR   keep the session and mirror in this folder (else a scratch folder)
//   NOVARO_TOUR_SIGN_IN_ONLY  sign in, let the first sync run, and end without pictures or
//                             changes of language and theme (the demo prepares its folder so)
//   NOVARO_TOUR_OFFLINE       after the first sync, go offline for the pictures ("-offline")
//   NOVARO_TOUR_CLIENT_WINDOW a client id: also picture that client's detached window
//   novaro-screen-tour <output folder> [route ...]   (default: every top-level route)
#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "accounts/AuthStore.h"
#include <QCoro/QCoroTask>

#include "lib/backend/BackendConfig.h"
#include "lib/backend/MemoryCredentialStore.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/ManualConnectivity.h"
#include "shell/AppContext.h"
#include "shell/AppRoot.h"
#include "shell/DetachedWindows.h"
#include "desktop/AppearanceStore.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "shell/register_screens.h"
#include "shell/theme_follower.h"

using namespace novaro;

namespace {

void settle(int ms) { QTest::qWait(ms); }

bool save(shell::ShellWindow& window, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  const bool saved = window.grab().save(path);
  std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
  return saved;
}

// Runs an auth step, printing a failure instead of raising it.
QCoro::Task<void> reportFailure(QCoro::Task<void> step) {
  try {
    co_await std::move(step);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
  }
}

QString routeName(const QString& route) {
  QString name = route.mid(1);
  name.replace(u'/', u'-');
  return name.isEmpty() ? QStringLiteral("dashboard") : name;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  log::installLogHandler();
  const QStringList args = QApplication::arguments().mid(1);
  if (args.isEmpty()) {
    std::fprintf(stderr, "usage: novaro-screen-tour <output folder> [route ...]\n");
    return 2;
  }
  const QString out = args.first();
  QStringList routes = args.mid(1);
  if (routes.isEmpty())
    routes = {QStringLiteral("/"), QStringLiteral("/clients"), QStringLiteral("/routines"),
              QStringLiteral("/settings")};
  QDir().mkpath(out);

  // With NOVARO_DATA_DIR the session and the synced mirror stay in that folder, where the
  // application finds them (the start-up benchmark prepares its folder this way).
  QTemporaryDir scratch;
  const QString dataFolder = qEnvironmentVariable("NOVARO_DATA_DIR");
  const bool signedOutShots = !qEnvironmentVariableIsSet("NOVARO_TOUR_SKIP_SIGNED_OUT");
  shell::AppContextOptions options;
  options.dataDirectory = dataFolder.isEmpty() ? scratch.path() : dataFolder;
  if (dataFolder.isEmpty()) options.credentials = std::make_unique<backend::MemoryCredentialStore>();
  const bool offline = qEnvironmentVariableIsSet("NOVARO_TOUR_OFFLINE");
  ManualConnectivity* manualConnectivity = nullptr;
  if (offline) {
    auto connectivity = std::make_unique<ManualConnectivity>(true);
    manualConnectivity = connectivity.get();
    options.connectivity = std::move(connectivity);
  }
  try {
    options.backend = backend::BackendConfig::fromEnvironment();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
    return 1;
  }
  shell::AppContext ctx(std::move(options));
  shell::registerScreens(ctx);
  shell::followAppearance(ctx.appearance(), app);
  shell::ShellWindow window(ctx, shell::ShellWindow::mainWindowOptions());
  window.show();

  const QStringList languages{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")};
  const std::pair<desktop::ThemeMode, QString> themes[] = {{desktop::ThemeMode::Light, QStringLiteral("light")},
                                                         {desktop::ThemeMode::Dark, QStringLiteral("dark")}};
  bool ok = true;
  auto tour = [&](const QStringList& paths) {
    for (const auto& [mode, themeName] : themes) {
      ctx.appearance().setTheme(mode);
      for (const QString& language : languages) {
        ctx.appearance().setLanguage(language);
        for (const QString& path : paths) {
          window.router().navigate(path);
          settle(900);
          const QString suffix = offline ? QStringLiteral("-offline") : QString();
          ok = save(window, out, routeName(path) + u'-' + themeName + u'-' + language + suffix) && ok;
        }
      }
    }
  };

  reportFailure(ctx.auth().initialize());
  const auto settled = [&] {
    const auto view = window.root().view();
    return view != shell::AppRoot::View::Restoring && view != shell::AppRoot::View::Checking;
  };
  if (!QTest::qWaitFor(settled, 15000)) {
    std::fprintf(stderr, "the session did not finish restoring\n");
    return 1;
  }
  if (signedOutShots && window.root().view() == shell::AppRoot::View::SignedOut)
    tour({QStringLiteral("/login"), QStringLiteral("/register")});

  const QString email = qEnvironmentVariable("NOVARO_TOUR_EMAIL");
  const QString password = qEnvironmentVariable("NOVARO_TOUR_PASSWORD");
  if (email.isEmpty() || password.isEmpty()) {
    std::printf("no NOVARO_TOUR_EMAIL / NOVARO_TOUR_PASSWORD: signed-out screens only\n");
    return ok ? 0 : 1;
  }
  if (window.root().view() != shell::AppRoot::View::SignedIn)
    reportFailure(ctx.auth().signIn(email, password));
  if (!QTest::qWaitFor([&] { return window.root().view() == shell::AppRoot::View::SignedIn; }, 30000)) {
    std::fprintf(stderr, "sign-in did not reach the signed-in view (%s)\n",
                 qPrintable(shell::AppRoot::viewName(window.root().view())));
    return 1;
  }
  // NOVARO_TOUR_SYNC_SHOTS=N: N shots of the window with the sync pop-up open, one a second,
  // while the first sync runs (what a user sees of a large account's first sync).
  if (const int shots = qEnvironmentVariableIntValue("NOVARO_TOUR_SYNC_SHOTS"); shots > 0) {
    settle(1500);
    if (auto* pill = window.findChild<QAbstractButton*>(QStringLiteral("syncPillButton"))) pill->click();
    for (int shot = 1; shot <= shots; ++shot) {
      settle(1000);
      const QString path = QDir(out).filePath(QStringLiteral("sync-popup-%1.png").arg(shot));
      QPixmap frame = window.grab();
      for (QWidget* popup : QApplication::topLevelWidgets()) {
        if (popup->objectName() != u"syncPopup" || !popup->isVisible()) continue;
        // The pop-up is a window of its own: painted onto the frame where it stands.
        QPainter painter(&frame);
        painter.drawPixmap(window.mapFromGlobal(popup->pos()), popup->grab());
      }
      std::printf("%s %s\n", frame.save(path) ? "saved" : "could not save", qPrintable(path));
    }
  }
  // The first sync fills the mirror; a large account takes a while.
  const int syncWaitMs = qEnvironmentVariableIntValue("NOVARO_TOUR_SYNC_WAIT_MS");
  settle(syncWaitMs > 0 ? syncWaitMs : 3000);
  if (qEnvironmentVariableIsSet("NOVARO_TOUR_SIGN_IN_ONLY")) {
    std::printf("signed in; the session is kept\n");
    return 0;
  }
  if (manualConnectivity) manualConnectivity->setOnline(false);
  tour(routes);
  const QString windowClient = qEnvironmentVariable("NOVARO_TOUR_CLIENT_WINDOW");
  if (!windowClient.isEmpty()) {
    shell::ShellWindow* detached = shell::openClientWindow(ctx, &window, windowClient);
    for (const auto& [mode, themeName] : themes) {
      ctx.appearance().setTheme(mode);
      for (const QString& language : languages) {
        ctx.appearance().setLanguage(language);
        settle(900);
        const QString suffix = offline ? QStringLiteral("-offline") : QString();
        ok = detached && save(*detached, out, QStringLiteral("client-window-") + themeName + u'-' + language + suffix) && ok;
      }
    }
  }
  return ok ? 0 : 1;
}

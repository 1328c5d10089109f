// novaro-coach: start-up only. Everything the program does lives in novaro_core/novaro_ui.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QSslConfiguration>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "accounts/AuthStore.h"
#include "lib/backend/BackendConfig.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/Version.h"
#include "shell/AppContext.h"
#include "shell/AppRoot.h"
#include "shell/ErrorBoundary.h"
#include "shell/RouteView.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "desktop/DeepLinkHub.h"
#include "shell/GuardedApplication.h"
#include "shell/SingleInstance.h"
#include "shell/TrayController.h"
#include "shell/TrayMessageNotifier.h"
#include "shell/WindowRegistry.h"
#include "shell/app_icon.h"
#include "shell/app_identity.h"
#include "shell/crash_scrubbers.h"
#include "shell/deep_link_registration.h"
#include "shell/register_screens.h"
#include "shell/second_launch.h"
#include "shell/theme_follower.h"
#include "startup_heap.h"

using namespace novaro;

namespace {

// At the latest (a start without a signed-in frame): the first frame comes within a few
// hundred milliseconds, also for large accounts.
constexpr int kStartupHeapMs = 1000;

QCoro::Task<void> restoreSession(accounts::AuthStore* auth) {
  try {
    co_await auth->initialize();
  } catch (const std::exception& error) {
    qCWarning(log::auth) << "session restore failed:" << errorMessage(error);
  }
}

long long cpuMs(clockid_t clock) {
  timespec time{};
  if (::clock_gettime(clock, &time) != 0) return -1;
  return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// Development: says once, on standard output, when the signed-in frame has first been
// painted, so start-up can be timed from outside. The line is written as soon as the
// event-loop dispatch that painted the frame (and flushed the window) returns, so work
// queued behind the paint does not delay it.
class FirstFrameProbe final : public QObject {
 public:
  explicit FirstFrameProbe(QObject* parent) : QObject(parent) { m_clock.start(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == u"frame") m_framePainted = true;
    return false;
  }

  // Called after every dispatch; `outermost` when it came straight from the event loop.
  void dispatched(bool outermost) {
    if (!outermost || !m_framePainted || m_done) return;
    m_done = true;
    // Processor time counts from the start of the process and hardly moves with the load of a
    // shared machine, where the wall clock does.
    std::printf("first signed-in frame painted %lld ms after start (processor: %lld ms main thread, %lld ms all)\n",
                static_cast<long long>(m_clock.elapsed()), cpuMs(CLOCK_THREAD_CPUTIME_ID),
                cpuMs(CLOCK_PROCESS_CPUTIME_ID));
    std::fflush(stdout);
    qApp->removeEventFilter(this);
  }

 private:
  QElapsedTimer m_clock;
  bool m_framePainted = false;
  bool m_done = false;
};

// Gives the start-up heap reserve back as soon as the signed-in frame has been painted: the
// start-up sync's pages come right after it, and in the reserve's large pages any touch keeps
// a whole 2 MiB resident, nor would the reserve's trim threshold give freed pages back.
class ReleaseReserveAfterFirstFrame final : public QObject {
 public:
  ReleaseReserveAfterFirstFrame(app::StartupHeap& heap, QObject* parent) : QObject(parent), m_heap(heap) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (m_queued || event->type() != QEvent::Paint || watched->objectName() != u"frame") return false;
    m_queued = true;
    // After the dispatch that paints (and flushes) the frame.
    QTimer::singleShot(0, this, [this] {
      m_heap.release();
      qApp->removeEventFilter(this);
    });
    return false;
  }

 private:
  app::StartupHeap& m_heap;
  bool m_queued = false;
};

// SIGTERM (a session ending, a service manager) and SIGINT quit through the event loop
// like the menu's Quit, so the mirror is closed whole and start-up can skip its full check.
int g_quitSignalPipe[2] = {-1, -1};

void quitOnTerminationSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_quitSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_quitSignalPipe[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char byte = 0;
    if (::read(g_quitSignalPipe[1], &byte, 1) < 0) return;
    notifier->setEnabled(false);
    QCoreApplication::quit();
  });
  struct sigaction action{};
  action.sa_handler = [](int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_quitSignalPipe[0], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Tells the probe, if there is one, when each dispatch has been handled.
class Application final : public shell::GuardedApplication {
 public:
  using shell::GuardedApplication::GuardedApplication;
  FirstFrameProbe* probe = nullptr;

  bool notify(QObject* receiver, QEvent* event) override {
    if (!probe) return shell::GuardedApplication::notify(receiver, event);
    ++m_depth;
    const bool result = shell::GuardedApplication::notify(receiver, event);
    --m_depth;
    probe->dispatched(m_depth == 0);
    return result;
  }

 private:
  int m_depth = 0;
};

// Development: says on standard output which screen the window shows, each time that
// changes ("screen: /login signInScreen"), so a run can be followed from outside.
void announceScreens(shell::ShellWindow& window) {
  auto last = std::make_shared<QString>();
  auto report = [&window, last] {
    // After the dispatch that changed the route, once the new screen is built.
    QTimer::singleShot(0, &window, [&window, last] {
      for (shell::RouteView* view : window.findChildren<shell::RouteView*>()) {
        const QWidget* screen = view->screen();
        if (!view->isVisible() || !screen || screen->objectName().isEmpty()) continue;
        const QString line = window.router().location() + u' ' + screen->objectName();
        if (line == *last) return;
        *last = line;
        std::printf("screen: %s\n", qPrintable(line));
        std::fflush(stdout);
        return;
      }
    });
  };
  QObject::connect(&window.router(), &shell::Router::changed, &window, report);
  QObject::connect(&window.root(), &shell::AppRoot::viewChanged, &window, report);
  report();
}

// Loads on the thread pool what the first window would otherwise load on the main thread; when
// main ends, waits for those loads alone (not for other work on the pool).
class PreloadsOnTheSide {
 public:
  PreloadsOnTheSide() {
    QThreadPool::globalInstance()->start([this] {
      QSslConfiguration::defaultConfiguration();
      m_finished.release();
    });
    QThreadPool::globalInstance()->start([this] {
      QFontDatabase::families();
      m_finished.release();
    });
  }
  ~PreloadsOnTheSide() { m_finished.acquire(2); }
  PreloadsOnTheSide(const PreloadsOnTheSide&) = delete;
  PreloadsOnTheSide& operator=(const PreloadsOnTheSide&) = delete;

 private:
  QSemaphore m_finished;
};

}  // namespace

int main(int argc, char** argv) {
  // Before the first allocations of any size: the window is built on large pages.
  app::StartupHeap startupHeap;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));

  // Options are read before the window system is touched, so --version and --help work
  // without a display.
  QCommandLineParser parser;
  parser.setApplicationDescription(shell::kProductName);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Print the version."));
  const QCommandLineOption backendUrl(QStringLiteral("backend-url"),
                                      QStringLiteral("Development: backend address (else NOVARO_BACKEND_URL)."),
                                      QStringLiteral("url"));
  const QCommandLineOption anonKey(QStringLiteral("anon-key"),
                                   QStringLiteral("Development: backend public key (else NOVARO_ANON_KEY)."),
                                   QStringLiteral("key"));
  const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                   QStringLiteral("Development: folder for the local database, settings and "
                                                  "the single-instance socket."),
                                   QStringLiteral("folder"));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Development: save the main window as PNG once it "
                                                     "settles, then quit."),
                                      QStringLiteral("file"));
  const QCommandLineOption traceDeepLinks(QStringLiteral("trace-deep-links"),
                                          QStringLiteral("Development: print every deep link received."));
  const QCommandLineOption announceFirstFrame(
      QStringLiteral("announce-first-frame"),
      QStringLiteral("Development: print when the signed-in frame is first painted."));
  const QCommandLineOption announceScreen(
      QStringLiteral("announce-screen"),
      QStringLiteral("Development: print the main window's location and screen each time a new screen shows."));
  parser.addOptions(
      {help, version, backendUrl, anonKey, dataDir, screenshot, traceDeepLinks, announceFirstFrame, announceScreen});
  parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A sign-in link of the application."));
  // A launch for a link reads none of its options: the link's text must never become one.
  const QStringList schemes{shell::kDeepLinkScheme};
  const shell::LaunchArguments launch = shell::splitLaunchArguments(arguments, schemes);
  if (!parser.parse(launch.optionArguments)) {
    std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    return 2;
  }
  if (parser.isSet(version)) {
    std::printf("%s\n", qPrintable(util::applicationVersion()));
    return 0;
  }
  if (parser.isSet(help)) {
    std::printf("Usage: novaro-coach [options] [url]\n%s\n\nOptions:\n", qPrintable(shell::kProductName));
    std::printf("  -h, --help            Show this help.\n");
    std::printf("  --version             Print the version.\n");
    std::printf("  --backend-url <url>   Development: backend address (else NOVARO_BACKEND_URL).\n");
    std::printf("  --anon-key <key>      Development: backend public key (else NOVARO_ANON_KEY).\n");
    std::printf("  --data-dir <folder>   Development: folder for the local database, settings and the\n"
                "                        single-instance socket (else NOVARO_DATA_DIR).\n");
    std::printf("  --screenshot <file>   Development: save the main window as PNG once it settles, then quit.\n");
    std::printf("  --trace-deep-links    Development: print every deep link received.\n");
    std::printf("  --announce-first-frame  Development: print when the signed-in frame is first painted.\n");
    std::printf("  --announce-screen     Development: print the main window's location and screen each time\n"
                "                        a new screen shows.\n");
    return 0;
  }

  Application app(argc, argv);
  if (parser.isSet(announceFirstFrame)) {
    app.probe = new FirstFrameProbe(&app);
    app.installEventFilter(app.probe);
  }
  if (startupHeap.active()) app.installEventFilter(new ReleaseReserveAfterFirstFrame(startupHeap, &app));
  QApplication::setApplicationName(shell::kApplicationId);
  QApplication::setApplicationDisplayName(shell::kProductName);
  QApplication::setApplicationVersion(util::applicationVersion());
  QApplication::setDesktopFileName(shell::kApplicationId);
  log::installLogHandler(&shell::redactText);

  // The data folder may also come from the environment, so a launch can carry nothing but a link.
  const QString dataFolder =
      parser.isSet(dataDir) ? parser.value(dataDir) : qEnvironmentVariable("NOVARO_DATA_DIR");

  // A second launch hands its arguments to the running instance and ends without a window.
  shell::SingleInstance instance(shell::SingleInstance::socketNameFor(dataFolder));
  try {
    if (instance.start(arguments, QDir::currentPath()) == shell::SingleInstance::Role::Secondary) return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
    return 1;
  }

  // The TLS library and the font database are loaded on the other core while this one builds
  // the window; the first secure request or web socket, and the first text drawn, would
  // otherwise load them here. Whichever way main ends, they finish while the application
  // object they need still exists.
  const PreloadsOnTheSide preloads;

  if (const auto failure = shell::registerDeepLinkScheme(shell::kDeepLinkScheme, QApplication::applicationFilePath()))
    std::fprintf(stderr, "deep-link scheme registration failed: %s\n", qPrintable(*failure));

  shell::AppContextOptions options;
  options.dataDirectory = dataFolder;
  try {
    backend::BackendConfig config = backend::BackendConfig::fromEnvironment();
    if (parser.isSet(backendUrl)) config.url = backend::BackendConfig::checkedUrl(parser.value(backendUrl));
    if (parser.isSet(anonKey)) config.anonKey = parser.value(anonKey).trimmed();
    options.backend = config;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", qPrintable(errorMessage(error)));
    return 1;
  }

  shell::AppContext ctx(std::move(options));
  ctx.setDefersScreenBuilds(true);
  shell::registerScreens(ctx);
  shell::followAppearance(ctx.appearance(), app);

  const QIcon icon = shell::applicationIcon();
  QApplication::setWindowIcon(icon);
  // Without a notification area there is no tray, and without the tray the program does not
  // start. Headless rendering (the offscreen platform) has no desktop at all and is exempt.
  if (!shell::trayAvailable(QGuiApplication::platformName(), QSystemTrayIcon::isSystemTrayAvailable())) {
    std::fprintf(stderr, "%s\n", qPrintable(shell::kTrayUnavailableMessage));
    return 1;
  }
  shell::TrayController tray(ctx.windows(), icon);
  if (auto* notifier = ctx.trayMessageNotifier()) notifier->setTrayIcon(tray.icon());

  if (parser.isSet(traceDeepLinks)) {
    QObject::connect(&ctx.deepLinks(), &desktop::DeepLinkHub::deepLinksReceived, &app, [](const QStringList& urls) {
      std::printf("deep link: %s\n", qPrintable(urls.join(u' ')));
      std::fflush(stdout);
    });
  }
  QObject::connect(&instance, &shell::SingleInstance::secondLaunch, &app,
                   [&ctx, schemes](const QStringList& args, const QString&) {
                     if (const auto link = shell::deepLinkFromArguments(args, schemes))
                       ctx.deepLinks().deliver({*link});
                     // Focus only: a minimised or hidden window stays as it is.
                     if (shell::ShellWindow* main = ctx.windows().find(shell::kMainWindowLabel)) main->requestFocus();
                   });

  auto* mainWindow = new shell::ShellWindow(ctx, shell::ShellWindow::mainWindowOptions());
  mainWindow->setAttribute(Qt::WA_DeleteOnClose);
  if (parser.isSet(announceScreen)) announceScreens(*mainWindow);
  mainWindow->show();
  restoreSession(&ctx.auth());
  // Unless the signed-in frame gave it back already, the unused reserve is given back then.
  QTimer::singleShot(kStartupHeapMs, &app, [&startupHeap] { startupHeap.release(); });

  // Opened with a link: handed on once the screens are listening.
  if (const auto link = launch.deepLink) {
    const QString url = *link;
    QTimer::singleShot(0, &app, [&ctx, url] { ctx.deepLinks().deliver({url}); });
  }

  if (parser.isSet(screenshot)) {
    const QString path = parser.value(screenshot);
    QTimer::singleShot(3000, &app, [mainWindow, path] {
      const bool saved = mainWindow->grab().save(path);
      std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "screenshot written to" : "could not write",
                   qPrintable(path));
      QApplication::exit(saved ? 0 : 1);
    });
  }

  quitOnTerminationSignals(app);
  const int code = QApplication::exec();
  if (ctx.windows().find(shell::kMainWindowLabel)) delete mainWindow;
  return code;
}

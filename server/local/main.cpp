// novaro-local-backend: the hosted service's protocols on loopback over a real PostgreSQL.
#include "core/Backend.h"
#include "seed/Seed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Socket pair shared by the signal handler and the event loop: the handler writes to index 1 and
// the notifier watches index 0. Both stay -1 if socketpair fails.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte. The event loop does the quitting when it
// reads that byte. The write's result is ignored.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM/SIGINT end the event loop, so destructors stop the cluster or drop the database.
void quitOnSignals(QCoreApplication& app) {
  // If the pair cannot be made, no handlers are installed. SIGTERM and SIGINT then keep their
  // default action, and SIGPIPE is not ignored.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte = 0;
    // Reading the byte stops the notifier from firing again. app.quit then makes app.exec in serve
    // return.
    [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
    app.quit();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls interrupted by the signal resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, writing to a peer that has hung up returns an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
}

// Prints the message with the program prefix on stderr and returns exit status 1, so callers can
// write return fail(...).
int fail(const QString& message) {
  QTextStream(stderr) << "novaro-local-backend: " << message << Qt::endl;
  return 1;
}

// Validates every option into a BackendConfig before anything starts; the first bad value returns
// 1. Then it installs signal handling, starts the backend, prints the ready line and runs the
// event loop until a signal quits it.
int serve(QCoreApplication& app, const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Serve the backend protocols on 127.0.0.1."));
  parser.addHelpOption();
  // args still holds "serve" after the program name, so it is declared as a positional argument
  // the parser accepts.
  parser.addPositionalArgument(QStringLiteral("serve"), QStringLiteral("command"));
  const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder (keys, cluster, backend.json)."),
                                QStringLiteral("DIR"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0 = any free port)."),
                                QStringLiteral("PORT"), QStringLiteral("0"));
  const QCommandLineOption pgHost(QStringLiteral("pg-host"),
                                  QStringLiteral("Socket folder of a running PostgreSQL cluster; a fresh database "
                                                 "is created in it. Without it a cluster is started in DIR/pg."),
                                  QStringLiteral("SOCKETDIR"));
  const QCommandLineOption keepDatabase(QStringLiteral("keep-database"),
                                        QStringLiteral("With --pg-host: keep the database after stopping."));
  const QCommandLineOption confirmEmail(QStringLiteral("confirm-email"),
                                        QStringLiteral("Sign-up requires following the mailed confirmation link."));
  const QCommandLineOption outbox(QStringLiteral("outbox"), QStringLiteral("Folder that receives sent mails."),
                                  QStringLiteral("DIR"));
  const QCommandLineOption jwtExpiry(QStringLiteral("jwt-expiry"), QStringLiteral("Access token lifetime."),
                                     QStringLiteral("SECONDS"), QStringLiteral("3600"));
  const QCommandLineOption reuseInterval(QStringLiteral("refresh-reuse-interval"),
                                         QStringLiteral("Seconds a rotated refresh token may still be presented."),
                                         QStringLiteral("SECONDS"), QStringLiteral("10"));
  const QCommandLineOption fastHash(QStringLiteral("fast-password-hashing"),
                                    QStringLiteral("Minimum Argon2id limits (tests only)."));
  const QCommandLineOption siteUrl(QStringLiteral("site-url"), QStringLiteral("Fallback redirect target."),
                                   QStringLiteral("URL"));
  const QCommandLineOption allowRedirect(QStringLiteral("allow-redirect"),
                                         QStringLiteral("Additional allowed redirect prefix (repeatable)."),
                                         QStringLiteral("URL"));
  const QCommandLineOption faults(QStringLiteral("faults"),
                                  QStringLiteral("Enable the fault switches (tests only)."));
  const QCommandLineOption joinErrorDelay(QStringLiteral("realtime-join-error-delay"),
                                          QStringLiteral("Milliseconds before a refused channel join is answered."),
                                          QStringLiteral("MS"), QStringLiteral("5000"));
  parser.addOptions({faults, joinErrorDelay});
  parser.addOptions({data, port, pgHost, keepDatabase, confirmEmail, outbox, jwtExpiry, reuseInterval, fastHash,
                     siteUrl, allowRedirect});
  // process() prints help and exits for --help, and exits with an error message on unknown
  // options.
  parser.process(args);

  novaro::local::BackendConfig config;
  config.dataDir = parser.value(data);
  if (config.dataDir.isEmpty()) return fail(QStringLiteral("--data DIR is required"));
  bool ok = false;
  // toUInt fails on empty, negative or non-numeric text. "70000" parses but fails the range check,
  // while "0" passes and asks for any free port.
  const uint portValue = parser.value(port).toUInt(&ok);
  if (!ok || portValue > 65535) return fail(QStringLiteral("--port must be 0..65535"));
  config.port = static_cast<quint16>(portValue);
  config.pgHost = parser.value(pgHost);
  // The database is dropped on exit by default; --keep-database turns this off.
  config.dropDatabaseOnExit = !parser.isSet(keepDatabase);
  config.confirmEmail = parser.isSet(confirmEmail);
  config.outboxDir = parser.value(outbox);
  config.jwtExpirySeconds = parser.value(jwtExpiry).toLongLong(&ok);
  if (!ok || config.jwtExpirySeconds <= 0) return fail(QStringLiteral("--jwt-expiry must be a positive number"));
  config.refreshReuseIntervalSeconds = parser.value(reuseInterval).toLongLong(&ok);
  if (!ok || config.refreshReuseIntervalSeconds < 0)
    return fail(QStringLiteral("--refresh-reuse-interval must be zero or more"));
  config.fastPasswordHashing = parser.isSet(fastHash);
  // siteUrl is assigned only when the option is given, so the config's own default stays
  // otherwise.
  if (parser.isSet(siteUrl)) config.siteUrl = parser.value(siteUrl);
  // An empty list when --allow-redirect is absent; each repetition adds one prefix.
  config.redirectAllowList = parser.values(allowRedirect);
  config.faults = parser.isSet(faults);
  config.realtimeJoinErrorDelayMs = parser.value(joinErrorDelay).toInt(&ok);
  if (!ok || config.realtimeJoinErrorDelayMs < 0)
    return fail(QStringLiteral("--realtime-join-error-delay must be zero or more"));

  // Installed before start(), so a signal during startup leaves its byte in the pair. It is read
  // once app.exec runs, and the loop quits at once.
  quitOnSignals(app);
  novaro::local::Backend backend(config);
  // Startup failures arrive as exceptions and become exit status 1 with their text.
  try {
    backend.start();
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
  // One JSON line: whoever started us reads it to learn the URL and keys.
  std::fputs(backend.readyJson().constData(), stdout);
  std::fputs("\n", stdout);
  // Flushed explicitly because stdout to a pipe is fully buffered, and the reader waits for this
  // line.
  std::fflush(stdout);
  return app.exec();
}

}  // namespace

// Dispatches on the first argument. serve, seed and simulate each parse their own options from the
// full argument list.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("novaro-local-backend"));
  const QStringList args = app.arguments();
  // With no arguments the command is a null string. It matches nothing and falls through to the
  // usage text on stderr.
  const QString command = args.size() > 1 ? args.at(1) : QString();
  if (command == QStringLiteral("serve")) return serve(app, args);
  if (command == QStringLiteral("seed")) return novaro::local::seed::seedCommand(args);
  if (command == QStringLiteral("simulate")) return novaro::local::seed::simulateCommand(args);
  // Asking for help is a success and goes to stdout; an unknown command is a usage error.
  const bool askedForHelp = command == QStringLiteral("help") || command == QStringLiteral("--help") ||
                            command == QStringLiteral("-h");
  QTextStream(askedForHelp ? stdout : stderr)
      << "usage: novaro-local-backend <command> [options]\n"
         "  serve --data DIR [--port 0] [--pg-host SOCKETDIR] [--confirm-email] [--outbox DIR]\n"
         "        (serve --help lists every option)\n"
         "  seed --data DIR (--demo | --scale N) [--password PASSWORD]\n"
         "  simulate (accept-invitation | complete-day | hard-rating | inactive-alert | weekly-report)\n"
         "        --data DIR [--trainer EMAIL] [--client EMAIL] [--days N]\n";
  // Exit status 2 marks a usage error, distinct from the 1 that fail returns.
  return askedForHelp ? 0 : 2;
}

/*
 * Runs the local backend as a child process for a test. start builds the serve command line from
 * the options and launches it. It then reads JSON lines from its stdout until one carries the URL
 * and keys, which it stores. stop, also run by the destructor, terminates the process and kills it
 * if it lingers.
 */
#include "LocalBackendProcess.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

namespace novaro::test {

LocalBackendProcess::LocalBackendProcess() : LocalBackendProcess(Options{}) {}

LocalBackendProcess::LocalBackendProcess(Options options) : m_options(std::move(options)) {}

LocalBackendProcess::~LocalBackendProcess() { stop(); }

bool LocalBackendProcess::start() {
  const QString pgHost = qEnvironmentVariable("NOVARO_TEST_PGHOST");
  // Only a missing database host sets m_unavailable; every other failure below just fills m_error.
  if (pgHost.isEmpty()) {
    m_unavailable = true;
    m_error = QStringLiteral("NOVARO_TEST_PGHOST is not set: run through scripts/test, or start a cluster with "
                             "scripts/pg-cluster start DIR and export NOVARO_TEST_PGHOST=DIR");
    return false;
  }
  if (!m_dataDir.isValid()) {
    m_error = QStringLiteral("cannot create a temporary data folder");
    return false;
  }
  // Port 0 leaves the choice of port to the backend; the real address comes back in the ready
  // line.
  QStringList args{QStringLiteral("serve"), QStringLiteral("--data"), m_dataDir.path(), QStringLiteral("--port"),
                   QStringLiteral("0"), QStringLiteral("--pg-host"), pgHost, QStringLiteral("--fast-password-hashing")};
  if (m_options.confirmEmail) args << QStringLiteral("--confirm-email");
  if (m_options.withOutbox) args << QStringLiteral("--outbox") << outboxDir();
  if (m_options.jwtExpirySeconds > 0)
    args << QStringLiteral("--jwt-expiry") << QString::number(m_options.jwtExpirySeconds);
  // A zero interval is passed on and only a negative one is left out, whereas jwt expiry is passed
  // only when positive.
  if (m_options.refreshReuseIntervalSeconds >= 0)
    args << QStringLiteral("--refresh-reuse-interval") << QString::number(m_options.refreshReuseIntervalSeconds);
  args << m_options.extraArgs;

  m_process = std::make_unique<QProcess>();
  m_process->setReadChannel(QProcess::StandardOutput);
  // stderr goes straight to the test's own stderr, leaving stdout for the ready line.
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process->start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE), args);
  if (!m_process->waitForStarted(10000)) {
    m_error = QStringLiteral("cannot start ") + QStringLiteral(NOVARO_LOCAL_BACKEND_EXE);
    return false;
  }
  const QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    while (m_process->canReadLine()) {
      const QJsonObject ready = QJsonDocument::fromJson(m_process->readLine().trimmed()).object();
      // Lines that are not JSON parse to an empty object and, like any object without url, are
      // skipped.
      if (!ready.contains(QStringLiteral("url"))) continue;
      m_url = ready.value(QStringLiteral("url")).toString();
      m_anonKey = ready.value(QStringLiteral("anonKey")).toString().toUtf8();
      m_serviceKey = ready.value(QStringLiteral("serviceRoleKey")).toString().toUtf8();
      m_database = ready.value(QStringLiteral("database")).toString();
      return true;
    }
    if (m_process->state() == QProcess::NotRunning) {
      m_error = QStringLiteral("novaro-local-backend exited with code %1 before it was ready (see stderr)")
                    .arg(m_process->exitCode());
      return false;
    }
    // Waits at most one second at a time so the exit and deadline checks run regularly.
    m_process->waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
  }
  m_error = QStringLiteral("novaro-local-backend was not ready within 60 s");
  stop();
  return false;
}

void LocalBackendProcess::stop() {
  if (!m_process || m_process->state() == QProcess::NotRunning) return;
  m_process->terminate();
  // Gives the process 15 s to exit after terminate, then kills it and waits up to 5 s more.
  if (!m_process->waitForFinished(15000)) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
}

}  // namespace novaro::test

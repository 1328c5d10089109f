#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace novaro::test {

// Runs novaro-local-backend against the test cluster ($NOVARO_TEST_PGHOST) with a fresh data
// folder and a fresh database; stops it (SIGTERM, then kill) when destroyed.
//
//   LocalBackendProcess backend;
//   if (!backend.start()) GTEST_SKIP() << backend.error();   // or FAIL()
//   backend.url(), backend.anonKey(), backend.serviceKey()
class LocalBackendProcess {
 public:
  struct Options {
    bool confirmEmail = false;
    bool withOutbox = true;       // mails go to outboxDir()
    qint64 jwtExpirySeconds = 0;  // 0 = the server default
    qint64 refreshReuseIntervalSeconds = -1;  // -1 = the server default
    QStringList extraArgs;
  };

  LocalBackendProcess();
  explicit LocalBackendProcess(Options options);
  ~LocalBackendProcess();
  LocalBackendProcess(const LocalBackendProcess&) = delete;
  LocalBackendProcess& operator=(const LocalBackendProcess&) = delete;

  // False when the cluster is not configured (skip) or the backend did not come up (error()).
  bool start();
  // True when NOVARO_TEST_PGHOST is unset: the suite should GTEST_SKIP with error().
  bool unavailable() const { return m_unavailable; }
  QString error() const { return m_error; }
  void stop();

  QString url() const { return m_url; }
  QByteArray anonKey() const { return m_anonKey; }
  QByteArray serviceKey() const { return m_serviceKey; }
  QString database() const { return m_database; }
  QString dataDir() const { return m_dataDir.path(); }
  QString outboxDir() const { return m_dataDir.path() + QStringLiteral("/outbox"); }
  QProcess& process() { return *m_process; }

 private:
  Options m_options;
  QTemporaryDir m_dataDir;
  std::unique_ptr<QProcess> m_process;
  QString m_url, m_database, m_error;
  QByteArray m_anonKey, m_serviceKey;
  bool m_unavailable = false;
};

}  // namespace novaro::test

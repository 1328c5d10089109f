// The executable as tests and the demo start it: ready line, key files, control routes, and a
// clean stop that leaves nothing behind in the shared cluster.
#include "core/PgCluster.h"
#include "core/PgConnection.h"

#include "BackendHttp.h"
#include "LocalBackendProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QJsonDocument>

using novaro::test::BackendHttp;
using novaro::test::LocalBackendProcess;

namespace {
bool databaseExists(const QString& name) {
  // Connects to the postgres maintenance database on the test host and checks pg_database for the
  // name, so the backend's own database is not needed.
  novaro::local::PgConnection admin(
      novaro::local::conninfoFor(qEnvironmentVariable("NOVARO_TEST_PGHOST"), QStringLiteral("postgres")));
  return admin.exec(QStringLiteral("select 1 from pg_database where datname = $1"), {name}).rows() == 1;
}
}  // namespace

// Starts a backend and checks its loopback URL, its two distinct keys, its database and its
// owner-only files. It also checks that the ready file matches the process and that health needs
// the anon key. The clock route must refuse the anon key and negative steps. After a normal stop
// with exit code 0 the database must be gone.
TEST(LocalBackendProcess, StartsWithOwnerOnlyKeysAndDropsItsDatabaseOnStop) {
  LocalBackendProcess backend;
  if (!backend.start()) {
    if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
    FAIL() << backend.error().toStdString();
  }
  EXPECT_TRUE(backend.url().startsWith(QStringLiteral("http://127.0.0.1:")));
  EXPECT_NE(backend.anonKey(), backend.serviceKey());
  ASSERT_TRUE(databaseExists(backend.database()));

  for (const char* name : {"keys.json", "backend.json"}) {
    QFile file(backend.dataDir() + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.exists()) << name;
    // Masks the group and other read and write bits; none may be set, so only the owner can read
    // or change the files.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions{})
        << name;
  }
  QFile ready(backend.dataDir() + QStringLiteral("/backend.json"));
  ASSERT_TRUE(ready.open(QIODevice::ReadOnly));
  const QJsonObject o = QJsonDocument::fromJson(ready.readAll()).object();
  EXPECT_EQ(o.value(QStringLiteral("url")).toString(), backend.url());
  EXPECT_EQ(o.value(QStringLiteral("anonKey")).toString().toUtf8(), backend.anonKey());

  BackendHttp http(backend.url());
  // Without the key, health answers 401; with the anon key, 200.
  EXPECT_EQ(http.get(QStringLiteral("/auth/v1/health")).status, 401);
  EXPECT_EQ(http.get(QStringLiteral("/auth/v1/health"), BackendHttp::keyHeaders(backend.anonKey())).status, 200);

  // The clock control route is for the service key only.
  EXPECT_EQ(http.postJson(QStringLiteral("/_local/v1/clock"), QJsonObject{{QStringLiteral("advanceSeconds"), 10}},
                          BackendHttp::keyHeaders(backend.anonKey()))
                .status,
            403);
  const auto before = http.get(QStringLiteral("/_local/v1/clock"), BackendHttp::keyHeaders(backend.serviceKey()));
  ASSERT_EQ(before.status, 200);
  const auto moved = http.postJson(QStringLiteral("/_local/v1/clock"), QJsonObject{{QStringLiteral("advanceSeconds"), 600}},
                                   BackendHttp::keyHeaders(backend.serviceKey()));
  ASSERT_EQ(moved.status, 200);
  // 600 seconds are reported as 600 × 1000 = 600000 milliseconds.
  EXPECT_EQ(moved.json().value(QStringLiteral("offsetMs")).toInteger(), 600000);
  // A negative step is refused with 400, so this route cannot move the clock back.
  EXPECT_EQ(http.postJson(QStringLiteral("/_local/v1/clock"), QJsonObject{{QStringLiteral("advanceSeconds"), -1}},
                          BackendHttp::keyHeaders(backend.serviceKey()))
                .status,
            400);

  backend.stop();
  EXPECT_EQ(backend.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(backend.process().exitCode(), 0);
  // Stopping drops the database, so the shared cluster keeps nothing from this backend.
  EXPECT_FALSE(databaseExists(backend.database()));
}

// A second process pointed at the first one's data folder must come up with the same anon and
// service keys.
TEST(LocalBackendProcess, KeepsTheKeysOfItsDataFolder) {
  LocalBackendProcess first;
  if (!first.start()) {
    if (first.unavailable()) GTEST_SKIP() << first.error().toStdString();
    FAIL() << first.error().toStdString();
  }
  LocalBackendProcess::Options options;
  options.extraArgs = {QStringLiteral("--data"), first.dataDir()};  // the later --data wins
  // Stopping leaves the data folder and its key files in place, and the second process reuses
  // them.
  first.stop();
  LocalBackendProcess second(options);
  ASSERT_TRUE(second.start()) << second.error().toStdString();
  EXPECT_EQ(second.anonKey(), first.anonKey());
  EXPECT_EQ(second.serviceKey(), first.serviceKey());
}

// 99999 is above the highest TCP port, 65535, so the process exits and start() reports an error
// naming the exit. The test is skipped only when no database host is configured.
TEST(LocalBackendProcess, RefusesBadArguments) {
  LocalBackendProcess::Options options;
  options.extraArgs = {QStringLiteral("--port"), QStringLiteral("99999")};
  LocalBackendProcess backend(options);
  if (qEnvironmentVariableIsEmpty("NOVARO_TEST_PGHOST")) GTEST_SKIP() << "NOVARO_TEST_PGHOST is not set";
  EXPECT_FALSE(backend.start());
  EXPECT_TRUE(backend.error().contains(QStringLiteral("exited")));
}

// The help forms exit 0 and print usage or the subcommand's options on stdout, with nothing on
// stderr. No arguments, or an unknown command, exit 2 with usage on stderr.
TEST(LocalBackendProcess, HelpIsASuccessAndAnUnknownCommandIsNot) {
  struct Case {
    QStringList args;
    int exitCode;
    const char* output;  // expected on stdout when the exit code is 0, on stderr otherwise
  };
  const QList<Case> cases = {
      {{QStringLiteral("--help")}, 0, "usage: novaro-local-backend"},
      {{QStringLiteral("-h")}, 0, "usage: novaro-local-backend"},
      {{QStringLiteral("help")}, 0, "usage: novaro-local-backend"},
      {{QStringLiteral("serve"), QStringLiteral("--help")}, 0, "--pg-host"},
      {{QStringLiteral("serve"), QStringLiteral("-h")}, 0, "--pg-host"},
      {{QStringLiteral("seed"), QStringLiteral("--help")}, 0, "--demo"},
      {{QStringLiteral("simulate"), QStringLiteral("--help")}, 0, "--trainer"},
      {{}, 2, "usage: novaro-local-backend"},
      {{QStringLiteral("bogus")}, 2, "usage: novaro-local-backend"},
  };
  for (const Case& c : cases) {
    QProcess process;
    process.start(QStringLiteral(NOVARO_LOCAL_BACKEND_EXE), c.args);
    // Each run gets up to 30 seconds before the case fails.
    ASSERT_TRUE(process.waitForFinished(30000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // The exit code picks the stream: stdout for success, stderr otherwise.
    EXPECT_TRUE((c.exitCode == 0 ? out : err).contains(c.output)) << c.args.join(' ').toStdString();
    if (c.exitCode == 0) {
      EXPECT_TRUE(err.isEmpty()) << c.args.join(' ').toStdString();
    }
  }
}

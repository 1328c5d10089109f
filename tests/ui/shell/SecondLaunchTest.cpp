// Two real novaro-coach processes: the second hands its arguments to the first and ends; the
// first forwards a lone link of its scheme and nothing else; a socket left by a killed
// instance does not block the next start.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "shell/app_identity.h"

namespace {

QString signInLink() { return novaro::shell::kDeepLinkScheme + QStringLiteral("://auth/callback?code=abc123"); }

class SecondLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("NOVARO_DATA_DIR"), folder.filePath(QStringLiteral("data")));
    // Keeps the desktop entry and settings out of the real home folder.
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("xdg-config")));
    env.insert(QStringLiteral("NOVARO_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9"));
    env.insert(QStringLiteral("NOVARO_ANON_KEY"), QStringLiteral("test-key"));
    return env;
  }

  std::unique_ptr<QProcess> launch(const QStringList& args) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProgram(QStringLiteral(NOVARO_COACH_BINARY));
    process->setArguments(args);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  std::unique_ptr<QProcess> startPrimary() {
    auto primary = launch({QStringLiteral("--trace-deep-links")});
    const QString socket = folder.filePath(QStringLiteral("data/instance.sock"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 30000)) << "the first instance did not listen";
    return primary;
  }

  // Runs a launch that must hand over and end at once with success.
  void secondLaunch(const QStringList& args) {
    auto second = launch(args);
    ASSERT_TRUE(second->waitForFinished(30000)) << "the second launch did not end";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
  }

  static void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(5000);
    }
  }

  QTemporaryDir folder;
};

TEST_F(SecondLaunchTest, ALoneLinkReachesTheRunningInstanceOthersDoNot) {
  auto primary = startPrimary();
  const QString link = signInLink();
  secondLaunch({link, QStringLiteral("extra")});
  secondLaunch({QStringLiteral("https://example.org/not-ours")});
  secondLaunch({link});

  QByteArray output;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        output += primary->readAllStandardOutput();
        return output.contains("deep link:");
      },
      15000));
  EXPECT_EQ(output.count("deep link:"), 1) << output.toStdString();
  const QByteArray expected = QByteArray("deep link: ") + link.toUtf8() + QByteArray("\n");
  EXPECT_TRUE(output.contains(expected)) << output.toStdString();
  EXPECT_EQ(primary->state(), QProcess::Running);
  stop(*primary);
}

// A launch for a link reads none of its options: a link must not steer the program to another
// data folder (it would start a second instance there instead of handing the link over).
TEST_F(SecondLaunchTest, ALinkLaunchReadsNoOptions) {
  auto primary = startPrimary();
  const QString link = signInLink();
  const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
  secondLaunch({QStringLiteral("--data-dir"), elsewhere, QStringLiteral("--"), link});
  secondLaunch({QStringLiteral("--"), link});

  QByteArray output;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        output += primary->readAllStandardOutput();
        return output.count("deep link:") == 2;
      },
      15000))
      << output.toStdString();
  EXPECT_FALSE(QFile::exists(elsewhere));
  stop(*primary);
}

TEST_F(SecondLaunchTest, ASocketLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  auto crashed = startPrimary();
  crashed->kill();
  crashed->waitForFinished(10000);
  ASSERT_TRUE(QFile::exists(folder.filePath(QStringLiteral("data/instance.sock"))));

  auto next = launch({QStringLiteral("--trace-deep-links")});
  // It stays up as the new first instance instead of handing over to nobody.
  EXPECT_FALSE(next->waitForFinished(3000));
  ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
  secondLaunch({signInLink()});
  QByteArray output;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        output += next->readAllStandardOutput();
        return output.contains("deep link:");
      },
      15000));
  stop(*next);
}

// A desktop without a notification area (the minimal platform has none): no tray, no start.
TEST_F(SecondLaunchTest, WithoutASystemTrayTheApplicationDoesNotStart) {
  QProcessEnvironment env = environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(NOVARO_COACH_BINARY), {});
  ASSERT_TRUE(process.waitForFinished(30000)) << "it kept running without a tray";
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(process.readAllStandardError().contains("system tray"));
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("data/instance.sock"))))
      << "a failed start leaves no instance behind";
}

}  // namespace

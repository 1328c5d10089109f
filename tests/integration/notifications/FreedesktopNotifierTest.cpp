// The freedesktop notifier against a stand-in notification server on a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include "support/RunTask.h"
#include "notifications/FreedesktopNotifier.h"
#include "notifications/ToastPresenter.h"

using namespace novaro::notifications;
using novaro::test::runTask;

// Fake notification server exported on the private bus. GetCapabilities answers with whatever list
// the test set, and Notify records each call, returning the running count as the notification id
// (1 for the first call).
class StandInNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList capabilities;
  // The four Notify fields the tests compare. Replaces id, icon, actions and hints are accepted
  // but ignored.
  struct Shown {
    QString app, summary, body;
    int timeout = 0;
  };
  QList<Shown> shown;

 public Q_SLOTS:
  QStringList GetCapabilities() { return capabilities; }
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int timeout) {
    shown.append({app, summary, body, timeout});
    return uint(shown.size());
  }
};

class FreedesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a dbus-daemon on the path there is no bus to test against.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
    ASSERT_TRUE(m_daemon.waitForStarted());
    // With --print-address the daemon writes its bus address as its first output line, so the
    // fixture waits up to 10 s for a whole line to be readable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_daemon.canReadLine(); }, 10'000));
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    // The counter gives every SetUp a new connection name. Qt keys named bus connections per
    // process, so each daemon is reached through a connection of its own.
    m_name = QStringLiteral("client-%1").arg(++s_counter);
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(m_name);
    QDBusConnection::disconnectFromBus(m_name + QStringLiteral("-server"));
    m_daemon.kill();
    m_daemon.waitForFinished();
  }
  QDBusConnection clientBus() { return QDBusConnection::connectToBus(m_address, m_name); }
  void startServer(StandInNotificationServer& server) {
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_name + QStringLiteral("-server"));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
  }

  QProcess m_daemon;
  QString m_address, m_name;
  static inline int s_counter = 0;
};

TEST_F(FreedesktopNotifierTest, ShowsToastsAndEscapesBodiesOnlyWhereMarkupIsRead) {
  // The body runs twice, each time on a new daemon. TearDown then SetUp swaps the bus that the
  // fixture's own SetUp created before the body, and the server is declared inside the loop so
  // each pass starts with no records.
  for (const bool markup : {true, false}) {
    SCOPED_TRACE(markup ? "body-markup" : "plain bodies");
    TearDown();
    SetUp();
    StandInNotificationServer server;
    // Without body-markup in its capabilities the server's list stays empty, and the notifier must
    // send the body as written.
    if (markup) server.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    startServer(server);
    FreedesktopNotifier notifier(QStringLiteral("Novaro Coach"), clientBus());
    EXPECT_TRUE(runTask(notifier.isPermissionGranted()));
    notifier.show(QStringLiteral("Hard exercise"), QStringLiteral("Ann <b> & Co rated Squat as hard"));
    // Notify arrives asynchronously over the bus, so the test waits up to 5 s for the first
    // record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.shown.isEmpty(); }, 5000));
    EXPECT_EQ(server.shown[0].app, QStringLiteral("Novaro Coach"));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("Hard exercise"));
    // With markup, <, > and & are turned into entities; without it, the same text passes
    // unchanged.
    EXPECT_EQ(server.shown[0].body, markup ? QStringLiteral("Ann &lt;b&gt; &amp; Co rated Squat as hard")
                                           : QStringLiteral("Ann <b> & Co rated Squat as hard"));
    EXPECT_EQ(server.shown[0].timeout, FreedesktopNotifier::kExpireMs);
  }
}

// The daemon from SetUp runs, but nobody owns the notification service. The notifier must
// therefore report denial from both the check and the request.
TEST_F(FreedesktopNotifierTest, NoServiceMeansDeniedAndToastsAreDroppedSilently) {
  FreedesktopNotifier notifier(QStringLiteral("Novaro Coach"), clientBus());
  EXPECT_FALSE(runTask(notifier.isPermissionGranted()));
  EXPECT_EQ(runTask(notifier.requestPermission()), NotificationPermission::Denied);

  // The presenter remembers that permission was denied during this run.
  ToastPresenter presenter(notifier);
  runTask(presenter.showToast(QStringLiteral("t"), QStringLiteral("b")));  // never throws
  EXPECT_TRUE(presenter.deniedThisRun());
}

#include "FreedesktopNotifierTest.moc"

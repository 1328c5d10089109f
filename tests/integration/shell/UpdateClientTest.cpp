// The updater against packages signed by the real minisign tool and a feed served over
// loopback HTTP.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include "support/RunTask.h"
#include "support/update/UpdateFeed.h"
#include "shell/UpdateClient.h"
#include "shell/UpdateController.h"

using namespace novaro::shell;
using novaro::test::runTask;

namespace {

using novaro::test::TinyHttpServer;
using novaro::test::UpdateFeed;

// Exercises UpdateClient and UpdateController against a feed fixture that publishes signed
// packages and serves them from a loopback HTTP server. Each test publishes a version with its
// package, signing key and trusted comment, builds a client with a key name and size cap, and
// calls check() to get an offer. It then calls downloadAndInstall() or drives the dialog. The
// target program's contents and the program folder's listing show whether an install happened.
// Launch and quit are replaced with recorders, so relaunch() is observed rather than performed.
class UpdateClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A feed fixture that could not be set up skips the test. m_target starts out holding "old
    // program", which refusal tests check is still there.
    if (!m_feed.problem().isEmpty()) GTEST_SKIP() << m_feed.problem().toStdString();
    m_target = m_feed.programPath();
  }

  // Replies are released with deleteLater; let that happen before the network manager goes.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // With announceLength false, the server omits the size, so the Started event carries no total.
  // ASSERT inside this helper only returns from the helper; the calling test continues.
  void publish(const QString& version, const QByteArray& package, const QString& key, const QString& comment,
               bool announceLength = true) {
    ASSERT_TRUE(m_feed.publish(version, package, key, comment, TinyHttpServer::Resource{{}, announceLength, {}}));
  }

  // The defaults are the "good" key and a 1 << 20 (1,048,576-byte) cap. Passing 1000 trips the
  // size check with a 5000-byte package. The launcher records the program path and returns true as
  // if the start succeeded, and quit only counts calls.
  std::unique_ptr<UpdateClient> client(const QString& key = QStringLiteral("good"), qint64 cap = 1 << 20) {
    auto updater = std::make_unique<UpdateClient>(m_network, m_feed.settings(key, cap));
    updater->setLauncher([this](const QString& program, const QStringList&) {
      m_launched.append(program);
      return true;
    });
    updater->setQuit([this] { ++m_quits; });
    return updater;
  }

  // After a completed or refused install only "novaro-coach" should remain here, so any leftover
  // download file would show up in this list.
  QStringList leftovers() const { return m_feed.programFolderFiles(); }
  QByteArray readAll(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Builds the trusted comment this build accepts, "novaro-coach <version> <platform key>", with
  // the key taken from the running platform.
  static QString signedFor(const QString& version) {
    return QStringLiteral("novaro-coach %1 %2").arg(version, currentUpdatePlatformKey());
  }

  UpdateFeed m_feed;
  // This reference binds into m_feed, which is declared first and so is already constructed.
  TinyHttpServer& m_server = m_feed.server();
  QNetworkAccessManager m_network;
  QString m_target;
  QStringList m_launched;
  int m_quits = 0;
};

TEST_F(UpdateClientTest, GoodSignatureInstallsReportsProgressAndRelaunches) {
  const QByteArray package(300'000, 'n');
  // The 300,000-byte package fits under the 1 MiB cap. currentVersion 0.1.3 comes from the feed's
  // settings.
  publish(QStringLiteral("0.2.0"), package, QStringLiteral("good"), signedFor(QStringLiteral("0.2.0")));
  auto updater = client();
  const auto offer = runTask(updater->check());
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->version, QStringLiteral("0.2.0"));
  EXPECT_EQ(offer->currentVersion, QStringLiteral("0.1.3"));
  EXPECT_EQ(offer->body, QStringLiteral("## Fixes\n- Faster sync"));

  std::optional<qint64> total;
  qint64 received = 0;
  QStringList kinds;
  // Progress events are only summed, not listed, so kinds holds just one Started and one Finished.
  // The summed chunk lengths must equal the package size.
  runTask(updater->downloadAndInstall(*offer, [&](const DownloadEvent& event) {
    switch (event.kind) {
      case DownloadEvent::Kind::Started: kinds << QStringLiteral("Started"); total = event.contentLength; break;
      case DownloadEvent::Kind::Progress: received += event.chunkLength; break;
      case DownloadEvent::Kind::Finished: kinds << QStringLiteral("Finished"); break;
    }
  }));
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("Started"), QStringLiteral("Finished")}));
  EXPECT_EQ(total, qint64(package.size()));
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(readAll(m_target), package);
  EXPECT_TRUE(QFileInfo(m_target).isExecutable());
  EXPECT_EQ(leftovers(), QStringList{QStringLiteral("novaro-coach")});

  // relaunch() hands the launcher the installed target path and then quits exactly once.
  updater->relaunch();
  EXPECT_EQ(m_launched, QStringList{m_target});
  EXPECT_EQ(m_quits, 1);
}

TEST_F(UpdateClientTest, RefusedPackagesLeaveTheProgramAlone) {
  struct Case {
    const char* name;
    const char* signer;
    const char* trusted;
    const char* clientKey;
    bool tamper;
    qint64 cap;
    const char* reason;
  };
  const Case cases[] = {
      {"tampered package", "good", "novaro-coach 0.2.0 %1", "good", true, 1 << 20, "does not match the package"},
      {"signed with another key", "other", "novaro-coach 0.2.0 %1", "good", false, 1 << 20, "another key"},
      {"configured with another key", "good", "novaro-coach 0.2.0 %1", "other", false, 1 << 20, "another key"},
      {"comment names another version", "good", "novaro-coach 0.1.9 %1", "good", false, 1 << 20, "another version"},
      {"larger than allowed", "good", "novaro-coach 0.2.0 %1", "good", false, 1000, "larger than allowed"},
      // A correctly signed package built for another system or processor.
      {"signed for another platform", "good", "novaro-coach 0.2.0 plan9-mips", "good", false, 1 << 20,
       "another platform"},
      {"comment names no platform", "good", "novaro-coach 0.2.0", "good", false, 1 << 20, "another platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "%1" is replaced with this platform's key. Cases that name another platform or no platform
    // have no "%1" and keep their fixed text.
    publish(QStringLiteral("0.2.0"), QByteArray(5000, 'p'), QString::fromLatin1(c.signer),
            QString::fromLatin1(c.trusted).arg(currentUpdatePlatformKey()));
    // Tampering swaps in same-size different bytes after signing, so only the signature check can
    // catch it.
    if (c.tamper) m_server.put(QStringLiteral("/pkg"), {QByteArray(5000, 'q'), true});
    auto updater = client(QString::fromLatin1(c.clientKey), c.cap);
    const auto offer = runTask(updater->check());
    // check() still offers every case; refusal happens only in downloadAndInstall, whose error
    // must contain the case's reason.
    ASSERT_TRUE(offer.has_value());
    try {
      runTask(updater->downloadAndInstall(*offer, {}));
      ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    EXPECT_EQ(readAll(m_target), QByteArray("old program"));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("novaro-coach")});
  }
}

// The comment is what binds the package to a version and platform; one edited after signing
// must not pass for the signed one.
TEST_F(UpdateClientTest, ATrustedCommentAlteredAfterSigningIsRefused) {
  publish(QStringLiteral("0.2.0"), QByteArray(5000, 'p'), QStringLiteral("good"), signedFor(QStringLiteral("0.1.9")));
  // The third line of the signature file is rewritten to claim 0.2.0 while the signature still
  // covers the 0.1.9 comment. The install must fail with the comment-verification error rather
  // than the version mismatch.
  QList<QByteArray> lines = m_feed.readSignature().split('\n');
  ASSERT_GE(lines.size(), 4);
  lines[2] = "trusted comment: " + signedFor(QStringLiteral("0.2.0")).toUtf8();
  m_feed.replaceSignature(lines.join('\n'));
  auto updater = client();
  const auto offer = runTask(updater->check());
  ASSERT_TRUE(offer.has_value());
  try {
    runTask(updater->downloadAndInstall(*offer, {}));
    ADD_FAILURE() << "installed";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("trusted comment does not verify"), std::string::npos) << error.what();
  }
  EXPECT_EQ(readAll(m_target), QByteArray("old program"));
  EXPECT_EQ(leftovers(), QStringList{QStringLiteral("novaro-coach")});
}

TEST_F(UpdateClientTest, SameOrOlderVersionsAndBrokenFeedsOfferNothing) {
  // Versions equal to or older than the current 0.1.3 give no offer, so the dummy package and
  // comment are never checked.
  for (const char* version : {"0.1.3", "0.1.2"}) {
    publish(QString::fromLatin1(version), "x", QStringLiteral("good"), QStringLiteral("novaro-coach x"));
    EXPECT_FALSE(runTask(client()->check()).has_value()) << version;
  }
  // A feed body that is not JSON, or is empty, makes check() throw instead of returning no offer.
  m_server.put(QStringLiteral("/latest.json"), {"not json", true});
  EXPECT_THROW(runTask(client()->check()), std::runtime_error);
  m_server.put(QStringLiteral("/latest.json"), {"", true});
  EXPECT_THROW(runTask(client()->check()), std::runtime_error);
}

TEST_F(UpdateClientTest, DownloadWithoutAnnouncedSizeHasNoTotal) {
  const QByteArray package(20'000, 'z');
  // The trusted comment here uses a different "version: platform:" layout and still installs.
  publish(QStringLiteral("0.3.0"), package, QStringLiteral("good"), QStringLiteral("version:0.3.0 platform:") + currentUpdatePlatformKey(), false);
  auto updater = client();
  const auto offer = runTask(updater->check());
  ASSERT_TRUE(offer.has_value());
  bool started = false;
  // total starts at 1, so the nullopt assertion proves that Started overwrote it. Without a total,
  // downloadPercent yields nothing.
  std::optional<qint64> total = 1;
  runTask(updater->downloadAndInstall(*offer, [&](const DownloadEvent& event) {
    if (event.kind == DownloadEvent::Kind::Started) {
      started = true;
      total = event.contentLength;
    }
  }));
  EXPECT_TRUE(started);
  EXPECT_EQ(total, std::nullopt);
  EXPECT_EQ(downloadPercent(10'000, total), std::nullopt);
  EXPECT_EQ(readAll(m_target), package);
}

TEST_F(UpdateClientTest, DialogFailsThenRetriesAndCannotCloseWhileBusy) {
  publish(QStringLiteral("0.2.0"), QByteArray(50'000, 'a'), QStringLiteral("good"), signedFor(QStringLiteral("0.2.0")),
          false);
  // Both the published and the replacement package are served without a size, and the replacement
  // bytes differ from what was signed, so the first install ends in Error.
  m_server.put(QStringLiteral("/pkg"), {QByteArray(50'000, 'b'), false});  // does not match its signature
  auto updater = client();
  UpdateController dialog(*updater);
  runTask(dialog.check());
  ASSERT_EQ(dialog.state().status, UpdateDialogState::Status::Available);

  QList<UpdateDialogState> seen;
  // Every state change is recorded, and while the dialog is busy close() must refuse. Downloading
  // states have no percent, and the asserted progress value in that case is 40.
  QObject::connect(&dialog, &UpdateController::changed, [&] {
    seen.append(dialog.state());
    if (dialog.state().isBusy()) {
      EXPECT_FALSE(dialog.close());
    }
  });
  runTask(dialog.install());
  EXPECT_EQ(dialog.state().status, UpdateDialogState::Status::Error);
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.first().status, UpdateDialogState::Status::Downloading);
  for (const auto& state : seen) {
    if (state.status == UpdateDialogState::Status::Downloading) {
      EXPECT_FALSE(state.hasPercent());
      EXPECT_EQ(state.progressValue(), 40);
    }
  }
  EXPECT_EQ(readAll(m_target), QByteArray("old program"));

  // Serving the signed bytes again lets the second install() act as a retry, which installs and
  // quits once.
  m_server.put(QStringLiteral("/pkg"), {QByteArray(50'000, 'a'), true});
  runTask(dialog.install());  // "Retry"
  EXPECT_EQ(readAll(m_target), QByteArray(50'000, 'a'));
  EXPECT_EQ(m_quits, 1);
}

TEST_F(UpdateClientTest, DialogStaysShutWhenTheWindowWentAwayOrTheFeedFails) {
  publish(QStringLiteral("0.2.0"), "x", QStringLiteral("good"), signedFor(QStringLiteral("0.2.0")));
  auto updater = client();
  UpdateController gone(*updater);
  // The callback reports the window as gone, so the dialog stays closed even though 0.2.0 is
  // available.
  runTask(gone.check([] { return false; }));
  EXPECT_FALSE(gone.state().isOpen());

  // A broken feed body leaves the dialog closed rather than opening it on an error.
  m_server.put(QStringLiteral("/latest.json"), {"{", true});
  UpdateController broken(*updater);
  runTask(broken.check());
  EXPECT_FALSE(broken.state().isOpen());
}

}  // namespace

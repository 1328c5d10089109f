// A copy installed by the system's package manager: the newer release is offered, but the
// updater downloads nothing and leaves the program's files as they are.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>

#include "../../support/RunTask.h"
#include "shell/UpdateClient.h"
#include "shell/UpdateController.h"
#include "support/update/UpdateFeed.h"

using namespace novaro::shell;
using novaro::test::runTask;
using novaro::test::UpdateFeed;

namespace {

TEST(UpdatePackageInstall, OffersTheReleaseButNeverDownloadsOrReplaces) {
  UpdateFeed feed;
  if (!feed.problem().isEmpty()) GTEST_SKIP() << feed.problem().toStdString();
  ASSERT_TRUE(feed.publish(QStringLiteral("0.2.0"), QByteArray(5000, 'p'), QStringLiteral("good"),
                           QStringLiteral("novaro-coach 0.2.0")));
  // A request for the package would wait here, so the test would see it.
  feed.server().holdAfter(QStringLiteral("/pkg"), 0);
  QNetworkAccessManager network;
  UpdaterSettings settings = feed.settings();
  settings.installKind = InstallKind::Package;
  UpdateClient updater(network, settings);
  int launches = 0;
  int quits = 0;
  updater.setLauncher([&](const QString&, const QStringList&) { return ++launches > 0; });
  updater.setQuit([&] { ++quits; });

  const auto offer = runTask(updater.check());
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->version, QStringLiteral("0.2.0"));
  EXPECT_EQ(offer->installKind, InstallKind::Package);
  EXPECT_THROW(runTask(updater.downloadAndInstall(*offer, {})), std::runtime_error);

  UpdateController dialog(updater);
  runTask(dialog.check());
  ASSERT_EQ(dialog.state().status, UpdateDialogState::Status::Available);
  EXPECT_TRUE(dialog.state().isPackageOffer());
  runTask(dialog.install());
  EXPECT_EQ(dialog.state().status, UpdateDialogState::Status::Available);
  EXPECT_TRUE(dialog.close());

  EXPECT_EQ(feed.server().heldCount(QStringLiteral("/pkg")), 0);
  EXPECT_EQ(feed.program(), QByteArray("old program"));
  EXPECT_EQ(feed.programFolderFiles(), QStringList{QStringLiteral("novaro-coach")});
  EXPECT_EQ(launches, 0);
  EXPECT_EQ(quits, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// The composed application against the local backend: when the live channel joins again
// after losing its socket, a sync cycle starts at once, without a connectivity report or
// the periodic timer.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "BackendHttp.h"
#include "FaultSwitches.h"
#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "lib/sync/SyncService.h"
#include "notifications/LiveChannel.h"
#include "support/RunTask.h"

using namespace novaro;

namespace {

TEST(LiveRejoinSync, ARejoinOfTheLiveChannelStartsASyncCycle) {
  test::LocalBackendProcess::Options options;
  options.extraArgs << QStringLiteral("--faults");
  test::LocalBackendProcess backend(options);
  if (!backend.start()) {
    if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
    FAIL() << backend.error().toStdString();
  }
  const auto reply = test::BackendHttp(backend.url())
                         .signUp(backend.anonKey(), QStringLiteral("rejoin@example.org"),
                                 QStringLiteral("secret-pass"), QStringLiteral("Ana Ruiz"), QStringLiteral("trainer"));
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  test::ShellContext s(backend.url(), backend.anonKey());
  shell::AppContext& ctx = *s.ctx;
  QSignalSpy joins(&ctx.liveChannel(), &notifications::LiveChannel::subscribed);
  int cycles = 0;
  bool syncing = false;
  const auto unsubscribe = ctx.sync().engine().subscribe([&](const sync::SyncState& state) {
    if (state.isSyncing && !syncing) ++cycles;
    syncing = state.isSyncing;
  });
  test::runTask(ctx.auth().initialize());
  test::runTask(ctx.auth().signIn(QStringLiteral("rejoin@example.org"), QStringLiteral("secret-pass")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return joins.count() >= 1 && cycles >= 1 && !syncing; }, 15000));
  // Quiet: nothing else would start a cycle for minutes.
  QTest::qWait(300);
  const int before = cycles;

  test::FaultSwitches(backend.url(), backend.serviceKey()).dropWebSockets();
  ASSERT_TRUE(QTest::qWaitFor([&] { return joins.count() >= 2; }, 15000)) << "the channel did not join again";
  EXPECT_TRUE(QTest::qWaitFor([&] { return cycles > before; }, 5000)) << "the rejoin started no sync cycle";
  unsubscribe();
}

}  // namespace

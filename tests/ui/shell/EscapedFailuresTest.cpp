// Failures nobody caught — in a detached task, in a slot — reach the crash reporter, scrubbed,
// with the trail of what happened before: navigation, connectivity, sync and a failed request
// to the local backend, none of it carrying a body, a token, an e-mail or a query string.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <stdexcept>

#include "LocalBackendProcess.h"
#include "support/ui/ShellFixture.h"
#include "accounts/AuthStore.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"
#include "shell/CrashReporter.h"
#include "shell/Router.h"
#include "shell/ShellWindow.h"
#include "support/RunTask.h"

using namespace novaro;

namespace {

const QString kDsn = QStringLiteral("https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1");
const QString kToken = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhYmMifQ.c2lnbmF0dXJlLXBhcnQ");

QCoro::Task<> failLater() {
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  throw std::runtime_error(QString(QStringLiteral("refresh with ") + kToken + QStringLiteral(" for ana@example.org failed")).toStdString());
}

QJsonObject breadcrumbOf(const QJsonArray& crumbs, const QString& category) {
  for (const QJsonValue& crumb : crumbs)
    if (crumb.toObject().value(QStringLiteral("category")).toString() == category) return crumb.toObject();
  return {};
}

TEST(EscapedFailures, DetachedTasksAndSlotsReachTheCrashReporterWithScrubbedBreadcrumbs) {
  test::LocalBackendProcess backend;
  if (!backend.start()) {
    if (backend.unavailable()) GTEST_SKIP() << backend.error().toStdString();
    FAIL() << backend.error().toStdString();
  }
  test::ShellContext s(backend.url(), backend.anonKey(), std::nullopt, kDsn);
  shell::AppContext& ctx = *s.ctx;
  ASSERT_TRUE(ctx.crashReporter().isEnabled());
  QSignalSpy sent(&ctx.crashReporter(), &shell::CrashReporter::eventSent);

  // The trail: a window opening on the sign-in route and moving on, the network going away
  // and coming back, the sync status changing, a refused sign-in.
  shell::ShellWindow window(ctx, shell::ShellWindow::mainWindowOptions());
  window.router().navigate(QStringLiteral("/register?email=ana@example.org"));
  s.connectivity->setOnline(false);
  s.connectivity->setOnline(true);
  ctx.syncStatus().refreshPending();
  EXPECT_THROW(test::runTask(ctx.auth().signIn(QStringLiteral("ana@example.org"), QStringLiteral("wrong-pass"))),
               std::exception);

  // A detached task fails after its first suspension, with nobody awaiting it.
  util::startDetached(failLater(), log::errors());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 1; }, 5000)) << "the detached failure was not reported";
  const QJsonObject event = sent.at(0).at(0).toJsonObject();
  const QJsonObject exception =
      event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().at(0).toObject();
  EXPECT_EQ(exception.value(QStringLiteral("value")).toString(),
            QStringLiteral("refresh with [redacted] for [redacted] failed"));
  EXPECT_FALSE(exception.value(QStringLiteral("mechanism")).toObject().value(QStringLiteral("handled")).toBool(true));

  const QJsonArray crumbs = event.value(QStringLiteral("breadcrumbs")).toArray();
  const QJsonObject navigation = breadcrumbOf(crumbs, QStringLiteral("navigation"));
  EXPECT_EQ(navigation.value(QStringLiteral("data")).toObject().value(QStringLiteral("to")).toString(),
            QStringLiteral("/register"))
      << "by route, without the query";
  const QJsonObject http = breadcrumbOf(crumbs, QStringLiteral("http"));
  ASSERT_FALSE(http.isEmpty()) << QJsonDocument(crumbs).toJson().toStdString();
  EXPECT_EQ(http.value(QStringLiteral("data")).toObject(),
            (QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                         {QStringLiteral("url"), QStringLiteral("/auth/v1/token")},
                         {QStringLiteral("status_code"), 400}}));
  QStringList connectivity;
  for (const QJsonValue& crumb : crumbs)
    if (crumb.toObject().value(QStringLiteral("category")).toString() == QStringLiteral("connectivity"))
      connectivity << crumb.toObject().value(QStringLiteral("message")).toString();
  EXPECT_EQ(connectivity, (QStringList{QStringLiteral("offline"), QStringLiteral("online")}));
  EXPECT_FALSE(breadcrumbOf(crumbs, QStringLiteral("sync")).isEmpty());
  // Nothing personal or secret anywhere in the report.
  const QByteArray text = QJsonDocument(event).toJson(QJsonDocument::Compact);
  for (const char* leak : {"ana@example.org", "eyJhbGciOi", "wrong-pass", "grant_type", "email="})
    EXPECT_FALSE(text.contains(leak)) << leak;

  // A slot throws while the event loop delivers its timer.
  QTimer::singleShot(0, &window, [] { throw std::runtime_error("slot failed for bo@example.org"); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 2; }, 5000)) << "the slot's failure was not reported";
  const QJsonObject second = sent.at(1).at(0).toJsonObject();
  EXPECT_EQ(second.value(QStringLiteral("exception"))
                .toObject()
                .value(QStringLiteral("values"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("value"))
                .toString(),
            QStringLiteral("slot failed for [redacted]"));
  EXPECT_TRUE(window.isEnabled()) << "the program goes on after a failed slot";
}

TEST(EscapedFailures, AContextPutsThePreviousSinkBackWhenItGoes) {
  int outer = 0;
  util::setEscapedFailureSink([&outer](const std::exception&) { ++outer; });
  {
    test::ShellContext s(QStringLiteral("http://127.0.0.1:9"), "test-key", std::nullopt, kDsn);
    QSignalSpy sent(&s.ctx->crashReporter(), &shell::CrashReporter::eventSent);
    util::reportEscapedFailure(std::runtime_error("while the context lives"));
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(outer, 0);
  }
  util::reportEscapedFailure(std::runtime_error("after it went"));
  EXPECT_EQ(outer, 1);
  EXPECT_TRUE(util::setEscapedFailureSink({})) << "the outer sink was put back";
}

}  // namespace

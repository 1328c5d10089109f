/*
 * Drives the toast presenter against a scripted notifier. The tests check when it asks for
 * notification permission and when it shows a toast. They also cover a remembered denial, a
 * dismissed question, concurrent toasts and a failing show. FakeNotifier records each permission
 * request and each shown title and body; its fields are set before the presenter is built. Each
 * test runs showToast to completion with QCoro::waitFor, except the concurrent test, which keeps
 * the request open until answer() emits answered.
 */
#include <gtest/gtest.h>
#include <QTest>

#include <QCoro/QCoroSignal>
#include <QObject>

#include "notifications/ToastPresenter.h"

using namespace novaro::notifications;

namespace {

// The desktop's notification service, scripted by the test.
class FakeNotifier final : public QObject, public Notifier {
  Q_OBJECT

 public:
  // The stored decision handed back by decidedPermission; the rows use both nullopt and Default
  // for "not decided yet", and both lead to the platform check.
  std::optional<NotificationPermission> decided;
  bool platformGranted = false;
  bool holdRequests = false;  // requests wait for answer()
  // What a request resolves to, read only when the request returns, so a held request gives the
  // value set before answer().
  NotificationPermission nextAnswer = NotificationPermission::Granted;
  // Counts every requestPermission call, held ones included, so tests can check the presenter
  // asked at most once.
  int requests = 0;
  QList<QPair<QString, QString>> shown;
  bool failShow = false;

  std::optional<NotificationPermission> decidedPermission() const override { return decided; }
  QCoro::Task<bool> isPermissionGranted() override { co_return platformGranted; }
  QCoro::Task<NotificationPermission> requestPermission() override {
    ++requests;
    // When held, the coroutine suspends here until answer() emits answered, so several showToast
    // calls can overlap on one pending request.
    if (holdRequests) co_await qCoro(this, &FakeNotifier::answered);
    co_return nextAnswer;
  }
  void show(const QString& title, const QString& body) override {
    // Throws from inside show so AFailingShowIsSilent can check that the exception does not escape
    // showToast.
    if (failShow) throw std::runtime_error("no notification daemon");
    shown.append({title, body});
  }
  void answer() { Q_EMIT answered(); }

 Q_SIGNALS:
  void answered();
};

// One row of the permission table: the notifier's starting state, the answer a request would give,
// and the request count and toast count one showToast call should produce.
struct PermissionCase {
  const char* name;
  std::optional<NotificationPermission> decided;
  bool platformGranted;
  NotificationPermission answer;
  int expectedRequests;
  bool expectedShown;
};

class ToastPermission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(ToastPermission, DecidesWhetherToAskAndShow) {
  const PermissionCase& c = GetParam();
  FakeNotifier notifier;
  notifier.decided = c.decided;
  notifier.platformGranted = c.platformGranted;
  notifier.nextAnswer = c.answer;
  ToastPresenter presenter(notifier);
  QCoro::waitFor(presenter.showToast(QStringLiteral("New client"), QStringLiteral("Ana accepted your invitation")));
  EXPECT_EQ(notifier.requests, c.expectedRequests);
  EXPECT_EQ(notifier.shown.size(), c.expectedShown ? 1 : 0);
}

// Reading the rows: a Granted decision shows without asking, and a Denied decision asks once and
// shows nothing even though the platform would allow it. With no decision or Default, the platform
// grant is checked first and no question is asked if it holds. Otherwise one question is asked,
// and only a Granted answer shows the toast. The name field becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToastPermission,
    ::testing::Values(
        PermissionCase{"DecidedGranted", NotificationPermission::Granted, false, NotificationPermission::Denied, 0, true},
        PermissionCase{"DecidedDeniedAsksOnce", NotificationPermission::Denied, true, NotificationPermission::Denied, 1, false},
        PermissionCase{"PlatformGranted", std::nullopt, true, NotificationPermission::Denied, 0, true},
        PermissionCase{"UndecidedDefaultAsksPlatform", NotificationPermission::Default, true, NotificationPermission::Denied, 0, true},
        PermissionCase{"AskedAndGranted", std::nullopt, false, NotificationPermission::Granted, 1, true},
        PermissionCase{"AskedAndDismissed", std::nullopt, false, NotificationPermission::Default, 1, false}),
    [](const ::testing::TestParamInfo<PermissionCase>& param) { return std::string(param.param.name); });

// After a Denied answer the presenter records the denial, so a later toast neither asks again nor
// shows, even though the notifier would now grant.
TEST(ToastPresenterTest, ADenialIsRememberedForTheRestOfTheRun) {
  FakeNotifier notifier;
  notifier.nextAnswer = NotificationPermission::Denied;
  ToastPresenter presenter(notifier);
  QCoro::waitFor(presenter.showToast(QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_TRUE(presenter.deniedThisRun());
  notifier.nextAnswer = NotificationPermission::Granted;
  QCoro::waitFor(presenter.showToast(QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_EQ(notifier.requests, 1);
  EXPECT_TRUE(notifier.shown.isEmpty());
}

// A Default answer is not remembered: the second toast asks again, making two requests, and shows
// once the answer is Granted.
TEST(ToastPresenterTest, ADismissedQuestionIsAskedAgainNextTime) {
  FakeNotifier notifier;
  notifier.nextAnswer = NotificationPermission::Default;
  ToastPresenter presenter(notifier);
  QCoro::waitFor(presenter.showToast(QStringLiteral("a"), QStringLiteral("b")));
  notifier.nextAnswer = NotificationPermission::Granted;
  QCoro::waitFor(presenter.showToast(QStringLiteral("c"), QStringLiteral("d")));
  EXPECT_EQ(notifier.requests, 2);
  EXPECT_EQ(notifier.shown.size(), 1);
}

TEST(ToastPresenterTest, ConcurrentToastsShareOneQuestion) {
  FakeNotifier notifier;
  notifier.holdRequests = true;
  ToastPresenter presenter(notifier);
  int finished = 0;
  auto count = [&finished] { ++finished; };
  // The three tasks start without being awaited, and their continuations only bump finished. The
  // request is held, so all three must wait on the same single request before answer() releases
  // it.
  QCoro::connect(presenter.showToast(QStringLiteral("1"), QStringLiteral("x")), &presenter, count);
  QCoro::connect(presenter.showToast(QStringLiteral("2"), QStringLiteral("y")), &presenter, count);
  QCoro::connect(presenter.showToast(QStringLiteral("3"), QStringLiteral("z")), &presenter, count);
  EXPECT_EQ(notifier.requests, 1);
  EXPECT_EQ(finished, 0);
  notifier.answer();
  // qWaitFor spins the event loop so the resumed coroutines can finish; the assertion fails if
  // they have not all finished after 5000 ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 3; }, 5000));
  EXPECT_EQ(notifier.requests, 1);
  EXPECT_EQ(notifier.shown.size(), 3);
}

TEST(ToastPresenterTest, AFailingShowIsSilent) {
  FakeNotifier notifier;
  notifier.platformGranted = true;
  notifier.failShow = true;
  ToastPresenter presenter(notifier);
  EXPECT_NO_THROW(QCoro::waitFor(presenter.showToast(QStringLiteral("a"), QStringLiteral("b"))));
}

}  // namespace

#include "ToastPresenterTest.moc"

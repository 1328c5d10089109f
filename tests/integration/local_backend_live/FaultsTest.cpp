// Every fault switch of the local backend, driven through the test helper over real HTTP and
// WebSocket: failures, delays, hangs, lost answers, SQLSTATE refusals and socket faults.
#include "FaultSwitches.h"
#include "LiveFixture.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace novaro::test;

namespace {

// An object path that does not exist; without faults a GET answers 400 with code NoSuchKey, so any
// other status shows that a fault rule fired.
const QString kMissing = QStringLiteral("/storage/v1/object/public/avatars/nobody/none.png");

// One backend process is shared by the whole suite; each test gets a fault client with the service
// key, and TearDown clears its rules so none carry into the next test.
class FaultsTest : public ::testing::Test {
 protected:
  // Started once; alice is signed up only when the start worked, and SetUp then skips or fails
  // every test according to the outcome.
  static void SetUpTestSuite() {
    s_backend = new LiveBackend();
    s_started = s_backend->start();
    if (s_started) s_alice = s_backend->signUp(QStringLiteral("alice"));
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }
  void SetUp() override {
    // unavailable() is checked first so a missing environment skips the test instead of failing
    // it.
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_started) << s_backend->error().toStdString();
    // The control client uses the service key, as the first test shows other callers are refused.
    m_faults = std::make_unique<FaultSwitches>(s_backend->process().url(), s_backend->process().serviceKey());
  }
  void TearDown() override {
    // m_faults is null when SetUp skipped or failed before creating it.
    if (m_faults) m_faults->clear();
  }

  // Anonymous GET of kMissing; its unfaulted answer is the 400 the tests compare against.
  static HttpReply getMissing() {
    return s_backend->http().get(kMissing, BackendHttp::keyHeaders(s_backend->process().anonKey()));
  }
  // x-upsert lets repeated uploads overwrite the same avatar object of alice.
  static HttpReply uploadAvatar(const QByteArray& bytes) {
    auto headers = s_backend->userHeaders(s_alice);
    headers.push_back({"Content-Type", "image/png"});
    headers.push_back({"x-upsert", "true"});
    return s_backend->http().send("POST", QStringLiteral("/storage/v1/object/avatars/") + s_alice.id +
                                              QStringLiteral("/avatar.png"),
                                  bytes, headers);
  }

  std::unique_ptr<FaultSwitches> m_faults;
  static inline LiveBackend* s_backend = nullptr;
  static inline bool s_started = false;
  static inline TestUser s_alice;
};

// Anon and user posts must both be refused, and the state must then hold no rules.
TEST_F(FaultsTest, ControlRouteTakesOnlyTheServiceRoleAndRefusesMalformedRules) {
  const QJsonObject rule{{QStringLiteral("action"), QStringLiteral("fail")}, {QStringLiteral("path"), kMissing},
                         {QStringLiteral("status"), 500}};
  const HttpReply asAnon = s_backend->http().postJson(QStringLiteral("/_local/v1/faults"), rule,
                                                      BackendHttp::keyHeaders(s_backend->process().anonKey()));
  EXPECT_GE(asAnon.status, 400);
  const HttpReply asUser = s_backend->http().postJson(QStringLiteral("/_local/v1/faults"), rule, s_backend->userHeaders(s_alice));
  EXPECT_GE(asUser.status, 400);
  EXPECT_EQ(m_faults->state().value(QStringLiteral("rules")).toArray().size(), 0);

  // Each body is expected to get 400: an unknown action, status 42, a relative path, a hang on the
  // control route itself, a malformed sqlState, a negative delay, and times of 0.
  const QJsonObject malformed[] = {
      {{QStringLiteral("action"), QStringLiteral("explode")}},
      {{QStringLiteral("action"), QStringLiteral("fail")}, {QStringLiteral("path"), kMissing}, {QStringLiteral("status"), 42}},
      {{QStringLiteral("action"), QStringLiteral("fail")}, {QStringLiteral("path"), QStringLiteral("relative")}, {QStringLiteral("status"), 500}},
      {{QStringLiteral("action"), QStringLiteral("hang")}, {QStringLiteral("path"), QStringLiteral("/_local/v1/faults")}},
      {{QStringLiteral("action"), QStringLiteral("sqlstate")}, {QStringLiteral("path"), kMissing}, {QStringLiteral("sqlState"), QStringLiteral("4x")}},
      {{QStringLiteral("action"), QStringLiteral("delay")}, {QStringLiteral("path"), kMissing}, {QStringLiteral("delayMs"), -5}},
      {{QStringLiteral("action"), QStringLiteral("fail")}, {QStringLiteral("path"), kMissing}, {QStringLiteral("status"), 500}, {QStringLiteral("times"), 0}},
  };
  for (const QJsonObject& body : malformed) EXPECT_EQ(m_faults->post(body), 400) << QJsonDocument(body).toJson().constData();
}

TEST_F(FaultsTest, FailAnswersTheNextNMatchingRequestsThenLetsThemThrough) {
  // Rule for GET only, used twice (times 2), with a JSON body and an extra Retry-After header.
  ASSERT_EQ(m_faults->fail("GET", kMissing, 503, QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}}, 2,
                           {{QStringLiteral("Retry-After"), QStringLiteral("7")}}),
            201);
  // Another method or path is not affected.
  EXPECT_EQ(s_backend->http().send("HEAD", kMissing, {}, BackendHttp::keyHeaders(s_backend->process().anonKey())).status, 400);
  for (int i = 0; i < 2; ++i) {
    const HttpReply reply = getMissing();
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.json().value(QStringLiteral("message")).toString(), QStringLiteral("busy"));
    EXPECT_EQ(reply.header("retry-after"), QByteArray("7"));
  }
  EXPECT_EQ(getMissing().status, 400);  // the real answer again
  // After its two uses the rule is removed from the reported state.
  EXPECT_EQ(m_faults->state().value(QStringLiteral("rules")).toArray().size(), 0);

  // A prefix rule with no method catches everything below it until cleared.
  QJsonObject always{{QStringLiteral("action"), QStringLiteral("fail")}, {QStringLiteral("path"), QStringLiteral("/storage/v1/*")},
                     {QStringLiteral("status"), 502}, {QStringLiteral("always"), true}, {QStringLiteral("body"), QStringLiteral("bad gateway")}};
  ASSERT_EQ(m_faults->post(always), 201);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(getMissing().status, 502);
  EXPECT_EQ(getMissing().body, QByteArray("bad gateway"));
  m_faults->clear();
  EXPECT_EQ(getMissing().status, 400);
}

TEST_F(FaultsTest, DelayStillRunsTheRequest) {
  // A 300 ms delay must still end in the real answer, 400 with NoSuchKey.
  ASSERT_EQ(m_faults->delay("GET", kMissing, 300), 201);
  const HttpReply reply = getMissing();
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.json().value(QStringLiteral("code")).toString(), QStringLiteral("NoSuchKey"));
}

TEST_F(FaultsTest, HangKeepsTheRequestOpenUntilReleased) {
  ASSERT_EQ(m_faults->hang("GET", kMissing), 201);
  // A raw network manager keeps the request outstanding while the test sends others through the
  // helper.
  QNetworkAccessManager nam;
  QNetworkRequest request(s_backend->http().url(kMissing));
  request.setRawHeader("apikey", s_backend->process().anonKey());
  std::unique_ptr<QNetworkReply> reply(nam.get(request));
  // qWaitFor returning false after 1500 ms means the request is still open, and the state reports
  // one hanging exchange.
  EXPECT_FALSE(QTest::qWaitFor([&] { return reply->isFinished(); }, 1500));
  EXPECT_EQ(m_faults->state().value(QStringLiteral("hanging")).toInt(), 1);

  // Other requests are served meanwhile.
  EXPECT_EQ(getMissing().status, 400);

  m_faults->clear();
  // Clearing releases the hung request; the test then expects a failed or non-200 reply, not a
  // normal answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
  // The gateway ends a dropped exchange with a cut-off answer, so no client resends it.
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
  EXPECT_NE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

TEST_F(FaultsTest, DropResponseAppliesTheChangeButLosesTheAnswer) {
  ASSERT_EQ(uploadAvatar("before").status, 200);
  // Drops the response of the next matching upload, after the upload itself has run.
  ASSERT_EQ(m_faults->dropResponse("POST", QStringLiteral("/storage/v1/object/avatars/*")), 201);
  const HttpReply lost = uploadAvatar("after");
  // The client gets no usable answer, yet the later fetch shows the object now holds "after".
  EXPECT_NE(lost.status, 200);
  EXPECT_TRUE(lost.json().isEmpty());  // no usable answer
  const HttpReply stored =
      s_backend->http().get(QStringLiteral("/storage/v1/object/public/avatars/") + s_alice.id + QStringLiteral("/avatar.png"));
  EXPECT_EQ(stored.body, QByteArray("after"));
}

TEST_F(FaultsTest, SqlStateRefusalUsesTheTableApiShapeAndStatus) {
  struct Case {
    const char* sqlState;
    int status;
  };
  // Expected status for each SQLSTATE; e.g. 23505 gives 409 and 42501 gives 403 for a signed-in
  // user, and an unlisted code such as ZZ999 falls back to 400.
  const Case cases[] = {{"23505", 409}, {"42501", 403}, {"PT429", 429}, {"P0001", 400}, {"40001", 500},
                        {"08006", 503}, {"57014", 500}, {"XX000", 500}, {"ZZ999", 400}};
  for (const Case& c : cases) {
    ASSERT_EQ(m_faults->refuseWithSqlState("GET", kMissing, QString::fromLatin1(c.sqlState), QStringLiteral("refused")), 201);
    // Sent as alice, so 42501 maps to 403 here; the anonymous case below expects 401.
    const HttpReply reply = s_backend->http().get(kMissing, s_backend->userHeaders(s_alice));
    EXPECT_EQ(reply.status, c.status) << c.sqlState;
    const QJsonObject body = reply.json();
    EXPECT_EQ(body.value(QStringLiteral("code")).toString(), QLatin1String(c.sqlState));
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("refused"));
    // The body must hold code, message, details and hint.
    EXPECT_TRUE(body.contains(QStringLiteral("details")) && body.contains(QStringLiteral("hint")));
  }
  // An anonymous caller gets 401 for a privilege refusal, as the table API answers.
  ASSERT_EQ(m_faults->refuseWithSqlState("GET", kMissing, QStringLiteral("42501")), 201);
  EXPECT_EQ(getMissing().status, 401);
}

TEST_F(FaultsTest, WebSocketSwitches) {
  // Channel name and the topic the socket joins with it; events come back on the topic.
  const QString channel = QStringLiteral("user:") + s_alice.id;
  const QString topic = QStringLiteral("realtime:") + channel;
  PhoenixSocket socket(s_backend->realtimeUrl());
  ASSERT_TRUE(socket.open());

  // Unanswered heartbeats until switched back.
  ASSERT_EQ(m_faults->answerHeartbeats(false), 200);
  // With heartbeats switched off, a heartbeat push gets no reply within a second.
  const QString silent = socket.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
  EXPECT_TRUE(socket.waitReply(silent, 1000).isEmpty());
  ASSERT_EQ(m_faults->answerHeartbeats(true), 200);
  const QString answered = socket.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
  EXPECT_FALSE(socket.waitReply(answered).isEmpty());

  // A channel error ends the channel with phx_error carrying the join ref.
  const QString join = socket.join(channel, QString::fromLatin1(s_alice.accessToken));
  ASSERT_FALSE(socket.waitReply(join).isEmpty());
  ASSERT_EQ(m_faults->channelError(channel), 200);
  // The phx_error event must carry the ref of the join push.
  EXPECT_EQ(socket.waitEvent(topic, QStringLiteral("phx_error")).value(QStringLiteral("ref")).toString(), join);

  // Dropping sockets closes the connection.
  ASSERT_EQ(m_faults->dropWebSockets(), 200);
  // The server closes the socket after the drop switch.
  EXPECT_TRUE(socket.waitClosed());
}

TEST_F(FaultsTest, ExpireSessionMakesTheNextRefreshFail) {
  // A real sign-up so the session has a refresh token; signUp() in the fixture writes to the auth
  // tables and yields none. The timestamp keeps the email unique.
  const QJsonObject signUp{{QStringLiteral("email"), QStringLiteral("expire-%1@example.test").arg(QDateTime::currentMSecsSinceEpoch())},
                           {QStringLiteral("password"), QStringLiteral("correct-horse-9")}};
  const HttpReply session = s_backend->http().postJson(QStringLiteral("/auth/v1/signup"), signUp,
                                                       BackendHttp::keyHeaders(s_backend->process().anonKey()));
  ASSERT_EQ(session.status, 200) << session.body.constData();
  const QString userId = session.json().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
  const QString refresh = session.json().value(QStringLiteral("refresh_token")).toString();

  // A random user id that was never created gets 404.
  EXPECT_EQ(m_faults->expireSession(QUuid::createUuid().toString(QUuid::WithoutBraces)), 404);
  ASSERT_EQ(m_faults->expireSession(userId), 200);
  const HttpReply refreshed = s_backend->http().postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                                         {{QStringLiteral("refresh_token"), refresh}},
                                                         BackendHttp::keyHeaders(s_backend->process().anonKey()));
  // The refresh must fail and hand out no new access token.
  EXPECT_GE(refreshed.status, 400);
  EXPECT_TRUE(refreshed.json().value(QStringLiteral("access_token")).toString().isEmpty());
}

}  // namespace

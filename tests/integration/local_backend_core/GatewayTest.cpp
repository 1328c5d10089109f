// The gateway in-process: key and token checks into a Caller, prefix routing, and the
// interceptor's ability to answer later, hang or drop a request without blocking the loop.
#include "core/Gateway.h"
#include "core/Jwt.h"
#include "core/PgCluster.h"
#include "core/PgConnection.h"
#include "core/ServerClock.h"

#include "BackendHttp.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace novaro::local;
using novaro::test::BackendHttp;

namespace {

// Test interceptor whose behaviour the test switches through mode between requests; returning true
// from before() means it has taken charge of the exchange, false lets the gateway route the
// request itself.
class ScriptedInterceptor final : public GatewayInterceptor {
 public:
  // Pass routes normally, Answer replies without the route, Delay runs the route later from a
  // timer, Hang keeps the exchange unanswered, DropAfterApply runs the route and then drops the
  // connection.
  enum class Mode { Pass, Delay, Hang, DropAfterApply, Answer };
  Mode mode = Mode::Pass;
  // Counts after() calls; the interceptor test uses it to tell which modes let a routed response
  // reach after(), e.g. Answer leaves it unchanged while Delay adds one.
  int applied = 0;
  // Owning pointers keep hung exchanges alive after before() returns, so the test can answer one
  // of them later.
  std::vector<std::shared_ptr<Exchange>> held;

  bool before(const std::shared_ptr<Exchange>& exchange) override {
    switch (mode) {
      case Mode::Pass:
        return false;
      case Mode::Answer:
        // Answers straight away without running the route; the test expects applied not to grow
        // for this reply.
        exchange->reply(ApiResponse::json(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("injected")}}));
        return true;
      case Mode::Delay:
        // The lambda captures the shared_ptr by value so the exchange outlives before(); the reply
        // is sent 150 ms later from the event loop, which keeps turning while the client waits.
        QTimer::singleShot(150, [exchange] { exchange->reply(exchange->run()); });
        return true;
      case Mode::Hang:
        held.push_back(exchange);
        return true;
      case Mode::DropAfterApply:
        // The route runs, so its effect takes place, but its response is thrown away and the
        // connection dropped; the test expects a network error on the client instead of a status.
        exchange->run();
        exchange->drop();
        return true;
    }
    // Only reached if mode holds a value outside the enum, and then behaves as Pass.
    return false;
  }
  // Stamps X-Intercepted on every response that reaches it, so the client can see which replies
  // passed through after().
  void after(const ApiRequest&, ApiResponse& response) override {
    ++applied;
    response.withHeader("X-Intercepted", "yes");
  }
};

// Each test gets its own scratch database, key directory and gateway on a free port, and skips
// when no Postgres host is configured.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString pgHost = qEnvironmentVariable("NOVARO_TEST_PGHOST");
    if (pgHost.isEmpty()) GTEST_SKIP() << "NOVARO_TEST_PGHOST is not set (run through scripts/test)";
    ASSERT_TRUE(m_dir.isValid());
    m_database = std::make_unique<ScratchDatabase>(pgHost, true);
    m_db = std::make_unique<PgConnection>(m_database->conninfo());
    // Keys are loaded from or created in this test's temporary directory, so each test starts with
    // its own anon key, service key and JWT secret.
    m_keys = Keys::loadOrCreate(m_dir.path(), m_clock);
    m_gateway = std::make_unique<Gateway>(*m_db, m_keys, m_clock);
    // Port 0 asks for any free port; listen returns the bound port, and the assertion treats 0 as
    // failure.
    const quint16 port = m_gateway->listen(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    m_http = std::make_unique<BackendHttp>(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // Echo handler that reflects what the gateway parsed: the resolved caller, the token error and
    // expiry flags, method, path, raw query, Prefer header and body. It also runs select 1 to show
    // the handler was given a working connection.
    const auto echo = [](const ApiRequest& r, PgConnection& db) {
      return ApiResponse::json(
          200, QJsonObject{{QStringLiteral("role"), r.caller.role},
                           {QStringLiteral("sub"), r.caller.userId()},
                           {QStringLiteral("tokenError"), r.tokenError},
                           {QStringLiteral("expired"), r.tokenExpired},
                           {QStringLiteral("method"), QString::fromLatin1(r.method)},
                           {QStringLiteral("path"), r.path},
                           {QStringLiteral("query"), QString::fromUtf8(r.rawQuery)},
                           {QStringLiteral("prefer"), QString::fromUtf8(r.header("prefer"))},
                           {QStringLiteral("body"), QString::fromUtf8(r.body)},
                           {QStringLiteral("db"), db.exec(QStringLiteral("select 1")).text(0, 0)}});
    };
    m_gateway->addRoute("/rest/v1", echo);
    // A longer prefix registered after /rest/v1; the routing test expects /rest/v1/rpc/... to
    // reach this handler, so the longest matching prefix wins over the earlier registration.
    m_gateway->addRoute("/rest/v1/rpc", [](const ApiRequest&, PgConnection&) {
      return ApiResponse::json(200, QJsonObject{{QStringLiteral("route"), QStringLiteral("rpc")}});
    });
    // The routing test expects this route to answer 200 with no key at all, unlike /rest/v1.
    m_gateway->addRoute("/auth/v1/authorize", echo, RouteOptions{false, false});
    // Queries a table that does not exist; the test expects the gateway to turn this into a 500
    // and keep serving.
    m_gateway->addRoute("/fail", [](const ApiRequest&, PgConnection& db) {
      db.exec(QStringLiteral("select * from no_such_table"));
      return ApiResponse::json(200, QJsonObject{});
    });
  }

  // Signs a user token with the project secret; expOffset is in seconds from m_clock, so -5 gives
  // a token that expired five seconds ago and 600 one valid for ten minutes.
  QByteArray userToken(qint64 expOffset) {
    return Jwt::sign(QJsonObject{{QStringLiteral("sub"), QStringLiteral("11111111-1111-4111-8111-111111111111")},
                                 {QStringLiteral("role"), QStringLiteral("authenticated")},
                                 {QStringLiteral("iat"), m_clock.nowSeconds()},
                                 {QStringLiteral("exp"), m_clock.nowSeconds() + expOffset}},
                     m_keys.jwtSecret);
  }

  // Members are destroyed in reverse order, so m_http, m_gateway and m_db go before m_database,
  // and the gateway is gone before the connection it was given.
  QTemporaryDir m_dir;
  ServerClock m_clock;
  Keys m_keys;
  std::unique_ptr<ScratchDatabase> m_database;
  std::unique_ptr<PgConnection> m_db;
  std::unique_ptr<Gateway> m_gateway;
  std::unique_ptr<BackendHttp> m_http;
};

}  // namespace

TEST_F(GatewayTest, KeysAndTokensBecomeTheCaller) {
  // Token signed with a different secret; the table expects it refused both as an apikey (401) and
  // as a bearer (tokenError set).
  const QByteArray foreign = Jwt::sign(
      QJsonObject{{QStringLiteral("role"), QStringLiteral("service_role")}, {QStringLiteral("exp"), 4102444800LL}},
      "some-other-project-secret-some-other-project");
  struct Case {
    const char* name;
    BackendHttp::Headers headers;
    QString query;
    int status;
    QString role;
    bool tokenRefused;
  } cases[] = {
      {"no key", {}, {}, 401, {}, false},
      {"unknown key", {{"apikey", "nope"}}, {}, 401, {}, false},
      {"key signed elsewhere", {{"apikey", foreign}}, {}, 401, {}, false},
      {"anon key alone", {{"apikey", m_keys.anonKey}}, {}, 200, QStringLiteral("anon"), false},
      {"anon key in the query", {}, QStringLiteral("?apikey=") + QString::fromLatin1(m_keys.anonKey), 200,
       QStringLiteral("anon"), false},
      {"anon key as bearer", BackendHttp::keyHeaders(m_keys.anonKey), {}, 200, QStringLiteral("anon"), false},
      {"service key", BackendHttp::keyHeaders(m_keys.serviceRoleKey), {}, 200, QStringLiteral("service_role"), false},
      {"user token", BackendHttp::keyHeaders(m_keys.anonKey, userToken(600)), {}, 200,
       QStringLiteral("authenticated"), false},
      {"expired user token", BackendHttp::keyHeaders(m_keys.anonKey, userToken(-5)), {}, 200, {}, true},
      {"garbage bearer", BackendHttp::keyHeaders(m_keys.anonKey, "x.y.z"), {}, 200, {}, true},
      {"foreign bearer", BackendHttp::keyHeaders(m_keys.anonKey, foreign), {}, 200, {}, true},
  };
  // 401 cases must carry a message and a hint. For the rest the resolved role and whether
  // tokenError is set are compared. A refused bearer still gets 200 with an empty role, so a bad
  // token yields no caller role but does not block the request.
  for (const Case& c : cases) {
    const auto reply = m_http->get(QStringLiteral("/rest/v1/things") + c.query, c.headers);
    ASSERT_EQ(reply.status, c.status) << c.name << " " << reply.body.toStdString();
    if (c.status == 401) {
      EXPECT_FALSE(reply.json().value(QStringLiteral("message")).toString().isEmpty()) << c.name;
      EXPECT_TRUE(reply.json().contains(QStringLiteral("hint"))) << c.name;
      continue;
    }
    EXPECT_EQ(reply.json().value(QStringLiteral("role")).toString(), c.role) << c.name;
    EXPECT_EQ(!reply.json().value(QStringLiteral("tokenError")).toString().isEmpty(), c.tokenRefused) << c.name;
  }
  // Beyond tokenError, an expired token must also set the expired flag, and a valid token must
  // carry its sub into the caller.
  const auto expired = m_http->get(QStringLiteral("/rest/v1/x"), BackendHttp::keyHeaders(m_keys.anonKey, userToken(-5)));
  EXPECT_TRUE(expired.json().value(QStringLiteral("expired")).toBool());
  const auto user = m_http->get(QStringLiteral("/rest/v1/x"), BackendHttp::keyHeaders(m_keys.anonKey, userToken(60)));
  EXPECT_EQ(user.json().value(QStringLiteral("sub")).toString(), QStringLiteral("11111111-1111-4111-8111-111111111111"));
}

TEST_F(GatewayTest, RoutesByLongestPrefixAndPassesTheRequestThrough) {
  const auto headers = BackendHttp::keyHeaders(m_keys.anonKey);
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v1/rpc/do_it"), headers).json().value(QStringLiteral("route")).toString(),
            QStringLiteral("rpc"));
  // "/rest/v1/rpcx" is not below "/rest/v1/rpc".
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v1/rpcx"), headers).json().value(QStringLiteral("path")).toString(),
            QStringLiteral("/rest/v1/rpcx"));
  // No registered prefix covers /rest/v2, so the gateway answers 404.
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v2"), headers).status, 404);

  auto withPrefer = headers;
  withPrefer.emplaceBack("Prefer", "return=representation");
  withPrefer.emplaceBack("Content-Type", "application/json");
  // The encoded %2B must reach the handler unchanged in the raw query, and the UTF-8 body must
  // arrive byte for byte.
  const auto reply = m_http->send("PATCH", QStringLiteral("/rest/v1/routines?id=eq.5&name=like.a%2Bb"),
                                  R"({"name":"Día 1"})", withPrefer);
  ASSERT_EQ(reply.status, 200);
  const QJsonObject o = reply.json();
  EXPECT_EQ(o.value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
  EXPECT_EQ(o.value(QStringLiteral("query")).toString(), QStringLiteral("id=eq.5&name=like.a%2Bb"));
  EXPECT_EQ(o.value(QStringLiteral("prefer")).toString(), QStringLiteral("return=representation"));
  EXPECT_EQ(o.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"name":"Día 1"})"));
  // "1" from the echo's select 1 shows the route ran against the gateway's connection.
  EXPECT_EQ(o.value(QStringLiteral("db")).toString(), QStringLiteral("1"));

  // Browser-facing routes need no key.
  EXPECT_EQ(m_http->get(QStringLiteral("/auth/v1/authorize?provider=x")).status, 200);
  // A failing handler is a 500, and the connection stays usable.
  EXPECT_EQ(m_http->get(QStringLiteral("/fail"), headers).status, 500);
  // A request after the failed one still succeeds on the same connection.
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v1/again"), headers).status, 200);

  // A handler that leaves its transaction open does not leak it into the next request.
  m_gateway->addRoute("/leaky", [](const ApiRequest&, PgConnection& db) {
    // Opens a transaction and leaves it open with a temp table in it; if the gateway did not end
    // it, the table would still exist for the next request.
    db.execScript(QStringLiteral("begin; create temp table leak (x int)"));
    return ApiResponse::json(200, QJsonObject{});
  });
  m_gateway->addRoute("/probe", [](const ApiRequest&, PgConnection& db) {
    return ApiResponse::json(
        200, QJsonObject{{QStringLiteral("gone"), db.exec(QStringLiteral("select to_regclass('pg_temp.leak') is null")).text(0, 0)}});
  });
  EXPECT_EQ(m_http->get(QStringLiteral("/leaky"), headers).status, 200);
  // "t" is the text form of true: to_regclass returns null once the temp table no longer exists.
  EXPECT_EQ(m_http->get(QStringLiteral("/probe"), headers).json().value(QStringLiteral("gone")).toString(), QStringLiteral("t"));
}

// One interceptor instance serves all steps with its mode changed between requests; applied after
// each step shows which paths reached after().
TEST_F(GatewayTest, InterceptorCanAnswerDelayHangAndDrop) {
  auto interceptor = std::make_shared<ScriptedInterceptor>();
  m_gateway->setInterceptor(interceptor);
  const auto headers = BackendHttp::keyHeaders(m_keys.anonKey);

  auto reply = m_http->get(QStringLiteral("/rest/v1/a"), headers);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("X-Intercepted"), "yes");
  // Pass: the route ran and after() stamped the header, so applied becomes 1.
  EXPECT_EQ(interceptor->applied, 1);

  interceptor->mode = ScriptedInterceptor::Mode::Answer;
  reply = m_http->get(QStringLiteral("/rest/v1/a"), headers);
  EXPECT_EQ(reply.status, 503);
  // Answer: the 503 came from the interceptor, so applied stays at 1.
  EXPECT_EQ(interceptor->applied, 1);

  interceptor->mode = ScriptedInterceptor::Mode::Delay;
  reply = m_http->get(QStringLiteral("/rest/v1/a"), headers);
  EXPECT_EQ(reply.status, 200);
  // Delay: the route ran about 150 ms later and went through after(), so applied becomes 2.
  EXPECT_EQ(interceptor->applied, 2);

  // POST: the client must not resend it on its own after the connection closes.
  interceptor->mode = ScriptedInterceptor::Mode::DropAfterApply;
  // The request is a POST so the client does not resend it by itself; the change is applied
  // (applied becomes 3) but the client only sees a network error.
  reply = m_http->send("POST", QStringLiteral("/rest/v1/a"), "{}", headers);
  EXPECT_FALSE(reply.networkError.isEmpty());
  EXPECT_EQ(interceptor->applied, 3);

  // A hung request gets no answer; the client gives up, and answering afterwards is harmless.
  interceptor->mode = ScriptedInterceptor::Mode::Hang;
  // The last argument gives the client a 500 ms limit; status 0 means no HTTP answer arrived
  // before it gave up.
  reply = m_http->send("GET", QStringLiteral("/rest/v1/a"), {}, headers, 500);
  EXPECT_EQ(reply.status, 0);
  ASSERT_EQ(interceptor->held.size(), 1u);
  // Meanwhile other requests are served.
  interceptor->mode = ScriptedInterceptor::Mode::Pass;
  // The held exchange does not block the loop, so a new request is served while it is hung.
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v1/b"), headers).status, 200);
  // Lets the event loop run briefly before the late answer is sent.
  QTest::qWait(50);
  // Answers the exchange after its client has gone; the test expects it to be marked finished and
  // the gateway to go on serving.
  interceptor->held.front()->reply(interceptor->held.front()->run());
  EXPECT_TRUE(interceptor->held.front()->finished());
  EXPECT_EQ(m_http->get(QStringLiteral("/rest/v1/c"), headers).status, 200);
}

// The realtime server over a real WebSocket: heartbeats, private-channel authorisation by the
// topic policies, fan-out of what triggers record, token refresh and expiry.
#include "LiveFixture.h"

#include "core/Jwt.h"
#include "core/PgConnection.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

using namespace novaro::test;

namespace {

// Reads payload.response.reason and gives an empty string if any level is missing.
QString reason(const QJsonObject& reply) {
  return reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("response")).toObject().value(
      QStringLiteral("reason")).toString();
}
// Reads payload.status, which is "ok" or "error" in the replies these tests check.
QString status(const QJsonObject& reply) {
  return reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("status")).toString();
}

// All tests share one backend and two users signed up once per suite, so state written by one test
// stays visible to the next.
class RealtimeTest : public ::testing::Test {
 protected:
  // Users are signed up only after a successful start; a failed start is reported per test in
  // SetUp rather than here.
  static void SetUpTestSuite() {
    s_backend = new LiveBackend();
    s_started = s_backend->start();
    if (s_started) {
      s_alice = s_backend->signUp(QStringLiteral("alice"));
      s_bruno = s_backend->signUp(QStringLiteral("bruno"));
    }
  }
  static void TearDownTestSuite() {
    delete s_backend;
    s_backend = nullptr;
  }
  void SetUp() override {
    // An unavailable backend skips every test; any other start failure fails each one with the
    // process error.
    if (s_backend->unavailable()) GTEST_SKIP() << s_backend->error().toStdString();
    ASSERT_TRUE(s_started) << s_backend->error().toStdString();
    // An empty token means sign-up did not work, and every join below would be refused.
    ASSERT_FALSE(s_alice.accessToken.isEmpty());
  }

  // The channel name without the "realtime:" prefix; the server adds it, so frames arrive on
  // "realtime:user:<id>".
  static QString topicOf(const TestUser& user) { return QStringLiteral("user:") + user.id; }

  // Records a notification the way the service does, through the table and its trigger.
  static void notify(const TestUser& user, const QString& type) {
    // The user id and type go in as $1 and $2; the trigger on this table is what makes the
    // broadcast the tests wait for.
    s_backend->db().exec(QStringLiteral("insert into public.notifications (profile_id, type, data) "
                                        "values ($1::uuid, $2, '{\"client_name\":\"Lucia\"}'::jsonb)"),
                         {user.id, type});
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void; the socket is returned even when opening or joining failed.
  std::unique_ptr<PhoenixSocket> joined(const TestUser& user, const QByteArray& token = {}) {
    auto socket = std::make_unique<PhoenixSocket>(s_backend->realtimeUrl());
    EXPECT_TRUE(socket->open());
    // An empty token override falls back to the user's own sign-up token.
    const QString ref = socket->join(topicOf(user), QString::fromLatin1(token.isEmpty() ? user.accessToken : token));
    const QJsonObject reply = socket->waitReply(ref);
    EXPECT_EQ(status(reply), QStringLiteral("ok")) << reason(reply).toStdString();
    return socket;
  }

  static inline LiveBackend* s_backend = nullptr;
  static inline bool s_started = false;
  static inline TestUser s_alice, s_bruno;
};

TEST_F(RealtimeTest, AnswersHeartbeatsOnThePhoenixTopic) {
  PhoenixSocket socket(s_backend->realtimeUrl());
  ASSERT_TRUE(socket.open());
  // A heartbeat on the "phoenix" topic needs no join and no join_ref.
  const QString ref = socket.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
  const QJsonObject reply = socket.waitReply(ref);
  EXPECT_EQ(reply.value(QStringLiteral("topic")).toString(), QStringLiteral("phoenix"));
  EXPECT_EQ(status(reply), QStringLiteral("ok"));
  EXPECT_TRUE(reply.value(QStringLiteral("payload")).toObject().value(QStringLiteral("response")).toObject().isEmpty());
  EXPECT_FALSE(reply.contains(QStringLiteral("join_ref")));  // v1 frames carry four keys
}

TEST_F(RealtimeTest, PrivateJoinIsGrantedForOwnTopicAndRefusedForAnotherUsersTopic) {
  PhoenixSocket socket(s_backend->realtimeUrl());
  ASSERT_TRUE(socket.open());

  const QString own = socket.join(topicOf(s_alice), QString::fromLatin1(s_alice.accessToken));
  const QJsonObject ok = socket.waitReply(own);
  EXPECT_EQ(status(ok), QStringLiteral("ok"));
  // The join asked for an empty postgres_changes list, and a granted private join answers with
  // only that list.
  EXPECT_EQ(ok.value(QStringLiteral("payload")).toObject().value(QStringLiteral("response")).toObject(),
            (QJsonObject{{QStringLiteral("postgres_changes"), QJsonArray()}}));

  // Same socket and Alice's token, but Bruno's topic, so the topic policy must refuse.
  const QString other = socket.join(topicOf(s_bruno), QString::fromLatin1(s_alice.accessToken));
  const QJsonObject refused = socket.waitReply(other);
  EXPECT_EQ(status(refused), QStringLiteral("error"));
  EXPECT_EQ(reason(refused),
            QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: ") + topicOf(s_bruno));
}

TEST_F(RealtimeTest, BroadcastRecordedByATriggerReachesOnlyTheOwner) {
  // Both sockets are joined before any insert so neither can miss its broadcast.
  auto alice = joined(s_alice);
  auto bruno = joined(s_bruno);

  notify(s_alice, QStringLiteral("client_completed_workout"));
  const QJsonObject frame = alice->waitEvent(QStringLiteral("realtime:") + topicOf(s_alice), QStringLiteral("broadcast"));
  ASSERT_FALSE(frame.isEmpty());
  // Frames the server starts on its own carry a null ref, unlike replies.
  EXPECT_TRUE(frame.value(QStringLiteral("ref")).isNull());
  const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
  EXPECT_EQ(payload.value(QStringLiteral("type")).toString(), QStringLiteral("broadcast"));
  EXPECT_EQ(payload.value(QStringLiteral("event")).toString(), QStringLiteral("notification"));
  // The message id sits in meta, apart from the id of the recorded row in the inner payload.
  const QString messageId = payload.value(QStringLiteral("meta")).toObject().value(QStringLiteral("id")).toString();
  EXPECT_FALSE(messageId.isEmpty());
  EXPECT_FALSE(payload.value(QStringLiteral("payload")).toObject().value(QStringLiteral("id")).toString().isEmpty());

  // Bruno's own message arrives; Alice's never reached him.
  notify(s_bruno, QStringLiteral("client_inactive"));
  ASSERT_FALSE(bruno->waitEvent(QStringLiteral("realtime:") + topicOf(s_bruno), QStringLiteral("broadcast")).isEmpty());
  // hasEvent does not run the event loop, but Bruno's wait above ran it for every socket in this
  // thread, so frames sent by then are already queued.
  EXPECT_FALSE(bruno->hasEvent(QStringLiteral("realtime:") + topicOf(s_alice), QStringLiteral("broadcast")));
  // Alice's one broadcast was consumed at the first wait, so any frame left here would be a second
  // delivery.
  EXPECT_FALSE(alice->hasEvent(QStringLiteral("realtime:") + topicOf(s_alice), QStringLiteral("broadcast")));
}

TEST_F(RealtimeTest, JoinWithABadTokenIsRefusedWithTheServiceReason) {
  // Forty-eight bytes that are not the backend's secret, so the signature check must fail.
  const QByteArray wrongSecret(48, 'x');
  struct Case {
    const char* name;
    QByteArray token;
    QString reasonPrefix;
  };
  const QString id = s_alice.id;
  const std::vector<Case> cases = {
      {"not a jwt", "not-a-token", QStringLiteral("MalformedJWT: The token provided is not a valid JWT")},
      {"foreign signature",
       novaro::local::Jwt::sign(QJsonObject{{QStringLiteral("sub"), id},
                                            {QStringLiteral("role"), QStringLiteral("authenticated")},
                                            {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 600}},
                                wrongSecret),
       QStringLiteral("JwtSignatureError: Failed to validate JWT signature")},
      {"expired", s_backend->token(id, -120, {{QStringLiteral("iat"), QDateTime::currentSecsSinceEpoch() - 600}}),
       QStringLiteral("InvalidJWTToken: Token has expired ")},
      {"no role", s_backend->token(id, 600, {{QStringLiteral("role"), QJsonValue::Null}}),
       QStringLiteral("InvalidJWTToken: Fields `role` and `exp` are required in JWT")},
  };
  PhoenixSocket socket(s_backend->realtimeUrl());
  ASSERT_TRUE(socket.open());
  // Every case runs on one socket, since a refused join leaves the connection open for the next.
  for (const Case& c : cases) {
    const QString ref = socket.join(topicOf(s_alice), QString::fromLatin1(c.token));
    const QJsonObject reply = socket.waitReply(ref);
    EXPECT_EQ(status(reply), QStringLiteral("error")) << c.name;
    // A prefix match, because some reasons carry more text after the fixed part.
    EXPECT_TRUE(reason(reply).startsWith(c.reasonPrefix)) << c.name << ": " << reason(reply).toStdString();
  }
}

TEST_F(RealtimeTest, AccessTokenUpdateRechecksAuthorisation) {
  const QString topic = QStringLiteral("realtime:") + topicOf(s_alice);

  // A fresh token of the same user keeps the channel and its deliveries.
  auto kept = joined(s_alice);
  // Each socket from joined() sends its join first, so that join's ref, and its join_ref, is "1",
  // which is why this frame passes "1".
  kept->push(topic, QStringLiteral("access_token"),
             {{QStringLiteral("access_token"), QString::fromLatin1(s_backend->token(s_alice.id, 900))}}, QStringLiteral("1"));
  notify(s_alice, QStringLiteral("client_hard_rating"));
  // The insert comes after the token update, so a delivery shows the channel kept its
  // authorisation.
  EXPECT_FALSE(kept->waitEvent(topic, QStringLiteral("broadcast")).isEmpty());
  // Any close would have arrived during the wait above, so its absence here means the channel was
  // not shut.
  EXPECT_FALSE(kept->hasEvent(topic, QStringLiteral("phx_close")));

  struct Case {
    const char* name;
    QByteArray token;
    QString message;
  };
  const std::vector<Case> cases = {
      {"another user's token", s_bruno.accessToken,
       QStringLiteral("You no longer have permission to read from this Channel topic: ") + topicOf(s_alice)},
      {"expired token", s_backend->token(s_alice.id, -30, {{QStringLiteral("iat"), QDateTime::currentSecsSinceEpoch() - 600}}),
       QStringLiteral("Token has expired ")},
      {"garbage", "garbage", QStringLiteral("The token provided is not a valid JWT")},
  };
  for (const Case& c : cases) {
    // A fresh socket per case, because every refused update closes the channel it was sent on.
    auto socket = joined(s_alice);
    socket->push(topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), QString::fromLatin1(c.token)}},
                 QStringLiteral("1"));
    // A refused update shows up as a system event with an error status, followed by a phx_close on
    // the same topic.
    const QJsonObject system = socket->waitEvent(topic, QStringLiteral("system"));
    const QJsonObject body = system.value(QStringLiteral("payload")).toObject();
    EXPECT_EQ(body.value(QStringLiteral("status")).toString(), QStringLiteral("error")) << c.name;
    EXPECT_EQ(body.value(QStringLiteral("extension")).toString(), QStringLiteral("system")) << c.name;
    EXPECT_EQ(body.value(QStringLiteral("channel")).toString(), topicOf(s_alice)) << c.name;
    EXPECT_TRUE(body.value(QStringLiteral("message")).toString().startsWith(c.message))
        << c.name << ": " << body.value(QStringLiteral("message")).toString().toStdString();
    const QJsonObject close = socket->waitEvent(topic, QStringLiteral("phx_close"));
    EXPECT_EQ(close.value(QStringLiteral("ref")).toString(), QStringLiteral("1")) << c.name;  // the join ref
  }
}

TEST_F(RealtimeTest, ChannelShutsDownWhenItsTokenExpires) {
  const QString topic = QStringLiteral("realtime:") + topicOf(s_alice);
  // A token that expires two seconds after it is made, so the server must shut the channel by
  // itself while the test waits.
  auto socket = joined(s_alice, s_backend->token(s_alice.id, 2));
  // Fifteen seconds leaves room for the two-second token lifetime plus however long the server
  // takes to notice.
  const QJsonObject system = socket->waitEvent(topic, QStringLiteral("system"), 15000);
  EXPECT_TRUE(system.value(QStringLiteral("payload")).toObject().value(QStringLiteral("message")).toString().startsWith(
      QStringLiteral("Token has expired")));
  // The shutdown ends with a phx_close after the system event.
  EXPECT_FALSE(socket->waitEvent(topic, QStringLiteral("phx_close")).isEmpty());
  // The socket itself stays usable.
  const QString ref = socket->push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
  EXPECT_EQ(status(socket->waitReply(ref)), QStringLiteral("ok"));
}

TEST_F(RealtimeTest, LeaveDuplicateJoinAndUnknownTopics) {
  const QString topic = QStringLiteral("realtime:") + topicOf(s_alice);
  PhoenixSocket socket(s_backend->realtimeUrl());
  ASSERT_TRUE(socket.open());

  // A frame on a topic that was never joined gets an error reply whose reason is "unmatched
  // topic".
  const QString stray = socket.push(QStringLiteral("realtime:nowhere"), QStringLiteral("broadcast"), {});
  EXPECT_EQ(reason(socket.waitReply(stray)), QStringLiteral("unmatched topic"));

  // An empty channel name gives the topic "realtime:" alone, which the server refuses as nameless.
  const QString empty = socket.join(QString(), QString::fromLatin1(s_alice.accessToken));
  EXPECT_TRUE(reason(socket.waitReply(empty)).startsWith(QStringLiteral("TopicNameRequired")));

  const QString first = socket.join(topicOf(s_alice), QString::fromLatin1(s_alice.accessToken));
  EXPECT_EQ(status(socket.waitReply(first)), QStringLiteral("ok"));
  // A second join of a topic already joined closes the first channel, whose phx_close carries the
  // first join ref, and then the new join is granted.
  const QString second = socket.join(topicOf(s_alice), QString::fromLatin1(s_alice.accessToken));
  EXPECT_EQ(socket.waitEvent(topic, QStringLiteral("phx_close")).value(QStringLiteral("ref")).toString(), first);
  EXPECT_EQ(status(socket.waitReply(second)), QStringLiteral("ok"));

  // Leaving uses the live join ref; after the ok reply the channel closes with that ref and the
  // topic is unmatched again.
  const QString leave = socket.push(topic, QStringLiteral("phx_leave"), {}, second);
  EXPECT_EQ(status(socket.waitReply(leave)), QStringLiteral("ok"));
  EXPECT_EQ(socket.waitEvent(topic, QStringLiteral("phx_close")).value(QStringLiteral("ref")).toString(), second);
  const QString after = socket.push(topic, QStringLiteral("broadcast"), {}, second);
  EXPECT_EQ(reason(socket.waitReply(after)), QStringLiteral("unmatched topic"));
}

TEST_F(RealtimeTest, PublicChannelRelaysClientBroadcastsToOthers) {
  // A random room name, so no other test or earlier run shares this public channel.
  const QString room = QStringLiteral("room:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString topic = QStringLiteral("realtime:") + room;
  PhoenixSocket sender(s_backend->realtimeUrl()), listener(s_backend->realtimeUrl());
  ASSERT_TRUE(sender.open());
  ASSERT_TRUE(listener.open());
  // Public, no self-delivery, ack on: the server must reply to each broadcast from this sender.
  const QString senderJoin = sender.join(room, QString::fromLatin1(s_alice.accessToken), false, false, true);
  ASSERT_EQ(status(sender.waitReply(senderJoin)), QStringLiteral("ok"));
  const QString listenerJoin = listener.join(room, QString::fromLatin1(s_bruno.accessToken), false);
  ASSERT_EQ(status(listener.waitReply(listenerJoin)), QStringLiteral("ok"));

  const QString push = sender.push(topic, QStringLiteral("broadcast"),
                                   {{QStringLiteral("type"), QStringLiteral("broadcast")},
                                    {QStringLiteral("event"), QStringLiteral("wave")},
                                    {QStringLiteral("payload"), QJsonObject{{QStringLiteral("n"), 1}}}},
                                   senderJoin);
  EXPECT_EQ(status(sender.waitReply(push)), QStringLiteral("ok"));  // ack
  const QJsonObject got = listener.waitEvent(topic, QStringLiteral("broadcast"));
  EXPECT_EQ(got.value(QStringLiteral("payload")).toObject().value(QStringLiteral("event")).toString(), QStringLiteral("wave"));
  // Client broadcasts are relayed without the meta block that trigger-recorded broadcasts carry.
  EXPECT_FALSE(got.value(QStringLiteral("payload")).toObject().contains(QStringLiteral("meta")));
  EXPECT_FALSE(sender.hasEvent(topic, QStringLiteral("broadcast")));  // self is off
}

TEST_F(RealtimeTest, ConnectionWithoutAValidApiKeyIsClosed) {
  // A null key and a key the backend does not know; open's result is ignored because the server
  // may close at once.
  for (const QByteArray& key : {QByteArray(), QByteArray("nonsense")}) {
    PhoenixSocket socket(s_backend->realtimeUrl(key));
    socket.open();
    EXPECT_TRUE(socket.waitClosed()) << key.constData();
  }
}

}  // namespace

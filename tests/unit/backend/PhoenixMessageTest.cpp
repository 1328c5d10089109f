/*
 * Checks the JSON framing of realtime channel messages and the reconnect delay schedule. A
 * PhoenixMessage holds topic, event, ref, join_ref and payload; encode writes them as one JSON
 * object, and decode reads a server frame back, giving nothing for text that is not a JSON object
 * with a string topic. Reply frames expose their status and response through helpers that read
 * inside the payload.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "lib/backend/PhoenixMessage.h"
#include "lib/backend/ReconnectBackoff.h"

using namespace novaro::backend;

TEST(PhoenixMessage, EncodesJoinsHeartbeatsAndTokenPushes) {
  PhoenixMessage join;
  join.topic = QStringLiteral("realtime:user:42");
  join.event = QStringLiteral("phx_join");
  join.ref = QStringLiteral("3");
  join.joinRef = QStringLiteral("3");
  join.payload = QJsonObject{{QStringLiteral("access_token"), QStringLiteral("jwt")}};
  const QJsonObject encoded = QJsonDocument::fromJson(join.encode()).object();
  EXPECT_EQ(encoded.value(QLatin1String("topic")).toString(), QStringLiteral("realtime:user:42"));
  EXPECT_EQ(encoded.value(QLatin1String("ref")).toString(), QStringLiteral("3"));
  EXPECT_EQ(encoded.value(QLatin1String("join_ref")).toString(), QStringLiteral("3"));
  EXPECT_EQ(encoded.value(QLatin1String("payload")).toObject().value(QLatin1String("access_token")).toString(),
            QStringLiteral("jwt"));

  PhoenixMessage heartbeat;
  heartbeat.topic = QStringLiteral("phoenix");
  heartbeat.event = QStringLiteral("heartbeat");
  heartbeat.ref = QStringLiteral("17");
  const QJsonObject beat = QJsonDocument::fromJson(heartbeat.encode()).object();
  // A message with no joinRef omits the join_ref key entirely instead of sending an empty string,
  // and an unset payload goes out as an empty object.
  EXPECT_FALSE(beat.contains(QLatin1String("join_ref")));
  EXPECT_EQ(beat.value(QLatin1String("payload")).toObject(), QJsonObject());
}

TEST(PhoenixMessage, DecodesServerFrames) {
  const auto reply = PhoenixMessage::decode(
      R"({"topic":"realtime:user:42","event":"phx_reply","payload":{"status":"error","response":{"reason":"Unauthorized: no"}},"ref":"3"})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->ref, QStringLiteral("3"));
  EXPECT_EQ(reply->replyStatus(), QStringLiteral("error"));
  EXPECT_EQ(reply->replyResponse().value(QLatin1String("reason")).toString(), QStringLiteral("Unauthorized: no"));

  const auto broadcast = PhoenixMessage::decode(
      R"({"topic":"realtime:user:42","event":"broadcast","ref":null,"payload":{"type":"broadcast","event":"notification","payload":{"id":"n1"}}})");
  ASSERT_TRUE(broadcast);
  EXPECT_TRUE(broadcast->ref.isEmpty());
  EXPECT_TRUE(broadcast->joinRef.isEmpty());
  EXPECT_EQ(broadcast->payload.toObject().value(QLatin1String("event")).toString(), QStringLiteral("notification"));

  // A numeric ref is turned into its decimal text, so refs compare as strings whatever form the
  // server sends.
  const auto numericRef = PhoenixMessage::decode(R"({"topic":"phoenix","event":"phx_reply","payload":{},"ref":7})");
  ASSERT_TRUE(numericRef);
  EXPECT_EQ(numericRef->ref, QStringLiteral("7"));

  // Refused: empty text, non-JSON, a JSON array, a frame without topic, and a numeric topic.
  for (const char* bad : {"", "not json", "[]", R"({"event":"x"})", R"({"topic":1,"event":"x"})"})
    EXPECT_FALSE(PhoenixMessage::decode(bad)) << bad;
}

TEST(ReconnectBackoff, FollowsTheScheduleThenStaysAtTheLast) {
  const ReconnectBackoff backoff;
  QList<int> delays;
  for (int tries = 1; tries <= 7; ++tries) delays.append(backoff.delayMs(tries));
  // Attempts 1 to 4 wait 1 s, 2 s, 5 s and 10 s, and every later attempt stays at 10 s.
  EXPECT_EQ(delays, (QList<int>{1000, 2000, 5000, 10000, 10000, 10000, 10000}));
  // Attempt 0, below the schedule's start, gets the first delay rather than failing.
  EXPECT_EQ(backoff.delayMs(0), 1000);
}

/*
 * Checks how a Session is built from an auth server answer, how it is stored and restored, and the
 * parsers for server timestamps and JWT claims. fromJson takes the receipt time in milliseconds
 * and computes the expiry from it, while fromStoredJson reads back what toJson wrote, keeping the
 * stored expiry and the user's full JSON.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "lib/backend/Session.h"

using namespace novaro::backend;

namespace {

// Unparsable text gives an empty object, since QJsonDocument::fromJson then returns a null
// document.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

const char* kAnswer = R"({"access_token":"a.b.c","token_type":"bearer","expires_in":3600,"expires_at":1,
  "refresh_token":"r7xk2m9qwe4t",
  "user":{"id":"3c1e","aud":"authenticated","role":"authenticated","email":"ana@example.org","phone":"",
          "created_at":"2025-12-31T22:57:40.3Z","last_sign_in_at":"2025-12-31T23:00:00.120933Z",
          "app_metadata":{"provider":"email"},"user_metadata":{"full_name":"Ana Ruiz","role":"trainer"}}})";

}  // namespace

TEST(Session, AnswerExpiryCountsFromReceiptNotTheServerClock) {
  // Receipt at 1 700 000 000 500 ms becomes 1 700 000 000 s once the milliseconds are dropped,
  // plus expires_in 3600, giving 1 700 003 600.
  const auto session = Session::fromJson(object(kAnswer), 1'700'000'000'500);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->accessToken, QStringLiteral("a.b.c"));
  EXPECT_EQ(session->refreshToken, QStringLiteral("r7xk2m9qwe4t"));
  EXPECT_EQ(session->expiresIn, 3600);
  EXPECT_EQ(session->expiresAt, 1'700'000'000 + 3600);  // the server's expires_at (1) is ignored
  EXPECT_EQ(session->user.id, QStringLiteral("3c1e"));
  EXPECT_EQ(session->user.email, QStringLiteral("ana@example.org"));
  EXPECT_EQ(session->user.userMetadata.value(QLatin1String("full_name")).toString(), QStringLiteral("Ana Ruiz"));
  // Fractions are cut to milliseconds: .3 becomes 300 ms and .120933 becomes 120 ms, with no
  // rounding.
  EXPECT_EQ(session->user.createdAt, QDateTime(QDate(2025, 12, 31), QTime(22, 57, 40, 300), Qt::UTC));
  EXPECT_EQ(session->user.lastSignInAt, QDateTime(QDate(2025, 12, 31), QTime(23, 0, 0, 120), Qt::UTC));
}

TEST(Session, StoredFormRoundTrips) {
  const auto session = Session::fromJson(object(kAnswer), 5'000'000);
  ASSERT_TRUE(session);
  // The stored form must round-trip the whole user JSON, not only the parsed fields.
  const auto restored = Session::fromStoredJson(session->toJson());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->accessToken, session->accessToken);
  EXPECT_EQ(restored->refreshToken, session->refreshToken);
  EXPECT_EQ(restored->expiresAt, session->expiresAt);
  EXPECT_EQ(restored->user.json, session->user.json);
}

TEST(Session, IncompleteAnswersAreNotSessions) {
  const char* cases[] = {
      R"({"token_type":"bearer","expires_in":3600,"refresh_token":"r","user":{"id":"u"}})",
      R"({"access_token":"a","expires_in":3600,"user":{"id":"u"}})",
      R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})",
      R"({"access_token":"a","refresh_token":"r","expires_in":3600,"user":{}})",
      R"({"id":"u","email":"x@example.org","confirmation_sent_at":"2025-01-01T00:00:00Z"})",
  };
  // Refused in turn: no access_token, no refresh_token, no expires_in, a user without id, and a
  // bare user object with no tokens at all.
  for (const char* json : cases) EXPECT_FALSE(Session::fromJson(object(json), 0)) << json;
}

TEST(Session, ServerTimesInEveryForm) {
  const QDateTime expected(QDate(2024, 5, 1), QTime(12, 34, 56, 123), Qt::UTC);
  // Offsets are applied, so 14:34 at +02:00 is 12:34 UTC, and digits past milliseconds are
  // dropped, so all four give the same time.
  for (const char* text : {"2024-05-01T12:34:56.123Z", "2024-05-01T12:34:56.123456+00:00", "2024-05-01T14:34:56.123+02:00",
                           "2024-05-01T12:34:56.123456789Z"})
    EXPECT_EQ(parseServerTime(QString::fromLatin1(text)), expected) << text;
  // Without a fraction the time has zero milliseconds.
  EXPECT_EQ(parseServerTime(QStringLiteral("2024-05-01T12:34:56Z")),
            QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), Qt::UTC));
  // Unparsable or empty text gives an invalid QDateTime, never a default time.
  EXPECT_FALSE(parseServerTime(QStringLiteral("yesterday")).isValid());
  EXPECT_FALSE(parseServerTime(QString()).isValid());
}

TEST(Session, JwtClaimsAreReadWithoutTheSignature) {
  const QByteArray payload = QByteArray(R"({"sub":"u1","exp":1767225600,"role":"authenticated"})")
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  // Only the middle segment is read, as unpadded base64url JSON; the signature segment is not
  // checked.
  const auto claims = decodeJwtClaims(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".sig"));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->value(QLatin1String("sub")).toString(), QStringLiteral("u1"));
  EXPECT_EQ(claims->value(QLatin1String("exp")).toInteger(), 1767225600);
  // Each malformed token, including two and four segments and characters outside base64url, yields
  // no claims.
  for (const char* bad : {"", "a.b", "a.!!!.c", "a.bm90IGpzb24.c", "a.b.c.d"})
    EXPECT_FALSE(decodeJwtClaims(QString::fromLatin1(bad))) << bad;
}

/*
 * Tests Jwt signing and verification with a fixed clock. A signed token has three dot-separated
 * base64url parts, and its header names HS256 and JWT. verify either returns the claims, or
 * returns a Failure kind with a reason text and, for expiry, how many seconds ago the token
 * expired. Every refused token must come back with empty claims.
 */
#include "core/Jwt.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using novaro::local::Jwt;

namespace {

// Key used for both signing and verifying in these tests.
const QByteArray kSecret = QByteArrayLiteral("a-test-secret-that-is-long-enough-0123456789");
// Fixed "now", in seconds, handed to verify so that the time checks do not depend on the real
// clock.
constexpr qint64 kNow = 1'800'000'000;

// A valid payload: iat is ten seconds before kNow, exp is given by the caller, and role defaults
// to "authenticated".
QJsonObject claims(qint64 exp, const QString& role = QStringLiteral("authenticated")) {
  return {{QStringLiteral("sub"), QStringLiteral("3c1e0000-0000-4000-8000-000000000001")},
          {QStringLiteral("role"), role},
          {QStringLiteral("aud"), QStringLiteral("authenticated")},
          {QStringLiteral("iat"), kNow - 10},
          {QStringLiteral("exp"), exp}};
}

// Builds a token with any header and a dummy signature, so header checks can be reached without
// real signing.
QByteArray withHeader(const QByteArray& headerJson, const QJsonObject& payload) {
  return Jwt::base64Url(headerJson) + '.' +
         Jwt::base64Url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.' + Jwt::base64Url("sig");
}

}  // namespace

TEST(Jwt, SignedTokenVerifiesAndKeepsItsClaims) {
  const QByteArray token = Jwt::sign(claims(kNow + 3600), kSecret);
  EXPECT_EQ(token.count('.'), 2);
  const auto v = Jwt::verify(token, kSecret, kNow);
  ASSERT_TRUE(v.ok()) << v.reason.toStdString();
  EXPECT_EQ(v.claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
  EXPECT_EQ(v.claims.value(QStringLiteral("exp")).toInteger(), kNow + 3600);
  const QJsonObject header =
      QJsonDocument::fromJson(Jwt::fromBase64Url(token.split('.').first())).object();
  EXPECT_EQ(header.value(QStringLiteral("alg")).toString(), QStringLiteral("HS256"));
  EXPECT_EQ(header.value(QStringLiteral("typ")).toString(), QStringLiteral("JWT"));
}

TEST(Jwt, RefusesEveryKindOfBadToken) {
  const QByteArray good = Jwt::sign(claims(kNow + 3600), kSecret);
  // Same header and signature, payload promoted to service_role.
  const QList<QByteArray> parts = good.split('.');
  // Keeps the genuine header and signature but swaps in a payload with another role, so the
  // signature no longer matches.
  const QByteArray tampered = parts[0] + '.' +
                              Jwt::base64Url(QJsonDocument(claims(kNow + 3600, QStringLiteral("service_role")))
                                                 .toJson(QJsonDocument::Compact)) +
                              '.' + parts[2];
  QJsonObject noRole = claims(kNow + 3600);
  noRole.remove(QStringLiteral("role"));
  QJsonObject noExp = claims(kNow + 3600);
  noExp.remove(QStringLiteral("exp"));
  // iat lies an hour after kNow while exp is later still, so only the "not yet valid" check can
  // refuse this token.
  QJsonObject future = claims(kNow + 7200);
  future[QStringLiteral("iat")] = kNow + 3600;

  // Each case expects one Failure kind. "alg none" is refused as Malformed and not as
  // BadSignature, and an exp equal to kNow already counts as expired.
  struct Case {
    const char* name;
    QByteArray token;
    Jwt::Failure expected;
  } cases[] = {
      {"empty", QByteArray(), Jwt::Failure::Malformed},
      {"two parts", "abc.def", Jwt::Failure::Malformed},
      {"not base64 json", "a.b.c", Jwt::Failure::Malformed},
      {"alg none", withHeader(R"({"alg":"none","typ":"JWT"})", claims(kNow + 3600)), Jwt::Failure::Malformed},
      {"other secret", Jwt::sign(claims(kNow + 3600), "another-secret-another-secret-another"),
       Jwt::Failure::BadSignature},
      {"tampered payload", tampered, Jwt::Failure::BadSignature},
      {"expired", Jwt::sign(claims(kNow - 1), kSecret), Jwt::Failure::Expired},
      {"expires this second", Jwt::sign(claims(kNow), kSecret), Jwt::Failure::Expired},
      {"no role", Jwt::sign(noRole, kSecret), Jwt::Failure::MissingClaims},
      {"no exp", Jwt::sign(noExp, kSecret), Jwt::Failure::MissingClaims},
      {"issued in the future", Jwt::sign(future, kSecret), Jwt::Failure::NotYetValid},
  };
  for (const Case& c : cases) {
    const auto v = Jwt::verify(c.token, kSecret, kNow);
    EXPECT_EQ(v.failure, c.expected) << c.name << ": " << v.reason.toStdString();
    // verify returns no claims from any refused token.
    EXPECT_TRUE(v.claims.isEmpty()) << c.name;
  }
}

// exp = kNow - 42, so expiredFor must be 42 seconds.
TEST(Jwt, ExpiredTokenReportsHowLongAgo) {
  const auto v = Jwt::verify(Jwt::sign(claims(kNow - 42), kSecret), kSecret, kNow);
  EXPECT_EQ(v.failure, Jwt::Failure::Expired);
  EXPECT_EQ(v.expiredFor, 42);
  EXPECT_TRUE(v.reason.contains(QStringLiteral("expired")));
}

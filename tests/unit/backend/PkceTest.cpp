/*
 * Checks the PKCE pieces of the auth client: the S256 challenge derived from a verifier, the
 * random verifier itself, and the authorize URL that an OAuth sign-in hands back to the caller to
 * open.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include "lib/backend/MemoryCredentialStore.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"

using namespace novaro::backend;

TEST(Pkce, ChallengeIsTheBase64UrlSha256OfTheVerifier) {
  // The worked example of RFC 7636, appendix B.
  EXPECT_EQ(AuthClient::codeChallengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  const QString verifier = AuthClient::makeCodeVerifier();
  // The verifier is 112 lowercase hex characters, and two calls differ, so it is drawn fresh each
  // time.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{112}$")).match(verifier).hasMatch()) << verifier.toStdString();
  EXPECT_NE(verifier, AuthClient::makeCodeVerifier());
}

TEST(Pkce, AuthorizeUrlCarriesTheChallengeAndNeverNavigates) {
  novaro::ManualClock clock(1'000'000);
  ClientOptions options;
  options.auth.flow = AuthFlow::Pkce;
  options.auth.persistSession = false;
  options.auth.autoRefreshToken = false;
  // Session persistence and auto-refresh are off and the address is a loopback port, so building
  // the URL depends on no stored session or live server.
  SupabaseClient client(BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")}, clock, nullptr,
                        nullptr, options);
  // signInWithOAuth only returns the URL to open; nothing is opened by the client itself.
  const OAuthStart start = client.auth().signInWithOAuth(
      QStringLiteral("google"), QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"));
  EXPECT_EQ(start.url.path(), QStringLiteral("/auth/v1/authorize"));
  const QUrlQuery query(start.url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded),
            QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
  // A SHA-256 digest is 32 bytes, which is 43 base64url characters without padding.
  EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
  // In the raw URL the redirect target's colon and slashes are percent-encoded inside the query
  // value.
  EXPECT_TRUE(start.url.toEncoded().contains("redirect_to=com.quillworks.novaro.coach.desktop%3A%2F%2Fauth%2Fcallback"));
}

// Reading the browser sign-in's return address: only the exact address, query before
// fragment, error before code.
#include <gtest/gtest.h>

#include <QList>

#include "accounts/oauth_callback.h"

using namespace novaro::accounts;

namespace {
// The expected address built from the application id; every case below is read against it.
const QString kRedirect = oauthRedirectAddress(QString::fromLatin1(kApplicationId));
}

TEST(OAuthCallback, RedirectAddress) {
  EXPECT_EQ(kRedirect, QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"));
}

TEST(OAuthCallback, AcceptsOnlyTheExpectedAddress) {
  struct Case {
    const char* url;
    std::optional<QString> code;
  };
  // A trailing slash is accepted; the fragment is read only when the query has no code, so
  // "?code=q#code=f" gives q; an empty code, another host, path or scheme, or no parameters at all
  // give nothing.
  const QList<Case> cases{
      {"com.quillworks.novaro.coach.desktop://auth/callback?code=abc", QStringLiteral("abc")},
      {"com.quillworks.novaro.coach.desktop://auth/callback/?code=abc", QStringLiteral("abc")},
      {"com.quillworks.novaro.coach.desktop://auth/callback#code=frag", QStringLiteral("frag")},
      {"com.quillworks.novaro.coach.desktop://auth/callback?code=q#code=f", QStringLiteral("q")},
      {"com.quillworks.novaro.coach.desktop://other/callback?code=abc", std::nullopt},
      {"com.quillworks.novaro.coach.desktop://auth/elsewhere?code=abc", std::nullopt},
      {"https://auth/callback?code=abc", std::nullopt},
      {"com.quillworks.novaro.coach.desktop://auth/callback", std::nullopt},
      {"com.quillworks.novaro.coach.desktop://auth/callback?code=", std::nullopt},
      {"not a url at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseOAuthCallback(QString::fromUtf8(c.url), kRedirect);
    if (!c.code) {
      EXPECT_FALSE(parsed.has_value()) << c.url;
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.url;
    EXPECT_EQ(parsed->kind, OAuthCallback::Kind::Code);
    EXPECT_EQ(parsed->code, *c.code) << c.url;
  }
}

TEST(OAuthCallback, ErrorsWinOverCodesAndCarryTheirDescription) {
  struct Case {
    const char* url;
    const char* error;
    const char* description;
  };
  // An error beats a code in the same query; error_code counts as an error with an empty
  // description; an error in the fragment beats a code in the query; '+' and %20 both decode to
  // spaces.
  const QList<Case> cases{
      {"com.quillworks.novaro.coach.desktop://auth/callback?error=access_denied&error_description=User+said+no&code=x",
       "access_denied", "User said no"},
      {"com.quillworks.novaro.coach.desktop://auth/callback#error_code=bad_oauth_state", "bad_oauth_state", ""},
      {"com.quillworks.novaro.coach.desktop://auth/callback?code=x#error=server_error&error_description=Down%20now",
       "server_error", "Down now"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseOAuthCallback(QString::fromUtf8(c.url), kRedirect);
    ASSERT_TRUE(parsed.has_value()) << c.url;
    EXPECT_EQ(parsed->kind, OAuthCallback::Kind::Error);
    EXPECT_EQ(parsed->error, QString::fromUtf8(c.error));
    EXPECT_EQ(parsed->description, QString::fromUtf8(c.description));
  }
}

// Any page can open our return address; only the return of the running attempt counts.
TEST(OAuthCallback, OnlyTheAttemptsOwnStateCounts) {
  const QString redirect = QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback");
  const QString state = novaro::accounts::newOAuthState();
  // At least 32 characters, and two calls give different values.
  EXPECT_GE(state.size(), 32);
  EXPECT_NE(state, novaro::accounts::newOAuthState());
  const QString mine = novaro::accounts::oauthAttemptRedirect(redirect, state);
  // The attempt's address is the redirect with the state appended as the only query parameter.
  EXPECT_EQ(mine, redirect + QStringLiteral("?state=") + state);
  struct Case {
    QString url;
    bool counts;
  } cases[] = {
      {mine + QStringLiteral("&code=abc"), true},
      {mine + QStringLiteral("&error=access_denied&error_description=Denied#error=access_denied"), true},
      {redirect + QStringLiteral("?error=access_denied&error_description=Call+0800+123+now"), false},
      {redirect + QStringLiteral("?state=forged&code=abc"), false},
      {redirect + QStringLiteral("#state=") + state + QStringLiteral("x&code=abc"), false},
      {QStringLiteral("https://elsewhere.example/auth/callback?state=") + state + QStringLiteral("&code=abc"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(novaro::accounts::isCallbackOfAttempt(c.url, redirect, state), c.counts) << c.url.toStdString();
  // An empty expected state never matches, even for a callback that carries no state.
  EXPECT_FALSE(novaro::accounts::isCallbackOfAttempt(redirect + QStringLiteral("?code=abc"), redirect, QString()));
}

// Reading the browser sign-in's return address: only the exact address, query before
// fragment, error before code.
#include <gtest/gtest.h>

#include <QList>

#include "accounts/oauth_callback.h"

using namespace novaro::accounts;

namespace {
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

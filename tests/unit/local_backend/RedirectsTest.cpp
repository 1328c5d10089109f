/*
 * Tests RedirectPolicy and withParams. allows accepts targets on the site URL's scheme and host
 * (case-insensitive), HTTP(S) loopback addresses on any port, and allow-list entries, where a
 * trailing "*" matches a path prefix and other entries must match exactly. choose returns the
 * target when it is allowed and siteUrl otherwise. withParams adds form-encoded parameters to a
 * target's query and keeps its existing query and fragment.
 */
#include "auth/Redirects.h"

#include <gtest/gtest.h>

using namespace novaro::local::auth;

// A different host ("elsewhere"), a loopback-looking domain, a non-HTTP scheme, a host that only
// starts with an allowed one, userinfo, a javascript: URL and an empty string are all refused.
TEST(RedirectPolicy, AcceptsTheSiteLoopbackAndAllowListAndFallsBackOtherwise) {
  const RedirectPolicy policy{QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback"),
                              {QStringLiteral("https://app.example.com/*"), QStringLiteral("https://exact.example.com/done")}};
  struct Case {
    const char* target;
    bool allowed;
  } cases[] = {
      {"com.quillworks.novaro.coach.desktop://auth/callback", true},
      {"com.quillworks.novaro.coach.desktop://auth/other?x=1", true},
      {"COM.QUILLWORKS.NOVARO.COACH.DESKTOP://auth/callback", true},
      {"com.quillworks.novaro.coach.desktop://elsewhere/callback", false},
      {"http://127.0.0.1:53682/callback", true},
      {"https://127.0.0.1/cb", true},
      {"http://[::1]:9000/cb", true},
      {"http://10.0.0.1:53682/callback", false},
      {"http://localhost.evil.com/cb", false},
      {"ftp://127.0.0.1/cb", false},
      {"https://app.example.com/welcome", true},
      {"https://app.example.com.evil.org/welcome", false},
      {"https://exact.example.com/done", true},
      {"https://exact.example.com/done/more", false},
      {"https://user@app.example.com/x", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.allows(QString::fromLatin1(c.target)), c.allowed) << c.target;
    EXPECT_EQ(policy.choose(QString::fromLatin1(c.target)), c.allowed ? QString::fromLatin1(c.target) : policy.siteUrl)
        << c.target;
  }
}

// With the further arguments, the second list also replaces the fragment "#old" and ends with an
// empty "sb=". Values are form-encoded: blanks become '+' and '&' becomes %26.
TEST(RedirectParams, KeepTheTargetsQueryAndFormEncodeValues) {
  EXPECT_EQ(withParams(QStringLiteral("app://auth/callback"), {{QStringLiteral("code"), QStringLiteral("c-1")}}),
            QStringLiteral("app://auth/callback?code=c-1"));
  // The new pair goes after the existing "keep=1" with '&', and the fragment "#old" stays at the
  // end.
  EXPECT_EQ(withParams(QStringLiteral("http://127.0.0.1:1/cb?keep=1#old"), {{QStringLiteral("code"), QStringLiteral("x")}}),
            QStringLiteral("http://127.0.0.1:1/cb?keep=1&code=x#old"));
  const Params error{{QStringLiteral("error"), QStringLiteral("access_denied")},
                     {QStringLiteral("error_description"), QStringLiteral("Signups not allowed & more")}};
  EXPECT_EQ(withParams(QStringLiteral("app://auth/callback#old"), error, error, true),
            QStringLiteral("app://auth/callback?error=access_denied&error_description=Signups+not+allowed+%26+more"
                           "#error=access_denied&error_description=Signups+not+allowed+%26+more&sb="));
}

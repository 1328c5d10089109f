/*
 * Checks that a backend address is accepted only over HTTPS, or over plain HTTP when the host is a
 * loopback address, and that environment variables override the build settings but go through the
 * same check.
 */
#include <gtest/gtest.h>

#include "lib/backend/BackendConfig.h"
#include "lib/util/Errors.h"

using namespace novaro::backend;

TEST(BackendConfig, PlainHttpOnlyOnThisMachine) {
  for (const char* accepted : {"https://abc.supabase.co", "https://abc.supabase.co/", "http://127.0.0.1:54321",
                               "http://localhost:8000", "http://[::1]:9000", "http://127.0.0.2"})
    EXPECT_NO_THROW(BackendConfig::checkedUrl(QString::fromLatin1(accepted))) << accepted;
  for (const char* refused : {"http://abc.supabase.co", "http://192.168.1.10:54321", "ftp://127.0.0.1", "not a url",
                              "", "http://localhost.evil.example", "https://"})
    EXPECT_THROW(BackendConfig::checkedUrl(QString::fromLatin1(refused)), novaro::Error) << refused;
  // A trailing slash is dropped from an accepted address.
  EXPECT_EQ(BackendConfig::checkedUrl(QStringLiteral("https://abc.supabase.co/")).toString(),
            QStringLiteral("https://abc.supabase.co"));
}

TEST(BackendConfig, EnvironmentOverridesTheBuildSettings) {
  qputenv("NOVARO_BACKEND_URL", "https://dev.example.org");
  qputenv("NOVARO_ANON_KEY", "key-from-env");
  const BackendConfig config = BackendConfig::fromEnvironment();
  EXPECT_EQ(config.url.toString(), QStringLiteral("https://dev.example.org"));
  EXPECT_EQ(config.anonKey, QStringLiteral("key-from-env"));
  qputenv("NOVARO_BACKEND_URL", "http://dev.example.org");
  // A plain-HTTP remote address from the environment throws instead of falling back to the build
  // settings.
  EXPECT_THROW(BackendConfig::fromEnvironment(), novaro::Error);
  // Both variables are cleared so later tests in the same process see the build settings again.
  qunsetenv("NOVARO_BACKEND_URL");
  qunsetenv("NOVARO_ANON_KEY");
}
